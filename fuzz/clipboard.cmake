# Clipboard and drop payloads from other programs: URI lists, cut selections, item ID arrays.
orv_add_fuzzer(clipboard_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/clipboard_fuzz.cpp LIBS orv_platform)
