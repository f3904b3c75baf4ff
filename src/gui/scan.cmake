# The scan controller: the window's side of inventory runs and the live tag list, the rate graph
# and the list's hand-over to the tag list model.
add_library(quorvan_scan STATIC
    ${CMAKE_CURRENT_LIST_DIR}/scan/listtagview.cpp
    ${CMAKE_CURRENT_LIST_DIR}/scan/rategraph.cpp
    ${CMAKE_CURRENT_LIST_DIR}/scan/scancontroller.cpp
)
target_include_directories(quorvan_scan PUBLIC ${CMAKE_CURRENT_LIST_DIR}/scan)
target_link_libraries(quorvan_scan PUBLIC quorvan_taglist quorvan_controls quorvan_dialogbase)
