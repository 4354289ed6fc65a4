#pragma once

#include <cstdint>

namespace Solvarin {

/// The frame clock every component reads. Written only by the engine's frame
/// update and the scene manager (play mode, pause, time scale); scene
/// execution thread only.
class Time {
public:
    /// Scaled frame delta in seconds (0 while paused or frozen by a modal UI).
    static float s_DeltaTime;
    static float s_UnscaledDeltaTime;
    /// Scaled play time in seconds.
    static float s_Time;
    static float s_UnscaledTime;
    static uint64_t s_FrameCount;
    static bool s_Paused;
    static float s_TimeScale;
    /// Fixed step of scenes without a physics world (1/60 s); nothing writes it.
    static float s_FixedDeltaTime;

    Time() = delete;

    /// Moves the clock on by one frame of `unscaledDelta` seconds (negative
    /// counts as 0): the scaled delta follows pause and time scale. `frozen`
    /// (a modal UI) keeps game time still: delta 0 and play time unchanged,
    /// while unscaled time and the frame count move on.
    static void advance(float unscaledDelta, bool frozen = false);

    /// Starts play time over: times and frame count zero, not paused, the
    /// given scale.
    static void restart(float timeScale);
};

} // namespace Solvarin
