#pragma once

// Internal to the scene serializer's source files; not installed.

#include <string>

#include <nlohmann/json_fwd.hpp>

namespace Solvarin {

class Entity;
class VolumeEffect;

namespace SceneSerialization {

/// Empty stays empty; an absolute path becomes relative to the asset root;
/// any other path is kept.
std::string VolumeAssetReference(const std::string& path);

/// Adds "VolumeEffect" when the entity has one; the runtime save form also
/// carries the playback position and state.
void WriteVolumeEffectRecord(const Entity& entity, nlohmann::json& components, bool runtimeSaveState);
/// The nineteen settings in the field list's order, then the playback restore when any of "time",
/// "playing" or "finished" is present; no sanitising. Raises the JSON library's type error for a record that
/// is not an object or a value of the wrong kind, the fields before it keeping what they took.
void ReadVolumeEffectSettings(VolumeEffect& effect, const nlohmann::json& record);
/// Applies one record to the effect, ending in its sanitized ranges; reloads
/// the volume when the asset path changed. Raises only the JSON library's errors.
void ApplyVolumeEffect(VolumeEffect& effect, const nlohmann::json& record);
/// Applies "VolumeEffect" when present, adding the component as needed.
void ApplyVolumeEffectRecord(Entity& entity, const nlohmann::json& components);

} // namespace SceneSerialization
} // namespace Solvarin
