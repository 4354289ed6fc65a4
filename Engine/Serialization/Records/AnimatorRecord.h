#pragma once

// Internal to the scene serializer: the "Animator" record. Not installed.

#include <nlohmann/json.hpp>

namespace Solvarin {

class Entity;

/// Writes the entity's "Animator" record, if it has an animator.
void WriteAnimatorRecord(Entity& entity, nlohmann::json& components);

/// Reads the entity's "Animator" record, adding the animator when missing.
/// The state machine is read leniently; event tracks are checked and then
/// set through the animator. Throws `std::runtime_error` "Invalid Animator
/// event tracks", "Invalid Animator event track" or "Invalid Animator event
/// markers", and the JSON library's errors for missing or wrong-kind keys.
void ApplyAnimatorRecord(Entity& entity, const nlohmann::json& components);

} // namespace Solvarin
