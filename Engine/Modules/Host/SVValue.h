#pragma once

#include <cstdint>

// `SVValue` and `SVComponentHandle` are records of the module boundary.
#include "Modules/SDK/SolvarinModule.h"

namespace Solvarin {

/// Value kinds of `SVValue::kind`.
enum SVValueKind : uint32_t {
    SVValueBool = 1,
    SVValueInteger = 2,
    SVValueNumber = 3,
    SVValueText = 4,
    SVValueVector = 5,
    SVValueEntity = 6,
};

} // namespace Solvarin
