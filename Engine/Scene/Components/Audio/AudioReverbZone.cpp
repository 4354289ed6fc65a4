/*
 * Turns the listener's distance to a box into a reverb weight and submits it to the audio system
 * on each update, keyed by this component's instance id. Disabling, destroying or clearing the
 * snapshot withdraws that submission under the same id. The debug drawing shows the box and the
 * band over which the weight fades.
 */
#include "Scene/Components/Audio/AudioReverbZone.h"

#include "Audio/AudioSystem.h"
#include "Audio/AudioZoneGeometry.h"
#include "Scene/Entity.h"
#include "Scene/Transform.h"
#include "Core/DebugDraw.h"

#include <cmath>

namespace Solvarin {

void AudioReverbZone::OnUpdate(float)
{
    Entity* entity = getEntity();
    if (!entity || snapshot.empty()) {
        weight = 0.0f;
        // A submission from an earlier frame may still be registered, so zeroing the weight alone
        // would leave it in place.
        removeSubmission();
        return;
    }
    const Transform* transform = entity->getTransform();
    if (!transform)
        return;
    const Math::Vector3 local = AudioZoneGeometry::toLocal(
        transform->getWorldMatrix(), AudioSystem::getInstance().getListenerPosition());
    const float distance = AudioZoneGeometry::boxDistance(local, center, size, transform->getScale());
    weight = AudioZoneGeometry::weightAt(distance, blendDistance);
    AudioSystem::getInstance().submitReverbZone(getInstanceId(), snapshot, weight, priority, fadeTime);
}

void AudioReverbZone::OnDisable()
{
    removeSubmission();
    weight = 0.0f;
}

void AudioReverbZone::OnDestroy()
{
    removeSubmission();
}

void AudioReverbZone::removeSubmission()
{
    AudioSystem::getInstance().removeReverbZone(getInstanceId());
}

void AudioReverbZone::debugDraw(DebugDraw* renderer) const
{
    const Entity* entity = getEntity();
    const Transform* transform = entity ? entity->getTransform() : nullptr;
    if (!renderer || !transform)
        return;
    const Math::Matrix4x4& world = transform->getWorldMatrix();
    const Math::Vector4 color = weight > 0.01f ? Math::Vector4 {0.15f, 1.0f, 0.55f, 1.0f}
                                               : Math::Vector4 {0.15f, 0.85f, 1.0f, 1.0f};
    renderer->drawBox(world, center, size, color);
    // Written as a negation so that a NaN distance also stops here, as zero and negative ones do.
    if (!(blendDistance > 0.0f))
        return;
    // The blend band is measured in world metres; the box is drawn in local space.
    const Math::Vector3 scale = transform->getScale();
    // Converts the band to local units, once for each side. With extent 8, blendDistance 1.5 and
    // scale 2 the result is 9.5, or 19 m in the world against the box's 16 m: 1.5 m a side. The
    // absolute value handles mirrored axes and the floor avoids dividing by zero.
    const auto grown = [this](float extent, float axisScale) {
        return extent + 2.0f * blendDistance / std::max(std::fabs(axisScale), 1e-4f);
    };
    const Math::Vector3 blendSize {grown(size.x, scale.x), grown(size.y, scale.y), grown(size.z, scale.z)};
    renderer->drawBox(world, center, blendSize, Math::Vector4 {0.55f, 0.25f, 1.0f, 0.75f});
}

} // namespace Solvarin
