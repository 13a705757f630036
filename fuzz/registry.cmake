# The registry store from outside: every key and value read, damaged stores left alone.
orv_add_fuzzer(registry_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/registry_fuzz.cpp LIBS orv_platform)
