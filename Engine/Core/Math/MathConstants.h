#pragma once

#include <numbers>

namespace Solvarin::Math {

/// π as a float.
inline constexpr float kPi = std::numbers::pi_v<float>;
/// 2π as a float.
inline constexpr float kTwoPi = 2.0f * kPi;

} // namespace Solvarin::Math
