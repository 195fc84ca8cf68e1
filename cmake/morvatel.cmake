# Shared build helpers: one static library per src/ area, one test binary per tests/ area.

# Partial aggregate initialisation is how records with defaults are written here.
set(MORVATEL_WARNINGS -Wall -Wextra -Wno-missing-field-initializers)

# morvatel_library(<area> [DEPS targets...])
# Compiles every .cpp in the calling folder into morvatel_<area>.
function(morvatel_library area)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_library(morvatel_${area} STATIC ${srcs})
  target_include_directories(morvatel_${area} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_compile_options(morvatel_${area} PRIVATE ${MORVATEL_WARNINGS})
  target_link_libraries(morvatel_${area} PUBLIC ${ARG_DEPS})
endfunction()

# morvatel_test(<area> [LIBS targets...])
# Compiles every .cpp in the calling folder into test_<area>, registered with CTest.
function(morvatel_test area)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  configure_file(${PROJECT_SOURCE_DIR}/tests/test_paths.cpp.in ${CMAKE_CURRENT_BINARY_DIR}/test_paths.cpp @ONLY)
  add_executable(test_${area} ${srcs} ${CMAKE_CURRENT_BINARY_DIR}/test_paths.cpp)
  target_compile_options(test_${area} PRIVATE ${MORVATEL_WARNINGS})
  target_include_directories(test_${area} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(test_${area} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  target_precompile_headers(test_${area} PRIVATE <gtest/gtest.h> <gmock/gmock.h>)
  gtest_discover_tests(test_${area} DISCOVERY_MODE PRE_TEST PROPERTIES TIMEOUT 300)
endfunction()

# morvatel_bench(<name> SOURCES files... [LIBS targets...])
# Benchmarks build into build/bench/ so `make bench` finds them all.
function(morvatel_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(bench_${name} ${ARG_SOURCES})
  target_compile_options(bench_${name} PRIVATE ${MORVATEL_WARNINGS})
  target_link_libraries(bench_${name} PRIVATE ${ARG_LIBS} benchmark::benchmark benchmark::benchmark_main)
  set_target_properties(bench_${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bench)
endfunction()
