#pragma once

#include "Core/UUID.h"
#include "Scene/Components/Meshes/StaticLightingData.h"
#include "Scene/SceneSettings.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace Solvarin {

/// One lightmap atlas of a scene's bake.
struct StaticLightingAtlasRecord {
    int32_t index = -1;
    int32_t width = 0;
    int32_t height = 0;
    /// Renderers and sections using this index.
    int32_t rendererCount = 0;
    std::string lightmap;
    std::string directionalLightmap;
    std::string shadowmask;
    /// Files a bake writes for this atlas.
    std::string expectedLightmap;
    std::string expectedDirectionalLightmap;
    std::string expectedShadowmask;
};

/// One static mesh renderer and its baked-lighting value at the last bake.
struct StaticLightingRendererRecord : StaticLightingData {
    /// Text form of the entity's UUID.
    std::string entityUUID;
    std::string entityName;
};

/// The scene's static-lighting manifest,
/// "Library/BakedLighting/<stem>.lightmaps.json" by default: its atlases,
/// its static renderers and the settings and bake marker in force. Short-lived
/// value; every build, save and load makes its own.
struct StaticLightingManifest {
    int32_t version = 1;
    std::string sceneName;
    /// Absolute in memory, project-relative in the file.
    std::string scenePath;
    std::string generatedAtUTC;
    std::string bakeHash;
    /// Settings in force; written with the scene document's static-lighting codec.
    SceneStaticLightingSettings settings;
    std::vector<StaticLightingAtlasRecord> atlases;
    std::vector<StaticLightingRendererRecord> renderers;
};

/// What the manifest needs of a live scene. The scene serializer fills it on
/// the scene execution thread: the project root, the scene's name, its
/// static-lighting settings and, in entity order, one record per mesh
/// renderer whose static-lighting data is not at its defaults.
struct StaticLightingSceneState {
    std::string projectRoot;
    std::string sceneName;
    SceneStaticLightingSettings settings;
    std::vector<StaticLightingRendererRecord> renderers;
};

/// Result of hydrating a scene's renderers from its manifest.
struct StaticLightingHydration {
    /// Renderers that took the manifest's values.
    size_t hydrated = 0;
    /// Values for the scene's static-lighting settings when `hydrated` > 0:
    /// lastBakeHash always; each probe path of the manifest's settings
    /// (absolute once read) only where the scene's is empty, else empty
    /// (keep the scene's).
    std::string lastBakeHash;
    std::string probeDataPath;
    std::string reflectionProbeDataPath;
};

/// True when the scene has baked-lighting state worth a manifest: settings
/// enabled, a manifest path, a bake marker, or a renderer with static-lighting data.
bool ShouldPersistStaticLightingManifest(const StaticLightingSceneState& scene);

/// Absolute manifest path: the settings' bakeManifestPath, else
/// <outputDirectory or Library/BakedLighting>/<stem>.lightmaps.json. Both
/// document paths must lie inside the project; a path outside is refused
/// with a log line and the default is used. Empty when the default folder
/// leads outside the project too.
std::string ResolveStaticLightingManifestPath(
    const StaticLightingSceneState& scene, const std::string& scenePath);

/// Absolute path of one bake artefact, "<folder>/<stem>_atlas_NNN<suffix>"
/// (index padded to three digits); empty for a negative index, no suffix or
/// a folder that leads outside the project.
std::string BuildStaticLightingArtifactPath(
    const StaticLightingSceneState& scene, const std::string& scenePath, int atlasIndex, const char* suffix);

/// Collects the manifest: renderer records in order and one atlas per
/// lightmap index in order of first use.
StaticLightingManifest BuildStaticLightingManifest(
    const StaticLightingSceneState& scene, const std::string& scenePath);

/// The JSON object of the manifest file; paths written project-relative.
nlohmann::json SerializeStaticLightingManifestJson(
    const StaticLightingManifest& manifest, const std::string& projectRoot);

/// Builds and publishes the manifest atomically (two-space indentation).
/// False, with a log line, when there is no path or the write failed.
bool SaveStaticLightingManifest(const StaticLightingSceneState& scene, const std::string& scenePath);

/// Reads a manifest file. `out` is reset first. False for a missing,
/// unreadable or unparsable file or a value that is not an object. A key of
/// the wrong JSON type throws the JSON library's type error (the scene
/// load's rule).
bool LoadStaticLightingManifest(
    const std::string& path, StaticLightingManifest& out, const std::string& projectRoot);

/// Path of the manifest a scene load reads, or empty when none is to be read:
/// SOLVARIN_SKIP_STATIC_LIGHTING is "1", the settings are not enabled with
/// bakeDirectLighting, no bakeManifestPath, or the path lies outside the project.
std::string StaticLightingManifestLoadPath(
    const SceneStaticLightingSettings& settings, const std::string& projectRoot);

/// True when a loaded manifest may hydrate renderers: its settings bake
/// direct lighting, its bake marker is set and it has renderer records.
bool IsStaticLightingManifestUsable(const StaticLightingManifest& manifest);

/// Applies the renderer records to the scene's renderers, matched by UUID.
/// `get` returns the renderer's data for an entity (nothing when there is no
/// such entity or renderer); `set` assigns it and drops the renderer's
/// prepared render mesh. Writes the startup log line when any renderer was
/// hydrated. `sceneSettings` is the scene's current static-lighting section.
StaticLightingHydration ApplyStaticLightingManifest(const StaticLightingManifest& manifest,
    const SceneStaticLightingSettings& sceneSettings,
    const std::function<std::optional<StaticLightingData>(UUID)>& get,
    const std::function<void(UUID, const StaticLightingData&)>& set);

} // namespace Solvarin
