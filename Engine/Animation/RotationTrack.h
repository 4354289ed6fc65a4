#pragma once

#include "Animation/AnimationClip.h"
#include "Core/Math/Quaternion.h"

#include <vector>

namespace Solvarin {

/// Drops keys with a negative or non-finite time or a degenerate or
/// non-finite rotation, sorts the rest by time (stable), keeps the first of
/// equal times and normalises the rotations. Any thread.
void SanitizeRotationTrack(std::vector<QuaternionKeyframe>& keys);

/// The rotation of a time-sorted track at `time`, looping at the last key's
/// time: the first key's rotation before the first key, spherical
/// interpolation along the shorter arc between keys. Identity without keys;
/// a non-finite time counts as 0. Any thread.
Math::Quaternion sampleRotationTrack(const std::vector<QuaternionKeyframe>& keys, float time);

} // namespace Solvarin
