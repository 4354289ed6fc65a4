#pragma once

#include "Core/Math/Matrix4x4.h"
#include "Core/Math/Quaternion.h"
#include "Core/Math/Vector2.h"
#include "Core/Math/Vector3.h"
#include "Gameplay/Shared/ComponentRef.h"
#include "Scene/Component.h"
#include "Scene/Components/Animation/Animator.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct SVActorPlayableProfile;
struct SVThirdPersonDriverSettings;

namespace Solvarin {

class CharacterController;
struct AnimationEvent;
class CreatureLeap;
class Entity;
class Scene;
class SkinnedMeshRenderer;
class ThirdPersonDriverHook;
class Transform;
struct ThirdPersonGripSettings;

/// Third-person player character: orbit camera behind the shoulder, camera-relative walking, running and
/// jumping on a `CharacterController` (its motor), body turning, zoom and camera collision. Three bindings,
/// fixed at construction: a module driver (`driverId`), a creature (`motorId` may name its motor) or plain
/// (scene file or inspector). Scene execution thread only.
class ThirdPersonController : public Component {
    SOLVARIN_COMPONENT_TYPE(ThirdPersonController)

public:
    enum class AnimAction : int32_t {
        None = 0,
        Idle,
        AimIdle,
        Walk,
        Backpedal,
        BackpedalLeft,
        BackpedalRight,
        StrafeLeft,
        StrafeRight,
        StrafeWalkLeft,
        StrafeWalkRight,
        TurnLeft,
        TurnRight,
        TurnLeftSharp,
        TurnRightSharp,
        Run,
        Sprint,
        Equip,
        Disarm,
        Fire,
        Reload,
        Jump,
        Fall,
    };
    /// The display name; "None" outside 1 to 22.
    static const char* actionName(AnimAction action);

    /// Animator state roles, mirroring the clip roles; indexes `stateRoleIndex` and `stateRoleClip`.
    enum class AnimatorStateRole : int32_t {
        Idle = 0,
        ArmedIdle,
        Walk,
        ArmedWalk,
        WalkBack,
        ArmedWalkBack,
        ArmedRunBack,
        BackLeft,
        BackRight,
        StrafeLeft,
        StrafeRight,
        ArmedStrafeLeft,
        ArmedStrafeRight,
        StrafeLeftWalk,
        StrafeRightWalk,
        TurnLeft,
        TurnRight,
        TurnLeft90,
        TurnRight90,
        Run,
        ArmedRun,
        Sprint,
        Fire,
        Reload,
        Jump,
        Fall,
        Count
    };
    static constexpr int kStateRoleCount = static_cast<int>(AnimatorStateRole::Count);

    /// With (0, 0, null, true) the controller is plain with the authored defaults. `motorId` names a
    /// creature's motor, `driverId` the driving `GameComponent`.
    explicit ThirdPersonController(uint64_t motorId = 0, uint64_t driverId = 0,
        const SVThirdPersonDriverSettings* settings = nullptr, bool enabled = true);
    ~ThirdPersonController() override;

    bool groupsInsetShadows() const override { return true; }

    uint64_t getMotorId() const { return motorId; }
    uint64_t getDriverHandle() const { return driverId; }
    /// True when created for a module's driver or a creature's motor.
    bool isModuleDriven() const { return motorId != 0 || driverId != 0; }

    // Look input.
    float mouseSensitivity = 0.0025f;
    bool invertY = false;
    bool requireLookButton = true;
    int32_t lookButton = 1;
    /// Degrees; kept ordered by `setPitchLimits`.
    float minPitch = -35.0f;
    float maxPitch = 70.0f;

    // Orbit camera rig.
    float pivotHeight = 1.6f;
    float lookAhead = 0.15f;
    float shoulderOffset = 0.35f;
    float aimShoulderOffset = 0.78f;
    /// Present camera distance, eased toward `targetDistance`.
    float cameraDistance = 3.6f;
    float aimDistance = 2.15f;
    float aimLookDistance = 8.0f;
    float aimLookOffset = 0.58f;
    float aimPivotLift = 0.08f;
    /// The zoom target.
    float targetDistance = 3.6f;
    float minDistance = 1.1f;
    float maxDistance = 6.5f;
    float zoomSpeed = 0.45f;
    float cameraCollisionRadius = 0.18f;
    float positionSmoothSpeed = 10.0f;
    float rotationSmoothSpeed = 12.0f;
    float cameraSmoothSpeed = 14.0f;

