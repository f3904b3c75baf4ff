# What every localised window shares: applying the language file to its controls, and the main
# window's state the dialogs are handed.
add_library(quorvan_dialogbase STATIC ${CMAKE_CURRENT_LIST_DIR}/dialogtexts.cpp)
target_include_directories(quorvan_dialogbase PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(quorvan_dialogbase PUBLIC quorvan_language quorvan_drivers Qt6::Widgets)
