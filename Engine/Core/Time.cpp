/*
 * Keeps the frame clock in static fields that advance moves one frame at a time and restart
 * resets, except for the fixed step.
 */
#include "Core/Time.h"

#include <algorithm>

namespace Solvarin {

float Time::s_DeltaTime = 0.0f;
float Time::s_UnscaledDeltaTime = 0.0f;
float Time::s_Time = 0.0f;
float Time::s_UnscaledTime = 0.0f;
uint64_t Time::s_FrameCount = 0;
bool Time::s_Paused = false;
float Time::s_TimeScale = 1.0f;
float Time::s_FixedDeltaTime = 1.0f / 60.0f;

void Time::advance(float unscaledDelta, bool frozen)
{
    const float u = std::max(unscaledDelta, 0.0f);
    s_UnscaledDeltaTime = u;
    // At scale 0.5 a 0.02 s frame gives 0.01; pausing zeroes the delta but leaves the scale itself
    // unchanged.
    s_DeltaTime = frozen ? 0.0f : u * (s_Paused ? 0.0f : s_TimeScale);
    s_UnscaledTime += u;
    if (!frozen)
        s_Time += s_DeltaTime;
    s_FrameCount += 1;
}

void Time::restart(float timeScale)
{
    s_DeltaTime = s_UnscaledDeltaTime = s_Time = s_UnscaledTime = 0.0f;
    s_FrameCount = 0;
    s_Paused = false;
    s_TimeScale = timeScale;
}

} // namespace Solvarin
