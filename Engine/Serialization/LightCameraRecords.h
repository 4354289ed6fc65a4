#pragma once

// Internal to the scene serializer: the "Light", "Decal", "Camera" and
// "CameraController" component records. Not installed.

#include "Serialization/SceneSerializerInternal.h"

namespace Solvarin {

class Entity;
class TextureLoader;

namespace SceneSerialization {

/// Writes the records of whichever of the four components the entity owns
/// into `components`. Decal textures become asset references (with cooked
/// names in the runtime-cooked form); "runtimeSuppressed" only in the runtime
/// save form.
void WriteLightCameraRecords(Entity& entity, json& components, const BuildSceneOptions& options);

/// Applies "Light", "Decal" and "Camera" when `components` is an object holding
/// them, adding the component when missing and changing only what a record
/// supplies. `textureLoader` may be null: decal slots then keep only their
/// paths. A value of the wrong JSON kind raises the library's type error.
/// Checkpoint records carry only a light's run-time keys, so for them an absent
/// "shadowBiasWorldSpace" keeps the current flag instead of meaning an older
/// document.
void ApplyLightDecalCameraRecords(
    Entity& entity, const json& components, TextureLoader* textureLoader, SceneRecordKind kind);

/// Applies "CameraController"; runs after the game components' last restore phase.
void ApplyCameraControllerRecord(Entity& entity, const json& components);

} // namespace SceneSerialization
} // namespace Solvarin
