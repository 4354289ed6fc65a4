#pragma once

#include "Gameplay/Damage/BallisticImpactContext.h"
#include "Scene/Component.h"

#include <cstdint>
#include <memory>

namespace Solvarin {

/// The health model of an entity: the built-in component, or a module's health view
/// (`ProjectHealthView`) that answers the same virtual operations. Found through
/// `HealthAccess::direct`; scene execution thread only.
class Health : public Component {
    SOLVARIN_COMPONENT_TYPE(Health)

public:
    /// Expires when its `Health` is destroyed; holders keep it beside the pointer.
    using Lifetime = std::weak_ptr<const int>;
    /// Told of every applied damage, as `applyDamage` ends and before deferred destruction runs:
    /// the health and its recorded impact. For tools' damage logs.
    using AppliedDamageHook = void (*)(Health& health, const BallisticImpactContext& recorded);

    Health() = default;
    /// Tells a running `applyDamage` that this health is gone.
    ~Health() override;

    // Slot order matters: keep it.
    /// The component's instance id.
    virtual uint64_t getInstanceId() const { return Component::getInstanceId(); }
    virtual bool isRemovalPending() const { return Component::isRemovalPending(); }
    /// Sets or clears the started flag; death needs it set.
    virtual void markStarted(bool started) { Component::markStarted(started); }
    /// A weak reference to the token this health owns.
    virtual Lifetime viewLifetime() const { return m_lifetime; }
    virtual float getMaxHealth() const { return m_maxHealth; }
    /// max := v, or 0 when negative; the minimum and the current value follow it down; `dead` stays.
    virtual void setMaxHealth(float v);
    virtual float getMinimumHealth() const { return m_minimumHealth; }
    /// min := v clamped to [0, max]; current raised to it; dead when current <= 0.
    virtual void setMinimumHealth(float v);
    virtual float getCurrentHealth() const { return m_currentHealth; }
    /// current := v clamped to [min, max]; at or below 0 a started, living health dies (and its entity is
    /// destroyed when `destroyOnDeath`).
    virtual void setCurrentHealth(float v);
    /// current := v clamped to [min, max]; dead when current <= 0; no death handling (it can revive).
    virtual void restoreCurrentHealth(float v);
    virtual bool getDestroyOnDeath() const { return m_destroyOnDeath; }
    virtual void setDestroyOnDeath(bool destroy) { m_destroyOnDeath = destroy; }
    /// Turns destroy-on-death off for as long as another component despawns the entity itself (a
    /// creature after its death delay), keeping the flag from before; scene files record that one.
    void holdDestroyOnDeath();
    /// Ends the hold: the flag from before comes back. Nothing without a hold.
    void releaseDestroyOnDeath();
    /// The flag a scene file records.
    bool authoredDestroyOnDeath() const
    {
        return m_heldDestroyOnDeath >= 0 ? m_heldDestroyOnDeath == 1 : getDestroyOnDeath();
    }
    virtual bool isDead() const { return m_dead; }
    /// Raised by one for every damage applied; never reset. Observers compare it with the one they saw.
    virtual uint64_t getDamageRevision() const { return m_damageRevision; }
    /// The last applied impact as recorded: its `damage` is the amount applied. Read its entities
    /// through the UUIDs; the pointers may be stale.
    virtual const BallisticImpactContext& getLastDamageInfo() const { return m_lastDamageInfo; }
    /// Full health, alive.
    virtual void reset();
    /// False when v <= 0 or dead; otherwise current := min(current + v, max) and true.
    virtual bool heal(float v);
    /// Applies the impact's amount (`damage` when above 0, else `baseDamage`): records it, raises the
    /// revision, tells every enabled component of the entity, then carries out death. A dead health only
    /// passes the caller's record on. True when the damage left it at or below 0 and it has started.
    /// Non-finite or non-positive amounts change nothing and give false.
    virtual bool applyDamage(const BallisticImpactContext& impact);

    /// `applyDamage` of a default impact with `baseDamage` and `damage` set to `amount`.
    bool applyDamage(float amount);

    /// Normalises the fields: a negative maximum becomes 0, current is clamped into [min, max], dead
    /// when current <= 0.
    void OnCreate() override;
    bool groupsInsetShadows() const override { return true; }

    /// Installs the applied-damage hook; null removes it. Scene execution thread.
    static void setAppliedDamageHook(AppliedDamageHook hook);

protected:
    /// Calls the applied-damage hook when one is installed.
    static void reportAppliedDamage(Health& health, const BallisticImpactContext& recorded);

    uint64_t m_damageRevision = 0;
    BallisticImpactContext m_lastDamageInfo;

private:
    /// Sets `dead` and, with `destroyOnDeath`, destroys the entity through its scene.
    void die();

    float m_minimumHealth = 0.0f;
    float m_maxHealth = 100.0f;
    float m_currentHealth = 100.0f;
    bool m_destroyOnDeath = true;
    bool m_dead = false;
    int8_t m_heldDestroyOnDeath = -1;
    std::shared_ptr<const int> m_lifetime = std::make_shared<const int>(0);
    /// Set while `applyDamage` notifies: the running call's flag, set when this health is destroyed.
    bool* m_removedDuringDamage = nullptr;
};

/// A held health: the pointer and its lifetime token. Holders keep this rather than a bare `Health*`.
class HealthHandle {
public:
    HealthHandle() = default;
    explicit HealthHandle(Health* health)
        : m_health(health)
        , m_lifetime(health ? health->viewLifetime() : Health::Lifetime())
    {
    }
    /// The health while it lives; null once it is gone or for an empty handle.
    Health* get() const { return m_health && !m_lifetime.expired() ? m_health : nullptr; }

private:
    Health* m_health = nullptr;
    Health::Lifetime m_lifetime;
};

} // namespace Solvarin
