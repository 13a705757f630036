# A change storm in a folder a shell list shows: 100,000 files created, renamed and deleted,
# and 10,000 in a recursively watched tree; time until the list is exact, refreshes, memory.
add_executable(storm_bench ${CMAKE_CURRENT_SOURCE_DIR}/Storm_bench.cpp)
target_link_libraries(storm_bench PRIVATE orv_views benchmark::benchmark orv_options)
