#pragma once

#include "Gameplay/Damage/Health.h"
#include "Modules/SDK/SolvarinModule.h"

#include <cstdint>

namespace Solvarin {

class GameComponent;

/// The health of an entity whose game module keeps it: every value lives in the module's health
/// provider and is read on each query. Owned by its `GameComponent` and never attached to the
/// entity; its entity is the owner's. A provider that fails, throws or answers an invalid state gives
/// no answer: reads give 0 health, not dead; commands fail; nothing is recorded. Every module call
/// raises the observation depth and runs through the owner's crash guard. Scene execution thread.
class ProjectHealthView final : public Health {
public:
    /// Health commands sent to the provider's command function.
    enum Command : uint32_t {
        SetMaximum = SV_HEALTH_SET_MAXIMUM,
        SetMinimum = SV_HEALTH_SET_MINIMUM,
        SetCurrent = SV_HEALTH_SET_CURRENT,
        Restore = SV_HEALTH_RESTORE,
        SetDestroyOnDeath = SV_HEALTH_SET_DESTROY_ON_DEATH,
        Reset = SV_HEALTH_RESET,
        Heal = SV_HEALTH_HEAL,
        ApplyDamage = SV_HEALTH_APPLY_DAMAGE,
        MarkDead = SV_HEALTH_MARK_DEAD,
    };

    /// A view onto `instance` of `owner`'s type through `provider` (copied).
    ProjectHealthView(GameComponent& owner, const SVHealthProvider& provider, void* instance);

    using Health::applyDamage;

    /// The owner's instance id, removal-pending and started flags.
    uint64_t getInstanceId() const override;
    bool isRemovalPending() const override;
    void markStarted(bool started) override;
    float getMaxHealth() const override { return read().maximum; }
    void setMaxHealth(float v) override { command(SetMaximum, v); }
    float getMinimumHealth() const override { return read().minimum; }
    void setMinimumHealth(float v) override { command(SetMinimum, v); }
    float getCurrentHealth() const override { return read().current; }
    void setCurrentHealth(float v) override;
    void restoreCurrentHealth(float v) override { command(Restore, v); }
    bool getDestroyOnDeath() const override { return (read().flags & SV_HEALTH_DESTROY_ON_DEATH) != 0; }
    void setDestroyOnDeath(bool destroy) override { command(SetDestroyOnDeath, destroy ? 1.0f : 0.0f); }
    bool isDead() const override { return (read().flags & SV_HEALTH_DEAD) != 0; }
    void reset() override { command(Reset, 0.0f); }
    bool heal(float v) override { return command(Heal, v); }
    bool applyDamage(const BallisticImpactContext& impact) override;

    /// Takes the owner's entity once it has one.
    void followOwnerEntity();

private:
    /// The provider's state, or all zeros when the read fails, throws or is invalid.
    SVHealthState read() const;
    /// Sends one command; false for a non-finite value, a failing or throwing provider or an invalid
    /// state. On success the resulting state goes to `out` when given.
    bool command(uint32_t code, float value, SVHealthState* out = nullptr);
    /// Runs one provider function (`call` answers its result) under the observation depth and the
    /// owner's crash guard; a throw or a crash answers 0.
    template <class F>
    int callProvider(F&& call) const;
    /// Marks the module's health dead; true when the resulting state asks for destruction.
    bool markDead();
    bool ownerStarted() const;

    GameComponent& m_owner;
    SVHealthProvider m_provider;
    void* m_instance;
};

} // namespace Solvarin
