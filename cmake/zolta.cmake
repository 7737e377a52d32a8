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
    zolta_unity_register(${name})
  else()
    # A folder whose code has not arrived yet: nothing to compile.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${Z_DEPS} Threads::Threads)
  endif()
endfunction()

# zolta_test_folder(<name> DIR <folder> DEPS <targets>... [THREADS] [EXE] [PER_TEST] [PIC]
#                   [SHARDS <n>])
#   One GoogleTest executable per test folder, registered with CTest.
#   Tests find their fixtures through zt::SourceDir() and zt::SharedDir()
#   (tests/support/test_paths.h).
#   - By default the whole executable is one test, run in one process in a
#     shuffled order (the seed is printed), so its tests must not depend on
#     each other; PER_TEST registers every test on its own, one process each,
#     for executables whose tests need a fresh process.
#   - SHARDS n registers the executable n times, as <name>.shard<i>, each
#     process running every n-th of its tests (GoogleTest's sharding, in
#     declaration order, then shuffled): an executable whose tests take
#     minutes in one process would otherwise keep one core busy while the
#     rest of the stage waits for it, and a process per test costs each test
#     a start. Together the shards run every test once.
#   - The names of the CTest entries are left in <name>_CTEST_NAMES (empty
#     for PER_TEST, whose names ctest learns by running the executable), for
#     the properties a caller adds.
#   - ZOLTA_TEST_SET picks what a build holds: "all" (every folder), "threads"
#     (the folders marked THREADS: they start threads, for ThreadSanitizer) or
#     "exe" (the folders marked EXE: they run the real executable, for the
#     optimised build).
#   - PIC: the executable links a library built as position-independent code
#     with Qt, which asks the same of its users; it reuses the test headers
#     precompiled that way (zolta_test_pch_pic).
function(zolta_test_folder name)
  cmake_parse_arguments(Z "THREADS;EXE;PER_TEST;PIC" "DIR;SHARDS" "DEPS" ${ARGN})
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
  # The tests' sanitizer options (the top CMakeLists.txt), as the
  # precompiled test headers have them.
  target_compile_options(${name} PRIVATE ${ZOLTA_TEST_SANITIZE_OPTIONS})
  # GoogleTest's headers cost more than most test files: parsed once, for
  # every test executable (tests/CMakeLists.txt, zolta_test_pch).
  if(Z_PIC)
    set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE ON)
    target_precompile_headers(${name} REUSE_FROM zolta_test_pch_pic)
  else()
    target_precompile_headers(${name} REUSE_FROM zolta_test_pch)
  endif()
  zolta_unity_register(${name})
  set(env "ZOLTA_TEST_TMP=${CMAKE_BINARY_DIR}/test-tmp")
  set(ctest_names "")
  if(Z_PER_TEST)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ENVIRONMENT "${env}")
  elseif(Z_SHARDS GREATER 1)
    math(EXPR last "${Z_SHARDS} - 1")
    foreach(i RANGE ${last})
      add_test(NAME ${name}.shard${i} COMMAND ${name} --gtest_shuffle)
      set_tests_properties(${name}.shard${i} PROPERTIES ENVIRONMENT
                           "${env};GTEST_TOTAL_SHARDS=${Z_SHARDS};GTEST_SHARD_INDEX=${i}")
      list(APPEND ctest_names ${name}.shard${i})
    endforeach()
    # For the seeding of ctest's record (tests/CMakeLists.txt).
    set_property(GLOBAL APPEND PROPERTY ZOLTA_SHARDED_TESTS ${name})
    set_property(GLOBAL PROPERTY ZOLTA_SHARDS_OF_${name} ${Z_SHARDS})
  else()
    add_test(NAME ${name} COMMAND ${name} --gtest_shuffle)
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${env}")
    set(ctest_names ${name})
  endif()
  set(${name}_CTEST_NAMES ${ctest_names} PARENT_SCOPE)
endfunction()

