# .trashinfo files from outside, read by the Trash folder for names and detail columns.
orv_add_fuzzer(trash_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/trash_fuzz.cpp LIBS orv_platform)
