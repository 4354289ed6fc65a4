#pragma once

#include "Core/Math/MathConstants.h"
#include "Core/Math/Quaternion.h"
#include "Core/Math/Vector3.h"

#include <algorithm>
#include <cmath>

namespace Solvarin {

using Math::kPi;

/// The squared distance between `a` and `b` on the ground plane (X and Z).
inline float horizontalDistanceSquared(const Math::Vector3& a, const Math::Vector3& b)
{
    const float dx = a.x - b.x;
    const float dz = a.z - b.z;
    return dx * dx + dz * dz;
}

/// The distance between `a` and `b` on the ground plane (X and Z); height does not count.
inline float horizontalDistance(const Math::Vector3& a, const Math::Vector3& b)
{
    return std::sqrt(horizontalDistanceSquared(a, b));
}

/// The unit of `v` on the ground plane, or `fallback` when it has no horizontal length.
inline Math::Vector3 horizontalUnit(const Math::Vector3& v, const Math::Vector3& fallback)
{
    const Math::Vector3 f {v.x, 0.0f, v.z};
    const float length = f.length();
    return length > 1e-6f ? f / length : fallback;
}

/// True when `value` is finite and inside [low, high].
inline bool within(float value, float low, float high)
{
    return std::isfinite(value) && value >= low && value <= high;
}

/// The angle `a` (radians) brought into -pi..pi.
inline float wrapAngle(float a)
{
    return std::atan2(std::sin(a), std::cos(a));
}

/// The smooth step 3t^2 - 2t^3 of `t` clamped to 0..1.
inline float smoothstep01(float t)
{
    t = std::clamp(t, 0.0f, 1.0f);
    return t * t * (3.0f - 2.0f * t);
}

/// Shorter-arc spherical interpolation from `a` to `b`; a normalised linear blend when they are nearly
/// equal; identity when degenerate.
inline Math::Quaternion slerpShortest(const Math::Quaternion& a, const Math::Quaternion& b, float t)
{
    Math::Quaternion to = b;
    float cosine = a.dot(b);
    if (cosine < 0.0f) {
        to = {-b.x, -b.y, -b.z, -b.w};
        cosine = -cosine;
    }
    Math::Quaternion out;
    if (cosine > 0.9995f) {
        out = {a.x + (to.x - a.x) * t, a.y + (to.y - a.y) * t, a.z + (to.z - a.z) * t, a.w + (to.w - a.w) * t};
    } else {
        const float angle = std::acos(std::min(cosine, 1.0f));
        const float sine = std::sin(angle);
        const float wa = std::sin((1.0f - t) * angle) / sine;
        const float wb = std::sin(t * angle) / sine;
        out = {a.x * wa + to.x * wb, a.y * wa + to.y * wb, a.z * wa + to.z * wb, a.w * wa + to.w * wb};
    }
    return out.normalized();
}

} // namespace Solvarin
