# The rules behind the reader configuration and record dialogs and the guide's language: plain
# C++ without a toolkit, tested without a display.
add_library(quorvan_readerconfig STATIC
    readerconfig/configfields.cpp
    readerconfig/guidelanguage.cpp
    readerconfig/recordtext.cpp
    readerconfig/spinrules.cpp
)
target_include_directories(quorvan_readerconfig PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(quorvan_readerconfig PUBLIC kestavi)
