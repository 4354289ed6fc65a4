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
};

} // namespace Solvarin
