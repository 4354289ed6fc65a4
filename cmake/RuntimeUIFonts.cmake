# The runtime UI finds its fonts in Resources/RuntimeUI beside the programs'
# folder (build/ for build/bin/). They come from Debian's fonts-lato and
# fonts-noto-core (installed by scripts/setup) and are never committed.
set(SOLVARIN_RUNTIME_UI_DIR ${CMAKE_BINARY_DIR}/Resources/RuntimeUI)

# package, file in the package, name in the UI asset folder
set(runtime_ui_fonts
  "fonts-lato|truetype/lato/Lato-Regular.ttf|LatoLatin-Regular.ttf"
  "fonts-lato|truetype/lato/Lato-Bold.ttf|LatoLatin-Bold.ttf"
  "fonts-noto-core|truetype/noto/NotoSans-Regular.ttf|NotoSans-Regular.ttf")

set(runtime_ui_font_outputs)
foreach(entry IN LISTS runtime_ui_fonts)
  string(REPLACE "|" ";" parts "${entry}")
  list(GET parts 0 package)
  list(GET parts 1 source)
  list(GET parts 2 name)
  get_filename_component(source_name ${source} NAME)
  get_filename_component(source_dir ${source} DIRECTORY)
  string(MAKE_C_IDENTIFIER "SOLVARIN_FONT_${source_name}" variable)
  string(TOUPPER ${variable} variable)
  find_file(${variable} ${source_name} PATHS /usr/share/fonts/${source_dir} NO_DEFAULT_PATH)
  if(NOT ${variable})
    message(FATAL_ERROR "The runtime UI font ${source_name} is missing: install Debian's ${package} "
      "(bash scripts/setup), or set ${variable} to the file.")
  endif()
  add_custom_command(OUTPUT ${SOLVARIN_RUNTIME_UI_DIR}/${name}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${SOLVARIN_RUNTIME_UI_DIR}
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${${variable}} ${SOLVARIN_RUNTIME_UI_DIR}/${name}
    DEPENDS ${${variable}}
    COMMENT "Copying the runtime UI font ${name}"
    VERBATIM)
  list(APPEND runtime_ui_font_outputs ${SOLVARIN_RUNTIME_UI_DIR}/${name})
endforeach()
add_custom_target(SolvarinRuntimeUIFonts ALL DEPENDS ${runtime_ui_font_outputs})
# Whatever links the runtime (the demo, tests, benchmarks) finds the fonts built.
add_dependencies(SolvarinRuntime SolvarinRuntimeUIFonts)
