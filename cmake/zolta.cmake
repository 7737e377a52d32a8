# The standard headers most sources include, precompiled once per build and
# reused by every library (zolta_std_pch) and, with GoogleTest's, by every
# test executable (tests/CMakeLists.txt). Parsing them was a third of a
# library object's compile time. Every source still includes what it uses.
set(ZOLTA_STD_PCH_HEADERS <algorithm> <atomic> <cmath> <cstdint> <cstdio> <cstdlib>
    <cstring> <functional> <map> <memory> <mutex> <string> <vector>)

# zolta_std_pch_pic is the same header compiled as position-independent
# code, for the libraries that link a toolkit demanding it (Qt).
function(zolta_std_pch)
  if(TARGET zolta_std_pch)
    return()
  endif()
  # Written only when its text changes, so a new configure does not make
  # every build compile the precompiled header again.
  file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/zolta_std_pch.cpp CONTENT "// The standard headers' precompiled header.\n")
  add_library(zolta_std_pch STATIC ${CMAKE_BINARY_DIR}/zolta_std_pch.cpp)
  target_precompile_headers(zolta_std_pch PRIVATE ${ZOLTA_STD_PCH_HEADERS})
  add_library(zolta_std_pch_pic STATIC ${CMAKE_BINARY_DIR}/zolta_std_pch.cpp)
  set_target_properties(zolta_std_pch_pic PROPERTIES POSITION_INDEPENDENT_CODE ON EXCLUDE_FROM_ALL ON)
  target_precompile_headers(zolta_std_pch_pic PRIVATE ${ZOLTA_STD_PCH_HEADERS})
endfunction()

# zolta_library(<name> DIR <folder> [DEPS <targets>...] [PIC] [PCH <headers>...])
#   One static library per source folder, made of every .cpp in that folder
#   (not its subfolders). Headers are included by their path from the
#   repository root, e.g. #include "core/log.h". PIC: compiled as
#   position-independent code (a library linking Qt). PCH: a precompiled
#   header of its own, the standard headers and these (the Qt library).
function(zolta_library name)
  cmake_parse_arguments(Z "PIC" "DIR" "DEPS;PCH" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${Z_DIR}/*.cpp)
  if(srcs)
    add_library(${name} STATIC ${srcs})
    zolta_std_pch()
    if(Z_PIC)
      set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE ON)
    endif()
    if(Z_PCH)
      target_precompile_headers(${name} PRIVATE ${ZOLTA_STD_PCH_HEADERS} ${Z_PCH})
    elseif(Z_PIC)
      target_precompile_headers(${name} REUSE_FROM zolta_std_pch_pic)
    else()
      target_precompile_headers(${name} REUSE_FROM zolta_std_pch)
    endif()
    target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${Z_DEPS} Threads::Threads)
  else()
    # A folder whose code has not arrived yet: nothing to compile.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${Z_DEPS} Threads::Threads)
  endif()
endfunction()

# zolta_test_folder(<name> DIR <folder> DEPS <targets>... [THREADS] [EXE] [PER_TEST])
#   One GoogleTest executable per test folder, registered with CTest.
#   Tests find their fixtures through zt::SourceDir() and zt::SharedDir()
#   (tests/support/test_paths.h).
#   - By default the whole executable is one test, run in one process in a
#     shuffled order (the seed is printed), so its tests must not depend on
#     each other; PER_TEST registers every test on its own, one process each,
#     for executables whose tests need a fresh process.
#   - ZOLTA_TEST_SET picks what a build holds: "all" (every folder), "threads"
#     (the folders marked THREADS: they start threads, for ThreadSanitizer) or
#     "exe" (the folders marked EXE: they run the real executable, for the
#     optimised build).
#   - PIC: the executable links a library built as position-independent code
#     with Qt, which asks the same of its users; it reuses the test headers
#     precompiled that way (zolta_test_pch_pic).
function(zolta_test_folder name)
  cmake_parse_arguments(Z "THREADS;EXE;PER_TEST;PIC" "DIR" "DEPS" ${ARGN})
  if(ZOLTA_TEST_SET STREQUAL "threads" AND NOT Z_THREADS)
    return()
  endif()
  if(ZOLTA_TEST_SET STREQUAL "exe" AND NOT Z_EXE)
    return()
  endif()
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${Z_DIR}/*.cpp)
  if(NOT srcs)
    return()
  endif()
  add_executable(${name} ${srcs})
  target_link_libraries(${name} PRIVATE ${Z_DEPS} GTest::gtest GTest::gtest_main GTest::gmock)
  # GoogleTest's headers cost more than most test files: parsed once, for
  # every test executable (tests/CMakeLists.txt, zolta_test_pch).
  if(Z_PIC)
    set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE ON)
    target_precompile_headers(${name} REUSE_FROM zolta_test_pch_pic)
  else()
    target_precompile_headers(${name} REUSE_FROM zolta_test_pch)
  endif()
  set(env "ZOLTA_TEST_TMP=${CMAKE_BINARY_DIR}/test-tmp")
  if(Z_PER_TEST)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ENVIRONMENT "${env}")
  else()
    add_test(NAME ${name} COMMAND ${name} --gtest_shuffle)
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${env}")
  endif()
endfunction()
