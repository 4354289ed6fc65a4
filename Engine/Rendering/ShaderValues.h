#pragma once

// Small value helpers the renderer's units share when they fill shader blocks and light records.

#include "Core/Math/Vector3.h"

#include <algorithm>

namespace Solvarin {

/// `value` when above `bound`, else `bound` (also for NaN).
inline float atLeast(float value, float bound)
{
    return value > bound ? value : bound;
}

/// `value` when below `bound`, else `bound` (also for NaN).
inline float atMost(float value, float bound)
{
    return value < bound ? value : bound;
}

/// 1 for true, 0 for false: a shader block's boolean.
inline float flag(bool on)
{
    return on ? 1.0f : 0.0f;
}

/// The largest of the three components.
inline float maxChannel(const Math::Vector3& v)
{
    return std::max(v.x, std::max(v.y, v.z));
}

} // namespace Solvarin
