/*
 * Runs a full lightmap bake: layout, manifest, lights, the Cycles baker or the processor baker,
 * probes, and last the stamp on the scene's settings. The steps hand their data on through the
 * scene, so settings must be stored on it before the layout runs and the layout must be done
 * before the manifest is built. Failures return early with the counts gathered so far, and a new
 * bake identity is stored only after the baking steps before it have passed.
 */
#include "Serialization/SceneCommands.h"

#include "Baking/CyclesLightmapBaker.h"
#include "Baking/DirectionalShadowmaskAtlases.h"
#include "Baking/ProbeVolumeBake.h"
#include "Baking/ProcessorLightmapBake.h"
#include "Baking/StaticLightingBakeInputs.h"
#include "Baking/StaticLightingBakeResults.h"
#include "Baking/StaticLightingLayout.h"
#include "Core/EnvironmentSwitches.h"
#include "Scene/Scene.h"
#include "Scene/SceneSettings.h"
#include "Serialization/SceneSerializer.h"
#include "Serialization/StaticLighting/StaticLightingManifest.h"

#include <cstdio>

namespace Solvarin {

namespace {

constexpr const char* kManifestNotSaved = "Static lighting baked, but the lighting manifest could not be saved";

// The text kept as lastBakeHash is a fixed label for baker and mode, not a digest of the scene:
// two bakes in the same mode store the same text.
const char* cyclesIdentity(bool directLighting)
{
    return directLighting ? "cycles_5_3_hdr_gi_directional_shadowmask_probe_reflections_v21"
                          : "cycles_5_3_hdr_gi_shadowmask_probe_reflections_v21";
}

// One label for each of the four combinations, so a change of either flag shows in the stored
// text.
const char* processorIdentity(bool directLighting, bool shadowmask)
{
    if (directLighting)
        return shadowmask ? "lightmap_direct_indirect_shadowmask_hdrlightmap_probereflections_v20"
                          : "lightmap_direct_indirect_hdrlightmap_probereflections_v20";
    return shadowmask ? "lightmap_indirect_shadowmask_runtime_direct_hdrlightmap_probereflections_v20"
                      : "lightmap_indirect_runtime_direct_hdrlightmap_probereflections_v20";
}

// The atlasCount of the layout is left out, because in the result that field counts baked atlases,
// not planned ones.
void copyLayoutCounts(const StaticLightingLayoutResult& layout, StaticLightmapBakeResult& result)
{
    result.staticGeometryRendererCount = layout.staticGeometryRendererCount;
    result.layoutRendererCount = layout.rendererCount;
    result.layoutSkippedRendererCount = layout.skippedRendererCount;
    result.layoutOutOfInfluenceRendererCount = layout.outOfInfluenceRendererCount;
    result.layoutPreviewCellFilteredRendererCount = layout.previewCellFilteredRendererCount;
    result.layoutInvalidGeometryRendererCount = layout.invalidGeometryRendererCount;
    result.layoutUVFailedRendererCount = layout.uvFailedRendererCount;
    result.layoutAtlasCapacityRendererCount = layout.atlasCapacityRendererCount;
    result.generatedUVRendererCount = layout.generatedUVRendererCount;
    result.reusedUVRendererCount = layout.reusedUVRendererCount;
}

/// Writes the scene's settings after a bake point and saves the manifest; a
/// manifest that cannot be saved fails the bake instead of reporting success.
bool stampAndSave(Scene* scene, const std::string& scenePath, const SceneSettings& bakeSettings, bool shadowmask,
    const char* identity, bool setBakeFlags)
{
    // Starts from what the scene holds now, so changes made to its settings during the bake
    // survive; only localReflectionProbes is taken from bakeSettings.
    SceneSettings settings = scene->getSettings();
    SceneStaticLightingSettings& sl = settings.staticLighting;
    sl.enabled = true;
    // Left off for a bake of probes alone, which writes no directional or shadowmask atlases that
    // these flags could describe.
    if (setBakeFlags) {
        sl.directionalLightmaps = sl.bakeDirectLighting;
        sl.shadowmask = shadowmask;
    }
    sl.localReflectionProbes = bakeSettings.staticLighting.localReflectionProbes;
    sl.lastBakeHash = identity;
    // The save gets only the scene, so the new settings have to be on it first.
    scene->setSettings(settings);
    return SceneSerializer::SaveStaticLightingManifest(scene, scenePath);
}

// Takes the result by value and changes only flag and message, so the caller still sees the counts
// of a failed bake.
StaticLightmapBakeResult fail(StaticLightmapBakeResult result, std::string message)
{
    result.succeeded = false;
    result.message = std::move(message);
    return result;
}

} // namespace

StaticLightmapBakeResult SceneCommands::bakeStaticLightmaps(Scene* scene, const std::string& scenePath)
{
    StaticLightmapBakeResult result;
    if (!scene)
        return result;
    // Checked before anything is laid out or baked: every artefact and the
    // manifest would go to that folder (the refusal has logged its line).
    if (BuildProbePayloadPath(*scene, scenePath, scene->getSettings().staticLighting.outputDirectory).empty())
        return fail(result, "The baked-lighting folder leads outside the project; nothing was written");

    // The shadowmask is on when at least one entry comes back from the channel assignment.
    const bool shadowmask = !AssignShadowmaskChannels(scene).empty();
    SceneSettings settings = scene->getSettings();
    settings.staticLighting.enabled = true;
    settings.staticLighting.directionalLightmaps = settings.staticLighting.bakeDirectLighting;
    settings.staticLighting.shadowmask = shadowmask;
    // The layout reads its settings from the scene, not from this copy. It clears lastBakeHash
    // there, which this copy does not see.
    scene->setSettings(settings);
    const bool directional = settings.staticLighting.bakeDirectLighting;

    const StaticLightingLayoutResult layout = buildStaticLightingLayout(scene, scenePath);
    copyLayoutCounts(layout, result);
    // Counts only receivers that failed. Of 10 skipped ones, with 6 out of reach, 3 with bad UVs
    // and 1 with bad geometry, the message reports 4.
    const int32_t fallback
        = layout.invalidGeometryRendererCount + layout.uvFailedRendererCount + layout.atlasCapacityRendererCount;
    if (fallback > 0) {
        std::fprintf(stderr,
            "[StaticLighting] %d receiver(s) will use probe + realtime-direct fallback (invalid geometry=%d, UV "
            "failures=%d, atlas capacity=%d)\n",
            fallback, layout.invalidGeometryRendererCount, layout.uvFailedRendererCount,
            layout.atlasCapacityRendererCount);
        std::fflush(stderr);
    }

    // Must follow the layout, whose atlas assignments on the renderers it describes.
    StaticLightingManifest manifest = SceneSerializer::BuildStaticLightingManifest(scene, scenePath);
    // Bodies are built only at the world's flush: a bake right after a load would see an empty world.
    PrepareBakePhysics(scene);
    const std::vector<BakedDirectLight> lights = CollectBakedDirectLights(scene);
    const std::vector<EmissiveTriangleSurface> surfaces = CollectEmissiveTriangleSurfaces(scene);
    result.bakedLightCount = static_cast<int32_t>(lights.size()) + (surfaces.empty() ? 0 : 1);
    if (lights.empty() && surfaces.empty())
        return fail(result, "No eligible static or stationary lights and no emissive surfaces were found");

    // Without an atlas the probes can still be baked and saved, yet the call reports failure,
    // since no lightmap came out of it.
    if (manifest.atlases.empty()) {
        if (BakeProbeVolume(scene, scenePath, settings, lights, surfaces)
            && !stampAndSave(scene, scenePath, settings, shadowmask, "cycles_5_3_probe_irradiance_v1", false))
            std::fprintf(stderr, "[StaticLighting] %s\n", kManifestNotSaved);
        return fail(result, "Static-lighting layout produced no receiver atlas");
    }

    const StaticLightingCandidateMap candidates
        = CollectStaticLightingBakeCandidates(scene, manifest.atlases.size(), result.bakedRendererCount);
    const CyclesLightmapBakeResult cycles = CyclesLightmapBaker::Bake(scene, manifest);
    if (cycles.status == CyclesLightmapBakeResult::Succeeded) {
        result.atlasCount = cycles.atlasCount;
        result.bakedRendererCount = cycles.rendererCount;
        result.bakedTexelCount = cycles.coveredTexelCount;
        // Skipped when both outputs are off; otherwise a failed write ends the bake before
        // anything is stamped.
        if ((directional || shadowmask)
            && !WriteDirectionalAndShadowmaskAtlases(scene, manifest, candidates, lights, directional, shadowmask))
            return fail(result, "Cycles lightmaps completed, but directional/shadowmask atlas generation failed");
        // With probeVolume on, the probes are part of the result: their failure fails the bake and
        // no identity is stored.
        if (settings.staticLighting.probeVolume && !BakeProbeVolume(scene, scenePath, settings, lights, surfaces))
            return fail(result, "Cycles lightmaps completed, but the required Cycles probe bake failed");
        if (!stampAndSave(scene, scenePath, settings, shadowmask, cyclesIdentity(directional), true))
            return fail(result, kManifestNotSaved);
        result.succeeded = true;
        result.message = cycles.message;
        return result;
    }

    if (!cycles.message.empty())
        std::fprintf(stderr, "[StaticLighting] %s\n", cycles.message.c_str());
    // The processor baker runs only when the environment switch asks for it; otherwise the Cycles
    // failure is the final answer.
    if (!EnvironmentSwitches::isSet(EnvironmentSwitches::get(&EnvironmentSwitches::allowLegacyLightmapBaker)))
        return fail(result, cycles.message.empty() ? std::string("Cycles lightmap bake failed") : cycles.message);

    // The shared result is passed along for every atlas. Its atlasCount is still 0 at this point,
    // because the Cycles counts are copied only on success, so the test after the loop sees this
    // baker's work alone.
    for (StaticLightingAtlasRecord& atlas : manifest.atlases)
        BakeAtlasOnProcessor(scene, atlas, candidates, lights, surfaces, settings, result);
    if (result.atlasCount <= 0)
        return fail(result, "");
    BakeProbeVolume(scene, scenePath, settings, lights, surfaces);
    if (!stampAndSave(scene, scenePath, settings, shadowmask, processorIdentity(directional, shadowmask), true))
        return fail(result, kManifestNotSaved);
    result.succeeded = true;
    result.message = "Explicit legacy CPU lightmap bake completed";
    return result;
}

} // namespace Solvarin
