# Compiler settings shared by every target, and helpers for components and their tests.

add_compile_options(-ffp-contract=off)
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  set(BRELK_WARNINGS -Wall -Wextra -Wno-unused-parameter -Wno-missing-field-initializers)
endif()

option(BRELK_TEST_PCH "Precompile the headers that test sources share" ON)

find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
  set(launcher ${CCACHE_PROGRAM})
  if(BRELK_TEST_PCH)
    # The cache takes compiles that use a precompiled header only when told that the header's
    # macros and time stamps may be trusted; the build says so itself, so that no machine needs a
    # setting of its own. Nothing here reads __DATE__ or __TIME__, and the header is made by the
    # build just before the compiles that use it.
    set(launcher env CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
                 ${CCACHE_PROGRAM})
  endif()
  set(CMAKE_C_COMPILER_LAUNCHER ${launcher})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${launcher})
endif()

# The Windows build's debug information (DWARF inside the executables) serves only a debugger: its
# crash reports name functions from the symbol table, which stays. It costs a third of the cross
# build's compile time; this option keeps it.
if(WIN32 AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  option(BRELK_WINDOWS_DEBUG_INFO "Keep debug information in the Windows build" OFF)
  if(NOT BRELK_WINDOWS_DEBUG_INFO)
    add_compile_options(-g0)
  endif()
endif()

option(BRELK_TSAN "Build with ThreadSanitizer" OFF)
option(BRELK_ASAN "Build with AddressSanitizer and UBSan" OFF)
if(BRELK_TSAN)
  add_compile_options(-fsanitize=thread -g)
  add_link_options(-fsanitize=thread)
endif()
if(BRELK_ASAN)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -g)
  add_link_options(-fsanitize=address,undefined)
endif()

# brelk_component(<target> [STATIC|INTERFACE]): a library from the sources under src/ of the
# current folder (globbed so that files can be added without touching the list), with its
# public headers under include/.
function(brelk_library target)
  cmake_parse_arguments(ARG "" "" "SOURCES;PUBLIC_LIBS;PRIVATE_LIBS" ${ARGN})
  add_library(${target} STATIC ${ARG_SOURCES})
  target_include_directories(${target} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include)
  target_compile_options(${target} PRIVATE ${BRELK_WARNINGS})
  target_link_libraries(${target} PUBLIC ${ARG_PUBLIC_LIBS} PRIVATE ${ARG_PRIVATE_LIBS})
endfunction()

# Every test binary links the same libraries, and each would carry its own full copy of their
# debug information: gigabytes per build, more than some machines have free. So test binaries
# are linked without it (their symbols stay: backtraces keep their function names), and test code
# is compiled without it, which saves a third of its compile time. The sanitizer builds keep it
# for their reports, and this option keeps it for a debugger.
option(BRELK_TEST_DEBUG_INFO "Keep debug information in the test binaries" OFF)
# Test code runs once per test and is compiled again on every change of what it includes: an
# optimising build compiles it at -O1, which takes a third less time than the product's level
# (the libraries under test keep theirs).
set(BRELK_TEST_COMPILE_OPTIONS ${BRELK_WARNINGS} $<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-O1>)
set(BRELK_TEST_LINK_OPTIONS)
if(NOT BRELK_TEST_DEBUG_INFO AND NOT BRELK_ASAN AND NOT BRELK_TSAN AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  list(APPEND BRELK_TEST_COMPILE_OPTIONS -g0)
  set(BRELK_TEST_LINK_OPTIONS -Wl,--strip-debug)
endif()

# Most of a test source's compile time goes into the headers it shares with its neighbours
# (GoogleTest, the fixtures, the component's own headers), so a test binary's sources are compiled
# in batches, each batch one translation unit that includes its sources. Every source of a binary
# must therefore compile beside every other: each keeps its own names in a namespace of its own.
# A source with compile settings of its own is compiled alone, as is one marked with CMake's
# SKIP_UNITY_BUILD_INCLUSION source property. 1 compiles every source alone.
set(BRELK_TEST_BATCH_SIZE 8 CACHE STRING "Test sources compiled together as one unit (1: each alone)")

# brelk_test_code(<target>): the compile and link settings of test code, for test binaries, the
# libraries that only tests use and the programs that tests run.
function(brelk_test_code target)
  target_compile_options(${target} PRIVATE ${BRELK_TEST_COMPILE_OPTIONS})
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "EXECUTABLE")
    target_link_options(${target} PRIVATE ${BRELK_TEST_LINK_OPTIONS})
  endif()
