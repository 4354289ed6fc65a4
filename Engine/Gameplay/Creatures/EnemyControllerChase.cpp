// The creature's locomotion: roaming toward the hunt's destination, the chase with its gait, orbit, weave
// and limp, turning at the motor profile's rates, steering through the locomotion rules and playing the
// locomotion clips.

#include "Gameplay/Creatures/EnemyController.h"

#include "Core/Math/Finite.h"
#include "Gameplay/Creatures/ActorRulesHost.h"
#include "Gameplay/Creatures/LegacyActorProfiles.h"
#include "Gameplay/Creatures/MotionPolicyBytes.h"
#include "Gameplay/Damage/RegionalDamageRuntime.h"
#include "Gameplay/Shared/GameplayMath.h"
#include "Scene/Components/Physics/CharacterController.h"
#include "Scene/Entity.h"
#include "Scene/Transform.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>

namespace Solvarin {
namespace {

using Math::Quaternion;
using Math::Vector3;

// Multiplying by this turns radians into degrees and dividing turns degrees into radians;
// rotateToward does both.
constexpr float kDegrees = 180.0f / std::numbers::pi_v<float>;

// The built-in motion policy, by byte offset / 4.
constexpr SVActorMotionPolicy kBuiltInMotionPolicy {{1.34f, 0.38f, 0.2f, 0.15f, 0.06f, 0.82f, 1.1f, 0.1f, 0.075f,
    0.55f, 0.04f, 115.0f, 75.0f, 3.35f, 1.85f, 0.34f, 0.92f, 3.0f, 5.0f, 0.72f, 1.91f, 0.105f, 0.46f, 4.35f, 1.5708f,
    0.045f, 0.075f, 0.052f, 0.045f, 0.025f, 0.92f, 0.42f, 0.12f, 0.55f, 0.16f, 0.72f, 0.1f, 0.58f, 0.1f, 1.18f,
    0.44f}};

// Drops the vertical part, so falling or stepping up does not count as walking speed when the clip
// rates are worked out.
Vector3 flat(const Vector3& v) { return {v.x, 0.0f, v.z}; }

// The roam speed hook through the crash guard; false when it threw, crashed or nothing is installed.
bool roamSpeedHook(const void* table, void* instance, const void* context, float& answer)
{
    // The answer is written only when the hook runs to its end, so a caller must test the return
    // value before using it.
    ActorRulesHost* host = ActorRulesHost::installed();
    if (!host || !table)
        return false;
    using Fn = float (*)(void*, const void*);
    Fn fn = nullptr;
    // The function pointer is read from byte 40 of the table. Copying its bytes avoids reading the
    // untyped table through a pointer of another type.
    std::memcpy(&fn, static_cast<const char*>(table) + 40, sizeof(fn));
    if (!fn)
        return false;
    // Set after the hook has come back, so a call cut short by the guard leaves it false and the
    // half-made answer is reported as unusable.
    bool returned = false;
    host->call(table, [&]() -> int32_t {
        answer = fn(instance, context);
        returned = true;
        return 1;
    }, true);
    return returned;
}

} // namespace

const SVActorMotionPolicy& EnemyController::builtInMotionPolicy() { return kBuiltInMotionPolicy; }

float EnemyController::motionValue(size_t byteOffset) const
{
    // Takes a byte offset, not an index: offset 8 reads values[2], which is 0.2 in the built-in
    // policy. The offset is not range checked, so it must lie inside the table.
    const SVActorMotionPolicy& policy = driverProfiles.motionPolicy ? *driverProfiles.motionPolicy : kBuiltInMotionPolicy;
    return policy.values[byteOffset / 4];
}

float EnemyController::turnTargetSpeed(float angleDegrees, const SVActorMotorProfile& profile, float facing,
    float inertia)
{
    // Blends from the slow to the fast turn rate as the angle grows, then divides by inertia. With
    // a full angle of 90, rates of 100 and 300 and a facing of 1, an error of 45 gives 200 degrees
    // per second, or 100 at inertia 2.
    const float t = std::clamp(angleDegrees / profile.fullTurnAngle, 0.0f, 1.0f);
    const float speed = profile.slowTurnSpeed + (profile.fastTurnSpeed - profile.slowTurnSpeed) * t;
    return speed * facing / std::clamp(inertia, 0.5f, 3.0f);
}

void EnemyController::rotateToward(const Vector3& direction, float rate)
{
    // A direction this short has no usable heading, so the facing, turnSpeed and yawErrorDegrees
    // all stay as they were.
    if (!transform || direction.length() < 1e-3f)
        return;
    const Quaternion current = transform->getRotation().normalized();
    const Vector3 facing = horizontalUnit(current * Vector3::Forward, Vector3::Forward);
    const Vector3 along = horizontalUnit(direction, facing);
    // The yaw offset is applied about the world's up axis after the look rotation, so a model
    // whose front is not its forward axis still points the right way.
    const Quaternion desired = (Quaternion::FromAxisAngle(Vector3::Up, driverSettings.yawOffsetDegrees / kDegrees)
        * Quaternion::LookRotation(along, Vector3::Up))
                                   .normalized();
    // A quaternion and its negative are the same rotation, so the absolute dot gives the shorter
    // angle. The clamp keeps rounding from pushing acos outside its domain.
    const float angle = 2.0f * std::acos(std::clamp(std::fabs(current.dot(desired)), 0.0f, 1.0f));
    // Kept for the speed code: updateRoaming reads it right after turning, while updateLocomotion
    // reads the value left by an earlier turn. It is the error before this step is applied.
    yawErrorDegrees = angle * kDegrees;

    float facingFactor = 1.0f;
    if (boundAnimationRules) {
        const float answer = boundAnimationRules->facing(yawErrorDegrees);
        // A negative or non-finite factor counts as 1, but 0 is accepted and brings the target
        // turn speed down to zero.
        facingFactor = Math::finite(answer) && answer >= 0.0f ? answer : 1.0f;
    }
    const SVActorMotorProfile& profile = motor();
    const float inertia = std::clamp(driverSettings.turnInertia, 0.5f, 3.0f);
    const float target = turnTargetSpeed(yawErrorDegrees, profile, facingFactor, inertia);
    // The callers here pass the frame time as the rate. Inertia divides the acceleration as well
    // as the target speed, so a heavy creature is slower both to start and to finish a turn.
    const float step = std::max(rate, 0.0f) * profile.turnAcceleration / inertia;
    // Moves turnSpeed toward the target from either side without overshooting it.
    turnSpeed = turnSpeed < target ? std::min(turnSpeed + step, target) : std::max(turnSpeed - step, target);
    // The share of the remaining angle that this frame may cover. At 180 degrees per second and a
    // rate of 0.02 the step is 3.6 degrees, a tenth of a 36 degree error. A tiny angle goes
    // straight to the end, which avoids dividing by zero.
    const float fraction = angle < 1e-4f ? 1.0f
                                         : std::clamp(std::max(rate, 0.0f) * turnSpeed / kDegrees / angle, 0.0f, 1.0f);
    transform->setRotation(slerpShortest(current, desired, fraction));
}

void EnemyController::limitClosingVelocity(const Vector3& direction, float maxSpeed)
{
    if (!characterController || direction.length() <= 1e-3f)
        return;
    const Vector3 fallback = transform ? horizontalUnit(transform->forward(), Vector3::Forward) : Vector3::Forward;
    const Vector3 unit = horizontalUnit(direction, fallback);
    Vector3& velocity = characterController->velocity;
    // Removes just the part of the velocity along the direction that exceeds the cap, leaving
    // sideways and vertical motion alone. Velocity (3, 0, 1) along +X with a cap of 2 becomes (2,
    // 0, 1). Moving away gives a negative value and is not touched.
    const float along = velocity.x * unit.x + velocity.z * unit.z;
    const float excess = along - std::max(maxSpeed, 0.0f);
    if (excess > 0.0f) {
        velocity.x -= unit.x * excess;
        velocity.z -= unit.z * excess;
    }
}

void EnemyController::holdStoppedLocomotionPose(float dt)
{
    // Advances clipTime and stateTime itself, so callers return straight after it; advancing again
    // would run the clip at double speed.
    stopController();
    const bool crawling = crawlCommitted && legsDisabled() && crawlClip >= 0;
    if (crawling) {
        // A halted crawler keeps its crawl clip, at a rate between about 0.05 and 0.42 when
        // autonomous, depending on how fast the body still moves.
        float rate = 0.42f;
        if (autonomous && characterController) {
            const float speed = flat(characterController->velocity).length();
            rate *= std::clamp(speed / std::max(characterController->moveSpeed, 0.05f), 0.12f, 1.0f);
        }
        // Compared before playClip runs, because that call may change currentClip.
        const bool changed = state != State::Chase || locomotionMode != LocomotionMode::Crawl || currentClip != crawlClip;
        playClip(crawlClip, true, rate, false);
        if (changed) {
            // The state timer restarts on entering Chase from another state, not when just the
            // mode or clip changes.
            if (state != State::Chase)
                stateTime = 0.0f;
            state = State::Chase;
            locomotionMode = LocomotionMode::Crawl;
        }
    } else {
        locomotionMode = LocomotionMode::None;
        playStateClip(State::Idle, false, state != State::Idle);
    }
    clipTime += clipSpeed * dt;
    stateTime += dt;
}

int32_t EnemyController::locomotionClip(LocomotionMode mode) const
{
    // A missing run or crawl clip falls back to the walk clip. That can be negative too, so
    // playLocomotion checks the result before playing it.
    switch (mode) {
    case LocomotionMode::Run: return runClip >= 0 ? runClip : walkClip;
    case LocomotionMode::Crawl: return crawlClip >= 0 ? crawlClip : walkClip;
    default: return walkClip;
    }
}

void EnemyController::playLocomotion(LocomotionMode mode, float rate)
{
    const int32_t clip = locomotionClip(mode);
    if (autonomous && characterController) {
        // Scales the clip to the speed the body really reaches, so a blocked creature does not
        // stride in place: half of moveSpeed plays at half rate. The caller must set moveSpeed
        // first.
        const float speed = flat(characterController->velocity).length();
        rate *= std::clamp(speed / std::max(characterController->moveSpeed, 0.05f), 0.12f, 1.0f);
    }
    const bool changed = clip != currentClip;
    if (clip >= 0)
        playClip(clip, true, rate, false);
    if (state != State::Chase || locomotionMode != mode || changed) {
        if (state != State::Chase)
            stateTime = 0.0f;
        state = State::Chase;
        locomotionMode = mode;
    }
}

std::pair<float, float> EnemyController::contactPhases(LocomotionMode mode)
{
    // Phases are fractions of one clip cycle. The locomotion client's answer takes precedence over
    // the fixed pairs below.
    if (boundLocomotionClient)
        return boundLocomotionClient->getContactPhases(currentClip, mode == LocomotionMode::Run);
    switch (mode) {
    case LocomotionMode::Run: return {0.1f, 0.56f};
    case LocomotionMode::Crawl: return {0.18f, 0.68f};
    default: return {0.15f, 0.64f};
    }
}

int EnemyController::updateLocomotionFootsteps(float previousTime, float time, LocomotionMode mode)
{
    // No footsteps in the air or below a speed of 0.1, since 0.01 is compared with the squared
    // length.
    if (characterController
        && (!characterController->grounded || characterController->velocity.lengthSquared() < 0.01f))
        return 0;
    if (time <= previousTime || clipLength <= 0.05f)
        return 0;
    const auto [first, second] = contactPhases(mode);
    const bool running = mode == LocomotionMode::Run;
    int steps = 0;
    // Clip time keeps growing over loops, so whole cycles are counted. With a length of 1 and a
    // run contact at 0.1, going from 0.95 to 1.12 checks cycles 0 and 1 and finds one step, at
    // 1.1.
    const int64_t from = std::max<int64_t>(static_cast<int64_t>(std::floor(previousTime / clipLength)), 0);
    const int64_t to = static_cast<int64_t>(std::floor(time / clipLength));
    const float phases[2] = {first, second};
    // At most two steps are played per call, so a long frame does not release a burst of sounds.
    for (int64_t j = from; j <= to && steps < 2; ++j) {
        for (int foot = 0; foot < 2 && steps < 2; ++foot) {
            const float at = (static_cast<float>(j) + phases[foot]) * clipLength;
            // The same small margin sits on both ends, so a contact that falls on a frame boundary
            // is counted in the earlier frame and not again in the next.
            if (at > previousTime + 0.0001f && at <= time + 0.0001f) {
                // The first phase is the left foot.
                playCrawlStep(foot == 0, running);
                ++steps;
            }
        }
    }
    return steps;
}

float EnemyController::builtInRoamSpeed(float waypointDistance, float clock, float phase, float walkOverride,
    float mobility, bool crawling, bool largeBody)
{
    // A small body walks at 0.58 plus its phase share, which is 0.836 at phase 16. A large one
    // uses 0.72 of the override, so 2 gives 1.44, or 1.45 without one.
    const float base = crawling ? 0.32f
        : !largeBody            ? 0.58f + phase * 0.016f
        : walkOverride > 0.0f   ? walkOverride * 0.72f
                                : 1.45f;
    // The sine sways the speed between 0.8 and 1.0 of the base. Within 1.1 of the waypoint it
    // slows in proportion, down to a fifth: 0.55 away means half speed.
    return base * mobility * (0.9f + 0.1f * std::sin(clock * 0.83f + phase))
        * std::clamp(waypointDistance / 1.1f, 0.2f, 1.0f);
}

float EnemyController::approachEase(float distance, float approachDistance, bool anchored, bool pressing)
{
    if (anchored)
        return 1.0f;
    // Starts to slow 1.3 outside the approach distance and reaches zero 0.1 outside it. A gap of
    // 0.7 gives an input of 0.5 and so half speed.
    const float ease = smoothstep01((std::max(distance - approachDistance, 0.0f) - 0.1f) / 1.2f);
    // A creature pressing its attack keeps at least 0.65 of its speed, so the easing does not
    // stall it short of its reach.
    return pressing ? std::max(ease, 0.65f) : ease;
}

Vector3 EnemyController::steerChaseDirection(const Vector3& direction, const Vector3& fallbackSide,
    const ChaseSteer& steer, const SVActorMotionPolicy& policy)
{
    namespace Policy = MotionPolicyBytes;
    const auto value = [&](size_t byte) { return policy.values[byte / 4]; };
    // Keeps the previous direction when the sum cancels out, rather than dividing by almost zero.
    const auto renormalised = [](const Vector3& v, const Vector3& keep) {
        const float length = v.length();
        return length > 1e-6f ? v / length : keep;
    };
    // The horizontal perpendicular of the incoming direction: (0, 0, 1) gives (1, 0, 0). It is not
    // recomputed after the orbit, so all three bends push along the same axis.
    Vector3 side {direction.z, 0.0f, -direction.x};
    side = side.length() > 1e-6f ? side / side.length() : fallbackSide;
    Vector3 out = direction;
    if (steer.orbit && steer.distance < value(Policy::kOrbitStart)) {
        // At kOrbitStart the offset is kOrbitNearOffset, and it reaches kOrbitFarOffset once the
        // target is kOrbitRamp closer.
        const float t = std::clamp(
            (value(Policy::kOrbitStart) - steer.distance) / value(Policy::kOrbitRamp), 0.0f, 1.0f);
        const float offset = value(Policy::kOrbitNearOffset)
            + (value(Policy::kOrbitFarOffset) - value(Policy::kOrbitNearOffset)) * t;
        out = renormalised(out + side * (steer.orbitSide * offset), out);
    }
    // The weave is zero at or inside kWeaveStart and grows to full strength over kWeaveRamp, so
    // the creature runs straight for the last stretch.
    const float weave = value(Policy::kWeaveAmplitude)
        * std::sin(steer.clock * value(Policy::kWeaveFrequency) + value(Policy::kWeavePhase))
        * std::clamp((steer.distance - value(Policy::kWeaveStart)) / value(Policy::kWeaveRamp), 0.0f, 1.0f);
    out = renormalised(out + side * weave, out);
    if (steer.limp) {
        // The sign of the bias picks the side of the limp, and a negative one also shifts the
        // phase. A zero bias leaves the direction unbent.
        const float phase = steer.gaitBias < 0.0f ? value(Policy::kLimpPhase) : 0.0f;
        const float limp = value(Policy::kLimpAmplitude) * steer.gaitBias
            * std::sin(steer.clock * value(Policy::kLimpFrequency) + phase);
        out = renormalised(out + side * limp, out);
    }
    return out;
}

float EnemyController::limpRateScale(float gaitBias, float clock, const SVActorMotionPolicy& policy)
{
    namespace Policy = MotionPolicyBytes;
    const auto value = [&](size_t byte) { return policy.values[byte / 4]; };
    // The loss depends on the size of the bias and the wobble on its sign. A zero bias gives
    // exactly 1.
    return std::clamp(1.0f - std::fabs(gaitBias) * value(Policy::kLimpRateLoss)
            + gaitBias * std::sin(clock * value(Policy::kLimpFrequency)) * value(Policy::kLimpRateWobble),
        0.76f, 1.12f);
}

Vector3 EnemyController::turnDirection(const Vector3& direction, float speed, float dt)
{
    // When the client declines, the result is a zero vector, which rotateToward ignores, so the
    // creature keeps its facing.
    if (!boundLocomotionClient)
        return direction;
    Vector3 answer;
    return boundLocomotionClient->resolveSteering(direction, speed, dt, answer) ? answer : Vector3 {};
}

EnemyController::SolvedGait EnemyController::solveLocomotionGait(LocomotionMode mode, float speed)
{
    if (!boundLocomotionClient) {
        // Without a client the speed passes through and the rate follows it within limits: running
        // at 3.52 gives 1.1, and walking at 2.54 is held to 1.16.
        const float rate = mode == LocomotionMode::Run ? std::clamp(speed / 3.2f, 1.02f, 1.22f)
                                                       : std::clamp(speed / 1.27f, 0.62f, 1.16f);
        return {speed, rate};
    }
    SVActorGait answer {};
    if (boundLocomotionClient->solveGait(locomotionClip(mode), speed, mode == LocomotionMode::Run, answer))
        return {answer.speed, answer.rate};
    // If the client refuses, a negative or non-finite speed becomes 0 and the clip plays at its
    // normal rate.
    return {Math::finite(speed) && speed > 0.0f ? speed : 0.0f, 1.0f};
}

float EnemyController::mobilitySpeedScale() const
{
    RegionalDamageRuntime* regional = regionalDamage();
    if (!regional)
        return 1.0f;
    const float scale = regional->projectMobility().speedScale;
    return Math::finite(scale) ? scale : 1.0f;
}

void EnemyController::updateRoaming(float dt, const Vector3& targetPoint, bool hasTarget)
{
    namespace Policy = MotionPolicyBytes;
    Entity* entity = getEntity();
    if (boundAnimationRules)
        boundAnimationRules->cancelAttackRequest();
    const Vector3 own = transform->getPosition();
    // Close to a target it sees, the creature stops and watches it instead of walking on to the
    // hunt's destination.
    if (hasTarget && policyTargetSeen && !policyUseAnchor
        && horizontalDistance(own, targetPoint)
            <= personalSpaceDistance() + motionValue(Policy::kSeenStopDistance)) {
        rotateToward(perceivedTargetPosition - own, dt);
        holdStoppedLocomotionPose(dt);
        return;
    }
    const bool largeBody = (motor().flags & 8u) != 0;
    const Math::Vector2 waypoint = navigation.update(entity, huntDestination, dt, largeBody);
    const Vector3 toWaypoint {waypoint.x - own.x, 0.0f, waypoint.y - own.z};
    const float waypointDistance = toWaypoint.length();
    // Leaving here on arrival also keeps the division by waypointDistance below away from zero.
    // The waypoint's y holds world z.
    if (waypointDistance <= motionValue(Policy::kArrivalRadius)) {
        if (huntSteerToGoal)
            rotateToward(huntSteering - own, dt);
        holdStoppedLocomotionPose(dt);
        return;
    }
    const Vector3 direction = toWaypoint / waypointDistance;
    const bool crawling = crawlCommitted && legsDisabled() && crawlClip >= 0;
    const float mobility = mobilitySpeedScale();
    // A number from 0 to 16 fixed by the entity's id, so creatures in a group differ in pace and
    // sway: id 5120 gives 20 % 17 = 3.
    const float phase = static_cast<float>((entity->getUUID().value() / 256) % 17);
    float speed = 0.0f;
    if (locomotionPolicy) {
        // The hook receives this struct as a bare pointer, so the order and size of its fields are
        // a contract with the module.
        struct {
            float distance, clock, phase, walkOverride, mobility;
            uint32_t crawling, largeBody;
        } context {waypointDistance, locomotionClock, phase, driverSettings.walkSpeedOverride, mobility, crawling,
            largeBody};
        float answer = 0.0f;
        // A refused or out-of-range answer leaves the speed at 0; the built-in formula is not used
        // while a policy is set.
        if (roamSpeedHook(locomotionPolicy, moduleInstance, &context, answer) && Math::finite(answer)
            && answer >= 0.0f && answer <= 1e6f)
            speed = answer;
    } else {
        speed = builtInRoamSpeed(waypointDistance, locomotionClock, phase, driverSettings.walkSpeedOverride, mobility,
            crawling, largeBody);
    }
    // Turning comes first because it refreshes yawErrorDegrees, which the slowdown below reads.
    // With an angle of 100 and a range of 50, an error of 75 halves the speed and 100 or more
    // makes the creature turn on the spot.
    rotateToward(turnDirection(direction, speed, dt), dt);
    speed *= std::clamp(
        (motionValue(Policy::kTurnSlowDownAngle) - yawErrorDegrees) / motionValue(Policy::kTurnSlowDownRange),
        0.0f, 1.0f);
    const LocomotionMode mode = crawling ? LocomotionMode::Crawl : LocomotionMode::Walk;
    float solverSpeed = speed, rate = 0.65f;
    if (boundLocomotionClient) {
        SVActorGait answer {};
        if (boundLocomotionClient->solveGait(locomotionClip(mode), speed, false, answer)) {
            solverSpeed = answer.speed;
            rate = answer.rate;
        } else {
            rate = 1.0f;
        }
    }
    // Below 0.3 the solver's speed is ignored, so it cannot push a creature that should be nearly
    // still.
    characterController->moveSpeed = std::max(speed < 0.3f ? speed : solverSpeed, 0.0f);
    characterController->moveOverride = direction;
    characterController->moveOverrideActive = true;
    playLocomotion(mode, rate);
    // Read after playLocomotion, so that if a clip change rewinds clipTime the footstep test
    // starts from the new clip's time.
    const float previous = clipTime;
    clipTime += clipSpeed * dt;
    stateTime += dt;
    updateLocomotionFootsteps(previous, clipTime, mode);
}

void EnemyController::updateLocomotion(float dt)
{
    namespace Policy = MotionPolicyBytes;
    locomotionClock += dt;
    Entity* entity = getEntity();
    Entity* targetNow = targetEntity();
    // An autonomous creature that has not seen its target, or is using its anchor, goes by the
    // perceived position and not the real one.
    const bool hidden = autonomous && (!policyTargetSeen || policyUseAnchor);
    const bool hasTarget = targetNow && targetTransform && transform;
    const Vector3 point = hasTarget ? (hidden ? perceivedTargetPosition : targetTransform->getPosition()) : Vector3 {};
    // Infinity makes the range test below fail when there is no target.
    const float d = hasTarget ? horizontalDistance(transform->getPosition(), point)
                              : std::numeric_limits<float>::infinity();
    auto advance = [&] {
        clipTime += clipSpeed * dt;
        stateTime += dt;
    };

    if (autonomous && !policyPursue) {
        if (transform && characterController)
            updateRoaming(dt, point, hasTarget);
        else
            holdStoppedLocomotionPose(dt);
        return;
    }
    const bool chasing = hasTarget && (autonomous || d <= driverSettings.loseRange);
    if (!chasing || !characterController) {
        holdStoppedLocomotionPose(dt);
        return;
    }

    const bool disabledLegs = legsDisabled();
    const bool crawling = crawlCommitted && disabledLegs && crawlClip >= 0;
    const bool largeBody = (motor().flags & 8u) != 0;
    const Math::Vector2 waypoint = navigation.update(entity, point, dt, largeBody);
    const Vector3 own = transform->getPosition();
    const Vector3 toWaypoint {waypoint.x - own.x, 0.0f, waypoint.y - own.z};
    const float waypointDistance = toWaypoint.length();
    const float reach = attackReach();
    // Already at the waypoint, it stops unless a seen target is within reach; that case must go on
    // to the attack check.
    if (waypointDistance < 0.04f && (!policyTargetSeen || d > reach)) {
        holdStoppedLocomotionPose(dt);
        return;
    }

    const Vector3 toTarget = horizontalUnit(point - own, horizontalUnit(transform->forward(), Vector3::Forward));
    // A forbidden attack withdraws the request. One that is permitted but not yet granted keeps
    // its request and carries on moving.
    if (!attackPermitted(d, reach, disabledLegs)) {
        if (boundAnimationRules)
            boundAnimationRules->cancelAttackRequest();
    } else if (grantAttack()) {
        rotateToward(point - own, dt);
        stopController();
        // The direction is stored as the attack starts, from the same target point used for the
        // range check.
        attackDirection = toTarget;
        locomotionMode = LocomotionMode::None;
        playStateClip(State::Attack, true, true);
        advance();
        return;
    }

    const float approachDistance
        = policyUseAnchor ? motionValue(Policy::kAnchoredApproach) : personalSpaceDistance();
    const Approach approach = decideApproach(d, approachDistance);
    if (approach == Approach::BackOff) {
        if (crawling) {
            holdStoppedLocomotionPose(dt);
            return;
        }
        // Retreats without turning, so it goes on facing as before. A crawler holds its pose
        // instead.
        characterController->velocity.x = -toTarget.x * motionValue(Policy::kBackOffSpeed);
        characterController->velocity.z = -toTarget.z * motionValue(Policy::kBackOffSpeed);
        characterController->moveSpeed = std::max(motionValue(Policy::kBackOffMoveSpeed), 0.0f);
        characterController->moveOverride = -toTarget;
        characterController->moveOverrideActive = true;
        locomotionMode = LocomotionMode::None;
        playStateClip(State::Idle, false, state != State::Idle);
        advance();
        return;
    }
    if (approach == Approach::Hold) {
        holdStoppedLocomotionPose(dt);
        return;
    }
    if (approach == Approach::Stop) {
        stopController();
        locomotionMode = LocomotionMode::None;
        playStateClip(State::Idle, false, state != State::Idle);
        advance();
        return;
    }

    // Move: the gait and its speed.
    const GaitChoice gait = chooseGait(d, approachDistance, reach, crawling);
    float speed = gait.speed;
    RegionalDamageRuntime* regional = regionalDamage();
    SVRegionalMobility mobility {1.0f, 0.0f, 1.0f, {0, 1, 1, 1}};
    if (regional)
        mobility = regional->projectMobility();
    // These factors apply just when no locomotion policy is set; otherwise the chosen gait's speed
    // is used as it is.
    if (!locomotionPolicy) {
        if (regional) {
            // With a speed scale of 0.8, a loss of 0.5 and a weight of 0.2 the factor is 0.8 * 0.9
            // = 0.72.
            const float loss = regional->state ? regional->state->mobilityLoss : 0.0f;
            speed *= mobility.speedScale * (1.0f - loss * motionValue(Policy::kMobilityLossWeight));
        }
        const bool pressing = (!autonomous || (policyTargetSeen && !policyUseAnchor)) && !crawling
            && !attackClips.empty() && attackHoldTimer <= 0.0f && reach < d;
        speed *= approachEase(d, approachDistance, policyUseAnchor, pressing);
        speed *= 0.91f + 0.09f * std::sin(locomotionClock * 1.13f);
        // Uses the yaw error from the last turn, since this frame's turn comes later. Full speed
        // up to 30 degrees, half at 71, none from 112.
        speed *= smoothstep01((112.0f - yawErrorDegrees) / 82.0f);
    }
    const LocomotionMode mode = gait.gait == 2 ? (crawlClip >= 0 ? LocomotionMode::Crawl : LocomotionMode::Walk)
        : gait.gait == 1                       ? LocomotionMode::Run
                                               : LocomotionMode::Walk;
    const SolvedGait solved = solveLocomotionGait(mode, speed);
    const float moveSpeed = std::max(speed < 0.3f ? speed : solved.speed, 0.0f);

    // Direction: toward the waypoint, bent by the orbit, the weave and the limp.
    const Vector3 right = horizontalUnit(transform->right(), Vector3::Right);
    ChaseSteer steer;
    steer.distance = d;
    steer.clock = locomotionClock;
    if (boundAnimationRules) {
        SVActorAnimationState rules {};
        // The state is used only if its bits and side are in range and bit 64 is set. The side
        // itself then comes from the queue, not from this state.
        if (boundAnimationRules->state(rules) && rules.bits < 128 && Math::finite(rules.orbitSide)
            && std::fabs(rules.orbitSide) <= 1.0f && (rules.bits & 64u) != 0) {
            steer.orbit = true;
            steer.orbitSide = boundAnimationRules->getQueueOrbitSide();
        }
    }
    steer.limp = regional && mode != LocomotionMode::Crawl;
    steer.gaitBias = Math::finite(mobility.gaitBias) ? mobility.gaitBias : 0.0f;
    const Vector3 direction = steerChaseDirection(waypointDistance > 1e-6f ? toWaypoint / waypointDistance : toTarget,
        right, steer, driverProfiles.motionPolicy ? *driverProfiles.motionPolicy : kBuiltInMotionPolicy);
    rotateToward(turnDirection(direction, moveSpeed, dt), dt);

    characterController->moveSpeed = moveSpeed;
    characterController->moveOverride = direction;
    characterController->moveOverrideActive = true;
    // Caps the closing speed at what would cover the remaining gap in one frame: a gap of 0.02 at
    // a frame time of 0.02 allows 1. The floor on the frame time prevents a division by zero.
    if (!policyUseAnchor)
        limitClosingVelocity(point - own,
            std::min(std::max(d - approachDistance - motionValue(Policy::kClosingPad), 0.0f)
                    / std::max(dt, 1.0f / 240.0f),
                moveSpeed));
    float rate = solved.rate;
    if (regional)
        rate *= limpRateScale(steer.gaitBias, locomotionClock, *(driverProfiles.motionPolicy
            ? driverProfiles.motionPolicy : &kBuiltInMotionPolicy));
    // Eases the rate from restartRate back to normal. With a duration of 0.4 and 0.2 left it is
    // halfway. The first frame uses the time left before subtracting, so it starts exactly at
    // restartRate. Running leaves the timer untouched.
    if (mode != LocomotionMode::Run && restartRampRemaining > 0.0f) {
        const float before = restartRampRemaining;
        restartRampRemaining = std::max(restartRampRemaining - dt, 0.0f);
        const float t = smoothstep01(1.0f - std::min(before / std::max(restartRampDuration, 0.01f), 1.0f));
        rate = restartRate + (rate - restartRate) * t;
    }
    playLocomotion(mode, rate);
    const float previous = clipTime;
    clipTime += clipSpeed * dt;
    updateLocomotionFootsteps(previous, clipTime, mode);
    stateTime += dt;
}

} // namespace Solvarin
