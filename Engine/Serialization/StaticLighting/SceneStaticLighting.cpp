// The static-lighting manifest of a live scene: capture, save on scene save,
// load and hydration on scene load.
#include "Serialization/StaticLighting/SceneStaticLighting.h"

#include "Core/Log.h"
#include "Scene/Components/Meshes/MeshRenderer.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Serialization/SceneSerializer.h"
#include "Serialization/SceneSerializerInternal.h"

#include <exception>

namespace Solvarin {
namespace SceneSerialization {

// Copies what the manifest functions need out of the live scene, so they work on plain data and
// never touch entities or components. Each call takes a fresh snapshot, so later scene edits do
// not show up in one already taken.
StaticLightingSceneState CaptureStaticLightingState(const Scene& scene)
{
    StaticLightingSceneState state;
    state.projectRoot = GetProjectRootPath();
    state.sceneName = scene.getName();
    state.settings = scene.getSettings().staticLighting;
    for (const auto& owned : scene.getEntities()) {
        const Entity* entity = owned.get();
        const MeshRenderer* renderer = entity ? entity->getComponent<MeshRenderer>() : nullptr;
        if (!renderer || !renderer->hasStaticLightingData())
            continue;
        StaticLightingRendererRecord record;
        // The cast assigns only the base part of the record, all lighting fields at once. The two
        // identity fields are not part of it and are filled in separately.
        static_cast<StaticLightingData&>(record) = renderer->getStaticLighting();
        record.entityUUID = entity->getUUIDString();
        record.entityName = entity->getName();
        state.renderers.push_back(std::move(record));
    }
    return state;
}

bool ShouldPersistStaticLightingManifest(const Scene* scene)
{
    // The leading :: selects the version in the outer namespace that takes a snapshot, not this
    // one.
    return scene && ::Solvarin::ShouldPersistStaticLightingManifest(CaptureStaticLightingState(*scene));
}

std::string ResolveStaticLightingManifestPath(const Scene* scene, const std::string& scenePath)
{
    if (!scene)
        return {};
    return ::Solvarin::ResolveStaticLightingManifestPath(CaptureStaticLightingState(*scene), scenePath);
}

std::optional<StaticLightingManifest> LoadUsableStaticLightingManifest(
    const SceneStaticLightingSettings& settings)
{
    const std::string root = GetProjectRootPath();
    const std::string path = StaticLightingManifestLoadPath(settings, root);
    // One empty result stands for several cases: loading switched off, baked lighting not asked
    // for, no path configured, or a path outside the project.
    if (path.empty())
        return std::nullopt;
    StaticLightingManifest manifest;
    // The caller cannot tell a manifest that failed to load from one that loaded but is not
    // usable; both give no value.
    if (!::Solvarin::LoadStaticLightingManifest(path, manifest, root)
        || !IsStaticLightingManifestUsable(manifest))
        return std::nullopt;
    return manifest;
}

size_t HydrateStaticLighting(Scene& scene, const StaticLightingManifest& manifest)
{
    // Looks the renderer up anew for each callback, so no component pointer is held between the
    // read and the write of a record.
    auto rendererOf = [&scene](UUID uuid) -> MeshRenderer* {
        Entity* entity = scene.findEntity(uuid);
        return entity ? entity->getComponent<MeshRenderer>() : nullptr;
    };
    // The scene is reached only through the two callbacks. When the first finds no renderer it
    // returns no value, and the record is skipped.
    const StaticLightingHydration result = ApplyStaticLightingManifest(
        manifest, scene.getSettings().staticLighting,
        [&](UUID uuid) -> std::optional<StaticLightingData> {
            if (const MeshRenderer* renderer = rendererOf(uuid))
                return renderer->getStaticLighting();
            return std::nullopt;
        },
        [&](UUID uuid, const StaticLightingData& data) {
            // Also drops the prepared render mesh, which was made for the old data.
            if (MeshRenderer* renderer = rendererOf(uuid))
                renderer->setStaticLighting(data);
        });
    // Without a hydrated renderer the scene keeps its settings, the old bake marker included.
    if (result.hydrated == 0)
        return 0;
    // The settings are changed on a copy and handed back as a whole. The two probe paths come back
    // non-empty only where the scene had none, so a path already set is not overwritten.
    SceneSettings settings = scene.getSettings();
    settings.staticLighting.lastBakeHash = result.lastBakeHash;
    if (!result.probeDataPath.empty())
        settings.staticLighting.probeDataPath = result.probeDataPath;
    if (!result.reflectionProbeDataPath.empty())
        settings.staticLighting.reflectionProbeDataPath = result.reflectionProbeDataPath;
    scene.setSettings(settings);
    return result.hydrated;
}

} // namespace SceneSerialization

// Entry points -------------------------------------------------------------------

std::string SceneSerializer::ResolveStaticLightingManifestPath(Scene* scene, const std::string& scenePath)
{
    return SceneSerialization::ResolveStaticLightingManifestPath(scene, scenePath);
}

StaticLightingManifest SceneSerializer::BuildStaticLightingManifest(
    Scene* scene, const std::string& scenePath)
{
    // A null scene gives a default manifest rather than an error.
    if (!scene)
        return {};
    return ::Solvarin::BuildStaticLightingManifest(
        SceneSerialization::CaptureStaticLightingState(*scene), scenePath);
}

bool SceneSerializer::SaveStaticLightingManifest(Scene* scene, const std::string& scenePath)
{
    if (!scene)
        return false;
    return ::Solvarin::SaveStaticLightingManifest(
        SceneSerialization::CaptureStaticLightingState(*scene), scenePath);
}

bool SceneSerializer::LoadStaticLightingManifest(const std::string& path, StaticLightingManifest& out)
{
    // A key of the wrong JSON type throws partway through, when `out` may be half filled. The
    // handler therefore resets it, and the caller gets either a complete manifest or a default
    // one.
    try {
        return ::Solvarin::LoadStaticLightingManifest(path, out, SceneSerialization::GetProjectRootPath());
    } catch (const std::exception& e) {
        out = StaticLightingManifest {};
        Log::error("StaticLighting", "Cannot read the lighting manifest " + path + ": " + e.what());
        return false;
    }
}

} // namespace Solvarin