# The numerical kernels that the tests run millions of times (an optical
# train evaluated at every calibration point of every fit of a statistical
# test): in the AddressSanitizer build they are optimised, as the
# ThreadSanitizer build optimises everything. The address and behaviour
# checks stay whole; unoptimised, these few sources took most of the test
# stage's processor time. At -O2, since clang's -O1 inlines nothing: each
# element access of a matrix stayed a call (two with the vector's own
# accessor), and the linker may pick any unit's unoptimised copy of it; an
# SVD of the fit then spent half its time in those calls. IEEE arithmetic is
# the same at every level (no fast-math, no fused operations on the target).
# LEVEL 1 keeps -O1 for a source whose compile at -O2 costs more than it
# saves (the vector kernel, whose operations are inlined regardless).
function(zolta_hot_sources)
  cmake_parse_arguments(H "" "LEVEL" "" ${ARGN})
  if(NOT H_LEVEL)
    set(H_LEVEL 2)
  endif()
  if(ZOLTA_SANITIZE)
    # A precompiled header built unoptimised does not serve an optimised
    # compile (GCC refuses it with a warning), so these go without it.
    # Appended, so a source's own options (the vector kernel's no-contraction
    # flag) stay.
    set_property(SOURCE ${H_UNPARSED_ARGUMENTS} APPEND PROPERTY COMPILE_OPTIONS -O${H_LEVEL})
    set_source_files_properties(${H_UNPARSED_ARGUMENTS} PROPERTIES SKIP_PRECOMPILE_HEADERS ON
                                ZOLTA_UNIT_GROUP hot)
  endif()
endfunction()

# A whole target so optimised: the controller simulator, a test peer that
# computes every reading the tests ask for (a quarter of the test stage's
# processor time unoptimised). At -O2 for the reason above: at -O1 its
# containers' accessors and its map lookups stayed calls (a fifth of the
# stage's samples were the simulator's), and the -O2 compile took no longer.
function(zolta_hot_target target)
  if(ZOLTA_SANITIZE)
    target_compile_options(${target} PRIVATE -O2)
    set_target_properties(${target} PROPERTIES DISABLE_PRECOMPILE_HEADERS ON)
  endif()
endfunction()

# Unity builds (ZOLTA_UNITY, the sanitizer stages): each library and test
# executable registered here is compiled as units of ZOLTA_UNITY sources
# each, every unit a generated file that includes its sources by their path
# from the repository root, so that the unit's text, and with it the compiler
# cache's key, is the same in every clone. A source with options of its own
# (definitions, flags, no precompiled header) stays a unit by itself, and so
# does one marked ZOLTA_UNIT_ALONE: a source kept apart so that only a program
# that uses it links it (a global whose construction costs), which a shared
# unit would pull into every program that uses any of its neighbours. The
# sources themselves stay in the target, marked as not compiled.
# Sources marked ZOLTA_UNIT_GROUP (the optimised kernels of zolta_hot_sources)
# whose options are all the same form one unit of their own with those
# options: each alone parsed the headers and optimised the same inline
# functions again (the generator's three took 9.3 s of processor time one by
# one under ASan, 6.7 s as one unit).
function(zolta_unity_register target)
  set_property(GLOBAL APPEND PROPERTY ZOLTA_UNITY_TARGETS ${target})
endfunction()

