# The demo checks: Python scripts under tests/Tools that run SolvarinDemo (always their first argument), one
# row a check; they share their run-and-parse code in democheck.py. Included from tests/CMakeLists.txt, so
# paths are those of tests/.

# solvarin_demo_check(<name> <script> LABELS <label>... [ARGS <argument>...] [PROPERTIES <property> <value>...]
#                     [REQUIRES <target>...]): `python3 Tools/<script> <SolvarinDemo> <argument>...` as test
# <name>; left out when a required target is not built.
function(solvarin_demo_check name script)
  cmake_parse_arguments(PARSE_ARGV 2 check "" "" "LABELS;ARGS;PROPERTIES;REQUIRES")
  foreach(target IN LISTS check_REQUIRES)
    if(NOT TARGET ${target})
      return()
    endif()
  endforeach()
  set(command ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/Tools/${script} $<TARGET_FILE:SolvarinDemo>
      ${check_ARGS})
  string(FIND "${check_ARGS}" "${demo_sample}" on_sample)
  if(NOT on_sample EQUAL -1)
    list(PREPEND command ${sample_copy_command})
  endif()
  add_test(NAME ${name} COMMAND ${command})
  set_tests_properties(${name} PROPERTIES LABELS "${check_LABELS}" ${check_PROPERTIES})
endfunction()

# The sample project most checks run the demo on, each on a copy of its own (`sample_copy_command`).
set(demo_sample ${CMAKE_SOURCE_DIR}/samples/SampleProject)
# Without the crash guard (address sanitizer) the module checks leave out or stop before the crashes.
set(demo_play_modules_flags "")
if(CMAKE_CXX_FLAGS MATCHES "sanitize=[^ ]*address")
  set(demo_play_modules_flags --no-crash)
endif()
# The programs besides the demo whose lines refused_module reads.
set(refused_module_programs "")
if(TARGET SolvarinPlayer)
  list(APPEND refused_module_programs --player $<TARGET_FILE:SolvarinPlayer>)
endif()
if(TARGET SolvarinEngine)
  list(APPEND refused_module_programs --editor $<TARGET_FILE:SolvarinEngine>)
endif()
if(demo_play_modules_flags)
  list(APPEND refused_module_programs --crash-guard off)
endif()

# The demo's import-volume and volume-info on a plume in a fresh project (once under an inherited address-space
# limit, which a sanitized build cannot start under), a damaged VDB, and render of a copy of the sample whose
# volume asset lies outside it.
set(demo_volume_flags "")
if(CMAKE_CXX_FLAGS MATCHES "sanitize=[^ ]*address")
  set(demo_volume_flags --sanitized)
endif()
solvarin_demo_check(demo_volume demo_volume_check.py LABELS runtime
  ARGS $<TARGET_FILE:make_test_vdb> ${CMAKE_CURRENT_BINARY_DIR}/demo_volume ${demo_sample} ${demo_volume_flags}
  PROPERTIES ENVIRONMENT PYTHONDONTWRITEBYTECODE=1
  REQUIRES SolvarinVolumeCooker)
# The demo started on a shader library that does not exist fails with the library's reason.
solvarin_demo_check(demo_missing_metallib demo_metallib_check.py LABELS runtime ARGS ${demo_sample})
# A fixed editing session: create, pick, two gizmo drags that merge, undo and redo by UUID.
solvarin_demo_check(demo_editor_session demo_editor_session_check.py LABELS runtime ARGS ${demo_sample})
# HLOD building, asset reimport, the preview framing and the F4 free camera on the sample's main scene.
solvarin_demo_check(demo_scene_tools demo_scene_tools_check.py LABELS runtime ARGS ${demo_sample})
# The demo cooks the sample panorama into a cooked environment file and prints its cube sizes.
solvarin_demo_check(demo_cook_environment demo_cook_environment_check.py LABELS runtime
  ARGS ${demo_sample}/Assets/Textures/Sky.hdr)
