// SolvarinDemo: headless runs of the engine over a project, one command a run. The table below names every
// command; a first argument that names none is the project folder of the tour.
#include "DemoCommands.h"

#include <cstdio>
#include <string>

namespace SolvarinDemo {
namespace {

struct Command {
    /// The first argument that selects it; null for the tour, which runs when no name matches.
    const char* name;
    /// Its lines in the usage list, as printed.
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
    {"quests", "       SolvarinDemo quests <project folder> <script>\n", QuestsCommand::run},
    {"play",
        "       SolvarinDemo play <project folder> <scene path> <frames> [--hold <from>-<to>:<input>]... "
        "[--mouse <frame>:<dx>,<dy>]... [--kill <frame>:<entity>]... [--watch <entity>] [--every <n>] "
        "[--save <file>] [--noise <frame>:<source>:<kind>:<loudness>]...\n",
        PlayCommand::run},
    {"inventory",
        "       SolvarinDemo inventory <project folder> <scene path> <entity> [--detached] "
        "<operation>...\n",
        InventoryCommand::run},
    {"sense",
        "       SolvarinDemo sense <project folder> <scene path> <creature> <target> <frames> "
        "[--noise <frame>:<source>:<kind>:<loudness>]... [--walk]\n",
        SenseCommand::run},
    {"ui", "       SolvarinDemo ui <project folder> <document> --size WxH --dump\n", UiCommand::run},
    // These four print their own usage text in the list.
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
    for (const Command& command : kCommands)
        std::fputs(command.usage, stderr);
}

} // namespace SolvarinDemo

int main(int argc, char** argv)
{
    return SolvarinDemo::commandFor(argc, argv).run(argc, argv);
}
