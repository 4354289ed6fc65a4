#pragma once

#include "Scene/Component.h"
#include "Core/Math/Quaternion.h"
#include "Animation/AnimationClip.h"
#include "Animation/RotationTrack.h"

#include <vector>

namespace Solvarin {

/// Plays a looping track of rotation keys (times in seconds) onto its
/// entity's local rotation: spinning props, swinging signs. The track loops at
/// the last key's time. Scene execution thread only.
class RotationAnimation : public Component {
    SOLVARIN_COMPONENT_TYPE(RotationAnimation)

public:
    RotationAnimation() = default;

    /// Restarts the track and shows its first sample.
    void OnStart() override;
    /// Advances by dt (a negative or non-finite dt skips the frame) and shows
    /// the sample; nothing without keys.
    void OnUpdate(float dt) override;

    /// Drops keys with a negative or non-finite time or a degenerate or
    /// non-finite rotation, sorts the rest by time (stable), keeps the first of
    /// equal times, normalises the rotations and restarts the track.
    void setKeys(std::vector<QuaternionKeyframe> keys);
    /// Sorted by time, unique times, unit rotations.
    const std::vector<QuaternionKeyframe>& getKeys() const { return m_keys; }
    /// Seconds into the track.
    float getTime() const { return m_time; }

private:
    void applySample();

    std::vector<QuaternionKeyframe> m_keys;
    float m_time = 0.0f;
};

} // namespace Solvarin
