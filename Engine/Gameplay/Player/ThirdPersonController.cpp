/*
 * Turns player input into an orbit camera, a body heading, motor movement, jumps, creature leaps
 * and a held prop. OnCreate finds the body, motor, camera and animation targets and keeps them as
 * references that are resolved through the scene at each use. OnUpdate then runs in a fixed order:
 * orbit input, leap, locomotion, motor step, grip, animation, prop placement, camera. The orbit
 * angles are shared, since they aim the camera and also define which way "forward" on the stick
 * moves the body. The motor is held in one of three ways, by driverId, by motorId or with neither,
 * and each way has its own hand-back path.
 */
#include "Gameplay/Player/ThirdPersonController.h"

#include "Animation/Skeleton.h"
#include "Core/Math/Finite.h"
#include "Core/Math/MatrixDecomposition.h"
#include "Gameplay/Player/ActorContactBones.h"
#include "Gameplay/Creatures/CreatureLeap.h"
#include "Gameplay/Damage/Health.h"
#include "Gameplay/Damage/HealthAccess.h"
#include "Gameplay/Player/ThirdPersonGripAccess.h"
#include "Modules/SDK/SolvarinModule.h"
#include "Physics/PhysicsRaycastHit.h"
#include "Physics/PhysicsWorld.h"
#include "Animation/AnimationClip.h"
#include "Scene/Components/Cameras/Camera.h"
#include "Scene/Components/Physics/CharacterController.h"
#include "Scene/Components/Animation/IKConstraint.h"
#include "Scene/Components/Meshes/SkinnedMeshRenderer.h"
#include "Scene/Entity.h"
#include "Scene/InputManager.h"
#include "Scene/Scene.h"
#include "Scene/SceneManager.h"
#include "Scene/Transform.h"
#include "Gameplay/Shared/GameplayMath.h"
#include "Gameplay/Shared/ModuleRecordValues.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Solvarin {

namespace {

// The larger of value and bound; a NaN takes the bound.
float atLeast(float value, float bound)
{
    return value > bound ? value : bound;
}

// Null text fails. strnlen looks at no more than limit + 1 characters, so an unterminated or huge
// string costs a bounded read; with a limit of 63, 63 characters pass and 64 fail.
bool textWithin(const char* text, size_t limit)
{
    return text && strnlen(text, limit + 1) <= limit;
}

constexpr float kTpDegToRad = 0.017453292f;

// Heading in radians around the up axis: 0 faces -Z and positive values turn toward +X, so (1, 0,
// 0) gives pi/2. The y part is ignored. yawRotation and orbitForward share this convention and
// must change together with it.
float headingOf(const Math::Vector3& d)
{
    return std::atan2(d.x, -d.z);
}

// 1 - e^(-rate dt); 0 for a rate at or below 0.
float smoothingFactor(float rate, float dt)
{
    // The exponential form makes easing independent of frame rate: two steps of dt/2 leave the
    // same remainder as one step of dt. A rate of 10 over 0.1 s covers 1 - e^-1, about 63% of the
    // gap. A result of 0 means the smoothed value stays where it is.
    return rate > 0.0f ? 1.0f - std::exp(-rate * dt) : 0.0f;
}

// Unit view direction for the orbit angles in radians. Yaw 0 and pitch 0 give -Z, yaw pi/2 gives
// +X, and a positive pitch looks down because y is -sin(pitch).
Math::Vector3 orbitForward(float yaw, float pitch)
{
    const Math::Vector3 f {
        std::cos(pitch) * std::sin(yaw), -std::sin(pitch), -std::cos(yaw) * std::cos(pitch)};
    const float length = f.length();
    // A NaN length fails the comparison too, so bad angles yield a zero vector rather than
    // spreading NaN into positions.
    return length > 1e-6f ? f / length : Math::Vector3 {};
}

// Near-zero and NaN vectors come back as zero, so callers may normalize a cross product that
// collapses, such as a vertical view direction crossed with Up.
Math::Vector3 unitOrZero(const Math::Vector3& v)
{
    const float length = v.length();
    return length > 1e-6f ? v / length : Math::Vector3 {};
}

Math::Quaternion yawRotation(float heading)
{
    // Headings grow from -Z toward +X, while a right-handed turn about Up carries -Z toward -X,
    // hence the minus sign.
    return Math::Quaternion::FromAxisAngle(Math::Vector3::Up, -heading);
}

// The local position carried through the parent's world matrix.
Math::Vector3 worldPositionOf(const Transform& t)
{
    const Transform* parent = t.getParent();
    return parent ? parent->getWorldMatrix().transformPoint(t.getLocalPosition()) : t.getLocalPosition();
}

// Inverse of worldPositionOf: the world point is taken back through the parent's matrix before it
// is stored as a local position. Without a parent, local and world are the same.
void setWorldPositionOf(Transform& t, const Math::Vector3& world)
{
    const Transform* parent = t.getParent();
    t.setLocalPosition(parent ? parent->getWorldMatrix().inversed().transformPoint(world) : world);
    t.markDirty();
}

// The shorter-arc step from `current` toward `target` by `b`.
Math::Quaternion shorterArcBlend(const Math::Quaternion& current, Math::Quaternion target, float b)
{
    float d = current.dot(target);
    // A quaternion and its negation are the same rotation. Flipping the target when the dot
    // product is negative keeps the blend from going the long way round.
    if (d < 0.0f) {
        target = {-target.x, -target.y, -target.z, -target.w};
        d = -d;
    }
    // Close to parallel, sin(theta) nears 0 and the spherical weights below would divide by it. A
    // straight blend followed by normalization is used there instead; in the other branch s stays
    // above roughly 0.03 for unit inputs.
    if (d > 0.9995f) {
        const Math::Quaternion blend {current.x + (target.x - current.x) * b,
            current.y + (target.y - current.y) * b, current.z + (target.z - current.z) * b,
            current.w + (target.w - current.w) * b};
        const float norm = blend.lengthSquared();
        // Written as a negated comparison so that a NaN norm also ends in Identity.
        if (!(norm > 1e-12f) || !Math::finite(blend))
            return Math::Quaternion::Identity;
        const float inv = 1.0f / std::sqrt(norm);
        return {blend.x * inv, blend.y * inv, blend.z * inv, blend.w * inv};
    }
    // Spherical interpolation: the weights run from (1, 0) at b = 0 to (0, 1) at b = 1, and unit
    // inputs give a unit result without another normalization.
    const float theta = std::acos(d);
    const float s = std::sin(theta);
    const float wa = std::sin((1.0f - b) * theta) / s;
    const float wb = std::sin(b * theta) / s;
    return {current.x * wa + target.x * wb, current.y * wa + target.y * wb, current.z * wa + target.z * wb,
        current.w * wa + target.w * wb};
}

} // namespace

// The table is indexed by the enum's numeric value, so its order must match AnimAction. Values
// outside 1 to 22 return "None", which also covers entry 0.
const char* ThirdPersonController::actionName(AnimAction action)
{
    static constexpr const char* kNames[]
        = {"None", "Idle", "AimIdle", "Walk", "Backpedal", "BackpedalLeft", "BackpedalRight", "StrafeLeft",
            "StrafeRight", "StrafeWalkLeft", "StrafeWalkRight", "TurnLeft", "TurnRight", "TurnLeftSharp",
            "TurnRightSharp", "Run", "Sprint", "Equip", "Disarm", "Fire", "Reload", "Jump", "Fall"};
    const auto value = static_cast<int32_t>(action);
    return value >= 1 && value <= 22 ? kNames[value] : "None";
}

