#pragma once

#include "Core/Math/Vector3.h"

#include <cstdint>
#include <string>

namespace Solvarin {

class Entity;

/// One impact: who, where, which way, how much and which body region. A value
/// copied freely; the entity pointers are not owned and are valid only during
/// the call that hands the record over.
struct BallisticImpactContext {
    Entity* source = nullptr;
    Entity* instigator = nullptr;
    Entity* hitEntity = nullptr;
    Math::Vector3 point = Math::Vector3::Zero;
    Math::Vector3 normal = Math::Vector3::Up;
    Math::Vector3 direction = Math::Vector3::Forward;
    float baseDamage = 0.0f;
    /// Applied when above 0, else `baseDamage` is.
    float damage = 0.0f;
    uint32_t region = 0;
    bool critical = false;
    float intensity = 1.0f;
    float energy = 470.0f;
    float distance = 0.0f;
    float transfer = 1.0f;
    float residual = 0.0f;
    std::string hitName;
    bool passThrough = false;
    bool lethal = false;
    uint64_t impactId = 0;
    uint64_t shotId = 0;
    /// The instigator's entity UUID (0: none); outlives the entity, unlike the pointer.
    uint64_t instigatorId = 0;

    /// Clamps the ranges and normalises `direction` and `normal` in place.
    void sanitize();
    /// `damage` when above 0, else `baseDamage`.
    float amount() const { return damage > 0.0f ? damage : baseDamage; }
};

} // namespace Solvarin
