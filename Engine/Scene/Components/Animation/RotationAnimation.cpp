/*
 * Holds a cleaned key track and a play time, and writes the sampled rotation to the entity's
 * transform on start and on each accepted update.
 */
#include "Scene/Components/Animation/RotationAnimation.h"

#include "Scene/Entity.h"
#include "Scene/Transform.h"

#include <cmath>

namespace Solvarin {

void RotationAnimation::setKeys(std::vector<QuaternionKeyframe> keys)
{
    SanitizeRotationTrack(keys);
    m_keys = std::move(keys);
    m_time = 0.0f;
}

void RotationAnimation::OnStart()
{
    m_time = 0.0f;
    if (!m_keys.empty())
        applySample();
}

void RotationAnimation::OnUpdate(float dt)
{
    if (m_keys.empty() || !std::isfinite(dt) || dt < 0.0f)
        return;
    const float last = m_keys.back().time;
    // A single key at time 0 must skip this, since fmod by zero gives NaN. With last = 2, 1.9 +
    // 0.3 wraps to 0.2.
    if (last > 0.0f)
        m_time = std::fmod(m_time + dt, last);
    applySample();
}

void RotationAnimation::applySample()
{
    Entity* entity = getEntity();
    if (Transform* transform = entity ? entity->getTransform() : nullptr)
        transform->setLocalRotation(sampleRotationTrack(m_keys, m_time));
}

} // namespace Solvarin
