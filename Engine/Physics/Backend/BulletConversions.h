#pragma once

// Backend-internal: conversions between the backend's plain types and Bullet's. Never included outside the
// backend.

#include "Core/Math/MathConstants.h"
#include "Physics/Backend/BackendMath.h"

#include <LinearMath/btVector3.h>

namespace Solvarin::PhysicsBackend {

using Solvarin::Math::kPi;

/// Bullet's vector of `v`.
inline btVector3 toBt(const Vec3& v)
{
    return btVector3(v.x, v.y, v.z);
}

/// The backend's vector of `v`.
inline Vec3 fromBt(const btVector3& v)
{
    return {v.x(), v.y(), v.z()};
}

} // namespace Solvarin::PhysicsBackend
