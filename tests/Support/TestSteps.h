#pragma once

// The time steps many tests advance their scenes by, one definition for every test of a target.

namespace Solvarin::Testing {

/// One frame at 60 Hz, the step of the physics, character and first-person tests.
inline constexpr float kFrameStep = 1.0f / 60.0f;

/// The step the animation tests play clips and state machines by.
inline constexpr float kAnimationStep = 0.05f;

} // namespace Solvarin::Testing
