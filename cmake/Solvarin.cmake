# Shared build helpers.

set(SOLVARIN_WARNINGS -Wall -Wextra)

# Unity builds: a target's sources compile in batches, so the headers they share are parsed once a
# batch instead of once a source. File-local names (anonymous namespaces, statics) must therefore be
# unique within a target. -DSOLVARIN_UNITY_BUILD=OFF compiles every source alone. Each doubling of the
# batch took its objects' compile time down again: 8 to 16 by 15 to 22 %, 32 to 64 by 18 % at -O2 and
# 16 to 32 to 64 by 22 and 15 % in the -O0 test code, so a cold build uses 64 for both. The price is
# that a changed source recompiles up to 63 neighbours; a folder for editing can take smaller batches.
option(SOLVARIN_UNITY_BUILD "Compile each target's sources in batches" ON)
set(SOLVARIN_UNITY_BATCH 64 CACHE STRING "Sources per unity batch of the libraries and programs")
set(SOLVARIN_TEST_UNITY_BATCH 64 CACHE STRING "Sources per unity batch of test code")
if(SOLVARIN_UNITY_BUILD)
  set(CMAKE_UNITY_BUILD ON)
  set(CMAKE_UNITY_BUILD_BATCH_SIZE ${SOLVARIN_UNITY_BATCH})
endif()

# A batch of 64 takes up to 2.7 GB to compile, so parallel compiles share a Ninja pool sized by the
# machine's memory: fifteen jobs of 2.7 GB would not fit in 23 GB.
set(SOLVARIN_COMPILE_JOB_MB 2500 CACHE STRING "Memory set aside per parallel compile (MB); 0: no limit")
if(SOLVARIN_COMPILE_JOB_MB GREATER 0)
  cmake_host_system_information(RESULT solvarin_memory_mb QUERY TOTAL_PHYSICAL_MEMORY)
  math(EXPR solvarin_compile_jobs "${solvarin_memory_mb} / ${SOLVARIN_COMPILE_JOB_MB}")
  if(solvarin_compile_jobs LESS 1)
    set(solvarin_compile_jobs 1)
  endif()
  set_property(GLOBAL APPEND PROPERTY JOB_POOLS solvarin_compile=${solvarin_compile_jobs})
  set(CMAKE_JOB_POOL_COMPILE solvarin_compile)
endif()

# Line tables (-g1) in place of full debug info in RelWithDebInfo: backtraces, profiles and breakpoints by line
# still work, while objects shrink to a quarter and compile about a quarter faster. "full" keeps -g.
set(SOLVARIN_DEBUG_INFO line CACHE STRING "Debug info of RelWithDebInfo builds: line (-g1) or full (-g)")
set_property(CACHE SOLVARIN_DEBUG_INFO PROPERTY STRINGS line full)
if(SOLVARIN_DEBUG_INFO STREQUAL "line")
  foreach(language C CXX)
    string(REGEX REPLACE "(^| )-g( |$)" "\\1-g1\\2" CMAKE_${language}_FLAGS_RELWITHDEBINFO
      "${CMAKE_${language}_FLAGS_RELWITHDEBINFO}")
  endforeach()
elseif(NOT SOLVARIN_DEBUG_INFO STREQUAL "full")
  message(FATAL_ERROR "SOLVARIN_DEBUG_INFO is line or full, not '${SOLVARIN_DEBUG_INFO}'")
endif()

# Test code is checks: no optimisation and line tables compile it in well under half the time of -O2 -g
# (a tenth under -Og's), and a failure still points at its line. The engine under test keeps the build
# type's flags.
set(SOLVARIN_TEST_OPTIONS -O0 -g1 CACHE STRING
  "Compile options of test programs in RelWithDebInfo builds (empty: the build type's own)")
# solvarin_test_options(target...): the test code options above for these targets.
function(solvarin_test_options)
  foreach(target IN LISTS ARGN)
    set_property(TARGET ${target} PROPERTY UNITY_BUILD_BATCH_SIZE ${SOLVARIN_TEST_UNITY_BATCH})
    foreach(option IN LISTS SOLVARIN_TEST_OPTIONS)
      target_compile_options(${target} PRIVATE $<$<CONFIG:RelWithDebInfo>:${option}>)
    endforeach()
  endforeach()
