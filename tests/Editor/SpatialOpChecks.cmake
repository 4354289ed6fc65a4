# The spatial-op checks: Python scripts under tests/Editor that run SolvarinEngine's --spatial-op mode (always
# their first argument, the committed spatial sample their second), one row a check; they share their run,
# folder-listing, video-probe and fake-server code in spatialop.py. Included from tests/CMakeLists.txt inside
# its editor block, so paths are those of tests/.

# solvarin_spatial_op_check(<name> <script> [TOOLS] [ARGS <argument>...]): `python3 Editor/<script>
# <SolvarinEngine> <spatial sample> <argument>...` as test <name>. TOOLS marks a check that starts the spatial
# tools, which load this build's spatial library: it is left out without that library, carries the label
# spatial beside editor, and runs with the spatial tools' Python environment.
function(solvarin_spatial_op_check name script)
  cmake_parse_arguments(PARSE_ARGV 2 check "TOOLS" "" "ARGS")
  if(check_TOOLS AND NOT TARGET SolvarinSpatial)
    return()
  endif()
  add_test(NAME ${name}
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/Editor/${script} $<TARGET_FILE:SolvarinEngine>
            ${CMAKE_SOURCE_DIR}/samples/SpatialSample ${check_ARGS})
  if(check_TOOLS)
    set_tests_properties(${name} PROPERTIES LABELS "editor;spatial"
      ENVIRONMENT "PYTHONDONTWRITEBYTECODE=1${spatial_python_host}")
  else()
    set_tests_properties(${name} PROPERTIES LABELS editor)
  endif()
endfunction()

# The workbench model's headless operations on the committed spatial sample, which the writer writes.
solvarin_spatial_op_check(editor_spatial_op spatial_op_check.py ARGS $<TARGET_FILE:sample_project_writer>)
# Catalogue, capture and authoring of World tasks with the sample's World scene open headless.
solvarin_spatial_op_check(editor_spatial_world_op spatial_world_op_check.py)
# A Custom Tasks trial's decision recording exported as a video and read back.
solvarin_spatial_op_check(editor_spatial_video_op spatial_video_op_check.py)
# Recording, verifying and playing episodes through the workbench model and the experiment tool.
solvarin_spatial_op_check(editor_spatial_experiments spatial_experiment_op_check.py TOOLS)
# Custom task bundles run, checked, validated and verified in the sandbox against the fake model server.
solvarin_spatial_op_check(editor_spatial_custom_tasks spatial_custom_task_op_check.py TOOLS ARGS ${PROJECT_SOURCE_DIR})
# Lighting variants of a World task and custom runs compared down to their first different decision.
solvarin_spatial_op_check(editor_spatial_lighting spatial_lighting_op_check.py TOOLS ARGS ${PROJECT_SOURCE_DIR})
# Training datasets and paired delivery reports from runs of the Delivery example suite, in the sandbox.
solvarin_spatial_op_check(editor_spatial_delivery spatial_delivery_op_check.py TOOLS ARGS ${PROJECT_SOURCE_DIR})
# One or two controllers' recorded trials rendered by the HD replay tool and encoded as the presentation video.
solvarin_spatial_op_check(editor_spatial_presentation spatial_presentation_op_check.py TOOLS ARGS ${PROJECT_SOURCE_DIR})
# Hand-written action sequences playtested on the Dispatch example in the sandbox.
solvarin_spatial_op_check(editor_spatial_playtest spatial_playtest_op_check.py TOOLS ARGS ${PROJECT_SOURCE_DIR})
# Recorded decisions of a Dispatch trial branched with another action or plan, and the package verified.
solvarin_spatial_op_check(editor_spatial_branch spatial_branch_op_check.py TOOLS ARGS ${PROJECT_SOURCE_DIR})
# Vision-model runs, their verification and comparison through the workbench model and the vision tools.
solvarin_spatial_op_check(editor_spatial_vision spatial_vision_op_check.py TOOLS ARGS ${CMAKE_CURRENT_SOURCE_DIR}/Support)
# Matched benchmarks: export from the sample's World, the physics reference, a model API run against the fake model
# server, and their offline verification.
solvarin_spatial_op_check(editor_spatial_benchmarks spatial_benchmark_op_check.py TOOLS)
# Instruction evaluations of two models on the included suite against the fake model server, and their offline
# verification.
solvarin_spatial_op_check(editor_spatial_evaluations spatial_evaluation_op_check.py TOOLS
  ARGS ${CMAKE_CURRENT_SOURCE_DIR}/Support ${PROJECT_SOURCE_DIR})
# A recorded vision run replayed in two engine builds (this build folder as the bench build).
solvarin_spatial_op_check(editor_spatial_build_comparisons spatial_build_compare_op_check.py TOOLS
  ARGS ${CMAKE_BINARY_DIR})
# Two recorded benchmark runs compared trial for trial, across API providers, and the refusals.
solvarin_spatial_op_check(editor_spatial_comparisons spatial_compare_op_check.py TOOLS)
