# The shell tree expanding a folder of 10,000 subfolders, next to QFileSystemModel in a
# QTreeView and to `ls -f` with one sort; FindNode eight levels deep; a burst of changes.
add_executable(shelltree_bench ${CMAKE_CURRENT_SOURCE_DIR}/ShellTree_bench.cpp)
target_link_libraries(shelltree_bench PRIVATE orv_views benchmark::benchmark orv_options)