# The layout fixture project's UI document at three view sizes, and the command's bad input.
solvarin_demo_check(demo_ui demo_ui_check.py LABELS ui ARGS ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/ui/LayoutProject)
# The sample's runtime UI document with screens shown, classes added and the Turkish texts.
solvarin_demo_check(demo_ui_runtime demo_ui_runtime_check.py LABELS ui ARGS ${demo_sample})
# The demo plays the sample's physics scene headless and prints bodies and contacts.
solvarin_demo_check(demo_simulate demo_simulate_check.py LABELS runtime physics ARGS ${demo_sample})
# The demo casts rays into the sample's physics scene (and, under valgrind, its main scene) and walks its character.
set(demo_raycast_flags "")
if(CMAKE_CXX_FLAGS MATCHES "sanitize=[^ ]*address")
  set(demo_raycast_flags --sanitized)
endif()
solvarin_demo_check(demo_raycast demo_raycast_check.py LABELS runtime physics ARGS ${demo_sample} ${demo_raycast_flags})
solvarin_demo_check(demo_walk demo_walk_check.py LABELS runtime physics ARGS ${demo_sample})
solvarin_demo_check(demo_vehicles demo_vehicles_check.py LABELS runtime physics ARGS ${demo_sample})
# The demo plays the sample's first-person scene with scripted keys, mouse and a death.
solvarin_demo_check(demo_play demo_play_check.py LABELS runtime physics gameplay ARGS ${demo_sample})
# The play command's creature lines over the sample's Creatures scene: flinch, queued cut, corpse ragdoll.
solvarin_demo_check(demo_creatures demo_creatures_check.py LABELS runtime gameplay ARGS ${demo_sample})
# The play command's creature frame: watched state, gait, clip and position lines, the debug line every 15th
# frame, death on a lethal hit, the same lines on a second run, and noise usage errors.
solvarin_demo_check(demo_creature_frame demo_creature_frame_check.py LABELS runtime gameplay ARGS ${demo_sample})
# The play command over the sample's Encounter scene: the Warden's legacy actor calls in order, the sleeper woken
# from Idle into its chase, walked while possessed, and the same lines on a second run.
solvarin_demo_check(demo_encounter demo_encounter_check.py LABELS runtime gameplay modules ARGS ${demo_sample})
# The play command over the sample's Pounce scene: the rendered root settled on the ground, foot weights, steps on
# both sides, the leap's phases with its landing damage and ground sound, the pain voice, the same lines twice.
solvarin_demo_check(demo_pounce demo_pounce_check.py LABELS runtime gameplay ARGS ${demo_sample})
# The play command over the sample's Devices scene with the runtime UI traced: keypad, save station, quick use,
# board and piano open and close at their frames, a slot file is written (demo_screens sees the board drawn).
solvarin_demo_check(demo_devices demo_devices_check.py LABELS runtime ui ARGS ${demo_sample}
  PROPERTIES ENVIRONMENT PYTHONDONTWRITEBYTECODE=1)
# The sense command over the sample's two creature rooms: hidden behind the wall, heard through the doorway,
# routed into the far room; ignored noise kinds and usage.
solvarin_demo_check(demo_sense demo_sense_check.py LABELS runtime gameplay ARGS ${demo_sample})
# The demo bakes the sample's lighting scene on the processor, and reports the missing offline baker.
solvarin_demo_check(demo_bake demo_bake_check.py LABELS runtime physics ARGS ${demo_sample})
# The sample's lighting scene baked by the offline baker renders lit, close to its real-time frame; an unreadable
# baked file gives one line and the real-time frame.
solvarin_demo_check(demo_bake_render demo_bake_render_check.py LABELS runtime physics
  ARGS ${demo_sample}
  PROPERTIES ENVIRONMENT PYTHONDONTWRITEBYTECODE=1)
# The demo prepares every offline-baker job of a copy of the sample's lighting scene without running a baker.
solvarin_demo_check(demo_bake_jobs demo_bake_jobs_check.py LABELS runtime physics
  ARGS ${demo_sample} ${CMAKE_BINARY_DIR}/tests/demo_bake_jobs)
# The sample's lighting bake through the cluster script with a recording fake sbatch equals a local bake; a
# run the driver rejects (the test baker beside a copy of the demo) loses its job file through bake-job and bake.
solvarin_demo_check(demo_bake_slurm demo_bake_slurm_check.py LABELS runtime physics
  ARGS ${demo_sample} ${CMAKE_BINARY_DIR}/tests/demo_bake_slurm $<TARGET_FILE:fake_cycles_baker>)
