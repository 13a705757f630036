# The installable package: `cmake --install` puts the libraries, the headers under
# include/orvshell and a CMake package configuration in place, so that an application
# outside this tree writes
#
#   find_package(ORVShell REQUIRED)
#   target_link_libraries(app PRIVATE ORVShell::views)
#
# In this tree the same names exist as aliases, so the examples build either way.
include(CMakePackageConfigHelpers)

set(orv_layers orv_options orv_platform_system orv_platform_runtime orv_platform_controls orv_platform_shell
               orv_platform orv_foundation orv_shell orv_views orv_dialogs)
foreach(layer ${orv_layers})
  get_target_property(export_name ${layer} EXPORT_NAME)
  if(NOT export_name)
    string(REGEX REPLACE "^orv_" "" export_name ${layer})
    set_target_properties(${layer} PROPERTIES EXPORT_NAME ${export_name})
  endif()
  add_library(ORVShell::${export_name} ALIAS ${layer})
endforeach()

install(TARGETS ${orv_layers} EXPORT ORVShellTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/orvshell)
# The dialogs' window descriptions are compiled in as an object library of their own.
if(orv_dialogs_resource_targets)
  install(TARGETS ${orv_dialogs_resource_targets} EXPORT ORVShellTargets
          OBJECTS DESTINATION ${CMAKE_INSTALL_LIBDIR}/orvshell-resources)
endif()
install(DIRECTORY platform foundation themes settings compression containers shell views dialogs
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/orvshell
        FILES_MATCHING PATTERN "*.h")
install(EXPORT ORVShellTargets NAMESPACE ORVShell:: DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/ORVShell)

configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/ORVShellConfig.cmake.in
                              ${PROJECT_BINARY_DIR}/ORVShellConfig.cmake
                              INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/ORVShell)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/ORVShellConfigVersion.cmake
                                 VERSION ${PROJECT_VERSION} COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/ORVShellConfig.cmake ${PROJECT_BINARY_DIR}/ORVShellConfigVersion.cmake
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/ORVShell)
