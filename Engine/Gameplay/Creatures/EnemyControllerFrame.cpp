/*
 * Runs one frame of a creature's behaviour as a numbered sequence in which an earlier step can end
 * the frame for the later ones. Timers and the target are refreshed first, then perception feeds
 * the hunt rules, whose answer becomes the pursuit policy and steering that movement works from. A
 * leap, a strike or a stagger then takes the whole frame if it is running; otherwise the handler
 * for the current state runs, followed by voice, spacing, feet and the melee sweep. The target is
 * held as an id, so the pointers derived from it are rebuilt each frame before anything uses them.
 */
#include "Gameplay/Creatures/EnemyController.h"

#include "Animation/AnimationClip.h"
#include "Gameplay/Damage/BallisticImpactContext.h"
#include "Gameplay/Player/FirstPersonController.h"
#include "Gameplay/Shared/GameplayMath.h"
#include "Gameplay/Damage/Health.h"
#include "Gameplay/Damage/HealthAccess.h"
#include "Gameplay/Player/ThirdPersonController.h"
#include "Scene/Components/Physics/CharacterController.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/SceneManager.h"
#include "Scene/Transform.h"
#include "Core/Math/Finite.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace Solvarin {

// Shared by all controllers, so the log throttle counts calls across every creature with logging
// on, not per creature.
uint64_t EnemyController::debugLogCounter = 0;

namespace {

// Longest time a found target is kept before the scene is scanned again; losing the target
// triggers a scan at once.
constexpr float kTargetRescan = 0.35f;
// Perception and the hunt rules run at this coarser interval instead of every frame.
constexpr float kHuntStep = 0.1f;

bool isPlayer(const Entity& entity)
{
    return entity.getComponent<FirstPersonController>() || entity.getComponent<ThirdPersonController>();
}

} // namespace

// Yields null for an id of 0, which stands for "no target", and for an entity that is gone,
// destroyed or inactive in the hierarchy. Callers therefore need only a null check.
Entity* EnemyController::targetEntity() const
{
    const Entity* self = getEntity();
    Scene* scene = self ? self->getScene() : nullptr;
    if (!scene || targetId.value() == 0)
        return nullptr;
    Entity* entity = scene->findEntity(targetId);
    if (!entity || entity->isDestroyed() || !entity->isActiveInHierarchy())
        return nullptr;
    return entity;
}

// Without both transforms the distance is infinite, so it fails every "closer than" test. An
// autonomous creature that does not see its target, or has been told to use an anchor, measures to
// the remembered point rather than to the target's real position, so it does not act on knowledge
// it lacks.
float EnemyController::targetDistance() const
{
    if (!transform || !targetTransform)
        return std::numeric_limits<float>::infinity();
    Math::Vector3 point = targetTransform->getPosition();
    if (autonomous && (!policyTargetSeen || policyUseAnchor))
        point = perceivedTargetPosition;
    return horizontalDistance(transform->getPosition(), point);
}

// Stores the pursuit decision that movement and targetDistance read. Clearing huntInitialised
// while setting autonomous makes step 9 of OnUpdate stand back, so a policy set from elsewhere
// stays in force; OnUpdate sets the flag again after its own call to keep its hunt running.
void EnemyController::setSurvivalPolicy(
    bool activate, bool pursue, bool targetSeen, const Math::Vector3& anchor, bool useAnchor)
{
    huntInitialised = false;
    autonomous = true;
    // A visible target on another level is still approached through the anchor: with the creature
    // at height 0, an anchor at 2.0 switches this on and one at 1.5 does not.
    if (!useAnchor && targetSeen)
        useAnchor = transform && std::fabs(anchor.y - transform->getPosition().y) > 1.75f;
    policyUseAnchor = useAnchor;
    policyPursue = pursue;
    policyTargetSeen = targetSeen;
    perceivedTargetPosition = anchor;
    // Waking happens once, because dormantReleased is set here and blocks a second pass.
    if (activate && !driverSettings.dormantReleased) {
        driverSettings.dormantReleased = true;
        const uint64_t id = getEntity() ? getEntity()->getUUID().value() : 0;
        // The offset comes from the id, so creatures woken together do not move or speak in
        // unison, yet each gets the same values every time. An id of 2560 gives 10, hence a clock
        // of 7.3 and, through 10 % 7, three spreads of extra voice delay.
        locomotionClock = static_cast<float>((id / 256) % 17) * 0.73f;
        const SVActorVoicePolicy& voice = voicePolicyClient.resolve(
            getEntity(), driverSettings.voiceRulesService, driverSettings.voiceProfile, false);
        idleVoiceTimer = voice.firstIdleVoiceDelay + static_cast<float>((id / 256) % 7) * voice.firstIdleVoiceSpread;
        revealed = true;
        // max keeps a longer hold that is already running; otherwise the creature cannot attack
        // straight after waking.
        attackHoldTimer = std::max(attackHoldTimer, 1.2f);
        // Undoes the disabling done by the dormant branch of OnUpdate.
        if (characterController && !characterController->isEnabled())
            characterController->setEnabled(true);
    }
}

