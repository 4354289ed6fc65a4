#pragma once

#include "Core/Math/Quaternion.h"
#include "Core/Math/Vector3.h"
#include "Rendering/Environment/SceneEnvironmentSettings.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace Solvarin {

class Light;

/// Bytes of the environment uniform block the main pass and the sky read.
constexpr size_t kEnvironmentUniformBytes = 144;

/// How the sun's height scales the ambient terms while the built-in sky follows the sun.
struct SunModulation {
    /// Multiplies the ambient colour per channel.
    Math::Vector3 ambientColor {1.0f, 1.0f, 1.0f};
    /// Multiplies the IBL, ambient and sky-bounce intensities.
    float daylight = 1.0f;
    float indirectDiffuse = 1.0f;
    float groundBounce = 1.0f;
    float sunBounce = 1.0f;
};

/// The factors for a sun height `h` (the negated vertical of the sun's direction: 1 overhead, -1 below),
/// clamped to [-1, 1].
SunModulation ComputeSunModulation(float h);

/// What the environment block takes besides the settings.
struct EnvironmentUniformInputs {
    int32_t shadowDebugMode = 0;
    /// Sun height as `ComputeSunModulation` takes it.
    float sunHeight = 1.0f;
    /// The IBL set is ready, the irradiance, prefiltered and BRDF textures exist and the prefiltered cube
    /// has more than one level.
    bool prefilteredMips = false;
    /// The frame renders into a high-dynamic-range scene colour.
    bool hdrSceneColor = false;
    /// The environment is a source image (neither cooked nor the built-in sky).
    bool sourceEnvironment = false;
};

/// The 144-byte block: 36 little-endian floats in the shaders' order, with the sun modulation applied when
/// `autoSunColor` is on and `skyMode` is 0, and each slot's clamp.
std::array<float, kEnvironmentUniformBytes / 4> PackEnvironmentUniforms(
    const SceneEnvironmentSettings& settings, const EnvironmentUniformInputs& inputs);

/// The three columns (x, y, z, 0) of the rotation of Euler angles in degrees (Z x Y x X).
std::array<float, 12> EnvironmentRotationColumns(const Math::Vector3& degrees);

/// True when the environment named `source` with the current texture `isLoadedTexture` counts as a source
/// image: not empty, not the built-in sky, not a ".senv" file.
bool IsSourceEnvironment(const std::string& source, bool isLoadedTexture);

/// The time of day of the sun for this frame: the stored hours, advanced by `runningSeconds` over a day of
/// `dayLengthSeconds` when `dayNightAnimate` is on, wrapped into [0, 24).
float DayNightHours(const SceneEnvironmentSettings& settings, float runningSeconds);

/// Unit vector towards the sun at `hours`: on the horizon towards the azimuth at 6:00, overhead at 12:00,
/// on the opposite horizon at 18:00 (+Y up).
Math::Vector3 DayNightSunPosition(float hours, float azimuthDegrees);

/// The rotation that turns a directional light's forward axis away from the sun at `hours`.
Math::Quaternion DayNightSunRotation(float hours, float azimuthDegrees);

/// Turns the main directional light's entity to the sun of the time of day; nothing when the cycle is off
/// or the light is null, not directional or without an entity. The frame driver calls it once per view
/// after choosing the main light.
void ApplyDayNightSun(const SceneEnvironmentSettings& settings, Light* mainLight, float runningSeconds);

} // namespace Solvarin
