# Bitmap and wave files from outside.
orv_add_fuzzer(bmp_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/bmp_fuzz.cpp LIBS orv_platform)
orv_add_fuzzer(wav_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/wav_fuzz.cpp LIBS orv_foundation)
