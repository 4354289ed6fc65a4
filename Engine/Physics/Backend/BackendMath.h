#pragma once

namespace Solvarin::PhysicsBackend {

/// Plain vector of the backend's interface; callers convert to their own math types.
struct Vec3 {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
};

/// Unit rotation quaternion (x, y, z, w).
struct Quat {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float w = 1.0f;
};

/// Axis-aligned box in world space.
struct Aabb {
    Vec3 min;
    Vec3 max;

    /// True unless the boxes are separated along x, y or z (touching counts).
    bool overlaps(const Aabb& other) const
    {
        return !(max.x < other.min.x || other.max.x < min.x || max.y < other.min.y || other.max.y < min.y
            || max.z < other.min.z || other.max.z < min.z);
    }

    /// The box grown by `margin` on every side.
    Aabb expanded(float margin) const
    {
        return {{min.x - margin, min.y - margin, min.z - margin},
            {max.x + margin, max.y + margin, max.z + margin}};
    }
};

} // namespace Solvarin::PhysicsBackend
