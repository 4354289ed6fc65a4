// What scripted encounters and survival sequences ask of a creature: waking it, continuing a reveal, a
// door strike, keeping its body behind a surface and restoring its survival runtime after a load.
#include "Gameplay/Creatures/EnemyController.h"

#include "Animation/AnimationClip.h"
#include "Gameplay/Creatures/LegacyActorProfiles.h"
#include "Gameplay/Damage/Health.h"
#include "Gameplay/Shared/GameplayMath.h"
#include "Rendering/Meshes/Mesh.h"
#include "Scene/Components/Physics/CharacterController.h"
#include "Scene/Components/Physics/PhysicsCollider.h"
#include "Scene/Entity.h"
#include "Scene/Transform.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Solvarin {
namespace {

// Degrees in one radian; dividing by it converts to radians, so a yaw offset of 90 becomes about
// 1.5708.
constexpr float kEncounterDegrees = 57.29577951308232f;

// Resolved from the creature's current rules service and voice profile on each call.
const SVActorVoicePolicy& encounterVoicePolicy(EnemyController& creature)
{
    return creature.voicePolicyClient.resolve(creature.getEntity(), creature.driverSettings.voiceRulesService,
        creature.driverSettings.voiceProfile, false);
}

// A missing mesh, an index out of range and an empty clip slot all give 0, which
// updateFootGrounding treats as having no step phase instead of dividing by it.
float encounterClipLength(const SkinnedMeshRenderer* mesh, int32_t clip)
{
    if (!mesh || clip < 0 || clip >= static_cast<int32_t>(mesh->clips.size()) || !mesh->clips[clip])
        return 0.0f;
    return mesh->clips[clip]->getDurationSeconds();
}

void enableController(CharacterController* controller)
{
    if (controller && !controller->isEnabled())
        controller->setEnabled(true);
}

} // namespace

