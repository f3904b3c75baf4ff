# Turns a UTF-8 text file into a C++ array of its GBK bytes with CR LF line ends, the form the
# program writes its default files in. The platform's iconv converts, so a character GBK cannot
# express fails the build.
#   cmake -DICONV=<iconv> -DINPUT=<file> -DOUTPUT=<file.cpp> -DNAME=<symbol> -P embed_gbk.cmake
get_filename_component(output_dir ${OUTPUT} DIRECTORY)
file(MAKE_DIRECTORY ${output_dir})
execute_process(
    COMMAND ${ICONV} -f UTF-8 -t GBK ${INPUT}
    OUTPUT_FILE ${OUTPUT}.gbk
    ERROR_VARIABLE error
    RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "${INPUT} is not convertible to GBK: ${error}")
endif()
file(READ ${OUTPUT}.gbk hex HEX)
file(REMOVE ${OUTPUT}.gbk)
if(hex STREQUAL "")
    message(FATAL_ERROR "${INPUT} is empty")
endif()

string(REGEX REPLACE "(..)" "0x\\1," bytes "${hex}")
# Whatever line ends the checkout has, the files on disk get CR LF. GBK never uses 0x0A or 0x0D
# inside a character, so each match is a whole line end.
string(REPLACE "0x0d,0x0a," "0x0a," bytes "${bytes}")
string(REPLACE "0x0a," "0x0d,0x0a," bytes "${bytes}")
string(REPEAT "0x..," 16 line)
string(REGEX REPLACE "(${line})" "\\1\n    " bytes "${bytes}")

file(WRITE ${OUTPUT}.tmp
"// Generated from ${INPUT}; edit that file instead.
#include <cstddef>

namespace quorvan::embedded {
extern const unsigned char ${NAME}[] = {
    ${bytes}
};
extern const std::size_t ${NAME}Size = sizeof(${NAME});
}  // namespace quorvan::embedded
")
file(RENAME ${OUTPUT}.tmp ${OUTPUT})