function(zolta_unity_finish)
  if(NOT ZOLTA_UNITY GREATER 0)
    return()
  endif()
  get_property(targets GLOBAL PROPERTY ZOLTA_UNITY_TARGETS)
  foreach(t IN LISTS targets)
    get_target_property(srcs ${t} SOURCES)
    get_target_property(tdir ${t} SOURCE_DIR)
    set(members "")
    set(groups "")
    foreach(s IN LISTS srcs)
      if(IS_ABSOLUTE "${s}")
        set(abs "${s}")
      else()
        set(abs "${tdir}/${s}")
      endif()
      if(NOT abs MATCHES "\\.cpp$" OR NOT abs MATCHES "^${CMAKE_SOURCE_DIR}/")
        continue()
      endif()
      set(own FALSE)
      set(signature "")
      foreach(p COMPILE_OPTIONS COMPILE_DEFINITIONS COMPILE_FLAGS INCLUDE_DIRECTORIES SKIP_PRECOMPILE_HEADERS GENERATED
                ZOLTA_UNIT_ALONE)
        get_source_file_property(v "${abs}" TARGET_DIRECTORY ${t} ${p})
        if(v)
          set(own TRUE)
        endif()
        string(APPEND signature "${p}=${v}|")
      endforeach()
      get_source_file_property(group "${abs}" TARGET_DIRECTORY ${t} ZOLTA_UNIT_GROUP)
      get_source_file_property(alone "${abs}" TARGET_DIRECTORY ${t} ZOLTA_UNIT_ALONE)
      if(NOT own)
        list(APPEND members "${abs}")
      elseif(group AND NOT alone)
        # The group's sources by their options: only the same options share a unit.
        string(MD5 key "${group}|${signature}")
        if(NOT key IN_LIST groups)
          list(APPEND groups ${key})
          set(group_${key} "")
          set(group_name_${key} ${group})
        endif()
        list(APPEND group_${key} "${abs}")
      endif()
    endforeach()
    set(g 0)
    foreach(key IN LISTS groups)
      list(LENGTH group_${key} gcount)
      if(gcount LESS 2)
        continue()
      endif()
      list(SORT group_${key})
      list(GET group_${key} 0 first)
      set(text "")
      foreach(abs IN LISTS group_${key})
        file(RELATIVE_PATH rel "${CMAKE_SOURCE_DIR}" "${abs}")
        string(APPEND text "#include \"${rel}\"\n")
      endforeach()
      set(unit "${CMAKE_BINARY_DIR}/unity/${t}_${group_name_${key}}_${g}.cpp")
      file(CONFIGURE OUTPUT "${unit}" CONTENT "${text}")
      foreach(p COMPILE_OPTIONS COMPILE_DEFINITIONS COMPILE_FLAGS INCLUDE_DIRECTORIES SKIP_PRECOMPILE_HEADERS)
        get_source_file_property(v "${first}" TARGET_DIRECTORY ${t} ${p})
        if(v)
          set_property(SOURCE "${unit}" TARGET_DIRECTORY ${t} PROPERTY ${p} "${v}")
        endif()
      endforeach()
      set_source_files_properties(${group_${key}} TARGET_DIRECTORY ${t} PROPERTIES HEADER_FILE_ONLY ON)
      target_sources(${t} PRIVATE "${unit}")
      math(EXPR g "${g} + 1")
    endforeach()
    list(LENGTH members count)
    if(count LESS 2)
      continue()
    endif()
    list(SORT members)
    set(units "")
    set(text "")
    set(n 0)
    set(i 0)
    foreach(abs IN LISTS members)
      file(RELATIVE_PATH rel "${CMAKE_SOURCE_DIR}" "${abs}")
      string(APPEND text "#include \"${rel}\"\n")
      math(EXPR n "${n} + 1")
      if(n EQUAL ZOLTA_UNITY)
        set(unit "${CMAKE_BINARY_DIR}/unity/${t}_${i}.cpp")
        file(CONFIGURE OUTPUT "${unit}" CONTENT "${text}")
        list(APPEND units "${unit}")
        set(text "")
        set(n 0)
        math(EXPR i "${i} + 1")
      endif()
    endforeach()
    if(n GREATER 0)
      set(unit "${CMAKE_BINARY_DIR}/unity/${t}_${i}.cpp")
      file(CONFIGURE OUTPUT "${unit}" CONTENT "${text}")
      list(APPEND units "${unit}")
    endif()
    set_source_files_properties(${members} TARGET_DIRECTORY ${t} PROPERTIES HEADER_FILE_ONLY ON)
    target_sources(${t} PRIVATE ${units})
  endforeach()
endfunction()
