# Build conventions shared by every folder: warnings, sanitizers, the clean-build cost measures, one static
# library per subsystem folder and one test program per test folder, whose sources are picked up by a glob,
# so adding a file needs no CMake edit.

if(KARVEL_SANITIZE)
  add_compile_options(-fsanitize=${KARVEL_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all -O1)
  add_link_options(-fsanitize=${KARVEL_SANITIZE})
endif()

# The test programs' own sources (karvel_test_suite): assertions and fixtures, which the optimiser takes
# about twice as long to compile and which run for a small part of a test's time; the code under test keeps
# the sanitizer build's -O1. The address and undefined-behaviour sanitizers instrument the code under test,
# not the tests' own sources, which their instrumentation makes take more than twice as long to compile:
# their runtime is linked all the same, so every allocation and free, the tests' own among them, is still
# checked, and a fault of the code under test is found where that code runs. The thread sanitizer must see
# every access and atomic, the tests' own included, so it instruments them too.
add_library(karvel_test_code INTERFACE)
if(KARVEL_SANITIZE)
  target_compile_options(karvel_test_code INTERFACE -O0)
  if(NOT KARVEL_SANITIZE MATCHES "thread")
    target_compile_options(karvel_test_code INTERFACE -fno-sanitize=all)
  endif()
  # Without the instrumentation the compiler does not predefine __SANITIZE_ADDRESS__: a test that must know
  # whether the address sanitizer's runtime runs it asks this instead.
  if(KARVEL_SANITIZE MATCHES "address")
    target_compile_definitions(karvel_test_code INTERFACE KARVEL_ADDRESS_SANITIZER_RUNTIME)
  endif()
endif()

# The linker: lld links the large instrumented programs in well under half the CPU time of the default
# linker. -DKARVEL_LINKER= (empty) keeps the compiler's default.
set(KARVEL_LINKER lld CACHE STRING "Linker passed to the compiler as -fuse-ld=<name>; empty for the default")
if(KARVEL_LINKER)
  include(CheckLinkerFlag)
  check_linker_flag(CXX -fuse-ld=${KARVEL_LINKER} KARVEL_HAVE_LINKER_${KARVEL_LINKER})
  if(NOT KARVEL_HAVE_LINKER_${KARVEL_LINKER})
    message(FATAL_ERROR "The linker ${KARVEL_LINKER} is missing (scripts/setup installs it); "
                        "-DKARVEL_LINKER= uses the compiler's default")
  endif()
  add_link_options(-fuse-ld=${KARVEL_LINKER})
endif()

# Warnings are errors in our own code only; third-party headers come in as system includes.
add_library(karvel_warnings INTERFACE)
target_compile_options(karvel_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Werror -Wnon-virtual-dtor -Wimplicit-fallthrough
  # GCC 12 reports false -Wrestrict and -Wmaybe-uninitialized inside libstdc++ at -O2 and above.
  $<$<CXX_COMPILER_ID:GNU>:-Wno-maybe-uninitialized>
  $<$<CXX_COMPILER_ID:GNU>:-Wno-restrict>)
if(KARVEL_SANITIZE STREQUAL "thread" OR CMAKE_BUILD_TYPE STREQUAL "Release")
  # Under the thread sanitizer, and at -O3 where batches inline more of std::string (its operator+ and copies
  # of literals), GCC 12 also reports false -Warray-bounds, -Wstringop-overflow and -Wstringop-overread inside
  # libstdc++; the sanitizer build that runs the tests keeps those warnings.
  target_compile_options(karvel_warnings INTERFACE
    $<$<CXX_COMPILER_ID:GNU>:-Wno-array-bounds> $<$<CXX_COMPILER_ID:GNU>:-Wno-stringop-overflow>
    $<$<CXX_COMPILER_ID:GNU>:-Wno-stringop-overread>)
endif()

# Unity builds: every target compiles its sources in batches, each batch one translation unit, so that the
# headers and the inline code the files share are compiled once per batch instead of once per file. The
# file-local helpers (anonymous namespace or static) of a target's .cpp files therefore share one scope: no
# two may have the same name, unless they are functions whose parameters no call could confuse. Which files
# share a batch changes as files are added, so a clash can surface in a later merge; it then fails to
# compile (a redefinition, an ambiguous call, or a helper reported unused because its calls now reach the
# other file's) rather than quietly changing what a call does. Rename one, or move a shared helper into a
# header. A class that a header declares
# may not hold a member of a file-local type (GCC's -Wsubobject-linkage sees every batched file as a
# header): give such types a named namespace. -DKARVEL_UNITY_BUILD=OFF compiles file by file, for a quick
# loop while editing one file.
option(KARVEL_UNITY_BUILD "Compile each target's sources in batches of files" ON)
set(KARVEL_UNITY_BATCH_SIZE 8 CACHE STRING "Source files per unity batch")
set(CMAKE_UNITY_BUILD ${KARVEL_UNITY_BUILD})
set(CMAKE_UNITY_BUILD_BATCH_SIZE ${KARVEL_UNITY_BATCH_SIZE})

# Precompiled headers: the standard library and platform headers that nearly every file includes, compiled
# once for all the libraries (in karvel_platform) and once, with GoogleTest and the test support, for all
# the test programs (tests/CMakeLists.txt). A file still includes what it uses: -DKARVEL_PCH=OFF shows a
# missing include.
option(KARVEL_PCH "Precompile the headers every file includes" ON)
set(KARVEL_PLATFORM_PCH
  <algorithm> <array> <atomic> <cstdint> <functional> <map> <memory> <mutex> <optional> <span> <string>
  <string_view> <utility> <vector>
  [["platform/base/format.h"]] [["platform/base/text.h"]] [["platform/com/com_object.h"]]
  [["platform/com/com_ptr.h"]] [["platform/com/dispatch_table.h"]] [["platform/com/variant.h"]]
  [["platform/ui/message_loop.h"]] [["platform/ui/window.h"]])

# karvel_use_common_pch(<target>)
#   Compiles the target with the libraries' precompiled headers.
function(karvel_use_common_pch target)
  if(KARVEL_PCH AND NOT target STREQUAL karvel_platform)
    target_precompile_headers(${target} REUSE_FROM karvel_platform)
  endif()
endfunction()

# karvel_library(<name> [DEPS <targets>...])
#   A static library karvel_<name> (alias karvel::<name>) from every .cpp below the current folder.
function(karvel_library name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(sources)
    add_library(karvel_${name} STATIC ${sources})
    target_include_directories(karvel_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(karvel_${name} PUBLIC ${ARG_DEPS} PRIVATE karvel_warnings)
    if(KARVEL_PCH AND name STREQUAL platform)
      target_precompile_headers(karvel_platform PRIVATE ${KARVEL_PLATFORM_PCH})
    endif()
    karvel_use_common_pch(karvel_${name})
  else()
    # A subsystem whose first sources have not landed yet.
    add_library(karvel_${name} INTERFACE)
    target_include_directories(karvel_${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(karvel_${name} INTERFACE ${ARG_DEPS})
  endif()
  add_library(karvel::${name} ALIAS karvel_${name})
endfunction()

# karvel_test_suite(<name> [DEPS <targets>...] [SHARDS <count>])
#   One test program <name>_tests from every .cpp below tests/<name>/. Starting a test process costs more
#   than most test cases (the sanitizer runtime, fonts, fixtures), so ctest runs the program with all its
#   cases in one process, or in shards of one process each when it has many source files (gtest's own
#   sharding, which deals the cases out in turn; about KARVEL_TEST_FILES_PER_SHARD files' worth of cases per
#   shard, or SHARDS shards for a program whose cases cost more than most). A failure names its case in the
#   shard's output ("[  FAILED  ] Suite.Case", or "[ RUN      ] Suite.Case" above a sanitizer report).
#
#   No process may come near its time-out (300 s) on a busy machine, so on a quiet one each stays well below
#   a third of it (a minute at most): then a machine that runs as many other busy processes as it has cores
#   beside the tests still passes. scripts/build-cost lists the longest test processes of its run; give a
#   program more shards when one of them nears a minute.
#
#   A case that needs a fresh process, because it changes process-wide state that later cases would see or
#   must see the state a new process starts with, or because it takes a minute by itself (the whole demo
#   session), goes in a test suite whose name ends in "OwnProcess":
#       TEST(FontMapOwnProcess, TheFirstTextDrawnLoadsTheFontMap) { ... }
#   Each such case is then a ctest test of its own, run alone in a new process, and the shards leave it out.
#   Death tests (suites named "...DeathTest", as GoogleTest asks) need nothing more: GoogleTest runs them
#   first, before other cases start threads, and each dies in a child process of its own.
set(KARVEL_TEST_FILES_PER_SHARD 8 CACHE STRING "Test source files per test process")
function(karvel_test_suite name)
  cmake_parse_arguments(ARG "" "SHARDS" "DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${name}/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${name}_tests ${sources})
  target_link_libraries(${name}_tests PRIVATE ${ARG_DEPS} karvel_testsupport GTest::gmock_main karvel_warnings
                        karvel_test_code)
  if(KARVEL_PCH)
    target_precompile_headers(${name}_tests REUSE_FROM karvel_test_pch)
  endif()

  # The sanitizers' suppression lists are built into the program (tests/sanitizer_hooks.cpp), so that
  # every process of it has them, whatever its environment.
  # The client reads the user's locale from the process's: the tests see United States English whatever
  # locale the machine's environment names, and the fonts the build installs whatever other fonts it has.
  set(environment "KARVEL_TEST_TMP=${CMAKE_CURRENT_BINARY_DIR}/tmp;LC_ALL=C.UTF-8")
  list(APPEND environment "FONTCONFIG_FILE=${PROJECT_SOURCE_DIR}/tests/fonts.conf")
  set(own_process "*OwnProcess.*")

  list(LENGTH sources files)
  math(EXPR shards "(${files} + ${KARVEL_TEST_FILES_PER_SHARD} - 1) / ${KARVEL_TEST_FILES_PER_SHARD}")
  if(ARG_SHARDS)
    set(shards ${ARG_SHARDS})
  endif()
  math(EXPR last "${shards} - 1")
  foreach(shard RANGE ${last})
    set(test ${name}_tests)
    if(shards GREATER 1)
      math(EXPR number "${shard} + 1")
      set(test ${name}_tests_${number}_of_${shards})
    endif()
    add_test(NAME ${test} COMMAND ${name}_tests --gtest_filter=-${own_process} --gtest_also_run_disabled_tests
             WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
    set_tests_properties(${test} PROPERTIES
      ENVIRONMENT "${environment};GTEST_TOTAL_SHARDS=${shards};GTEST_SHARD_INDEX=${shard};KARVEL_SECTION_SCOPE=${test}")
  endforeach()

  gtest_discover_tests(${name}_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 TEST_FILTER ${own_process}
    PROPERTIES ENVIRONMENT "${environment}")
endfunction()