// The ids choose how the motor is held later on: a non-zero driverId takes and releases it with
// enabling, a non-zero motorId names one exact component, and zero for both is the plain case.
// Settings are applied while created is still false, so no motor is taken during construction.
ThirdPersonController::ThirdPersonController(
    uint64_t motor, uint64_t driver, const SVThirdPersonDriverSettings* settings, bool enabled)
    : motorId(motor)
    , driverId(driver)
    , leap(std::make_unique<CreatureLeap>())
{
    // -1 marks a role without a state or clip; OnUpdate tests for negative values when it picks
    // the jump state.
    std::fill(std::begin(stateRoleIndex), std::end(stateRoleIndex), -1);
    std::fill(std::begin(stateRoleClip), std::end(stateRoleClip), -1);
    if (!enabled)
        setEnabled(false);
    if (settings)
        applyProjectSettings(*settings);
}

ThirdPersonController::~ThirdPersonController() = default;

// Limits are in degrees; OnUpdate converts them to radians. A non-finite argument leaves that
// limit as it was. If the two cross, the minimum gives way: (50, 30) ends as 30 and 30.
void ThirdPersonController::setPitchLimits(float minimum, float maximum)
{
    if (std::isfinite(maximum))
        maxPitch = maximum;
    if (std::isfinite(minimum))
        minPitch = minimum;
    minPitch = std::min(minPitch, maxPitch);
}

// Keeps 0.1 <= minDistance <= maxDistance, which the zoom clamp relies on. For example (0, 0.05)
// becomes 0.1 and 0.1, and a NaN maximum falls back to the minimum.
void ThirdPersonController::setDistanceLimits(float minimum, float maximum)
{
    minDistance = atLeast(minimum, 0.1f);
    maxDistance = maximum > minDistance ? maximum : minDistance;
}

// Copies a settings record into the controller, clamping numbers rather than rejecting them;
// acceptsProjectSettings is the strict check. It may run on a live controller, so a motor already
// held is released and taken again where the drive mode changes.
void ThirdPersonController::applyProjectSettings(const SVThirdPersonDriverSettings& s)
{
    voiceRulesService = s.voiceRulesService ? s.voiceRulesService : "";
    voiceProfile = s.voiceProfile ? s.voiceProfile : "";
    mouseSensitivity = atLeast(s.mouseSensitivity, 0.0f);
    setPitchLimits(s.minPitch, s.maxPitch);
    pivotHeight = atLeast(s.pivotHeight, 0.0f);
    lookAhead = atLeast(s.lookAhead, 0.0f);
    shoulderOffset = s.shoulderOffset;
    const float distance = atLeast(s.cameraDistance, 0.1f);
    // A changed distance sets the live and the target value together, so the camera boom takes the
    // new length at once instead of easing to it. An equal distance leaves a zoom in progress
    // alone.
    if (distance != cameraDistance) {
        cameraDistance = distance;
        targetDistance = distance;
    }
    setDistanceLimits(s.minDistance, s.maxDistance);
    zoomSpeed = atLeast(s.zoomSpeed, 0.0f);
    cameraCollisionRadius = atLeast(s.cameraCollisionRadius, 0.0f);
    positionSmoothSpeed = atLeast(s.positionSmoothSpeed, 0.0f);
    rotationSmoothSpeed = atLeast(s.rotationSmoothSpeed, 0.0f);
    cameraSmoothSpeed = atLeast(s.cameraSmoothSpeed, 0.0f);
    walkSpeed = atLeast(s.walkSpeed, 0.0f);
    runSpeed = atLeast(s.runSpeed, 0.0f);
    sprintSpeed = atLeast(s.sprintSpeed, 0.0f);
    meleeHitDamage = atLeast(s.meleeHitDamage, 0.0f);
    meleeHitRadius = atLeast(s.meleeHitRadius, 0.05f);
    meleeHitForwardOffset = s.meleeHitForwardOffset;
    meleeHitUpOffset = s.meleeHitUpOffset;
    invertY = s.invertY != 0;
    requireLookButton = s.requireLookButton != 0;
    enableSprint = s.enableSprint != 0;
    const bool drive = s.driveCharacterController != 0;
    // The motor's enabled state is chosen when it is taken. On a change of mode it is first handed
    // back with its kept values, and the take at the end of this method then applies the new mode.
    if (drive != driveCharacterController)
        releaseProjectMotor();
    driveCharacterController = drive;
    meleeHitTriggers = s.meleeHitTriggers != 0;
    lookButton = s.lookButton;
    // -1 is the all-layers default itself (as in scene records); other negative masks hit nothing.
    meleeHitMask = s.meleeHitMask == -1 ? -1 : std::max(s.meleeHitMask, 0);
    const auto vector = [](const float(&v)[3]) { return Math::Vector3 {v[0], v[1], v[2]}; };
    weaponGripPositionOffset = vector(s.weaponGripPositionOffset);
    weaponGripRotationOffset = vector(s.weaponGripRotationOffset);
    weaponSupportHandOffset = vector(s.weaponSupportHandOffset);
    // Before OnCreate has run, created is false and the take is left to OnCreate. When the motor
    // is already held, takeProjectMotor returns without doing anything.
    if (isEnabled() && created)
        takeProjectMotor();
}

// Checks a whole record without changing any state: text lengths, finite numbers, pitch order,
// flags that are exactly 0 or 1, and a button from 0 to 2.
bool ThirdPersonController::acceptsProjectSettings(const SVThirdPersonDriverSettings& s)
{
    if (!textWithin(s.voiceRulesService, 160) || !textWithin(s.voiceProfile, 63))
        return false;
    // Reads 21 consecutive floats starting at mouseSensitivity, through meleeHitUpOffset. The
    // record must keep these fields adjacent and in one run; adding, removing or moving a float
    // there means changing this count.
    float floats[21];
    std::memcpy(floats, &s.mouseSensitivity, sizeof(floats));
    if (!std::all_of(std::begin(floats), std::end(floats), moduleFloat) || s.minPitch > s.maxPitch)
        return false;
    for (uint32_t flag :
        {s.invertY, s.requireLookButton, s.enableSprint, s.driveCharacterController, s.meleeHitTriggers})
        if (flag > 1u)
            return false;
    if (s.lookButton < 0 || s.lookButton > 2)
        return false;
    for (const float* v : {s.weaponGripPositionOffset, s.weaponGripRotationOffset, s.weaponSupportHandOffset})
        if (!std::isfinite(v[0]) || !std::isfinite(v[1]) || !std::isfinite(v[2]))
            return false;
    return true;
}

Scene* ThirdPersonController::scene() const
{
    Entity* own = getEntity();
    return own ? own->getScene() : nullptr;
}

// Resolved afresh on each call and null when the component can't be found, so callers test the
// result and do not keep it across frames.
CharacterController* ThirdPersonController::motor() const
{
    return characterController.resolveAs<CharacterController>(scene());
}

Transform* ThirdPersonController::body() const
{
    return bodyTransform.resolveAs<Transform>(scene());
}

Transform* ThirdPersonController::camera() const
{
    return cameraTransform.resolveAs<Transform>(scene());
}

// ---------------------------------------------------------------------------
// Motor

Entity* ThirdPersonController::resolveBodyEntity() const
{
    Entity* own = getEntity();
    for (Transform* t = own ? own->getTransform() : nullptr; t; t = t->getParent()) {
        Entity* entity = t->getEntity();
        if (entity && entity->getComponent<CharacterController>())
            return entity;
    }
    return nullptr;
}

