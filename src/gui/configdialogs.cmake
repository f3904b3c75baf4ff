# The reader configuration dialogs, the record dialogs, About and the user guide with its pages.
add_library(quorvan_configdialogs STATIC
    ${CMAKE_CURRENT_LIST_DIR}/configdialogs/aboutdlg.cpp
    ${CMAKE_CURRENT_LIST_DIR}/configdialogs/aboutdlg.ui
    ${CMAKE_CURRENT_LIST_DIR}/configdialogs/as399xdialog.cpp
    ${CMAKE_CURRENT_LIST_DIR}/configdialogs/as399xdialog.ui
    ${CMAKE_CURRENT_LIST_DIR}/configdialogs/guide/guide.qrc
    ${CMAKE_CURRENT_LIST_DIR}/configdialogs/indydialog.cpp
    ${CMAKE_CURRENT_LIST_DIR}/configdialogs/indydialog.ui
    ${CMAKE_CURRENT_LIST_DIR}/configdialogs/programicon.cpp
    ${CMAKE_CURRENT_LIST_DIR}/configdialogs/readbankdialog.cpp
    ${CMAKE_CURRENT_LIST_DIR}/configdialogs/readbankdialog.ui
    ${CMAKE_CURRENT_LIST_DIR}/configdialogs/recorddialog.cpp
    ${CMAKE_CURRENT_LIST_DIR}/configdialogs/recorddialog.ui
    ${CMAKE_CURRENT_LIST_DIR}/configdialogs/spinedit.cpp
    ${CMAKE_CURRENT_LIST_DIR}/configdialogs/userguide.cpp
)
target_include_directories(quorvan_configdialogs PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(quorvan_configdialogs PUBLIC
    quorvan_dialogbase quorvan_controls quorvan_readerconfig Qt6::Widgets)