endfunction()

# Precompiled headers: only heavy standard and third-party headers that we never edit, so a change to one of
# our own headers rebuilds no precompiled header. Test programs add GoogleTest. Off: a cold two-core build
# gained nothing beyond run-to-run noise (loading the large header per object costs what parsing saved).
# With ccache, turning it on also needs CCACHE_SLOPPINESS=pch_defines,time_macros.
option(SOLVARIN_PCH "Precompile the heavy standard and third-party headers" OFF)
set(SOLVARIN_PCH_HEADERS
  <algorithm> <array> <atomic> <chrono> <cmath> <cstdint> <cstring> <filesystem> <functional> <map>
  <memory> <mutex> <optional> <string> <string_view> <unordered_map> <unordered_set> <utility> <vector>
  <nlohmann/json.hpp>)
set(SOLVARIN_TEST_PCH_HEADERS ${SOLVARIN_PCH_HEADERS} <gtest/gtest.h>)
# ccache caches objects built on a precompiled header only when the preprocessed text names it (with the
# sloppiness scripts/build sets).
if(SOLVARIN_PCH AND CMAKE_CXX_COMPILER_LAUNCHER AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-fpch-preprocess>)
endif()
# A test program with fewer sources spends more on its own precompiled header than it saves.
set(SOLVARIN_TEST_PCH_MIN_SOURCES 10)

# solvarin_module(Name [SUBDIRS dir...] [DEPS target...])
# One runtime module: an object library built from every .cpp below
# Engine/<Name> (excluding folders that are modules of their own), folded
# into libSolvarinRuntime.
function(solvarin_module name)
  cmake_parse_arguments(M "" "" "EXCLUDE;DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/${name}/*.cpp)
  foreach(ex IN LISTS M_EXCLUDE)
    list(FILTER sources EXCLUDE REGEX "/${name}/${ex}/")
  endforeach()
  string(REPLACE "/" "" target "SolvarinRuntime${name}")
  if(NOT sources)
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${SOLVARIN_ENGINE_DIR})
    target_link_libraries(${target} INTERFACE ${M_DEPS})
  else()
    add_library(${target} OBJECT ${sources})
    target_include_directories(${target} PUBLIC ${SOLVARIN_ENGINE_DIR})
    target_compile_options(${target} PRIVATE ${SOLVARIN_WARNINGS})
    target_link_libraries(${target} PUBLIC ${M_DEPS})
    # Every module builds with Core's flags, so one precompiled header (Core's, the first module) serves all.
    if(SOLVARIN_PCH)
      if(target STREQUAL "SolvarinRuntimeCore")
        target_precompile_headers(${target} PRIVATE ${SOLVARIN_PCH_HEADERS})
      else()
        target_precompile_headers(${target} REUSE_FROM SolvarinRuntimeCore)
      endif()
    endif()
  endif()
  set_property(GLOBAL APPEND PROPERTY SOLVARIN_RUNTIME_MODULES ${target})
endfunction()

