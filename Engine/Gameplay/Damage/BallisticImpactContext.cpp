/*
 * Brings an impact record into its permitted ranges and copies entity UUIDs into it, so that
 * stored records need not follow entity pointers.
 */
#include "Gameplay/Damage/BallisticImpactContext.h"

#include "Scene/Entity.h"

#include <algorithm>
#include <cmath>

namespace Solvarin {

namespace {

// NaN compares false, so it fails `v > 0` and becomes 0 as well.
float notNegative(float v)
{
    return v > 0.0f ? v : 0.0f;
}

float clamped(float v, float high)
{
    return std::min(notNegative(v), high);
}

void normalise(Math::Vector3& v)
{
    const float squared = v.lengthSquared();
    // Vectors no longer than 0.001 are left as they are, which avoids dividing by zero.
    if (squared > 1e-6f)
        v = v / std::sqrt(squared);
}

} // namespace

void BallisticImpactContext::sanitize()
{
    // An intensity of 2.0 becomes 1.5, and -1 becomes 0.
    intensity = clamped(intensity, 1.5f);
    energy = notNegative(energy);
    distance = notNegative(distance);
    transfer = clamped(transfer, 1.0f);
    residual = notNegative(residual);
    baseDamage = notNegative(baseDamage);
    damage = notNegative(damage);
    normalise(direction);
    normalise(normal);
}

void BallisticImpactContext::bindEntityIds()
{
    // A null pointer leaves the existing id in place.
    if (source)
        sourceId = source->getUUID().value();
    if (instigator)
        instigatorId = instigator->getUUID().value();
    if (hitEntity)
        hitEntityId = hitEntity->getUUID().value();
}

} // namespace Solvarin
