// The creature's state behaviours: gait and approach choice, attack permission and steps, attack clip
// picks, stagger and knock back, knockdown into a crawl, getting up, death and despawn, and the pushes
// that keep it out of walls and out of its target's space.

#include "Gameplay/Creatures/EnemyController.h"

#include "Animation/AnimationClip.h"
#include "Gameplay/Creatures/ActorRulesHost.h"
#include "Gameplay/Shared/GameplayMath.h"
#include "Gameplay/Damage/Health.h"
#include "Gameplay/Shared/PolicySlotCall.h"
#include "Gameplay/Damage/RegionalDamageRuntime.h"
#include "Physics/PhysicsRaycastHit.h"
#include "Physics/PhysicsWorld.h"
#include "Scene/Components/Physics/CharacterController.h"
#include "Scene/Components/Physics/PhysicsCollider.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/Transform.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace Solvarin {
namespace {

using Math::Vector3;

constexpr uint32_t kBuiltInPickSeed = 2135587861u;
// The gap between this and the next value stops the gait from flickering: a slow creature starts
// to run beyond 6.75 and drops back to a walk at 5.55, so at distance 6 it keeps whichever gait it
// has.
constexpr float kRunBeyond = 6.75f;
constexpr float kKeepRunningBeyond = 5.55f;
constexpr float kNoRunTurn = 68.0f;

// A module hook through the crash guard; false when it threw, crashed or no module side is installed.
template<typename R, typename... Args> bool moduleHook(const void* table, size_t offset, R& answer, Args... args)
{
    ActorRulesHost* host = ActorRulesHost::installed();
    if (!host || !table)
        return false;
    using Fn = R (*)(Args...);
    // The signature is built from the argument types at the call, which is why callers cast their
    // context to const void*. It has to match the slot in the table exactly, as nothing checks it.
    const Fn fn = slotAt<Fn>(table, offset);
    if (!fn)
        return false;
    bool returned = false;
    host->call(table, [&]() -> int32_t {
        answer = fn(args...);
        // Set after fn comes back, so a call cut short leaves it false, and the caller must then
        // ignore the answer.
        returned = true;
        return 1;
    }, true);
    return returned;
}

} // namespace

// Gait 0 is the walk, 1 the run and 2 the crawl. With chaseSpeed 3 and no override the walk is
// 1.08, the crawl 0.6 and the run 3; the fixed limits matter for faster creatures. A crawl
// outranks the other rules, and a creature just revealed walks at whatever distance.
EnemyController::GaitChoice EnemyController::builtInGait(float distance, bool crawling, bool revealedNow,
    bool slowLocomotion, bool running, float yawError, float chaseSpeed, float walkOverride)
{
    if (crawling)
        return {2, std::min(chaseSpeed * 0.2f, 0.62f)};
    const float walk = walkOverride > 0.0f ? walkOverride : std::min(chaseSpeed * 0.36f, 1.22f);
    if (revealedNow)
        return {0, walk};
    const float runFrom = running ? kKeepRunningBeyond : kRunBeyond;
    // Without slow locomotion distance plays no part. A yaw error of 68 degrees or more forces a
    // walk either way, so the creature turns before it runs.
    if ((!slowLocomotion || distance > runFrom) && yawError < kNoRunTurn)
        return {1, std::min(chaseSpeed, 3.85f)};
    return {0, walk};
}

