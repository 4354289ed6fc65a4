/*
 * Applies a game module's settings record, profiles and combat values to the creature and updates
 * what depends on them. Numbers are mostly limited on the way in, while service binds and the
 * dormant switch react only to a changed value, so the same record can be applied again without
 * repeating them. Motor and contact profiles are compared by address and kept as pointers, so the
 * module must keep them alive while they are set; the combat record is copied. The creature owns
 * its driver module and reaches resynchronisation and leap motion through it.
 */
#include "Gameplay/Creatures/EnemyController.h"

#include "Gameplay/Creatures/LegacyActorProfiles.h"
#include "Scene/Components/Physics/CharacterController.h"
#include "Scene/Entity.h"

#include <algorithm>

namespace Solvarin {

namespace {

// Null becomes an empty string, so a record without a service name equals the stored default and
// causes no bind.
std::string text(const char* value) { return value ? value : ""; }

} // namespace

void EnemyController::applyProjectSettings(const SVActorDriverSettings& in)
{
    EnemyDriverSettings& s = driverSettings;
    Entity* entity = getEntity();
    // The rules clients bind by these names; an unchanged name keeps its binding, and a binding that
    // failed is retried by the creature's own update, not here.
    if (const std::string voice = text(in.voiceRulesService); voice != s.voiceRulesService) {
        s.voiceRulesService = voice;
        // An emptied name goes to bind as well; unlike locomotion and animation below, there is no
        // separate pointer to clear.
        voiceRulesClient.bind(entity, voice);
    }
    if (const std::string hunt = text(in.huntRulesService); hunt != s.huntRulesService) {
        s.huntRulesService = hunt;
        huntRules.bind(entity, hunt);
    }
    if (const std::string locomotion = text(in.locomotionRulesService); locomotion != s.locomotionRulesService) {
        s.locomotionRulesService = locomotion;
        if (!locomotion.empty()) {
            locomotionClient.bind(entity, locomotion);
            // The pointer, not the client member, says whether the rules are in use: while it is
            // null, updateFootGrounding falls back to its fixed contact phases.
            boundLocomotionClient = &locomotionClient;
            // The pending mark is cleared only when bindRig succeeds, so a rig that is refused
            // stays pending.
            if (locomotionClient.rigBindPending
                && locomotionClient.bindRig(skinnedMesh ? skinnedMesh->getEntity() : nullptr))
                locomotionClient.rigBindPending = false;
        } else {
            boundLocomotionClient = nullptr;
        }
    }
    if (const std::string animation = text(in.animationRulesService); animation != s.animationRulesService) {
        // The old binding gives its attack slot back before the new one is bound.
        if (boundAnimationRules)
            boundAnimationRules->releaseAttackSlot();
        s.animationRulesService = animation;
        if (!animation.empty()) {
            animationRules.bind(entity, animation);
            boundAnimationRules = &animationRules;
        } else {
            boundAnimationRules = nullptr;
        }
    }
    s.voiceProfile = text(in.voiceProfile);
    s.turnInertia = std::clamp(in.turnInertia, 0.5f, 3.0f);
    s.walkSpeedOverride = std::max(in.walkSpeedOverride, 0.0f);
    s.staggerThreshold = std::max(in.staggerThreshold, 0.0f);
    s.staggerDuration = std::max(in.staggerDuration, 0.1f);
    s.staggerCooldown = std::max(in.staggerCooldown, 0.0f);
    s.detectionRange = std::max(in.detectionRange, 0.5f);
    // The creature cannot lose a target inside the range at which it detects one: detection 9 with
    // lose 6 gives 9. Written as a comparison, so a value that is not a number also falls back to
    // the detection range.
    s.loseRange = in.loseRange > s.detectionRange ? in.loseRange : s.detectionRange;
    s.attackRange = in.attackRange > 0.1f ? in.attackRange : 0.1f;
    s.chaseSpeed = std::max(in.chaseSpeed, 0.0f);
    s.rotationSmoothSpeed = std::max(in.rotationSmoothSpeed, 0.0f);
    s.attackCooldown = std::max(in.attackCooldown, 0.0f);
    s.attackDamage = std::max(in.attackDamage, 0.0f);
    s.attackHitRadius = std::max(in.attackHitRadius, 0.05f);
    s.attackForwardOffset = in.attackForwardOffset;
    s.attackUpOffset = in.attackUpOffset;
    s.deathDespawnDelay = std::max(in.deathDespawnDelay, 0.0f);
    s.yawOffsetDegrees = in.yawOffsetDegrees;
    s.renderedRootHeight = in.renderedRootHeight;
    // The minimum is settled first because the maximum is raised to it: 120 and 60 become 120 and
    // 120, which keeps the range from being inverted.
    s.crawlRecoveryMinDelay = std::max(in.crawlRecoveryMinDelay, 1.0f);
    s.crawlRecoveryMaxDelay = std::max(in.crawlRecoveryMaxDelay, s.crawlRecoveryMinDelay);
    // A negative mask becomes no bits at all, where a plain cast of -1 would give all of them.
    s.attackMask = in.attackMask < 0 ? 0u : static_cast<uint32_t>(in.attackMask);
    s.useSlowLocomotion = in.useSlowLocomotion != 0;
    s.attackHitTriggers = in.attackHitTriggers != 0;
    s.debugLogging = in.debugLogging != 0;
    const bool dormant = in.dormant != 0;
    // Only a change counts. Repeating a dormant record leaves dormantReleased set for a creature
    // that an encounter has already woken, and turning dormant off does not enable the controller
    // again.
    if (dormant != s.dormant) {
        s.dormant = dormant;
        // A creature that turns dormant is held still: its controller goes off once.
        if (dormant) {
            s.dormantReleased = false;
            CharacterController* controller = getEntity() ? getEntity()->getComponent<CharacterController>() : nullptr;
            if (controller && controller->isEnabled())
                controller->setEnabled(false);
        }
    }
    s.crawlRecoveryEnabled = in.crawlRecoveryEnabled != 0;
}

void EnemyController::applyProjectMotor(const SVActorMotorProfile* profile)
{
    // Values edited behind the same pointer do not get past this test, so the copied foot names
    // and the sole offset would stay as they were.
    if (profile == driverProfiles.motor)
        return;
    driverProfiles.motor = profile;
    refreshFootProfile();
    configureFootIKWhenPlaying();
    const bool rootMotion = (motor().flags & 4u) != 0;
    for (SkinnedMeshRenderer* mesh : skinnedMeshes)
        mesh->rootMotionEnabled = rootMotion;
}

void EnemyController::applyProjectContactRig(const SVActorContactRig* rig, const SVActorEnvironmentContacts* contacts)
{
    // The chains are derived from the rig alone; a change of environment contacts hands the
    // existing chains to the meshes again without rebuilding them.
    const bool rigChanged = rig != driverProfiles.contactRig;
    if (!rigChanged && contacts == driverProfiles.environmentContacts)
        return;
    if (rigChanged)
        attackChains = attackContactChains(rig ? *rig : LegacyActorContactRig::profile());
    driverProfiles.contactRig = rig;
    driverProfiles.environmentContacts = contacts;
    const SVActorEnvironmentContacts& environment = contacts ? *contacts : LegacyActorContactRig::environment();
    for (SkinnedMeshRenderer* mesh : skinnedMeshes) {
        mesh->setAttackContactChains(&attackChains);
        mesh->setEnvironmentContacts(&environment);
    }
}

void EnemyController::applyProjectCombat(const SVActorCombatSettings& combat)
{
    // Must be read before the stored record is overwritten below. Only the step from off to on
    // restarts the leap countdown: with value 0 at 5, the first enabled record sets 5 seconds, and
    // a second one leaves the running countdown alone.
    const bool turnsOn = combat.enabled == 1 && driverProfiles.combat.enabled != 1;
    if (turnsOn)
        driverProfiles.combatStart = combat.values[0];
    driverProfiles.combat = combat;
    // The combat values are the leap's: initial cooldown, cooldown, recovery, speed and damage scale.
    leapEnabled = combat.enabled == 1 ? 1 : 0;
    leapInitialCooldown = combat.values[0];
    leapCooldown = combat.values[1];
    leapRecovery = combat.values[2];
    leapSpeed = combat.values[3];
    leapDamageScale = combat.values[4];
    if (turnsOn)
        leapCooldownRemaining = leapInitialCooldown;
}

void EnemyController::bindDriverModule(Entity* entity, std::unique_ptr<ActorDriverModule> module)
{
    bindEntity(entity);
    // Takes ownership; a module held before is destroyed by this assignment, and a null one leaves
    // the creature without a driver.
    m_driverModule = std::move(module);
}

bool EnemyController::resynchroniseDriver()
{
    // False covers both a creature without a module and a module that refused.
    return m_driverModule && m_driverModule->resynchronise();
}

const SVActorLeapMotion* EnemyController::leapMotion() const
{
    return m_driverModule ? m_driverModule->leapMotion() : nullptr;
}

} // namespace Solvarin
