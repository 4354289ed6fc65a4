#pragma once

#include "Core/Math/Vector3.h"

namespace Solvarin {

/// Half-line from origin along direction (picking).
struct Ray {
    Math::Vector3 origin;
    Math::Vector3 direction;

    /// origin + direction·t.
    constexpr Math::Vector3 pointAt(float t) const { return origin + direction * t; }
};

} // namespace Solvarin
