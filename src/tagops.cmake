# The rules of the tag dialogs as plain functions: hexadecimal and password texts, TID decoding
# and the vendor table, the select, memory read and write arithmetic, Set EPC and Set Password
# words, lock arguments, result texts and the EPC URI.
add_library(quorvan_tagops STATIC
    tagops/epcuri.cpp
    tagops/hextext.cpp
    tagops/lockargs.cpp
    tagops/memoryaccess.cpp
    tagops/passwordwrite.cpp
    tagops/resultkeys.cpp
    tagops/setepc.cpp
    tagops/tagselect.cpp
    tagops/tidinfo.cpp
)
target_include_directories(quorvan_tagops PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
# uhf.h names the chip types the select and lock arguments depend on.
target_link_libraries(quorvan_tagops PUBLIC quorvan_drivers)
