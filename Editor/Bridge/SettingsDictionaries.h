#pragma once

#include <nlohmann/json_fwd.hpp>

namespace Solvarin {

struct ProjectSettings;
struct SceneEnvironmentSettings;
struct SceneSettings;

/// The editor's settings dictionaries: project and scene settings as string-keyed dictionaries and back.
/// Setters take only the keys present, ignore values of the wrong kind field by field and leave absent keys
/// unchanged. Plain functions: the bridge runs them on the engine queue.
namespace SettingsDictionaries {

/// Ten keys: five strings, "runtimeFrontend", "assetPaths", "renderProfiles", "qualityPresets",
/// "inputBindings".
nlohmann::json projectSettingsDictionary(const ProjectSettings& settings);
/// Applies a dictionary (any subset of the ten keys) to `settings`; nothing for a value that is no object.
void applyProjectSettingsDictionary(const nlohmann::json& dictionary, ProjectSettings& settings);

/// Six groups: "environment", "fog", "ambientDust", "postProcess", "quality", "staticLighting".
nlohmann::json sceneSettingsDictionary(const SceneSettings& settings);
/// Applies the groups present, with the clamps and the sky-mode rule; nothing for a value that is no
/// object.
void applySceneSettingsDictionary(const nlohmann::json& dictionary, SceneSettings& settings);

/// The environment keys the renderer reports; everything but the cooked path
/// and the refused sky, which are the scene's own.
void copyReportedEnvironment(const SceneEnvironmentSettings& from, SceneEnvironmentSettings& to);

} // namespace SettingsDictionaries

} // namespace Solvarin
