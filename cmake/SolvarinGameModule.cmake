# solvarin_game_module(<id> SOURCES <files>... PROJECT <project folder>
#                      [SHADER_LIBRARIES <name> <glsl files>...])
#
# Builds the game module <id> of a project: <project>/Library/Modules/<id>/lib<id>.so and its artifact
# manifest <project>/Library/Modules/<id>.json, which the project file names as "artifactManifest".
# SHADER_LIBRARIES validates the module's GLSL (.frag/.vert/.comp, each a function under its file name)
# with glslangValidator and packs it into the shader-library file <name>.metallib beside the library;
# the manifest lists it in "shaderLibraries" as the bank <name>.
# Both are published atomically (written beside the target, then renamed), the manifest last, so a
# reader never sees a manifest without its library. The module builds against the boundary header
# alone: hidden visibility, an anonymous version script exporting only the entry points, every symbol
# resolved at link time, and no link to the runtime library (the engine hands it tables). The SDK is found
# beside this file, so a project's own build (scripts/game_modules.py build) includes it the same way.
set(SOLVARIN_GAME_MODULE_DIR ${CMAKE_CURRENT_LIST_DIR})

function(solvarin_game_module id)
  cmake_parse_arguments(M "" "PROJECT" "SOURCES;SHADER_LIBRARIES" ${ARGN})
  if(NOT M_SOURCES OR NOT M_PROJECT)
    message(FATAL_ERROR "solvarin_game_module(${id}) needs SOURCES and PROJECT")
  endif()
  get_filename_component(project_dir ${M_PROJECT} ABSOLUTE)
  set(modules_dir ${project_dir}/Library/Modules)
  set(stage_dir ${CMAKE_CURRENT_BINARY_DIR}/${id}-module)
  set(version_script ${CMAKE_CURRENT_BINARY_DIR}/${id}-exports.map)
  file(WRITE ${version_script}
    "{\n  global:\n    solvarin_*;\n    sv_scene_authoring_aliases*;\n  local:\n    *;\n};\n")

  add_library(${id} SHARED ${M_SOURCES})
  target_include_directories(${id} PRIVATE ${SOLVARIN_GAME_MODULE_DIR}/../Engine/Modules/SDK)
  target_compile_options(${id} PRIVATE -fvisibility=hidden $<$<COMPILE_LANGUAGE:CXX>:-fvisibility-inlines-hidden> ${SOLVARIN_WARNINGS})
  target_link_options(${id} PRIVATE -Wl,-z,defs -Wl,--version-script=${version_script})
  set_target_properties(${id} PROPERTIES
    LIBRARY_OUTPUT_DIRECTORY ${stage_dir}
    LINK_DEPENDS ${version_script})

  set(shader_bank "")
  set(shader_file "")
  if(M_SHADER_LIBRARIES)
    list(POP_FRONT M_SHADER_LIBRARIES shader_bank)
    if(NOT M_SHADER_LIBRARIES)
      message(FATAL_ERROR "solvarin_game_module(${id}) SHADER_LIBRARIES needs a name and GLSL files")
    endif()
    set(shader_sources "")
    foreach(src IN LISTS M_SHADER_LIBRARIES)
      get_filename_component(src ${src} ABSOLUTE)
      list(APPEND shader_sources ${src})
    endforeach()
    if(NOT SOLVARIN_GLSLANG_VALIDATOR)
      find_program(SOLVARIN_GLSLANG_VALIDATOR glslangValidator REQUIRED)
    endif()
    set(shader_file ${stage_dir}/${shader_bank}.metallib)
    add_custom_command(
      OUTPUT ${shader_file}
      COMMAND ${CMAKE_COMMAND}
              "-DSOURCES=${shader_sources}"
              -DOUTPUT=${shader_file}
              -DWORK_DIR=${CMAKE_CURRENT_BINARY_DIR}/${id}-shaders
              -DVALIDATOR=${SOLVARIN_GLSLANG_VALIDATOR}
              -P ${SOLVARIN_GAME_MODULE_DIR}/PackShaderLibrary.cmake
      DEPENDS ${shader_sources} ${SOLVARIN_GAME_MODULE_DIR}/PackShaderLibrary.cmake
      COMMENT "Validating and packing shader library ${shader_bank} of ${id}"
      VERBATIM)
    add_custom_target(${id}_shaders DEPENDS ${shader_file})
    add_dependencies(${id} ${id}_shaders)
  endif()

  # The ids built in this configuration, for scripts/game_modules.py build to list in the project.
  set_property(GLOBAL APPEND PROPERTY SOLVARIN_GAME_MODULE_IDS ${id})

  set(binary Library/Modules/${id}/lib${id}.so)
  add_custom_command(TARGET ${id} POST_BUILD
    COMMAND ${CMAKE_COMMAND}
      -DLIBRARY=$<TARGET_FILE:${id}>
      -DMODULE=${id}
      -DPROJECT_DIR=${project_dir}
      -DBINARY=${binary}
      -DSHADER_BANK=${shader_bank}
      -DSHADER_FILE=${shader_file}
      -P ${SOLVARIN_GAME_MODULE_DIR}/PublishGameModule.cmake
    VERBATIM)
endfunction()
