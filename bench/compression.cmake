# Block compression next to liblz4 and zlib on the same blocks of a corpus made at run time
# from files of this machine.
find_path(ORV_LZ4_INCLUDE_DIR lz4.h)
find_library(ORV_LZ4_LIBRARY lz4)
if(ORV_LZ4_INCLUDE_DIR AND ORV_LZ4_LIBRARY)
  add_executable(compression_bench ${CMAKE_CURRENT_SOURCE_DIR}/Compression_bench.cpp)
  target_include_directories(compression_bench PRIVATE ${ORV_LZ4_INCLUDE_DIR})
  target_link_libraries(compression_bench PRIVATE orv_foundation benchmark::benchmark ${ORV_LZ4_LIBRARY} ZLIB::ZLIB
                                                  orv_options)
else()
  message(WARNING "liblz4 not found (scripts/install-deps.sh installs it): compression_bench is not built")
endif()
