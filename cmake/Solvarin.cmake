# Shared build helpers.

set(SOLVARIN_WARNINGS -Wall -Wextra)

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
  endif()
  set_property(GLOBAL APPEND PROPERTY SOLVARIN_RUNTIME_MODULES ${target})
endfunction()

# solvarin_test(area LABEL label [LIBS ...])
# One test program per area: every .cpp directly in tests/<area>. Sub-folders
# are not globbed: a sub-area (Rendering/GPU) is a test program of its own.
# Every program links the shared helpers of SolvarinTestSupport.
function(solvarin_test area)
  cmake_parse_arguments(T "" "LABEL" "LIBS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/${area}/*.cpp)
  if(NOT sources)
    return()
  endif()
  string(REPLACE "/" "_" name "test_${area}")
  add_executable(${name} ${sources})
  target_compile_options(${name} PRIVATE ${SOLVARIN_WARNINGS})
  target_compile_definitions(${name} PRIVATE
    SOLVARIN_FIXTURES_DIR="${CMAKE_CURRENT_SOURCE_DIR}/fixtures"
    SOLVARIN_BINARY_DIR="${CMAKE_BINARY_DIR}")
  target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  if(TARGET SolvarinTestSupport)
    target_link_libraries(${name} PRIVATE SolvarinTestSupport)
  endif()
  if(NOT T_LABEL)
    set(T_LABEL ${area})
  endif()
  # Plain parameter indices in names: printed values can hold addresses, and
  # names must stay the same from run to run for -R and --rerun-failed.
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    NO_PRETTY_VALUES
    PROPERTIES LABELS ${T_LABEL} ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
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
