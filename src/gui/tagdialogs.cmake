# The tag dialogs: Tag Access with its memory grid and vendor pictures, Set EPC, Set Password,
# Lock Tag and Kill Tag.
add_library(quorvan_tagdialogs STATIC
    ${CMAKE_CURRENT_LIST_DIR}/tagdialogs/killtagdialog.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tagdialogs/killtagdialog.ui
    ${CMAKE_CURRENT_LIST_DIR}/tagdialogs/languagetext.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tagdialogs/locktagdialog.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tagdialogs/locktagdialog.ui
    ${CMAKE_CURRENT_LIST_DIR}/tagdialogs/memorygrid.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tagdialogs/operatormessage.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tagdialogs/setepcdialog.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tagdialogs/setepcdialog.ui
    ${CMAKE_CURRENT_LIST_DIR}/tagdialogs/setpwddialog.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tagdialogs/setpwddialog.ui
    ${CMAKE_CURRENT_LIST_DIR}/tagdialogs/tagdialog.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tagdialogs/tagdialog.ui
    ${CMAKE_CURRENT_LIST_DIR}/tagdialogs/tagdialogs.qrc
    ${CMAKE_CURRENT_LIST_DIR}/tagdialogs/vendorpicture.cpp
)
target_include_directories(quorvan_tagdialogs PUBLIC ${CMAKE_CURRENT_LIST_DIR}/tagdialogs)
target_link_libraries(quorvan_tagdialogs PUBLIC quorvan_dialogbase quorvan_tagops Qt6::Widgets)