    // Locomotion.
    float walkSpeed = 2.2f;
    float runSpeed = 4.4f;
    /// Carried and saved; sprinting moves at `runSpeed`.
    float sprintSpeed = 6.1f;
    bool enableSprint = true;
    bool driveCharacterController = true;

    // Melee.
    float meleeHitDamage = 34.0f;
    float meleeHitRadius = 0.42f;
    float meleeHitForwardOffset = 0.34f;
    float meleeHitUpOffset = 0.02f;
    /// Physics layer mask of melee hits; -1 hits every layer.
    int32_t meleeHitMask = -1;
    bool meleeHitTriggers = false;

    // Binding.
    uint64_t motorId = 0;
    uint64_t driverId = 0;
    /// The motor claimed in driver mode: its instance id and its entity's UUID.
    uint64_t projectMotorId = 0;
    uint64_t projectMotorEntity = 0;
    bool created = false;
    bool savedMotorState = false;
    bool savedMotorEnabled = true;
    bool savedMotorUseInput = true;

    // Dependencies, held by identity so that a removed component reads as gone.
    ComponentRef characterController;
    ComponentRef bodyTransform;
    ComponentRef cameraTransform;
    ComponentRef animator;
    ComponentRef primarySkinnedMesh;
    std::vector<ComponentRef> skinnedMeshes;

    // Action state.
    AnimAction currentAction = AnimAction::None;
    int32_t currentActionClip = -1;
    float actionDuration = 0.0f;
    float actionElapsed = 0.0f;
    float actionSpeed = 1.0f;
    bool wasGrounded = true;

    // Orbit and camera state (radians).
    float orbitYaw = 0.0f;
    float orbitPitch = -0.13962634f;
    bool cameraInitialized = false;
    Math::Vector3 smoothedCameraPosition;
    Math::Quaternion smoothedCameraRotation;

    // Locomotion state.
    bool moving = false;
    bool sprinting = false;
    bool aimToggle = false;
    bool aiming = false;
    bool turningInPlace = false;
    float turnDirection = 0.0f;
    float turnAngle = 0.0f;
    bool animatorSuspended = false;
    bool jumpRequested = false;
    bool jumpDelayPending = false;
    float jumpDelay = 0.0f;
    float jumpLiftTime = 0.0f;
    float jumpAirTime = 0.0f;
    float inputMagnitude = 0.0f;
    bool firePressedLastFrame = false;
    bool bodyOrientationInitialized = false;
    float bodyYaw = 0.0f;
    Math::Quaternion bodyBaseRotation;

    // Grips.
    bool gripEnabled = true;
    uint64_t gripPropId = 0;
    bool moduleGripActive = false;
    uint64_t supportIkConstraintId = 0;
    /// The module support-arm pose the animator reads (it holds it weakly).
    std::shared_ptr<Animator::GripPose> gripPose;
    bool propScaleCaptured = false;
    Math::Vector3 propScale {1.0f, 1.0f, 1.0f};
    Math::Vector3 weaponGripPositionOffset {0.06f, -0.14f, -0.1f};
    /// Degrees.
    Math::Vector3 weaponGripRotationOffset {-95.0f, 5.0f, -100.0f};
    Math::Vector3 weaponSupportHandOffset {0.2f, -0.02f, 0.02f};

    // Melee attack and creature state.
    int32_t comboIndex = 0;
    bool comboQueued = false;
    bool creatureMode = false;
    std::string voiceRulesService;
    std::string voiceProfile;
    std::unique_ptr<CreatureLeap> leap;