// Returns the held motor only while it is still the same component instance. If it was removed or
// replaced, the id no longer matches and the result is null, which makes OnUpdate look for a motor
// again.
CharacterController* ThirdPersonController::projectMotor() const
{
    Entity* holder = resolveBodyEntity();
    auto* motor = holder ? holder->getComponent<CharacterController>() : nullptr;
    return motor && !motor->isRemovalPending() && projectMotorId != 0
            && motor->getInstanceId() == projectMotorId
        ? motor
        : nullptr;
}

// Claims the motor for a driver-owned controller. The claim is exclusive: motorHolder must be 0,
// and it then stores this controller's instance id, which releaseProjectMotor checks before giving
// anything back.
void ThirdPersonController::takeProjectMotor()
{
    if (driverId == 0 || projectMotor())
        return;
    // Any id still remembered here belongs to a motor that projectMotor no longer accepts, so it
    // is cleared before another motor is claimed.
    releaseProjectMotor();
    Entity* holder = resolveBodyEntity();
    auto* motor = holder ? holder->getComponent<CharacterController>() : nullptr;
    if (!motor || motor->isRemovalPending() || getInstanceId() == 0 || motor->motorHolder != 0)
        return;
    motor->motorHolder = getInstanceId();
    // The authored values must be saved before the next lines overwrite them. They are kept on the
    // motor itself and restored from there.
    motor->keptUseInput = motor->useInput;
    motor->keptEnabled = motor->isEnabled();
    motor->useInput = false;
    if (driveCharacterController)
        motor->setEnabled(false);
    projectMotorId = motor->getInstanceId();
    projectMotorEntity = static_cast<uint64_t>(holder->getUUID());
}

// Undoes takeProjectMotor. The motor is looked up again by entity id and instance id, and is
// changed only if this controller is still its holder, so a replacement component or another
// holder is left untouched.
void ThirdPersonController::releaseProjectMotor()
{
    if (projectMotorId == 0)
        return;
    const uint64_t old = projectMotorId;
    // Cleared before the early returns below, so the controller counts as holding nothing even
    // when the motor is gone or the scene is being torn down.
    projectMotorId = 0;
    Scene* owner = scene();
    if (!owner || owner->isTearingDown())
        return;
    Entity* holder = owner->findEntity(UUID(projectMotorEntity));
    auto* motor = holder && !holder->isDestroyed() ? holder->getComponent<CharacterController>() : nullptr;
    if (!motor || motor->isRemovalPending() || motor->getInstanceId() != old || getInstanceId() == 0
        || motor->motorHolder != getInstanceId())
        return;
    motor->motorHolder = 0;
    motor->useInput = motor->keptUseInput;
    motor->setEnabled(motor->keptEnabled);
}

// ---------------------------------------------------------------------------
// Dependencies

Transform* ThirdPersonController::findCameraTransform(Transform* root)
{
    if (!root)
        return nullptr;
    if (root->getEntity() && root->getEntity()->getComponent<Camera>())
        return root;
    for (Transform* child : root->getChildren())
        if (Transform* found = findCameraTransform(child))
            return found;
    return nullptr;
}

// Rebuilds the motor, body and camera references from scratch. With no CharacterController on the
// entity or above it, the controller's own transform serves as the body and the motor reference
// stays empty.
void ThirdPersonController::findDependencies()
{
    const ComponentRef oldBody = bodyTransform;
    characterController.reset();
    bodyTransform.reset();
    cameraTransform.reset();
    Entity* own = getEntity();
    if (!own)
        return;
    Transform* bodyT = nullptr;
    if (Entity* holder = resolveBodyEntity()) {
        characterController = ComponentRef::of(holder->getComponent<CharacterController>());
        bodyT = holder->getTransform();
    } else {
        bodyT = own->getTransform();
    }
    bodyTransform = ComponentRef::of(bodyT);
    if (!bodyT)
        return;
    // Cameras are tried from nearest to farthest: on this entity, below it, below the body, and
    // last the current main camera, which is accepted only if it is in the same scene.
    Transform* cameraT = nullptr;
    if (own->getComponent<Camera>())
        cameraT = own->getTransform();
    if (!cameraT)
        cameraT = findCameraTransform(own->getTransform());
    if (!cameraT)
        cameraT = findCameraTransform(bodyT);
    if (!cameraT && Camera::s_MainCamera && Camera::s_MainCamera->getEntity()
        && Camera::s_MainCamera->getEntity()->getScene() == own->getScene())
        cameraT = Camera::s_MainCamera->getEntity()->getTransform();
    cameraTransform = ComponentRef::of(cameraT);
    if (cameraT && cameraT->getEntity())
        if (Camera* found = cameraT->getEntity()->getComponent<Camera>())
            Camera::s_MainCamera = found;
    // bodyYaw and bodyBaseRotation were measured on the old body. A different one needs them
    // measured again, or it would be given the old body's base rotation.
    if (bodyTransform.instanceId != oldBody.instanceId || bodyTransform.entityUUID != oldBody.entityUUID)
        bodyOrientationInitialized = false;
}

// ---------------------------------------------------------------------------
// Lifecycle

void ThirdPersonController::OnCreate()
{
    findDependencies();
    initializeOrbitFromCurrentCamera();
    refreshAnimationTargets();
    if (driverId != 0) {
        created = true;
        if (isEnabled())
            takeProjectMotor();
        return;
    }
    CharacterController* m = motor();
    // An edited scene keeps its motor as authored (and saved); the first played frame takes it.
    if (!m || (motorId == 0 && !SceneManager::getInstance().isPlaying()))
        return;
    if (motorId != 0) {
        Entity* own = getEntity();
        // With a motorId, only that exact component on this very entity is accepted; a motor found
        // on a parent doesn't count. Its state is saved here so that OnDestroy can put it back.
        if (own->getComponent<CharacterController>() != m || m->getInstanceId() != motorId)
            return;
        savedMotorEnabled = m->isEnabled();
        savedMotorUseInput = m->useInput;
        savedMotorState = true;
    }
    // Movement now comes from this controller. When it also drives the motor, the component is
    // disabled and OnUpdate calls the motor's update itself, which sets where in the frame the
    // motor moves.
    m->useInput = false;
    if (driveCharacterController && m->isEnabled()) {
        m->setEnabled(false);
        // Remembered only in the plain case, so that OnDestroy enables the motor again only if
        // this controller was the one that disabled it.
        m_plainMotorDisabled = motorId == 0;
    }
}

void ThirdPersonController::OnEnable()
{
    if (driverId != 0 && created)
        takeProjectMotor();
}

// Disabling hands back the module grip and, for a driver-owned controller, the motor. Controllers
// with a motorId or neither id keep the motor until OnDestroy.
void ThirdPersonController::OnDisable()
{
    releaseProjectGrip();
    if (driverId != 0)
        releaseProjectMotor();
}

void ThirdPersonController::OnDestroy()
{
    releaseProjectGrip();
    if (driverId != 0) {
        releaseProjectMotor();
        return;
    }
    Entity* own = getEntity();
    Scene* owner = scene();
    if (motorId != 0) {
        auto* m = own ? own->getComponent<CharacterController>() : nullptr;
        // The saved state goes back only to the same live component in a scene that is not being
        // torn down, and only if OnCreate actually saved it.
        if (m && !m->isRemovalPending() && m->getInstanceId() == motorId && savedMotorState
            && !own->isDestroyed() && owner && !owner->isTearingDown()) {
            m->useInput = savedMotorUseInput;
            m->setEnabled(savedMotorEnabled);
        }
        return;
    }
    CharacterController* m = motor();
    if (m && driveCharacterController && m_plainMotorDisabled && !m->isEnabled())
        m->setEnabled(true);
    m_plainMotorDisabled = false;
}



