/*
 * Brings an impact record's numbers into range in place: two are capped, the rest lose negatives
 * and NaN, and both vectors become unit length unless nearly zero.
 */
#include "Gameplay/BallisticImpactContext.h"

#include <algorithm>
#include <cmath>

namespace Solvarin {

namespace {

/// NaN and negative values become 0.
float nonNegative(float value) { return value > 0.0f ? value : 0.0f; }

// NaN is tested first because std::clamp would hand it back unchanged.
float clamped(float value, float high) { return std::isnan(value) ? 0.0f : std::clamp(value, 0.0f, high); }

void normalise(Math::Vector3& v)
{
    const float lengthSquared = v.lengthSquared();
    // Lengths up to about 0.001 stay unscaled, which avoids dividing by zero.
    if (lengthSquared > 1e-6f)
        v = v * (1.0f / std::sqrt(lengthSquared));
}

} // namespace

void BallisticImpactContext::sanitize()
{
    intensity = clamped(intensity, 1.5f);
    energy = nonNegative(energy);
    distance = nonNegative(distance);
    transfer = clamped(transfer, 1.0f);
    residual = nonNegative(residual);
    baseDamage = nonNegative(baseDamage);
    damage = nonNegative(damage);
    normalise(direction);
    normalise(normal);
}

} // namespace Solvarin
