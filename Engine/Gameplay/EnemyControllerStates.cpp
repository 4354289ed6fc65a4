/*
 * Advances the creature's behaviour states by the frame time and ends the timed ones. Hit and
 * getting up return to Idle when stateTime reaches their length; the other updates only let the
 * clock run. Death is entered from the health check, whatever state is current.
 */
#include "Gameplay/EnemyController.h"

#include "Gameplay/Health.h"
#include "Scene/Components/CharacterController.h"

#include <algorithm>

// Minimal state behaviours the frame dispatches to; the full chase, attack, crawl and death behaviours
// replace these.
namespace Solvarin {

void EnemyController::updateHealthState()
{
    const Health* own = health.get();
    // The state test keeps a dead creature from restarting its death clip and clock. Health is
    // compared as well as the flag because setMaxHealth(0) brings the value to 0 without setting
    // the flag.
    if (state != State::Dead && own && (own->isDead() || own->getCurrentHealth() <= 0.0f)) {
        stopController();
        playStateClip(State::Dead, true, true);
        deathTime = 0.0f;
        if (characterController)
            characterController->setEnabled(false);
    }
}

void EnemyController::updateLocomotion(float dt) { stateTime += dt; }
void EnemyController::updateThreaten(float dt) { stateTime += dt; }
void EnemyController::updateAttack(float dt) { stateTime += dt; }
void EnemyController::updateHit(float dt)
{
    stateTime += dt;
    if (stateTime >= 0.38f)
        playStateClip(State::Idle, false, false);
}
void EnemyController::updateKnockdown(float dt) { stateTime += dt; }
void EnemyController::updateGettingUp(float dt)
{
    stateTime += dt;
    // The floor keeps a zero duration from ending the state at once.
    if (stateTime >= std::max(getUpDuration, 0.2f))
        playStateClip(State::Idle, false, false);
}
void EnemyController::updateDead(float dt)
{
    stateTime += dt;
    deathTime += dt;
}
void EnemyController::processClipEvents(float dt)
{
    // The two times bracket the clip span this frame covers: speed 2 and dt 0.05 advance it by
    // 0.1.
    eventPrevTime = eventTime;
    eventTime += eventSpeed * dt;
}
void EnemyController::beginGettingUp()
{
    getUpRequested = false;
    crawlCommitted = false;
    crawlRecoveryElapsed = 0.0f;
    crawlRecoveryDelay = 0.0f;
    playStateClip(State::GettingUp, true, true);
}
void EnemyController::chooseCrawlRecoveryDelay()
{
    crawlRecoveryDelay = std::max(driverSettings.crawlRecoveryMinDelay, 0.0f);
}
void EnemyController::endAttackHitWindow()
{
    // Leaves no sweep point or struck entity behind for the next window.
    hitWindowOpen = false;
    sweepPointValid = false;
    hitEntities.clear();
}
void EnemyController::rotateToward(const Math::Vector3& /*direction*/, float /*rate*/) { }
void EnemyController::applyAttackHits(const Math::Vector3& /*point*/) { }
MeleeTraits EnemyController::meleeTraits(const std::string& /*clip*/) const { return {}; }
MeleeTiming EnemyController::meleeTiming(const std::string& /*clip*/, uint32_t /*attackIndex*/) const { return {}; }

} // namespace Solvarin
