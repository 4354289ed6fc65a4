#pragma once

#include "Core/Math/AABB.h"
#include "Core/Math/Ray.h"
#include "Core/Math/Vector2.h"

#include <vector>

namespace Solvarin {

class Camera;
class Entity;

/// Result of picking an entity with a ray.
struct RaycastHit {
    bool hit = false;
    /// Ray parameter of the hit (the distance along a unit-direction ray).
    float distance = 3.4028235e38f;
    /// origin + direction · distance.
    Math::Vector3 point;
    /// The entity hit; not owning, null when nothing was hit.
    Entity* entity = nullptr;
};

/// The editor selection and viewport picking: static state and operations,
/// scene execution thread only (the list is unsynchronised).
class SelectionSystem {
public:
    SelectionSystem() = default;

    /// The process-wide selection in selection order; the first is the primary
    /// one. Not owning; nothing here checks that the entities still live.
    static std::vector<Entity*> s_selectedEntities;

    /// Makes the entity the whole selection; null clears it.
    static void setSelectedEntity(Entity* entity);
    /// Replaces the selection with a copy of the list, order kept.
    static void setSelection(const std::vector<Entity*>& entities);
    /// Removes the first occurrence when listed; otherwise inserts at the front,
    /// making it the primary selection. Null does nothing.
    static void toggleSelection(Entity* entity);
    /// Drops every occurrence of the entity; null is ignored.
    static void removeEntity(Entity* entity);
    /// The primary selection, or null when the list is empty.
    static Entity* getSelectedEntity();
    /// The list itself.
    static std::vector<Entity*>& getSelection();
    /// Empties the list.
    static void clearSelection();

    /// Ray through a view point (pixels, oriented as normalized device
    /// coordinates: no axis flipped) for the camera: origin at depth 0, unit
    /// direction towards depth 1. The zero ray without a camera, for a view
    /// size not above 0 (NaN included), or when the point or the camera's
    /// matrices give no finite ray.
    static Ray screenPointToRay(const Math::Vector2& point, const Math::Vector2& viewSize, Camera* camera);

    /// Slab test; on a hit writes the entry distance (0 from inside the box).
    /// A box wholly behind the origin, or one holding NaN, misses.
    static bool rayIntersectsAABB(const Ray& ray, const AABB& box, float& outDistance);

    /// Tests one entity: its bounds first, then its mesh triangles when it has
    /// a usable mesh (both faces), else the bounds' entry distance. A ray with
    /// a zero or non-finite direction, or a non-finite origin, hits nothing.
    static bool raycastEntity(const Ray& ray, Entity* entity, RaycastHit& outHit);

    /// World box of the entity's mesh (its local bounds' corners through the
    /// world matrix); otherwise a unit cube around its world position. A null
    /// entity gives the box at the origin with no extent.
    static AABB getEntityBounds(Entity* entity);

    /// The nearest hit among the candidates; the earlier candidate wins at equal
    /// distances. Never hit: null, inactive-in-hierarchy and editor-only
    /// entities, the names "Main Camera", "Editor Gizmo" and "Directional
    /// Light", entities with a `Camera`, and entities with a `Light` but no
    /// `MeshRenderer`. Allocates nothing.
    static RaycastHit raycastAll(const Ray& ray, const std::vector<Entity*>& candidates);
};

} // namespace Solvarin
