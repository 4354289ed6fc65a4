/*
 * Packs the environment settings and the frame's state into the float block that the shaders read,
 * and turns the main light through the day. The day-night functions chain from hours to sun
 * position to light rotation. ApplyDayNightSun has to run before updateEnvironmentUniforms in a
 * frame, because the update takes the sun's height from the main light and dims the ambient terms
 * by it. Apart from those two, the functions here work on their arguments and leave scene and GPU
 * state alone.
 */
#include "Rendering/Resources/EnvironmentUniforms.h"

#include "Rendering/Environment/EnvironmentLighting.h"
#include "Rendering/Environment/EnvironmentStage.h"
#include "Rendering/GPU/Buffer.h"
#include "Rendering/GPU/Texture.h"
#include "Rendering/Renderer.h"
#include "Rendering/Resources/SunAtmosphereState.h"
#include "Rendering/ShaderValues.h"
#include "Rendering/Targets/DefaultGPUObjects.h"
#include "Rendering/Textures/Texture2D.h"
#include "Scene/Components/Lights/Light.h"
#include "Scene/Entity.h"
#include "Scene/Transform.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <numbers>

namespace Solvarin {
namespace {

float smoothstep(float e0, float e1, float x)
{
    const float t = std::clamp((x - e0) / (e1 - e0), 0.0f, 1.0f);
    return t * t * (3.0f - 2.0f * t);
}

float clampTo(float v, float lo, float hi)
{
    // NaN reaches the shaders as the lower bound.
    return v > lo ? (v < hi ? v : hi) : lo;
}

} // namespace

SunModulation ComputeSunModulation(float h)
{
    h = std::clamp(h, -1.0f, 1.0f);
    // Three curves over the sun's height. At h = 0, light has t = 0.08 / 0.2 = 0.4 and so 0.16 *
    // 2.2 = 0.352, which makes indirectDiffuse about 0.404.
    const float day = smoothstep(-0.1f, 0.24f, h);
    const float light = smoothstep(-0.08f, 0.12f, h);
    const float night = 1.0f - light;
    // Rises up to h = 0.04, where it reaches 1, then fades out by 0.58, so the warm tint belongs
    // to a low sun.
    const float golden = smoothstep(-0.1f, 0.04f, h) * (1.0f - smoothstep(0.04f, 0.58f, h));
    const float g = 0.55f * golden;
    const float keep = 1.0f - g;
    SunModulation m;
    // Mixes a day and a night colour by light, then replaces up to 55 percent of the mix with a
    // warm tone. With the sun overhead the result is (0.48, 0.58, 0.72); far below the horizon it
    // is (0.025, 0.035, 0.07).
    m.ambientColor = {keep * (0.48f * light + 0.025f * night) + 0.62f * g,
        keep * (0.58f * light + 0.035f * night) + 0.34f * g, keep * (0.72f * light + 0.07f * night) + 0.2f * g};
    // The constant parts are floors that keep some light at night. The sun bounce has no floor and
    // reaches 0.
    m.daylight = 0.055f + 0.945f * day;
    m.indirectDiffuse = 0.08f + 0.92f * light;
    m.groundBounce = 0.18f + 0.82f * light;
    m.sunBounce = smoothstep(-0.03f, 0.16f, h);
    return m;
}

std::array<float, 12> EnvironmentRotationColumns(const Math::Vector3& degrees)
{
    const float toRadians = std::numbers::pi_v<float> / 180.0f;
    // Halved because the sines and cosines build a quaternion, which is then expanded into matrix
    // columns.
    const float a = degrees.x * toRadians * 0.5f;
    const float b = degrees.y * toRadians * 0.5f;
    const float c = degrees.z * toRadians * 0.5f;
    const float ca = std::cos(a), sa = std::sin(a);
    const float cb = std::cos(b), sb = std::sin(b);
    const float cc = std::cos(c), sc = std::sin(c);
    const float w = ca * cb * cc + sa * sb * sc;
    const float x = sa * cb * cc - ca * sb * sc;
    const float y = ca * sb * cc + sa * cb * sc;
    const float z = ca * cb * sc - sa * sb * cc;
    // A y angle of 90 degrees makes y and w both about 0.707, so the first column is (0, 0, -1):
    // +X turns to -Z. The zeros pad each column to four floats.
    return {1 - 2 * (y * y + z * z), 2 * (x * y + z * w), 2 * (x * z - y * w), 0, //
        2 * (x * y - z * w), 1 - 2 * (x * x + z * z), 2 * (y * z + x * w), 0, //
        2 * (x * z + y * w), 2 * (y * z - x * w), 1 - 2 * (x * x + y * y), 0};
}

std::array<float, kEnvironmentUniformBytes / 4> PackEnvironmentUniforms(
    const SceneEnvironmentSettings& s, const EnvironmentUniformInputs& in)
{
    // Working copies, so the modulation changes this frame's block and not the stored settings.
    float ibl = s.iblIntensity;
    Math::Vector3 ambient = s.ambientColor;
    float ambientIntensity = s.ambientIntensity;
    float indirect = s.indirectDiffuseIntensity;
    float skyBounce = s.skyBounceIntensity;
    float groundBounce = s.groundBounceIntensity;
    float sunBounce = s.sunBounceIntensity;
    if (s.autoSunColor && s.skyMode == 0) {
        const SunModulation m = ComputeSunModulation(in.sunHeight);
        ibl *= m.daylight;
        ambient = {ambient.x * m.ambientColor.x, ambient.y * m.ambientColor.y, ambient.z * m.ambientColor.z};
        // Ambient colour and intensity are both scaled, so their product falls faster at night
        // than either factor alone.
        ambientIntensity *= m.daylight;
        skyBounce *= m.daylight;
        indirect *= m.indirectDiffuse;
        groundBounce *= m.groundBounce;
        sunBounce *= m.sunBounce;
    }
    std::array<float, kEnvironmentUniformBytes / 4> b {};
    // The slot numbers are the contract with the shaders. Clamps apply after modulation; exposure,
    // IBL intensity, sky intensity and tint pass through as they are.
    b[0] = s.exposureEV;
    b[1] = ibl;
    b[2] = s.skyIntensity;
    b[3] = clampTo(s.blurLevel, 0.0f, 12.0f);
    b[4] = clampTo(ambient.x, 0.0f, 8.0f);
    b[5] = clampTo(ambient.y, 0.0f, 8.0f);
    b[6] = clampTo(ambient.z, 0.0f, 8.0f);
    b[7] = clampTo(ambientIntensity, 0.0f, 8.0f);
    b[8] = clampTo(indirect, 0.0f, 8.0f);
    b[9] = clampTo(skyBounce, 0.0f, 8.0f);
    b[10] = clampTo(groundBounce, 0.0f, 8.0f);
    b[11] = clampTo(sunBounce, 0.0f, 8.0f);
    b[12] = s.tint.x;
    b[13] = s.tint.y;
    b[14] = s.tint.z;
    b[15] = clampTo(s.saturation, 0.0f, 4.0f);
    // The lower bound keeps contrast above zero, unlike the other clamped slots.
    b[16] = clampTo(s.contrast, 0.1f, 3.0f);
    b[17] = flag(in.prefilteredMips);
    b[18] = flag(s.skyboxVisible);
    b[19] = flag(in.hdrSceneColor);
    b[20] = s.skyMode == 1 ? 1.0f : 0.0f;
    b[21] = static_cast<float>(in.shadowDebugMode);
    b[22] = flag(in.sourceEnvironment);
    b[23] = flag(s.skyboxLighting);
    const auto rotation = EnvironmentRotationColumns(s.rotation);
    // Slots 24 to 35 hold the rotation and fill the block to its end.
    std::copy(rotation.begin(), rotation.end(), b.begin() + 24);
    return b;
}

bool IsSourceEnvironment(const std::string& source, bool isLoadedTexture)
{
    if (source.empty() || source == EnvironmentLighting::kBuiltinSky || !isLoadedTexture)
        return false;
    // Must agree with the extension test in loadEnvironmentMap, which loads no source image for
    // such a path.
    return std::filesystem::path(source).extension() != ".senv";
}

float DayNightHours(const SceneEnvironmentSettings& settings, float runningSeconds)
{
    float t = settings.timeOfDayHours;
    // The floor of one second avoids a division by zero. Starting at 6:00 with a 120-second day,
    // 30 seconds add 6 hours and give noon.
    if (settings.dayNightAnimate)
        t += runningSeconds * 24.0f / std::max(settings.dayLengthSeconds, 1.0f);
    return WrapTimeOfDayHours(t);
}

Math::Vector3 DayNightSunPosition(float hours, float azimuthDegrees)
{
    // Shifted by six hours so that 6:00 is angle 0, 12:00 a quarter turn and 18:00 a half turn. At
    // 6:00 an azimuth of 0 points to +Z and 90 to +X.
    const float theta = (WrapTimeOfDayHours(hours) - 6.0f) / 24.0f * 2.0f * std::numbers::pi_v<float>;
    const float a = azimuthDegrees * std::numbers::pi_v<float> / 180.0f;
    const Math::Vector3 up {0.0f, 1.0f, 0.0f};
    Math::Vector3 p {std::sin(a) * std::cos(theta), std::sin(theta), std::cos(a) * std::cos(theta)};
    const float lengthSquared = p.x * p.x + p.y * p.y + p.z * p.z;
    // Written as a negated comparison so that a NaN from the inputs also ends in the upward
    // fallback.
    if (!(lengthSquared > 0.0f))
        return up;
    const float length = std::sqrt(lengthSquared);
    if (!(length > 1e-6f))
        return up;
    return {p.x / length, p.y / length, p.z / length};
}

Math::Quaternion DayNightSunRotation(float hours, float azimuthDegrees)
{
    const Math::Vector3 sun = DayNightSunPosition(hours, azimuthDegrees);
    const Math::Vector3 forward {-sun.x, -sun.y, -sun.z};
    const Math::Vector3 up {0.0f, 1.0f, 0.0f};
    // Within about 11 degrees of vertical, forward is nearly parallel to up, and the look rotation
    // would have no stable side axis. Another reference is used around noon and midnight.
    const Math::Vector3 reference = std::fabs(forward.y) > 0.98f ? Math::Vector3 {0.0f, 0.0f, -1.0f} : up;
    return Math::Quaternion::LookRotation(forward, reference);
}

void ApplyDayNightSun(const SceneEnvironmentSettings& settings, Light* mainLight, float runningSeconds)
{
    // Point and spot lights are left alone, since the rotation stands for a sun direction.
    if (!settings.dayNightCycle || !mainLight || mainLight->type != Light::Type::Directional)
        return;
    Entity* entity = mainLight->getEntity();
    if (!entity || !entity->getTransform())
        return;
    const float hours = DayNightHours(settings, runningSeconds);
    entity->getTransform()->setRotation(DayNightSunRotation(hours, settings.sunAzimuthDegrees));
}

// Environment stage ------------------------------------------------------------

void EnvironmentStage::updateEnvironmentUniforms()
{
    // The copy at the end writes the full 144 bytes, so a missing, unmapped or shorter buffer is
    // skipped.
    GPU::Buffer* buffer = m_renderer.m_environmentUniformBuffer.get();
    if (!buffer || !buffer->contents() || buffer->length() < kEnvironmentUniformBytes)
        return;
    const SceneEnvironmentSettings& settings = m_lighting.settings();
    EnvironmentUniformInputs inputs;
    inputs.shadowDebugMode = m_lighting.getShadowDebugMode();
    // Without a directional main light the sun state points straight down: the sun counts as overhead.
    const SunAtmosphereState sun = BuildSunAtmosphereState(Light::s_MainLight, settings.autoSunColor);
    // The direction is the way the light travels, so a sun overhead has y = -1 and height 1.
    inputs.sunHeight = std::clamp(-sun.direction.y, -1.0f, 1.0f);
    const auto& prefiltered = m_lighting.getIBLPrefiltered();
    inputs.prefilteredMips = m_lighting.hasIBL() && m_lighting.getIBLIrradiance() && prefiltered
        && m_lighting.getIBLBRDFLUT() && prefiltered->mipmapLevelCount() > 1;
    inputs.hdrSceneColor = m_renderer.m_hdrTargets;
    const auto& texture = m_lighting.getTexture();
    const DefaultGPUObjects& defaults = m_renderer.defaults();
    // loadEnvironmentMap sets one of these defaults when it has no source image, so they do not
    // count as loaded.
    const bool loaded
        = texture && texture != defaults.defaultSkyTexture() && texture != defaults.whiteTexture();
    inputs.sourceEnvironment = IsSourceEnvironment(m_lighting.getSource(), loaded);
    const auto block = PackEnvironmentUniforms(settings, inputs);
    std::memcpy(buffer->contents(), block.data(), kEnvironmentUniformBytes);
}

} // namespace Solvarin
