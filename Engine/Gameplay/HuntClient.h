#pragma once

#include "Core/Math/Vector3.h"

#include <cstdint>

namespace Solvarin {

/// Autonomous hunt of a creature.
class HuntClient {
public:
    /// Saved state of one hunt.
    struct State {
        int32_t phase = 0;
        Math::Vector3 target;
        Math::Vector3 anchor;
        Math::Vector3 observedVelocity;
        bool flag = false;
        float remaining = 0.0f;
        float sightMemory = 0.0f;
        float pause = 0.0f;
        float legTime = 0.0f;
        uint32_t searchStep = 0;
    };
};

} // namespace Solvarin
