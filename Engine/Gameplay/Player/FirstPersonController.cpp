/*
 * Drives a first-person player in play: it turns input into look angles, body yaw, crouch,
 * movement and a camera pose, and lets a resolved equipment policy answer for parts of that work.
 * OnUpdate runs the live frame in a fixed order, in which look angles come before movement,
 * movement before camera placement, and the camera rotation is written again last. Policy slots
 * are optional, and for locomotion, shake, damage look and field of view an absent or refused
 * answer falls back to a built-in calculation. Body, camera and controller are kept as scene
 * references that are looked up on each use, so a step must cope with null. Module settings for
 * locomotion and view are taken over by an owner, with the authored values saved for their return.
 */
#include "Gameplay/Player/FirstPersonController.h"

#include "Core/Math/Finite.h"
#include "Gameplay/Player/FirstPersonViewBinding.h"
#include "Gameplay/Player/FirstPersonViewmodelAnimation.h"
#include "Gameplay/Shared/GameplayMath.h"
#include "Gameplay/Damage/Health.h"
#include "Gameplay/Damage/HealthAccess.h"
#include "Gameplay/Shared/PolicySlotCall.h"
#include "Physics/PhysicsWorld.h"
#include "Scene/Components/Animation/Animator.h"
#include "Scene/Components/Cameras/Camera.h"
#include "Scene/Components/Physics/CharacterController.h"
#include "Scene/Components/Meshes/MeshRenderer.h"
#include "Scene/Components/Meshes/SkinnedMeshRenderer.h"
#include "Scene/Entity.h"
#include "Scene/InputManager.h"
#include "Scene/PhysicsBridge.h"
#include "Scene/Scene.h"
#include "Scene/SceneManager.h"
#include "Scene/Transform.h"
#include "Gameplay/Shared/ModuleRecordValues.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <type_traits>
#include <utility>

