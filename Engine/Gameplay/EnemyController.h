#pragma once

#include "Scene/Component.h"
#include "Core/Math/Vector3.h"
#include "Gameplay/ComponentView.h"
#include "Gameplay/CreatureNavigation.h"
#include "Gameplay/CreaturePerception.h"
#include "Gameplay/EnemyControllerDriverSettings.h"
#include "Gameplay/HuntClient.h"
#include "Modules/SDK/SolvarinModule.h"

#include <cstdint>
#include <memory>

namespace Solvarin {

class Health;

/// Creature driver: stagger, crawl and get-up, survival mode and the
/// autonomous hunt. Holds the state the actor save record reads and writes.
class EnemyController : public Component {
    SOLVARIN_COMPONENT_TYPE(EnemyController)

public:
    /// Behaviour state value of getting up.
    static constexpr int32_t GettingUpState = 6;

    EnemyController() = default;

    bool groupsInsetShadows() const override { return true; }

    /// Restores an autonomous hunt from a saved state and home position.
    void restoreAutonomousHuntState(const HuntClient::State& state, const Math::Vector3& home);
    /// Enables survival mode: latches it active and enables the survival component.
    void setSurvivalPolicy(Component* survivalComponent);
    /// The driver's checkpoint record for a module's actor-driver checkpoint: stagger, crawl and
    /// get-up state, and the hunt block when the autonomous hunt runs.
    SVActorDriverCheckpoint captureDriverCheckpoint() const;
    /// Applies a checkpoint record; 0 (nothing changed) for flags above 15, a stagger or crawl value that
    /// is not finite, or, with bit 0, a hunt phase above 4 or a hunt value that is not finite.
    int restoreDriverCheckpoint(const SVActorDriverCheckpoint& checkpoint);

    // Stagger.
    float accumulatedStaggerDamage = 0.0f;
    float staggerRemaining = 0.0f;
    float staggerRecovery = 0.0f;
    float staggerDuration = 0.0f;
    float staggerRecoveryTime = 0.0f;
    int32_t behaviourState = 0;
    // Crawl and get-up.
    bool crawlTransitionPending = false;
    bool crawlCommitted = false;
    bool gettingUpLatch = false;
    float crawlRecoveryElapsed = 0.0f;
    float crawlRecoveryDelay = 0.0f;
    float crawlRecoveryDelayMin = 0.0f;
    float crawlRecoveryDelayMax = 0.0f;
    // Survival.
    bool survivalMode = false;
    bool survivalActive = false;
    /// The component survival mode enables; not owning.
    Component* survivalComponent = nullptr;
    // Autonomous hunt.
    bool autonomousHuntActive = false;
    HuntClient::State huntStates[2];
    /// Which of the two held states is current.
    bool huntStateSelector = false;
    Math::Vector3 huntHome;
    bool huntPending = false;
    /// Hunts started since the driver last came to rest.
    uint32_t huntCounter = 0;
    float huntTimer = 0.0f;
    uint64_t lastNoiseSequence = 0;
    /// The creature's health, built-in or a module's view; empty once that health is gone.
    ComponentView<Health> health;

    // What a driving module provides (EnemyControllerDriverSettings.cpp).
    /// Copies the settings record into `driverSettings` with the creature's clamps; the service names
    /// are stored as texts (null = empty).
    void applyProjectSettings(const SVActorDriverSettings& settings);
    /// Keeps the motor profile (null: the built-in one).
    void applyProjectMotor(const SVActorMotorProfile* profile);
    /// Keeps the contact rig and its environment contacts (each null: the built-in one).
    void applyProjectContactRig(const SVActorContactRig* rig, const SVActorEnvironmentContacts* contacts);
    /// Takes a copy of the combat record; combat turning on seeds `combatStart` with its value 0.
    void applyProjectCombat(const SVActorCombatSettings& combat);
    /// Binds the creature to its driving module and entity (the creature is a companion of the driver,
    /// not attached); replaces an earlier binding.
    void bindDriverModule(Entity* entity, std::unique_ptr<ActorDriverModule> module);
    /// Drops the binding: nothing reaches the module afterwards. The settings and profiles stay.
    void releaseDriverModule() { m_driverModule.reset(); }
    ActorDriverModule* driverModule() const { return m_driverModule.get(); }
    /// Asks the bound module to push its settings again; false when unbound or refused.
    bool resynchroniseDriver();
    /// The bound module's leap motion; null when unbound or without one.
    const SVActorLeapMotion* leapMotion() const;
    EnemyDriverSettings driverSettings;
    EnemyDriverProfiles driverProfiles;

    // Senses and way-finding.
    /// Sight and hearing of the target through the scene's cells and portals.
    CreaturePerception perception;
    /// Routes through doorways and around obstacles; its excluded cells bound where the creature may stand.
    CreatureNavigation navigation;

private:
    std::unique_ptr<ActorDriverModule> m_driverModule;
};

} // namespace Solvarin
