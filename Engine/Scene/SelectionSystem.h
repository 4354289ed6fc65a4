#pragma once

#include "Core/Math/AABB.h"
#include "Core/Math/Ray.h"
#include "Core/Math/Vector2.h"

#include <vector>

namespace Solvarin {

class Camera;
class Entity;

/// Result of picking.
struct RaycastHit {
    bool hit = false;
    /// Ray parameter of the hit.
    float distance = 3.4028235e38f;
    Math::Vector3 point;
    /// Non-owning; null when nothing was hit.
    Entity* entity = nullptr;
};

/// The editor selection and viewport rays. Scene execution thread only.
class SelectionSystem {
public:
    /// The process-wide selection in selection order; the first is the primary one.
    static std::vector<Entity*> s_selectedEntities;

    /// Replaces the selection.
    static void setSelection(const std::vector<Entity*>& entities);
    /// Makes the entity the whole selection; null clears it.
    static void setSelectedEntity(Entity* entity);
    /// Adds when absent, removes when present; null does nothing.
    static void toggleSelection(Entity* entity);
    /// Drops the entity from the selection; null is ignored.
    static void removeEntity(Entity* entity);

    /// Ray through a view point (pixels, origin top-left) for the camera: origin
    /// at depth 0, direction towards depth 1. Zero ray without a camera or size.
    /// Nearest hit among the candidates; the earlier candidate wins at equal distance.
    static RaycastHit raycastAll(const Ray& ray, const std::vector<Entity*>& candidates);
    static Ray screenPointToRay(const Math::Vector2& point, const Math::Vector2& viewSize, Camera* camera);
};

} // namespace Solvarin
