#pragma once

// Look profiles the rules-client and controller tests serve from their fake modules.

#include "Modules/SDK/SolvarinModule.h"

namespace Solvarin::Testing {

/// The smallest profile the animation rules client takes: a head group, angle limits, rates and a fade
/// distance; every weight and height left at zero.
inline SVActorLookProfile minimalLook()
{
    SVActorLookProfile p {};
    p.groups[0] = {{"Head", nullptr, nullptr}, 0.5f, 0.5f};
    p.yawLimit = 70.0f;
    p.pitchMin = -30.0f;
    p.pitchMax = 30.0f;
    p.acquireRate = 4.0f;
    p.releaseRate = 2.0f;
    p.speedMin = 0.5f;
    p.speedMax = 12.0f;
    p.fadeDistance = 2.0f;
    return p;
}

} // namespace Solvarin::Testing
