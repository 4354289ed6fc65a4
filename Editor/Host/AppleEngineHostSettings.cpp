/*
 * Cooks assets and bakes static lighting for the host, and reports the outcome as a bool or a flat
 * JSON object. Apart from the lightmap cook, which runs on the caller's thread, the work goes to
 * the engine queue through the synchronous perform forms. The scene operations look up the active
 * scene inside their block, so they use the one that is active when the block runs. Both the
 * lightmap and the probe bake invalidate the renderer's static lighting before they return their
 * report.
 */
#include "Host/AppleEngineHost.h"

#include "Baking/StaticLightingBakeResults.h"
#include "Baking/StaticLightingLayout.h"
#include "Core/Log.h"
#include "Host/ActiveScene.h"
#include "Modules/Host/ModuleHost.h"
#include "Modules/Services/World/ModuleModels.h"
#include "Rendering/Lightmaps/StaticLightingStage.h"
#include "Rendering/Lightmaps/StaticLightmapCook.h"
#include "Rendering/Renderer.h"
#include "Rendering/RendererFrameState.h"
#include "Runtime/Engine.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/SceneManager.h"
#include "Serialization/SceneCommands.h"

#include <nlohmann/json.hpp>


namespace Solvarin {

namespace {

using json = nlohmann::json;

// Does nothing without an engine or before it has a renderer, so a bake can still report its
// result then. It touches the renderer, so call it only from a block on the engine queue.
void invalidateStaticLighting(Engine* engine)
{
    if (Renderer* renderer = engine ? engine->getRenderer() : nullptr)
        renderer->staticLighting().invalidate();
}

json bakeReport(const StaticLightmapBakeResult& r)
{
    // Each inner pair starts with a string, which makes nlohmann build an object and not an array
    // of arrays. Callers find the counts by these keys, so renaming one changes the report.
    return {{"succeeded", r.succeeded}, {"message", r.message}, {"atlasCount", r.atlasCount},
        {"bakedRendererCount", r.bakedRendererCount}, {"bakedLightCount", r.bakedLightCount},
        {"bakedTexelCount", r.bakedTexelCount}, {"staticGeometryRendererCount", r.staticGeometryRendererCount},
        {"layoutRendererCount", r.layoutRendererCount}, {"layoutSkippedRendererCount", r.layoutSkippedRendererCount},
        {"layoutOutOfInfluenceRendererCount", r.layoutOutOfInfluenceRendererCount},
        {"layoutPreviewCellFilteredRendererCount", r.layoutPreviewCellFilteredRendererCount},
        {"layoutInvalidGeometryRendererCount", r.layoutInvalidGeometryRendererCount},
        {"layoutUVFailedRendererCount", r.layoutUVFailedRendererCount},
        {"layoutAtlasCapacityRendererCount", r.layoutAtlasCapacityRendererCount},
        {"generatedUVRendererCount", r.generatedUVRendererCount}, {"reusedUVRendererCount", r.reusedUVRendererCount}};
}

} // namespace

bool AppleEngineHost::cookStaticLightmap(const std::string& sourcePath, const std::string& outputPath)
{
    if (sourcePath.empty() || outputPath.empty())
        return false;
    // Stateless and device-free, so it also runs before the engine starts.
    return CookStaticLightmapToKTX2(sourcePath, outputPath);
}

bool AppleEngineHost::cookModelAsset(const std::string& modelIdentifier, const std::string& outputPath)
{
    if (modelIdentifier.empty() || outputPath.empty())
        return false;
    // Filled by reference on the engine queue and read here afterwards, which works because
    // performSyncBool waits for the block.
    std::string error;
    const bool cooked = performSyncBool([&] {
        // The engine queue runs scene code; the cook needs a module handle in a scene of the open
        // project, which this scene only lends.
        ModuleHost::ExecutionScope scope;
        // Declared after the execution scope, so it is destroyed first, on the engine queue and
        // still inside that scope. The handle made from its entity must not be kept beyond the
        // cook.
        Scene scene("ModelCache");
        scene.setActive(false);
        Entity* context = scene.createEntity("Model cook context");
        return ModuleModels::cook(handleFor(context), modelIdentifier.c_str(), outputPath, error);
    });
    if (!cooked)
        Log::error("ModelCook", error);
    return cooked;
}

json AppleEngineHost::buildSceneStaticLightingLayout()
{
    return performSyncObject([] {
        Scene* scene = activeScene();
        if (!scene)
            return json::object();
        const StaticLightingLayoutResult r = SceneCommands::buildStaticLightingLayout(scene, scene->getFilePath());
        // The type is spelled out because the lambda's return type is deduced: both returns must
        // be json, and a bare braced list cannot be deduced.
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
    return performSyncObject([this] {
        Scene* scene = activeScene();
        if (!scene)
            return json::object();
        const StaticLightmapBakeResult result = SceneCommands::bakeStaticLightmaps(scene, scene->getFilePath());
        // The renderer reloads baked lighting whatever the outcome: a failed bake may have changed it.
        invalidateStaticLighting(m_engine);
        return bakeReport(result);
    });
}

json AppleEngineHost::bakeSceneStaticLightmaps()
{
    return bakeSceneStaticLighting();
}

json AppleEngineHost::bakeSceneStaticProbes()
{
    return performSyncObject([this] {
        Scene* scene = activeScene();
        if (!scene)
            return json::object();
        const StaticProbeBakeResult result = SceneCommands::bakeStaticProbes(scene, scene->getFilePath());
        // Runs in the same block as the bake, so on the serial queue no frame can come between the
        // two. It does not depend on the bake having succeeded.
        invalidateStaticLighting(m_engine);
        return json {{"succeeded", result.succeeded}, {"message", result.message},
            {"probeCount", static_cast<int64_t>(result.probeCount)}};
    });
}

} // namespace Solvarin