// ---------------------------------------------------------------------------
// Animation targets

Animator* ThirdPersonController::findAnimatorInHierarchy(Transform* root)
{
    if (!root)
        return nullptr;
    if (Entity* entity = root->getEntity())
        if (auto* found = entity->getComponent<Animator>())
            return found;
    for (Transform* child : root->getChildren())
        if (Animator* found = findAnimatorInHierarchy(child))
            return found;
    return nullptr;
}

// Appends meshes in hierarchy order, parents before children. refreshAnimationTargets takes the
// first one as the primary mesh, so this order decides whose skeleton and clips are used.
void ThirdPersonController::collectSkinnedMeshes(Transform* root, std::vector<SkinnedMeshRenderer*>& out)
{
    if (!root)
        return;
    if (Entity* entity = root->getEntity())
        if (auto* mesh = entity->getComponent<SkinnedMeshRenderer>())
            out.push_back(mesh);
    for (Transform* child : root->getChildren())
        collectSkinnedMeshes(child, out);
}

Animator* ThirdPersonController::animatorComponent() const
{
    return animator.resolveAs<Animator>(scene());
}

SkinnedMeshRenderer* ThirdPersonController::primaryMesh() const
{
    return primarySkinnedMesh.resolveAs<SkinnedMeshRenderer>(scene());
}

// Drops everything derived from the old animator and meshes, then finds them again. The parameter
// names are cleared and the current action is set to None so that nothing refers to states of a
// previous animator.
void ThirdPersonController::refreshAnimationTargets()
{
    gripPose.reset();
    animator.reset();
    primarySkinnedMesh.reset();
    skinnedMeshes.clear();
    animatorParametersResolved = false;
    for (std::string* name : {&speedParameter, &movingParameter, &groundedParameter, &sprintParameter,
             &strafeParameter, &forwardParameter, &turnParameter, &verticalParameter, &jumpParameter})
        name->clear();
    currentAction = AnimAction::None;
    Entity* own = getEntity();
    if (!own)
        return;
    Animator* found = findAnimatorInHierarchy(own->getTransform());
    animator = ComponentRef::of(found);
    std::vector<SkinnedMeshRenderer*> meshes;
    collectSkinnedMeshes(own->getTransform(), meshes);
    Transform* bodyT = body();
    // The meshes may hang under the body rather than under the controller. That wider search runs
    // only when the controller's own hierarchy has none.
    if (meshes.empty() && bodyT && bodyT != own->getTransform())
        collectSkinnedMeshes(bodyT, meshes);
    if (!meshes.empty())
        primarySkinnedMesh = ComponentRef::of(meshes.front());
    for (SkinnedMeshRenderer* mesh : meshes)
        skinnedMeshes.push_back(ComponentRef::of(mesh));
    if (!creatureMode && !meshes.empty())
        ensureLocomotionClipSources();
    // The controller moves the character itself. An edited scene keeps its animation settings as authored
    // (and saved); play switches root motion off.
    if (SceneManager::getInstance().isPlaying())
        switchRootMotionOff();
    resolveClipMapping();
    if (found) {
        resolveAnimatorStateRoles();
        resolveAnimatorParameters();
    }
}

// Clears root motion on the animator and on each collected mesh. OnUpdate repeats this every frame
// it gets that far, so a flag switched on during play doesn't move the character a second time.
void ThirdPersonController::switchRootMotionOff()
{
    if (Animator* anim = animatorComponent())
        anim->rootMotion = {false, false, false};
    for (const ComponentRef& ref : skinnedMeshes)
        if (auto* mesh = ref.resolveAs<SkinnedMeshRenderer>(scene())) {
            mesh->rootMotionEnabled = false;
            mesh->rootMotionPosition = false;
            mesh->rootMotionRotation = false;
        }
}

// ---------------------------------------------------------------------------
// Grips

Entity* ThirdPersonController::liveGripEntity(uint64_t id) const
{
    Scene* owner = scene();
    Entity* entity = id != 0 && owner ? owner->findEntity(UUID(id)) : nullptr;
    return entity && !entity->isDestroyed() && !entity->isEditorOnly() && entity->permitsLifecycle(false) ? entity
                                                                                                         : nullptr;
}

// Chooses the prop to hold: the one named by the settings, or without settings an entity whose
// name is "low poly" in any letter case. The result also updates gripPropId and records whether a
// module grip is in force.
Entity* ThirdPersonController::resolveGripProp(const ThirdPersonGripSettings* settings)
{
    if (!settings)
        releaseProjectGrip();
    Entity* remembered = liveGripEntity(gripPropId);
    const auto lowPoly = [](const Entity* e) {
        std::string name = e->getName();
        std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
        return name == "low poly";
    };
    Entity* candidate = nullptr;
    if (settings) {
        candidate = liveGripEntity(settings->propId);
    } else if (remembered && lowPoly(remembered)) {
        candidate = remembered;
    } else if (Scene* owner = scene(); owner && m_lowPolyMissVersion != Component::frameStateVersion()) {
        for (const auto& entity : owner->getEntities())
            if (lowPoly(entity.get()) && liveGripEntity(static_cast<uint64_t>(entity->getUUID()))) {
                candidate = entity.get();
                break;
            }
        // Nothing to find until an entity is added, removed, renamed or switched.
        m_lowPolyMissVersion = candidate ? ~uint64_t(0) : Component::frameStateVersion();
    }
    if (candidate) {
        // Never the character itself, its body or anything above the body.
        const Transform* t = candidate->getTransform();
        bool rejected = !t || candidate == getEntity();
        // Walks from the body to the root. Holding one of these would make a transform follow a
        // bone that moves with it.
        for (const Transform* b = body(); !rejected && b; b = b->getParent())
            rejected = b == t;
        if (rejected)
            candidate = nullptr;
    }
    const uint64_t id = candidate ? static_cast<uint64_t>(candidate->getUUID()) : 0;
    if (id != gripPropId) {
        // When a module grip switches props, the previous one is deactivated so that it doesn't
        // stay visible where it was last held.
        if (settings && moduleGripActive && remembered)
            remembered->setActive(false);
        gripPropId = id;
        // The captured scale belongs to the old prop; the next computeDesiredWeaponWorld reads it
        // from the new one.
        propScaleCaptured = false;
    }
    moduleGripActive = settings != nullptr;
    return candidate;
}

// Safe to repeat: the pose is dropped each time, but the prop is hidden and forgotten only while a
// module grip is active. A built-in prop is left as it is.
void ThirdPersonController::releaseProjectGrip()
{
    gripPose.reset();
    if (!moduleGripActive)
        return;
    if (Entity* prop = liveGripEntity(gripPropId))
        prop->setActive(false);
    gripPropId = 0;
    propScaleCaptured = false;
    moduleGripActive = false;
}

