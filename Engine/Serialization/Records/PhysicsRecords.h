#pragma once

// Internal to the scene serializer's source files; not installed.

#include "Scene/Components/Physics/PhysicsCollider.h"
#include "Serialization/SceneRecordKind.h"

#include <string>

#include <nlohmann/json_fwd.hpp>

namespace Solvarin {

class Entity;

namespace SceneSerialization {

/// Adds "Rigidbody" and "PhysicsCollider" for the components the entity has.
void WritePhysicsRecords(const Entity& entity, nlohmann::json& components);
/// Adds "CharacterController". A held controller of a scene write shows the
/// use-input and enabled values it had before the hold.
void WriteCharacterControllerRecord(const Entity& entity, nlohmann::json& components, SceneRecordKind kind);

/// Applies "Rigidbody", then "PhysicsCollider" (with its collision mesh), adding
/// the components as needed. Raises the JSON library's errors and
/// std::runtime_error with the record's fixed texts.
void ApplyPhysicsRecords(Entity& entity, const nlohmann::json& components);
/// Applies "CharacterController", adding the component as needed; values are
/// clamped and stored directly. Raises the JSON library's errors.
void ApplyCharacterControllerRecord(Entity& entity, const nlohmann::json& components);

/// Exactly "Min", "Multiply" or "Max"; anything else is Average.
PhysicsCollider::CombineMode CombineModeFromString(const std::string& text);

} // namespace SceneSerialization
} // namespace Solvarin
