#pragma once

#include "Core/Math/Vector3.h"

#include <cstdint>

namespace Solvarin {

class Entity;

/// Result of a ray or sweep of the physics world. A cleared record (the default) has
/// no hit and the normal Up.
struct PhysicsRaycastHit {
    bool hit = false;
    /// Metres along the unit direction until the hit.
    float distance = 0.0f;
    Math::Vector3 point;
    /// Unit surface normal at the hit.
    Math::Vector3 normal {0.0f, 1.0f, 0.0f};
    /// The entity whose body was hit; not owned.
    Entity* entity = nullptr;
    bool isTrigger = false;
};

/// A body touched by an overlap test.
struct PhysicsOverlapHit {
    /// Contact point on the body.
    Math::Vector3 point;
    /// From the body towards the query shape; zero when the penetration axis is.
    Math::Vector3 normal;
    float penetrationDepth = 0.0f;
    /// Not owned.
    Entity* entity = nullptr;
    bool isTrigger = false;
};

/// Shape of the collider-family sweeps and overlaps.
struct PhysicsQueryVolume {
    enum class Kind : int32_t { Sphere = 0, Box = 1, Capsule = 2 };
    Kind kind = Kind::Sphere;
    Math::Vector3 halfExtents {0.5f, 0.5f, 0.5f};
    /// Sphere and capsule radius.
    float radius = 0.5f;
    /// Total capsule height, end caps included.
    float height = 1.0f;
};

} // namespace Solvarin
