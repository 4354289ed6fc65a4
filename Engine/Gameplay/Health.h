#pragma once

#include "Gameplay/BallisticImpactContext.h"
#include "Scene/Component.h"
#include "Scene/HealthAccess.h"

#include <cstdint>
#include <memory>

namespace Solvarin {

/// Hit points of an entity with a floor and a ceiling.
class Health : public Component, public HealthView {
    SOLVARIN_COMPONENT_TYPE(Health)

public:
    Health() = default;

    float getMaxHealth() const { return m_maxHealth; }
    float getMinimumHealth() const { return m_minimumHealth; }
    float getCurrentHealth() const { return m_currentHealth; }
    bool getDestroyOnDeath() const { return m_destroyOnDeath; }
    bool isDead() const override { return m_dead; }
    /// Raised by one for every damage applied; never reset. Observers compare it with the one they saw.
    uint64_t getDamageRevision() const { return m_damageRevision; }
    /// The impact of the last damage applied, as it was handed to `applyDamage`.
    const BallisticImpactContext& getLastDamageInfo() const { return m_lastDamageInfo; }

    /// max := max(v, 0); the minimum and the current value follow it down.
    void setMaxHealth(float v);
    /// min := v clamped to [0, max]; current raised to it; dead when current <= 0.
    void setMinimumHealth(float v);
    /// current := v clamped to [min, max]; dead when current <= 0; no death handling.
    void restoreCurrentHealth(float v);
    void setDestroyOnDeath(bool destroy) { m_destroyOnDeath = destroy; }

    /// Lowers the current value (not below the minimum) and forwards the impact
    /// to the entity's components. Returns the damage actually applied.
    float applyDamage(const BallisticImpactContext& impact);

    bool groupsInsetShadows() const override { return true; }
    /// Expires when this health goes; holders check it before use.
    std::weak_ptr<int> viewLifetime() const { return m_lifetime; }

private:
    float m_minimumHealth = 0.0f;
    float m_maxHealth = 100.0f;
    float m_currentHealth = 100.0f;
    bool m_destroyOnDeath = true;
    bool m_dead = false;
    uint64_t m_damageRevision = 0;
    BallisticImpactContext m_lastDamageInfo;
    std::shared_ptr<int> m_lifetime = std::make_shared<int>(0);
};

} // namespace Solvarin
