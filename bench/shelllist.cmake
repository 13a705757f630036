# The shell list on a folder of 100,000 entries, next to QFileSystemModel in a QTreeView.
add_executable(shelllist_bench ${CMAKE_CURRENT_SOURCE_DIR}/ShellList_bench.cpp)
target_link_libraries(shelllist_bench PRIVATE orv_views benchmark::benchmark orv_options)