void EnemyController::enterState(State next) { playStateClip(next, true, true); }

void EnemyController::OnUpdate(float dt)
{
    Entity* entity = getEntity();
    // Written as a negated comparison so that a NaN dt is rejected along with zero and negative
    // ones.
    if (!(dt > 0.0f) || !entity || SceneManager::getInstance().getViewMode() != SceneManager::ViewMode::Game)
        return;
    // Records the steps reached when a trace is attached; a frame that returned early shows up as
    // a sequence that stops short. Numbers must stay in execution order for that to be readable.
    auto step = [this](int number) {
        if (stepTrace)
            stepTrace->push_back(number);
    };
    const EnemyDriverSettings& settings = driverSettings;

    step(1);
    voiceCooldown = std::max(voiceCooldown - dt, 0.0f);
    updateCreatureOcclusion(dt,
        voicePolicyClient.resolve(entity, settings.voiceRulesService, settings.voiceProfile, false));

    step(2);
    if (dependenciesMissing()) {
        findDependencies();
        resolveClipMapping();
    }

    step(3);
    // Placed ahead of the dormant return so that an autonomous creature still has its health
    // handled while asleep. Step 8 repeats the call for every creature that gets that far.
    if (autonomous)
        updateHealthState();

    step(4);
    // A sleeping creature has its pending movement cleared before the controller is disabled, so
    // no stale input is left to act on when it is enabled again.
    if (settings.dormant && !settings.dormantReleased) {
        if (characterController && characterController->isEnabled()) {
            characterController->moveInput = {};
            characterController->moveOverrideActive = false;
            characterController->setEnabled(false);
        }
        return;
    }

    step(5);
    if (!transform || !characterController)
        return;
    characterController->useInput = false;
    characterController->moveSpeed = std::max(settings.chaseSpeed, 0.0f);

    step(6);
    if (attackHoldTimer > 0.0f)
        attackHoldTimer = std::max(attackHoldTimer - dt, 0.0f);
    if (idleVoiceTimer > 0.0f)
        idleVoiceTimer = std::max(idleVoiceTimer - dt, 0.0f);
    painVoiceTimer = std::max(painVoiceTimer - dt, 0.0f);
    targetSearchTimer -= dt;

    step(7);
    // The target is kept by UUID and looked up every frame: a player destroyed meanwhile is never read.
    Entity* targetNow = targetEntity();
    // Rescans when the timer has run out or the target is lost. The scan takes the first player in
    // scene order, not the nearest.
    if (!(targetSearchTimer > 0.0f && targetNow)) {
        targetSearchTimer = kTargetRescan;
        targetNow = nullptr;
        if (Scene* scene = entity->getScene()) {
            for (const auto& candidate : scene->getEntities()) {
                if (candidate.get() != entity && !candidate->isDestroyed() && candidate->isActiveInHierarchy()
                    && isPlayer(*candidate)) {
                    targetNow = candidate.get();
                    break;
                }
            }
        }
        targetId = targetNow ? targetNow->getUUID() : UUID(0);
        targetHealth = targetNow ? HealthAccess::direct(targetNow) : nullptr;
    } else if (!targetHealth) {
        targetHealth = HealthAccess::direct(targetNow);
    }
    targetTransform = targetNow ? targetNow->getTransform() : nullptr;

    step(8);
    updateHealthState();

    step(9);
    const Health* own = health.get();
    const bool alive = own && !own->isDead();
    // True when the policy came from an outside setSurvivalPolicy call, in which case the hunt
    // below must not overwrite it.
    const bool survivalHolds = autonomous && !huntInitialised;
    if (!survivalHolds && state != State::Threaten && targetNow && targetTransform && alive) {
        const Math::Vector3 position = transform->getPosition();
        // Reached only while autonomous is still false, and sets it, so home becomes the place
        // where this creature first began to hunt.
        if (!huntInitialised) {
            huntInitialised = true;
            home = position;
            autonomous = true;
            policyPursue = policyTargetSeen = false;
            huntDestination = perceivedTargetPosition = home;
        }
        huntAccumulator += dt;
        // With dt at 0.016 the threshold is passed on the seventh frame, and the rules receive the
        // full 0.112 as their step. The accumulator then restarts from zero without carrying the
        // excess.
        if (huntAccumulator >= kHuntStep) {
            if (!settings.huntRulesService.empty())
                huntRules.bind(entity, settings.huntRulesService);
            const bool pending = huntRules.restorePending();
            const Health* targetLife = targetHealth.get();
            // A target without health counts as living. A dead one is not observed, which leaves
            // the default observation and blocks pursuit below.
            const bool observed = !targetLife || !targetLife->isDead();
            CreaturePerception::Observation observation;
            if (observed)
                observation = perception.observe(entity, targetNow, settings.detectionRange, false,
                    !pending && (huntRules.flags() & 4u) != 0, settings.yawOffsetDegrees);
            // While a restore is pending, the rules are stepped only if it can be applied now;
            // otherwise this tick is spent without a step.
            if (!pending || huntRules.applyPending()) {
                SVActorHuntInput input {};
                input.position = {position.x, position.y, position.z};
                input.observedTarget = {observation.position.x, observation.position.y, observation.position.z};
                input.dt = huntAccumulator;
                input.value = observation.strength;
                input.seen = observation.seen ? 1u : 0u;
                input.heard = observation.heard ? 1u : 0u;
                input.creature = entity->getUUID().value();
                huntRules.step(input);
            }
            huntAccumulator = 0.0f;
            // Read again because the apply and the step above may have changed them; the decision
            // must rest on the state after the step.
            const bool restoring = huntRules.restorePending();
            const uint32_t flags = huntRules.flags();
            const HuntClient::State& hunt = huntRules.state();
            // Bit 4 must be set, with no restore pending, for the hunt target to be used; bit 8
            // keeps that target as the anchor but stops pursuit. In the other branch the anchor
            // falls back to home, also without pursuit.
            if (!restoring && (flags & 4u) != 0)
                setSurvivalPolicy(true, observed && (flags & 8u) == 0, observation.seen, hunt.target, !observation.seen);
            else
                setSurvivalPolicy(true, false, observation.seen, home, !observation.seen);
            // setSurvivalPolicy has just cleared this; left false, survivalHolds would shut the
            // hunt off from the next frame on.
            huntInitialised = true;
            huntDestination = ((flags & 4u) == 0 || (flags & 8u) != 0 || hunt.phase == 4) ? position : hunt.target;
            Math::Vector3 steering;
            // A missing or non-finite travel point is replaced by the current position, so a bad
            // value cannot reach movement.
            huntSteering = huntRules.travelTarget(entity->getUUID().value(), position, steering) && Math::finite(steering)
                ? steering
                : position;
            huntSteerToGoal = !restoring && (flags & 8u) != 0;
        }
    }

    step(10);
    if (!leapEnabled)
        leap.cancel();
    if (leapEnabled) {
        leap.bind(entity);
        leapCooldownRemaining = std::max(leapCooldownRemaining - dt, 0.0f);
        // The module only proposes: 1 asks for a leap, 2 cancels one, and any other answer changes
        // nothing. A proposed leap must still pass the checks on life, target, reach and excluded
        // cells here.
        if (m_driverModule) {
            EnemyLeapContext context;
            context.cooldownRemaining = leapCooldownRemaining;
            context.strikeRemaining = strikeRemaining;
            context.staggerRemaining = staggerRemaining;
            context.leaping = leap.phase() != 0 ? 1u : 0u;
            context.alive = alive ? 1u : 0u;
            context.idleOrChase = (state == State::Idle || state == State::Chase) ? 1u : 0u;
            context.pursue = policyPursue ? 1u : 0u;
            context.targetSeen = policyTargetSeen ? 1u : 0u;
            context.useAnchor = policyUseAnchor ? 1u : 0u;
            context.hasTarget = (targetNow && targetTransform) ? 1u : 0u;
            int32_t answer = 0;
            // A module that throws makes no decision; its exception never unwinds through the frame.
            try {
                answer = m_driverModule->leapDecision(context);
            } catch (...) {
                answer = 0;
            }
            if (answer == 1 && !leap.active() && alive && targetNow && targetTransform) {
                const Math::Vector3 goal = targetTransform->getPosition();
                const CreatureLeap::PositionFilter allowed = [this, entity](const Math::Vector3& p) {
                    return !navigation.inExcludedCell(entity, p);
                };
                if (leap.canLeapTo(goal, allowed, leapSpeed)) {
                    const Math::Vector3 toward = goal - (transform ? transform->getPosition() : Math::Vector3::Zero);
                    rotateToward(toward, 1.0f);
                    if (leap.start(true, toward, leapSpeed, targetNow, leapDamageScale * settings.attackDamage,
                            allowed)) {
                        // Closes any melee window so that a half-finished swing does not go on
                        // hitting during the leap.
                        hitWindowOpen = false;
                        sweepPointValid = false;
                        hitEntities.clear();
                        leapCooldownRemaining = leapCooldown;
                        playCreatureVoice(VoiceRole::Attack);
                    }
                }
            } else if (answer == 2) {
                leap.cancel();
            }
        }
        // Sampled before the tick so that the landing frame is recognised: active before and
        // inactive after means the leap has just ended, and recovery begins. That frame also
        // returns, so ordinary movement resumes on the next one.
        const bool leaping = leap.active();
        leap.tick(dt, false);
        if (leaping) {
            if (!leap.active()) {
                locomotionMode = LocomotionMode::None;
                playStateClip(State::Idle, false, true);
                attackHoldTimer = leapRecovery;
            }
            return;
        }
    }

    step(11);
    // A strike holds the creature in place and advances its clip by hand, since the return skips
    // the state handler that would otherwise run.
    if (strikeRemaining > 0.0f && alive) {
        strikeRemaining = std::max(strikeRemaining - dt, 0.0f);
        stopController();
        clipTime += clipSpeed * dt;
        if (handContactEnabled) {
            if (const std::optional<HandReach> contact = doorStrikeHandContact())
                applyHandReach(*contact);
        }
        updateFootGrounding(dt);
        if (strikeRemaining <= 0.0f)
            playStateClip(State::Idle, false, true);
        return;
    }

    step(12);
    if (settings.crawlRecoveryEnabled && alive) {
        if (getUpRequested) {
            beginGettingUp();
        } else if (crawlCommitted && state != State::Knockdown && state != State::GettingUp) {
            // A delay of zero means none has been chosen yet, so it is picked on the first frame
            // of crawling.
            if (crawlRecoveryDelay == 0.0f)
                chooseCrawlRecoveryDelay();
            crawlRecoveryElapsed += dt;
            if (crawlRecoveryElapsed >= crawlRecoveryDelay)
                beginGettingUp();
        }
    }

    step(13);
    depenetrate();

    step(14);
    updateHeadLook();

    step(15);
    // Counts down ahead of the return below, so recovery also elapses during the stagger itself.
    staggerRecovery = std::max(staggerRecovery - dt, 0.0f);
    if (staggerRemaining > 0.0f && alive) {
        staggerRemaining = std::max(staggerRemaining - dt, 0.0f);
        stopController();
        clipTime += clipSpeed * dt;
        stateTime += dt;
        updateFootGrounding(dt);
        processClipEvents(dt);
        if (staggerRemaining <= 0.0f)
            playStateClip(State::Idle, false, true);
        return;
    }

    step(16);
    switch (state) {
    case State::Threaten: updateThreaten(dt); break;
    case State::Attack: updateAttack(dt); break;
    case State::Hit: updateHit(dt); break;
    case State::Knockdown: updateKnockdown(dt); break;
    case State::GettingUp: updateGettingUp(dt); break;
    case State::Dead: updateDead(dt); break;
    default: updateLocomotion(dt); break;
    }

    step(17);
    if ((state == State::Idle || state == State::Chase) && idleVoiceTimer <= 0.0f) {
        static const float kPattern[7] = {-1.0f, -0.45f, 0.35f, 0.9f, -0.2f, 0.6f, 0.0f};
        playCreatureVoice(VoiceRole::Idle);
        // Resolved after the voice: the policy's reference lives only until the next resolve.
        const SVActorVoicePolicy& voice
            = voicePolicyClient.resolve(entity, settings.voiceRulesService, settings.voiceProfile, false);
        // The table varies the pauses in a repeating cycle of seven. With an interval of 8 and a
        // jitter of 2, the first pause is 6 and the second 7.1.
        idleVoiceTimer = voice.idleVoiceInterval + voice.idleVoiceJitter * kPattern[idleVoiceCount % 7];
        ++idleVoiceCount;
    }

    step(18);
    applyPersonalSpace();

    step(19);
    updateFootGrounding(dt);
    processClipEvents(dt);

    step(20);
    if (state == State::Attack) {
        // Both ends are inclusive. An authored window may stay open past hitEnd but cannot open
        // there: with hitStart 0.4, hitEnd 0.6 and an extension of 0.1, it can open up to 0.6 and
        // stays open up to 0.7. Opening and closing both clear the hit list, so each swing starts
        // with no entities recorded.
        const bool inside = stateTime >= attackTiming.hitStart && stateTime <= attackTiming.hitEnd;
        if (inside && !hitWindowOpen) {
            hitWindowOpen = true;
            sweepPointValid = false;
            hitEntities.clear();
        } else if (!inside && hitWindowOpen
            && !(authoredHitWindow && stateTime <= attackTiming.hitEnd + attackTiming.windowExtension)) {
            hitWindowOpen = false;
            sweepPointValid = false;
            hitEntities.clear();
        }
    }

    step(21);
    if (hitWindowOpen) {
        Math::Vector3 facing = transform->forward();
        facing.y = 0.0f;
        const float length = std::sqrt(facing.x * facing.x + facing.z * facing.z);
        // Looking straight up or down leaves no horizontal direction, and dividing by that length
        // would spoil the sweep point.
        facing = length > 1e-6f ? facing * (1.0f / length) : Math::Vector3::Forward;
        const Math::Vector3 point = attackSweepBase() + facing * settings.attackForwardOffset
            + Math::Vector3(0.0f, settings.attackUpOffset, 0.0f);
        // The sweep joins last frame's point to this one so that a fast swing does not skip over a
        // target between frames. On the first frame of a window both ends coincide, which avoids a
        // streak from the previous swing.
        const Math::Vector3 from = sweepPointValid ? lastSweepPoint : point;
        for (const Math::Vector3& sub : sweepSubPoints(from, point, settings.attackHitRadius))
            applyAttackHitsAtPoint(sub);
        lastSweepPoint = point;
        sweepPointValid = true;
    }

    step(22);
    emitDebugLog();
}

void EnemyController::emitDebugLog()
{
    if (!driverSettings.debugLogging || !transform)
        return;
    // The counter moves only for creatures with logging on. A single such creature prints on its
    // 1st, 16th and 31st calls.
    if (debugLogCounter++ % 15 != 0)
        return;
    const Entity* entity = getEntity();
    const Health* own = health.get();
    std::string clip;
    // currentClip may be negative or out of range, or its slot empty; the clip name is then
    // printed as blank.
    if (skinnedMesh && currentClip >= 0 && currentClip < static_cast<int32_t>(skinnedMesh->clips.size())
        && skinnedMesh->clips[currentClip])
        clip = skinnedMesh->clips[currentClip]->name;
    std::printf("[Enemy] entity=%s state=%s dist=%g hp=%g clip=%s\n", entity ? entity->getName().c_str() : "?",
        stateName(state), static_cast<double>(targetDistance()), static_cast<double>(own ? own->getCurrentHealth() : 0.0f),
        clip.c_str());
    std::fflush(stdout);
}

} // namespace Solvarin