EnemyController::GaitChoice EnemyController::chooseGait(float distance, float approachDistance, float reach,
    bool crawling)
{
    if (locomotionPolicy) {
        // The module receives this as plain memory, so the order and width of the fields are the
        // contract: nine floats, then eight 32-bit values. Moving or adding a field here changes
        // what the module reads.
        struct {
            float distance, approach, reach, clock, yawError, hold, chase, walkOverride, mobility;
            uint32_t crawling, revealed, slow, running, autonomous, seen, anchored, attackClips;
        } context {distance, approachDistance, reach, locomotionClock, yawErrorDegrees, attackHoldTimer,
            driverSettings.chaseSpeed, driverSettings.walkSpeedOverride, 1.0f, crawling, revealed,
            driverSettings.useSlowLocomotion, locomotionMode == LocomotionMode::Run, autonomous, policyTargetSeen,
            policyUseAnchor, !attackClips.empty()};
        if (RegionalDamageRuntime* regional = regionalDamage(); regional && regional->state)
            context.mobility = regional->state->mobilityLoss;
        struct {
            uint32_t gait;
            float speed;
        } out {0, 0.0f};
        int32_t answer = 0;
        const bool returned = moduleHook(locomotionPolicy, 32, answer, moduleInstance, static_cast<const void*>(&context), static_cast<void*>(&out));
        // Gait and speed are used when the call returned, answered 1 and both lie in range.
        // Otherwise the creature stands still in its crawl or walk gait; builtInGait is not
        // consulted once a policy is present.
        if (returned && answer == 1 && out.gait <= 2 && std::isfinite(out.speed) && out.speed >= 0.0f
            && out.speed <= 1e6f)
            return {out.gait, out.speed};
        return {crawling ? 2u : 0u, 0.0f};
    }
    return builtInGait(distance, crawling, revealed, driverSettings.useSlowLocomotion,
        locomotionMode == LocomotionMode::Run, yawErrorDegrees, driverSettings.chaseSpeed,
        driverSettings.walkSpeedOverride);
}

// A band around approachDistance keeps the creature from shuffling: at 1.5 it backs off below
// 1.44, holds up to 1.6 and moves beyond that. An anchored creature skips the band. Chasing or
// pursuing carries the move on past the detection range.
EnemyController::Approach EnemyController::builtInApproach(float distance, float approachDistance,
    float detectionRange, bool anchored, bool chasing, bool pursuing)
{
    if (!anchored) {
        if (distance < approachDistance - 0.06f)
            return Approach::BackOff;
        if (distance <= approachDistance + 0.1f)
            return Approach::Hold;
    }
    if (distance <= detectionRange || chasing || pursuing)
        return Approach::Move;
    return Approach::Stop;
}

EnemyController::Approach EnemyController::decideApproach(float distance, float approachDistance)
{
    const bool chasing = state == State::Chase;
    const bool pursuing = autonomous && policyPursue;
    if (attackPolicy) {
        struct {
            float distance, approach, detection;
            uint32_t anchored, chasing, pursuing;
        } context {distance, approachDistance, driverSettings.detectionRange, policyUseAnchor, chasing, pursuing};
        uint32_t answer = 0;
        // The range is tested before the cast to Approach. Unlike chooseGait, a failed or
        // out-of-range answer falls through to the built-in rules.
        if (moduleHook(attackPolicy, 24, answer, moduleInstance, static_cast<const void*>(&context)) && answer <= 3)
            return static_cast<Approach>(answer);
    }
    return builtInApproach(distance, approachDistance, driverSettings.detectionRange, policyUseAnchor, chasing,
        pursuing);
}

// Personal space holds the bodies apart, so a shorter attackRange could not be met. With a space
// of 1.2, a margin of 0.2 and a range of 1.0, the reach is 1.4.
float EnemyController::attackReach() const
{
    const SVActorMotionPolicy* policy = driverProfiles.motionPolicy;
    return std::max(driverSettings.attackRange, personalSpaceDistance() + (policy ? policy->values[2] : 0.2f));
}

bool EnemyController::attackPermitted(float distance, float reach, bool disabledLegs)
{
    if (locomotionPolicy) {
        struct {
            float distance, reach, hold;
            uint32_t autonomous, seen, anchored, attackClips, legsDisabled;
        } context {distance, reach, attackHoldTimer, autonomous, policyTargetSeen, policyUseAnchor,
            !attackClips.empty(), disabledLegs};
        int32_t answer = 0;
        // With a policy present its word is final: a failed call refuses the attack and does not
        // fall back to the rules below.
        return moduleHook(locomotionPolicy, 24, answer, moduleInstance, static_cast<const void*>(&context)) && answer == 1;
    }
    if (autonomous && (!policyTargetSeen || policyUseAnchor))
        return false;
    return !(distance > reach) && attackHoldTimer <= 0.0f && !attackClips.empty() && !disabledLegs;
}