// Places the creature, refills its health, clears leftover movement and then ends in one of three
// ways: chasing at a walk, standing idle, or threatening with an alert voice. Chasing takes
// precedence over the idle pose but needs a walk clip; without one the call continues to the other
// two.
void EnemyController::activateEncounter(
    const Math::Vector3& position, const Math::Vector3& facing, bool startChasing, bool revealedNow, bool idlePose)
{
    if (!getEntity())
        return;
    // Both lookups come first because the transform, health, meshes and clip indices are read from
    // here on.
    findDependencies();
    resolveClipMapping();

    if (transform) {
        transform->setPosition(position);
        Math::Vector3 along {facing.x, 0.0f, facing.z};
        const float length = along.length();
        // Facing is flattened before it is scaled to length 1: (3, 2, 4) has a flat length of 5
        // and becomes (0.6, 0, 0.8). A zero or purely vertical facing has no flat direction, so -Z
        // is used rather than dividing by almost nothing.
        along = length < 1e-3f ? Math::Vector3(0.0f, 0.0f, -1.0f) : along * (1.0f / length);
        transform->setRotation((Math::Quaternion::FromAxisAngle(Math::Vector3::Up,
                                    driverSettings.yawOffsetDegrees / kEncounterDegrees)
            * Math::Quaternion::LookRotation(along, Math::Vector3::Up))
                .normalized());
    }
    if (Health* own = health.get()) {
        own->reset();
        own->setDestroyOnDeath(false);
        // Read after the reset, so it holds the refilled value and not the health from before the
        // encounter.
        lastHealth = own->getCurrentHealth();
    }
    if (characterController) {
        enableController(characterController);
        characterController->useInput = false;
        characterController->velocity = {};
        characterController->moveInput = {};
        characterController->moveOverrideActive = false;
    }
    for (SkinnedMeshRenderer* mesh : skinnedMeshes) {
        // Overrides the motor profile's root motion flag; applyProjectMotor sets it from the flag
        // again only when a different profile arrives.
        mesh->rootMotionEnabled = false;
        mesh->setPlaying(true);
    }
    if (renderedRoot) {
        // Foot grounding moves this height over time; only y goes back to the configured value, x
        // and z stay.
        Math::Vector3 local = renderedRoot->getLocalPosition();
        local.y = driverSettings.renderedRootHeight;
        renderedRoot->setLocalPosition(local);
    }

    // The dormant setting itself stays as it is; this mark alone records that the creature has
    // been let go.
    driverSettings.dormantReleased = true;
    revealed = revealedNow;
    crawlTransitionPending = crawlCommitted = false;
    crawlRecoveryElapsed = crawlRecoveryDelay = 0.0f;
    getUpRequested = false;
    stateTime = 0.0f;
    attackHoldTimer = 0.75f;

    const SVActorVoicePolicy& policy = encounterVoicePolicy(*this);
    // No clip is started on the meshes here. The bookkeeping is written as if the walk clip were
    // already running, taking its time and speed from the main mesh.
    if (startChasing && walkClip >= 0) {
        state = State::Chase;
        locomotionMode = LocomotionMode::Walk;
        currentClip = walkClip;
        clipTime = skinnedMesh ? skinnedMesh->time : 0.0f;
        clipLength = encounterClipLength(skinnedMesh, walkClip);
        clipLooping = true;
        // The floor of 0.01 keeps the playback rate above zero for a paused mesh; without a mesh
        // 0.58 is used.
        const float speed = skinnedMesh ? std::max(skinnedMesh->speed, 0.01f) : 0.58f;
        clipSpeed = speed;
        restartRate = speed;
        restartRampRemaining = restartRampDuration;
        eventClip = walkClip;
        eventPrevTime = eventTime = 0.0f;
        eventLooping = true;
        eventSpeed = speed;
        idleVoiceTimer = policy.chaseStartDelay;
        return;
    }
    state = State::Idle;
    locomotionMode = LocomotionMode::None;
    if (idlePose) {
        const float idleDelay = policy.idlePoseStartDelay;
        if (idleClip >= 0) {
            for (SkinnedMeshRenderer* mesh : skinnedMeshes) {
                // A fade time of 0 shows the idle pose at once instead of blending from whatever
                // was playing.
                mesh->crossFadeToClip(idleClip, 0.0f, true, true);
                mesh->setPlaying(true);
                mesh->setLooping(true);
                mesh->speed = 1.0f;
            }
            currentClip = idleClip;
            clipTime = 0.0f;
            clipLength = encounterClipLength(skinnedMesh, idleClip);
            clipLooping = true;
            clipSpeed = 1.0f;
            eventClip = idleClip;
            eventPrevTime = eventTime = 0.0f;
            eventLooping = true;
            eventSpeed = 1.0f;
        } else {
            playStateClip(State::Idle, true, true);
        }
        idleVoiceTimer = idleDelay;
        return;
    }
    // Both policy values are copied out before the clip and voice calls; the reference is not used
    // after them.
    const float threatenDelay = policy.threatenStartDelay;
    const bool refreshOcclusion = (policy.voiceFlags & 8u) != 0;
    // Without a threaten clip the creature idles, but the alert voice below still plays.
    playStateClip(threatenClip >= 0 ? State::Threaten : State::Idle, true, true);
    // Bit 3 of the voice flags asks for occlusion at the new position to be updated before the
    // alert voice starts.
    if (refreshOcclusion)
        updateCreatureOcclusion(1.0f, encounterVoicePolicy(*this));
    playCreatureVoice(VoiceRole::Alert);
    idleVoiceTimer = threatenDelay;
}

// Puts the creature back into a reveal that had already run for `elapsed` seconds, without playing
// the alert voice again.
void EnemyController::restoreEncounterReveal(float elapsed)
{
    if (dependenciesMissing())
        findDependencies();
    resolveClipMapping();
    driverSettings.dormantReleased = true;
    autonomous = true;
    revealed = true;
    playStateClip(State::Threaten, true, true);
    // Set after the clip has been started, so the resumed times replace its beginning. State time
    // counts seconds, clip time counts played time: 2 seconds at speed 0.5 put the clip at 1.
    stateTime = elapsed;
    clipTime = elapsed * clipSpeed;
    for (SkinnedMeshRenderer* mesh : skinnedMeshes)
        mesh->time = clipTime;
    idleVoiceTimer = encounterVoicePolicy(*this).threatenStartDelay;
}

