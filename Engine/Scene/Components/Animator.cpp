#include "Scene/Components/Animator.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace Solvarin {

namespace {

constexpr size_t kMaxNameBytes = 160;
constexpr size_t kMaxMarkerBytes = 4096;
constexpr size_t kMaxTrackBytes = 262144;

std::atomic<uint64_t> s_nextDefinitionRevision {1};

uint64_t takeDefinitionRevision()
{
    uint64_t value = s_nextDefinitionRevision.load(std::memory_order_relaxed);
    while (!s_nextDefinitionRevision.compare_exchange_weak(value, value + 1, std::memory_order_relaxed)) { }
    return value;
}

size_t markerBytes(const AnimationEvent& e)
{
    return e.name.size() + e.eventType.size() + e.eventTag.size() + e.payload.size() + 4;
}

bool finite(float v)
{
    return std::isfinite(v);
}

bool validMarker(const AnimationEvent& e, float previousTime)
{
    if (e.name.empty() || e.name.size() > kMaxNameBytes || e.eventType.size() > kMaxNameBytes
        || e.eventTag.size() > kMaxNameBytes || markerBytes(e) > kMaxMarkerBytes)
        return false;
    if (!finite(e.time) || e.time < 0.0f || e.time < previousTime)
        return false;
    if (!finite(e.volume) || e.volume < 0.0f || e.volume > 16.0f)
        return false;
    if (!finite(e.pitchMin) || e.pitchMin <= 0.0f)
        return false;
    return finite(e.pitchMax) && e.pitchMax <= 8.0f && e.pitchMax >= e.pitchMin;
}

} // namespace

Animator::Animator()
    : definitionRevision(takeDefinitionRevision())
{
}

void Animator::invalidateDefinition()
{
    definitionRevision = takeDefinitionRevision();
}

void Animator::setStates(const std::vector<AnimatorState>& newStates)
{
    states = newStates;
    invalidateDefinition();
    if (states.empty()) {
        stateIndex = -1;
    } else if (stateIndex < 0 || size_t(stateIndex) >= states.size()) {
        stateIndex = 0;
        m_stateTime = 0.0f;
        m_previousStateTime = 0.0f;
    }
}

bool Animator::setCurrentStateIndex(int32_t index, float blendDurationSeconds, bool restart)
{
    if (index < 0 || size_t(index) >= states.size())
        return false;
    if (!(blendDurationSeconds >= 0.0f))
        blendDurationSeconds = blendDuration;
    if (blendDurationSeconds > 0.0f && index != stateIndex) {
        m_crossFading = true;
        m_nextStateIndex = index;
        m_crossFadeDuration = blendDurationSeconds;
        m_crossFadeElapsed = 0.0f;
        m_nextStateTime = restart ? 0.0f : m_stateTime;
        m_rootMotionBaselineValid = false;
    } else if (restart) {
        m_stateTime = 0.0f;
        m_previousStateTime = 0.0f;
        m_rootMotionBaselineValid = false;
    }
    stateIndex = index;
    return true;
}

void Animator::setDefaultBlendDuration(float seconds)
{
    blendDuration = std::isnan(seconds) ? 0.0f : std::max(seconds, 0.0f);
}

bool Animator::setEventTrack(int32_t clipIndex, std::vector<AnimationEvent> markers)
{
    if (clipIndex < 0 || markers.size() > MaxEventMarkers)
        return false;
    const bool isNew = !eventTracks.count(clipIndex);
    if (isNew && eventTracks.size() >= MaxEventTracks)
        return false;
    size_t otherMarkers = 0;
    size_t bytes = 0;
    for (const auto& [clip, track] : eventTracks) {
        if (clip == clipIndex)
            continue;
        otherMarkers += track.size();
        for (const AnimationEvent& e : track)
            bytes += markerBytes(e);
    }
    if (otherMarkers + markers.size() > MaxEventMarkers)
        return false;
    float previousTime = 0.0f;
    for (const AnimationEvent& e : markers) {
        if (!validMarker(e, previousTime))
            return false;
        previousTime = e.time;
        bytes += markerBytes(e);
        if (bytes > kMaxTrackBytes)
            return false;
    }
    eventTracks[clipIndex] = std::move(markers);
    invalidateDefinition();
    return true;
}

bool Animator::restoreEventTrack(int32_t clipIndex)
{
    if (!eventTracks.erase(clipIndex))
        return false;
    invalidateDefinition();
    return true;
}

} // namespace Solvarin
