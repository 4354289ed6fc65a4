#pragma once

// Internal to the physics world: conversions between engine math and the backend's plain types, and the
// small math helpers its files share.

#include "Core/Math/Quaternion.h"
#include "Core/Math/Vector3.h"
#include "Physics/Backend/BackendMath.h"

#include <cmath>

namespace Solvarin {

/// Degrees to radians.
inline constexpr float kPhysicsDegreesToRadians = 3.14159265358979f / 180.0f;

/// The backend's vector of `v`.
inline PhysicsBackend::Vec3 toVec(const Math::Vector3& v)
{
    return {v.x, v.y, v.z};
}

/// The engine's vector of `v`.
inline Math::Vector3 fromVec(const PhysicsBackend::Vec3& v)
{
    return {v.x, v.y, v.z};
}

/// The backend's quaternion of `q`.
inline PhysicsBackend::Quat toQuat(const Math::Quaternion& q)
{
    return {q.x, q.y, q.z, q.w};
}

/// The engine's quaternion of `q`.
inline Math::Quaternion fromQuat(const PhysicsBackend::Quat& q)
{
    return {q.x, q.y, q.z, q.w};
}

/// Each component's absolute value.
inline Math::Vector3 absolute(const Math::Vector3& v)
{
    return {std::fabs(v.x), std::fabs(v.y), std::fabs(v.z)};
}

/// `q.normalized()`, or identity when `q` is degenerate or it or the result is not finite.
inline Math::Quaternion normalizedOrIdentity(const Math::Quaternion& q)
{
    const float length2 = q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w;
    if (!std::isfinite(length2) || length2 <= 1e-12f)
        return Math::Quaternion::Identity;
    const Math::Quaternion n = q.normalized();
    if (!std::isfinite(n.x) || !std::isfinite(n.y) || !std::isfinite(n.z) || !std::isfinite(n.w))
        return Math::Quaternion::Identity;
    return n;
}

/// `q` scaled by the inverse of its length, or identity when `q` is degenerate or it or the result is not
/// finite.
inline Math::Quaternion unitOrIdentity(const Math::Quaternion& q)
{
    const float length2 = q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w;
    if (!std::isfinite(length2) || length2 <= 1e-12f)
        return Math::Quaternion::Identity;
    const float inverse = 1.0f / std::sqrt(length2);
    const Math::Quaternion n {q.x * inverse, q.y * inverse, q.z * inverse, q.w * inverse};
    if (!std::isfinite(n.x) || !std::isfinite(n.y) || !std::isfinite(n.z) || !std::isfinite(n.w))
        return Math::Quaternion::Identity;
    return n;
}

} // namespace Solvarin