// Starts the presentation profile's extra clip as a door strike, or resumes one when `elapsed` is
// above 0. Without a clip name the creature is left untouched.
void EnemyController::beginEncounterDoorStrike(const Math::Vector3& facing, float elapsed)
{
    const SVActorPresentationProfile* presentation = driverProfiles.presentation;
    if (!presentation || !presentation->extraClip)
        return;
    const float strikeSpeed = presentation->extraClipValues[0];
    const float duration = presentation->extraClipValues[1];
    findDependencies();
    resolveClipMapping();
    stopController();
    rotateToward(facing, 1.0f);
    // A strike replaces any attack in progress: its slot is given back, its hit window closed and
    // the entities it hit forgotten.
    if (boundAnimationRules)
        boundAnimationRules->releaseAttackSlot();
    hitWindowOpen = false;
    sweepPointValid = false;
    hitEntities.clear();
    const int32_t clip = findPreferredClip(presentation->extraClip);
    if (clip >= 0)
        playClip(clip, false, strikeSpeed, true);
    // The state is written directly instead of through playStateClip, which would start the idle
    // clip over the strike.
    if (state != State::Idle) {
        state = State::Idle;
        stateTime = 0.0f;
    }
    strikeDuration = duration;
    // doorStrikeHandContact gets the elapsed time back as duration minus remaining. A strike of
    // 1.5 seconds resumed at 0.5 has 1.0 left, and at speed 2 its clip stands at 1.0. The timing
    // runs even when the clip was not found.
    strikeRemaining = std::max(duration - elapsed, 0.0f);
    clipTime = elapsed * strikeSpeed;
    if (elapsed > 0.0f && clip >= 0) {
        for (SkinnedMeshRenderer* mesh : skinnedMeshes)
            mesh->crossFadeToClipAtTime(clip, 0.08f, clipTime, false);
    }
    // Only a fresh strike is voiced; a resumed one would repeat the sound.
    if (elapsed == 0.0f)
        playCreatureVoice(VoiceRole::Attack);
}

// Finds the skinned vertex that reaches farthest along the normal and moves the whole creature
// back until that vertex is the rig's clearance behind the surface. True means the creature was
// moved.
bool EnemyController::keepRenderedBehindSurface(const Math::Vector3& point, const Math::Vector3& normal)
{
    // A normal that is not a unit vector would scale the push: refused rather than trusted.
    const float length = normal.length();
    // Written as a negated comparison so that a length that is not a number is refused too.
    if (!transform || !(std::fabs(length - 1.0f) <= 1e-3f))
        return false;
    float farthest = -std::numeric_limits<float>::infinity();
    for (const SkinnedMeshRenderer* mesh : skinnedMeshes) {
        if (!mesh->mesh || !mesh->getEntity() || !mesh->getEntity()->getTransform())
            continue;
        const Math::Matrix4x4& world = mesh->getEntity()->getTransform()->getWorldMatrix();
        const auto& vertices = mesh->mesh->vertices;
        for (size_t i = 0; i < vertices.size(); ++i) {
            Math::Vector3 local = vertices[i].position;
            Math::Vector3 skinned;
            // A vertex that cannot be skinned still counts at its unskinned position.
            if (mesh->skinLocalPointUsingVertex(i, local, skinned))
                local = skinned;
            farthest = std::max(farthest, world.transformPoint(local).dot(normal));
        }
    }
    // Still minus infinity when no mesh supplied a vertex.
    if (!std::isfinite(farthest))
        return false;
    const float clearance = driverProfiles.contactRig ? driverProfiles.contactRig->surfaceClearance
                                                      : LegacyActorContactRig::profile().surfaceClearance;
    // With the surface at 2.0 along the normal, the farthest vertex at 2.1 and a clearance of
    // 0.02, the creature moves back by 0.12.
    const float penetration = farthest - point.dot(normal) + clearance;
    if (!(penetration > 0.0f))
        return false;
    transform->setPosition(transform->getPosition() - normal * penetration);
    transform->markDirty();
    return true;
}

