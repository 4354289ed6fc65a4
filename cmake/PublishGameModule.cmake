# Publishes one built game module into its project: the library, its shader library when it has one,
# then the artifact manifest, each through a temporary file beside its target and a rename.
set(target ${PROJECT_DIR}/${BINARY})
get_filename_component(target_dir ${target} DIRECTORY)
file(MAKE_DIRECTORY ${target_dir})
file(COPY_FILE ${LIBRARY} ${target}.tmp)
file(RENAME ${target}.tmp ${target})

set(shader_libraries "[]")
if(SHADER_BANK)
  get_filename_component(binary_dir ${BINARY} DIRECTORY)
  set(shader_binary ${binary_dir}/${SHADER_BANK}.metallib)
  file(COPY_FILE ${SHADER_FILE} ${PROJECT_DIR}/${shader_binary}.tmp)
  file(RENAME ${PROJECT_DIR}/${shader_binary}.tmp ${PROJECT_DIR}/${shader_binary})
  set(shader_libraries "[\n    {\n      \"id\": \"${SHADER_BANK}\",\n      \"binary\": \"${shader_binary}\"\n    }\n  ]")
endif()

set(manifest ${PROJECT_DIR}/Library/Modules/${MODULE}.json)
file(WRITE ${manifest}.tmp
  "{\n  \"version\": 1,\n  \"module\": \"${MODULE}\",\n  \"binary\": \"${BINARY}\",\n  \"shaderLibraries\": ${shader_libraries}\n}\n")
file(RENAME ${manifest}.tmp ${manifest})