# solvarin_test(area LABEL label [LIBS ...] [RECURSE [EXCLUDE sub ...]])
# One test program per area: every .cpp directly in tests/<area>. Sub-folders
# are not globbed unless RECURSE is given, which takes the rooms that mirror the
# source folders into the same program; a sub-area built as a program of its
# own (Rendering/GPU) is named under EXCLUDE.
# Every program links the shared helpers of SolvarinTestSupport.
function(solvarin_test area)
  cmake_parse_arguments(T "RECURSE" "LABEL" "LIBS;EXCLUDE" ${ARGN})
  if(T_RECURSE)
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS
         ${CMAKE_CURRENT_SOURCE_DIR}/${area}/*.cpp)
    foreach(ex IN LISTS T_EXCLUDE)
      list(FILTER sources EXCLUDE REGEX "/${area}/${ex}/")
    endforeach()
  else()
    file(GLOB sources CONFIGURE_DEPENDS
         ${CMAKE_CURRENT_SOURCE_DIR}/${area}/*.cpp)
  endif()
  if(NOT sources)
    return()
  endif()
  string(REPLACE "/" "_" name "test_${area}")
  add_executable(${name} ${sources})
  target_compile_options(${name} PRIVATE ${SOLVARIN_WARNINGS})
  solvarin_test_options(${name})
  target_compile_definitions(${name} PRIVATE
    SOLVARIN_FIXTURES_DIR="${CMAKE_CURRENT_SOURCE_DIR}/fixtures"
    SOLVARIN_BINARY_DIR="${CMAKE_BINARY_DIR}")
  target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  list(LENGTH sources source_count)
  if(SOLVARIN_PCH AND source_count GREATER_EQUAL SOLVARIN_TEST_PCH_MIN_SOURCES)
    target_precompile_headers(${name} PRIVATE ${SOLVARIN_TEST_PCH_HEADERS})
  endif()
  if(TARGET SolvarinTestSupport)
    target_link_libraries(${name} PRIVATE SolvarinTestSupport)
  endif()
  if(NOT T_LABEL)
    set(T_LABEL ${area})
  endif()
  # One CTest test per GoogleTest suite (cmake/GTestSuites.cmake), listed when CTest starts after the
  # program changed: a suite's cases share one start-up of the program.
  set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_include.cmake)
  set(tests_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_tests.cmake)
  set(script ${PROJECT_SOURCE_DIR}/cmake/GTestSuites.cmake)
  file(GENERATE OUTPUT ${include_file} CONTENT
"if(EXISTS [==[$<TARGET_FILE:${name}>]==])
  if(NOT EXISTS [==[${tests_file}]==] OR
     NOT [==[${tests_file}]==] IS_NEWER_THAN [==[$<TARGET_FILE:${name}>]==] OR
     NOT [==[${tests_file}]==] IS_NEWER_THAN [==[${script}]==])
    include([==[${script}]==])
    set(TEST_EXECUTABLE [==[$<TARGET_FILE:${name}>]==])
    set(TEST_WORKING_DIR [==[${CMAKE_CURRENT_BINARY_DIR}]==])
    set(TEST_PROPERTIES [==[LABELS;${T_LABEL};ENVIRONMENT;QT_QPA_PLATFORM=offscreen]==])
    set(CTEST_FILE [==[${tests_file}]==])
    solvarin_gtest_suites()
  endif()
  include([==[${tests_file}]==])
else()
  add_test(${name}_NOT_BUILT ${name}_NOT_BUILT)
endif()
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()

# solvarin_shader_library(target DIR <source dir> OUTPUT <file>)
# Validates every .vert/.frag/.comp under DIR with glslangValidator and packs
# them into one shader library file (see cmake/PackShaderLibrary.cmake).
find_program(SOLVARIN_GLSLANG_VALIDATOR glslangValidator REQUIRED)
function(solvarin_shader_library target)
  cmake_parse_arguments(S "" "DIR;OUTPUT" "" ${ARGN})
  file(GLOB shader_sources CONFIGURE_DEPENDS
       ${S_DIR}/*.vert ${S_DIR}/*.frag ${S_DIR}/*.comp)
  file(GLOB shader_includes CONFIGURE_DEPENDS ${S_DIR}/*.glsl)
  add_custom_command(
    OUTPUT ${S_OUTPUT}
    COMMAND ${CMAKE_COMMAND}
            "-DSOURCES=${shader_sources}"
            -DOUTPUT=${S_OUTPUT}
            -DWORK_DIR=${CMAKE_CURRENT_BINARY_DIR}/${target}
            -DVALIDATOR=${SOLVARIN_GLSLANG_VALIDATOR}
            -P ${PROJECT_SOURCE_DIR}/cmake/PackShaderLibrary.cmake
    DEPENDS ${shader_sources} ${shader_includes} ${PROJECT_SOURCE_DIR}/cmake/PackShaderLibrary.cmake
    COMMENT "Validating and packing shader library ${target}"
    VERBATIM)
  add_custom_target(${target} ALL DEPENDS ${S_OUTPUT})
endfunction()
