#pragma once

#include "Core/Math/Quaternion.h"
#include "Core/Math/Vector3.h"

namespace Solvarin {

/// Position or scale key; time in ticks.
struct VectorKeyframe {
    float time = 0.0f;
    Math::Vector3 value;
};

/// Rotation key; time in ticks (a rotation animation counts it in seconds).
struct QuaternionKeyframe {
    float time = 0.0f;
    Math::Quaternion value;
};

} // namespace Solvarin
