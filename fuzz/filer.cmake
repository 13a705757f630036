# Stored descriptions from outside, read by component classes with every property kind.
orv_add_fuzzer(filer_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/filer_fuzz.cpp LIBS orv_platform)