# The same bake submitted to a one-node Slurm brought up by scripts/slurm-single-node; skipped (77) when the
# script is missing or its daemons cannot start here.
solvarin_demo_check(demo_bake_slurm_live demo_bake_slurm_live.py LABELS slurm
  ARGS ${demo_sample} ${CMAKE_BINARY_DIR}/tests/demo_bake_slurm_live
  PROPERTIES SKIP_RETURN_CODE 77 RESOURCE_LOCK slurm TIMEOUT 1800 ENVIRONMENT PYTHONDONTWRITEBYTECODE=1)
# The same bake across the two nodes of scripts/slurm-two-nodes, which the check runs under; skipped (77) where
# its namespaces or daemons cannot start.
add_test(NAME demo_bake_two_nodes_live
  COMMAND bash ${CMAKE_SOURCE_DIR}/scripts/slurm-two-nodes --
          ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/Tools/demo_bake_two_nodes_live.py $<TARGET_FILE:SolvarinDemo>
          ${demo_sample} ${CMAKE_BINARY_DIR}/tests/demo_bake_two_nodes_live)
set_tests_properties(demo_bake_two_nodes_live PROPERTIES LABELS slurm SKIP_RETURN_CODE 77 RESOURCE_LOCK slurm TIMEOUT 150
  ENVIRONMENT PYTHONDONTWRITEBYTECODE=1)
# The demo lists the sample's game module and reports a module that is missing or crashes in one line.
solvarin_demo_check(demo_modules demo_modules_check.py LABELS runtime modules
  ARGS ${demo_sample} ${module_fixture_dir} ${demo_play_modules_flags})
# The demo's scripted hits on the sample's inspector scene: the damage log, deaths and bad hits.
solvarin_demo_check(demo_damage demo_damage_check.py LABELS runtime gameplay ARGS ${demo_sample})
# The demo plays the sample's module scene: the Probe's service lines, Faulty's and Crasher's faults, the
# component lines, the Spinner's heading and the saved scene. Without the crash guard (address sanitizer)
# the runs stop before Crasher's frame.
solvarin_demo_check(demo_play_modules demo_play_modules_check.py LABELS runtime modules
  ARGS ${demo_sample} ${demo_play_modules_flags})
# The demo plays a copy of the sample with the test module AbortFixture: each of its components ends in SIGABRT
# (abort, a failed assertion, std::terminate, an exception out of a noexcept function) and faults alone.
solvarin_demo_check(demo_play_abort demo_play_abort_check.py LABELS runtime modules
  ARGS ${demo_sample} ${CMAKE_BINARY_DIR}/tests/AbortProject ${demo_play_modules_flags})
# The demo plays a third-person character made from the sample's player: walk, orbit drag, zoom, camera rig.
solvarin_demo_check(demo_third_person demo_third_person_check.py LABELS runtime ARGS ${demo_sample}
  ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/render/golden ${CMAKE_BINARY_DIR}/test-output/golden)
# A save slot past the file-size limit ends in the save's line, not SIGXFSZ, and the slot and its backup stay.
solvarin_demo_check(demo_save_file_size demo_save_file_size_check.py LABELS runtime)
# A project made by the game command line plays, and its module builds and runs.
solvarin_demo_check(new_project new_project_check.py LABELS runtime modules
  ARGS ${CMAKE_SOURCE_DIR}/scripts/game_modules.py
  PROPERTIES ENVIRONMENT PYTHONDONTWRITEBYTECODE=1)
# The demo's render command: frame lines, the PNG it writes, and bad input.
solvarin_demo_check(demo_render demo_render_check.py LABELS runtime ARGS ${demo_sample})
# The render command in play mode: module components start and update beside the frame lines.
solvarin_demo_check(demo_render_play demo_render_play_check.py LABELS runtime modules ARGS ${demo_sample})
# The sample's volume scene with the volume pass's figures after each frame line, and its warm plume.
solvarin_demo_check(demo_render_volume demo_render_volume_check.py LABELS runtime ARGS ${demo_sample})
# The render command with a lower texture quality setting reports the loader's new tier.
solvarin_demo_check(demo_texture_quality demo_texture_quality_check.py LABELS runtime ARGS ${demo_sample})
# The rooms fixture with its doorway open and closed: the frame line's cell and hidden counts.
solvarin_demo_check(demo_rooms demo_rooms_check.py LABELS runtime
  ARGS ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/render/RoomsProject)
