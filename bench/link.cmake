# Shortcut files: saving and loading one, and Resolve's search when the target moved or is gone.
add_executable(link_bench ${CMAKE_CURRENT_SOURCE_DIR}/Link_bench.cpp)
target_link_libraries(link_bench PRIVATE orv_platform benchmark::benchmark orv_options)
