#pragma once

#include "Modules/SDK/SolvarinModule.h"

namespace Solvarin {

/// The built-in regional damage pose profile, used when a module supplies none.
const SVRegionalDamagePoseProfile& legacyDamagePoseProfile();

namespace LegacyHitReaction {
/// The built-in hit reaction profile, used when a module supplies none.
extern const SVRegionalHitReactionProfile profile;
} // namespace LegacyHitReaction

} // namespace Solvarin
