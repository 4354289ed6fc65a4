#pragma once

#include <cstdint>

namespace Solvarin {

/// Motion type of a body. Values other than these build a static body.
enum class RigidbodyType : int32_t { Static = 0, Dynamic = 1, Kinematic = 2 };

} // namespace Solvarin
