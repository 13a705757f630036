# DecompressStream in both modes, and the LZ block decoder on its own, over arbitrary bytes.
orv_add_fuzzer(compression_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/compression_fuzz.cpp LIBS orv_foundation)