// Drops leap, strike, hunt and attack progress and then rebuilds controller, collider and pose
// from the current health. `enabled` decides whether the creature counts as released and whether
// its controller may run.
void EnemyController::restoreSurvivalRuntime(bool enabled)
{
    leap.cancel();
    huntInitialised = false;
    leapCooldownRemaining = leapInitialCooldown;
    strikeRemaining = 0.0f;
    voiceCooldown = 0.0f;
    encounterSignal = 0;
    if (dependenciesMissing())
        findDependencies();
    navigation.clearSteering();
    autonomous = true;
    policyPursue = policyTargetSeen = policyUseAnchor = false;
    huntSteerToGoal = false;
    driverSettings.dormantReleased = enabled;
    revealed = true;
    if (boundAnimationRules)
        boundAnimationRules->releaseAttackSlot();
    hitEntities.clear();
    hitWindowOpen = false;
    attackHoldTimer = 1.2f;
    stopController();

    const Health* own = health.get();
    // A creature without a health component counts as alive.
    const bool alive = !own || !own->isDead();
    // The controller needs both conditions, while the collider below depends on being alive alone.
    if (characterController)
        characterController->setEnabled(enabled && alive);
    if (Entity* entity = getEntity()) {
        if (auto* collider = entity->getComponent<PhysicsCollider>())
            collider->setEnabled(alive);
    }
    lastHealth = own ? own->getCurrentHealth() : 0.0f;
    if (own && own->isDead()) {
        playStateClip(State::Dead, true, true);
        // Read after the dead clip has started, so the length is that clip's. A 3 second clip is
        // held at 2.99, just before its end, and a clip of length 0 at 0, so a loaded corpse does
        // not fall again.
        const float end = std::max(clipLength - 0.01f, 0.0f);
        for (SkinnedMeshRenderer* mesh : skinnedMeshes) {
            mesh->time = end;
            mesh->setPlaying(false);
        }
    } else if (!crawlCommitted && !getUpRequested) {
        playStateClip(State::Idle, true, true);
        for (SkinnedMeshRenderer* mesh : skinnedMeshes)
            mesh->setPlaying(true);
    }
}

// Works out where both hand bones must be for the leading hand's surface to rest on the door, and
// how strongly to pull. Nothing is returned unless both hand bones are found.
std::optional<EnemyController::HandReach> EnemyController::doorStrikeHandContact()
{
    const SVActorContactRig& rig = contactRig();
    Math::Matrix4x4 left, right;
    if (!computeContactBoneWorld(rig.leftHandContact, left) || !computeContactBoneWorld(rig.rightHandContact, right))
        return std::nullopt;
    const Math::Vector3 n = handContactNormal;
    const Math::Vector3 a = left.getTranslation();
    const Math::Vector3 b = right.getTranslation();
    const float da = a.dot(n), db = b.dot(n);
    // How far the rendered hand reaches beyond the foremost hand bone. Without any hand vertex the
    // front is hugely negative, and the clamp turns that into the rig's minimum depth.
    const float depth = std::clamp(renderedHandFront(n) - std::max(da, db), rig.minHandDepth, rig.maxHandDepth);
    // The bone plane lies short of the contact by hand depth and clearance: contact at 5.0, depth
    // 0.08 and clearance 0.02 give 4.9.
    const float plane = handContactPoint.dot(n) - depth - rig.surfaceClearance;
    // With a delay of 0.2 and a ramp of 0.4, a strike 0.4 seconds old is 0.2 into the ramp, so t
    // is 0.5.
    const float elapsed = strikeDuration - strikeRemaining - rig.handDelay;
    // A rig without a ramp snaps the hands on once the delay has passed.
    const float t = rig.handRamp > 0.0f ? elapsed / rig.handRamp : (elapsed >= 0.0f ? 1.0f : 0.0f);
    const float weight = smoothstep01(t);
    HandReach reach;
    // Moving along the normal alone puts the bone on the plane and keeps its sideways and vertical
    // place on the door.
    reach.first = a + n * (plane - da);
    reach.second = b + n * (plane - db);
    // Only the hand farther along the normal is pulled; on a tie it is the second one.
    const bool leftLeads = da > db;
    reach.firstWeight = leftLeads ? weight : 0.0f;
    reach.secondWeight = leftLeads ? 0.0f : weight;
    return reach;
}

// The overload for a const creature: it scans all vertices of the meshes, while the non-const one
// uses the bound hand samples. Vertices that cannot be skinned are left out, and the lowest float
// comes back when none remain.
float EnemyController::renderedHandFront(const Math::Vector3& direction) const
{
    float best = std::numeric_limits<float>::lowest();
    for (const SkinnedMeshRenderer* mesh : skinnedMeshes) {
        if (!mesh->mesh || !mesh->getEntity() || !mesh->getEntity()->getTransform())
            continue;
        const Math::Matrix4x4& world = mesh->getEntity()->getTransform()->getWorldMatrix();
        const auto& vertices = mesh->mesh->vertices;
        for (size_t i = 0; i < vertices.size(); ++i) {
            Math::Vector3 skinned;
            if (mesh->skinLocalPointUsingVertex(i, vertices[i].position, skinned))
                best = std::max(best, world.transformPoint(skinned).dot(direction));
        }
    }
    return best;
}

} // namespace Solvarin
