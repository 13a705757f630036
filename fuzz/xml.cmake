# XML settings files from outside, through the XML loader and the settings store.
orv_add_fuzzer(xml_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/xml_fuzz.cpp LIBS orv_foundation)
