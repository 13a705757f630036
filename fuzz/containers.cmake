# Every list kind and the one-item image file form loaded from arbitrary bytes.
orv_add_fuzzer(containers_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/containers_fuzz.cpp LIBS orv_foundation)
