# The main window's behaviour apart from the toolkit: driver choice, status texts, enabling,
# trackbar mappings, connect and link-event state changes, serial port names.
add_library(quorvan_window STATIC
    windowlists.cpp
    windowhost.cpp
    windowlogic.cpp
    windowports.cpp
    windowstatus.cpp
    windowtrackbars.cpp)
target_include_directories(quorvan_window PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(quorvan_window PUBLIC quorvan_drivers quorvan_language)