// Finds the world matrix of the holding bone on the primary mesh. It returns false, leaving out
// unset, when the mesh, its skeleton or the bone is missing or the bone index is out of range.
bool ThirdPersonController::computeWeaponBoneWorld(
    Math::Matrix4x4& out, bool creatureBone, const ThirdPersonGripSettings* settings) const
{
    const SkinnedMeshRenderer* mesh = primaryMesh();
    if (!mesh || !mesh->isEnabled() || !mesh->getEntity() || !mesh->getEntity()->getTransform() || !mesh->skeleton)
        return false;
    const Skeleton& skeleton = *mesh->skeleton;
    int32_t bone = -1;
    if (creatureBone) {
        // The melee bones of the leap entity's actor driver's contact rig, else the built-in rig's.
        bone = leap->playableMeleeBone(skeleton);
    } else {
        bone = ActorContactBones::resolve(skeleton, settings ? settings->weaponBone.c_str() : "mixamorig:RightHand");
    }
    if (bone < 0 || static_cast<size_t>(bone) >= mesh->boneMatrices.size()
        || static_cast<size_t>(bone) >= skeleton.bones.size())
        return false;
    // A skinning matrix of the form globalInverse * pose * inverseBind is multiplied by the
    // inverse of each outer factor, which leaves the bone's pose in mesh space; the mesh entity's
    // world matrix then places it in the scene.
    out = mesh->getEntity()->getTransform()->getWorldMatrix() * skeleton.globalInverse.inversed()
        * mesh->boneMatrices[bone] * skeleton.bones[bone].inverseBind.inversed();
    return true;
}

// Builds the prop's target matrix from the hand bone, the grip offsets and the prop's own scale.
// It fails exactly when the bone matrix can't be computed.
bool ThirdPersonController::computeDesiredWeaponWorld(
    Math::Matrix4x4& out, Entity* prop, const ThirdPersonGripSettings* settings)
{
    Math::Matrix4x4 bone;
    if (!computeWeaponBoneWorld(bone, false, settings))
        return false;
    Math::Vector3 t, s;
    Math::Quaternion r;
    Math::DecomposeTRS(bone, t, r, s);
    // The scale is read once per prop. placeProp writes a scale back for the built-in grip, so
    // measuring it again each frame would feed small decomposition errors back into it.
    if (!propScaleCaptured && prop && prop->getTransform()) {
        Math::Vector3 pt, ps;
        Math::Quaternion pr;
        Math::DecomposeTRS(prop->getTransform()->getWorldMatrix(), pt, pr, ps);
        propScale = ps;
        propScaleCaptured = true;
    }
    const Math::Vector3 position = settings ? settings->positionOffset : weaponGripPositionOffset;
    const Math::Vector3 euler = (settings ? settings->rotationOffset : weaponGripRotationOffset) * kTpDegToRad;
    // Applied to a point from right to left: scale, grip rotation, grip offset, bone rotation,
    // bone position. The offset is thus in the bone's axes, and the bone's own scale is left out.
    // With an unrotated bone at (0, 1, 0), an offset of (0.1, 0, 0) puts the prop at (0.1, 1, 0).
    out = Math::Matrix4x4::Translation(t) * Math::Matrix4x4::Rotation(r) * Math::Matrix4x4::Translation(position)
        * Math::Matrix4x4::Rotation(Math::Quaternion::FromEulerAngles(euler)) * Math::Matrix4x4::Scale(propScale);
    return true;
}

// Picks the prop and sets the support hand's target for the coming animation step. On return,
// settings is non-null only for a module grip, and placeProp uses that to tell the two grips
// apart.
Entity* ThirdPersonController::stepGrip(const ThirdPersonGripSettings*& settings)
{
    settings = nullptr;
    Entity* prop = nullptr;
    Animator* anim = animatorComponent();
    SkinnedMeshRenderer* mesh = primaryMesh();
    Entity* own = getEntity();
    if (gripEnabled) {
        settings = ThirdPersonGripAccess::direct(own);
        if (settings) {
            prop = resolveGripProp(settings);
            // Coming from the built-in grip, the constraint it was driving is faded out first;
            // otherwise two systems would pull on the same arm. The instance id ensures that no
            // other constraint is touched.
            if (supportIkConstraintId != 0 && anim && anim->getEntity()) {
                if (auto* ik = anim->getEntity()->getComponent<IKConstraint>();
                    ik && ik->getInstanceId() == supportIkConstraintId)
                    ik->weight = 0.0f;
                supportIkConstraintId = 0;
            }
            Math::Matrix4x4 w;
            bool posed = false;
            if (prop && anim && aiming && settings->supportWeight > 0.0f && mesh && mesh->skeleton
                && computeDesiredWeaponWorld(w, prop, settings)) {
                const Skeleton& skeleton = *mesh->skeleton;
                const int32_t root = ActorContactBones::resolve(skeleton, settings->supportRootBone.c_str());
                const int32_t middle = ActorContactBones::resolve(skeleton, settings->supportMiddleBone.c_str());
                const int32_t end = ActorContactBones::resolve(skeleton, settings->supportEndBone.c_str());
                // The three bones must form a direct chain, each the parent of the next. With any
                // bone between them or one missing, no pose is set.
                if (root >= 0 && middle >= 0 && end >= 0 && skeleton.bones[middle].parentIndex == root
                    && skeleton.bones[end].parentIndex == middle) {
                    if (!gripPose)
                        gripPose = std::make_shared<Animator::GripPose>();
                    gripPose->skeleton = mesh->skeleton;
                    gripPose->rootBone = root;
                    gripPose->midBone = middle;
                    gripPose->endBone = end;
                    gripPose->target = w.transformPoint(settings->supportTarget);
                    gripPose->weight = settings->supportWeight;
                    anim->gripPose = gripPose;
                    posed = true;
                }
            }
            // The pose lives only as long as its conditions hold; as soon as aiming stops or a
            // bone is missing, it is dropped.
            if (!posed)
                gripPose.reset();
            return prop;
        }
        prop = resolveGripProp(nullptr);
    }
    // The built-in support hand.
    if (!anim || !mesh || !anim->getEntity())
        return prop;
    auto* ik = anim->getEntity()->getComponent<IKConstraint>();
    if (!ik)
        ik = anim->getEntity()->addComponent<IKConstraint>();
    if (!ik)
        return prop;
    if (mesh->skeleton) {
        static const char* const kRoots[3] = {"mixamorig:LeftArm", "LeftArm", "LeftShoulder"};
        static const char* const kMiddles[3] = {"mixamorig:LeftForeArm", "LeftForeArm", "LeftLowerArm"};
        static const char* const kEnds[3] = {"mixamorig:LeftHand", "LeftHand", nullptr};
        const Skeleton& skeleton = *mesh->skeleton;
        // Fills in a bone name only where none is set, so authored names win. The constraint's
        // cached definition is invalidated because its names may have changed.
        const auto fill = [&](std::string& name, const char* const(&candidates)[3]) {
            if (!name.empty())
                return;
            const int32_t bone = ActorContactBones::resolve(skeleton, candidates);
            name = bone >= 0 ? skeleton.bones[bone].name : std::string();
            ik->invalidateDefinition();
        };
        fill(ik->root, kRoots);
        fill(ik->mid, kMiddles);
        fill(ik->end, kEnds);
        ik->setEnabled(true);
    }
    Math::Matrix4x4 w;
    // The hand is pulled to the weapon only while aiming with a prop whose matrix is known. In
    // other cases the weight drops to 0 and the remembered id is cleared.
    if (prop && aiming && computeDesiredWeaponWorld(w, prop, nullptr)) {
        ik->target = w.transformPoint(weaponSupportHandOffset);
        ik->weight = 1.0f;
        supportIkConstraintId = ik->getInstanceId();
    } else {
        ik->weight = 0.0f;
        supportIkConstraintId = 0;
    }
    return prop;
}

