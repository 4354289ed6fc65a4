#include "Gameplay/Damage/Health.h"

#include "Scene/Entity.h"
#include "Scene/Scene.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace Solvarin {

namespace {

Health::AppliedDamageHook s_appliedDamageHook = nullptr;

} // namespace

Health::~Health()
{
    if (m_removedDuringDamage)
        *m_removedDuringDamage = true;
}

// Non-finite arguments are ignored throughout: one NaN would poison the health for good.

void Health::holdDestroyOnDeath()
{
    if (m_heldDestroyOnDeath < 0)
        m_heldDestroyOnDeath = getDestroyOnDeath() ? 1 : 0;
    setDestroyOnDeath(false);
}

void Health::releaseDestroyOnDeath()
{
    if (m_heldDestroyOnDeath < 0)
        return;
    const bool destroy = m_heldDestroyOnDeath == 1;
    m_heldDestroyOnDeath = -1;
    setDestroyOnDeath(destroy);
}

void Health::setMaxHealth(float v)
{
    if (!std::isfinite(v))
        return;
    m_maxHealth = std::max(v, 0.0f);
    m_minimumHealth = std::min(m_minimumHealth, m_maxHealth);
    m_currentHealth = std::min(m_currentHealth, m_maxHealth);
}

void Health::setMinimumHealth(float v)
{
    if (!std::isfinite(v))
        return;
    m_minimumHealth = std::clamp(v, 0.0f, m_maxHealth);
    m_currentHealth = std::max(m_currentHealth, m_minimumHealth);
    m_dead = m_currentHealth <= 0.0f;
}

void Health::setCurrentHealth(float v)
{
    if (!std::isfinite(v))
        return;
    m_currentHealth = std::clamp(v, m_minimumHealth, m_maxHealth);
    if (m_currentHealth <= 0.0f && isStarted() && !m_dead)
        die();
}

void Health::restoreCurrentHealth(float v)
{
    if (!std::isfinite(v))
        return;
    m_currentHealth = std::clamp(v, m_minimumHealth, m_maxHealth);
    m_dead = m_currentHealth <= 0.0f;
}

void Health::reset()
{
    m_currentHealth = m_maxHealth;
    m_dead = false;
}

bool Health::heal(float v)
{
    if (!std::isfinite(v) || v <= 0.0f || m_dead)
        return false;
    m_currentHealth = std::min(m_currentHealth + v, m_maxHealth);
    return true;
}

void Health::OnCreate()
{
    if (m_maxHealth < 0.0f)
        m_maxHealth = 0.0f;
    if (m_currentHealth < m_minimumHealth)
        m_currentHealth = m_minimumHealth;
    else if (m_currentHealth > m_maxHealth)
        m_currentHealth = m_maxHealth;
    m_dead = m_currentHealth <= 0.0f;
}

void Health::die()
{
    m_dead = true;
    Entity* entity = getEntity();
    if (m_destroyOnDeath && entity && entity->getScene())
        entity->getScene()->destroyEntity(entity);
}

// The flag's address stays in a destroyed health only: g++ cannot tell.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdangling-pointer"
bool Health::applyDamage(const BallisticImpactContext& impact)
{
    const float amount = impact.amount();
    if (!(amount > 0.0f) || !std::isfinite(amount))
        return false;
    Entity* entity = getEntity();
    // A notified component may destroy the entity or remove this health: the scope defers both.
    std::optional<Scene::IterationScope> scope;
    if (entity && entity->getScene())
        scope.emplace(*entity->getScene());
    if (m_dead) {
        if (entity)
            entity->notifyDamageImpact(impact);
        return false;
    }
    m_lastDamageInfo = impact;
    m_lastDamageInfo.damage = amount;
    m_lastDamageInfo.bindEntityIds();
    ++m_damageRevision;
    m_currentHealth = std::max(m_currentHealth - amount, m_minimumHealth);
    m_lastDamageInfo.lethal = m_currentHealth <= 0.0f;
    // Direct component removal is not deferred: the destructor tells this call (and, through it, an
    // outer call on the same health) that the health is gone. Cheaper than copying the token.
    bool removed = false;
    bool* const outer = m_removedDuringDamage;
    m_removedDuringDamage = &removed;
    // The listeners hear a copy: one that removes this health frees the record while the others still read it.
    if (entity) {
        const BallisticImpactContext notified = m_lastDamageInfo;
        entity->notifyDamageImpact(notified);
    }
    if (removed) {
        if (outer)
            *outer = true;
        return false;
    }
    m_removedDuringDamage = outer;
    const bool killed = m_currentHealth <= 0.0f && isStarted();
    if (killed && !m_dead)
        die();
    reportAppliedDamage(*this, m_lastDamageInfo);
    return killed;
}
#pragma GCC diagnostic pop

bool Health::applyDamage(float amount)
{
    BallisticImpactContext impact;
    impact.baseDamage = amount;
    impact.damage = amount;
    return applyDamage(impact);
}

void Health::setAppliedDamageHook(AppliedDamageHook hook)
{
    s_appliedDamageHook = hook;
}

void Health::reportAppliedDamage(Health& health, const BallisticImpactContext& recorded)
{
    if (s_appliedDamageHook)
        s_appliedDamageHook(health, recorded);
}

} // namespace Solvarin
