/*
 * Takes the records a driving module pushes and turns them into the creature's own settings. Plain
 * values are clamped and copied into driverSettings, while the motor, rig and contact profiles are
 * stored as the pointers handed in. The creature owns the bound module, and the calls that ask it
 * something answer false or null while none is bound.
 */
#include "Gameplay/EnemyController.h"

#include "Scene/Components/CharacterController.h"
#include "Scene/Entity.h"

#include <algorithm>

namespace Solvarin {

namespace {

// Building a std::string from a null pointer is undefined, so null becomes an empty text.
std::string text(const char* value) { return value ? value : ""; }

} // namespace

void EnemyController::applyProjectSettings(const SVActorDriverSettings& in)
{
    EnemyDriverSettings& s = driverSettings;
    // The rules clients bind by these names; an unchanged name keeps its binding.
    s.voiceRulesService = text(in.voiceRulesService);
    s.huntRulesService = text(in.huntRulesService);
    s.locomotionRulesService = text(in.locomotionRulesService);
    s.animationRulesService = text(in.animationRulesService);
    s.voiceProfile = text(in.voiceProfile);
    s.turnInertia = std::clamp(in.turnInertia, 0.5f, 3.0f);
    s.walkSpeedOverride = std::max(in.walkSpeedOverride, 0.0f);
    s.staggerThreshold = std::max(in.staggerThreshold, 0.0f);
    s.staggerDuration = std::max(in.staggerDuration, 0.1f);
    s.staggerCooldown = std::max(in.staggerCooldown, 0.0f);
    s.detectionRange = std::max(in.detectionRange, 0.5f);
    // Uses the clamped detection range from the line above: detection 0.2 and lose 0.3 both end as
    // 0.5. A NaN fails the comparison and also takes the detection range.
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
    s.crawlRecoveryMinDelay = std::max(in.crawlRecoveryMinDelay, 1.0f);
    // Needs the minimum to be clamped first: a minimum of 4 with a maximum of 2 gives 4 for both.
    s.crawlRecoveryMaxDelay = std::max(in.crawlRecoveryMaxDelay, s.crawlRecoveryMinDelay);
    // A plain cast would turn -1 into a mask with all 32 bits set; a negative mask selects nothing
    // instead.
    s.attackMask = in.attackMask < 0 ? 0u : static_cast<uint32_t>(in.attackMask);
    s.useSlowLocomotion = in.useSlowLocomotion != 0;
    s.attackHitTriggers = in.attackHitTriggers != 0;
    s.debugLogging = in.debugLogging != 0;
    const bool dormant = in.dormant != 0;
    // Only a change acts. Pushing the same dormant value again leaves the controller alone, and
    // waking up does not enable it here.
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
    driverProfiles.motor = profile;
}

void EnemyController::applyProjectContactRig(const SVActorContactRig* rig, const SVActorEnvironmentContacts* contacts)
{
    driverProfiles.contactRig = rig;
    driverProfiles.environmentContacts = contacts;
}

void EnemyController::applyProjectCombat(const SVActorCombatSettings& combat)
{
    // Must run before the copy below, since the stored record tells whether combat was already on.
    // Later pushes with combat still on leave combatStart unchanged.
    if (combat.enabled == 1 && driverProfiles.combat.enabled != 1)
        driverProfiles.combatStart = combat.values[0];
    driverProfiles.combat = combat;
}

void EnemyController::bindDriverModule(Entity* entity, std::unique_ptr<ActorDriverModule> module)
{
    bindEntity(entity);
    // Destroys any module bound before, so pointers got from driverModule() or leapMotion() must
    // not be kept across a rebind.
    m_driverModule = std::move(module);
}

bool EnemyController::resynchroniseDriver()
{
    return m_driverModule && m_driverModule->resynchronise();
}

const SVActorLeapMotion* EnemyController::leapMotion() const
{
    return m_driverModule ? m_driverModule->leapMotion() : nullptr;
}

} // namespace Solvarin
