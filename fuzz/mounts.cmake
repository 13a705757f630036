# Mount tables from outside and the drives chosen from them.
orv_add_fuzzer(mounts_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/mounts_fuzz.cpp LIBS orv_platform)
