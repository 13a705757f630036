# Enumerating a large folder through the shell namespace next to a bare readdir loop.
add_executable(enumobjects_bench ${CMAKE_CURRENT_SOURCE_DIR}/EnumObjects_bench.cpp)
target_link_libraries(enumobjects_bench PRIVATE orv_platform benchmark::benchmark orv_options)
