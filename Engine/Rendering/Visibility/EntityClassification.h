#pragma once

#include "Core/Math/Vector3.h"
#include "Core/UUID.h"

#include <string>
#include <typeinfo>
#include <unordered_map>
#include <utility>
#include <vector>

namespace Solvarin {

class Component;
class Entity;
class MeshRenderer;
class NavigationDoor;
class Transform;

/// Which component types implement `NavigationDoor`, learnt once per type: a walk over many entities then
/// casts only the door components.
class DoorComponentTypes {
public:
    /// The component as a door, or null.
    const NavigationDoor* door(const Component& component);

private:
    std::vector<std::pair<const std::type_info*, bool>> m_types;
};

/// First-person viewmodel answers by entity UUID (the renderer keeps one across frames). Keyed by UUID
/// rather than address: a new entity made where a deleted one lived must get its own answer.
using FirstPersonViewmodelCache = std::unordered_map<UUID, bool>;

/// True when the entity or one of its first seven ancestors has a name containing, in any letter case,
/// "fps viewmodel", "fps arms", "fps main", "fps attachments" or "viewmodel". False for null. With a cache,
/// a stored answer is returned at once (a later rename does not change it) and a computed one is stored.
bool IsFirstPersonViewmodelEntity(const Entity* entity, FirstPersonViewmodelCache* cache);
/// True when the entity or one of its first seven ancestors has a component implementing `NavigationDoor`
/// whose passage word reports a state. False for null.
bool IsDoorHierarchyEntity(const Entity* entity, DoorComponentTypes* types = nullptr);
/// True when the entity or one of its first seven ancestors has a component implementing `NavigationDoor`
/// that acts as a door, whatever its passage word: only then can `IsDoorHierarchyEntity` answer true.
/// False for null.
bool HasDoorInHierarchy(const Entity* entity, DoorComponentTypes* types = nullptr);
/// True when some element of the world matrix differs from the previous frame's by more than 1e-4. False
/// for null and while no previous frame's matrix was captured.
bool TransformMovedSinceFrameStart(const Transform* transform);
/// World-space culling box of a mesh renderer: the full mesh's local bounds through the owner's world
/// matrix, each size component widened by the largest wind margin of its materials (centre kept); a posed
/// skinned renderer of `entity` on a skinned render mesh replaces it with its own world box. Zero without
/// mesh or owner.
void ResolveRendererBounds(
    const Entity* entity, const MeshRenderer* meshRenderer, Math::Vector3& center, Math::Vector3& size);

} // namespace Solvarin
