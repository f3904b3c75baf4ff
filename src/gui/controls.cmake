# The extended list control with its in-place editors, and the colour button: the widgets the
# windows are built from.
add_library(quorvan_controls STATIC
    ${CMAKE_CURRENT_LIST_DIR}/cmybutton.cpp
    ${CMAKE_CURRENT_LIST_DIR}/listctrl/cellpainter.cpp
    ${CMAKE_CURRENT_LIST_DIR}/listctrl/editorrules.cpp
    ${CMAKE_CURRENT_LIST_DIR}/listctrl/listctrlcellex.cpp
    ${CMAKE_CURRENT_LIST_DIR}/listctrl/listctrlex.cpp
    ${CMAKE_CURRENT_LIST_DIR}/listctrl/listmodel.cpp
    ${CMAKE_CURRENT_LIST_DIR}/listctrl/listsort.cpp
    ${CMAKE_CURRENT_LIST_DIR}/listctrl/progress.cpp
    ${CMAKE_CURRENT_LIST_DIR}/listctrl/rowtable.cpp
)
target_include_directories(quorvan_controls PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(quorvan_controls PUBLIC Qt6::Widgets)