// Shows and positions the prop while aiming and hides it otherwise. If the bone matrix fails, a
// module prop is hidden, whereas a built-in prop stays active at its last position.
void ThirdPersonController::placeProp(Entity* prop, const ThirdPersonGripSettings* settings)
{
    if (!prop || !primaryMesh() || !prop->getTransform())
        return;
    Math::Matrix4x4 w;
    bool computed = false;
    bool shouldBeActive = false;
    if (aiming) {
        computed = computeDesiredWeaponWorld(w, prop, settings);
        shouldBeActive = computed || !settings;
    }
    if (prop->isActive() != shouldBeActive)
        prop->setActive(shouldBeActive);
    if (!computed)
        return;
    Math::Vector3 t, s;
    Math::Quaternion r;
    Math::DecomposeTRS(w, t, r, s);
    Transform& pt = *prop->getTransform();
    const Transform* parent = pt.getParent();
    pt.setLocalPosition(parent ? parent->getWorldMatrix().inversed().transformPoint(t) : t);
    pt.setRotation(r);
    // Only the built-in grip writes the scale; a prop from module settings keeps the one it has.
    if (!settings)
        pt.setLocalScale(s);
    pt.markDirty();
}

// ---------------------------------------------------------------------------
// Frame

void ThirdPersonController::OnUpdate(float dt)
{
    Entity* own = getEntity();
    // The negated test also stops on a NaN dt, which would otherwise reach the smoothing and the
    // velocity division below.
    if (!(dt > 0.0f) || !own)
        return;
    if (motorId != 0) {
        auto* m = own->getComponent<CharacterController>();
        if (!m || m->isRemovalPending() || m->getInstanceId() != motorId)
            return;
    }
    if (!SceneManager::getInstance().isPlaying()) {
        releaseProjectGrip();
        return;
    }
    // A driver-owned controller does nothing without its motor. One new search is made per frame,
    // and the frame is dropped if the motor is missing or held by another controller.
    if (driverId != 0 && !projectMotor()) {
        findDependencies();
        takeProjectMotor();
        if (projectMotorId == 0)
            return;
    }
    if (!motor() || !body()) {
        findDependencies();
        if (!motor() || !body())
            return;
    }
    if (!camera()) {
        findDependencies();
        // A camera loaded after the controller was created: the orbit starts from where it stands.
        if (camera() && !cameraInitialized)
            initializeOrbitFromCurrentCamera();
    }
    CharacterController& m = *motor();
    Transform& bodyT = *body();
    m.useInput = false;
    // The wanted state is enabled == !driveCharacterController, so equality means that something
    // has changed it. Left enabled while driven from here, the motor could be updated twice in a
    // frame.
    if (m.isEnabled() == driveCharacterController) {
        if (driveCharacterController && motorId == 0 && driverId == 0)
            m_plainMotorDisabled = true;
        m.setEnabled(!driveCharacterController);
    }

    // A dead creature is stopped completely: its leap is cancelled and input, override and
    // velocity are zeroed, so nothing left from the last live frame keeps pushing it.
    if (creatureMode) {
        const Health* health = HealthAccess::direct(own);
        if (health && health->isDead()) {
            leap->cancel();
            m.moveOverride = {};
            m.moveOverrideActive = false;
            m.moveInput = {};
            m.velocity = {};
            return;
        }
    }

    switchRootMotionOff();

    InputManager& input = InputManager::getInstance();

    // Orbit input.
    const bool lookAllowed = !requireLookButton
        || input.isMouseButtonPressed(static_cast<MouseButton>(std::clamp(lookButton, 0, 2)))
        || input.isGamepadConnected();
    if (lookAllowed) {
        const Math::Vector2 delta = input.getMouseDelta();
        const float scale = mouseSensitivity * input.getMouseLookSensitivity();
        orbitYaw += delta.x * scale;
        const float k = delta.y * scale;
        // Two invert switches, this controller's and the input manager's, cancel each other when
        // both are set. The same comparison is used for the stick below, with the opposite sign.
        orbitPitch += invertY == input.getMouseInvertY() ? -k : k;
        if (input.isGamepadConnected()) {
            Math::Vector2 stick = input.getRightStick();
            const float r = std::sqrt(stick.x * stick.x + stick.y * stick.y);
            // Radial dead zone of 0.13, rescaled so that output starts at 0 at its edge and
            // reaches 1 at full deflection. A stick at (0.565, 0) becomes (0.5, 0), because (0.565
            // - 0.13) / 0.87 = 0.5.
            if (r > 0.13f && r > 0.00001f) {
                const float f = std::min((r - 0.13f) / 0.87f, 1.0f) / r;
                stick = {stick.x * f, stick.y * f};
            } else {
                stick = {};
            }
            // The power curve softens small deflections and keeps the sign: 0.5 becomes about
            // 0.37, while 0 and 1 stay as they are.
            const auto curve = [](float v) { return std::copysign(std::pow(std::fabs(v), 1.45f), v); };
            const float g = input.getGamepadLookSensitivity() * 2.6179938f;
            // Stick deflection is a turning speed and is scaled by dt; the mouse delta above is
            // already a distance for the frame and must not be.
            orbitYaw += curve(stick.x) * g * dt;
            const float p = curve(stick.y) * g * dt;
            orbitPitch += invertY == input.getGamepadInvertY() ? p : -p;
        }
    }
    orbitPitch = std::clamp(orbitPitch, std::min(minPitch, maxPitch) * kTpDegToRad, maxPitch * kTpDegToRad);
    // Scrolling moves only the target distance, held within the limits. The live distance then
    // eases toward it, so a wheel step doesn't make the camera jump.
    const float scroll = input.getMouseScrollDelta();
    if (std::fabs(scroll) > 0.0001f)
        targetDistance = std::clamp(
            targetDistance - scroll * zoomSpeed, minDistance, std::max(minDistance, maxDistance));
    cameraDistance += (targetDistance - cameraDistance) * smoothingFactor(cameraSmoothSpeed, dt);

    // Creature leap.
    if (creatureMode) {
        leap->configureVoice(voiceRulesService, voiceProfile);
        leap->bind(own);
        if (input.isJumpDown()) {
            const Math::Vector2 stick = input.getMovementInput();
            const Math::Vector3 f = getMovementCameraForward();
            const Math::Vector3 r = unitOrZero(f.cross(Math::Vector3::Up));
            Math::Vector3 direction = f * stick.y + r * stick.x;
            // A stick length of 0.1 or less counts as standing, as the squared length is compared
            // with 0.01. The leap then goes where the body faces.
            const bool directed = direction.lengthSquared() > 0.01f;
            if (!directed)
                direction = bodyT.forward();
            // The playable profile's leap speeds (standing, walking, sprinting, attack) and its fifth leap
            // value; the built-in profile's without one.
            static constexpr float kBuiltInLeap[5] = {0.0f, 2.35f, 3.7f, 5.2f, 105.0f};
            const float* values = actorProfile ? actorProfile->values : kBuiltInLeap;
            const bool fire = input.isFirePressed();
            // Fire takes precedence over sprint, and sprint counts only with a direction. With the
            // built-in values, a directed leap runs at 2.35, or 3.7 while sprinting, and an attack
            // leap at 5.2 from any stance.
            const float speed = fire ? values[3]
                : directed && input.isSprintPressed() ? values[2]
                : directed                              ? values[1]
                                                        : values[0];
            if (leap->start(fire, direction, speed, nullptr, values[4], nullptr)) {
                applyBodyYaw(headingOf(direction));
                currentAction = AnimAction::None;
                currentActionClip = -1;
            }
        }
        // An active leap owns the body, so locomotion, grips and animation stepping are skipped
        // and only the camera follows. The fire and grounded states are still recorded, which
        // keeps the first frame after the leap from comparing against old values.
        if (leap->active()) {
            const bool fire = input.isFirePressed();
            if (fire)
                leap->upgradeToAttack();
            leap->tick(dt, driveCharacterController);
            firePressedLastFrame = fire;
            wasGrounded = m.grounded;
            updateCamera(dt);
            return;
        }
        leap->tick(dt, false);
    }

    // Locomotion.
    if (!bodyOrientationInitialized)
        initializeBodyOrientation();
    jumpRequested = false;
    if (jumpDelayPending) {
        // Counts down before the motor step, so the request is seen by that same frame's motor
        // update. At 60 frames per second, 0.06 s runs out on the fourth frame after the key
        // press.
        jumpDelay = std::max(jumpDelay - dt, 0.0f);
        if (jumpDelay <= 0.0f) {
            m.jumpRequested = true;
            jumpDelayPending = false;
        }
    }
    // A running melee attack zeroes the stick, so the rest of the frame behaves as if nothing were
    // pressed and the character stands still.
    const Math::Vector2 movement = meleeAttackRunning() ? Math::Vector2 {} : input.getMovementInput();
    const float x = movement.x;
    const float y = movement.y;
    moving = x * x + y * y > 0.0001f;
    bool backward = y < -0.2f;
    sprinting = moving && enableSprint && input.isSprintPressed() && !backward;
    if (!creatureMode && input.isFlashlightDown() && currentAction != AnimAction::Fire
        && currentAction != AnimAction::Reload)
        aimToggle = !aimToggle;
    aiming = aimToggle || input.getLeftTrigger() > 0.35f;
    moveInput = {x, y};
    // Walking backward is 10% slower and rules out sprinting. The value is fixed here from the raw
    // stick, so clearing the backward flag later while aiming does not raise the speed.
    float speed = !moving ? 0.0f : sprinting ? runSpeed : backward ? walkSpeed * 0.9f : walkSpeed;

    const Math::Vector3 f = getMovementCameraForward();
    const Math::Vector3 r = unitOrZero(f.cross(Math::Vector3::Up));
    Math::Vector3 move = f * y + r * x;
    turningInPlace = false;
    turnDirection = 0.0f;
    // Capped at 1 so that diagonal input isn't faster: (1, 1) has length 1.41 but still gives full
    // speed, while half a stick gives half speed.
    float drive = std::min(std::sqrt(x * x + y * y), 1.0f);
    const bool hasMove = move.length() > 0.000001f;
    const auto turnBody = [&](float target, float rate) {
        // The difference is wrapped first so that the turn takes the short way across the ±pi
        // seam. A remaining angle within one step lands exactly on the target: with rate 6 and dt
        // 0.1, a gap of 0.5 closes at once, as the step is 0.6.
        const float d = wrapAngle(target - bodyYaw);
        const float step = dt * rate;
        const float next = std::fabs(d) <= step ? target : bodyYaw + std::copysign(step, d);
        applyBodyYaw(wrapAngle(next));
    };
    if (!hasMove) {
        m.moveOverride = {};
        m.moveOverrideActive = false;
        if (aiming) {
            const float h = headingOf(f);
            const float d = wrapAngle(h - bodyYaw);
            turnAngle = std::fabs(d);
            // A dead band of 0.12 rad keeps an aiming character from shuffling its feet at small
            // camera movements.
            if (turnAngle > 0.12f) {
                turningInPlace = true;
                turnDirection = d > 0.0f ? 1.0f : -1.0f;
                turnBody(h, std::max(rotationSmoothSpeed * 1.35f, 2.2f));
            }
        }
    } else {
        move = move.normalized();
        if (aiming)
            backward = false;
        // While aiming the body keeps facing the view and strafes; otherwise it turns to face the
        // direction of travel.
        const float target = aiming ? headingOf(f) : headingOf(move);
        const float d = wrapAngle(target - bodyYaw);
        turnAngle = std::fabs(d);
        float rate = std::max(rotationSmoothSpeed, 1.5f);
        // Pulling back without aiming turns the body first and walks afterwards. Until the gap is
        // down to 0.65 rad, drive is 0 and no move override is set. A rotationSmoothSpeed of 5
        // turns at 11 rad/s here.
        if (backward && turnAngle > 0.65f) {
            turningInPlace = true;
            turnDirection = d > 0.0f ? 1.0f : -1.0f;
            rate = std::max(rotationSmoothSpeed * 2.2f, 7.5f);
            drive = 0.0f;
        }
        turnBody(target, rate);
    }
    inputMagnitude = hasMove && moving ? drive : 0.0f;
    m.moveSpeed = std::max(speed * inputMagnitude, 0.0f);
    m.moveInput = {};
    if (!hasMove || turningInPlace) {
        m.moveOverride = {};
        m.moveOverrideActive = false;
    } else {
        m.moveOverride = move;
        m.moveOverrideActive = true;
    }

    if (!creatureMode && input.isJumpDown()) {
        jumpRequested = true;
        int32_t clip = aiming ? standingJumpClipIndex : sprinting ? runningJumpClipIndex : jumpInPlaceClipIndex;
        // Falls back to the general jump clip and then the fall clip. With none of them, the
        // physical jump still happens but no action is started.
        if (clip < 0)
            clip = jumpClipIndex >= 0 ? jumpClipIndex : fallClipIndex;
        const SkinnedMeshRenderer* mesh = primaryMesh();
        const AnimationClip* jumpClip = mesh && clip >= 0 && static_cast<size_t>(clip) < mesh->clips.size()
            ? mesh->clips[clip].get()
            : nullptr;
        const float length = jumpClip ? jumpClip->getDurationSeconds() : 0.0f;
        // Air time follows the clip within bounds: a 1 s clip gives 0.85 s, a 0.2 s clip is raised
        // to 0.35 s and a 2 s clip is cut to 0.95 s. Without a clip it is 0.45 s.
        const float airTime = length > 0.0f ? std::clamp(length * 0.85f, 0.35f, 0.95f) : 0.45f;
        if (jumpClip) {
            const int32_t jumpState = stateRoleIndex[static_cast<int>(AnimatorStateRole::Jump)];
            // Prefers the Jump state and accepts the Fall state. Without either, or without an
            // animator, state is -1 and the animator is suspended before the clip is started.
            const int32_t state = !animatorComponent() ? -1
                : jumpState >= 0                       ? jumpState
                                                       : stateRoleIndex[static_cast<int>(AnimatorStateRole::Fall)];
            if (state < 0)
                suspendAnimator();
            startAction(AnimAction::Jump, clip, state, false, true);
        }
        jumpLiftTime = std::max(jumpLiftTime, std::min(airTime, 0.32f));
        jumpAirTime = std::max(jumpAirTime, airTime);
        // On the ground the lift-off waits 0.06 s, which lets the animation start first. In the
        // air the request goes straight to the motor.
        if (m.grounded) {
            jumpDelayPending = true;
            jumpDelay = 0.06f;
        } else {
            m.jumpRequested = true;
        }
    }

    // Taken just before the motor step so that the distance actually covered can be measured
    // afterwards.
    const Math::Vector3 before = worldPositionOf(bodyT);
    if (driveCharacterController)
        m.OnUpdate(dt);

    const float expected = m.moveSpeed * dt;
    if (hasMove && !turningInPlace && m.moveSpeed > 0.000001f) {
        const Math::Vector3 now = worldPositionOf(bodyT);
        const float moved
            = std::sqrt((now.x - before.x) * (now.x - before.x) + (now.z - before.z) * (now.z - before.z));
        // If the motor covered less than a fifth of the expected distance, the body is moved from
        // here. At speed 3 and dt 0.02 the step should be 0.06, so anything below 0.012 triggers
        // it. Only horizontal travel is compared, so falling or jumping doesn't count as progress.
        if (moved < 0.2f * expected) {
            float travel = expected;
            if (PhysicsWorld* world = own->getScene() ? own->getScene()->getPhysicsWorld() : nullptr) {
                PhysicsRaycastHit hit;
                // The motor's own sweep: the floor it stands on does not stop a slide along it.
                if (m.sweep(world, now, move, expected + m.skinWidth, hit))
                    travel = std::max(hit.distance - m.skinWidth, 0.0f);
            }
            const Math::Vector3 step {move.x * travel, 0.0f, move.z * travel};
            if (step.x * step.x + step.z * step.z > 0.000001f) {
                setWorldPositionOf(bodyT, now + step);
                // The horizontal velocity is set to match the step really taken; the vertical part
                // is left to the motor so that a jump or fall goes on.
                m.velocity.x = step.x / dt;
                m.velocity.z = step.z / dt;
            }
        }
    }

    const ThirdPersonGripSettings* grip = nullptr;
    // The support target has to be set before the animation step, and the prop is placed after it
    // so that it follows the hand's new pose rather than the last one. The camera comes last, once
    // the body has stopped moving.
    Entity* prop = stepGrip(grip);
    stepAnimation(dt);
    if (!creatureMode)
        updateMeleeHitTrace(dt);
    placeProp(prop, grip);
    updateCamera(dt);
}

