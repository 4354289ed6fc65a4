# Publishes one built game module into its project: the library, then the artifact manifest, each
# through a temporary file beside its target and a rename.
set(target ${PROJECT_DIR}/${BINARY})
get_filename_component(target_dir ${target} DIRECTORY)
file(MAKE_DIRECTORY ${target_dir})
file(COPY_FILE ${LIBRARY} ${target}.tmp)
file(RENAME ${target}.tmp ${target})

set(manifest ${PROJECT_DIR}/Library/Modules/${MODULE}.json)
file(WRITE ${manifest}.tmp
  "{\n  \"version\": 1,\n  \"module\": \"${MODULE}\",\n  \"binary\": \"${BINARY}\",\n  \"shaderLibraries\": []\n}\n")
file(RENAME ${manifest}.tmp ${manifest})