    // Clip roles: indices into the primary skinned mesh's clip list (-1: none), in the order they are
    // resolved; valid until that list is rebuilt.
    int32_t idleClipIndex = -1;
    int32_t armedIdleClipIndex = -1;
    int32_t walkClipIndex = -1;
    int32_t armedWalkClipIndex = -1;
    int32_t walkBackClipIndex = -1;
    int32_t armedWalkBackClipIndex = -1;
    int32_t armedRunBackClipIndex = -1;
    int32_t backLeftClipIndex = -1;
    int32_t backRightClipIndex = -1;
    int32_t strafeLeftClipIndex = -1;
    int32_t strafeRightClipIndex = -1;
    int32_t armedStrafeLeftClipIndex = -1;
    int32_t armedStrafeRightClipIndex = -1;
    int32_t strafeLeftWalkClipIndex = -1;
    int32_t strafeRightWalkClipIndex = -1;
    int32_t turnLeftClipIndex = -1;
    int32_t turnRightClipIndex = -1;
    int32_t turnLeft90ClipIndex = -1;
    int32_t turnRight90ClipIndex = -1;
    int32_t runClipIndex = -1;
    int32_t armedRunClipIndex = -1;
    int32_t sprintClipIndex = -1;
    int32_t equipClipIndex = -1;
    int32_t disarmClipIndex = -1;
    int32_t jumpInPlaceClipIndex = -1;
    int32_t runningJumpClipIndex = -1;
    int32_t standingJumpClipIndex = -1;
    int32_t primaryAttackClipIndex = -1;
    int32_t secondaryActionClipIndex = -1;
    int32_t jumpClipIndex = -1;
    int32_t fallClipIndex = -1;
    /// Melee attack clips, each once, in the order found.
    std::vector<int32_t> meleeAttackClips;
    /// Playback speed of each melee clip; written only from a playable actor profile.
    float meleeAttackSpeeds[8] = {};
    /// The actor driver's playable profile in creature mode; not owned.
    const SVActorPlayableProfile* actorProfile = nullptr;

    // Animator state roles and parameters.
    /// The chosen state of each role in the animator's state list; -1 none.
    int32_t stateRoleIndex[kStateRoleCount];
    /// That state's clip index when the role was resolved; -1 none.
    int32_t stateRoleClip[kStateRoleCount];
    /// The animator's parameter names the update writes, as the animator spells them; empty: not driven.
    std::string speedParameter;
    std::string movingParameter;
    std::string groundedParameter;
    std::string sprintParameter;
    std::string strafeParameter;
    std::string forwardParameter;
    std::string turnParameter;
    std::string verticalParameter;
    std::string jumpParameter;
    bool animatorParametersResolved = false;

    /// This frame's movement input: x right, y forward.
    Math::Vector2 moveInput;

    // Direct clip playback, while the animator is suspended or absent.
    int32_t playingClip = -1;
    float previousClipTime = 0.0f;
    float clipTime = 0.0f;
    bool clipLoop = true;
    float clipSpeed = 1.0f;
    bool animationTargetsResolved = false;

    // Melee window.
    bool meleeTimingValid = false;
    float meleeWindowStart = 0.0f;
    float meleeWindowEnd = 0.0f;
    bool meleeWindowByEvents = false;
    bool meleeWindowOpen = false;
    bool meleeTraceStarted = false;
    Math::Vector3 lastTracePoint;
    /// UUIDs of the entities this window damaged.
    std::vector<uint64_t> meleeHitEntities;

    /// Copies a module driver's settings (validated by the host) into the tuning, with their lower bounds:
    /// a NaN takes the bound. A change of `driveCharacterController` gives a claimed motor back first; the
    /// motor is claimed again when the controller is enabled and created.
    void applyProjectSettings(const SVThirdPersonDriverSettings& settings);
    /// What the host accepts of a driver module: texts present and within 160 and 63 bytes, floats
    /// finite within 1,000,000 and ordered pitch limits, switches 0 or 1, look button 0 to 2, finite
    /// vectors.
    static bool acceptsProjectSettings(const SVThirdPersonDriverSettings& settings);
    /// Stores the pitch limits ordered: a minimum above the maximum takes the maximum; a NaN keeps the
    /// old value.
    void setPitchLimits(float minimum, float maximum);
    /// Stores the zoom limits: the minimum at least 0.1 (a NaN takes it), the maximum at least the minimum.
    void setDistanceLimits(float minimum, float maximum);
    /// Holds the module driver's hook; the controller calls the driver only through it, and never once
    /// the driver released it or is gone. An empty pointer releases it.
    void setDriverHook(std::weak_ptr<const ThirdPersonDriverHook> hook) { m_driverHook = std::move(hook); }
    /// The driver's hook while it is held and alive; else null.
    std::shared_ptr<const ThirdPersonDriverHook> driverHook() const { return m_driverHook.lock(); }

