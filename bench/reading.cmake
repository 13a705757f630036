# How long the window stalls while folders are read: a folder component with a shell list
# and a shell tree entering slow, hung and large folders, next to QFileSystemModel in a
# QTreeView. The slow and hung folders are served by the FUSE test file system
# (tests/support/HoldFs.h), compiled in here so that the benchmark needs neither the tests
# nor GoogleTest; without libfuse3 the benchmark is not built.
find_package(PkgConfig QUIET)
if(PkgConfig_FOUND)
  pkg_check_modules(ORV_BENCH_FUSE3 QUIET IMPORTED_TARGET fuse3)
endif()
if(ORV_BENCH_FUSE3_FOUND)
  add_executable(reading_bench ${CMAKE_CURRENT_SOURCE_DIR}/Reading_bench.cpp
                               ${PROJECT_SOURCE_DIR}/tests/support/HoldFs.cpp ${PROJECT_SOURCE_DIR}/tests/support/TestEnv.cpp)
  target_link_libraries(reading_bench PRIVATE orv_views Qt6::Widgets benchmark::benchmark PkgConfig::ORV_BENCH_FUSE3
                                              orv_options)
else()
  message(WARNING "libfuse3 not found (scripts/install-deps.sh installs it): reading_bench is not built")
endif()
