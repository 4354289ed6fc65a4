#pragma once

#include "Physics/Backend/BackendMath.h"

namespace Solvarin::Spatial {

// The library keeps its own few vector helpers over the backend's plain structs so
// that it depends on nothing of the engine but the physics backend.
using Vec3 = PhysicsBackend::Vec3;
using Quat = PhysicsBackend::Quat;

inline Vec3 operator+(const Vec3& a, const Vec3& b)
{
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}

inline Vec3 operator-(const Vec3& a, const Vec3& b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

inline Vec3 operator*(const Vec3& a, float s)
{
    return {a.x * s, a.y * s, a.z * s};
}

inline float dot(const Vec3& a, const Vec3& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

inline Vec3 cross(const Vec3& a, const Vec3& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

inline float lengthSquared(const Vec3& a)
{
    return dot(a, a);
}

inline Vec3 fromArray(const float* v)
{
    return {v[0], v[1], v[2]};
}

/// Rotates v by the unit quaternion q.
inline Vec3 rotate(const Quat& q, const Vec3& v)
{
    const Vec3 u {q.x, q.y, q.z};
    const Vec3 t = cross(u, v) * 2.0f;
    return v + t * q.w + cross(u, t);
}

} // namespace Solvarin::Spatial
