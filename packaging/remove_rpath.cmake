# Removes the RPATH (or RUNPATH) of an ELF file, where it has one.
#   cmake -DFILE=<file> -P remove_rpath.cmake
file(RPATH_REMOVE FILE "${FILE}")
