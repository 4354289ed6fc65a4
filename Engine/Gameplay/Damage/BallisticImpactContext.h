#pragma once

#include "Core/Math/Vector3.h"
#include "Scene/Components/Meshes/ProceduralReactionRecords.h"

#include <cstdint>
#include <string>

namespace Solvarin {

class Entity;

/// The record of one impact: who, where, which way, how much and which body region. Filled and
/// sanitized by a damage source, handed to `Health::applyDamage` and by reference to every
/// `Component::OnDamageImpact`. A value type, copied freely.
struct BallisticImpactContext {
    /// Entity that produced the impact; may be null. Not owning: valid only during the call that hands
    /// the record over; stored copies are read through `sourceId`.
    Entity* source = nullptr;
    /// Acting entity; may be null. Not owning, as `source`.
    Entity* instigator = nullptr;
    /// Entity that was struck; may be null. Not owning, as `source`.
    Entity* hitEntity = nullptr;
    /// World position of the impact.
    Math::Vector3 point = Math::Vector3::Zero;
    /// Surface normal; unit length after `sanitize`.
    Math::Vector3 normal = Math::Vector3::Up;
    /// Travel direction of the projectile or blow; unit length after `sanitize`.
    Math::Vector3 direction = Math::Vector3::Forward;
    /// Damage before any hit-zone multiplier, >= 0.
    float baseDamage = 0.0f;
    /// Effective damage, >= 0; when above 0 it is the amount applied, else `baseDamage` is.
    float damage = 0.0f;
    DamageRegion region = DamageRegions::None;
    bool critical = false;
    /// Relative strength, 0 to 1.5.
    float intensity = 1.0f;
    /// Impact energy, >= 0.
    float energy = 470.0f;
    /// Distance from the shot's origin to `point`, >= 0.
    float distance = 0.0f;
    /// Share of the impact the body took, 0 to 1.
    float transfer = 1.0f;
    /// Further ballistic value, >= 0, carried unchanged.
    float residual = 0.0f;
    /// Name of the struck entity.
    std::string hitName;
    bool passThrough = false;
    /// Set by the health when the damage left it at or below 0.
    bool lethal = false;
    /// Serial of this contact; 0 when none.
    uint64_t impactId = 0;
    /// Serial of the shot (shared by its contacts); 0 when none.
    uint64_t shotId = 0;
    /// Entity UUIDs of `source`, `instigator` and `hitEntity` (0: none); they outlive the entities.
    uint64_t sourceId = 0;
    uint64_t instigatorId = 0;
    uint64_t hitEntityId = 0;

    /// `damage` when above 0, else `baseDamage`.
    float amount() const { return damage > 0.0f ? damage : baseDamage; }
    /// `shotId` when non-zero, else `impactId`.
    uint64_t shotKey() const { return shotId != 0 ? shotId : impactId; }
    /// Clamps the ranges (NaN and negative values become 0) and normalises `direction` and `normal`
    /// when their squared length exceeds 1e-6. Entities, region, flags, ids and `hitName` stay.
    void sanitize();
    /// Fills each UUID from its pointer where the pointer is set; the pointers stay.
    void bindEntityIds();
};

} // namespace Solvarin
