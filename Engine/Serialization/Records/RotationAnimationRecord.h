#pragma once

// Internal to the scene serializer: the "RotationAnimation" record, a list of rotation keys. Not installed.

#include <nlohmann/json.hpp>

namespace Solvarin {

class Entity;

/// Adds the "RotationAnimation" record when the entity has one.
void WriteRotationAnimationRecord(const Entity& entity, nlohmann::json& components);

/// Applies the record when `components` is an object holding it, creating the component when the entity
/// lacks it. A record that is not an object, or a key of the wrong JSON type, raises the JSON library's
/// type error. Keys without a rotation are skipped.
void ApplyRotationAnimationRecord(Entity& entity, const nlohmann::json& components);

} // namespace Solvarin
