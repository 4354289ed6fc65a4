#pragma once

// The light dictionary's engine-queue half, for the bridge and its benchmarks.

#include <nlohmann/json.hpp>

#include <string>

namespace Solvarin {

class Light;

/// The light of the active scene's entity with that uuid text; null without a scene, for text that is no
/// uuid, for no such entity or for an entity without a light.
Light* GetLightByUUID(const std::string& uuidText);

/// The light's dictionary, every key of the field list.
nlohmann::json LightDictionary(const Light& light);

/// Applies the dictionary's present keys in the field list's order, with the defaults a change of type
/// brings. Values of another kind and numbers that are not finite leave their fields alone.
void ApplyLightDictionary(Light& light, const nlohmann::json& info);

} // namespace Solvarin
