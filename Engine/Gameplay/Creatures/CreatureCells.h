#pragma once
// Internal to the creature perception and navigation units: the cell, door and entity lookups both models
// share. Scene execution thread only.

#include "Core/Math/Vector3.h"

#include <string>
#include <unordered_map>

namespace Solvarin {

class Entity;
class NavigationDoor;
class Scene;
class VisibilityCell;

namespace CreatureCells {

/// The entity a `UUID` text names in the scene; null for an empty or malformed text or a missing entity.
Entity* entityNamed(const Scene& scene, const std::string& uuidText);
/// The entity's first `NavigationDoor` that reports `navigationAvailable`; null for a null entity.
NavigationDoor* availableDoor(Entity* entity);
/// Door leaf `UUID` text to door entity `UUID` text, over the scene's entities in order (later doors win).
std::unordered_map<std::string, std::string> doorLeaves(const Scene& scene);
/// Whether the world position lies inside the cell's box (through the inverse world matrix).
bool contains(const Entity& entity, const VisibilityCell& cell, const Math::Vector3& position);
/// The box's x-z footprint that decides between cells of equal priority.
float footprint(const VisibilityCell& cell);

} // namespace CreatureCells
} // namespace Solvarin
