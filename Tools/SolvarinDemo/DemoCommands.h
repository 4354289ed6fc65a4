#pragma once
// The demo's commands, one namespace each with its entry point `run(argc, argv)` (argv[1] is the command's
// name); main.cpp holds the table that names them. Each returns the process's exit status: 0, 1 when the
// project, the scene or the run fails, 2 after the usage for bad arguments.

namespace SolvarinDemo {

/// Prints the usage list of every command on standard error, in the table's order.
void printUsage();

/// `[--metallib PATH] <project folder>` or `[--metallib PATH] --cook-environment SRC OUT`: what runs when no
/// command is named.
namespace TourCommand {
int run(int argc, char** argv);
}
/// `simulate <project folder> <scene path> <frames>`: plays a scene headless, printing bodies and contacts.
namespace SimulateCommand {
int run(int argc, char** argv);
}
/// `raycast <project folder> <scene path> <ox> <oy> <oz> <dx> <dy> <dz> <max distance>`: one ray's hit.
namespace RaycastCommand {
int run(int argc, char** argv);
}
/// `walk <project folder> <scene path> <frames>`: the scene's first character controller walked forward.
namespace WalkCommand {
int run(int argc, char** argv);
}
/// `bake <project folder> <scene path> <output scene>`: the scene's static lighting baked and saved.
namespace BakeCommand {
int run(int argc, char** argv);
}
/// `bake-jobs <project folder> <scene path>`: every offline-baker job of the scene prepared, none run.
namespace BakeJobsCommand {
int run(int argc, char** argv);
}
/// `bake-job [--root <folder>] <job file>`: one prepared offline-baker job run and judged.
namespace BakeJobCommand {
int run(int argc, char** argv);
}
/// `exr-stats <file>`: a baked EXR's size, covered texels, largest channel, mean luminance and baker.
namespace ExrStatsCommand {
int run(int argc, char** argv);
}
/// `drive <project folder> <scene path> <seconds>`: the scene's "Car" driven at full throttle.
namespace DriveCommand {
int run(int argc, char** argv);
}
/// `ragdoll <project folder> <scene path> <seconds>`: a chain of three capsules dropped.
namespace RagdollCommand {
int run(int argc, char** argv);
}
/// `editor-session <project folder>`: a fixed editing session through the viewport input and history.
namespace EditorSessionCommand {
int run(int argc, char** argv);
}
/// `scene-tools <project folder>`: HLOD building, reimport, the preview framing and the free camera.
namespace SceneToolsCommand {
int run(int argc, char** argv);
}
/// `modules <project folder> [--catalog]`: what the project's game modules brought.
namespace ModulesCommand {
int run(int argc, char** argv);
}
/// `quests <project folder> <script>`: a script run against the project's quests.
namespace QuestsCommand {
/// Its usage text, as printed for bad arguments.
extern const char* const kUsage;
int run(int argc, char** argv);
}
/// `play <project folder> <scene path> <frames> [flags]`: a scene played with scripted input.
namespace PlayCommand {
/// Its usage text, as printed for bad arguments.
extern const char* const kUsage;
int run(int argc, char** argv);
}
/// `inventory <project folder> <scene path> <entity> [--detached] <operation>...`: inventory operations.
namespace InventoryCommand {
/// Its usage text, as printed for bad arguments.
extern const char* const kUsage;
int run(int argc, char** argv);
}
/// `sense <project folder> <scene path> <creature> <target> <frames> [flags]`: a creature's senses.
namespace SenseCommand {
/// Its usage text, as printed for bad arguments.
extern const char* const kUsage;
int run(int argc, char** argv);
}
/// `ui <project folder> <document> --size WxH --dump`: lays out a project's UI document headless and prints
/// its boxes; with `--out FILE.png` it starts the engine with its runtime UI on the document and publishes one
/// game frame with the UI drawn over it.
namespace UiCommand {
/// Its usage text, as printed for bad arguments.
extern const char* const kUsage;
int run(int argc, char** argv);
}
/// `render <project folder> <scene> --size WxH --out FILE [flags]`: one scene rendered off-screen to a PNG.
namespace RenderCommand {
extern const char* const kUsage;
int run(int argc, char** argv);
}
/// `import-volume <project folder> <source> [flags]`: imports a VDB file or sequence (or a ".svol" effect)
/// into the project's Assets/Volumes through the volume cooker and prints the cooker's log and the imported
/// manifest.
namespace ImportVolumeCommand {
extern const char* const kUsage;
int run(int argc, char** argv);
}
/// `volume-info <project folder> <manifest>`: loads a volume effect, decodes every frame through the decode
/// pool and prints its rate, frame count, resolution and each frame's bricks, resident bytes and emission.
namespace VolumeInfoCommand {
extern const char* const kUsage;
int run(int argc, char** argv);
}
/// `water <project folder> <scene path> <frames> <x,z>...`: plays the scene, asks about the points through the
/// module wave-query service on behalf of a demo entity, renders the frames at 64 x 64 off-screen and prints,
/// per point, the water body covering it and its region sample, then the query's serial, ready flag and result
/// time and each point's wave sample.
namespace WaterCommand {
extern const char* const kUsage;
int run(int argc, char** argv);
}

} // namespace SolvarinDemo
