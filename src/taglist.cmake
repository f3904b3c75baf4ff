# The tag list model, the inventory worker and its hand-over, counters, lamps, live rate and the
# CSV export: plain C++ without a toolkit, beside the drivers.
add_library(quorvan_taglist STATIC
    inventorylamps.cpp
    inventoryqueue.cpp
    inventoryrate.cpp
    inventoryspeed.cpp
    inventoryworker.cpp
    tagexport.cpp
    taglist.cpp
    taglistlayout.cpp
)
target_include_directories(quorvan_taglist PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(quorvan_taglist PUBLIC quorvan_drivers Threads::Threads)
