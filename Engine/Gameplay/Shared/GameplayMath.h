#pragma once

#include "Core/Math/MathConstants.h"
#include "Core/Math/Vector3.h"

#include <cmath>

namespace Solvarin {

using Math::kPi;

/// The distance between `a` and `b` on the ground plane (X and Z); height does not count.
inline float horizontalDistance(const Math::Vector3& a, const Math::Vector3& b)
{
    const float dx = a.x - b.x;
    const float dz = a.z - b.z;
    return std::sqrt(dx * dx + dz * dz);
}

/// True when `value` is finite and inside [low, high].
inline bool within(float value, float low, float high)
{
    return std::isfinite(value) && value >= low && value <= high;
}

} // namespace Solvarin
