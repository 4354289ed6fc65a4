// SolvarinDemo: headless runs of the engine over a project, one command a run. The table below names every
// command; a first argument that names none is the project folder of the tour.
#include "DemoCommands.h"

#include "Core/Files/FileSizeSignal.h"

#include <cstdio>
#include <string>
#include <string_view>

namespace SolvarinDemo {
namespace {

struct Command {
    /// The first argument that selects it; null for the tour, which runs when no name matches.
    const char* name;
    /// Its usage text: the command's own, as it prints it for bad arguments (the list shows its usage lines).
    const char* usage;
    int (*run)(int argc, char** argv);
};

// In the order of the usage list.
const Command kCommands[] = {
    {nullptr,
        "usage: SolvarinDemo [--metallib PATH] <project folder>\n"
        "       SolvarinDemo [--metallib PATH] --cook-environment SRC OUT\n",
        TourCommand::run},
    {"simulate", "       SolvarinDemo simulate <project folder> <scene path> <frames>\n", SimulateCommand::run},
    {"raycast",
        "       SolvarinDemo raycast <project folder> <scene path> <ox> <oy> <oz> <dx> <dy> <dz> <max "
        "distance>\n",
        RaycastCommand::run},
    {"walk", "       SolvarinDemo walk <project folder> <scene path> <frames>\n", WalkCommand::run},
    {"bake", "       SolvarinDemo bake <project folder> <scene path> <output scene>\n", BakeCommand::run},
    {"bake-jobs", "       SolvarinDemo bake-jobs <project folder> <scene path>\n", BakeJobsCommand::run},
    {"bake-job", "       SolvarinDemo bake-job [--root <folder>] <job file>\n", BakeJobCommand::run},
    {"exr-stats", "       SolvarinDemo exr-stats <file>\n", ExrStatsCommand::run},
    {"drive", "       SolvarinDemo drive <project folder> <scene path> <seconds>\n", DriveCommand::run},
    {"ragdoll", "       SolvarinDemo ragdoll <project folder> <scene path> <seconds>\n", RagdollCommand::run},
    {"editor-session", "       SolvarinDemo editor-session <project folder>\n", EditorSessionCommand::run},
    {"scene-tools", "       SolvarinDemo scene-tools <project folder>\n", SceneToolsCommand::run},
    {"modules", "       SolvarinDemo modules <project folder> [--catalog]\n", ModulesCommand::run},
    {"quests", QuestsCommand::kUsage, QuestsCommand::run},
    {"play", PlayCommand::kUsage, PlayCommand::run},
    {"inventory", InventoryCommand::kUsage, InventoryCommand::run},
    {"sense", SenseCommand::kUsage, SenseCommand::run},
    {"ui", UiCommand::kUsage, UiCommand::run},
    {"render", RenderCommand::kUsage, RenderCommand::run},
    {"import-volume", ImportVolumeCommand::kUsage, ImportVolumeCommand::run},
    {"volume-info", VolumeInfoCommand::kUsage, VolumeInfoCommand::run},
    {"water", WaterCommand::kUsage, WaterCommand::run},
};

// The row whose name is the first argument; the tour (the first row) when none is.
const Command& commandFor(int argc, char** argv)
{
    for (const Command& command : kCommands) {
        if (command.name && argc >= 2 && std::string(argv[1]) == command.name)
            return command;
    }
    return kCommands[0];
}

} // namespace

void printUsage()
{
    // One list of every command's own usage lines, aligned under the first "usage: "; the notes some commands
    // add below their usage (their operations, script lines) stay with the command's own usage.
    const std::string_view prefix = "usage: ";
    bool first = true;
    for (const Command& command : kCommands) {
        std::string_view text = command.usage;
        while (!text.empty()) {
            const size_t end = text.find('\n');
            std::string_view line = text.substr(0, end);
            text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
            if (line.starts_with(prefix)) {
                line.remove_prefix(prefix.size());
                std::fprintf(stderr, "%s%.*s\n", first ? "usage: " : "       ", int(line.size()), line.data());
                first = false;
            } else if (line.starts_with(' ')) {
                std::fprintf(stderr, "%.*s\n", int(line.size()), line.data());
            }
        }
    }
}

} // namespace SolvarinDemo

int main(int argc, char** argv)
{
    Solvarin::ignoreFileSizeSignal();
    return SolvarinDemo::commandFor(argc, argv).run(argc, argv);
}
