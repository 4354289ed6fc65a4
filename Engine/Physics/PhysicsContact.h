#pragma once

#include "Core/Math/Vector3.h"

namespace Solvarin {

class Entity;

/// Contact record handed by const reference to the six contact hooks.
struct PhysicsContact {
    /// World-space point on the receiving entity's body.
    Math::Vector3 point;
    /// World-space normal from the receiving body towards the other body.
    Math::Vector3 normal {0.0f, 1.0f, 0.0f};
    float penetrationDepth = 0.0f;
    /// Closing speed along the normal; never negative.
    float impactSpeed = 0.0f;
    /// Owner of the other body; not owning.
    Entity* other = nullptr;
    /// Either body is a sensor.
    bool isTrigger = false;
};

} // namespace Solvarin
