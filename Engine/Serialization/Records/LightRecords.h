#pragma once

// Internal to the scene serializer: the "Light" component record. Not installed.

#include "Serialization/SceneSerializerInternal.h"

namespace Solvarin {

class Entity;
class TextureLoader;

namespace SceneSerialization {

/// Writes "Light" when the entity owns a light; "runtimeSuppressed" only in the runtime save form.
void WriteLightRecord(const Entity& entity, json& components, const BuildSceneOptions& options);

/// Applies "Light" when `components` is an object holding it, adding the light when missing and changing
/// only what the record supplies. A value of the wrong JSON kind raises the library's type error.
/// Checkpoint records carry only a light's run-time keys, so for them an absent "shadowBiasWorldSpace"
/// keeps the current flag instead of meaning an older document.
void ApplyLightRecord(Entity& entity, const json& components, SceneRecordKind kind);

} // namespace SceneSerialization
} // namespace Solvarin
