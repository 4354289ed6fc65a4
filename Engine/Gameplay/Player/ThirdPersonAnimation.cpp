// The third-person controller's animation side: the action machine, clip events and the melee trace, and
// the frame's animation steps (jump state, animator driving or direct playback, reloads, melee combos and
// the locomotion clip choice).
#include "Gameplay/Player/ThirdPersonController.h"

#include "Animation/AnimationClip.h"
#include "Assets/Project.h"
#include "Audio/AudioSystem.h"
#include "Gameplay/Damage/BallisticImpactContext.h"
#include "Gameplay/Creatures/CreatureLeap.h"
#include "Gameplay/Creatures/EnemyController.h"
#include "Gameplay/Damage/Health.h"
#include "Gameplay/Damage/HealthAccess.h"
#include "Gameplay/Player/ThirdPersonGripAccess.h"
#include "Modules/SDK/SolvarinModule.h"
#include "Physics/PhysicsRaycastHit.h"
#include "Physics/PhysicsWorld.h"
#include "Scene/Components/Physics/CharacterController.h"
#include "Scene/Components/Meshes/SkinnedMeshRenderer.h"
#include "Scene/Entity.h"
#include "Scene/InputManager.h"
#include "Scene/Scene.h"
#include "Scene/Transform.h"
#include "Gameplay/Shared/GameplayMath.h"
#include "Gameplay/Shared/GameplayText.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <system_error>

