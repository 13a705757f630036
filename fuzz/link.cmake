# Shortcut files from outside: binary shortcuts and launchers through the shell link.
orv_add_fuzzer(link_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/link_fuzz.cpp LIBS orv_platform)
