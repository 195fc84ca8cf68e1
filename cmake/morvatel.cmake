# Shared build helpers: one static library per src/ area, one test binary per tests/ area.

# Partial aggregate initialisation is how records with defaults are written here.
set(MORVATEL_WARNINGS -Wall -Wextra -Wno-missing-field-initializers)

# Unity builds: a target's files compile in batches, so the headers they share
# are read once a batch instead of once a file. Batches stay small enough that
# a machine with more cores still has work for each of them.
# A batch is one scope: two files of a target that each define a file-local
# helper of the same name (a `logger()`, say) clash there. List such a file
# after ALONE and it compiles on its own, as every file does without batches.
option(MORVATEL_UNITY "Compile each target's files in batches" ON)
set(MORVATEL_UNITY_BATCH 6 CACHE STRING "Files per unity batch")

# Headers nearly every file reads, precompiled once and shared by every library
# and every test binary. Each host target carries the same flags as its users:
# a mismatch would not break the build, it would only make the compiler read the
# headers again for every file (with an "invalid-pch" warning).
set(MORVATEL_PCH_HEADERS
  <algorithm> <array> <chrono> <cmath> <cstdint> <cstring> <filesystem> <fstream> <functional>
  <map> <memory> <mutex> <optional> <set> <span> <string> <string_view> <thread>
  <unordered_map> <utility> <variant> <vector>
  <fmt/format.h> <spdlog/logger.h> <nlohmann/json.hpp>)
option(MORVATEL_PCH "Share precompiled headers between targets" ON)

# morvatel_batch(<target> [files compiled alone...])
function(morvatel_batch target)
  if(MORVATEL_UNITY)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${MORVATEL_UNITY_BATCH})
    if(ARGN)
      set_source_files_properties(${ARGN} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
  endif()
endfunction()

# morvatel_pch_host(<name> [LIBS targets...] [HEADERS headers...])
# A target that only compiles the shared headers; others reuse its result.
function(morvatel_pch_host name)
  cmake_parse_arguments(ARG "" "" "LIBS;HEADERS" ${ARGN})
  set(stub ${PROJECT_BINARY_DIR}/pch/${name}.cpp)
  file(CONFIGURE OUTPUT ${stub} CONTENT "// Holds the shared precompiled headers.\n")
  add_library(${name} OBJECT ${stub})
  target_compile_options(${name} PRIVATE ${MORVATEL_WARNINGS})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  target_precompile_headers(${name} PRIVATE ${MORVATEL_PCH_HEADERS} ${ARG_HEADERS})
endfunction()

# Reuse a host's headers.
function(morvatel_use_pch target host)
  if(MORVATEL_PCH)
    set_target_properties(${target} PROPERTIES PRECOMPILE_HEADERS_REUSE_FROM ${host})
  endif()
endfunction()

# morvatel_library(<area> [DEPS targets...] [ALONE files...] [PCH host])
# Compiles every .cpp in the calling folder into morvatel_<area>.
function(morvatel_library area)
  cmake_parse_arguments(ARG "" "PCH" "DEPS;ALONE" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_library(morvatel_${area} STATIC ${srcs})
  target_include_directories(morvatel_${area} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_compile_options(morvatel_${area} PRIVATE ${MORVATEL_WARNINGS})
  target_link_libraries(morvatel_${area} PUBLIC ${ARG_DEPS})
  morvatel_batch(morvatel_${area} ${ARG_ALONE})
  if(NOT ARG_PCH)
    set(ARG_PCH morvatel_pch_lib)
  endif()
  morvatel_use_pch(morvatel_${area} ${ARG_PCH})
endfunction()

# morvatel_test(<area> [LIBS targets...] [ALONE files...])
# Compiles every .cpp in the calling folder into test_<area>, registered with CTest.
function(morvatel_test area)
  cmake_parse_arguments(ARG "" "" "LIBS;ALONE" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  configure_file(${PROJECT_SOURCE_DIR}/tests/test_paths.cpp.in ${CMAKE_CURRENT_BINARY_DIR}/test_paths.cpp @ONLY)
  add_executable(test_${area} ${srcs} ${CMAKE_CURRENT_BINARY_DIR}/test_paths.cpp)
  target_compile_options(test_${area} PRIVATE ${MORVATEL_WARNINGS})
  target_include_directories(test_${area} PRIVATE ${PROJECT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR}/fixtures)
  target_link_libraries(test_${area} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  # The generated paths file names the build folder; kept out of the batches,
  # their text stays the same in every clone.
  morvatel_batch(test_${area} ${ARG_ALONE} ${CMAKE_CURRENT_BINARY_DIR}/test_paths.cpp)
  if(MORVATEL_PCH)
    morvatel_use_pch(test_${area} morvatel_pch_test)
  else()
    target_precompile_headers(test_${area} PRIVATE <gtest/gtest.h> <gmock/gmock.h>)
  endif()
  gtest_discover_tests(test_${area} DISCOVERY_MODE PRE_TEST PROPERTIES TIMEOUT 300)
endfunction()

# morvatel_bench(<name> SOURCES files... [LIBS targets...])
# Benchmarks build into build/bench/ so `make bench` finds them all.
function(morvatel_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(bench_${name} ${ARG_SOURCES})
  target_compile_options(bench_${name} PRIVATE ${MORVATEL_WARNINGS})
  # Benchmarks share the tests' fixtures.
  target_include_directories(bench_${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(bench_${name} PRIVATE ${ARG_LIBS} benchmark::benchmark benchmark::benchmark_main)
  set_target_properties(bench_${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bench)
endfunction()

# morvatel_embed(<target> <array> <folder> <ext> <stems...>)
# Embeds data/<folder>/<stem>.<ext> in <target> as
#   constexpr std::pair<std::string_view, std::string_view> <array>[] = {{stem, text}, ...};
# in the generated header <array in lower case>.inc, in the order given. Content stays data the
# program carries, so a fresh install needs no data folder beside it.
function(morvatel_embed target array folder ext)
  string(TOLOWER "${array}" stem_of_inc)
  set(inc "${CMAKE_CURRENT_BINARY_DIR}/generated/${stem_of_inc}.inc")
  set(body "constexpr std::pair<std::string_view, std::string_view> ${array}[] = {\n")
  foreach(stem IN LISTS ARGN)
    set(path "${PROJECT_SOURCE_DIR}/data/${folder}/${stem}.${ext}")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${path}")
    file(READ "${path}" text)
    string(APPEND body "    {\"${stem}\", R\"MVDATA(${text})MVDATA\"},\n")
  endforeach()
  string(APPEND body "};\n")
  file(CONFIGURE OUTPUT "${inc}" CONTENT "${body}" @ONLY)
  target_include_directories(${target} PRIVATE "${CMAKE_CURRENT_BINARY_DIR}/generated")
endfunction()
