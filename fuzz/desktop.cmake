# Desktop entries and mimeapps.list from outside; nothing is ever started.
orv_add_fuzzer(desktop_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/desktop_fuzz.cpp LIBS orv_platform)
