#pragma once

// The non-finite floats that tests feed to readers and services to check their refusals.

#include <limits>

namespace Solvarin::Testing {

inline constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
inline constexpr float kInf = std::numeric_limits<float>::infinity();

} // namespace Solvarin::Testing