// ---------------------------------------------------------------------------
// Orbit camera and body orientation

Math::Vector3 ThirdPersonController::getMovementCameraForward() const
{
    // The view direction flattened to the ground, so looking up or down doesn't slow or tilt the
    // movement. Looking straight down leaves nothing to flatten, and -Z is used instead.
    Math::Vector3 f = orbitForward(orbitYaw, orbitPitch);
    f.y = 0.0f;
    return f.lengthSquared() > 1e-6f ? f.normalized() : Math::Vector3 {0.0f, 0.0f, -1.0f};
}

// Works out the ideal camera place from the pivot and orbit angles, shortens it at obstacles, then
// eases the real camera toward it. Aiming swaps in its own shoulder offset, distance, pivot lift
// and look point.
void ThirdPersonController::updateCamera(float dt)
{
    Transform* bodyT = body();
    Transform* cameraT = camera();
    if (!bodyT || !cameraT)
        return;
    if (Camera* found = cameraT->getEntity() ? cameraT->getEntity()->getComponent<Camera>() : nullptr)
        Camera::s_MainCamera = found;
    const Math::Vector3 pivot
        = worldPositionOf(*bodyT) + Math::Vector3 {0.0f, pivotHeight + (aiming ? aimPivotLift : 0.0f), 0.0f};
    const float s = aiming ? aimShoulderOffset : shoulderOffset;
    const float distance = aiming ? aimDistance : cameraDistance;
    const Math::Vector3 f = orbitForward(orbitYaw, orbitPitch);
    const Math::Vector3 r = unitOrZero(f.cross(Math::Vector3::Up));
    const Math::Vector3 shoulder = pivot + r * s;
    Math::Vector3 position = shoulder - f * distance;
    Scene* owner = scene();
    PhysicsWorld* world = owner ? owner->getPhysicsWorld() : nullptr;
    const float span = (position - shoulder).length();
    if (world && cameraCollisionRadius > 0.0f && span > 0.001f) {
        const Math::Vector3 dir = (position - shoulder) / span;
        PhysicsRaycastHit hit;
        // A sphere is cast from the shoulder back to the wanted position, and the camera stops 1.1
        // radii before the hit, never behind the shoulder. A hit at 1.5 with radius 0.2 puts it at
        // 1.28.
        if (world->sphereCast(shoulder, cameraCollisionRadius, dir, span, hit, 0xFFFFFFFFu, false,
                bodyT->getEntity() ? bodyT->getEntity() : getEntity()))
            position = shoulder + dir * std::max(hit.distance - 1.1f * cameraCollisionRadius, 0.0f);
    }
    const Math::Vector3 look
        = aiming ? (pivot + r * aimLookOffset) + f * aimLookDistance : pivot + f * lookAhead;
    const Math::Quaternion target
        = Math::Quaternion::LookRotation(unitOrZero(look - position), Math::Vector3::Up);
    // Later frames ease position and rotation at separate speeds. The first frame has nothing to
    // ease from and snaps, otherwise the camera would fly in from its default position.
    if (cameraInitialized) {
        smoothedCameraPosition = smoothedCameraPosition
            + (position - smoothedCameraPosition) * smoothingFactor(positionSmoothSpeed, dt);
        smoothedCameraRotation
            = shorterArcBlend(smoothedCameraRotation, target, smoothingFactor(cameraSmoothSpeed, dt));
    } else {
        smoothedCameraPosition = position;
        smoothedCameraRotation = target;
        cameraInitialized = true;
    }
    setWorldPositionOf(*cameraT, smoothedCameraPosition);
    cameraT->setRotation(smoothedCameraRotation);
}

