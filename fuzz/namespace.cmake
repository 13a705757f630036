# Item ID lists from outside (clipboard, shortcut files) through the desktop folder.
orv_add_fuzzer(pidl_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/pidl_fuzz.cpp LIBS orv_platform)
