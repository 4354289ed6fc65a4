#pragma once

#include "Core/Math/Vector3.h"
#include "Core/Math/Vector4.h"

#include <cmath>

namespace Solvarin {

/// Degrees to radians, as the scene's components and gizmos convert their angle fields.
inline constexpr float kDegreesToRadians = 0.017453292f;

/// The point of a homogeneous result; a w too near zero to divide by is dropped as is.
inline Math::Vector3 divideByW(const Math::Vector4& r)
{
    if (std::fabs(r.w) > 1e-8f)
        return {r.x / r.w, r.y / r.w, r.z / r.w};
    return {r.x, r.y, r.z};
}

/// `value` raised to `floor`; unlike std::max(NaN, floor), a NaN comes back as `floor`.
inline float atLeast(float value, float floor)
{
    return value >= floor ? value : floor;
}

} // namespace Solvarin