    // Motor.
    /// The first entity from the own one up through its parents with a `CharacterController`.
    Entity* resolveBodyEntity() const;
    /// The claimed motor while it is the body's live `CharacterController`; else null.
    CharacterController* projectMotor() const;
    void takeProjectMotor();
    void releaseProjectMotor();

    // Dependencies.
    void findDependencies();
    /// Depth-first, pre-order from `root` itself: the first transform whose entity has a `Camera`.
    static Transform* findCameraTransform(Transform* root);
    CharacterController* motor() const;
    Transform* body() const;
    Transform* camera() const;

    // Animation targets.
    /// Finds the animator and the skinned meshes (the first is the primary one) in the entity's hierarchy,
    /// else the body's, and switches their root motion off. Releases the grip pose.
    void refreshAnimationTargets();
    /// The `Animator` of `root`'s entity, else the first found depth first in the children; null when none.
    static Animator* findAnimatorInHierarchy(Transform* root);
    /// Appends every `SkinnedMeshRenderer` of the hierarchy under `root`, in pre-order.
    static void collectSkinnedMeshes(Transform* root, std::vector<SkinnedMeshRenderer*>& out);
    Animator* animatorComponent() const;
    SkinnedMeshRenderer* primaryMesh() const;
    /// Adds the default locomotion clip files found beside the primary mesh's one-clip sources (inside the
    /// project's assets only).
    void ensureLocomotionClipSources();

    // Clip mapping.
    /// Fills every clip role and the melee clip list from the clip names and their source file stems.
    void resolveClipMapping();
    /// The first clip whose search text holds every non-empty include token and no exclude token; -1.
    int findPrimaryLocomotionClipIndex(
        const std::vector<const char*>& include, const std::vector<const char*>& exclude) const;
    /// The first clip whose search text holds any non-empty token; -1.
    int findPrimaryClipIndexAny(const std::vector<const char*>& tokens) const;
    /// The clip's lower-cased name and, after a space, the stem of the source file it came from; empty for
    /// an index past the list or a null clip.
    std::string getPrimaryClipSearchText(size_t index) const;
    /// Sorts the animator's states into the roles by name, then fills the empty roles from their neighbours.
    void resolveAnimatorStateRoles();
    /// Finds the nine parameter names once after each refresh; later calls do nothing.
    void resolveAnimatorParameters();
    /// The file name without folders and its last extension, ASCII lower-cased: "C:\\Clips\\Idle.FBX" gives
    /// "idle", ".fbx" gives "".
    static std::string FileStem(std::string path);

    // Actions, clip events and melee hits.
    /// Starts `clip` as `action` on the animator state or the skinned meshes, with the action's speed and
    /// blend, and resets the action clock; nothing for a negative clip or the same action and clip unless
    /// `restart`.
    void startAction(AnimAction action, int32_t clip, int32_t animatorState, bool loop, bool restart);
    /// The event's tag, else its name, ASCII lower-cased.
    static std::string getEventTagLower(const AnimationEvent& event);
    /// Opens or closes the melee window on its tags and resolves audio payloads inside the project.
    void dispatchClipEvent(const AnimationEvent& event, int32_t unused);
    void beginMeleeHitWindow();
    void endMeleeHitWindow();
    /// Opens, closes and sweeps the melee window for this frame.
    void updateMeleeHitTrace(float dt);
    /// Damages each health in reach of `point` once per window, unless a wall stands between.
    void applyMeleeHitAtPoint(const Math::Vector3& point);
    /// Creature mode: the melee trace and the leap's frame end; nothing otherwise.
    void finishCreatureFrame(float dt);
    /// Suspends the animator, so clips play directly on the meshes.
    void setManualAirborneClipOverride(bool override);
    void suspendAnimator();
    void resumeAnimator();
    /// Sets every skinned mesh's follow-animator flag.
    void setMeshesFollowAnimator(bool follow);

