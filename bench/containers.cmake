# Image strips, stored list forms and masked drawing.
add_executable(containers_bench ${CMAKE_CURRENT_SOURCE_DIR}/Containers_bench.cpp)
target_link_libraries(containers_bench PRIVATE orv_views benchmark::benchmark orv_options)
