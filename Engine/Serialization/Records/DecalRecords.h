#pragma once

// Internal to the scene serializer: the "Decal" component record. Not installed.

#include "Serialization/SceneSerializerInternal.h"

namespace Solvarin {

class Entity;
class TextureLoader;

namespace SceneSerialization {

/// Writes "Decal" when the entity owns a decal. Its textures become asset references (with cooked names
/// in the runtime-cooked form).
void WriteDecalRecord(const Entity& entity, json& components, const BuildSceneOptions& options);

/// Applies "Decal" when `components` is an object holding it, adding the decal when missing.
/// `textureLoader` may be null: texture slots then keep only their paths. A value of the wrong JSON kind
/// raises the library's type error.
void ApplyDecalRecord(Entity& entity, const json& components, TextureLoader* textureLoader);

} // namespace SceneSerialization
} // namespace Solvarin
