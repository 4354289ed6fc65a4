#pragma once

// Internal to the scene serializer: the "sceneSettings" record of a scene
// document and its sections. Not installed. Readers raise the JSON library's
// type error for a key of the wrong JSON type; nothing here catches it.

#include "Serialization/SceneSerializerInternal.h"
#include "Scene/SceneSettings.h"

#include <string>

namespace Solvarin::SceneSerialization {

/// The "sceneSettings" object. With an engine renderer, the scene's
/// environment section is first replaced by the renderer's environment. The
/// document names the scene's manifest when it has static lighting to keep.
json SerializeSceneSettings(Scene* scene, const std::string& scenePath, const BuildSceneOptions& options);

/// A complete new settings value from the defaults and the root's
/// "sceneSettings" (absent or not an object: all defaults), probe data
/// defaults applied. Throws the JSON library's type error on a wrong type.
SceneSettings ReadSceneSettings(const json& root, const std::string& scenePath);

/// `ReadSceneSettings` assigned to the scene; on a throw the scene keeps its
/// previous settings.
void DeserializeSceneSettings(Scene* scene, const json& root, const std::string& scenePath);

/// The "postProcess" object; "colorGradingLUT" only for a non-empty LUT path.
json SerializePostProcessSettings(const ScenePostProcessSettings& settings);
/// Defaults for a value that is not an object; seven values are clamped.
ScenePostProcessSettings DeserializePostProcessSettings(const json& value);

/// The forty-key static-lighting object, paths relative to `projectRoot`.
/// Shared by the scene document and the static-lighting manifest.
json SerializeStaticLightingSettings(
    const SceneStaticLightingSettings& settings, const std::string& projectRoot);
/// Defaults for a value that is not an object; no value is clamped. Probe
/// data paths become absolute under `projectRoot`; the other paths are kept
/// as written.
SceneStaticLightingSettings DeserializeStaticLightingSettings(
    const json& value, const std::string& projectRoot);

/// Finds "Library/BakedLighting/<scene file stem>_probes.bin" (on disk or in
/// the content pak) for a probe volume without data path, and writes the
/// static-lighting line of the start-up log.
void ApplyProbeDataDefaults(SceneSettings& settings, const std::string& scenePath);

} // namespace Solvarin::SceneSerialization
