# Themed header sections, sort arrows and header text as the list view paints them.
add_executable(themes_bench ${CMAKE_CURRENT_SOURCE_DIR}/Themes_bench.cpp)
target_link_libraries(themes_bench PRIVATE orv_views benchmark::benchmark orv_options)
