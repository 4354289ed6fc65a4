/*
 * Advances the event clock of the current clip and dispatches the animation events whose times it
 * passed, splitting the span in two when a looping clip wraps.
 */
#include "Gameplay/Creatures/EnemyController.h"

#include "Animation/AnimationClip.h"

#include <algorithm>
#include <cmath>

namespace Solvarin {

void EnemyController::processClipEvents(float dt)
{
    if (!skinnedMesh || eventClip < 0 || eventClip >= static_cast<int32_t>(skinnedMesh->clips.size())
        || !skinnedMesh->clips[eventClip])
        return;
    const AnimationClip& clip = *skinnedMesh->clips[eventClip];
    const float length = clip.getDurationSeconds();
    eventPrevTime = eventTime;
    eventTime += eventSpeed * dt;
    // A looping clip that wrapped plays the events to its end, then those from its start.
    const bool wrapped = eventLooping && length > 0.0f && eventTime >= length;
    const float end = wrapped ? length : eventTime;
    // The start is exclusive so an event on the previous end time is not sent twice. On a looping
    // 1.0 s clip, a step from 0.9 to 1.1 covers 0.9 to 1.0 here and 0 to 0.1 below.
    for (const AnimationEvent& event : clip.events) {
        if (event.time > eventPrevTime && event.time <= end)
            dispatchClipEvent(event);
    }
    if (wrapped) {
        eventTime = std::fmod(eventTime, length);
        for (const AnimationEvent& event : clip.events) {
            if (event.time >= 0.0f && event.time <= eventTime)
                dispatchClipEvent(event);
        }
    }
}

} // namespace Solvarin
