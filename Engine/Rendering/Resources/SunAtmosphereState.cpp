/*
 * Turns a directional light into the eight floats of the sun buffer and copies them into the
 * renderer's light uniform buffer. The light's rotation gives the direction, whose height then
 * drives both the automatic colour and the fade at sunset. Packing adds the angular radius and
 * handles a missing or non-directional light itself, before the state is built.
 */
#include "Rendering/Resources/SunAtmosphereState.h"

#include "Rendering/Environment/EnvironmentStage.h"
#include "Rendering/GPU/Buffer.h"
#include "Rendering/Renderer.h"
#include "Scene/Components/Lights/Light.h"
#include "Scene/Entity.h"
#include "Scene/Transform.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Solvarin {

namespace {

float smooth(float x)
{
    return x * x * (3.0f - 2.0f * x);
}

float saturate(float x)
{
    return std::clamp(x, 0.0f, 1.0f);
}

// Black-body colour of `kelvin` as 0..1 channel factors.
Math::Vector3 kelvinTint(float kelvin)
{
    const float t = kelvin / 100.0f;
    float red, green, blue;
    if (t <= 66.0f) {
        red = 255.0f;
        green = 99.4708f * std::log(t) - 161.11957f;
        // The cut at 19 also keeps the logarithm's argument positive.
        blue = t <= 19.0f ? 0.0f : 138.51773f * std::log(t - 10.0f) - 305.0448f;
    } else {
        red = 329.69873f * std::pow(t - 60.0f, -0.13320476f);
        green = 288.12216f * std::pow(t - 60.0f, -0.075514846f);
        blue = 255.0f;
    }
    return {saturate(red / 255.0f), saturate(green / 255.0f), saturate(blue / 255.0f)};
}

} // namespace

SunAtmosphereState BuildSunAtmosphereState(const Light* light, bool autoSunColor)
{
    SunAtmosphereState state;
    if (!light || light->type != Light::Type::Directional)
        return state;
    const Entity* entity = light->getEntity();
    const Transform* transform = entity ? entity->getTransform() : nullptr;
    Math::Vector3 direction = transform ? transform->getRotation() * Math::Vector3 {0.0f, 0.0f, -1.0f}
                                        : Math::Vector3 {0.0f, -1.0f, 0.0f};
    const float length = std::sqrt(direction.x * direction.x + direction.y * direction.y + direction.z * direction.z);
    // NaN rotations fail the test too and fall back to straight down.
    if (!(length > 1e-6f))
        direction = {0.0f, -1.0f, 0.0f};
    else
        direction = {direction.x / length, direction.y / length, direction.z / length};
    state.direction = direction;
    state.color = light->color;
    // A suppressed light keeps its direction and colour; only its intensity drops to 0.
    state.intensity = light->runtimeSuppressed ? 0.0f : light->intensity;
    if (!autoSunColor)
        return state;
    // The direction points away from the sun, so -y is the sine of its elevation: 1 overhead, 0 at
    // the horizon, negative below.
    const float e = std::clamp(-direction.y, -1.0f, 1.0f);
    // Warmth runs from 0 at e = 0.02 to 1 at 0.62, which spans 2200 to 6500 K; e = 0.32 gives 0.5
    // and so 4350 K.
    const float warmth = smooth(saturate((e - 0.02f) / 0.6f));
    const Math::Vector3 tint = kelvinTint(2200.0f + 4300.0f * warmth);
    state.color = {state.color.x * tint.x, state.color.y * tint.y, state.color.z * tint.z};
    // Reaches 0 at e = -0.06 and 1 at 0.10, while `day` climbs from -0.03 to 0.22. At e = 0 they
    // are about 0.316 and 0.040, leaving roughly 3.7% of the intensity.
    const float horizon = smooth(saturate((e + 0.06f) / 0.16f));
    const float day = smooth(saturate((e + 0.03f) * 4.0f));
    state.intensity = horizon * (0.08f + 0.92f * day) * state.intensity;
    return state;
}

std::array<float, kSunBufferBytes / 4> PackSunBuffer(const Light* mainLight, bool autoSunColor)
{
    if (!mainLight || mainLight->type != Light::Type::Directional)
        return {0.0f, 1.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f, 0.0f};
    const SunAtmosphereState sun = BuildSunAtmosphereState(mainLight, autoSunColor);
    // Half the source angle in radians: 0.5 degrees gives about 0.00436.
    const float radius = mainLight->sourceAngleDegrees * 0.017453292f * 0.5f;
    return {sun.direction.x, sun.direction.y, sun.direction.z, sun.intensity, sun.color.x, sun.color.y,
        sun.color.z, radius};
}

void EnvironmentStage::writeSunBuffer(const Light* mainLight)
{
    GPU::Buffer* buffer = m_renderer.m_lightUniformBuffer.get();
    if (!buffer || buffer->length() < kSunBufferBytes || !buffer->contents())
        return;
    const auto block = PackSunBuffer(mainLight, m_lighting.settings().autoSunColor);
    std::memcpy(buffer->contents(), block.data(), kSunBufferBytes);
}

} // namespace Solvarin
