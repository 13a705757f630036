# Copying one large file and a tree of many small files with SHFileOperationW, next to
# `cp -r` on the same data in the same run.
add_executable(fileops_bench ${CMAKE_CURRENT_SOURCE_DIR}/FileOps_bench.cpp)
target_link_libraries(fileops_bench PRIVATE orv_platform benchmark::benchmark orv_options)
