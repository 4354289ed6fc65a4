/*
 * Keeps a volume's playback clock and look settings within fixed ranges. At start the settings are
 * sanitized, then playback is rewound unless restorePlayback has already set it, and each later
 * update adds scaled frame time to the clock. Reloading and restoring both mark the frame as
 * awaited again.
 */
#include "Scene/Components/VolumeEffect.h"

#include "Scene/Entity.h"
#include "Core/UUID.h"
#include "Scene/Components/Light.h"
#include "Scene/Scene.h"

#include <algorithm>
#include <cmath>

namespace Solvarin {

namespace {

// std::clamp passes NaN through, so the finite test comes first. An infinite value also takes the
// fallback, not the nearer limit.
float clampOr(float value, float low, float high, float fallback)
{
    return std::isfinite(value) ? std::clamp(value, low, high) : fallback;
}

} // namespace

void VolumeEffect::sanitize()
{
    playbackRate = clampOr(playbackRate, 0.01f, 8.0f, 1.0f);
    densityScale = clampOr(densityScale, 0.0f, 10000.0f, 15.0f);
    emissionStrength = clampOr(emissionStrength, 0.0f, 10000.0f, 14.0f);
    flameAbsorption = clampOr(flameAbsorption, 0.0f, 100.0f, 1.5f);
    for (float* c : {&smokeColor.x, &smokeColor.y, &smokeColor.z})
        *c = clampOr(*c, 0.0f, 1.0f, 0.42f);
    for (float* c : {&emissionTint.x, &emissionTint.y, &emissionTint.z})
        *c = clampOr(*c, 0.0f, 20.0f, 1.0f);
    temperatureScale = clampOr(temperatureScale, 0.0f, 10000.0f, 2200.0f);
    temperatureOffset = clampOr(temperatureOffset, 0.0f, 12000.0f, 800.0f);
    anisotropy = clampOr(anisotropy, -0.85f, 0.85f, 0.2f);
    heatDistortion = clampOr(heatDistortion, 0.0f, 0.04f, 0.004f);
    maxDistance = clampOr(maxDistance, 1.0f, 10000.0f, 70.0f);
    lightIntensity = clampOr(lightIntensity, 0.0f, 100000.0f, 80.0f);
    // Integers cannot be NaN, so a plain clamp is enough. Zero shadow steps stay allowed, while
    // ray steps never fall below 16.
    raySteps = std::clamp(raySteps, 16u, 256u);
    shadowSteps = std::min(shadowSteps, 12u);
    time = clampOr(time, 0.0f, 100000000.0f, 0.0f);
}

void VolumeEffect::OnStart()
{
    sanitize();
    // A restore made before the start has already set time and both flags. Rewinding here would
    // lose the restored position.
    if (m_playbackSet)
        return;
    playing = playOnStart;
    time = 0.0f;
    finished = !playOnStart;
}

void VolumeEffect::reload()
{
    m_awaitingFrame = true;
    m_cachedAssetPath = asset;
}

void VolumeEffect::restorePlayback(float seconds, bool playingValue, bool finishedValue)
{
    time = std::isfinite(seconds) && seconds > 0.0f ? seconds : 0.0f;
    finished = false;
    m_playbackSet = true;
    m_awaitingFrame = true;
    updateLight();
    playing = playingValue;
    finished = finishedValue;
}

void VolumeEffect::updateLight()
{
    Entity* entity = getEntity();
    if (linkedLight.empty() || !entity || !entity->getScene())
        return;
    UUID id {0};
    if (!UUID::TryParse(linkedLight, id))
        return;
    Entity* target = entity->getScene()->findEntity(id);
    Light* light = target ? target->getComponent<Light>() : nullptr;
    if (!light)
        return;
    // No volume is loaded here, so there is no frame emission to follow.
    light->intensity = 0.0f;
}

void VolumeEffect::advance(float dt)
{
    if (!playing || finished || !std::isfinite(dt) || dt <= 0.0f)
        return;
    // At rate 2 a frame of 0.5 s moves the clock by 1 s.
    time = std::max(time + dt * playbackRate, 0.0f);
}

} // namespace Solvarin
