#pragma once

// The hit-region type of the procedural reactions of skinned mesh renderers; the records game modules
// hand over for them are boundary records.

#include "Modules/SDK/SolvarinModule.h"

#include <cstdint>

namespace Solvarin {

/// Body region of a hit: 0 unclassified, 1 head, 2 torso, 3 arms, 4 legs.
using DamageRegion = uint32_t;

/// The named values of `DamageRegion`.
namespace DamageRegions {
inline constexpr DamageRegion None = 0;
/// A classified head hit is critical.
inline constexpr DamageRegion Head = 1;
/// Chest, abdomen and pelvis.
inline constexpr DamageRegion Torso = 2;
inline constexpr DamageRegion Arm = 3;
inline constexpr DamageRegion Leg = 4;

/// "None", "Head", "Torso", "Arm", "Leg"; "None" for any other value.
constexpr const char* name(DamageRegion region)
{
    constexpr const char* names[] = {"None", "Head", "Torso", "Arm", "Leg"};
    return region <= Leg ? names[region] : names[None];
}
} // namespace DamageRegions

} // namespace Solvarin