// Derives the orbit from where the camera already stands, so taking control doesn't move it.
// Without a body or camera, or with the camera on the pivot, no direction can be measured and only
// the target distance is set.
void ThirdPersonController::initializeOrbitFromCurrentCamera()
{
    Transform* bodyT = body();
    Transform* cameraT = camera();
    if (!bodyT || !cameraT) {
        targetDistance = cameraDistance;
        return;
    }
    const Math::Vector3 pivot = worldPositionOf(*bodyT) + Math::Vector3 {0.0f, pivotHeight, 0.0f};
    const Math::Vector3 eye = worldPositionOf(*cameraT);
    const float distance = (eye - pivot).length();
    if (!(distance > 0.001f)) {
        targetDistance = cameraDistance;
        return;
    }
    cameraDistance = targetDistance = distance;
    const Math::Vector3 d = (pivot - eye) / distance;
    // Inverse of orbitForward. A camera at pivot + (0, 3, 4) has distance 5 and d = (0, -0.6,
    // -0.8), which gives yaw 0 and pitch atan2(0.6, 0.8), about 0.64 rad looking down.
    orbitYaw = std::atan2(d.x, -d.z);
    orbitPitch = std::atan2(-d.y, std::sqrt(d.x * d.x + d.z * d.z));
    smoothedCameraPosition = eye;
    smoothedCameraRotation = cameraT->getRotation();
    cameraInitialized = true;
}

void ThirdPersonController::applyBodyYaw(float yaw)
{
    Transform* bodyT = body();
    if (!bodyT)
        return;
    // The base rotation must be measured before the first write, because setRotation below
    // replaces the rotation it is measured from.
    if (!bodyOrientationInitialized)
        initializeBodyOrientation();
    bodyYaw = wrapAngle(yaw);
    bodyT->setRotation(yawRotation(bodyYaw) * bodyBaseRotation);
}

// Splits the body's current rotation into a heading and a remainder. yawRotation(bodyYaw) *
// bodyBaseRotation gives back the same rotation, so the first turn starts without a jump and any
// authored tilt is kept.
void ThirdPersonController::initializeBodyOrientation()
{
    Transform* bodyT = body();
    if (!bodyT)
        return;
    const Math::Quaternion rotation = bodyT->getRotation();
    Math::Vector3 heading = rotation * Math::Vector3 {0.0f, 0.0f, -1.0f};
    heading.y = 0.0f;
    // A body that points straight up or down has no heading of its own and takes the camera's.
    if (heading.lengthSquared() > 1e-6f)
        heading = heading.normalized();
    else
        heading = getMovementCameraForward();
    bodyYaw = headingOf(heading);
    bodyBaseRotation = yawRotation(bodyYaw).inverse() * rotation;
    bodyOrientationInitialized = true;
}

} // namespace Solvarin
