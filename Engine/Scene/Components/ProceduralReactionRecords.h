#pragma once

// The hit-region type of the procedural reactions of skinned mesh renderers; the records game modules
// hand over for them are boundary records.

#include "Modules/SDK/SolvarinModule.h"

#include <cstdint>

namespace Solvarin {

/// Body region of a hit: 0 unclassified, 1 head, 2 torso, 3 arms, 4 legs.
using DamageRegion = uint32_t;

} // namespace Solvarin
