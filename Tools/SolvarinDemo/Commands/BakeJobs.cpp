// `SolvarinDemo bake-jobs`: every offline-baker job of a scene prepared, none run.
#include "SolvarinDemo/DemoCommands.h"
#include "SolvarinDemo/DemoSession.h"
#include "Baking/CyclesBakeJobs.h"
#include "Baking/StaticLightingLayout.h"
#include "Baking/ProbeVolumeBake.h"
#include "Modules/Host/ModuleHost.h"
#include "Scene/Scene.h"
#include "Serialization/SceneCommands.h"
#include "Serialization/SceneSerializer.h"
#include "Serialization/StaticLighting/StaticLightingManifest.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

using namespace Solvarin;

namespace SolvarinDemo::BakeJobsCommand {

// `bake-jobs <project> <scene>`: lays a scene out as `bake` does and prepares every offline-baker job
// (atlases, probes, reflection captures) without running the baker, printing the contract and one line per job.
int run(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: SolvarinDemo bake-jobs <project folder> <scene path>\n");
        return 2;
    }
    std::filesystem::path scenePath;
    Solvarin::ModuleHost::ExecutionScope scope;
    Scene* scene = openBakeScene(argv[2], argv[3], scenePath);
    if (!scene)
        return 1;
    Solvarin::SceneCommands::buildStaticLightingLayout(scene, scenePath.string());
    const Solvarin::StaticLightingManifest manifest
        = SceneSerializer::BuildStaticLightingManifest(scene, scenePath.string());
    Solvarin::PrepareBakePhysics(scene);
    std::vector<std::string> lines;
    const std::string error = Solvarin::ListCyclesBakeJobs(scene, scenePath.string(), manifest, std::filesystem::path(argv[2]), lines);
    std::fflush(stdout);
    for (const std::string& line : lines)
        std::printf("%s\n", line.c_str());
    std::fflush(stdout);
    closeDemoProject();
    if (!error.empty()) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    return 0;
}

} // namespace SolvarinDemo::BakeJobsCommand