# The render command with the temporal upscaler (half the render size, close to native) and with ambient
# occlusion along the sample platform's base.
solvarin_demo_check(demo_upscale demo_upscale_check.py LABELS runtime ARGS ${demo_sample})
# The effects project's fog and mirror scenes through the render command, with their goldens.
solvarin_demo_check(demo_reflection_fog demo_reflection_fog_check.py LABELS runtime
  ARGS ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/render/EffectsProject
    ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/render/golden ${CMAKE_BINARY_DIR}/test-output/golden)
# A cube with a Basis Universal ETC1S albedo texture, loaded as it is and after astc_native_transcoder turned
# it into native ASTC, against one golden.
solvarin_demo_check(demo_render_basis demo_render_basis_check.py LABELS runtime content
  ARGS $<TARGET_FILE:astc_native_transcoder> ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/render/BasisProject
    ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/render/golden ${CMAKE_BINARY_DIR}/test-output/golden)
# A cooked mesh file without indices claiming 26 M vertices is refused by the vertex limit, small and at once;
# sixteen of 16.7 M vertices by the limit of meshes without indices, the scene drawn without them; a valid one
# says once that nothing draws it.
solvarin_demo_check(demo_render_mesh_limit demo_render_mesh_limit_check.py LABELS runtime
  ARGS ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/render/BasisProject)
# The water command on the effects project's ocean scene: bodies, region samples and wave query answers.
# The usage list holds each command's own usage lines.
solvarin_demo_check(demo_usage demo_usage_check.py LABELS docs)
solvarin_demo_check(demo_water demo_water_check.py LABELS runtime
  ARGS ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/render/EffectsProject)
# The sample's main scene with contact shadows (and with ambient occlusion too) against its goldens.
solvarin_demo_check(demo_contact_shadows demo_contact_shadows_check.py LABELS runtime
  ARGS ${demo_sample} ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/render/golden ${CMAKE_BINARY_DIR}/test-output/golden)
# The module render fixture project through the render command: RenderFx's frame, sorted and refraction
# extensions in the picture and the status, against their goldens, and broken builds of the module.
solvarin_demo_check(demo_render_extensions demo_render_extensions_check.py LABELS runtime modules
  ARGS ${CMAKE_BINARY_DIR}/tests/ModuleProject ${CMAKE_BINARY_DIR}/tests/render-fx
    ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/render/golden ${CMAKE_BINARY_DIR}/test-output/golden
    ${demo_play_modules_flags})
# The render command asking the running engine for a GPU memory report through its request file.
solvarin_demo_check(demo_gpu_memory demo_gpu_memory_check.py LABELS runtime ARGS ${demo_sample})
# The quests command over the sample: the cellar key, the escape variant, a save and restore, bad lines.
solvarin_demo_check(demo_quests demo_quests_check.py LABELS runtime ARGS ${demo_sample})
# The inventory command over the sample's chest: bound and detached views, limits, bad arguments.
solvarin_demo_check(demo_inventory demo_inventory_check.py LABELS runtime ARGS ${demo_sample})
# The demo presses scripted keys by host code and by binding name; the player jumps on Space.
solvarin_demo_check(demo_play_keys demo_play_keys_check.py LABELS runtime gameplay ARGS ${demo_sample})
# The sample module's components with the engine's actions, input, saves and scene changes.
solvarin_demo_check(demo_play_world demo_play_world_check.py LABELS runtime modules ARGS ${demo_sample})
# The sample's Player using the key, the door and the note: prompts, modals, HUD hint, caption, end state.
solvarin_demo_check(demo_play_interactions demo_play_interactions_check.py LABELS runtime modules ARGS ${demo_sample})
# `play` with the runtime UI on the Inventory scene: the grid, a medkit used through the project's item-use service,
# the journal's letter in the reader, the terminal the Player reads, and the key icon in its slot's box.
solvarin_demo_check(demo_play_inventory demo_play_inventory_check.py LABELS runtime ui ARGS ${demo_sample})
# `play` with the runtime UI: the pause menu, its return to the main menu, a click, the blurred game behind,
# the interaction prompt and subtitle in the document, and the UI flags' bad input.
solvarin_demo_check(demo_play_ui demo_play_ui_check.py LABELS runtime ui
  ARGS ${demo_sample} ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/render/EffectsProject ${demo_play_modules_flags})
