# Build conventions shared by every folder: warnings, sanitizers, and one static library per
# subsystem folder whose sources are picked up by a glob, so adding a file needs no CMake edit.

if(KARVEL_SANITIZE)
  add_compile_options(-fsanitize=${KARVEL_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all -O1)
  add_link_options(-fsanitize=${KARVEL_SANITIZE})
endif()

# Warnings are errors in our own code only; third-party headers come in as system includes.
add_library(karvel_warnings INTERFACE)
target_compile_options(karvel_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Werror -Wnon-virtual-dtor -Wimplicit-fallthrough
  # GCC 12 reports false -Wrestrict and -Wmaybe-uninitialized inside libstdc++ at -O2 and above.
  $<$<CXX_COMPILER_ID:GNU>:-Wno-maybe-uninitialized>
  $<$<CXX_COMPILER_ID:GNU>:-Wno-restrict>)

# karvel_library(<name> [DEPS <targets>...])
#   A static library karvel_<name> (alias karvel::<name>) from every .cpp below the current folder.
function(karvel_library name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(sources)
    add_library(karvel_${name} STATIC ${sources})
    target_include_directories(karvel_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(karvel_${name} PUBLIC ${ARG_DEPS} PRIVATE karvel_warnings)
  else()
    # A subsystem whose first sources have not landed yet.
    add_library(karvel_${name} INTERFACE)
    target_include_directories(karvel_${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(karvel_${name} INTERFACE ${ARG_DEPS})
  endif()
  add_library(karvel::${name} ALIAS karvel_${name})
endfunction()

# karvel_test_suite(<name> [DEPS <targets>...])
#   One test program <name>_tests from every .cpp below tests/<name>/, each test case a ctest test.
function(karvel_test_suite name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${name}/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${name}_tests ${sources})
  target_link_libraries(${name}_tests PRIVATE ${ARG_DEPS} karvel_testsupport GTest::gmock_main karvel_warnings)
  gtest_discover_tests(${name}_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "KARVEL_TEST_TMP=${CMAKE_CURRENT_BINARY_DIR}/tmp"
      ENVIRONMENT_MODIFICATION "LSAN_OPTIONS=set:suppressions=${PROJECT_SOURCE_DIR}/tests/lsan_suppressions.txt")
endfunction()
