/*
 * Finds the key track of a bone and converts clip length from ticks to seconds. Lookups use a
 * per-bone table built by rebinding; while that table is empty or too short for the index, they
 * scan the channels instead.
 */
#include "Animation/AnimationClip.h"

#include "Animation/Skeleton.h"

#include <utility>

namespace Solvarin {

float AnimationClip::getDurationSeconds() const
{
    return ticksPerSecond > 0.0f ? durationTicks / ticksPerSecond : 0.0f;
}

void AnimationClip::addChannel(const AnimationChannel& channel)
{
    channels.push_back(channel);
    // The table was filled without the new channel and would report none for its bone, so it is
    // emptied to force the scan.
    m_boneToChannel.clear();
}

void AnimationClip::addEvent(const AnimationEvent& event)
{
    events.push_back(event);
}

const AnimationChannel* AnimationClip::findChannelByBoneIndex(int32_t boneIndex) const
{
    if (boneIndex >= 0 && size_t(boneIndex) < m_boneToChannel.size()) {
        const int32_t channel = m_boneToChannel[size_t(boneIndex)];
        // `channels` is public and may have shrunk since the rebind, so the stored index is
        // checked again.
        return channel >= 0 && size_t(channel) < channels.size() ? &channels[size_t(channel)] : nullptr;
    }
    for (const AnimationChannel& channel : channels)
        if (channel.boneIndex == boneIndex)
            return &channel;
    return nullptr;
}

AnimationChannel* AnimationClip::findChannelByBoneIndex(int32_t boneIndex)
{
    return const_cast<AnimationChannel*>(std::as_const(*this).findChannelByBoneIndex(boneIndex));
}

void AnimationClip::rebindToSkeleton(const Skeleton& skeleton)
{
    // Channels without a name keep the bone index they already have.
    for (AnimationChannel& channel : channels)
        if (!channel.boneName.empty())
            channel.boneIndex = skeleton.getBoneIndex(channel.boneName);
    const size_t boneCount = skeleton.bones.size();
    m_boneToChannel.assign(boneCount, -1);
    for (size_t i = 0; i < channels.size(); ++i) {
        const int32_t bone = channels[i].boneIndex;
        if (bone >= 0 && size_t(bone) < boneCount)
            m_boneToChannel[size_t(bone)] = static_cast<int32_t>(i);
    }
}

} // namespace Solvarin