endfunction()

# brelk_test_batches(<target>): replaces the target's C++ sources by batches of
# BRELK_TEST_BATCH_SIZE, each a generated source that includes its members. Run at the end of the
# target's folder, when every source property of the folder is set. The includes are relative to
# the generated file, so that compiles in two checkouts of the same layout share cache entries.
function(brelk_test_batches target)
  get_target_property(sources ${target} SOURCES)
  set(alone)
  set(batched)
  foreach(source IN LISTS sources)
    get_filename_component(path ${source} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    set(own_settings FALSE)
    foreach(property IN ITEMS COMPILE_OPTIONS COMPILE_DEFINITIONS COMPILE_FLAGS INCLUDE_DIRECTORIES GENERATED
                              HEADER_FILE_ONLY SKIP_UNITY_BUILD_INCLUSION)
      get_source_file_property(value ${source} ${property})
      if(value)
        set(own_settings TRUE)
      endif()
    endforeach()
    if(own_settings OR source MATCHES "\\$<" OR NOT path MATCHES "\\.(cpp|cc|cxx)$")
      list(APPEND alone ${source})
    else()
      list(APPEND batched ${path})
    endif()
  endforeach()
  list(LENGTH batched count)
  if(count LESS 2)
    return()
  endif()
  set(batch_dir ${CMAKE_CURRENT_BINARY_DIR}/${target}_batches)
  set(batch_sources)
  math(EXPR last "(${count} - 1) / ${BRELK_TEST_BATCH_SIZE}")
  foreach(index RANGE ${last})
    math(EXPR first "${index} * ${BRELK_TEST_BATCH_SIZE}")
    list(SUBLIST batched ${first} ${BRELK_TEST_BATCH_SIZE} members)
    set(content "// Generated by the build: test sources compiled as one unit.\n")
    foreach(member IN LISTS members)
      file(RELATIVE_PATH relative ${batch_dir} ${member})
      string(APPEND content "#include \"${relative}\"\n")
    endforeach()
    set(batch ${batch_dir}/batch_${index}.cpp)
    file(CONFIGURE OUTPUT ${batch} CONTENT "${content}")
    list(APPEND batch_sources ${batch})
  endforeach()
  set_property(TARGET ${target} PROPERTY SOURCES ${alone} ${batch_sources})
endfunction()

# What nearly every test source includes (GoogleTest, gMock and the standard headers tests use
# most) is compiled once per build into a precompiled header that every test binary reuses; a
# group of tests that all include a fixture of their own shares one that holds the fixture too.
# Each header is made by a target of its own with the flags of test code, so that it fits every
# binary that reuses it (-Winvalid-pch warns of one that does not). They are named in the <...>
# form, found through include paths, so that two checkouts share the cache's entries.
set(BRELK_TEST_PCH_HEADERS <algorithm> <array> <atomic> <chrono> <cmath> <cstdint> <cstdio> <cstdlib>
    <cstring> <filesystem> <fstream> <functional> <map> <memory> <mutex> <random> <set> <sstream>
    <string> <thread> <vector> <gtest/gtest.h> <gmock/gmock.h>)

# brelk_test_headers(<library> HEADERS ...): the precompiled header of the test binaries that
# link <library>, themselves or through another library: the common headers and HEADERS, found
# through <library>'s include paths. Called before those binaries are defined. brelk_test makes
# the common one, of every other test binary, itself.
function(brelk_test_headers group)
  cmake_parse_arguments(ARG "" "" "HEADERS" ${ARGN})
  set(target brelk_test_headers_${group})
  set(source ${CMAKE_CURRENT_BINARY_DIR}/${target}.cpp)
  file(CONFIGURE OUTPUT ${source} CONTENT "// Generated by the build: the unit that makes the tests' precompiled header.\n")
  add_library(${target} OBJECT ${source})
  # Compiled as a test binary's sources are: position-independent for an executable.
  set_property(TARGET ${target} PROPERTY POSITION_INDEPENDENT_CODE OFF)
  target_compile_options(${target} PRIVATE ${CMAKE_CXX_COMPILE_OPTIONS_PIE})
  brelk_test_code(${target})
  set(libraries GTest::gtest GTest::gmock)
  if(NOT group STREQUAL "common")
    list(APPEND libraries ${group})
    set_property(GLOBAL APPEND PROPERTY BRELK_TEST_HEADER_GROUPS ${group})
  endif()
  target_link_libraries(${target} PRIVATE ${libraries})
  foreach(header IN LISTS BRELK_TEST_PCH_HEADERS ARG_HEADERS)
    target_precompile_headers(${target} PRIVATE "$<$<COMPILE_LANGUAGE:CXX>:${header}>")
  endforeach()
endfunction()

# brelk_test_use_headers(<target> <libraries>): the target reuses the precompiled header of the
# first group that <libraries> link, themselves or through the libraries they link, or the common one.
function(brelk_test_use_headers target)
  get_property(groups GLOBAL PROPERTY BRELK_TEST_HEADER_GROUPS)
  set(group common)
  set(pending ${ARGN})
  set(seen)
  while(pending)
    list(POP_FRONT pending library)
    string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" library "${library}")
    if(library IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${library})
    if(library IN_LIST groups)
      set(group ${library})
      break()
    endif()
    if(TARGET ${library})
      get_target_property(linked ${library} INTERFACE_LINK_LIBRARIES)
      if(linked)
        list(APPEND pending ${linked})
      endif()
    endif()
  endwhile()
  if(NOT TARGET brelk_test_headers_${group})
    brelk_test_headers(${group})
  endif()
  target_precompile_headers(${target} REUSE_FROM brelk_test_headers_${group})
endfunction()

# brelk_test(<name> SOURCES ... LIBS ... [LABELS ...] [ENV ...] [TIMEOUT s] [SERIAL]
#            [PROPERTIES ...]): one GoogleTest binary, each of its tests registered with CTest.
# SERIAL runs each test with no other beside it; PROPERTIES are further test properties (for
# example RESOURCE_LOCK, so that tests holding the same lock never run at the same time).
function(brelk_test name)
  cmake_parse_arguments(ARG "SERIAL" "TIMEOUT" "SOURCES;LIBS;LABELS;ENV;PROPERTIES" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  brelk_test_code(${name})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  if(BRELK_TEST_PCH)
    brelk_test_use_headers(${name} ${ARG_LIBS})
  endif()
  if(BRELK_TEST_BATCH_SIZE GREATER 1)
    cmake_language(EVAL CODE "cmake_language(DEFER CALL brelk_test_batches [[${name}]])")
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  set(properties TIMEOUT ${ARG_TIMEOUT})
  if(ARG_LABELS)
    list(APPEND properties LABELS "${ARG_LABELS}")
  endif()
  if(ARG_SERIAL)
    list(APPEND properties RUN_SERIAL TRUE)
  endif()
  # No test waits for a person: every message box and dialog only reports while this is set.
  set(env "BRELK_NO_DIALOGS=1" ${ARG_ENV})
  # Keep the variables one list element, or only the first would survive.
  string(REPLACE ";" "\\;" env "${env}")
  list(APPEND properties ENVIRONMENT "${env}" ${ARG_PROPERTIES})
  include(GoogleTest)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 120 DISCOVERY_MODE PRE_TEST PROPERTIES ${properties})
endfunction()