namespace Solvarin {

namespace {

namespace fs = std::filesystem;
using Action = ThirdPersonController::AnimAction;
using Role = ThirdPersonController::AnimatorStateRole;

// Matches by substring, so "voice" also matches a tag such as "voice_02". The tokens are lower
// case, so the text has to be lowered first, as getEventTagLower does.
bool tpaHasAny(const std::string& text, std::initializer_list<const char*> tokens)
{
    return std::any_of(tokens.begin(), tokens.end(), [&](const char* t) { return text.find(t) != std::string::npos; });
}

// Keep these entries lower case: they are compared with tags that getEventTagLower has already
// lowered, and an upper-case letter here could not match.
constexpr const char* kTpaOpenTags[] = {"hitbox_on", "melee_window_open", "attack_window_open", "damage_window_open"};
constexpr const char* kTpaCloseTags[] = {
    "hitbox_off", "melee_window_close", "attack_window_close", "damage_window_close"};

// Compares the whole tag, unlike tpaHasAny. The array reference fixes the table size at four, so a
// fifth entry in either table needs this signature changed too.
bool tpaIsOneOf(const std::string& tag, const char* const (&tags)[4])
{
    return std::any_of(std::begin(tags), std::end(tags), [&](const char* t) { return tag == t; });
}

// Length in seconds at normal speed: 60 ticks at 30 ticks per second give 2. A null clip or a rate
// of zero or less gives 0, which callers read as having no length, so an action with it does not
// count as running.
float tpaClipLength(const AnimationClip* clip)
{
    return clip && clip->ticksPerSecond > 0.0f ? clip->durationTicks / clip->ticksPerSecond : 0.0f;
}

// A payload names a sound inside the project's assets: relative, without "..", found there.
std::string tpaResolveSound(const std::string& payload)
{
    const fs::path path(payload);
    // A rooted path has to be refused before the join below, because joining it with operator/
    // would drop the assets folder and keep only the payload.
    if (payload.empty() || path.is_absolute() || path.has_root_name())
        return {};
    // Checks whole path components, so "../hit.wav" is refused while a file called "hit..wav"
    // passes.
    for (const fs::path& part : path)
        if (part == "..")
            return {};
    const std::shared_ptr<Project> project = Scene::currentProject();
    if (!project || project->assetsPath.empty())
        return {};
    // The error_code overload makes a failed file query return false instead of throwing in the
    // middle of a frame; the caller then gets an empty string and plays nothing.
    std::error_code ec;
    const fs::path file = fs::path(project->assetsPath) / path;
    return fs::is_regular_file(file, ec) && !ec ? file.string() : std::string();
}

} // namespace

// ---------------------------------------------------------------------------
// Actions

void ThirdPersonController::setMeshesFollowAnimator(bool follow)
{
    // Each reference is resolved again on every call, and those that no longer lead to a mesh are
    // skipped.
    for (const ComponentRef& ref : skinnedMeshes)
        if (auto* mesh = ref.resolveAs<SkinnedMeshRenderer>(scene()))
            mesh->setDrivenByAnimator(follow);
}

// Hands the meshes over to direct playback: the animator is disabled and the meshes stop following
// it, so the clips set by startAction show. The early return makes repeated calls harmless.
// Without an animator the flag stays as it was.
void ThirdPersonController::suspendAnimator()
{
    Animator* anim = animatorComponent();
    if (!anim || animatorSuspended)
        return;
    animatorSuspended = true;
    anim->setEnabled(false);
    setMeshesFollowAnimator(false);
}

void ThirdPersonController::resumeAnimator()
{
    Animator* anim = animatorComponent();
    // Cleared before the null test, so an animator that has gone away does not leave the
    // controller marked as suspended.
    animatorSuspended = false;
    if (!anim)
        return;
    anim->setEnabled(true);
    setMeshesFollowAnimator(true);
}

void ThirdPersonController::setManualAirborneClipOverride(bool)
{
    suspendAnimator();
}

// Makes a clip the current action and plays it in one of two ways: through the animator when it is
// enabled and a state is given, else directly on every mesh. stepAnimation may call it each frame
// with the same choice: without restart, an unchanged action and clip return at once and keep
// their elapsed time.
void ThirdPersonController::startAction(AnimAction action, int32_t clip, int32_t state, bool loop, bool restart)
{
    if (clip < 0 || (action == currentAction && clip == currentActionClip && !restart))
        return;
    SkinnedMeshRenderer* primary = primaryMesh();
    // The cast relies on the negative test above. An index past the primary mesh's clips leaves
    // clipData null and the duration 0, so a Fire or Reload started that way counts as finished on
    // the next step.
    const AnimationClip* clipData
        = primary && static_cast<size_t>(clip) < primary->clips.size() ? primary->clips[clip].get() : nullptr;
    currentAction = action;
    currentActionClip = clip;
    actionDuration = tpaClipLength(clipData);
    actionElapsed = 0.0f;

    const auto melee = std::find(meleeAttackClips.begin(), meleeAttackClips.end(), clip);
    const bool isMelee = action == Action::Fire && melee != meleeAttackClips.end();
    // One open or close tag anywhere in a melee clip puts the hit window under the control of its
    // events; updateMeleeHitTrace then no longer opens or closes it by elapsed time.
    meleeWindowByEvents = false;
    if (isMelee && clipData)
        for (const AnimationEvent& event : clipData->events) {
            const std::string tag = getEventTagLower(event);
            if (std::any_of(std::begin(kTpaOpenTags), std::end(kTpaOpenTags), [&](const char* t) { return tag.find(t) != std::string::npos; })
                || std::any_of(std::begin(kTpaCloseTags), std::end(kTpaCloseTags), [&](const char* t) { return tag.find(t) != std::string::npos; })) {
                meleeWindowByEvents = true;
                break;
            }
        }
    // A new swing must not inherit the last one's state: an old hit list would shield targets
    // already struck, and an old trace point would sweep damage across the gap between the swings.
    meleeWindowOpen = false;
    meleeTraceStarted = false;
    meleeHitEntities.clear();

    // Stays false unless the creature's driver returns valid traits for this clip name. A creature
    // attack with neither valid timing nor window events opens no hit window at all.
    meleeTimingValid = false;
    if (isMelee && creatureMode) {
        leap->configureVoice(voiceRulesService, voiceProfile);
        leap->bind(getEntity());
        const std::string name = clipData ? asciiLower(clipData->name) : std::string("none");
        if (const EnemyController* driver = CreatureLeap::actorDriver(leap->entity())) {
            if (EnemyController::validMeleeTraits(driver->meleeTraits(name))) {
                const SVActorMeleeTiming timing = driver->meleeTiming(name, 0);
                meleeWindowStart = timing.hitStart;
                meleeWindowEnd = timing.hitEnd;
                meleeTimingValid = true;
            }
        }
    }

    float speed = 1.0f;
    float blend = 0.0f;
    if (action == Action::Equip || action == Action::Disarm) {
        speed = 1.2f;
        blend = 0.05f;
    } else if (action == Action::Jump) {
        speed = 1.75f;
    } else if (action == Action::Fall) {
        speed = 1.3f;
    } else if (isMelee) {
        const auto k = static_cast<size_t>(melee - meleeAttackClips.begin());
        // With an actor profile the speed comes from the clip's position in meleeAttackClips, and
        // the bound of 8 keeps the index inside the table: position 2 reads entry 2, position 9
        // plays at 1. Without a profile, creatures use 1 and others 1.85.
        speed = actorProfile ? (k < 8 ? meleeAttackSpeeds[k] : 1.0f) : creatureMode ? 1.0f : 1.85f;
        blend = 0.06f;
    }
    actionSpeed = speed;
    // playingClip and clipTime are the controller's own playhead, which stepAnimation uses to fire
    // events in direct playback. When a new action shares the playing clip and asks for no
    // restart, the time is kept, so events already passed do not fire again.
    if (restart || clip != playingClip) {
        playingClip = clip;
        previousClipTime = clipTime = 0.0f;
    }
    clipLoop = loop;
    clipSpeed = std::max(speed, 0.01f);
    const float rate = clipSpeed;

    Animator* anim = animatorComponent();
    if (anim && anim->isEnabled() && state >= 0) {
        // A state that is already current is not set again. An explicit blend wins; otherwise
        // looping clips get 0.12 and one-shots 0, so a one-shot starts without a blend.
        if (state != anim->stateIndex && static_cast<size_t>(state) < anim->states.size())
            anim->setCurrentStateIndex(state, blend > 0.0f ? blend : loop ? 0.12f : 0.0f, restart);
        for (const ComponentRef& ref : skinnedMeshes)
            if (auto* mesh = ref.resolveAs<SkinnedMeshRenderer>(scene())) {
                mesh->speed = rate;
                mesh->looping = loop;
                mesh->playing = true;
                if (restart)
                    mesh->time = 0.0f;
            }
        // Returning here keeps the direct playback below from setting clips on meshes that the
        // animator is driving.
        return;
    }
    for (const ComponentRef& ref : skinnedMeshes) {
        auto* mesh = ref.resolveAs<SkinnedMeshRenderer>(scene());
        // The index was chosen from the primary mesh's clips, so another mesh may have a shorter
        // list or an empty slot there. Such a mesh keeps what it is playing.
        if (!mesh || static_cast<size_t>(clip) >= mesh->clips.size() || !mesh->clips[clip])
            continue;
        // A mesh already on this clip is only rewound on restart, so changing speed or looping
        // does not make it jump. In the cross-fade call mesh->looping still holds the previous
        // setting, because it is overwritten only further down.
        const bool same = mesh->clipIndex == clip;
        if (blend > 0.0f && !same)
            mesh->crossFadeToClip(clip, blend, restart, mesh->looping);
        else if (!same)
            mesh->setActiveClipIndex(clip);
        else if (restart)
            mesh->time = 0.0f;
        mesh->speed = rate;
        mesh->looping = loop;
        mesh->playing = true;
    }
}

std::string ThirdPersonController::getEventTagLower(const AnimationEvent& event)
{
    // The tag takes precedence and the event name stands in when it is empty. Lowering the case
    // lets "Hitbox_On" match the tables above.
    return asciiLower(event.eventTag.empty() ? event.name : event.eventTag);
}

// Clearing the hit list here makes a target hittable once per window rather than once per clip, so
// a clip that opens two windows can strike the same target twice.
void ThirdPersonController::beginMeleeHitWindow()
{
    meleeWindowOpen = true;
    meleeTraceStarted = false;
    meleeHitEntities.clear();
}

// Can be called with no window open; updateMeleeHitTrace does so on each call while no melee
// attack is running.
void ThirdPersonController::endMeleeHitWindow()
{
    meleeWindowOpen = false;
    meleeTraceStarted = false;
    meleeHitEntities.clear();
}

void ThirdPersonController::dispatchClipEvent(const AnimationEvent& event, int32_t)
{
    // An event without a type counts as audio if it has a payload.
    const std::string kind = event.eventType.empty() ? (event.payload.empty() ? "" : "audio") : asciiLower(event.eventType);
    const std::string tag = getEventTagLower(event);
    // The window tags are handled before the payload tests, so a window event needs no sound, and
    // one that has a sound both moves the window and plays it.
    if (tpaIsOneOf(tag, kTpaOpenTags))
        beginMeleeHitWindow();
    else if (tpaIsOneOf(tag, kTpaCloseTags))
        endMeleeHitWindow();
    if (kind != "audio" && event.payload.empty())
        return;
    const std::string file = tpaResolveSound(event.payload);
    if (file.empty())
        return;
    AudioBus bus = AudioBus::SFX;
    // The first matching group wins, so a tag like "voice_music" goes to the vocal bus. Tags
    // without a match stay on SFX.
    if (tpaHasAny(tag, {"vocal", "grunt", "man", "voice"}))
        bus = AudioBus::Vocal;
    else if (tpaHasAny(tag, {"ui"}))
        bus = AudioBus::UI;
    else if (tpaHasAny(tag, {"music"}))
        bus = AudioBus::Music;
    else if (tpaHasAny(tag, {"ambience", "ambient"}))
        bus = AudioBus::Ambience;
    // Takes the middle of the range instead of a random pitch: 0.9 to 1.1 always gives 1.0.
    const float pitch = event.pitchMin + (event.pitchMax - event.pitchMin) * 0.5f;
    AudioSystem::getInstance().playOneShot(file, bus, event.volume, pitch);
}

// Opens and closes the hit window for clips without window events, then sweeps the weapon's path
// since the last call while the window is open. It depends on actionElapsed, which stepAnimation
// advances.
void ThirdPersonController::updateMeleeHitTrace(float)
{
    // This is the same condition as meleeAttackRunning; the two have to change together, or damage
    // and combo queuing would disagree about when an attack ends.
    const bool running = currentAction == Action::Fire
        && std::find(meleeAttackClips.begin(), meleeAttackClips.end(), currentActionClip) != meleeAttackClips.end()
        && actionDuration > 0.0f && actionElapsed < std::max(actionDuration - 0.01f, 0.05f);
    if (!running) {
        endMeleeHitWindow();
        return;
    }
    if (!meleeWindowByEvents) {
        // Creatures use the driver's start and end times, while others use 18 to 52 percent of the
        // clip, which is 0.18 s to 0.52 s for a 1 s clip. The running test above already ensures
        // that the duration is not zero.
        const bool inside = creatureMode
            ? meleeTimingValid && meleeWindowStart <= actionElapsed && actionElapsed <= meleeWindowEnd
            : [&] {
                  const float f = std::clamp(actionElapsed / actionDuration, 0.0f, 1.0f);
                  return 0.18f <= f && f <= 0.52f;
              }();
        // Acts only when the window changes. Calling beginMeleeHitWindow on every frame inside
        // would clear the hit list and damage the same target each frame.
        if (inside && !meleeWindowOpen)
            beginMeleeHitWindow();
        else if (!inside && meleeWindowOpen)
            endMeleeHitWindow();
    }
    if (!meleeWindowOpen)
        return;
    const ThirdPersonGripSettings* settings = creatureMode ? nullptr : ThirdPersonGripAccess::direct(getEntity());
    Transform* bodyT = body();
    Math::Matrix4x4 bone;
    Math::Vector3 origin;
    // The trace starts at the weapon bone, or one unit above the body's position when no bone is
    // available. With neither, this frame has no trace.
    if (computeWeaponBoneWorld(bone, creatureMode, settings))
        origin = bone.getTranslation();
    else if (bodyT)
        origin = bodyT->getWorldMatrix().getTranslation() + Math::Vector3 {0.0f, 1.0f, 0.0f};
    else
        return;
    // Forward is local -Z, flattened so that a tilted body does not move the hit point up or down.
    // A body pointing straight up or down has no flat direction left and falls back to world -Z.
    Math::Vector3 forward = bodyT ? bodyT->getRotation() * Math::Vector3 {0.0f, 0.0f, -1.0f} : Math::Vector3 {0, 0, -1};
    forward.y = 0.0f;
    forward = forward.lengthSquared() > 1e-6f ? forward.normalized() : Math::Vector3 {0.0f, 0.0f, -1.0f};
    const Math::Vector3 p = origin + forward * meleeHitForwardOffset + Math::Vector3::Up * meleeHitUpOffset;
    // There is no earlier point to sweep from on the first frame of a window, so only the current
    // position is tested.
    if (!meleeTraceStarted) {
        lastTracePoint = p;
        meleeTraceStarted = true;
        applyMeleeHitAtPoint(p);
        return;
    }
    // Samples lie at most half a radius apart, so a fast swing leaves no gaps. With radius 0.4 the
    // step is 0.2, and a move of 0.7 gives 4 samples. The minimum of one still tests a weapon that
    // stands still, which catches targets moving into it.
    const float step = std::max(meleeHitRadius * 0.5f, 0.05f);
    const int n = std::max(static_cast<int>(std::ceil((p - lastTracePoint).length() / step)), 1);
    const Math::Vector3 from = lastTracePoint;
    for (int i = 1; i <= n; ++i)
        applyMeleeHitAtPoint(from + (p - from) * (static_cast<float>(i) / static_cast<float>(n)));
    lastTracePoint = p;
}

// Damages whatever has health inside a sphere at the point. A target must be alive, not yet hit in
// this window, and not hidden from the body by something else.
void ThirdPersonController::applyMeleeHitAtPoint(const Math::Vector3& point)
{
    Entity* own = getEntity();
    Scene* owner = own ? own->getScene() : nullptr;
    PhysicsWorld* world = owner ? owner->getPhysicsWorld() : nullptr;
    if (!world)
        return;
    Entity* bodyEntity = resolveBodyEntity();
    const uint32_t mask = static_cast<uint32_t>(meleeHitMask);
    std::vector<PhysicsOverlapHit> overlaps;
    world->overlapSphere(point, meleeHitRadius, overlaps, mask, meleeHitTriggers, bodyEntity);
    const Transform* bodyT = body();
    // Without a body transform this equals the point itself, so the reach below is 0, the line
    // test is skipped and the impact direction is zero.
    const Math::Vector3 b = bodyT ? bodyT->getWorldMatrix().getTranslation() : point;
    // Walks up from the collider's entity to the nearest one with health, so several limb
    // colliders of one character resolve to a single target.
    const auto healthOwner = [](Entity* e) {
        for (Transform* t = e ? e->getTransform() : nullptr; t; t = t->getParent())
            if (t->getEntity() && HealthAccess::direct(t->getEntity()))
                return t->getEntity();
        return static_cast<Entity*>(nullptr);
    };
    for (const PhysicsOverlapHit& overlap : overlaps) {
        Entity* target = healthOwner(overlap.entity);
        if (!target || target == bodyEntity)
            continue;
        const uint64_t id = static_cast<uint64_t>(target->getUUID());
        if (std::find(meleeHitEntities.begin(), meleeHitEntities.end(), id) != meleeHitEntities.end())
            continue;
        Health* health = HealthAccess::direct(target);
        if (!health || health->isDead())
            continue;
        const Math::Vector3 v = point - b;
        const float reach = v.length();
        // The ray runs from the body to the hit point and rejects the target if it meets something
        // that belongs to another owner, such as a wall. The target is not recorded then, so a
        // later sample in the same window can still hit it. Very short reaches skip the ray, as
        // they give no usable direction.
        if (reach > 0.01f) {
            PhysicsRaycastHit hit;
            if (world->raycast(b, v / reach, reach, hit, mask, false, bodyEntity) && healthOwner(hit.entity) != target)
                continue;
        }
        meleeHitEntities.push_back(id);
        BallisticImpactContext impact;
        impact.source = bodyEntity;
        impact.instigator = bodyEntity;
        impact.hitEntity = target;
        impact.point = point;
        impact.normal = Math::Vector3::Up;
        impact.direction = reach > 0.0f ? v / reach : Math::Vector3::Zero;
        impact.baseDamage = meleeHitDamage;
        impact.damage = meleeHitDamage;
        impact.critical = false;
        impact.intensity = 1.0f;
        impact.energy = 470.0f;
        impact.distance = 0.0f;
        impact.transfer = 1.0f;
        health->applyDamage(impact);
    }
}

// For creatures, the trace runs first, then the leap is configured, bound and finished for the
// frame. It returns at once for other characters.
void ThirdPersonController::finishCreatureFrame(float dt)
{
    if (!creatureMode)
        return;
    updateMeleeHitTrace(dt);
    leap->configureVoice(voiceRulesService, voiceProfile);
    leap->bind(getEntity());
    leap->finishFrame(dt, true);
}

// ---------------------------------------------------------------------------
// The frame's animation steps

bool ThirdPersonController::meleeAttackRunning() const
{
    // Ends 0.01 s before the clip does but lasts at least 0.05 s: a 1 s clip counts as running up
    // to 0.99, and a 0.04 s clip up to 0.05.
    return currentAction == Action::Fire
        && std::find(meleeAttackClips.begin(), meleeAttackClips.end(), currentActionClip) != meleeAttackClips.end()
        && actionDuration > 0.0f && actionElapsed < std::max(actionDuration - 0.01f, 0.05f);
}

// Runs one frame in order: timers and air state, who drives the meshes, parameters or clip events,
// one-shot actions, then the locomotion clip. Later steps use flags computed earlier, and a
// running attack or reload returns before locomotion is chosen.
void ThirdPersonController::stepAnimation(float dt)
{
    if (!animationTargetsResolved) {
        refreshAnimationTargets();
        animationTargetsResolved = true;
    }
    Animator* anim = animatorComponent();
    SkinnedMeshRenderer* primary = primaryMesh();
    CharacterController* m = motor();
    if ((!anim && !primary) || !m)
        return;
    const Math::Vector3 v = m->velocity;
    const bool grounded = m->grounded;
    InputManager& input = InputManager::getInstance();

    // 1. Animation state.
    if (currentAction == Action::Fire || currentAction == Action::Reload) {
        // Only attacks and reloads are timed. Scaling by the playback speed keeps the elapsed time
        // in clip seconds, comparable with actionDuration: 0.1 s at speed 1.85 adds 0.185.
        actionElapsed += dt * std::max(actionSpeed, 0.01f);
    } else {
        actionElapsed = 0.0f;
        actionSpeed = 1.0f;
    }
    jumpLiftTime = std::max(jumpLiftTime - dt, 0.0f);
    jumpAirTime = std::max(jumpAirTime - dt, 0.0f);
    // Leaving the ground counts as a jump only while not yet dropping: a step off a ledge at -0.5
    // vertical speed is a fall instead.
    const bool jumpStart = jumpRequested || (wasGrounded && !grounded && v.y > -0.05f);
    if (jumpStart)
        jumpLiftTime = std::max(jumpLiftTime, 0.18f);
    if (grounded && !wasGrounded && v.y <= 0.1f)
        jumpLiftTime = jumpAirTime = 0.0f;
    const float flatSpeed = std::sqrt(v.x * v.x + v.z * v.z);
    const bool locomoting = flatSpeed > 0.2f || moving;
    const bool runningForward = locomoting && sprinting && moveInput.y > -0.1f;
    const bool hasJumpClips = jumpClipIndex >= 0 || fallClipIndex >= 0;
    // Once the jump action has started, this stays true until the ground is touched, so the
    // descent of a jump keeps the jump action instead of switching to the fall.
    const bool jumpVisual
        = hasJumpClips && !grounded && (jumpStart || jumpAirTime > 0.0f || currentAction == Action::Jump);
    const bool rising = (!grounded && (jumpLiftTime > 0.0f || v.y > 0.05f)) || jumpVisual;
    // Vertical speeds from -0.15 to 0.05 with no lift time left are neither rising nor falling, so
    // losing ground contact briefly on a bump keeps the ground clips. The exact comparison with
    // zero works because the timers are clamped there.
    const bool falling = jumpLiftTime == 0.0f && !grounded && !rising && v.y < -0.15f;
    const bool airborne = rising || falling;
    const bool fireHeld = input.isMouseButtonPressed(MouseButton::Left) || input.getRightTrigger() > 0.35f;
    const bool fireEdge = fireHeld && !firePressedLastFrame && (creatureMode || aiming);
    // Stored even when attacks are not allowed, so holding the button and then starting to aim
    // does not count as a new press.
    firePressedLastFrame = fireHeld;
    const bool reloadEdge = aiming && input.isReloadDown();
    const auto roleState = [&](Role r) { return stateRoleIndex[static_cast<int>(r)]; };
    const auto roleClip = [&](Role r) { return stateRoleClip[static_cast<int>(r)]; };

    if (anim) {
        // When the animator has no state for the jump or fall clips, or a jump is being shown, it
        // is switched off in the air so that the clip plays directly, and on again afterwards. The
        // inner test acts only on a change.
        if ((hasJumpClips && roleState(Role::Jump) < 0 && roleState(Role::Fall) < 0) || jumpVisual) {
            if (animatorSuspended != airborne) {
                animatorSuspended = airborne;
                anim->setEnabled(!airborne);
                setMeshesFollowAnimator(!airborne);
            }
        } else if (currentAction != Action::Fire && currentAction != Action::Reload && grounded && animatorSuspended) {
            resumeAnimator();
        }
    }
    const auto timersAtRest = [&] {
        if (grounded && jumpAirTime == 0.0f && v.y <= 0.05f)
            jumpLiftTime = jumpAirTime = 0.0f;
    };
    // Read after the switch above, so a take-off or landing changes the playback route in the same
    // frame. It stays fixed for the rest of the step, even if an action suspends or resumes the
    // animator.
    const bool drives = anim && anim->isEnabled() && !animatorSuspended;
    bool directional = false;
    if (drives) {
        for (const AnimationEvent& event : anim->takePendingEvents())
            dispatchClipEvent(event, 0);
        resolveAnimatorParameters();
        // Speed relative to runSpeed, capped at 1.5: moving at 2 with a run speed of 4 gives 0.5.
        // The floor avoids a division by zero.
        if (!speedParameter.empty())
            anim->setParameterFloat(speedParameter, std::min(flatSpeed / std::max(runSpeed, 0.01f), 1.5f));
        if (!movingParameter.empty())
            anim->setParameterBool(movingParameter, locomoting);
        if (!groundedParameter.empty())
            anim->setParameterBool(groundedParameter, grounded);
        if (!sprintParameter.empty())
            anim->setParameterBool(sprintParameter, runningForward);
        if (!strafeParameter.empty())
            anim->setParameterFloat(strafeParameter, moveInput.x);
        if (!forwardParameter.empty())
            anim->setParameterFloat(forwardParameter, moveInput.y);
        if (!turnParameter.empty()) {
            float turn = 0.0f;
            if (moveInput.x * moveInput.x + moveInput.y * moveInput.y > 0.0001f) {
                const Math::Vector3 f = getMovementCameraForward();
                const Math::Vector3 r = f.cross(Math::Vector3::Up).normalized();
                const Math::Vector3 d = f * moveInput.y + r * moveInput.x;
                // Angle from the body's yaw to the wanted direction as a share of 90 degrees: 45
                // degrees gives 0.5, and anything past 90 is held at 1 or -1. The negated z makes
                // yaw 0 face -Z.
                turn = std::clamp(wrapAngle(std::atan2(d.x, -d.z) - bodyYaw) / 1.5707964f, -1.0f, 1.0f);
            }
            anim->setParameterFloat(turnParameter, turn);
        }
        if (!verticalParameter.empty())
            anim->setParameterFloat(verticalParameter, v.y);
        if (jumpParameter.empty()) {
            timersAtRest();
        } else if (jumpStart) {
            // A parameter that cannot be set as a trigger is set as a bool. This branch comes
            // before the grounded one because a requested jump may still be on the ground in this
            // frame, and clearing the parameter would cancel it.
            if (!anim->setTrigger(jumpParameter))
                anim->setParameterBool(jumpParameter, true);
        } else if (grounded) {
            anim->setParameterBool(jumpParameter, false);
            timersAtRest();
        } else if (airborne) {
            anim->setParameterBool(jumpParameter, true);
        }
        // With any of these parameters the animator picks the movement direction itself, so the
        // code below keeps the idle choice on the ground and starts no clip there.
        directional = !strafeParameter.empty() || !forwardParameter.empty() || !turnParameter.empty();
    } else {
        const AnimationClip* clip = primary && playingClip >= 0 && static_cast<size_t>(playingClip) < primary->clips.size()
            ? primary->clips[playingClip].get()
            : nullptr;
        const float length = tpaClipLength(clip);
        if (clip && !clip->events.empty() && length > 0.0f) {
            const float old = clipTime;
            float now = clipTime + dt * clipSpeed;
            bool wrapped = false;
            // The loop handles frames longer than the clip. From 0.9 in a 1 s clip, an advance of
            // 0.2 ends at 0.1 with wrapped set; a clip that does not loop stops at its length.
            if (clipLoop) {
                while (now >= length) {
                    now -= length;
                    wrapped = true;
                }
            } else {
                now = std::min(now, length);
            }
            previousClipTime = old;
            clipTime = now;
            for (const AnimationEvent& event : clip->events) {
                // The old time is excluded and the new one included, so an event on a frame
                // boundary fires once. After a wrap from 0.9 to 0.1, events later than 0.9 or up
                // to 0.1 fire.
                const bool hit = wrapped ? (event.time > old || event.time <= now) : (event.time > old && event.time <= now);
                if (hit)
                    dispatchClipEvent(event, 0);
            }
        }
        timersAtRest();
    }
    // Returns a clip and a state. While the animator drives, the clip of the mapped state is
    // preferred over the role's own index; otherwise the state is -1, which sends startAction to
    // direct playback.
    const auto pick = [&](Role r, int32_t clipRole) {
        if (drives)
            return std::pair<int32_t, int32_t> {roleClip(r) >= 0 ? roleClip(r) : clipRole, roleState(r)};
        return std::pair<int32_t, int32_t> {clipRole, -1};
    };

    // 2. Actions.
    if (!airborne) {
        if (reloadEdge) {
            const int32_t clip = drives && roleClip(Role::Reload) >= 0 ? roleClip(Role::Reload) : secondaryActionClipIndex;
            if (clip >= 0 && primary && static_cast<size_t>(clip) < primary->clips.size()) {
                const int32_t state = drives ? roleState(Role::Reload) : -1;
                // Suspending first makes startAction find the animator disabled, so the reload
                // plays directly on the meshes even when a state is passed.
                suspendAnimator();
                startAction(Action::Reload, clip, state, false, true);
                return;
            }
        }
        const bool meleeAllowed = (creatureMode || aiming) && !meleeAttackClips.empty();
        const auto startNextAttack = [&] {
            // Steps through the list and wraps: three clips play 0, 1, 2, 0. Both callers imply a
            // list that is not empty, which the modulo needs. The index moves on even past a
            // negative entry, so the next attempt tries the following clip.
            const int32_t clip = meleeAttackClips[static_cast<size_t>(comboIndex) % meleeAttackClips.size()];
            comboIndex = static_cast<int32_t>((static_cast<size_t>(comboIndex) + 1) % meleeAttackClips.size());
            if (clip < 0)
                return false;
            suspendAnimator();
            startAction(Action::Fire, clip, -1, false, true);
            if (creatureMode) {
                leap->configureVoice(voiceRulesService, voiceProfile);
                leap->bind(getEntity());
                leap->playAttackVoice();
            }
            comboQueued = false;
            return true;
        };
        const bool meleeClip = currentAction == Action::Fire
            && std::find(meleeAttackClips.begin(), meleeAttackClips.end(), currentActionClip) != meleeAttackClips.end();
        if (fireEdge && meleeAllowed) {
            // A press during a swing is remembered in a single flag, so several presses still
            // queue one follow-up.
            if (meleeClip && meleeAttackRunning())
                comboQueued = true;
            else if (startNextAttack())
                return;
        }
        const float fraction = actorProfile ? actorProfile->fraction : 0.82f;
        // A queued attack cuts the current one short at this fraction of its length: at 0.82 a 1 s
        // clip gives way from 0.82 s, while an attack with nothing queued runs to 0.99 s.
        if (meleeClip && comboQueued && (actionDuration <= 0.0f || actionElapsed >= actionDuration * fraction)) {
            setManualAirborneClipOverride(true);
            if (startNextAttack())
                return;
        }
        if (currentAction == Action::Fire || currentAction == Action::Reload) {
            if (actionDuration > 0.0f && actionElapsed < std::max(actionDuration - 0.01f, 0.05f))
                return;
            // The one-shot has ended, so the animator takes over again and a late queued press is
            // dropped. As drives keeps its earlier value, this frame's locomotion choice still
            // carries no state.
            if (grounded && animatorSuspended) {
                resumeAnimator();
                comboQueued = false;
            }
        }
    }

    // 3. The locomotion clip.
    Action action = Action::None;
    std::pair<int32_t, int32_t> choice {-1, -1};
    const auto idleChoice = [&] {
        if (!aiming)
            return pick(Role::Idle, idleClipIndex);
        auto armed = pick(Role::ArmedIdle, armedIdleClipIndex);
        const auto idle = pick(Role::Idle, idleClipIndex);
        // Clip and state fall back to the plain idle separately, so an armed idle that has only
        // one of the two keeps it.
        if (armed.first < 0)
            armed.first = idle.first;
        if (armed.second < 0 && drives)
            armed.second = roleState(Role::Idle);
        return armed;
    };
    const float x = moveInput.x;
    const float y = moveInput.y;
    if (airborne) {
        if (rising) {
            action = Action::Jump;
            choice = pick(Role::Jump, jumpClipIndex);
            if (choice.first < 0)
                choice = pick(Role::Fall, fallClipIndex);
        } else {
            action = Action::Fall;
            choice = pick(Role::Fall, fallClipIndex);
            if (choice.first < 0) {
                // Borrowing the jump clip also changes the action to Jump, so startAction uses the
                // jump speed. In the rising case above, a borrowed fall clip keeps the Jump
                // action.
                action = Action::Jump;
                choice = pick(Role::Jump, jumpClipIndex);
            }
        }
    } else {
        action = aiming ? Action::AimIdle : Action::Idle;
        choice = idleChoice();
        bool moveOn = false;
        bool turn = false;
        // Directional animator parameters keep the idle choice while locomoting.
        if (locomoting && !directional) {
            moveOn = !turningInPlace;
            turn = turningInPlace;
        } else if (!locomoting) {
            turn = aiming && turningInPlace && !directional;
        }
        if (turn) {
            const bool left = turnDirection < 0.0f;
            if (turnDirection != 0.0f) {
                const Action turnAction = left ? Action::TurnLeft : Action::TurnRight;
                // An angle up to 0.95 takes the short turn and a larger one the 90 clip: 0.5 to
                // the left uses turnLeft, 1.2 uses turnLeft90. If the chosen one has no clip, a
                // movement clip is picked below instead.
                const auto turnChoice = left
                    ? (turnAngle <= 0.95f ? pick(Role::TurnLeft, turnLeftClipIndex) : pick(Role::TurnLeft90, turnLeft90ClipIndex))
                    : (turnAngle <= 0.95f ? pick(Role::TurnRight, turnRightClipIndex)
                                          : pick(Role::TurnRight90, turnRight90ClipIndex));
                if (turnChoice.first >= 0) {
                    // Both turn sizes share one action, so the clip is compared as well: a turn
                    // that grows past the limit restarts with the larger clip, while an unchanged
                    // turn plays on.
                    startAction(turnAction, turnChoice.first, turnChoice.second, false,
                        turnAction != currentAction || turnChoice.first != currentActionClip);
                    // This return skips the end of the method, so the ground state has to be
                    // stored here for the next frame's take-off and landing tests.
                    wasGrounded = grounded;
                    return;
                }
            }
            moveOn = true;
        }
        if (moveOn) {
            bool placed = false;
            if (aiming && y < -0.2f) {
                // Inputs within 0.2 of the centre count as straight back. A diagonal without a
                // clip is left unplaced and falls through to the plain backward clip, then to the
                // strafes, run and walk.
                if (x < -0.2f || x > 0.2f) {
                    const auto diagonal = x < -0.2f ? pick(Role::BackLeft, backLeftClipIndex) : pick(Role::BackRight, backRightClipIndex);
                    if (diagonal.first >= 0) {
                        action = x < -0.2f ? Action::BackpedalLeft : Action::BackpedalRight;
                        choice = diagonal;
                        placed = true;
                    }
                }
                if (!placed && (walkBackClipIndex >= 0 || (drives && roleClip(Role::WalkBack) >= 0))) {
                    action = Action::Backpedal;
                    choice = runningForward ? pick(Role::ArmedRunBack, armedRunBackClipIndex)
                                            : pick(Role::ArmedWalkBack, armedWalkBackClipIndex);
                    if (!drives && runningForward && choice.first < 0)
                        choice.first = armedWalkBackClipIndex;
                    placed = true;
                }
            }
            if (!placed && aiming && (x < -0.2f || x > 0.2f)) {
                const bool left = x < -0.2f;
                const int32_t run = left ? strafeLeftClipIndex : strafeRightClipIndex;
                const int32_t walk = left ? strafeLeftWalkClipIndex : strafeRightWalkClipIndex;
                const Role runRole = left ? Role::StrafeLeft : Role::StrafeRight;
                const Role walkRole = left ? Role::StrafeLeftWalk : Role::StrafeRightWalk;
                const bool usable = (runningForward && run >= 0) || walk >= 0
                    || (drives && ((runningForward && roleClip(runRole) >= 0) || roleClip(walkRole) >= 0));
                if (usable) {
                    action = left ? (runningForward ? Action::StrafeLeft : Action::StrafeWalkLeft)
                                  : (runningForward ? Action::StrafeRight : Action::StrafeWalkRight);
                    choice = left ? pick(Role::ArmedStrafeLeft, armedStrafeLeftClipIndex)
                                  : pick(Role::ArmedStrafeRight, armedStrafeRightClipIndex);
                    placed = true;
                }
            }
            if (!placed && runningForward
                && ((drives && roleClip(Role::Run) >= 0) || runClipIndex >= 0)) {
                action = Action::Run;
                choice = aiming ? pick(Role::ArmedRun, armedRunClipIndex) : pick(Role::Run, runClipIndex);
                placed = true;
            }
            if (!placed) {
                // Moving back with no walk clip holds the idle pose.
                if (y < -0.2f && walkClipIndex < 0 && idleClipIndex >= 0) {
                    action = Action::Idle;
                    choice = {idleClipIndex, drives ? roleState(Role::Idle) : -1};
                } else {
                    action = Action::Walk;
                    choice = aiming ? pick(Role::ArmedWalk, armedWalkClipIndex) : pick(Role::Walk, walkClipIndex);
                }
            }
        }
    }
    // 4. Start the chosen clip.
    const bool restartable = action == Action::TurnLeft || action == Action::TurnRight
        || action == Action::TurnLeftSharp || action == Action::TurnRightSharp || action == Action::Equip
        || action == Action::Disarm || action == Action::Fire || action == Action::Reload || action == Action::Jump
        || action == Action::Fall;
    // One-shots restart only when the action changes, such as from Jump to Fall. Looping actions
    // are not rewound here, so walking keeps its phase from frame to frame.
    const bool restart = restartable && action != currentAction;
    // Depends on the order of AnimAction: values before Jump loop, and Jump and those after it
    // play once. A new action has to be placed in the enum accordingly.
    const bool loop = static_cast<int32_t>(action) < static_cast<int32_t>(Action::Jump);
    if (choice.first >= 0) {
        if (!directional || airborne) {
            startAction(action, choice.first, choice.second, directional ? false : loop, restart);
        } else {
            // The animator's own parameters move the meshes here, so only the controller's
            // playhead is updated and no state or mesh clip is touched.
            if (choice.first != playingClip) {
                playingClip = choice.first;
                previousClipTime = clipTime = 0.0f;
            }
            clipLoop = loop;
            clipSpeed = action == Action::Jump ? 1.75f
                : action == Action::Fall                              ? 1.3f
                : action == Action::Equip || action == Action::Disarm ? 1.2f
                                                                      : 1.0f;
        }
    }
    // Stored last because the jump and landing tests above compare this frame's contact with the
    // previous value.
    wasGrounded = grounded;
}

} // namespace Solvarin
