#pragma once

#include "Core/Math/Vector3.h"

namespace Solvarin {

/// Axis-aligned box. There is no empty encoding: code that accumulates boxes
/// carries its own found flag.
struct AABB {
    Math::Vector3 min;
    Math::Vector3 max;

    /// Centre of the box.
    constexpr Math::Vector3 center() const { return (min + max) * 0.5f; }
    /// Edge lengths.
    constexpr Math::Vector3 size() const { return max - min; }
    /// Grows the box to hold p.
    constexpr void expand(const Math::Vector3& p)
    {
        min = Math::Vector3::Min(min, p);
        max = Math::Vector3::Max(max, p);
    }
    constexpr bool operator==(const AABB& o) const = default;
};

} // namespace Solvarin
