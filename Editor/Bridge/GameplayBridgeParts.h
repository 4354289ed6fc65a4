#pragma once

// Internal to the bridge: the adds of the gameplay components that a project's modules may provide, shared by
// Add Component and the gameplay inspectors. Engine queue only; each answers whether the entity has the part
// afterwards.

#include <nlohmann/json_fwd.hpp>

namespace Solvarin {

class Entity;

namespace GameplayBridgeParts {

/// The interaction driver's field document: "maxDistance" and "proximityRadius" at least 0.1,
/// "sphereRadius" at least 0 (finite floats), "layerMask" as an unsigned 32-bit number (negative 0), the two
/// flags as booleans; other keys and values of another kind are left out.
nlohmann::json interactionFields(const nlohmann::json& info);

/// The project's one view and one locomotion driver type when the entity lacks them, then the built-in
/// controller; an entity that has the built-in controller is left alone.
bool addFirstPerson(Entity& entity);
/// A driver or built-in controller kept; else the project's one driver type, or the built-in controller on a
/// character controller.
bool addThirdPerson(Entity& entity);
/// A creature kept; else the project's one actor driver type (never a built-in creature).
bool addEnemy(Entity& entity);
/// The entity's first module component, not pending removal, with a doorway and the action "door.lock".
bool hasDoor(Entity& entity);
/// A door kept; else the project's one "door.lock" type when it has a doorway.
bool addDoor(Entity& entity);
/// An inventory kept; else the project's one inventory stock type.
bool addInventory(Entity& entity);
/// The interaction driver, made from the project's one "interaction.clear" type when missing.
bool addInteraction(Entity& entity);

} // namespace GameplayBridgeParts
} // namespace Solvarin