uint32_t EnemyController::attackStep(float gap, float dt, bool targetPresent, bool clipFinished)
{
    if (attackPolicy) {
        struct {
            float gap, time, next, lungeStart, lungeEnd, duration;
            uint32_t target, finished;
        } context {gap, stateTime, stateTime + dt, attackTiming.lungeStart, attackTiming.lungeEnd,
            attackTiming.duration, targetPresent, clipFinished};
        uint32_t answer = 0;
        // An answer with a bit other than the two known flags is dropped whole, and the built-in
        // step decides.
        if (moduleHook(attackPolicy, 32, answer, moduleInstance, static_cast<const void*>(&context))
            && (answer & ~(AttackCloseIn | AttackFinished)) == 0)
            return answer;
    }
    uint32_t flags = 0;
    // Closing in looks at the present stateTime, while finishing looks one step ahead: duration
    // 1.0, stateTime 0.98 and dt 0.03 finish now. The 0.045 margin stops the creature from
    // creeping over a gap that hardly exists.
    if (gap > 0.045f && stateTime >= attackTiming.lungeStart && stateTime <= attackTiming.lungeEnd)
        flags |= AttackCloseIn;
    if (clipFinished || stateTime + dt >= attackTiming.duration)
        flags |= AttackFinished;
    return flags;
}

// A xorshift step. Zero would map to zero for good, so a zero seed is replaced first.
uint32_t EnemyController::nextPickSeed(uint32_t seed)
{
    uint32_t x = seed ? seed : kBuiltInPickSeed;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
}

int32_t EnemyController::pickAttackClip(const std::vector<std::pair<int32_t, float>>& scored)
{
    if (scored.empty())
        return -1;
    std::vector<int32_t> candidates;
    float best = -std::numeric_limits<float>::infinity();
    for (const auto& [clip, score] : scored) {
        // A score that beats the best by more than 0.12 restarts the list, and one within 0.12 of
        // it joins: 0.5, 0.55 and 0.8 end with the third clip alone.
        if (score > best + 0.12f) {
            candidates.assign(1, clip);
            best = score;
        } else if (score >= best - 0.12f) {
            candidates.push_back(clip);
        }
    }
    // NaN scores fail both tests above. If all are NaN each clip becomes a candidate, which also
    // keeps n above zero for the modulo.
    if (candidates.empty()) {
        for (const auto& entry : scored)
            candidates.push_back(entry.first);
    }
    attackPickSeed = nextPickSeed(attackPickSeed);
    const uint32_t n = static_cast<uint32_t>(candidates.size());
    uint32_t index = attackPickSeed % n;
    // Adds 1 to n - 1 modulo n, so the pick lands on another entry: with n 3, index 1 and a
    // remainder of 1, the result is (1 + 1 + 1) % 3 = 0. A single candidate may repeat.
    if (n >= 2 && candidates[index] == lastAttackClip)
        index = (index + ((attackPickSeed >> 9) % (n - 1)) + 1) % n;
    lastAttackClip = candidates[index];
    ++attackCount;
    return lastAttackClip;
}

void EnemyController::chooseCrawlRecoveryDelay()
{
    // Shares its seed with the attack picks, so a knockdown also changes which clips come next.
    attackPickSeed = nextPickSeed(attackPickSeed ? attackPickSeed : 0x7F4A7C15u);
    const float low = driverSettings.crawlRecoveryMinDelay;
    const float high = driverSettings.crawlRecoveryMaxDelay;
    // The low 16 bits spread the delay from low to high, both included: 4 and 8 with low bits
    // 32768 give about 6.
    crawlRecoveryDelay = low + (high - low) * static_cast<float>(attackPickSeed & 0xFFFFu) / 65535.0f;
}

