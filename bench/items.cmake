# Filling a view with the items of a large folder and sorting them, next to `ls -l`.
add_executable(items_bench ${CMAKE_CURRENT_SOURCE_DIR}/Items_bench.cpp)
target_link_libraries(items_bench PRIVATE orv_views benchmark::benchmark orv_options)
