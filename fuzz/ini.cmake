# Ini files from outside: the ini line model, both ini file classes and the settings store.
orv_add_fuzzer(ini_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/ini_fuzz.cpp LIBS orv_foundation)
