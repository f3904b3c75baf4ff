# Reader drivers and language lookup: plain C++ without a toolkit, for the window program to link.

add_library(quorvan_drivers STATIC uhf.cpp)
target_include_directories(quorvan_drivers PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(quorvan_drivers PUBLIC kestavi)

# The default setting and language files, kept as UTF-8 text under res/lang/ and built into the
# program as the GBK bytes it writes to disk.
find_program(QUORVAN_ICONV iconv REQUIRED)
set(quorvan_defaults_dir ${PROJECT_SOURCE_DIR}/res/lang)
set(quorvan_defaults_sources)
foreach(entry Multi_ch.ini:kChineseLanguageFile Multi_eng.ini:kEnglishLanguageFile
              setting.ini:kSettingFile)
    string(REPLACE ":" ";" entry ${entry})
    list(GET entry 0 file)
    list(GET entry 1 symbol)
    set(output ${CMAKE_CURRENT_BINARY_DIR}/embedded/${symbol}.cpp)
    add_custom_command(
        OUTPUT ${output}
        COMMAND ${CMAKE_COMMAND} -DICONV=${QUORVAN_ICONV} -DINPUT=${quorvan_defaults_dir}/${file}
                -DOUTPUT=${output} -DNAME=${symbol} -P ${CMAKE_CURRENT_SOURCE_DIR}/gui/embed_gbk.cmake
        DEPENDS ${quorvan_defaults_dir}/${file} ${CMAKE_CURRENT_SOURCE_DIR}/gui/embed_gbk.cmake
        COMMENT "Embedding ${file} as GBK"
        VERBATIM)
    list(APPEND quorvan_defaults_sources ${output})
endforeach()

add_library(quorvan_language STATIC
    gui/gbk.cpp
    gui/ini.cpp
    gui/language.cpp
    ${quorvan_defaults_sources})
target_include_directories(quorvan_language PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