namespace Solvarin {
namespace {

// The physics debug drawing marks a character's eye point; the scene floor cannot see this controller.
bool characterEyeHeight(const Entity& character, float& eyeHeight)
{
    const FirstPersonController* found = character.getComponent<FirstPersonController>();
    std::vector<const Entity*> stack;
    for (Entity* child : character.getChildren())
        stack.push_back(child);
    // Searches the descendants with an explicit stack, so the last child pushed is looked at
    // first. The loop is skipped when the character itself carries the controller.
    while (!found && !stack.empty()) {
        const Entity* current = stack.back();
        stack.pop_back();
        found = current->getComponent<FirstPersonController>();
        for (Entity* child : current->getChildren())
            stack.push_back(child);
    }
    // On false the caller's eyeHeight is left untouched. A controller with useEyeHeight off counts
    // the same as none.
    if (!found || !found->useEyeHeight)
        return false;
    eyeHeight = found->eyeHeight;
    return true;
}

// The bool exists so that a static initialiser has something to initialise: the lookup is
// installed while this translation unit's statics are set up, before any controller needs to
// exist.
[[maybe_unused]] const bool s_eyeLookupInstalled = [] {
    setCharacterEyeLookup(characterEyeHeight);
    return true;
}();

// A function-local static is built on first use, so a resolver can be installed from another
// file's static initialiser without depending on the order in which files are initialised.
FirstPersonController::PolicyResolver& policyResolver()
{
    static FirstPersonController::PolicyResolver resolver;
    return resolver;
}

constexpr float kDegToRad = 0.017453292f;
constexpr float kMaxLookRate = 25.132742f; // 8 pi rad/s
const Math::Vector3 kUp {0.0f, 1.0f, 0.0f};
const Math::Vector3 kRight {1.0f, 0.0f, 0.0f};

// The cast to unsigned char matters: std::tolower has undefined behaviour for negative values,
// which a plain char can hold in a non-ASCII name.
std::string lowerName(const Entity& entity)
{
    std::string name = entity.getName();
    for (char& c : name)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return name;
}

// Matches substrings, not whole words, so "character_root" satisfies "character". Tokens must be
// lower case, because callers pass text from lowerName.
bool containsAny(const std::string& text, std::initializer_list<const char*> tokens)
{
    for (const char* token : tokens)
        if (text.find(token) != std::string::npos)
            return true;
    return false;
}

SVPlayerEffectSample effectSample(EquipmentEffectKind kind, float value)
{
    SVPlayerEffectSample sample {};
    sample.size = sizeof(sample);
    sample.kind = policyValue(kind);
    sample.value = value;
    return sample;
}

// One bad channel refuses the whole sample. The same bound of 16 applies to the offsets and to the
// angles in radians; the finite test comes first because a NaN would pass the magnitude
// comparison.
bool acceptShake(const SVFirstPersonShakeSample& s)
{
    for (float v : {s.x, s.y, s.z, s.pitch, s.yaw, s.roll})
        if (!Math::finite(v) || std::fabs(v) > 16.0f)
            return false;
    return true;
}

} // namespace

// Keeps the entity's UUID and the component's instance id, never the pointer, so the reference
// cannot dangle when the component goes. A component without an entity has no UUID to be found by,
// so it empties the reference.
template<typename T> void SceneComponentRef<T>::set(const T* component)
{
    if (!component || !component->getEntity()) {
        clear();
        return;
    }
    m_entity = component->getEntity()->getUUID();
    m_instanceId = component->getInstanceId();
}

// Looks the entity up again on each call and compares instance ids. If the component was removed
// and another of the same type added, the ids differ and the result is null. Instance id 0 is the
// empty state.
template<typename T> T* SceneComponentRef<T>::get(const Scene* scene) const
{
    if (m_instanceId == 0 || !scene)
        return nullptr;
    Entity* entity = scene->findEntity(m_entity);
    if (!entity)
        return nullptr;
    T* component = nullptr;
    // A transform is reached through getTransform, while the other types go through getComponent,
    // so one class serves both.
    if constexpr (std::is_same_v<T, Transform>)
        component = entity->getTransform();
    else
        component = entity->getComponent<T>();
    return component && component->getInstanceId() == m_instanceId ? component : nullptr;
}

// The member templates are defined in this file, so a component type used with SceneComponentRef
// elsewhere needs its own instantiation here or the link fails.
template class SceneComponentRef<CharacterController>;
template class SceneComponentRef<Transform>;
template class SceneComponentRef<Camera>;
template class SceneComponentRef<MeshRenderer>;
template class SceneComponentRef<Animator>;
template class SceneComponentRef<SkinnedMeshRenderer>;

// Hands back the former resolver so a caller can put it back later. Controllers that have already
// resolved keep their policy until their scene or service name changes.
FirstPersonController::PolicyResolver FirstPersonController::setEquipmentPolicyResolver(PolicyResolver resolver)
{
    return std::exchange(policyResolver(), std::move(resolver));
}

const FirstPersonController::EquipmentPolicy* FirstPersonController::equipmentPolicy()
{
    // Services belong to a scene's modules: another scene resolves again.
    const uint64_t sceneId = scene() ? static_cast<uint64_t>(scene()->getUUID()) : 0;
    // The flag is set before the resolver is asked, so a lookup that finds nothing is remembered
    // too and is not repeated each frame. The returned pointer belongs to m_policy and must not be
    // kept across a change of scene or service.
    if (!m_policyResolved || sceneId != m_policyScene) {
        m_policyResolved = true;
        m_policyScene = sceneId;
        m_policy.reset();
        const auto& resolver = policyResolver();
        if (resolver && getEntity() && !m_equipmentSelectionService.empty())
            m_policy = resolver(m_equipmentSelectionService, *getEntity());
    }
    return m_policy.get();
}

// Ends everything the old policy presented, then forgets it. The next equipmentPolicy call
// resolves the new name, and the next binding step asks that policy for its first equipment.
void FirstPersonController::setEquipmentSelectionService(const std::string& name)
{
    if (name == m_equipmentSelectionService)
        return;
    // The old policy's presentation goes with it; only a policy already found hears the stop.
    if (m_policy && m_policy->effect)
        guardedPolicyCall(m_policy->effect, effectSample(EquipmentEffectKind::Stop, 0.0f));
    // Goes through the entry saved at death, so it has to run while the old policy is still held.
    releaseDeathEquipment();
    m_armed = false;
    m_activeEquipment = {0, 0};
    // With the binding uninitialised, initializeEquipmentBinding asks the new policy's `initial`
    // slot instead of merely checking the old handle.
    m_bindingInitialised = false;
    m_fireCooldown = 0.0f;
    m_equipmentSelectionService = name;
    viewmodelAnimation().markUnbound();
    m_policy.reset();
    m_policyResolved = false;
}

// Equipment can be destroyed or moved out from under the body between frames. A dead handle is
// replaced with the empty binding, and an already empty one is left alone so its presentation is
// not reset again.
void FirstPersonController::refreshActiveEquipment()
{
    if (m_activeEquipment.component != 0 && !isProjectEquipmentLive(m_activeEquipment))
        applyProjectWeaponBinding({0, 0});
}

namespace {

// Stands in wherever a policy gives no usable viewmodel sample, so callers can read the fields
// without a separate failure path.
constexpr SVPlayerEquipmentViewmodelSample kUnarmedSample {0, 0.0f, 0.0f, 1.0f};

// The range tests are written as negated comparisons so that a NaN fails them. The aim field of
// view is checked just for an armed sample, since an unarmed one does not use it.
bool acceptViewmodelSample(const SVPlayerEquipmentViewmodelSample& s)
{
    if (s.armed > 1 || !(s.aimBlend >= 0.0f && s.aimBlend <= 1.0f) || !(s.lookScale >= 0.01f && s.lookScale <= 4.0f))
        return false;
    return s.armed == 0 || (s.aimFov > 0.0f && s.aimFov < 180.0f);
}

// Bounds alone would let infinity through, hence the isfinite tests. A range of 0.05 is refused,
// and so is an includeTriggers of 2.
bool acceptTuning(const SVPlayerEquipmentTuning& t)
{
    return std::isfinite(t.fireInterval) && t.fireInterval >= 0.0f && std::isfinite(t.range) && t.range >= 0.1f
        && std::isfinite(t.strength) && t.strength >= 0.0f && t.includeTriggers <= 1;
}

} // namespace

// Returns false when there is no slot or the slot answers 0. A slot that throws or answers out of
// range still returns true, with the unarmed sample: the policy remains in charge and the player
// is simply unarmed.
bool FirstPersonController::sampleProjectViewmodel(ViewmodelSampleKind kind, SVPlayerEquipmentViewmodelSample& sample)
{
    const EquipmentPolicy* policy = equipmentPolicy();
    if (!policy || !policy->viewmodel)
        return false;
    SVPlayerEquipmentViewmodelSample s {};
    // The call has its own try block, because a throw must be told apart from an answer of 0: the
    // first yields the unarmed sample, the second yields no sample at all.
    try {
        if (policy->viewmodel(m_activeEquipment, policyValue(kind), s) == 0)
            return false;
    } catch (...) {
        s = kUnarmedSample;
    }
    sample = acceptViewmodelSample(s) ? s : kUnarmedSample;
    return true;
}

// Returns the field of view in degrees and the scale for view motion. A sample passed in `given`
// is reused, so the policy is not asked twice in a frame; without one, the State sample is taken.
std::pair<float, float> FirstPersonController::sampleEquipmentView(
    bool update, const SVPlayerEquipmentViewmodelSample* given)
{
    SVPlayerEquipmentViewmodelSample s = kUnarmedSample;
    if (given)
        s = *given;
    else if (!sampleProjectViewmodel(ViewmodelSampleKind::State, s))
        s = kUnarmedSample;
    const bool armed = s.armed == 1;
    // With update false the aim blend is 0, so an armed player gets the hip field of view even
    // while aiming.
    const float blend = update && armed ? s.aimBlend : 0.0f;
    const float value = armed ? s.aimFov : cameraFov;
    if (const EquipmentPolicy* policy = equipmentPolicy(); policy && policy->viewSample) {
        const SVPlayerEquipmentViewInput in {
            sizeof(SVPlayerEquipmentViewInput), armed ? 1u : 0u, cameraFov, armedCameraFov, value, blend,
            armedViewMotionScale};
        SVPlayerEquipmentViewResult out {};
        // An answer counts when its size matches and both values are in range. Anything else drops
        // through to the calculation below rather than being clamped.
        if (guardedPolicyCall(policy->viewSample, in, out) == 1 && out.size == sizeof(out) && out.fov > 0.0f
            && out.fov < 180.0f && out.motionScale >= 0.0f && out.motionScale <= 1.0f)
            return {out.fov, out.motionScale};
    }
    if (!armed)
        return {cameraFov, 1.0f};
    // Blends from the hip to the aimed field of view and calms the motion with it. With
    // armedCameraFov 60, aimFov 40 and blend 0.5 the result is 50 degrees and 0.79 times
    // armedViewMotionScale; at full aim the factor is 0.58.
    return {armedCameraFov + (value - armedCameraFov) * blend, (1.0f - 0.42f * blend) * armedViewMotionScale};
}

// Writes out on success alone, so a refused tuning leaves the caller's record as it was.
bool FirstPersonController::sampleProjectEquipmentTuning(SVPlayerEquipmentTuning& out)
{
    const EquipmentPolicy* policy = equipmentPolicy();
    if (!policy || !policy->tuning)
        return false;
    SVPlayerEquipmentTuning t {};
    if (guardedPolicyCall(policy->tuning, t) != 1 || !acceptTuning(t))
        return false;
    out = t;
    return true;
}

// Asks the policy what the fire and reload input leads to and returns its action bits, 0 for
// nothing. OnUpdate reads the lowest bit as a shot to be fired.
uint32_t FirstPersonController::updateEquipmentActions(const InputManager& input)
{
    // The held state is stored before any early return, so the next frame can tell a fresh press
    // from a held trigger even when the policy was not asked now.
    const bool fireBefore = m_fireHeld;
    m_fireHeld = input.isFirePressed();
    const bool reload = input.isReloadDown();
    if (!m_fireHeld && !reload)
        return 0;
    Math::Vector3 aim {0.0f, 0.0f, -1.0f};
    if (Transform* cam = cameraTransform()) {
        const Math::Vector3 f = cam->getWorldMatrix().transformDirection(Math::Vector3::Forward);
        const float l = std::sqrt(f.x * f.x + f.y * f.y + f.z * f.z);
        // The camera's world matrix may carry scale, so the direction is normalised here. A zero
        // length is not divided by.
        aim = l > 0.0f ? Math::Vector3 {f.x / l, f.y / l, f.z / l} : Math::Vector3 {};
    }
    const EquipmentPolicy* policy = equipmentPolicy();
    if (!policy || !policy->actions)
        return 0;
    SVPlayerEquipmentTuning tuning {};
    const float interval = sampleProjectEquipmentTuning(tuning) ? tuning.fireInterval : kDefaultFireInterval;
    const SVPlayerEquipmentActionInput in {m_activeEquipment, {aim.x, aim.y, aim.z}, m_fireCooldown, interval,
        m_fireHeld ? 1u : 0u, fireBefore ? 1u : 0u, reload ? 1u : 0u};
    SVPlayerEquipmentActionResult out {};
    // Just the two lowest bits are known actions, so a value of 4 or more discards the answer
    // whole.
    if (guardedPolicyCall(policy->actions, in, out) != 1 || out.actions >= 4)
        return 0;
    if (out.actions & 1u) {
        // The cooldown is read with the shot bit alone. A negative or non-finite one cancels the
        // whole answer, so actions 3 with a NaN cooldown returns 0 and not 2.
        if (!(std::isfinite(out.fireCooldown) && out.fireCooldown >= 0.0f))
            return 0;
        m_fireCooldown = out.fireCooldown;
    }
    return out.actions;
}

void FirstPersonController::stepEquipmentEffect(EquipmentEffectKind kind, float value)
{
    equipmentEffect(effectSample(kind, value));
}

// True needs both an `effect` slot and a non-zero answer from it, so false covers a missing policy
// as well as a refusal.
bool FirstPersonController::equipmentEffect(const SVPlayerEffectSample& sample)
{
    const EquipmentPolicy* policy = equipmentPolicy();
    return policy && policy->effect && guardedPolicyCall(policy->effect, sample) != 0;
}

// Returns the player from the dead to the live presentation. OnUpdate calls it on the first frame
// with the player no longer dead after a presented death.
void FirstPersonController::resetHealthPresentation()
{
    damageFlash = 0.0f;
    lowHealthWeight = 0.0f;
    m_flashTimeLeft = 0.0f;
    applyMuzzleFlash(0.0f);
    stepEquipmentEffect(EquipmentEffectKind::Stop, 0.0f);
    // Releasing has to come before the fields below are cleared, since the release needs the saved
    // handle and entry.
    if (m_deathEquipmentCaptured && m_deathEquipment.component != 0) {
        releaseDeathEquipment();
        // The hands held at death are put away.
        applyProjectWeaponBinding({0, 0});
    }
    m_deathEquipmentCaptured = false;
    m_deathEquipmentEntry = nullptr;
    m_deathPresented = false;
    // Zeroed ids make the next live sample treat the health as newly seen, so damage taken before
    // the reset is not reported as a fresh hit.
    m_seenHealth = m_seenRevision = 0;
    if (const EquipmentPolicy* policy = equipmentPolicy(); policy && policy->healthView) {
        SVPlayerHealthViewInput in {};
        in.kind = policyValue(HealthViewKind::Reset);
        SVPlayerHealthViewSample out {};
        // The answer is not used; the call just tells the policy to start over.
        guardedPolicyCall(policy->healthView, in, out);
    }
}

// Equipment is usable when its entity is in the controller's scene, hangs under the body, is not
// on its way out, and its component is live by the policy's word. Without a body the answer is
// false, so nothing can be bound.
bool FirstPersonController::isProjectEquipmentLive(SVComponentHandle h)
{
    const EquipmentPolicy* policy = equipmentPolicy();
    const Transform* body = bodyTransform();
    if (h.component == 0 || !getEntity() || !body || !policy || !policy->resolveEntity || !policy->componentLive)
        return false;
    const Entity* e = guardedPolicyCall(policy->resolveEntity, h.entity);
    if (!e || e->isDestroyed() || e->isEditorOnly() || e->getScene() != scene() || !e->getScene()
        || e->getScene()->isTearingDown())
        return false;
    bool underBody = false;
    // Climbs past the body up to the root, because a pending destruction of any ancestor takes the
    // equipment with it. The entity may be the body itself.
    for (const Transform* t = e->getTransform(); t; t = t->getParent()) {
        if (e->getScene()->isPendingDestroy(t->getEntity()))
            return false;
        underBody = underBody || t == body;
    }
    return underBody && guardedPolicyCall(policy->componentLive, h);
}

// Asks for the first equipment once and afterwards just checks the current one. While the policy
// lacks the slots or does not answer 1, the binding stays uninitialised, so a later call tries
// again.
void FirstPersonController::initializeEquipmentBinding()
{
    const EquipmentPolicy* policy = equipmentPolicy();
    if (!m_bindingInitialised) {
        if (!policy || !policy->cycle || !policy->initial) {
            m_armed = false;
            return;
        }
        SVComponentHandle first {0, 0};
        const uint64_t bodyHandle
            = policy->entityHandle && bodyTransform() ? guardedPolicyCall(policy->entityHandle, *bodyTransform()->getEntity()) : 0;
        if (guardedPolicyCall(policy->initial, bodyHandle, first) != 1) {
            m_armed = false;
            return;
        }
        // A first handle that is not live still ends in a binding, the empty one, so `initial` is
        // not asked again.
        applyProjectWeaponBinding(isProjectEquipmentLive(first) ? first : SVComponentHandle {0, 0});
    } else {
        refreshActiveEquipment();
    }
    m_armed = hasEquippedWeapon();
}

// Lets the policy change the held equipment. False means there was no `cycle` slot or it declined;
// a throw returns true and leaves the binding as it is.
bool FirstPersonController::updateProjectEquipmentCycle(float dt)
{
    const EquipmentPolicy* policy = equipmentPolicy();
    if (!policy || !policy->cycle)
        return false;
    const Transform* body = bodyTransform();
    SVPlayerEquipmentCycleInput in {};
    if (policy->entityHandle && body)
        in.body = guardedPolicyCall(policy->entityHandle, *body->getEntity());
    in.active = m_activeEquipment.entity;
    in.dt = dt;
    SVPlayerEquipmentCycleResult out {};
    try {
        if (policy->cycle(in, out) == 0)
            return false;
    } catch (...) {
        return true;
    }
    // The new handle is not compared with the current one. Binding resets the cooldown and clip
    // state, so a policy that answered Bind on each frame would reset them on each frame.
    if (out.decision == policyValue(EquipmentCycleDecision::Bind) && isProjectEquipmentLive(out.component)) {
        applyProjectWeaponBinding(out.component);
        return true;
    }
    // Clear is honoured only with both halves of the handle zero. A Clear that names a component,
    // or a Bind to one that is not live, counts as no decision and at most triggers the first
    // binding.
    const bool clearToNone = out.decision == policyValue(EquipmentCycleDecision::Clear) && out.component.entity == 0
        && out.component.component == 0;
    if (!clearToNone) {
        if (!m_bindingInitialised)
            initializeEquipmentBinding();
    } else if (!m_bindingInitialised || m_activeEquipment.component != 0) {
        // Reached when there is something to clear or nothing was bound yet. A repeated Clear with
        // empty hands does nothing, so the presentation is not reset over and over.
        applyProjectWeaponBinding({0, 0});
    }
    return true;
}

// Without a body no handle could pass isProjectEquipmentLive, so the policy is not asked. The
// iteration scope stays open for the whole cycle call.
void FirstPersonController::updateWeaponSelection(float dt)
{
    Scene* sc = getEntity() ? getEntity()->getScene() : nullptr;
    if (!sc || !bodyTransform())
        return;
    Scene::IterationScope iteration(*sc);
    updateProjectEquipmentCycle(dt);
}

void FirstPersonController::stepEquipment(EquipmentStepPhase phase, float dt)
{
    if (const EquipmentPolicy* policy = equipmentPolicy(); policy && policy->step)
        guardedPolicyCall(policy->step, policyValue(phase), dt);
}

void FirstPersonController::stepEquipmentMovement(float x, float y, bool sprint)
{
    if (const EquipmentPolicy* policy = equipmentPolicy(); policy && policy->movement)
        guardedPolicyCall(policy->movement, m_activeEquipment, sprint, Math::Vector2 {x, y});
}

// Asks the policy afresh with the State sample instead of reading m_armed, so it is right straight
// after a binding changes.
bool FirstPersonController::hasEquippedWeapon()
{
    SVPlayerEquipmentViewmodelSample sample {};
    return sampleProjectViewmodel(ViewmodelSampleKind::State, sample) && sample.armed == 1;
}

void FirstPersonController::refreshWeaponPresentation()
{
    rebindMuzzleFlashToSelectedWeapon();
    // The cooldown left by the previous equipment must not delay the first shot of the next.
    m_fireCooldown = 0.0f;
    viewmodelAnimation().resetClipState();
}

// Binding changes go through here, and this is where the binding becomes initialised. The empty
// handle counts as a binding too, which is how a policy can settle on empty hands.
void FirstPersonController::applyProjectWeaponBinding(SVComponentHandle equipment)
{
    m_bindingInitialised = true;
    m_activeEquipment = equipment;
    refreshWeaponPresentation();
}

// Uses the entry saved at death rather than the current policy, so the equipment is let go by the
// one that received it. The fields are emptied afterwards, which makes a second call harmless.
void FirstPersonController::releaseDeathEquipment()
{
    if (m_deathEquipmentEntry && m_deathEquipment.component != 0)
        guardedPolicyCall(m_deathEquipmentEntry, m_deathEquipment, policyValue(DeathEquipmentPhase::Release), 0.0f);
    m_deathEquipmentCaptured = false;
    m_deathEquipment = {0, 0};
    m_deathEquipmentEntry = nullptr;
}

// The controller's own entity comes first, then the body when that is another entity. A health
// already marked for removal is passed over, so a replaced health does not keep deciding whether
// the player is dead.
const Health* FirstPersonController::playerHealth() const
{
    if (!getEntity())
        return nullptr;
    if (const Health* own = HealthAccess::direct(getEntity()); own && !own->isRemovalPending())
        return own;
    const Transform* body = bodyTransform();
    if (!body || body->getEntity() == getEntity())
        return nullptr;
    const Health* other = HealthAccess::direct(body->getEntity());
    return other && !other->isRemovalPending() ? other : nullptr;
}

bool FirstPersonController::usesProjectFootsteps()
{
    const EquipmentPolicy* policy = equipmentPolicy();
    return policy && policy->footstep;
}

// Fills one record for each phase. Without a controller the velocity stays zero and hasController
// is 0, so the policy can tell standing still from having no controller.
void FirstPersonController::stepFootsteps(FootstepPhase phase, float dt)
{
    const EquipmentPolicy* policy = equipmentPolicy();
    if (!policy || !policy->footstep)
        return;
    SVPlayerFootstepSample sample {};
    if (const Transform* body = bodyTransform()) {
        if (policy->entityHandle)
            sample.body = guardedPolicyCall(policy->entityHandle, *body->getEntity());
        const Math::Vector3 p = body->getPosition();
        sample.position[0] = p.x, sample.position[1] = p.y, sample.position[2] = p.z;
    }
    const CharacterController* controller = characterController();
    if (controller) {
        sample.velocity[0] = controller->velocity.x;
        sample.velocity[1] = controller->velocity.y;
        sample.velocity[2] = controller->velocity.z;
        sample.hasController = 1;
        sample.grounded = controller->grounded ? 1 : 0;
    }
    // Only the Frame phase carries time. Passing dt with a traversal step or a stop would count
    // the same frame twice.
    sample.dt = phase == FootstepPhase::Frame ? dt : 0.0f;
    sample.walkSpeed = walkSpeed;
    sample.standingHeight = standingHeight;
    sample.capsuleHeight = currentCapsuleHeight;
    sample.enableFootsteps = enableFootsteps ? 1 : 0;
    guardedPolicyCall(policy->footstep, policyValue(phase), sample);
}

// May be called outside the controller's own frame, so the references are found first if the body
// or controller is missing.
void FirstPersonController::playTraversalFootstep()
{
    if (!enableFootsteps || !usesProjectFootsteps())
        return;
    if (!bodyTransform() || !characterController())
        findDependencies();
    stepFootsteps(FootstepPhase::TraversalStep, 0.0f);
}

// Builds the request for a live or dead frame, and returns an all-default sample when the policy
// is absent, declines or answers out of range. It also keeps track of which hits have been
// reported.
SVPlayerHealthViewSample FirstPersonController::sampleHealthView(HealthViewKind kind, float dt, const Health* health)
{
    const SVPlayerHealthViewSample none {};
    const EquipmentPolicy* policy = equipmentPolicy();
    if (!policy || !policy->healthView)
        return none;
    SVPlayerHealthViewInput in {};
    in.kind = policyValue(kind);
    in.dt = dt;
    if (health) {
        in.health = health->getInstanceId();
        in.revision = health->getDamageRevision();
    }
    Transform* cam = cameraTransform();
    if (kind == HealthViewKind::Frame) {
        if (in.health != m_seenHealth) {
            // A newly seen health has no hit to report, whatever its revision.
            m_seenHealth = in.health;
            m_seenRevision = in.revision;
        } else if (in.revision != m_seenRevision) {
            // A hit is noticed through a changed revision, so several revisions between two frames
            // lead to one report, filled from the last damage info.
            const BallisticImpactContext& hit = health->getLastDamageInfo();
            in.damage = std::isfinite(hit.damage) ? hit.damage : 0.0f;
            // Starts from the reversed hit direction: a hit travelling along (0, 0, -1) came from
            // (0, 0, 1). If the instigator can still be found, the vector from body to instigator
            // replaces it, and that one is not normalised.
            Math::Vector3 to {-hit.direction.x, -hit.direction.y, -hit.direction.z};
            const Scene* sc = scene();
            const Transform* body = bodyTransform();
            // By UUID: the instigator may be gone by now.
            if (const Entity* source = sc && hit.instigatorId ? sc->findEntity(UUID(hit.instigatorId)) : nullptr;
                source && body) {
                const Math::Vector3 a = source->getTransform()->getPosition(), b = body->getPosition();
                to = {a.x - b.x, a.y - b.y, a.z - b.z};
            }
            in.toSource[0] = to.x, in.toSource[1] = to.y, in.toSource[2] = to.z;
            if (cam) {
                const Math::Vector3 f = cam->getWorldMatrix().transformDirection(Math::Vector3::Forward);
                const Math::Vector3 r = cam->getWorldMatrix().transformDirection({1.0f, 0.0f, 0.0f});
                in.forward[0] = f.x, in.forward[1] = f.y, in.forward[2] = f.z;
                in.right[0] = r.x, in.right[1] = r.y, in.right[2] = r.z;
            }
            // Marked as seen in the live branch alone; requests for the dead camera do not use up
            // a revision.
            m_seenRevision = in.revision;
        }
    } else if (kind == HealthViewKind::DeadCamera && cam) {
        const Math::Vector3& p = cam->getLocalPosition();
        const Math::Quaternion& q = cam->getLocalRotation();
        in.cameraPosition[0] = p.x, in.cameraPosition[1] = p.y, in.cameraPosition[2] = p.z;
        in.cameraRotation[0] = q.x, in.cameraRotation[1] = q.y, in.cameraRotation[2] = q.z, in.cameraRotation[3] = q.w;
    }
    SVPlayerHealthViewSample out {};
    if (guardedPolicyCall(policy->healthView, in, out) != 1)
        return none;
    if (kind == HealthViewKind::Frame)
        return Math::finite(out.offset, 4) ? out : none;
    if (kind == HealthViewKind::DeadCamera) {
        const float* r = out.deadRotation;
        // Squared length of the dead rotation. Near zero it describes no rotation, so the pose is
        // refused, and updateDeadPlayer takes the resulting all-zero quaternion to mean "leave the
        // camera alone".
        const float l = r[0] * r[0] + r[1] * r[1] + r[2] * r[2] + r[3] * r[3];
        return Math::finite(out.deadPosition, 3) && std::isfinite(l) && l > 1e-12f && out.deadBlend >= 0.0f
                && out.deadBlend <= 1.0f
            ? out
            : none;
    }
    return none;
}

// Runs instead of the live frame while the player is dead. The first block happens once for each
// death, until resetHealthPresentation clears the flag; the camera pose and the equipment's dead
// frame follow on each call.
void FirstPersonController::updateDeadPlayer(float dt)
{
    const EquipmentPolicy* policy = equipmentPolicy();
    if (!m_deathPresented) {
        m_deathPresented = true;
        stepEquipmentEffect(EquipmentEffectKind::Stop, 0.0f);
        if (CharacterController* controller = characterController()) {
            // The live frame no longer reaches stepLocomotion, so without this the last movement
            // input would stay on the controller and keep it walking.
            controller->moveInput = {0.0f, 0.0f};
            controller->velocity = {};
        }
        // Handle and entry are saved together, so dead frames and the release reach the equipment
        // held at death even if the binding or policy changes meanwhile.
        m_deathEquipmentCaptured = true;
        m_deathEquipment = m_activeEquipment;
        m_deathEquipmentEntry = policy ? policy->deathEquipment : nullptr;
        if (m_deathEquipmentEntry && m_deathEquipment.component != 0)
            guardedPolicyCall(m_deathEquipmentEntry, m_deathEquipment, policyValue(DeathEquipmentPhase::Death), 0.0f);
        stepFootsteps(FootstepPhase::Stop, 0.0f);
        stepEquipment(EquipmentStepPhase::Death, 0.0f);
    }
    const SVPlayerHealthViewSample pose = sampleHealthView(HealthViewKind::DeadCamera, dt, playerHealth());
    const float* r = pose.deadRotation;
    // All four components zero is the mark of no usable pose. The camera then stays where it was,
    // and the equipment still gets its dead frame, with a blend of 0.
    if (Transform* cam = cameraTransform(); cam && (r[0] != 0.0f || r[1] != 0.0f || r[2] != 0.0f || r[3] != 0.0f)) {
        cam->setLocalPosition({pose.deadPosition[0], pose.deadPosition[1], pose.deadPosition[2]});
        cam->setLocalRotation(Math::Quaternion {r[0], r[1], r[2], r[3]});
        cam->markDirty();
    }
    if (m_deathEquipmentEntry && m_deathEquipment.component != 0)
        guardedPolicyCall(
            m_deathEquipmentEntry, m_deathEquipment, policyValue(DeathEquipmentPhase::DeadFrame), pose.deadBlend);
}

// Lets one module at a time replace the authored locomotion values. Null settings give the
// authored values back whatever owner is passed; releaseProjectRoles compares the owner before it
// asks for that.
bool FirstPersonController::setProjectLocomotion(
    uint64_t owner, const SVFirstPersonLocomotionSettings* settings)
{
    if (!settings) {
        if (m_locomotionOwner == 0)
            return false;
        const auto& a = m_authoredLocomotion;
        walkSpeed = a.walkSpeed;
        sprintMultiplier = a.sprintMultiplier;
        crouchHeight = a.crouchHeight;
        crouchEyeHeight = a.crouchEyeHeight;
        crouchSpeed = a.crouchSpeed;
        crouchMovementSpeed = a.crouchMovementSpeed;
        crouchTransitionDuration = a.crouchTransitionDuration;
        // A saved height of 0 means none had been set, so the current height is kept.
        if (a.standingHeight > 0.0f)
            standingHeight = a.standingHeight;
        enableSprint = a.enableSprint != 0;
        enableCrouch = a.enableCrouch != 0;
        driveCharacterController = a.driveCharacterController != 0;
        standingHeightExplicit = m_authoredStandingHeightExplicit;
        m_locomotionOwner = 0;
        m_moduleStandingHeight = false;
        return true;
    }
    // Owner 0 means "nobody", so it cannot claim the role, and a second module is refused until
    // the first lets go.
    if (owner == 0 || (m_locomotionOwner != 0 && owner != m_locomotionOwner))
        return false;
    // Saved on the first claim alone. Saving again on an update would overwrite the authored
    // values with the module's own.
    if (m_locomotionOwner == 0) {
        m_authoredLocomotion = {walkSpeed, sprintMultiplier, crouchHeight, crouchEyeHeight, crouchSpeed,
            crouchMovementSpeed, crouchTransitionDuration, standingHeight, enableSprint ? 1u : 0u,
            enableCrouch ? 1u : 0u, driveCharacterController ? 1u : 0u};
        m_authoredStandingHeightExplicit = standingHeightExplicit;
    }
    m_locomotionOwner = owner;
    const bool moduleHeight = settings->standingHeight > 0.0f;
    // A module height of 0 means the module leaves the height alone. If it gave 2.0 earlier over
    // an authored 1.8 and now sends 0, the height has to go back to 1.8 rather than stay at 2.0.
    if (m_moduleStandingHeight && !moduleHeight) {
        standingHeight = m_authoredLocomotion.standingHeight;
        standingHeightExplicit = m_authoredStandingHeightExplicit;
    }
    m_moduleStandingHeight = moduleHeight;
    // Values beyond a bound are pulled in instead of refused: a sprintMultiplier of 0.5 becomes 1,
    // so sprinting is not slower than walking, and a crouchTransitionDuration of 3 becomes 1.5.
    walkSpeed = std::max(settings->walkSpeed, 0.0f);
    sprintMultiplier = std::max(settings->sprintMultiplier, 1.0f);
    crouchHeight = std::max(settings->crouchHeight, 0.2f);
    crouchEyeHeight = std::max(settings->crouchEyeHeight, 0.2f);
    crouchSpeed = std::max(settings->crouchSpeed, 0.0f);
    crouchMovementSpeed = std::max(settings->crouchMovementSpeed, 0.1f);
    crouchTransitionDuration = std::clamp(settings->crouchTransitionDuration, 0.15f, 1.5f);
    if (moduleHeight) {
        standingHeight = settings->standingHeight;
        // Marked explicit so that findDependencies does not replace the module's height with the
        // controller's own.
        standingHeightExplicit = true;
    }
    enableSprint = settings->enableSprint != 0;
    enableCrouch = settings->enableCrouch != 0;
    driveCharacterController = settings->driveCharacterController != 0;
    return true;
}

namespace {

} // namespace

// Refuses a record rather than repairing it. It changes nothing, so it can be asked before
// setProjectLocomotion; flags must be exactly 0 or 1.
bool FirstPersonController::acceptsLocomotionSettings(const SVFirstPersonLocomotionSettings& s)
{
    for (float v : {s.walkSpeed, s.sprintMultiplier, s.crouchHeight, s.crouchEyeHeight, s.crouchSpeed,
             s.crouchMovementSpeed, s.crouchTransitionDuration, s.standingHeight})
        if (!moduleFloat(v))
            return false;
    return s.standingHeight >= 0.0f && s.enableSprint <= 1u && s.enableCrouch <= 1u
        && s.driveCharacterController <= 1u;
}

bool FirstPersonController::acceptsViewSettings(const SVFirstPersonViewSettings& s)
{
    for (float v : {s.mouseSensitivity, s.lookInertia, s.minPitch, s.maxPitch, s.eyeHeight, s.viewBobAmount,
             s.viewBobFrequency, s.viewSwayAmount, s.viewBreathingAmount, s.armedViewMotionScale, s.cameraFov,
             s.armedCameraFov, s.cameraFovTransitionSpeed, s.characterVisualYawOffset, s.cameraDepthOffset})
        if (!moduleFloat(v))
            return false;
    for (uint32_t flag : {s.invertY, s.requireLookButton, s.useEyeHeight, s.enableViewMotion, s.hideLocalHead})
        if (flag > 1u)
            return false;
    // The pitch limits must be in order because look passes them to std::clamp, whose behaviour is
    // undefined when the low bound exceeds the high one. Equal limits are allowed and fix the
    // pitch.
    return s.minPitch <= s.maxPitch && s.lookButton >= 0 && s.lookButton < 3;
}

// The values are matched to the record by position, so this order has to follow the record's field
// order. setProjectView uses the result as its snapshot.
SVFirstPersonViewSettings FirstPersonController::viewSettings() const
{
    return {mouseSensitivity, lookInertia, minPitch, maxPitch, eyeHeight, viewBobAmount, viewBobFrequency,
        viewSwayAmount, viewBreathingAmount, armedViewMotionScale, cameraFov, armedCameraFov,
        cameraFovTransitionSpeed, characterVisualYawOffset, cameraDepthOffset, invertY ? 1u : 0u,
        requireLookButton ? 1u : 0u, useEyeHeight ? 1u : 0u, enableViewMotion ? 1u : 0u, hideLocalHead ? 1u : 0u,
        lookButton};
}

// As with locomotion, one non-zero owner holds the role and the authored view is saved on the
// first claim alone, before any module value is applied.
bool FirstPersonController::setProjectView(uint64_t owner, const SVFirstPersonViewSettings& settings)
{
    if (owner == 0 || (m_viewOwner != 0 && owner != m_viewOwner))
        return false;
    if (m_viewOwner == 0)
        m_authoredView = viewSettings();
    m_viewOwner = owner;
    applyViewSettings(settings);
    return true;
}

// Gives back just the roles this owner holds, so a module that owns the view alone does not
// disturb another's locomotion.
void FirstPersonController::releaseProjectRoles(uint64_t owner)
{
    if (owner == 0)
        return;
    if (m_viewOwner == owner)
        restoreAuthoredView();
    if (m_locomotionOwner == owner)
        setProjectLocomotion(owner, nullptr);
}

void FirstPersonController::restoreAuthoredView()
{
    if (m_viewOwner == 0)
        return;
    m_viewOwner = 0;
    applyViewSettings(m_authoredView);
}

// Used both for a module's view and for the return of the authored one, so both pass the same
// limits.
void FirstPersonController::applyViewSettings(const SVFirstPersonViewSettings& s)
{
    mouseSensitivity = std::max(s.mouseSensitivity, 0.0f);
    lookInertia = std::clamp(s.lookInertia, 0.0f, 0.18f);
    // At this inertia look turns the view directly. A leftover velocity would otherwise carry on
    // turning it once inertia is raised again.
    if (lookInertia <= 0.0001f)
        lookVelocityYaw = lookVelocityPitch = 0.0f;
    minPitch = s.minPitch;
    maxPitch = s.maxPitch;
    eyeHeight = std::max(s.eyeHeight, 0.0f);
    viewBobAmount = std::max(s.viewBobAmount, 0.0f);
    viewBobFrequency = std::max(s.viewBobFrequency, 0.0f);
    viewSwayAmount = std::max(s.viewSwayAmount, 0.0f);
    viewBreathingAmount = std::max(s.viewBreathingAmount, 0.0f);
    armedViewMotionScale = std::clamp(s.armedViewMotionScale, 0.0f, 1.0f);
    // A changed field of view shows at once, except in a game view already showing one.
    const auto refreshFov = [this] {
        // Dead equipment is dropped first, since the field of view depends on whether the player
        // is armed. In a running game view the change is left to stepFieldOfView, which eases
        // towards it.
        refreshActiveEquipment();
        if (!(m_fovInitialised && SceneManager::getInstance().getViewMode() == SceneManager::ViewMode::Game))
            initFieldOfView();
    };
    cameraFov = std::clamp(s.cameraFov, 35.0f, 110.0f);
    refreshFov();
    armedCameraFov = std::clamp(s.armedCameraFov, 35.0f, 110.0f);
    refreshFov();
    cameraFovTransitionSpeed = std::clamp(s.cameraFovTransitionSpeed, 0.1f, 30.0f);
    characterVisualYawOffset = s.characterVisualYawOffset;
    cameraDepthOffset = std::clamp(s.cameraDepthOffset, -1.0f, 1.0f);
    invertY = s.invertY != 0;
    requireLookButton = s.requireLookButton != 0;
    useEyeHeight = s.useEyeHeight != 0;
    enableViewMotion = s.enableViewMotion != 0;
    hideLocalHead = s.hideLocalHead != 0;
    lookButton = s.lookButton;
}

CharacterController* FirstPersonController::drivenCharacterController() const
{
    const Entity* entity = getEntity();
    if (!entity || !driveCharacterController)
        return nullptr;
    CharacterController* controller = entity->getComponent<CharacterController>();
    return controller && !controller->isRemovalPending() ? controller : nullptr;
}

// Looks at the entity and its direct children, no deeper. The camera that play uses comes from
// findDependencies, which searches the body's whole subtree and may find another one.
Camera* FirstPersonController::camera() const
{
    const Entity* entity = getEntity();
    if (!entity)
        return nullptr;
    if (Camera* own = entity->getComponent<Camera>())
        return own;
    for (const Entity* child : entity->getChildren()) {
        if (Camera* camera = child->getComponent<Camera>())
            return camera;
    }
    return nullptr;
}

const Scene* FirstPersonController::scene() const
{
    const Entity* entity = getEntity();
    return entity ? entity->getScene() : nullptr;
}

// Resolved through the scene on each call. It can turn null in the middle of play when the entity
// goes, so callers check it each time.
Transform* FirstPersonController::bodyTransform() const
{
    return m_body.get(scene());
}

Transform* FirstPersonController::cameraTransform() const
{
    return m_cameraTransform.get(scene());
}

CharacterController* FirstPersonController::characterController() const
{
    return m_controller.get(scene());
}

// Sets the angles in radians and nothing else: pitch is not clamped here, and the transforms
// change with the next applyRotation.
void FirstPersonController::setLook(float yaw, float pitch, float bodyYaw)
{
    m_yaw = yaw;
    m_pitch = pitch;
    m_bodyYaw = bodyYaw;
}

// Weight 0 is standing and 1 fully crouched. With a standing height of 1.8 and a crouched height
// of 1.2, weight 0.5 gives 1.5; eye heights of 1.6 and 1.0 give 1.3. The eye height is set even
// without a controller.
void FirstPersonController::applyCrouchHeights(float weight)
{
    if (CharacterController* controller = characterController()) {
        const float crouched = FirstPersonLocomotion::crouchedHeight(locomotionSettings(controller->getRadius()));
        currentCapsuleHeight = standingHeight + (crouched - standingHeight) * weight;
        controller->height = std::max(currentCapsuleHeight, 0.05f);
        // Tells findDependencies that the controller's height is no longer the authored one.
        m_crouchApplied = true;
        capsuleChanged = true;
    }
    currentEyeHeight = eyeHeight + (crouchEyeHeight - eyeHeight) * weight;
}

// Climbs from the controller's own entity towards the root, so the nearest controller wins. The
// returned entity becomes the body.
Entity* FirstPersonController::findCharacterController()
{
    m_controller.clear();
    for (Entity* e = getEntity(); e; e = e->getParent())
        if (CharacterController* c = e->getComponent<CharacterController>()) {
            m_controller.set(c);
            return e;
        }
    return nullptr;
}

void FirstPersonController::bindProjectView()
{
    FirstPersonViewBinding::refresh(getEntity());
}

// Finds controller, body and camera afresh, from empty references. Without a controller above it,
// the entity itself is the body. It may run many times in play, so values that must be read once
// are guarded by flags.
void FirstPersonController::findDependencies()
{
    m_controller.clear();
    m_body.clear();
    m_cameraTransform.clear();
    m_camera.clear();
    Entity* own = getEntity();
    if (!own)
        return;
    Entity* holder = findCharacterController();
    Transform* body = (holder ? holder : own)->getTransform();
    m_body.set(body);
    if (body)
        initializeEquipmentBinding();
    // Runs once. On a later search the controller's height may be a crouched one, and reading it
    // back as the standing height would shrink the player for good.
    if (CharacterController* controller = characterController(); controller && !m_crouchApplied) {
        controller->useInput = false;
        if (!standingHeightExplicit)
            standingHeight = controller->height;
        applyCrouchHeights(runtimeCrouch);
    }
    // A camera on this entity wins over those below the body. This path leaves m_cameraBase alone;
    // preparePlay captures it if the camera is not on the body.
    if (Camera* own_camera = own->getComponent<Camera>()) {
        m_camera.set(own_camera);
        m_cameraTransform.set(own->getTransform());
        return;
    }
    if (!body)
        return;
    std::vector<Transform*> stack {body};
    while (!stack.empty()) {
        Transform* t = stack.back();
        stack.pop_back();
        if (Camera* found = t->getEntity() ? t->getEntity()->getComponent<Camera>() : nullptr) {
            m_camera.set(found);
            m_cameraTransform.set(t);
            // The camera's rest position is taken once, before bob, recoil and shake are written
            // into its local position. Taking it later would build those offsets into the base.
            if (t != body && !m_cameraBaseCaptured) {
                m_cameraBase = t->getLocalPosition();
                if (!useEyeHeight)
                    currentEyeHeight = m_cameraBase.y;
                m_cameraBaseCaptured = true;
            }
            return;
        }
        const auto& children = t->getChildren();
        // Pushed in reverse so that the first child is popped first: the search visits children in
        // scene order, each before its siblings' subtrees.
        for (auto it = children.rbegin(); it != children.rend(); ++it)
            stack.push_back(*it);
    }
}

// Sets a crouch pose directly, as when a saved state returns. A non-finite weight becomes
// standing, and the velocity is cleared so no earlier transition carries on from the new pose.
void FirstPersonController::restoreCrouchWeight(float weight)
{
    runtimeCrouch = Math::finite(weight) ? std::clamp(weight, 0.0f, 1.0f) : 0.0f;
    m_crouchVelocity = 0.0f;
    crouchTransitionState = 0;
    if (!characterController())
        findCharacterController();
    applyCrouchHeights(runtimeCrouch);
}

void FirstPersonController::OnCreate()
{
    // Edit-mode scenes stay as authored: the player takes over its body and camera in play only.
    m_playPrepared = false;
    m_recoil = {};
    // When the scene is not playing yet, the preparation is left to the first OnUpdate in the game
    // view.
    if (SceneManager::getInstance().isPlaying())
        preparePlay();
}

// Takes over body, camera and controller. The references have to be found first, because the steps
// after them read body and camera; the policy hears Create last, when the player is fully set up.
void FirstPersonController::preparePlay()
{
    m_playPrepared = true;
    bindProjectView();
    findDependencies();
    if (Transform* body = bodyTransform()) {
        const Math::Vector3 f = body->getRotation() * Math::Vector3::Forward;
        // Forward along -Z gives yaw 0, and forward along -X gives a quarter turn, so positive yaw
        // turns left. That is why look subtracts its deltas.
        m_yaw = m_bodyYaw = std::atan2(-f.x, -f.z);
        m_pitch = std::atan2(f.y, std::sqrt(f.x * f.x + f.z * f.z));
    }
    refreshAnimationTargets();
    if (CharacterController* controller = characterController()) {
        controller->useInput = false;
        applyCrouchHeights(runtimeCrouch);
    }
    Transform* cam = cameraTransform();
    if (cam && cam != bodyTransform()) {
        if (!m_cameraBaseCaptured) {
            m_cameraBase = cam->getLocalPosition();
            m_cameraBaseCaptured = true;
            if (!useEyeHeight)
                currentEyeHeight = m_cameraBase.y;
        }
        if (useEyeHeight) {
            // Just the height is replaced; the authored sideways and depth position of the camera
            // stays.
            cam->setLocalPosition({m_cameraBase.x, currentEyeHeight, m_cameraBase.z});
            cam->markDirty();
        }
    }
    applyVisualYawOffset();
    initFieldOfView();
    hideHead();
    if (CharacterController* controller = characterController();
        controller && driveCharacterController && controller->isEnabled())
        controller->setEnabled(false);
    m_fireCooldown = 0.0f;
    stepEquipment(EquipmentStepPhase::Create, 0.0f);
}

void FirstPersonController::OnStart()
{
    if (!m_playPrepared)
        return;
    stepEquipmentEffect(EquipmentEffectKind::Start, 0.0f);
    prepareBloodParticles();
}

void FirstPersonController::OnDisable()
{
    if (!m_playPrepared)
        return;
    m_flashTimeLeft = 0.0f;
    applyMuzzleFlash(0.0f);
    stepEquipmentEffect(EquipmentEffectKind::Stop, 0.0f);
}

// Undoes what play changed outside this component: the muzzle flash entity, the controller's
// enabled state, the equipment held at death and the hidden head. A controller that was never
// prepared has nothing to undo.
void FirstPersonController::OnDestroy()
{
    if (!m_playPrepared)
        return;
    stepEquipmentEffect(EquipmentEffectKind::Stop, 0.0f);
    viewmodelAnimation().makeForward();
    releaseEquipmentSprite();
    if (Entity* flash = muzzleFlashEntity())
        flash->getScene()->requestDestroyEntity(flash);
    if (CharacterController* controller = characterController();
        controller && driveCharacterController && !controller->isEnabled())
        controller->setEnabled(true);
    releaseDeathEquipment();
    stepFootsteps(FootstepPhase::Stop, 0.0f);
    restoreHead();
}

// Jumps to the target instead of easing. The sample is taken without aim blend, so an armed player
// starts at the hip view. The fields hold degrees and the camera takes radians: 60 becomes about
// 1.047.
void FirstPersonController::initFieldOfView()
{
    m_currentFov = sampleEquipmentView(false, nullptr).first;
    m_fovInitialised = true;
    if (Camera* cam = m_camera.get(scene()))
        cam->setFieldOfView((m_fovKick + m_currentFov) * kDegToRad);
}

// One frame of play. The early returns come in order: no time passed, not the game view, no body
// or camera, player dead; the steps after them may rely on having passed these checks at that
// point.
void FirstPersonController::OnUpdate(float dt)
{
    // Written as a negated comparison so that a NaN frame time is turned away along with zero and
    // negative ones.
    if (!(dt > 0.0f) || !getEntity())
        return;
    if (SceneManager::getInstance().getViewMode() != SceneManager::ViewMode::Game)
        return;
    if (!m_playPrepared)
        preparePlay();
    refreshActiveEquipment();
    m_fireCooldown = std::max(m_fireCooldown - dt, 0.0f);
    if (m_cameraTransform.empty() || !cameraTransform() || !bodyTransform() || !characterController())
        findDependencies();
    Transform* body = bodyTransform();
    Transform* cam = cameraTransform();
    if (!body || !cam)
        return;

    const Health* health = playerHealth();
    if (health && health->isDead()) {
        updateDeadPlayer(dt);
        return;
    }
    if (m_deathPresented)
        resetHealthPresentation();

    CharacterController* controller = characterController();
    // The component's enabled state must be the opposite of driveCharacterController. Comparing on
    // each frame also catches a flag that a module changed during play.
    if (controller && controller->isEnabled() == driveCharacterController)
        controller->setEnabled(!driveCharacterController);

    updateWeaponSelection(dt);
    stepEquipment(EquipmentStepPhase::Frame, dt);

    const InputManager& input = InputManager::getInstance();
    float lookScale = 1.0f;
    SVPlayerEquipmentViewmodelSample frameSample = kUnarmedSample;
    // Taken after the equipment was selected and stepped, so the sample belongs to what is held
    // now. The same record later feeds sampleEquipmentView.
    const bool sampled = sampleProjectViewmodel(
        input.isLookPressed() ? ViewmodelSampleKind::Aim : ViewmodelSampleKind::Hip, frameSample);
    m_armed = sampled && frameSample.armed == 1;
    if (sampled)
        lookScale = frameSample.lookScale;

    // The order matters: turnBody follows and limits the yaw that look and damageLook have just
    // set, and applyRotation turns the body before the locomotion step moves it.
    look(dt, sampled, lookScale, input);
    damageLook(dt);
    turnBody(dt, input);
    stepShake(dt);
    applyRotation();

    const SVFirstPersonLocomotionResult motion = stepLocomotion(dt, input);
    // Runs after locomotion because it reads the controller's velocity and the capsule height that
    // the step may have changed.
    stepFootsteps(FootstepPhase::Frame, dt);
    // Stored as a member because placeCamera, further down, adds its roll and offset to the
    // camera.
    m_healthSample = sampleHealthView(HealthViewKind::Frame, dt, health);

    const auto [targetFov, motionScale] = sampleEquipmentView(true, sampled ? &frameSample : nullptr);

    if (cam != body) {
        updateFireRecoil(dt);
        placeCamera(dt, motion, motionScale);
        // Written a second time because placeCamera changes the sway roll, which the first call
        // could not include yet.
        applyRotation();
    }
    const bool animated = viewmodelAnimation().prepareFrame(dt, m_armed);
    const uint32_t actions = updateEquipmentActions(input);
    if (actions & 1u)
        handleFire();
    viewmodelAnimation().animate(motion, actions, animated);

    stepFieldOfView(dt, targetFov);
    applyVisualYawOffset();
    hideHead();
    fadeMuzzleFlash(dt);
    stepEquipmentEffect(EquipmentEffectKind::Frame, dt);
}

// Applies a round dead zone, stretches the rest back to the full range and curves each axis for
// finer control near the centre. A stick at (0.565, 0) scales to 0.5 and comes out at about 0.366.
// The y sign is flipped to match the mouse's.
Math::Vector2 FirstPersonController::shapeLookStick(Math::Vector2 stick)
{
    const float l = std::sqrt(stick.x * stick.x + stick.y * stick.y);
    if (l <= 0.13f || l <= 0.00001f)
        return {0.0f, 0.0f};
    const float scale = std::min((l - 0.13f) / 0.87f, 1.0f) / l;
    const auto curve = [](float v) { return std::copysign(std::pow(std::fabs(v), 1.45f), v); };
    return {curve(stick.x * scale), -curve(stick.y * scale)};
}

void FirstPersonController::look(float dt, bool sampled, float lookScale, const InputManager& input)
{
    m_yawRate = 0.0f;
    // A connected gamepad lifts the need for the look button. When look is blocked, the velocity
    // is cleared so that inertia does not go on turning the view.
    if (requireLookButton && !input.isMouseButtonPressed(static_cast<MouseButton>(lookButton))
        && !input.isGamepadConnected()) {
        lookVelocityYaw = lookVelocityPitch = 0.0f;
        return;
    }
    const float s = sampled ? lookScale : 1.0f;
    const Math::Vector2 mouse = input.getMouseDelta();
    const float m = mouseSensitivity * input.getMouseLookSensitivity() * s;
    // Mouse movement is already a distance for this frame and is not multiplied by dt; the stick
    // below gives a rate and is.
    float yawDelta = mouse.x * m;
    float pitchDelta = mouse.y * m;
    // The component's setting and the input's setting cancel each other when both are on.
    if (invertY != input.getMouseInvertY())
        pitchDelta = -pitchDelta;
    if (input.isGamepadConnected()) {
        const Math::Vector2 stick = shapeLookStick(input.getRightStick());
        // The factor is 135 degrees per second in radians, reached at full stick with sensitivity
        // and look scale at 1.
        const float g = input.getGamepadLookSensitivity() * 2.3561945f * s;
        yawDelta += stick.x * g * dt;
        const float pitchTerm = stick.y * g * dt;
        pitchDelta += invertY != input.getGamepadInvertY() ? -pitchTerm : pitchTerm;
    }
    const float lo = minPitch * kDegToRad, hi = maxPitch * kDegToRad;
    // Without inertia the deltas apply directly. A tiny dt also comes this way, so the division
    // below cannot blow up.
    if (dt <= 0.0001f || lookInertia <= 0.0001f) {
        m_yaw -= yawDelta;
        m_pitch = std::clamp(m_pitch - pitchDelta, lo, hi);
        lookVelocityYaw = lookVelocityPitch = 0.0f;
        m_yawRate = dt > 0.0001f ? yawDelta / dt : 0.0f;
        return;
    }
    // Limits a sudden mouse jump: at 60 frames per second no more than about 0.42 radians, or 24
    // degrees, can be asked for in one frame.
    const float targetYaw = std::clamp(yawDelta / dt, -kMaxLookRate, kMaxLookRate);
    const float targetPitch = std::clamp(pitchDelta / dt, -kMaxLookRate, kMaxLookRate);
    // The exponential keeps the feel alike at different frame rates. With dt 0.016 and inertia
    // 0.08 the velocity covers about 18 percent of the way to its target in this frame.
    const float k = 1.0f - std::exp(-dt / std::max(lookInertia, 0.001f));
    lookVelocityYaw += (targetYaw - lookVelocityYaw) * k;
    lookVelocityPitch += (targetPitch - lookVelocityPitch) * k;
    // An exponential approach does not reach zero by itself, so a tiny rest is cut off once there
    // is no input.
    if (std::fabs(targetYaw) < 0.0001f && std::fabs(lookVelocityYaw) < 0.0001f)
        lookVelocityYaw = 0.0f;
    if (std::fabs(targetPitch) < 0.0001f && std::fabs(lookVelocityPitch) < 0.0001f)
        lookVelocityPitch = 0.0f;
    m_yaw -= dt * lookVelocityYaw;
    m_pitch = std::clamp(m_pitch - dt * lookVelocityPitch, lo, hi);
    m_yawRate = lookVelocityYaw;
}

// Replaces a running shake rather than adding to it. The duration is kept at 0.1 or more, so the
// division in shakeSample has a positive divisor.
void FirstPersonController::requestShake(float intensity, float duration)
{
    m_shakeIntensity = std::min(intensity, 1.0f);
    m_shakeDuration = std::clamp(duration, 0.1f, 5.0f);
    m_shakeTime = 0.0f;
}

void FirstPersonController::requestDamageLook(const Math::Vector3& point, float duration)
{
    m_damagePoint = point;
    m_damageDuration = m_damageTimeLeft = std::clamp(duration, 0.1f, 2.0f);
}

// Draws the view towards the point the damage came from and pulls the field of view in. It goes on
// after the time is up while a field of view kick remains, so that the kick can fade.
void FirstPersonController::damageLook(float dt)
{
    m_damageTimeLeft = std::max(m_damageTimeLeft - dt, 0.0f);
    if (m_damageTimeLeft == 0.0f && m_fovKick == 0.0f)
        return;
    Transform* cam = cameraTransform();
    Math::Vector3 camPos;
    if (cam) {
        // The damage point is compared in world space, so the camera's local position is carried
        // through its parent's matrix.
        camPos = cam->getLocalPosition();
        if (const Transform* parent = cam->getParent())
            camPos = parent->getWorldMatrix().transformPoint(camPos);
    }
    const EquipmentPolicy* policy = equipmentPolicy();
    if (policy && policy->focus) {
        const bool valid = m_damageTimeLeft > 0.0f && cam;
        const Math::Vector3 offset = valid ? m_damagePoint - camPos : Math::Vector3 {};
        const SVFirstPersonFocusInput in {offset.x, offset.y, offset.z, m_damageDuration - m_damageTimeLeft,
            m_damageDuration, dt, m_pitch, m_yaw, m_fovKick, valid ? 1u : 0u};
        SVFirstPersonFocusSample out {};
        // The answer may move either angle by at most half a turn and kick by at most 45 degrees.
        // Otherwise nothing of it is used and the built-in motion below runs.
        if (guardedPolicyCall(policy->focus, in, out) == 1 && Math::finite(out.pitch) && Math::finite(out.yaw)
            && Math::finite(out.kick) && std::fabs(out.pitch - m_pitch) <= 3.1415927f
            && std::fabs(out.yaw - m_yaw) <= 3.1415927f && std::fabs(out.kick) <= 45.0f) {
            m_pitch = out.pitch;
            m_yaw = out.yaw;
            m_fovKick = out.kick;
            return;
        }
    }
    const float d = m_damageDuration;
    // Strength of the pull: it rises fast after the hit and falls steadily with the time left.
    // With a duration of 1 and 0.5 left it is about 0.5.
    const float e = (m_damageTimeLeft / d) * (1.0f - std::exp(-12.0f * (d - m_damageTimeLeft)));
    // Eases towards a change of at most -4.5 degrees, which narrows the view. When e reaches 0,
    // the same line lets the kick fade out.
    m_fovKick += (-4.5f * e - m_fovKick) * (1.0f - std::exp(-8.0f * dt));
    if (m_damageTimeLeft <= 0.0f || !cam)
        return;
    const float dx = m_damagePoint.x - camPos.x, dz = m_damagePoint.z - camPos.z;
    const float dist = std::sqrt(dx * dx + dz * dz);
    // With the point almost straight above or below there is no steady bearing to turn to.
    if (dist < 0.1f)
        return;
    const float diff = wrapAngle(std::atan2(-dx, -dz) - m_yaw);
    // The limit is 95 degrees to either side; a point further behind does not swing the view
    // around.
    if (std::fabs(diff) > 1.6580628f)
        return;
    const float targetPitch = std::atan2(m_damagePoint.y - camPos.y, dist);
    const float w = (1.0f - std::exp(-4.5f * dt)) * e;
    m_yaw += diff * w;
    m_pitch += (targetPitch - m_pitch) * w;
}

// Keeps the body in line with the look. While moving it turns after the camera; standing still, it
// stays and the view may turn just so far from it.
void FirstPersonController::turnBody(float dt, const InputManager& input)
{
    Transform* body = bodyTransform();
    Transform* cam = cameraTransform();
    if (!body || !cam)
        return;
    if (cam == body) {
        m_bodyYaw = m_yaw;
        return;
    }
    const Math::Vector2 move = input.getMovementInput();
    if (move.x * move.x + move.y * move.y > 0.0001f) {
        const float diff = wrapAngle(m_yaw - m_bodyYaw);
        // One full turn per second, so 6 degrees in a frame of 1/60 s. The last step lands exactly
        // on the yaw, which avoids swinging past it.
        const float step = 2.0f * kPi * dt;
        m_bodyYaw = wrapAngle(std::fabs(diff) <= step ? m_yaw : m_bodyYaw + std::copysign(step, diff));
    }
    // How far the view may turn from the body: 85 degrees normally, shrinking to 35 as the pitch
    // goes from -35 to -55 degrees. At -45 degrees t is 0.5 and the limit is 60.
    const float t = std::clamp((-0.61086524f - m_pitch) / 0.34906584f, 0.0f, 1.0f);
    const float allowed = 1.4835298f - 0.8726646f * t * t * (3.0f - 2.0f * t);
    const float diff = wrapAngle(m_yaw - m_bodyYaw);
    if (std::fabs(diff) > allowed) {
        m_yaw = wrapAngle(m_bodyYaw + std::copysign(allowed, diff));
        // Inertia must not keep pushing against the limit, or the view would stick there after the
        // input turns back.
        lookVelocityYaw = 0.0f;
    }
}

// Mixes an index and a seed with wrapping unsigned arithmetic. The low 16 bits map to -1 for 0 and
// to 1 for 65535, and the same input gives the same value each time.
float FirstPersonController::shakeHash(uint32_t n, uint32_t seed)
{
    uint32_t h = ((n ^ (n >> 16)) ^ seed) * 2146121005u;
    h ^= h >> 15;
    return static_cast<float>(h & 0xFFFFu) / 32767.5f - 1.0f;
}

// Smooth noise: hash values at whole numbers, joined by a curve that is flat at both ends so there
// is no kink. f must not be negative, because it is converted to an unsigned integer; shake times
// start at 0.
float FirstPersonController::shakeNoise(float f, uint32_t seed)
{
    const uint32_t i = static_cast<uint32_t>(f);
    const float u = f - static_cast<float>(i);
    const float a = shakeHash(i, seed);
    return a + (shakeHash(i + 1, seed) - a) * u * u * (3.0f - 2.0f * u);
}

// The built-in shake as a pure function of its time, so it does not depend on the frame rate. It
// needs a duration above 0, which stepShake checks first.
SVFirstPersonShakeSample FirstPersonController::shakeSample(float t, float duration, float intensity)
{
    const auto from = [t](float start, float scale, float rate) {
        return t >= start ? scale * std::exp(-rate * (t - start)) : 0.0f;
    };
    // Four pulses, starting at 0, 0.43, 1.18 and 2.35 seconds, each dying away by itself. A short
    // shake ends before the later ones begin.
    const float envelope = from(0.0f, 1.0f, 2.6f) + from(0.43f, 0.65f, 3.0f) + from(1.18f, 0.48f, 2.0f)
        + from(2.35f, 0.3f, 2.4f);
    // Fades the shake over the last fifth of its duration. With a duration of 2 it is full until
    // 1.6 and half strength at 1.8, so it does not stop with a jerk.
    const float a = std::min(5.0f * (1.0f - t / duration), 1.0f) * intensity * envelope;
    // The first jolt and its rebound: 1 at the start, and about -0.28 at 0.13 seconds, when the
    // second term sets in.
    const float k = std::exp(-15.0f * t) - from(0.13f, 0.42f, 9.0f);
    SVFirstPersonShakeSample s {};
    s.x = a * 0.028f * shakeNoise(17.0f * t, 0x373);
    s.y = a * (0.043f * shakeNoise(24.0f * t, 0x97) - 0.065f * k);
    s.z = a * 0.034f * shakeNoise(21.0f * t, 0x395);
    s.pitch = kDegToRad * a
        * (1.5f * shakeNoise(5.0f * t, 0x14A) + 6.8f * shakeNoise(21.0f * t, 0x47) - 8.5f * k);
    s.yaw = kDegToRad * a * 4.2f * shakeNoise(17.0f * t, 719);
    s.roll = kDegToRad * a * 6.2f * shakeNoise(24.0f * t, 1717);
    return s;
}

void FirstPersonController::stepShake(float dt)
{
    m_shakeTime = std::min(m_shakeTime + std::max(dt, 0.0f), m_shakeDuration);
    // Cleared before the checks, so a finished shake leaves no offset behind on the camera.
    m_shake = {};
    if (!(m_shakeDuration > 0.0f) || !(m_shakeTime < m_shakeDuration))
        return;
    if (const EquipmentPolicy* policy = equipmentPolicy(); policy && policy->environment) {
        SVFirstPersonShakeSample out {};
        if (guardedPolicyCall(policy->environment, SVFirstPersonShakeInput {m_shakeTime, m_shakeDuration, m_shakeIntensity},
                out)
                == 1
            && acceptShake(out)) {
            m_shake = out;
            return;
        }
    }
    // Used when there is no `environment` slot or acceptShake refuses its sample.
    m_shake = shakeSample(m_shakeTime, m_shakeDuration, m_shakeIntensity);
}

// The body takes its yaw, and a separate camera takes the rest relative to it: a look yaw of 100
// degrees over a body yaw of 60 gives 40. Recoil and shake are added here, not to m_yaw or
// m_pitch, so they leave no trace in the look.
void FirstPersonController::applyRotation()
{
    Transform* body = bodyTransform();
    Transform* cam = cameraTransform();
    if (!body || !cam)
        return;
    body->setRotation(Math::Quaternion::FromAxisAngle(kUp, m_bodyYaw));
    if (cam == body)
        return;
    cam->setLocalRotation(
        Math::Quaternion::FromAxisAngle(kUp, wrapAngle(m_yaw - m_bodyYaw) + m_recoil.yaw + m_shake.yaw)
        * Math::Quaternion::FromAxisAngle(kRight, m_pitch + m_recoil.pitch + m_shake.pitch)
        * Math::Quaternion::FromAxisAngle(Math::Vector3::Forward, m_swayRoll + m_recoil.roll + m_shake.roll));
}

// Reads the angles back from the camera's present world rotation, for use after something else has
// moved it. Body and look get the same yaw, so the camera ends up straight ahead on its body, and
// old look velocity is dropped.
void FirstPersonController::adoptCurrentCameraLook()
{
    if (!cameraTransform() || !bodyTransform())
        findDependencies();
    Transform* cam = cameraTransform();
    if (!cam || !bodyTransform())
        return;
    const Math::Vector3 f = (cam->getRotation() * Math::Vector3::Forward).normalized();
    m_yaw = m_bodyYaw = std::atan2(-f.x, -f.z);
    m_pitch = std::clamp(std::atan2(f.y, std::max(std::sqrt(f.x * f.x + f.z * f.z), 0.0001f)),
        minPitch * kDegToRad, maxPitch * kDegToRad);
    lookVelocityYaw = lookVelocityPitch = 0.0f;
    applyRotation();
}

// Checks a policy's locomotion answer field by field. The movement vector may be no longer than 1,
// with slack for rounding: (0.7071, 0.7071) passes and (1, 1) does not.
bool FirstPersonController::acceptLocomotion(const SVFirstPersonLocomotionResult& r)
{
    const auto flag = [](uint32_t v) { return v <= 1u; };
    return r.size == sizeof(SVFirstPersonLocomotionResult) && Math::finite(r.moveX) && Math::finite(r.moveY)
        && r.moveX * r.moveX + r.moveY * r.moveY <= 1.0001f && Math::finite(r.speed) && r.speed >= 0.0f
        && Math::finite(r.capsuleHeight) && r.capsuleHeight > 0.0f && Math::finite(r.eyeHeight)
        && r.eyeHeight >= 0.0f && Math::finite(r.crouchWeight) && r.crouchWeight >= 0.0f
        && r.crouchWeight <= 1.0f && Math::finite(r.crouchVelocity) && flag(r.jump) && flag(r.sprinting)
        && flag(r.sprintIntent);
}

FirstPersonLocomotion::Settings FirstPersonController::locomotionSettings(float radius) const
{
    FirstPersonLocomotion::Settings s;
    s.walkSpeed = walkSpeed;
    s.sprintMultiplier = sprintMultiplier;
    s.crouchMovementSpeed = crouchMovementSpeed;
    s.standingHeight = standingHeight;
    s.crouchHeight = crouchHeight;
    s.radius = radius;
    s.eyeHeight = eyeHeight;
    s.crouchEyeHeight = crouchEyeHeight;
    s.crouchSpeed = crouchSpeed;
    s.crouchTransitionDuration = crouchTransitionDuration;
    s.enableSprint = enableSprint;
    s.enableCrouch = enableCrouch;
    return s;
}

// Gathers input, looks for headroom, lets the policy or the built-in step decide, then writes the
// result to body and controller. The result goes on to the camera and the viewmodel.
SVFirstPersonLocomotionResult FirstPersonController::stepLocomotion(float dt, const InputManager& input)
{
    CharacterController* controller = characterController();
    Transform* body = bodyTransform();
    FirstPersonLocomotion::Input in;
    in.move = input.getMovementInput();
    in.sprintHeld = input.isSprintPressed();
    in.jump = input.isJumpDown();
    in.crouchHeld = input.isCrouchPressed();
    in.dt = dt;
    in.crouchActive = controller && cameraTransform() && body && useEyeHeight;
    const FirstPersonLocomotion::Settings settings = locomotionSettings(controller ? controller->getRadius() : 0.0f);
    const FirstPersonLocomotion::State state {runtimeCrouch, m_crouchVelocity, currentCapsuleHeight, currentEyeHeight};

    const PhysicsWorld* world = scene() ? scene()->getPhysicsWorld() : nullptr;
    if (FirstPersonLocomotion::needsHeadroomTest(in, settings, state) && world) {
        std::vector<PhysicsRaycastHit> hits;
        const float radius = settings.radius;
        // Sweeps the top sphere of the capsule upwards to see whether standing up would hit
        // something. With a height of 1.2, radius 0.3 and standing height 1.8 it starts 0.3 above
        // the centre and travels 0.62.
        const Math::Vector3 origin = body->getPosition() + kUp * (currentCapsuleHeight * 0.5f - radius);
        world->sphereCastAll(origin, radius, kUp, standingHeight - currentCapsuleHeight + 0.02f, hits,
            controller->collisionMask & 0x7FFFFFFFu, false, getEntity());
        // A ceiling has a normal that points down. Walls grazed on the way up have level normals
        // and must not keep the player crouched.
        for (const PhysicsRaycastHit& hit : hits)
            in.blockedAbove = in.blockedAbove || hit.normal.y < -0.05f;
    }

    SVFirstPersonLocomotionResult result {};
    bool answered = false;
    if (const EquipmentPolicy* policy = equipmentPolicy(); policy && policy->locomotion) {
        const SVFirstPersonLocomotionInput record = FirstPersonLocomotion::policyInput(in, settings, state);
        answered = guardedPolicyCall(policy->locomotion, record, result) == 1 && acceptLocomotion(result);
        // The policy may have filled part of the record before it was refused, so it is emptied.
        if (!answered)
            result = {};
    }
    if (!answered)
        result = FirstPersonLocomotion::step(in, settings, state);
    const bool crouchActive = in.crouchActive;

    if (crouchActive) {
        runtimeCrouch = result.crouchWeight;
        m_crouchVelocity = result.crouchVelocity;
        if (result.capsuleHeight != currentCapsuleHeight) {
            // The body's position is the capsule's centre, so it moves by half the change in
            // height to keep the feet in place: going from 1.8 to 1.2 lowers it by 0.3.
            body->setPosition(body->getPosition() + kUp * ((result.capsuleHeight - currentCapsuleHeight) * 0.5f));
            body->markDirty();
            currentCapsuleHeight = result.capsuleHeight;
            controller->height = std::max(currentCapsuleHeight, 0.05f);
        }
        if (cameraTransform() != body)
            currentEyeHeight = result.eyeHeight;
        viewmodelAnimation().applyCrouchPose(runtimeCrouch, (standingHeight - currentCapsuleHeight) * 0.5f);
    }
    if (controller) {
        controller->moveSpeed = std::max(result.speed, 0.0f);
        controller->moveInput = {result.moveX, result.moveY};
        // The request is only raised here; writing false on other frames could wipe one that the
        // controller has not taken yet.
        if (result.jump)
            controller->jumpRequested = true;
        // Needs the height, speed and input written above, so it comes last.
        if (driveCharacterController)
            controller->OnUpdate(dt);
    }
    return result;
}

// Works out bob, sway and breathing, joins them with recoil, shake and the health offset, and
// places the camera. If the camera would reach into an obstacle, the body gives way instead of the
// camera.
void FirstPersonController::placeCamera(float dt, const SVFirstPersonLocomotionResult& motion, float q)
{
    Transform* cam = cameraTransform();
    Transform* body = bodyTransform();
    float m = std::min(std::sqrt(motion.moveX * motion.moveX + motion.moveY * motion.moveY), 1.0f);
    if (!enableViewMotion || m <= 0.01f)
        m = 0.0f;
    // Moves towards the input by at most 7.5 per second, so the bob takes about 0.13 seconds to
    // come in or fade out.
    m_moveBlend += std::clamp(m - m_moveBlend, -7.5f * dt, 7.5f * dt);

    const bool intent = motion.sprintIntent != 0;
    stepEquipmentMovement(motion.moveX, motion.moveY, intent);

    const float frequency = (intent ? 1.35f : 1.0f) * viewBobFrequency;
    // The phase halts while the player stands, so the bob goes on from where it stopped.
    if (m_moveBlend > 0.001f && frequency > 0.0f)
        viewBobPhase += dt * frequency * 2.0f * kPi;
    viewBreathingPhase += dt * 1.15f;

    Math::Vector3 bobTarget;
    float rollTarget = 0.0f;
    if (enableViewMotion) {
        bobTarget.x = m_moveBlend * std::sin(viewBobPhase) * viewBobAmount * 0.45f * q;
        // Vertical bob runs at twice the sideways rate, one dip for each step. Breathing takes
        // over as the movement blend falls to 0.
        bobTarget.y = m_moveBlend * viewBobAmount * std::sin(2.0f * viewBobPhase) * q
            + (1.0f - m_moveBlend) * std::sin(viewBreathingPhase) * viewBreathingAmount * q;
        rollTarget = kDegToRad * q
            * (-0.55f * viewSwayAmount * motion.moveX + 0.18f * viewSwayAmount * std::sin(viewBobPhase) * m_moveBlend);
    }
    // Added outside the check above, so the roll from a hit shows even with view motion turned
    // off.
    rollTarget += m_healthSample.roll;
    // The factor is capped at 1: at dt 0.1 it would be 1.2 and overshoot the target.
    m_bobOffset += (bobTarget - m_bobOffset) * std::clamp(12.0f * dt, 0.0f, 1.0f);
    m_swayRoll += (rollTarget - m_swayRoll) * std::clamp(10.0f * dt, 0.0f, 1.0f);
    viewMotionPosition = m_bobOffset;

    Math::Vector3 base = m_cameraBaseCaptured ? m_cameraBase : cam->getLocalPosition();
    if (useEyeHeight)
        base.y = currentEyeHeight;
    // The camera looks along -Z, so a positive offset moves it forward.
    base.z -= cameraDepthOffset;
    const Math::Vector3 local = base + m_bobOffset + m_recoil.offset + Math::Vector3 {m_shake.x, m_shake.y, m_shake.z}
        + Math::Vector3 {m_healthSample.offset[0], m_healthSample.offset[1], m_healthSample.offset[2]};

    const PhysicsWorld* world = scene() ? scene()->getPhysicsWorld() : nullptr;
    if (const Transform* parent = cam->getParent(); world && parent) {
        // Sweeps a small sphere from the camera's place at depth 0 to its final place, so just the
        // depth part of the offset is tested.
        const Math::Vector3 p0 = parent->getWorldMatrix().transformPoint({local.x, local.y, 0.0f});
        const Math::Vector3 p1 = parent->getWorldMatrix().transformPoint(local);
        const float span = (p1 - p0).length();
        if (span > 0.000001f) {
            const Math::Vector3 dir = (p1 - p0) * (1.0f / span);
            CharacterController* controller = characterController();
            const uint32_t mask = (controller ? controller->collisionMask : 0xFFFFFFFFu) & 0x7FFFFFFFu;
            PhysicsRaycastHit hit;
            if (world->sphereCast(p0, 0.12f, dir, span, hit, mask, false, body->getEntity())) {
                // How far the camera would go in, with a margin of 0.015. A span of 0.3 and a hit
                // at 0.2 give a push of 0.115.
                const float push = std::max(span - std::max(hit.distance - 0.015f, 0.0f), 0.0f);
                if (push > 0.000001f) {
                    Math::Vector3 position = body->getPosition();
                    // Pushes the body back on the ground plane alone, so that looking up or down
                    // at an obstacle does not lift or sink the player.
                    position.x -= dir.x * push;
                    position.z -= dir.z * push;
                    body->setPosition(position);
                    if (controller) {
                        const float along = controller->velocity.dot(dir);
                        // Takes away just the part of the velocity that goes into the obstacle;
                        // sliding along it or moving away is left as it was.
                        if (along > 0.0f)
                            controller->velocity -= dir * along;
                    }
                }
            }
        }
    }
    cam->setLocalPosition(local);
    cam->markDirty();
}

// Eases towards the target at a rate that does not depend on the frame rate: a speed of 8 at 1/60
// s covers about 12 percent. The kick is added for the camera alone, so it does not build up in
// m_currentFov.
void FirstPersonController::stepFieldOfView(float dt, float targetFov)
{
    if (!m_fovInitialised)
        initFieldOfView();
    m_currentFov += (targetFov - m_currentFov)
        * std::clamp(1.0f - std::exp(-cameraFovTransitionSpeed * std::max(dt, 0.0f)), 0.0f, 1.0f);
    sampledEquipmentFov = m_currentFov;
    fieldOfViewOffset = m_fovKick;
    if (Camera* cam = m_camera.get(scene()))
        cam->setFieldOfView((m_currentFov + m_fovKick) * kDegToRad);
}

// Finds the transform that shows the character and remembers it. It tries names first, then the
// viewmodel's parts, then any entity with an animator or mesh. If nothing is found the reference
// stays empty and the next call searches again.
Transform* FirstPersonController::resolveCharacterVisualTransform()
{
    if (Transform* kept = m_visual.get(scene()))
        return kept;
    Transform* start = bodyTransform();
    if (!start && getEntity())
        start = getEntity()->getTransform();
    if (!start)
        return nullptr;
    const Transform* cam = cameraTransform();
    // Children in order, each before its subtree, never into the camera.
    const auto search = [cam](auto& self, Transform* t, const auto& matches) -> Transform* {
        for (Transform* child : t->getChildren()) {
            if (child == cam || !child->getEntity())
                continue;
            if (matches(*child->getEntity()))
                return child;
            if (Transform* found = self(self, child, matches))
                return found;
        }
        return nullptr;
    };
    Transform* found = search(search, start, [](const Entity& e) {
        return containsAny(lowerName(e), {"character", "avatar", "model"});
    });
    // The viewmodel's animator, else its primary mesh, unless it sits on the body or the camera.
    const FirstPersonViewmodelAnimation& viewmodel = viewmodelAnimation();
    for (const Component* target :
        {static_cast<const Component*>(viewmodel.animator()), static_cast<const Component*>(viewmodel.primaryMesh())}) {
        // A name match makes this loop do nothing, and a usable animator keeps the mesh from
        // replacing it. Body and camera are ruled out because turning them would turn the player
        // or the view.
        Transform* t = !found && target && target->getEntity() ? target->getEntity()->getTransform() : nullptr;
        if (t && t != bodyTransform() && t != cam)
            found = t;
    }
    if (!found)
        found = search(search, start, [](const Entity& e) {
            return e.getComponentByTypeName("Animator") || e.getComponentByTypeName("SkinnedMeshRenderer")
                || e.getComponent<MeshRenderer>();
        });
    m_visual.set(found);
    return found;
}

void FirstPersonController::applyVisualYawOffset()
{
    Transform* visual = resolveCharacterVisualTransform();
    if (!visual)
        return;
    // The authored rotation is taken once and the offset is set on top of it. Applying the offset
    // to the current rotation would add it again on each frame and spin the character.
    if (!m_visualBaseCaptured) {
        m_visualBase = visual->getLocalRotation();
        m_visualBaseCaptured = true;
    }
    visual->setLocalRotation(Math::Quaternion::FromAxisAngle(kUp, characterVisualYawOffset * kDegToRad) * m_visualBase);
}

// Walks the visual's subtree and hides mesh renderers whose entity names suggest a head or upper
// body part, noting how each was set before.
void FirstPersonController::collectAndDisableHeadRenderers(Transform* start)
{
    if (!start)
        return;
    std::vector<Transform*> stack {start};
    while (!stack.empty()) {
        Transform* t = stack.back();
        stack.pop_back();
        const Entity* e = t->getEntity();
        MeshRenderer* renderer = e ? e->getComponent<MeshRenderer>() : nullptr;
        if (renderer
            && containsAny(lowerName(*e),
                {"head", "hair", "face", "eye", "teeth", "tongue", "avatarbody", "outfit_top"})) {
            // This runs on each frame. Listing a renderer twice would record the hidden state as
            // its original one, and restoreHead would then leave it invisible.
            const bool listed = std::any_of(m_hiddenHeads.begin(), m_hiddenHeads.end(),
                [&](const HiddenHead& h) { return h.renderer.get(scene()) == renderer; });
            if (!listed) {
                HiddenHead head;
                head.renderer.set(renderer);
                head.visibleInCamera = renderer->isVisibleInCamera();
                m_hiddenHeads.push_back(head);
                renderer->setVisibleInCamera(false);
            }
        }
        const auto& children = t->getChildren();
        for (auto it = children.rbegin(); it != children.rend(); ++it)
            stack.push_back(*it);
    }
}

// Puts each renderer back to its noted state, not simply to visible. Renderers that are gone
// resolve to null and are skipped, and the emptied list makes a repeated call do nothing.
void FirstPersonController::restoreHead()
{
    for (const HiddenHead& head : m_hiddenHeads)
        if (MeshRenderer* renderer = head.renderer.get(scene()))
            renderer->setVisibleInCamera(head.visibleInCamera);
    m_hiddenHeads.clear();
}

// Called on each live frame, so switching hideLocalHead takes effect on the next one, and head
// parts added during play are picked up too.
void FirstPersonController::hideHead()
{
    if (hideLocalHead)
        collectAndDisableHeadRenderers(resolveCharacterVisualTransform());
    else
        restoreHead();
}

// After a change of model the remembered visual may be the wrong one. It is dropped, and the heads
// hidden under it are shown again; the next hideHead starts from the newly found visual.
void FirstPersonController::refreshAnimationTargets()
{
    viewmodelAnimation().refreshAnimationTargets();
    m_visual.clear();
    restoreHead();
}

// Built on first use with a reference to this controller, so callers can use the result without a
// null check.
FirstPersonViewmodelAnimation& FirstPersonController::viewmodelAnimation()
{
    if (!m_viewmodelAnimation)
        m_viewmodelAnimation = std::make_shared<FirstPersonViewmodelAnimation>(*this);
    return *m_viewmodelAnimation;
}

} // namespace Solvarin
