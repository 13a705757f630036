# The reference programs bench/compare.sh runs next to the project's benchmarks:
# QFileSystemModel in a QTreeView loading and sorting a folder, and a bare statx loop.
add_executable(qfsm_reference ${CMAKE_CURRENT_SOURCE_DIR}/reference/QFileSystemModelLoad.cpp)
target_link_libraries(qfsm_reference PRIVATE Qt6::Widgets orv_options)
add_executable(statx_loop ${CMAKE_CURRENT_SOURCE_DIR}/reference/StatxLoop.cpp)
target_link_libraries(statx_loop PRIVATE orv_options)