bool EnemyController::legsDisabled() const
{
    const RegionalDamageRuntime* regional = regionalDamage();
    return regional && regional->regionalEnabled && regional->state && regional->state->legsDisabled != 0;
}

// A head hit or an energy of 1000 and more pushes at any severity; other hits need 0.14 of the
// maximum health. A hit of 30 on 200 is 0.15 and gives 0.4. The result lies between 0.25 and 0.75,
// with the top reached at half the health.
float EnemyController::knockBackStrength(const BallisticImpactContext& impact, float maximumHealth)
{
    const float severity = std::max(impact.baseDamage, impact.damage) / std::max(maximumHealth, 1.0f);
    if (impact.region != DamageRegions::Head && impact.energy < 1000.0f && !(severity >= 0.14f))
        return 0.0f;
    return std::clamp(severity + 0.25f, 0.25f, 0.75f);
}

void EnemyController::OnDamageImpact(const BallisticImpactContext& impact)
{
    if (dependenciesMissing())
        findDependencies();
    Health* own = health.get();
    // Damage adds up while neither a stagger nor its recovery is running, so blows during a
    // stagger do not build the next one. A threshold of zero or less turns staggering off.
    if (driverSettings.staggerThreshold > 0.0f && own && !own->isDead() && staggerRecovery <= 0.0f
        && staggerRemaining <= 0.0f) {
        accumulatedStaggerDamage += std::max(impact.baseDamage, impact.damage);
        if (accumulatedStaggerDamage >= driverSettings.staggerThreshold) {
            accumulatedStaggerDamage = 0.0f;
            staggerRemaining = driverSettings.staggerDuration;
            // Counted from the start of the stagger: a duration of 1 and a cooldown of 3 block the
            // next build-up for 4.
            staggerRecovery = driverSettings.staggerDuration + driverSettings.staggerCooldown;
            endAttackHitWindow();
            if (boundAnimationRules)
                boundAnimationRules->releaseAttackSlot();
            stopController();
            playStateClip(State::Hit, true, true);
        }
    }
    own = health.get();
    if (!own || own->getCurrentHealth() <= 0.0f || !characterController)
        return;
    if (boundAnimationRules) {
        SVActorAnimationState rules {};
        // Knock back needs readable rules with bits below 128, orbitSide within -1 to 1 and the 8
        // bit set. A stagger started above stands even when this returns.
        if (!boundAnimationRules->state(rules) || rules.bits >= 128 || !std::isfinite(rules.orbitSide)
            || std::fabs(rules.orbitSide) > 1.0f || (rules.bits & 8) == 0)
            return;
    }
    const float strength = knockBackStrength(impact, own->getMaxHealth());
    if (strength <= 0.0f || state == State::Knockdown || state == State::GettingUp)
        return;
    if (state == State::Attack) {
        // The hit window closes and the slot is released before the state changes, so no blow
        // lands from an attack that was knocked away and the slot is free for another creature.
        endAttackHitWindow();
        if (boundAnimationRules)
            boundAnimationRules->releaseAttackSlot();
        applyHandReach({});
        playStateClip(State::Idle, true, true);
        locomotionMode = LocomotionMode::None;
    }
    attackHoldTimer = std::max(attackHoldTimer, 0.3f);
    Vector3 push = impact.direction;
    push.y = 0.0f;
    // A blow straight down has nothing left once flattened, and the second test keeps it from
    // dividing by zero. The attack hold above applies all the same.
    if (impact.direction.length() > 1e-3f && push.length() > 1e-6f) {
        push = push / push.length();
        characterController->velocity.x += push.x * strength;
        characterController->velocity.z += push.z * strength;
    }
}

