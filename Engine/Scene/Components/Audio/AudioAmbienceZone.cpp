#include "Scene/Components/Audio/AudioAmbienceZone.h"

#include "Scene/Components/Audio/AudioSource.h"
#include "Audio/AudioSystem.h"
#include "Audio/AudioZoneGeometry.h"
#include "Scene/ComponentParameters.h"
#include "Scene/Entity.h"
#include "Scene/Transform.h"
#include "Scene/SceneManager.h"

#include <algorithm>
#include <cmath>

namespace Solvarin {

namespace {
// The smoothed weight snaps to its target once this close.
constexpr float kSnapEpsilon = 1e-4f;

// Outside play mode the source's volume is authored data that scene documents
// save, so the zone leaves it alone there.
bool drivesSources()
{
    return SceneManager::getInstance().isPlaying();
}
} // namespace

void AudioAmbienceZone::OnStart()
{
    startSource();
}

void AudioAmbienceZone::OnEnable()
{
    startSource();
}

void AudioAmbienceZone::OnDisable()
{
    AudioSource* current = liveSource();
    if (current && drivesSources())
        current->volume = 0.0f;
    weight = 0.0f;
}

void AudioAmbienceZone::startSource()
{
    AudioSource* current = liveSource();
    if (current && drivesSources())
        current->volume = 0.0f;
}

AudioSource* AudioAmbienceZone::liveSource()
{
    const Entity* entity = getEntity();
    if (!entity) {
        source = nullptr;
        return nullptr;
    }
    // The pointer is not owned: take it from the entity again before each use,
    // since the source may have been removed since it was remembered.
    source = entity->getComponent<AudioSource>();
    return source;
}

float AudioAmbienceZone::targetWeight() const
{
    const Entity* entity = getEntity();
    const Transform* transform = entity ? entity->getTransform() : nullptr;
    if (!transform)
        return 0.0f;
    const Math::Vector3 local = AudioZoneGeometry::toLocal(
        transform->getWorldMatrix(), AudioSystem::getInstance().getListenerPosition());
    const Math::Vector3 scale = transform->getScale();
    float distance = AudioZoneGeometry::boxDistance(local, center, size, scale);
    for (const Region& region : additionalRegions)
        distance
            = std::min(distance, AudioZoneGeometry::boxDistance(local, region.center, region.size, scale));
    return AudioZoneGeometry::weightAt(distance, blendDistance);
}

void AudioAmbienceZone::OnUpdate(float dt)
{
    AudioSource* current = liveSource();
    const Entity* entity = getEntity();
    if (!entity || !entity->getTransform())
        return;

    const float target = targetWeight();
    const float step = std::max(dt, 0.0f);
    // A zero time constant (only reachable by writing the field directly) follows at once
    // instead of dividing by zero.
    float k = fadeTime > 0.0f ? 1.0f - std::exp(-step / fadeTime) : (step > 0.0f ? 1.0f : 0.0f);
    k = std::isfinite(k) ? std::clamp(k, 0.0f, 1.0f) : 0.0f;
    weight += (target - weight) * k;
    if (std::fabs(weight - target) <= kSnapEpsilon)
        weight = target;

    if (current)
        current->volume = std::max(maxVolume * weight * volumeScale, 0.0f);
}

void AudioAmbienceZone::OnCreate()
{
    ComponentParameters::bindFloat(this, "audio.zoneWeight", &zoneWeightParameter);
}

float AudioAmbienceZone::zoneWeightParameter(const Component* zone)
{
    const auto* ambience = dynamic_cast<const AudioAmbienceZone*>(zone);
    return ambience ? ambience->weight : 0.0f;
}

} // namespace Solvarin
