#pragma once

#include "Core/Math/Quaternion.h"
#include "Core/Math/Vector3.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Solvarin {

class Skeleton;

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

/// Key tracks of one bone, each in ascending time order.
struct AnimationChannel {
    /// Matched exactly against the skeleton's bone names.
    std::string boneName;
    /// Bone of the skeleton the clip was last bound to; -1 when unbound.
    int32_t boneIndex = -1;
    std::vector<VectorKeyframe> positionKeys;
    std::vector<QuaternionKeyframe> rotationKeys;
    std::vector<VectorKeyframe> scaleKeys;
};

/// Named marker of a clip. Carries no validation of its own.
struct AnimationEvent {
    /// Seconds from the clip start.
    float time = 0.0f;
    std::string name;
    /// Free text, for example "audio" for a sound cue.
    std::string eventType;
    std::string eventTag;
    /// For an audio cue, the sound path.
    std::string payload;
    float volume = 1.0f;
    float pitchMin = 1.0f;
    float pitchMax = 1.0f;
    bool spatial = true;
};

/// Key tracks and markers of one animation. Shared by the renderers that play
/// it; copied as a whole value by its owners.
class AnimationClip {
public:
    /// `durationTicks` / `ticksPerSecond`; 0 when the rate is not positive.
    float getDurationSeconds() const;
    /// Appends a copy and drops the bone lookup until the next rebind.
    void addChannel(const AnimationChannel& channel);
    /// Appends a copy; markers keep the order they were added in.
    void addEvent(const AnimationEvent& event);
    /// The channel animating `boneIndex`, or null.
    AnimationChannel* findChannelByBoneIndex(int32_t boneIndex);
    const AnimationChannel* findChannelByBoneIndex(int32_t boneIndex) const;
    /// Resolves every named channel's bone in `skeleton` and rebuilds the
    /// bone lookup (a later channel for the same bone wins).
    void rebindToSkeleton(const Skeleton& skeleton);

    std::string name;
    float durationTicks = 0.0f;
    float ticksPerSecond = 25.0f;
    std::vector<AnimationChannel> channels;
    std::vector<AnimationEvent> events;

private:
    /// Channel index per bone of the bound skeleton, -1 for none.
    std::vector<int32_t> m_boneToChannel;
};

} // namespace Solvarin