void EnemyController::updateHealthState()
{
    Health* own = health.get();
    if (!own)
        return;
    const float current = own->getCurrentHealth();
    if (own->isDead() || current <= 0.0f) {
        // The test on state makes the voice, the clip and the disabling happen once, on the first
        // update that finds the health gone.
        if (state != State::Dead) {
            playCreatureVoice(VoiceRole::Death);
            playStateClip(State::Dead, true, true);
            deathTime = 0.0f;
            locomotionMode = LocomotionMode::None;
            if (characterController) {
                stopController();
                characterController->setEnabled(false);
            }
            if (Entity* entity = getEntity()) {
                if (auto* collider = entity->getComponent<PhysicsCollider>())
                    collider->setEnabled(false);
            }
        }
    } else if (legsDisabled() && !crawlTransitionPending && !crawlCommitted && crawlClip >= 0) {
        // While this is set a second knockdown cannot start. updateKnockdown then swaps it for
        // crawlCommitted, which blocks until updateGettingUp clears both.
        crawlTransitionPending = true;
        locomotionMode = LocomotionMode::None;
        stopController();
        playStateClip(State::Knockdown, true, true);
    }
    // Compares with the health of the previous update, so it must come before lastHealth is
    // stored. The 0.001 margin ignores rounding, and healing gives no reaction.
    if (state != State::Dead && !own->isDead() && current > 0.0f && lastHealth > current + 0.001f)
        reactToDamage(*own, current);
    lastHealth = current;
}

void EnemyController::updateHit(float dt)
{
    stopController();
    clipTime += clipSpeed * dt;
    stateTime += dt;
    // A fixed time, whatever the length of the clip.
    if (stateTime >= 0.38f) {
        locomotionMode = LocomotionMode::None;
        playStateClip(State::Idle, true, true);
    }
}

void EnemyController::updateKnockdown(float dt)
{
    stopController();
    if (boundAnimationRules)
        boundAnimationRules->releaseAttackSlot();
    clipTime += clipSpeed * dt;
    stateTime += dt;
    // Playing time at the present speed, or 0.58 when there is no clip worth measuring. The
    // knockdown clip uses 41 percent of it: 3.0 gives 1.23, inside its limits. Any other clip uses
    // 58 percent with tighter limits.
    const float length = clipLength > 0.05f ? clipLength / std::max(clipSpeed, 0.01f) : 0.58f;
    const bool knockdownPlaying = knockdownClip >= 0 && currentClip == knockdownClip;
    const float lasts = knockdownPlaying ? std::clamp(length * 0.41f, 0.92f, 1.32f)
                                         : std::clamp(length * 0.58f, 0.38f, 0.72f);
    if (stateTime < lasts)
        return;
    crawlTransitionPending = false;
    crawlCommitted = true;
    crawlRecoveryElapsed = 0.0f;
    chooseCrawlRecoveryDelay();
    locomotionMode = LocomotionMode::Crawl;
    if (crawlClip >= 0) {
        playClip(crawlClip, true, 0.82f, false);
        // The state is assigned further down without playStateClip, so the crawl just started is
        // not replaced. The clip fields are therefore kept in step by hand.
        currentClip = crawlClip;
        clipLooping = true;
        clipSpeed = 0.82f;
    }
    if (state != State::Chase)
        stateTime = 0.0f;
    state = State::Chase;
    attackHoldTimer = std::max(attackHoldTimer, 0.7f);
}

