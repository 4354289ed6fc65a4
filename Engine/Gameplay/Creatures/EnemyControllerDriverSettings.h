#pragma once

// What a game module provides to a creature it drives: the tuning copied from its settings record, the
// profiles it keeps by pointer, and the binding through which the controller reaches the module.

#include "Modules/SDK/SolvarinModule.h"

#include <cstdint>
#include <string>

namespace Solvarin {

/// The module floor's side of a driven creature. The controller calls the module only through this
/// binding; the driving component releases it when it is disabled, faulted or destroyed.
struct EnemyLeapContext;

class ActorDriverModule {
public:
    virtual ~ActorDriverModule() = default;
    /// Instance id of the component that drives the creature.
    virtual uint64_t ownerId() const = 0;
    /// The combat registration's leap motion; null without one.
    virtual const SVActorLeapMotion* leapMotion() const = 0;
    /// Reads the module's settings and profiles again and applies them; false when refused.
    virtual bool resynchronise() = 0;
    /// The module's leap decision for a frame: 1 asks for a leap, 2 cancels one, anything else is none.
    /// May throw; the creature treats a throw as no decision.
    virtual int32_t leapDecision(const EnemyLeapContext& /*context*/) { return 0; }
};

/// What the creature tells the module's leap hook each frame.
struct EnemyLeapContext {
    float cooldownRemaining = 0.0f;
    float strikeRemaining = 0.0f;
    float staggerRemaining = 0.0f;
    uint32_t leaping = 0;
    uint32_t alive = 0;
    uint32_t idleOrChase = 0;
    uint32_t pursue = 0;
    uint32_t targetSeen = 0;
    uint32_t useAnchor = 0;
    uint32_t hasTarget = 0;
};

/// The creature's tuning as the module's settings record sets it; the defaults are the built-in
/// creature's.
struct EnemyDriverSettings {
    std::string voiceRulesService;
    std::string huntRulesService;
    std::string locomotionRulesService;
    std::string animationRulesService;
    std::string voiceProfile = "female";
    float turnInertia = 1.0f;
    float walkSpeedOverride = 0.0f;
    float staggerThreshold = 0.0f;
    float staggerDuration = 2.4f;
    float staggerCooldown = 10.0f;
    float detectionRange = 9.0f;
    float loseRange = 13.0f;
    float attackRange = 1.8f;
    float chaseSpeed = 2.6f;
    float rotationSmoothSpeed = 10.0f;
    float attackCooldown = 1.1f;
    float attackDamage = 16.0f;
    float attackHitRadius = 0.42f;
    float attackForwardOffset = 0.42f;
    float attackUpOffset = 0.02f;
    float deathDespawnDelay = 2.75f;
    float yawOffsetDegrees = 0.0f;
    float renderedRootHeight = 0.0f;
    float crawlRecoveryMinDelay = 120.0f;
    float crawlRecoveryMaxDelay = 180.0f;
    uint32_t attackMask = ~0u;
    bool useSlowLocomotion = true;
    bool attackHitTriggers = false;
    bool debugLogging = false;
    bool dormant = false;
    /// Cleared whenever the creature turns dormant.
    bool dormantReleased = false;
    bool crawlRecoveryEnabled = true;
};

/// The module's profiles the creature reads in place (module-owned; null: the built-in one or none).
struct EnemyDriverProfiles {
    const SVActorPresentationProfile* presentation = nullptr;
    const SVActorMotorProfile* motor = nullptr;
    const SVActorContactRig* contactRig = nullptr;
    const SVActorEnvironmentContacts* environmentContacts = nullptr;
    const SVActorMotionPolicy* motionPolicy = nullptr;
    const SVActorPlayableProfile* playable = nullptr;
    const SVActorGroundImpactProfile* groundImpact = nullptr;
    /// A copy of the module's combat record; `combatStart` takes its value 0 when combat turns on.
    SVActorCombatSettings combat {};
    float combatStart = 0.0f;
};

} // namespace Solvarin
