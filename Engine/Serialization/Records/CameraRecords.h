#pragma once

// Internal to the scene serializer: the "Camera" and "CameraController" component records. Not installed.

#include "Serialization/SceneSerializerInternal.h"

namespace Solvarin {

class Entity;
class TextureLoader;

namespace SceneSerialization {

/// Writes "Camera" when the entity owns a camera.
void WriteCameraRecord(const Entity& entity, json& components);
/// Writes "CameraController" (its field list) when the entity owns one.
void WriteCameraControllerRecord(const Entity& entity, json& components);

/// Applies "Camera" when `components` is an object holding it, adding the camera when missing and
/// changing only what the record supplies. A value of the wrong JSON kind raises the library's type error.
void ApplyCameraRecord(Entity& entity, const json& components);

/// Applies "CameraController"; runs after the game components' last restore phase.
void ApplyCameraControllerRecord(Entity& entity, const json& components);

} // namespace SceneSerialization
} // namespace Solvarin