void EnemyController::beginGettingUp()
{
    Health* own = health.get();
    // A refused request returns before getUpRequested is cleared, so it stays pending.
    if (!driverSettings.crawlRecoveryEnabled || !crawlCommitted || getUpClip < 0 || !own || own->isDead())
        return;
    stopController();
    if (boundAnimationRules)
        boundAnimationRules->releaseAttackSlot();
    endAttackHitWindow();
    locomotionMode = LocomotionMode::None;
    // Each mesh starts the clip at time 0 with the same fade, so the parts of the body rise
    // together.
    for (SkinnedMeshRenderer* mesh : skinnedMeshes) {
        mesh->speed = 1.0f;
        mesh->crossFadeToClipAtTime(getUpClip, 0.14f, 0.0f, false);
        mesh->setPlaying(true);
    }
    // The get-up lasts as long as its own clip, not the crawl it replaces.
    float length = 0.0f;
    // The index is checked against the clip list before use. A missing clip leaves the length at
    // 0, and updateGettingUp then waits its minimum of 0.2.
    if (skinnedMesh && getUpClip < static_cast<int32_t>(skinnedMesh->clips.size()) && skinnedMesh->clips[getUpClip])
        length = skinnedMesh->clips[getUpClip]->getDurationSeconds();
    currentClip = getUpClip;
    clipLength = getUpDuration = length;
    clipLooping = false;
    clipSpeed = 1.0f;
    clipTime = 0.0f;
    // Event tracking restarts with the clip, so times from the crawl do not carry over into the
    // get-up.
    eventClip = -1;
    eventPrevTime = eventTime = 0.0f;
    eventLooping = false;
    eventSpeed = 1.0f;
    if (state != State::GettingUp)
        stateTime = 0.0f;
    state = State::GettingUp;
    getUpRequested = false;
}

void EnemyController::updateGettingUp(float dt)
{
    stopController();
    if (boundAnimationRules)
        boundAnimationRules->releaseAttackSlot();
    stateTime += dt;
    clipTime += clipSpeed * dt;
    if (stateTime < std::max(getUpDuration, 0.2f))
        return;
    // The regional damage recovers before the crawl flags drop: updateHealthState starts a new
    // knockdown as soon as the legs are disabled and neither flag is set.
    if (RegionalDamageRuntime* regional = regionalDamage()) {
        regional->recover();
        if (regional->persistentPoseActive)
            regional->applyPersistentDamagePose();
    }
    crawlTransitionPending = crawlCommitted = false;
    crawlRecoveryElapsed = crawlRecoveryDelay = 0.0f;
    getUpRequested = false;
    if (renderedRoot) {
        Vector3 local = renderedRoot->getLocalPosition();
        local.y = driverSettings.renderedRootHeight;
        renderedRoot->setLocalPosition(local);
    }
    locomotionMode = LocomotionMode::None;
    playStateClip(State::Idle, true, true);
    attackHoldTimer = std::max(attackHoldTimer, 0.85f);
}

// A despawn delay of zero or less asks for removal on the first call. If the scene does not take
// the request, the entity is destroyed right here, so nothing after that may touch the creature.
void EnemyController::updateDead(float dt)
{
    stopController();
    clipTime += clipSpeed * dt;
    stateTime += dt;
    deathTime += dt;
    // A module survival policy keeps the body.
    if (autonomous && !huntInitialised)
        return;
    Entity* entity = getEntity();
    Scene* scene = entity ? entity->getScene() : nullptr;
    if (!scene || entity->isDestroyed())
        return;
    // Queued while the scene iterates, so the frame that called here finishes on a live creature.
    if ((driverSettings.deathDespawnDelay <= 0.0f || deathTime >= driverSettings.deathDespawnDelay)
        && !scene->requestDestroyEntity(entity))
        scene->destroyEntity(entity);
}

