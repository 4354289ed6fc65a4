# solvarin_game_module(<id> SOURCES <files>... PROJECT <project folder>)
#
# Builds the game module <id> of a project: <project>/Library/Modules/<id>/lib<id>.so and its artifact
# manifest <project>/Library/Modules/<id>.json, which the project file names as "artifactManifest".
# Both are published atomically (written beside the target, then renamed), the manifest last, so a
# reader never sees a manifest without its library. The module builds against the boundary header
# alone: hidden visibility, an anonymous version script exporting only the entry points, every symbol
# resolved at link time, and no link to the runtime library (the engine hands it tables).
set(SOLVARIN_GAME_MODULE_DIR ${CMAKE_CURRENT_LIST_DIR})

function(solvarin_game_module id)
  cmake_parse_arguments(M "" "PROJECT" "SOURCES" ${ARGN})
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
  target_include_directories(${id} PRIVATE ${PROJECT_SOURCE_DIR}/Engine/Modules/SDK)
  target_compile_options(${id} PRIVATE -fvisibility=hidden -fvisibility-inlines-hidden ${SOLVARIN_WARNINGS})
  target_link_options(${id} PRIVATE -Wl,-z,defs -Wl,--version-script=${version_script})
  set_target_properties(${id} PROPERTIES
    LIBRARY_OUTPUT_DIRECTORY ${stage_dir}
    LINK_DEPENDS ${version_script})

  set(binary Library/Modules/${id}/lib${id}.so)
  add_custom_command(TARGET ${id} POST_BUILD
    COMMAND ${CMAKE_COMMAND}
      -DLIBRARY=$<TARGET_FILE:${id}>
      -DMODULE=${id}
      -DPROJECT_DIR=${project_dir}
      -DBINARY=${binary}
      -P ${SOLVARIN_GAME_MODULE_DIR}/PublishGameModule.cmake
    VERBATIM)
endfunction()
