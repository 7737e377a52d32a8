# zolta_library(<name> DIR <folder> [DEPS <targets>...])
#   One static library per source folder, made of every .cpp in that folder
#   (not its subfolders). Headers are included by their path from the
#   repository root, e.g. #include "core/log.h".
function(zolta_library name)
  cmake_parse_arguments(Z "" "DIR" "DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${Z_DIR}/*.cpp)
  if(srcs)
    add_library(${name} STATIC ${srcs})
    target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${Z_DEPS} Threads::Threads)
  else()
    # A folder whose code has not arrived yet: nothing to compile.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${Z_DEPS} Threads::Threads)
  endif()
endfunction()

# zolta_test_folder(<name> DIR <folder> DEPS <targets>...)
#   One GoogleTest executable per test folder, registered with CTest.
#   Tests find their fixtures through zt::SourceDir() and zt::SharedDir()
#   (tests/support/test_paths.h).
function(zolta_test_folder name)
  cmake_parse_arguments(Z "" "DIR" "DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${Z_DIR}/*.cpp)
  if(NOT srcs)
    return()
  endif()
  add_executable(${name} ${srcs})
  target_link_libraries(${name} PRIVATE ${Z_DEPS} GTest::gtest GTest::gtest_main GTest::gmock)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "ZOLTA_TEST_TMP=${CMAKE_BINARY_DIR}/test-tmp")
endfunction()