// Makes up to three passes, each moving out along the deepest contact, so a corner of two walls is
// solved one wall at a time. Returns how many passes moved the body, 0 when it was free.
int EnemyController::depenetrate()
{
    Entity* entity = getEntity();
    Scene* scene = entity ? entity->getScene() : nullptr;
    PhysicsWorld* world = scene ? scene->getPhysicsWorld() : nullptr;
    Health* own = health.get();
    if (!world || !transform || !characterController || !own || own->isDead())
        return 0;
    const float radius = characterController->getRadius();
    const float half = std::max(characterController->height * 0.5f - radius, 0.0f);
    const uint32_t mask = characterController->collisionMask & 0x7FFFFF7Fu;
    Vector3 position = transform->getPosition();
    std::vector<PhysicsOverlapHit> hits;
    int passes = 0;
    for (; passes < 3; ++passes) {
        float deepest = 0.0f;
        Vector3 normal;
        // Three spheres, at the lower end, middle and upper end, stand in for the capsule: height
        // 1.8 and radius 0.4 put them 0.5 apart.
        for (float offset : {-half, 0.0f, half}) {
            world->overlapSphere(position + Vector3 {0.0f, offset, 0.0f}, radius, hits, mask, false, entity);
            for (const PhysicsOverlapHit& hit : hits) {
                // A part cut off this body (its collider ignores the creature) falls away from it: no obstacle.
                const PhysicsCollider* collider = hit.entity ? hit.entity->getComponent<PhysicsCollider>() : nullptr;
                if (collider && collider->ignoredEntity == entity->getUUID())
                    continue;
                // The limit on normal.y leaves out floors, ceilings and slopes flatter than about
                // 49 degrees, so the body is pushed off walls and not lifted from the ground.
                if (hit.penetrationDepth > deepest && std::fabs(hit.normal.y) <= 0.65f) {
                    Vector3 flat {hit.normal.x, 0.0f, hit.normal.z};
                    if (flat.length() <= 1e-6f)
                        continue;
                    deepest = hit.penetrationDepth;
                    normal = flat / flat.length();
                }
            }
        }
        if (deepest <= 0.001f)
            break;
        // The extra 0.015 moves the body clear of the surface, so the next pass does not find it
        // again: a depth of 0.1 moves 0.115. One pass moves at most the radius.
        position = position + normal * std::min(deepest + 0.015f, radius);
    }
    transform->setPosition(position);
    return passes;
}

// Returns the distance moved, or 0 when the bodies are far enough apart or a wall leaves no room.
// It moves this creature and leaves the target where it is.
float EnemyController::applyPersonalSpace()
{
    if (!transform || !targetTransform || !characterController || state == State::Dead)
        return 0.0f;
    const Vector3 own = transform->getPosition();
    const Vector3 other = targetTransform->getPosition();
    Entity* target = targetEntity();
    const CharacterController* targetController = target ? target->getComponent<CharacterController>() : nullptr;
    // Heights of 1.8 and 1.4 give 1.6; a target that far above or below does not push, since the
    // bodies pass over each other.
    const float meanHeight = (characterController->height + (targetController ? targetController->height : 1.8f))
        * 0.5f;
    const float d = horizontalDistance(own, other);
    const float limit = personalSpaceDistance() + 0.055f;
    if (std::fabs(own.y - other.y) >= meanHeight || d >= limit)
        return 0.0f;
    // On the same spot the difference has no direction, so the creature's own back is used,
    // flattened, with the world's Back as the last resort.
    Vector3 away = d > 0.001f ? Vector3 {own.x - other.x, 0.0f, own.z - other.z} / d
                              : transform->getRotation() * Vector3::Back;
    away.y = 0.0f;
    away = away.length() > 1e-6f ? away / away.length() : Vector3::Back;
    float push = std::min(limit - d, 0.72f);
    Entity* entity = getEntity();
    Scene* scene = entity ? entity->getScene() : nullptr;
    if (PhysicsWorld* world = scene ? scene->getPhysicsWorld() : nullptr) {
        const float skin = std::max(characterController->skinWidth, 0.015f);
        PhysicsRaycastHit hit;
        // The cast looks one skin further than the push and gives that skin back, so the body
        // stops short of the wall: a hit at 0.3 with a skin of 0.05 allows 0.25.
        if (world->capsuleCast(own, characterController->getRadius(), characterController->height, away, push + skin,
                hit, characterController->collisionMask & 0x7FFFFFFFu, false, entity))
            push = std::min(push, std::max(hit.distance - skin, 0.0f));
    }
    if (push > 0.0001f)
        transform->setPosition(own + away * push);
    // Stops the controller even when a wall allowed no push, so the creature does not keep walking
    // into its target.
    stopController();
    return push > 0.0001f ? push : 0.0f;
}

} // namespace Solvarin
