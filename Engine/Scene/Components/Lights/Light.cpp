/*
 * Tracks the main light, limits settings as they are set, and computes colour from temperature,
 * direction and distance falloff. A directional light claims the empty main slot on creation and
 * gives it up on destruction; no other existing light is promoted then. The spot factory builds on
 * the point factory. Fields are public, so direct writes bypass the limits in the setters.
 */
#include "Scene/Components/Lights/Light.h"

#include "Scene/Entity.h"
#include "Core/Math/Quaternion.h"
#include "Scene/Transform.h"

#include <algorithm>
#include <cmath>

namespace Solvarin {

Light* Light::s_MainLight = nullptr;

namespace {

float channel(float value)
{
    return std::clamp(value / 255.0f, 0.0f, 1.0f);
}

} // namespace

Light::~Light()
{
    if (s_MainLight == this)
        s_MainLight = nullptr;
}

void Light::OnCreate()
{
    // The type is read only at this moment; a light made directional later does not claim the slot
    // here.
    if (type == Type::Directional && !s_MainLight)
        s_MainLight = this;
}

void Light::OnDestroy()
{
    if (s_MainLight == this)
        s_MainLight = nullptr;
}

void Light::setColorTemperature(float kelvin)
{
    temperatureK = std::clamp(kelvin, 1000.0f, 25000.0f);
    color = KelvinToRGB(temperatureK);
}

Math::Vector3 Light::KelvinToRGB(float kelvin)
{
    // The fit works in hundreds of kelvin on a 0..255 scale. At 1000 K, t = 10: red is 255, green
    // about 67.9 and blue 0, which `channel` turns into (1, 0.27, 0).
    const double t = kelvin / 100.0;
    double red, green, blue;
    if (t <= 66.0) {
        red = 255.0;
        green = 99.4708 * std::log(t) - 161.11957;
        // The blue curve is already slightly below zero at t = 19, and its logarithm has no finite
        // value at t = 10 or less.
        blue = t <= 19.0 ? 0.0 : 138.51773 * std::log(t - 10.0) - 305.0448;
    } else {
        red = 329.69873 * std::pow(t - 60.0, -0.13320476);
        green = 288.12216 * std::pow(t - 60.0, -0.075514846);
        blue = 255.0;
    }
    return {channel(float(red)), channel(float(green)), channel(float(blue))};
}

void Light::setCascadeSplits(const std::array<float, 4>& splits)
{
    cascadeSplits[0] = std::clamp(splits[0], 0.0f, 1.0f);
    // Compares with the stored, already clamped split, so the order holds: {0.5, 0.2, 1.4, 0.9}
    // becomes {0.5, 0.5, 1, 1}.
    for (size_t i = 1; i < splits.size(); ++i)
        cascadeSplits[i] = std::clamp(std::max(splits[i], cascadeSplits[i - 1]), 0.0f, 1.0f);
}

void Light::setShadowRange(float nearPlane, float farPlane)
{
    // `fmax` returns the other operand for NaN, so a NaN near plane becomes 0.001. The far plane
    // builds on the corrected near one: 0 and 0 give 0.001 and 0.101.
    shadowNearPlane = std::fmax(nearPlane, 0.001f);
    shadowFarPlane = std::fmax(farPlane, shadowNearPlane + 0.1f);
}

void Light::setCascadeCount(uint8_t count)
{
    cascadeCount = std::clamp<uint8_t>(count, 1, 4);
}

void Light::setAreaSize(const Math::Vector2& size)
{
    areaSize = {std::fmax(size.x, 0.0f), std::fmax(size.y, 0.0f)};
}

Math::Vector3 Light::getDirection() const
{
    const Entity* entity = getEntity();
    const Transform* t = entity ? entity->getTransform() : nullptr;
    if (!t)
        return Math::Vector3::Down;
    return t->getRotation() * Math::Vector3::Forward;
}

float Light::calculateAttenuation(float distance) const
{
    if (type == Type::Directional)
        return 1.0f;
    if (distance > range)
        return 0.0f;
    if (falloff == 1) {
        // With the default coefficients, distance 5 gives 1 + 0.45 + 0.8 = 2.25, a factor of about
        // 0.44.
        const float denominator = attenuationConstant + attenuationLinear * std::fmax(distance, 0.001f)
            + attenuationQuadratic * distance * distance;
        // Coefficients can be set to zero or below, so a tiny or negative sum yields no light.
        return denominator > 1e-6f ? 1.0f / denominator : 0.0f;
    }
    return std::clamp(1.0f - distance / range, 0.0f, 1.0f);
}

std::unique_ptr<Light> Light::CreateDirectionalLight(
    const Math::Vector3& /*direction*/, const Math::Vector3& color, float intensity)
{
    auto light = std::make_unique<Light>();
    light->color = color;
    light->temperatureK = 6500.0f;
    light->intensity = std::fmax(intensity, 0.0f);
    return light;
}

std::unique_ptr<Light> Light::CreatePointLight(const Math::Vector3& color, float intensity, float range)
{
    auto light = std::make_unique<Light>();
    light->type = Type::Point;
    light->color = color;
    light->intensity = std::fmax(intensity, 0.0f);
    light->range = std::fmax(range, 0.0f);
    light->shadowNearPlane = 0.02f;
    // The floor of 0.12 keeps the far plane 0.1 beyond the near plane of 0.02, the same gap
    // `setShadowRange` keeps.
    light->shadowFarPlane = std::fmax(range, 0.12f);
    return light;
}

std::unique_ptr<Light> Light::CreateSpotLight(
    float angleDegrees, const Math::Vector3& color, float intensity, float range)
{
    auto light = CreatePointLight(color, intensity, range);
    light->type = Type::Spot;
    light->spotAngle = std::clamp(angleDegrees, 0.0f, 180.0f);
    // Uses the requested angle, not the clamped one: 200 degrees gives an outer cone of 180 and an
    // inner one of 140.
    light->innerSpotAngle = std::fmin(light->spotAngle, std::fmax(angleDegrees * 0.7f, 0.0f));
    return light;
}

} // namespace Solvarin
