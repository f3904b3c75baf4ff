# The main window and the program quorvan.
find_package(Qt6 REQUIRED COMPONENTS SerialPort)

add_library(quorvan_mainwindow STATIC
    ${CMAKE_CURRENT_LIST_DIR}/quorvandlg.cpp
    ${CMAKE_CURRENT_LIST_DIR}/quorvandlg_language.cpp
    ${CMAKE_CURRENT_LIST_DIR}/quorvandlg_layout.cpp
    ${CMAKE_CURRENT_LIST_DIR}/quorvandlg_pictures.cpp
    ${CMAKE_CURRENT_LIST_DIR}/quorvandlg_ports.cpp
    # the built-in copies of the pictures, drawn by scripts/draw_pictures.sh
    ${PROJECT_SOURCE_DIR}/res/res.qrc)
target_include_directories(quorvan_mainwindow PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(quorvan_mainwindow PUBLIC
    quorvan_window quorvan_scan quorvan_tagdialogs quorvan_configdialogs quorvan_dialogbase
    quorvan_controls Qt6::Widgets Qt6::SerialPort)

add_executable(quorvan ${CMAKE_CURRENT_SOURCE_DIR}/quorvan.cpp)
target_link_libraries(quorvan PRIVATE quorvan_mainwindow readersim)

# The pictures also lie beside the program, where an operator may replace them.
file(GLOB quorvan_pictures ${PROJECT_SOURCE_DIR}/res/*.png)
add_custom_command(TARGET quorvan POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E make_directory $<TARGET_FILE_DIR:quorvan>/res
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${quorvan_pictures} $<TARGET_FILE_DIR:quorvan>/res/
    VERBATIM)

# The drawing program of the pictures above (scripts/draw_pictures.sh runs it).
add_executable(quorvan_draw_pictures EXCLUDE_FROM_ALL ${PROJECT_SOURCE_DIR}/scripts/draw_pictures.cpp)
target_link_libraries(quorvan_draw_pictures PRIVATE Qt6::Gui)
