# The shell combo box rebuilding its entries after a change of folder.
add_executable(combobox_bench ${CMAKE_CURRENT_SOURCE_DIR}/Combo_bench.cpp)
target_link_libraries(combobox_bench PRIVATE orv_views benchmark::benchmark orv_options)
