#pragma once

#include "Core/Math/Vector3.h"

#include <cstdint>

namespace Solvarin {

class Entity;

/// One applied impact, handed by reference to `Component::OnDamageImpact`.
struct BallisticImpactContext {
    /// World-space hit point.
    Math::Vector3 point;
    /// World-space direction of travel.
    Math::Vector3 direction;
    /// Damage actually applied.
    float damage = 0.0f;
    /// Who caused it; may be null. Not owning.
    Entity* instigator = nullptr;
    /// The instigator's entity UUID (0: none); outlives the entity, unlike the pointer.
    uint64_t instigatorId = 0;
};

} // namespace Solvarin
