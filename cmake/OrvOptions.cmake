# Warnings and sanitizers shared by every target of the project.
# Installed with the libraries: an application that uses them gets the include prefix only.
add_library(orv_options INTERFACE)
set_target_properties(orv_options PROPERTIES EXPORT_NAME options)
target_compile_features(orv_options INTERFACE cxx_std_20)
target_compile_options(orv_options INTERFACE $<BUILD_INTERFACE:-Wall -Wextra -Wno-unused-parameter>)
target_include_directories(orv_options INTERFACE $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}>
                                                 $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}/orvshell>)

if(ORV_SANITIZE)
  set(_san -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    # vptr checks need RTTI across Qt's plugins, which Debian builds without it.
    list(APPEND _san -fno-sanitize=vptr)
  endif()
  target_compile_options(orv_options INTERFACE $<BUILD_INTERFACE:${_san}>)
  target_link_options(orv_options INTERFACE $<BUILD_INTERFACE:${_san}>)
endif()

if(ORV_TSAN)
  if(ORV_SANITIZE)
    message(FATAL_ERROR "ORV_TSAN and ORV_SANITIZE cannot be on together")
  endif()
  set(_tsan -fsanitize=thread -g -O1)
  target_compile_options(orv_options INTERFACE $<BUILD_INTERFACE:${_tsan}>)
  target_link_options(orv_options INTERFACE $<BUILD_INTERFACE:${_tsan}>)
endif()

if(ORV_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "ORV_FUZZ needs clang (libFuzzer)")
  endif()
  target_compile_options(orv_options INTERFACE $<BUILD_INTERFACE:-fsanitize=fuzzer-no-link>)
endif()

# orv_add_test(NAME name LABEL label SOURCES ... LIBS ...)
# One GoogleTest executable per area; its cases are registered with CTest under the label.
function(orv_add_test)
  cmake_parse_arguments(T "" "NAME;LABEL" "SOURCES;LIBS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} orv_testsupport GTest::gtest orv_options)
  gtest_discover_tests(${T_NAME}
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS ${T_LABEL} TIMEOUT 300
               ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()
