#pragma once

// Internal to the scene serializer: the static-lighting manifest of a live
// scene (what to save, where, and hydrating renderers on load). Scene
// execution thread only. Not installed.

#include "Scene/SceneSettings.h"
#include "Serialization/StaticLighting/StaticLightingManifest.h"

#include <cstddef>
#include <optional>
#include <string>

namespace Solvarin {

class Scene;

namespace SceneSerialization {

/// The project root, the scene's name and static-lighting settings and one
/// record per mesh renderer with static-lighting data, in entity order.
StaticLightingSceneState CaptureStaticLightingState(const Scene& scene);

/// Settings enabled, a manifest path, a bake marker or a renderer with
/// static-lighting data; false for a null scene.
bool ShouldPersistStaticLightingManifest(const Scene* scene);

/// Absolute manifest path of the scene (confined to the project); empty for
/// a null scene.
std::string ResolveStaticLightingManifestPath(const Scene* scene, const std::string& scenePath);

/// First half of hydration: the manifest named by freshly read settings,
/// when they ask for one, it loads and it may hydrate renderers. A key of
/// the wrong JSON type throws the library's type error.
std::optional<StaticLightingManifest> LoadUsableStaticLightingManifest(
    const SceneStaticLightingSettings& settings);

/// Second half: applies the manifest's renderer records to the scene's mesh
/// renderers and, when any took them, updates the scene's bake marker and
/// empty probe paths. Returns the number of renderers hydrated.
size_t HydrateStaticLighting(Scene& scene, const StaticLightingManifest& manifest);

} // namespace SceneSerialization
} // namespace Solvarin
