#pragma once

#include "Core/Math/Vector3.h"

#include <array>
#include <cstddef>

namespace Solvarin {

class Light;

/// Bytes of a frame slot's sun buffer: direction, intensity, colour, angular radius.
constexpr size_t kSunBufferBytes = 32;

/// The sun as the sky and the lit passes see it.
struct SunAtmosphereState {
    /// Direction the light travels (unit length).
    Math::Vector3 direction {0.0f, -1.0f, 0.0f};
    Math::Vector3 color {1.0f, 1.0f, 1.0f};
    float intensity = 0.0f;
};

/// The state of `light` when it is directional (defaults otherwise). With `autoSunColor` the colour is
/// tinted by a black-body temperature that warms towards the horizon and the intensity fades out as the
/// sun sets.
SunAtmosphereState BuildSunAtmosphereState(const Light* light, bool autoSunColor);

/// The sun buffer for the frame's main directional light (null: none). Without a light the buffer points
/// up with intensity 0, white, radius 0.
std::array<float, kSunBufferBytes / 4> PackSunBuffer(const Light* mainLight, bool autoSunColor);

} // namespace Solvarin
