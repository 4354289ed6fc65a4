// `SolvarinDemo bake`: a scene's static lighting laid out and baked on the processor.
#include "SolvarinDemo/DemoCommands.h"
#include "SolvarinDemo/DemoSession.h"
#include "Baking/StaticLightingBakeResults.h"
#include "Baking/StaticLightingLayout.h"
#include "Modules/Host/ModuleHost.h"
#include "Scene/Scene.h"
#include "Serialization/SceneCommands.h"
#include "Serialization/SceneSerializer.h"

#include <cstdio>
#include <filesystem>

using namespace Solvarin;

namespace SolvarinDemo::BakeCommand {

// `bake <project> <scene> <output scene>`: lays out and bakes a scene's static lighting,
// printing the layout and bake lines of the player's tool modes, and saves the baked scene.
int run(int argc, char** argv)
{
    if (argc != 5) {
        std::fprintf(stderr, "usage: SolvarinDemo bake <project folder> <scene path> <output scene>\n");
        return 2;
    }
    std::filesystem::path scenePath;
    Solvarin::ModuleHost::ExecutionScope scope;
    Scene* scene = openBakeScene(argv[2], argv[3], scenePath);
    if (!scene)
        return 1;
    const Solvarin::StaticLightingLayoutResult layout
        = Solvarin::SceneCommands::buildStaticLightingLayout(scene, scenePath.string());
    std::printf("Lighting layout: %d receivers, %d atlases, %d skipped (outside light: %d, preview cell: %d, invalid "
                "geometry: %d, UV: %d, atlas capacity: %d).\n",
        layout.rendererCount, layout.atlasCount, layout.skippedRendererCount, layout.outOfInfluenceRendererCount,
        layout.previewCellFilteredRendererCount, layout.invalidGeometryRendererCount, layout.uvFailedRendererCount,
        layout.atlasCapacityRendererCount);
    std::fflush(stdout);
    const Solvarin::StaticLightmapBakeResult baked
        = Solvarin::SceneCommands::bakeStaticLightmaps(scene, scenePath.string());
    if (!baked.succeeded) {
        std::fprintf(stderr, "Static lighting bake failed: %s\n",
            baked.message.empty() ? "Cycles lightmap bake failed" : baked.message.c_str());
        closeDemoProject();
        return 1;
    }
    std::printf("Baked %d lightmap atlases from %d lights (%d texels).\n", baked.atlasCount, baked.bakedLightCount,
        baked.bakedTexelCount);
    const bool saved = SceneSerializer::SaveScene(scene, argv[4]);
    closeDemoProject();
    if (!saved) {
        std::fprintf(stderr, "SolvarinDemo: cannot write %s\n", argv[4]);
        return 1;
    }
    return 0;
}

} // namespace SolvarinDemo::BakeCommand