# `play` with the runtime UI and a fresh settings folder in the build tree: the settings screen from the pause
# menu, the saved file read back, Escape back to the pause menu, a stored language and a broken file.
solvarin_demo_check(demo_play_settings demo_play_settings_check.py LABELS runtime ui
  ARGS ${demo_sample} ${CMAKE_CURRENT_BINARY_DIR}/demo_play_settings)
# `play` in the front end with a fresh save folder: title prompt, new game, the save slot written, quit through
# the host's hook, continue selected and loaded by the next run.
solvarin_demo_check(demo_play_frontend demo_play_frontend_check.py LABELS runtime ui
  ARGS ${demo_sample} ${CMAKE_CURRENT_BINARY_DIR}/demo_play_frontend)
# NEW GAME from the startup scene: lit after the black lifts, the pause menu drawn over the game and over the
# black, and keys tapped within one frame each counted.
solvarin_demo_check(demo_play_new_game demo_play_new_game_check.py LABELS runtime ui
  ARGS ${demo_sample} ${CMAKE_CURRENT_BINARY_DIR}/demo_play_new_game)
# `play --ui` draws the sample's screens at 1280 x 720 against their goldens and dump layouts: the save cards'
# columns, the chess board with its status and knight, the title prompt and hints, the settings values, the
# subtitle, the new game's fade and the HUD objective.
solvarin_demo_check(demo_screens demo_screens_check.py LABELS runtime ui
  ARGS ${demo_sample} ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/render/golden ${CMAKE_BINARY_DIR}/test-output/golden)
# Every first-person scene of the sample sees from a person's eye, 1.7 m over its floor (`play --watch Camera`).
solvarin_demo_check(demo_eye_height demo_eye_height_check.py LABELS runtime gameplay ARGS ${demo_sample})
# Every runtime screen of the sample inside the window at 1280 x 720, 1920 x 1080, 960 x 540 and 960 x 600 (the
# dump's boxes), the item icons inside their boxes and the CONTROLS page's keyboard keys.
solvarin_demo_check(demo_screens_fit demo_screens_fit_check.py LABELS runtime ui ARGS ${demo_sample})
# The sample module's motion and sound components: clip events, IK, queries, bodies, ragdoll, vehicle, audio.
solvarin_demo_check(demo_play_motion demo_play_motion_check.py LABELS runtime modules ARGS ${demo_sample})
solvarin_demo_check(demo_play_root_motion demo_play_root_motion_check.py LABELS runtime ARGS ${demo_sample})
# A cooked scene plays from its cooked document alone: no model import, the hero in its idle clip.
solvarin_demo_check(demo_play_cooked demo_play_cooked_check.py LABELS runtime
  ARGS $<TARGET_FILE:SolvarinPlayer> ${demo_sample} REQUIRES SolvarinPlayer)
# The sample's pistol: a shot on the zombie's forearm zone and one on the stone wall.
solvarin_demo_check(demo_play_shooting demo_play_shooting_check.py LABELS runtime modules ARGS ${demo_sample})
# The sample module's render resources: its striped quad, checker texture, crate grid and sparks in a rendered
# picture, and the cook of its declared model.
solvarin_demo_check(demo_render_modules demo_render_modules_check.py LABELS runtime modules
  ARGS $<TARGET_FILE:SolvarinPlayer> ${demo_sample}
  REQUIRES SolvarinPlayer)
# The sample module's view components in a played render: camera and filter, light and decal, HUD, optics.
solvarin_demo_check(demo_render_view demo_render_view_check.py LABELS runtime modules ARGS ${demo_sample})
# The crate series of bench/crate_series.py is a project the demo renders.
solvarin_demo_check(crate_series crate_series_check.py LABELS bench runtime
  ARGS ${CMAKE_SOURCE_DIR}/bench/crate_series.py ${demo_sample}
  PROPERTIES ENVIRONMENT PYTHONDONTWRITEBYTECODE=1)
# A refused game module, from the outside: the demo's, the player's and the editor's own lines name the module
# and the loader's reason.
solvarin_demo_check(refused_module refused_module_check.py LABELS runtime modules
  ARGS ${demo_sample} ${module_fixture_dir} ${refused_module_programs}
  PROPERTIES ENVIRONMENT QT_QPA_PLATFORM=offscreen)
