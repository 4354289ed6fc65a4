#include "Host/AppleEngineHost.h"

#include "Rendering/Renderer.h"
#include "Rendering/RendererFrameState.h"
#include "Runtime/Engine.h"
#include "Scene/Scene.h"
#include "Scene/SceneManager.h"
#include "Serialization/SceneCommands.h"

#include <nlohmann/json.hpp>

#include <cstdio>

namespace Solvarin {

namespace {

using json = nlohmann::json;

Scene* activeScene()
{
    return SceneManager::getInstance().getActiveScene();
}

constexpr const char* kBakeUnavailable = "Static-lighting bake is not available in this build";
constexpr const char* kProbeBakeUnavailable = "Probe bake is not available in this build";

} // namespace

bool AppleEngineHost::cookStaticLightmap(const std::string& sourcePath, const std::string& outputPath)
{
    if (sourcePath.empty() || outputPath.empty())
        return false;
    // This build has no lightmap cooker yet: the cook fails and its caller reports it.
    std::fprintf(stderr, "[StaticLighting] Static lightmap cooking is not available in this build\n");
    return false;
}

bool AppleEngineHost::cookModelAsset(const std::string& modelIdentifier, const std::string& outputPath)
{
    if (modelIdentifier.empty() || outputPath.empty())
        return false;
    std::fprintf(stderr, "[ModelCook] Model cooking is not available in this build\n");
    return false;
}

json AppleEngineHost::buildSceneStaticLightingLayout()
{
    return performSyncObject([] {
        Scene* scene = activeScene();
        if (!scene)
            return json::object();
        const StaticLightingLayoutResult r = SceneCommands::buildStaticLightingLayout(scene, scene->getFilePath());
        return json {{"rendererCount", r.rendererCount}, {"atlasCount", r.atlasCount},
            {"generatedUVRendererCount", r.generatedUVRendererCount},
            {"reusedUVRendererCount", r.reusedUVRendererCount}, {"skippedRendererCount", r.skippedRendererCount},
            {"outOfInfluenceRendererCount", r.outOfInfluenceRendererCount},
            {"previewCellFilteredRendererCount", r.previewCellFilteredRendererCount},
            {"invalidGeometryRendererCount", r.invalidGeometryRendererCount},
            {"uvFailedRendererCount", r.uvFailedRendererCount},
            {"atlasCapacityRendererCount", r.atlasCapacityRendererCount}};
    });
}

json AppleEngineHost::bakeSceneStaticLighting()
{
    return performSyncObject([] {
        return activeScene() ? json {{"succeeded", false}, {"message", kBakeUnavailable}} : json::object();
    });
}

json AppleEngineHost::bakeSceneStaticLightmaps()
{
    return bakeSceneStaticLighting();
}

json AppleEngineHost::bakeSceneStaticProbes()
{
    return performSyncObject([] {
        return activeScene() ? json {{"succeeded", false}, {"message", kProbeBakeUnavailable}} : json::object();
    });
}

} // namespace Solvarin
