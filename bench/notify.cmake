# Change notification: from a file's creation to the observer's event, and registering
# recursively on a large tree, each next to bare inotify doing the same.
add_executable(notify_bench ${CMAKE_CURRENT_SOURCE_DIR}/Notify_bench.cpp)
target_link_libraries(notify_bench PRIVATE orv_views benchmark::benchmark orv_options)
