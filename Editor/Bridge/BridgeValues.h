#pragma once

#include "Core/Math/Vector3.h"

#include <nlohmann/json.hpp>

namespace Solvarin {

/// Degrees per radian, as the bridge reports angles.
inline constexpr float kRadiansToDegrees = 57.29578f;

/// A vector as the JSON array [x, y, z].
inline nlohmann::json vectorArray(const Math::Vector3& v)
{
    return nlohmann::json::array({v.x, v.y, v.z});
}

} // namespace Solvarin
