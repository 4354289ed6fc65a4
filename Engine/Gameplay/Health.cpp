/*
 * Keeps an entity's health between its minimum and maximum and reports applied damage to the
 * entity.
 */
#include "Gameplay/Health.h"

#include "Scene/Entity.h"
#include "Gameplay/BallisticImpactContext.h"

#include <algorithm>

namespace Solvarin {

void Health::setMaxHealth(float v)
{
    m_maxHealth = std::max(v, 0.0f);
    m_minimumHealth = std::min(m_minimumHealth, m_maxHealth);
    m_currentHealth = std::min(m_currentHealth, m_maxHealth);
}

void Health::setMinimumHealth(float v)
{
    m_minimumHealth = std::clamp(v, 0.0f, m_maxHealth);
    // Raising the minimum can revive: at health 0, a minimum of 10 gives 10 and clears the dead
    // flag.
    m_currentHealth = std::max(m_currentHealth, m_minimumHealth);
    m_dead = m_currentHealth <= 0.0f;
}

void Health::restoreCurrentHealth(float v)
{
    m_currentHealth = std::clamp(v, m_minimumHealth, m_maxHealth);
    m_dead = m_currentHealth <= 0.0f;
}

float Health::applyDamage(const BallisticImpactContext& impact)
{
    if (m_dead || impact.damage <= 0.0f)
        return 0.0f;
    m_lastDamageInfo = impact;
    ++m_damageRevision;
    const float before = m_currentHealth;
    m_currentHealth = std::max(m_currentHealth - impact.damage, m_minimumHealth);
    m_dead = m_currentHealth <= 0.0f;
    // The entity hears of the real loss, the stored impact keeps the full one: health 30, minimum
    // 20 and damage 50 report 10.
    BallisticImpactContext applied = impact;
    applied.damage = before - m_currentHealth;
    if (Entity* entity = getEntity())
        entity->notifyDamageImpact(applied);
    return applied.damage;
}

} // namespace Solvarin
