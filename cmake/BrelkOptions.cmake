# Compiler settings shared by every target, and helpers for components and their tests.

add_compile_options(-ffp-contract=off)
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  set(BRELK_WARNINGS -Wall -Wextra -Wno-unused-parameter -Wno-missing-field-initializers)
endif()

find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
  set(CMAKE_C_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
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

# Every test binary links the same libraries, and each would carry its own full copy of their
# debug information: gigabytes per build, more than some machines have free. So test binaries
# are linked without it (their symbols stay: backtraces keep their function names). The
# sanitizer builds keep it for their reports, and this option keeps it for a debugger.
option(BRELK_TEST_DEBUG_INFO "Keep debug information in the test binaries" OFF)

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

# brelk_test(<name> SOURCES ... LIBS ... [LABELS ...] [ENV ...] [SERIAL] [PROPERTIES ...]): one
# GoogleTest binary, each of its tests registered with CTest (SERIAL: run with no other test beside
# it; with the further test properties given).
function(brelk_test name)
  cmake_parse_arguments(ARG "SERIAL" "TIMEOUT" "SOURCES;LIBS;LABELS;ENV;PROPERTIES" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${BRELK_WARNINGS})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  if(NOT BRELK_TEST_DEBUG_INFO AND NOT BRELK_ASAN AND NOT BRELK_TSAN AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_link_options(${name} PRIVATE -Wl,--strip-debug)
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