    // Grips.
    /// The prop for this frame: the module grip's prop with `settings`, else the built-in "low poly" one
    /// (releasing any module grip first); null when none is usable.
    Entity* resolveGripProp(const ThirdPersonGripSettings* settings);
    /// Drops the grip pose and lets go of a module grip's prop (deactivating it).
    void releaseProjectGrip();
    /// The weapon bone's animated world matrix as last skinned; false when a piece is missing.
    bool computeWeaponBoneWorld(Math::Matrix4x4& out, bool creatureBone, const ThirdPersonGripSettings* settings) const;
    /// Where the prop should be: the weapon bone's frame with the grip offsets and the prop's own scale.
    bool computeDesiredWeaponWorld(Math::Matrix4x4& out, Entity* prop, const ThirdPersonGripSettings* settings);

    // Orbit camera and body orientation.
    void updateCamera(float dt);
    void initializeOrbitFromCurrentCamera();
    /// The orbit forward made horizontal; (0, 0, -1) when degenerate.
    Math::Vector3 getMovementCameraForward() const;
    void applyBodyYaw(float yaw);
    void initializeBodyOrientation();

    void OnCreate() override;
    void OnDestroy() override;
    void OnEnable() override;
    void OnDisable() override;
    /// Look, locomotion on the motor, jump, sprint, then the camera.
    void OnUpdate(float dt) override;

private:
    Scene* scene() const;
    /// The frame's animation steps: jump state, animator parameters or direct playback with its events,
    /// reloads and melee combos, then the locomotion clip.
    void stepAnimation(float dt);
    /// A melee clip plays as the Fire action and has not finished.
    bool meleeAttackRunning() const;
    /// Clears the root-motion switches of the animator and of every skinned mesh.
    void switchRootMotionOff();
    /// The grip and support-hand step; returns the prop it found and the module grip it used.
    Entity* stepGrip(const ThirdPersonGripSettings*& settings);
    /// Shows the prop while aiming and moves it to the weapon hand.
    void placeProp(Entity* prop, const ThirdPersonGripSettings* settings);
    /// The entity `id` when it is live, not editor-only and nothing above it is being destroyed.
    Entity* liveGripEntity(uint64_t id) const;

    std::weak_ptr<const ThirdPersonDriverHook> m_driverHook;
    /// The frame-state version at which the scene held no built-in "low poly" prop.
    uint64_t m_lowPolyMissVersion = ~uint64_t(0);
    /// A plain controller switched its motor off itself (and so switches it back on when destroyed).
    bool m_plainMotorDisabled = false;
};

/// The weapon grip a module's grip provider describes, as the controller uses it. Move-assignable.
struct ThirdPersonGripSettings {
    /// `UUID` of the held prop entity; 0: none.
    uint64_t propId = 0;
    /// The bone the weapon follows.
    std::string weaponBone;
    /// The support arm chain: shoulder or upper arm, forearm, hand.
    std::string supportRootBone;
    std::string supportMiddleBone;
    std::string supportEndBone;
    /// Metres, in the weapon bone's frame.
    Math::Vector3 positionOffset;
    /// Euler degrees.
    Math::Vector3 rotationOffset;
    /// The support hand's target in the weapon's frame.
    Math::Vector3 supportTarget;
    /// 0 to 1; 0 turns the support pose off.
    float supportWeight = 0.0f;
};

/// What a module's third-person driver offers the controller it drives. The module floor implements it;
/// the controller holds it weakly, so a driver that is released or removed is never called.
class ThirdPersonDriverHook {
public:
    virtual ~ThirdPersonDriverHook() = default;
    /// The driver's grip now; null when it has none or is not usable (disabled, faulted, being removed).
    virtual const ThirdPersonGripSettings* grip() const = 0;
};

} // namespace Solvarin
