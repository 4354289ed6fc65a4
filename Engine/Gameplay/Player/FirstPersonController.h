#pragma once

#include "Gameplay/Damage/BallisticImpactContext.h"
#include "Gameplay/Player/EquipmentPolicyPhases.h"
#include "Gameplay/Player/FirstPersonLocomotion.h"
#include "Modules/SDK/SolvarinFirstPerson.h"
#include "Physics/PhysicsRaycastHit.h"
#include "Modules/SDK/SolvarinModule.h"
#include "Scene/Component.h"
#include "Core/Math/Quaternion.h"
#include "Core/Math/Vector2.h"
#include "Core/Math/Vector3.h"
#include "Core/UUID.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace Solvarin {

class Camera;
class CharacterController;
class Entity;
class FirstPersonViewmodelAnimation;
class Health;
class InputManager;
class MeshRenderer;
class RegionalDamageRuntime;
class Texture2D;
class Scene;
class Transform;

/// A component held by its entity's UUID and its own instance id, found again
/// each time, so a removed component reads as gone instead of dangling.
template<typename T> class SceneComponentRef {
public:
    void set(const T* component);
    void clear() { m_instanceId = 0; }
    bool empty() const { return m_instanceId == 0; }
    /// Null when unset, or when the entity or the component is gone from `scene`.
    T* get(const Scene* scene) const;

private:
    UUID m_entity {};
    uint64_t m_instanceId = 0;
};

/// Locomotion values a game module supplies (a record of the module boundary).
using ::SVFirstPersonLocomotionSettings;

/// View values a game module supplies in place of the authored ones
/// (84 bytes, no size or version field).
struct SVFirstPersonViewSettings {
    float mouseSensitivity;
    float lookInertia;
    float minPitch;
    float maxPitch;
    float eyeHeight;
    float viewBobAmount;
    float viewBobFrequency;
    float viewSwayAmount;
    float viewBreathingAmount;
    float armedViewMotionScale;
    float cameraFov;
    float armedCameraFov;
    float cameraFovTransitionSpeed;
    float characterVisualYawOffset;
    float cameraDepthOffset;
    uint32_t invertY;
    uint32_t requireLookButton;
    uint32_t useEyeHeight;
    uint32_t enableViewMotion;
    uint32_t hideLocalHead;
    int32_t lookButton;
};
static_assert(sizeof(SVFirstPersonViewSettings) == 84, "module ABI: 84-byte view settings");

/// Makes an entity the first-person player: look, walk, sprint and crouch
/// through a character controller, camera placement and view motion, the
/// equipment presentation, footsteps and the health view. Holds the authored
/// settings and the transient state that scene and checkpoint records touch.
class FirstPersonController : public Component {
    SOLVARIN_COMPONENT_TYPE(FirstPersonController)

public:
    struct FireShot;
    /// The project's equipment policy: one slot per capability entry, each
    /// empty when absent. Slots answer the module's raw records; the
    /// controller tests every answer, and a throw counts as an absent answer.
    struct EquipmentPolicy {
        /// Footsteps in place of the built-in ones; the phase is a `FootstepPhase`.
        std::function<void(uint32_t phase, const SVPlayerFootstepSample&)> footstep;
        /// What the hands do while dead; the phase is a `DeathEquipmentPhase`.
        std::function<void(SVComponentHandle equipment, uint32_t phase, float value)> deathEquipment;
        /// Equipment selection each frame, answering an `EquipmentCycleDecision`; 0: no answer.
        std::function<int32_t(const SVPlayerEquipmentCycleInput&, SVPlayerEquipmentCycleResult&)> cycle;
        /// The first equipment for the body's entity handle; 1 with a component.
        std::function<int32_t(uint64_t body, SVComponentHandle&)> initial;
        /// The entity behind a module entity handle (writable); empty: none resolves.
        std::function<Entity*(uint64_t handle)> resolveEntity;
        /// Whether the module components service reports the component live.
        std::function<bool(SVComponentHandle)> componentLive;
        /// The module entity handle of an entity; empty: 0.
        std::function<uint64_t(const Entity&)> entityHandle;
        /// Per-frame step; the phase is an `EquipmentStepPhase`.
        std::function<void(uint32_t phase, float dt)> step;
        /// Viewmodel sample of a `ViewmodelSampleKind`; 0: none.
        std::function<int32_t(SVComponentHandle equipment, uint32_t kind, SVPlayerEquipmentViewmodelSample&)>
            viewmodel;
        /// Returns 1 with a filled result.
        std::function<int32_t(const SVFirstPersonLocomotionInput&, SVFirstPersonLocomotionResult&)> locomotion;
        /// Health view of a `HealthViewKind`; 1 with a sample.
        std::function<int32_t(const SVPlayerHealthViewInput&, SVPlayerHealthViewSample&)> healthView;
        /// The equipment view; 1 with an accepted result.
        std::function<int32_t(const SVPlayerEquipmentViewInput&, SVPlayerEquipmentViewResult&)> viewSample;
        std::function<void(SVComponentHandle equipment, bool sprintIntent, Math::Vector2 move)> movement;
        /// Fire and reload decisions; 1 with action bits.
        std::function<int32_t(const SVPlayerEquipmentActionInput&, SVPlayerEquipmentActionResult&)> actions;
        /// Fire interval, range and strength of the equipment; 1 with a record.
        std::function<int32_t(SVPlayerEquipmentTuning&)> tuning;
        /// Effect events of an `EquipmentEffectKind`.
        std::function<int32_t(const SVPlayerEffectSample&)> effect;
        std::function<int32_t(const SVFirstPersonShakeInput&, SVFirstPersonShakeSample&)> environment;
        std::function<int32_t(const SVFirstPersonFocusInput&, SVFirstPersonFocusSample&)> focus;
        /// Viewmodel clip roles over the first viewmodel mesh's clips; 1 with a map to test.
        std::function<int32_t(const SVPlayerEquipmentClipQuery&, SVPlayerEquipmentClipMap&)> clipMap;
        /// Arms animator state and parameter roles; 1 with a map to test.
        std::function<int32_t(const SVPlayerEquipmentGraphQuery&, SVPlayerEquipmentGraphMap&)> graphMap;
        // Fire: recoil, muzzle, the shot and its presentation.
        std::function<int32_t(SVComponentHandle equipment, uint32_t sequence, SVPlayerEquipmentRecoil&)> recoil;
        std::function<int32_t(SVComponentHandle equipment, SVFirstPersonMuzzleBinding&)> muzzleBinding;
        std::function<int32_t(SVComponentHandle equipment, uint32_t sequence, SVFirstPersonMuzzle&)> muzzleFlash;
        /// Resolves one shot; the module calls the shot's host operations during the call.
        std::function<int32_t(SVComponentHandle equipment, const SVFirstPersonShotRequest&, FireShot&)> shot;
        /// A null record clears the sprite.
        std::function<int32_t(const SVFirstPersonSprite*)> sprite;
        std::function<int32_t(const SVFirstPersonWorldImpact&)> worldImpact;
        std::function<int32_t(const SVFirstPersonCharacterImpact&)> characterImpact;
        std::function<int32_t(const SVPlayerBloodContact&)> bloodContact;
        std::function<int32_t(const SVPlayerBloodContact&)> bloodBurst;
        std::function<int32_t(const SVFirstPersonBloodRupture&)> bloodRupture;
        std::function<void()> bloodPrepare;
    };

    /// The fire interval without a tuning answer, seconds.
    static constexpr float kDefaultFireInterval = 0.16f;

    /// The equipment policy the project service `service` offers the player entity `owner`; null: none.
    /// The policy is held by every controller that found it.
    using PolicyResolver
        = std::function<std::shared_ptr<const EquipmentPolicy>(const std::string& service, Entity& owner)>;

    FirstPersonController() = default;

    /// Raised by one on each fire event of any first-person controller; read without the scene thread.
    static inline std::atomic<uint64_t> s_FireEventCounter {0};

    bool groupsInsetShadows() const override { return true; }
    void OnCreate() override;
    void OnStart() override;
    void OnDestroy() override;
    void OnDisable() override;
    void OnUpdate(float dt) override;

    /// Asks the module host to apply the entity's module view and locomotion settings again
    /// (`FirstPersonViewBinding`); the first play step, before the dependencies are found.
    void bindProjectView();
    /// Finds the character controller (own entity or nearest ancestor), the
    /// body transform and the camera again.
    void findDependencies();
    /// The locomotion of one frame: the policy's answer when it passes every
    /// test, else the built-in step (`FirstPersonLocomotion::step`); then applied
    /// to the body, the capsule and the character controller.
    SVFirstPersonLocomotionResult stepLocomotion(float dt, const InputManager& input);
    /// The authored locomotion values with the capsule radius `radius`.
    FirstPersonLocomotion::Settings locomotionSettings(float radius) const;
    /// Checkpoint restore: weight clamped to 0..1 (non-finite restores 0), heights follow at once.
    void restoreCrouchWeight(float weight);
    /// Body rotation from the body yaw, camera rotation from look, recoil and shake.
    void applyRotation();
    /// Look yaw and pitch from the camera's current world rotation.
    void adoptCurrentCameraLook();
    /// Starts a shake: intensity at most 1, duration 0.1 to 5 s.
    void requestShake(float intensity, float duration);
    /// Turns the view toward a world point: duration 0.1 to 2 s.
    void requestDamageLook(const Math::Vector3& point, float duration);
    /// Hides head renderers under `start` from the camera (they keep casting shadows).
    void collectAndDisableHeadRenderers(Transform* start);
    /// Gives every hidden head renderer its previous camera visibility back.
    void restoreHead();
    /// The visible body: a child named like a character, else a renderer child.
    Transform* resolveCharacterVisualTransform();

    /// Shake outputs at shake time t of duration D and intensity I (pure).
    static SVFirstPersonShakeSample shakeSample(float t, float duration, float intensity);
    /// Hash of the shake noise in -1..1.
    static float shakeHash(uint32_t n, uint32_t seed);
    static float shakeNoise(float f, uint32_t seed);
    /// Gamepad look after the 0.13 radial dead zone and the 1.45 curve (y inverted).
    static Math::Vector2 shapeLookStick(Math::Vector2 stick);
    /// A policy locomotion answer that passes every field test.
    static bool acceptLocomotion(const SVFirstPersonLocomotionResult& result);

    float getYaw() const { return m_yaw; }
    float getBodyYaw() const { return m_bodyYaw; }
    float getPitch() const { return m_pitch; }
    float getYawRate() const { return m_yawRate; }
    void setLook(float yaw, float pitch, float bodyYaw);
    float getCrouchVelocity() const { return m_crouchVelocity; }
    /// Current field of view in degrees, without the kick.
    float getCurrentFov() const { return m_currentFov; }
    float getFovKick() const { return m_fovKick; }
    float getDamageLookTimeLeft() const { return m_damageTimeLeft; }
    const SVFirstPersonShakeSample& getShakeOutputs() const { return m_shake; }
    const Math::Vector3& getBobOffset() const { return m_bobOffset; }
    float getSwayRoll() const { return m_swayRoll; }
    /// The dead-player step ran this frame.
    bool isPresentingDeath() const { return m_deathPresented; }
    Transform* bodyTransform() const;
    Transform* cameraTransform() const;
    CharacterController* characterController() const;
    size_t hiddenHeadCount() const { return m_hiddenHeads.size(); }

    /// Sets the process-wide policy lookup of the module services and returns the
    /// one it replaces. Set once at start-up; an empty resolver means no project
    /// offers a policy.
    static PolicyResolver setEquipmentPolicyResolver(PolicyResolver resolver);

    /// The policy of `equipmentSelectionService`, cached until the name or
    /// the entity's scene changes; null when there is none.
    const EquipmentPolicy* equipmentPolicy();
    /// An equal name changes nothing; otherwise releases the active equipment
    /// presentation, stores the name and drops the cached policy.
    void setEquipmentSelectionService(const std::string& name);
    /// Clears the binding when its component is no longer live.
    void refreshActiveEquipment();
    /// The viewmodel sample of `kind` with its tests: false without an answer;
    /// a throw or a failing record gives the unarmed sample.
    bool sampleProjectViewmodel(ViewmodelSampleKind kind, SVPlayerEquipmentViewmodelSample& sample);
    /// The same for a kind's C value, as a module passes it.
    bool sampleProjectViewmodel(uint32_t kind, SVPlayerEquipmentViewmodelSample& sample)
    {
        return sampleProjectViewmodel(static_cast<ViewmodelSampleKind>(kind), sample);
    }
    /// Field of view (degrees) and motion scale of the equipment view: the
    /// policy's accepted answer, else the built-in formula. `sample` null:
    /// a state sample is taken.
    std::pair<float, float> sampleEquipmentView(bool update, const SVPlayerEquipmentViewmodelSample* sample);
    /// Fire and reload decisions of the frame (bit 1 fire, 2 reload); 0 when
    /// the policy does not answer or is refused.
    uint32_t updateEquipmentActions(const InputManager& input);
    /// True with `out` filled when the tuning answer passes its tests.
    bool sampleProjectEquipmentTuning(SVPlayerEquipmentTuning& out);
    /// Sends an effect event of `kind` with `value`, all else zero.
    void stepEquipmentEffect(EquipmentEffectKind kind, float value);
    /// Forwards a caller's effect sample; true when answered non-zero.
    bool equipmentEffect(const SVPlayerEffectSample& sample);
    SVComponentHandle activeProjectEquipment() const { return m_activeEquipment; }
    /// Equipment carried under the body, in this scene, that the module still reports.
    bool isProjectEquipmentLive(SVComponentHandle equipment);
    /// Asks the policy for the first equipment once (when it offers cycle and initial).
    void initializeEquipmentBinding();
    /// The frame's equipment decision; false without an answer.
    bool updateProjectEquipmentCycle(float dt);
    /// The frame's equipment decision inside a scene iteration, whose closing flush shows the
    /// equipment the cycle created, destroyed or moved before the frame goes on.
    void updateWeaponSelection(float dt);
    /// The policy's step of `phase`.
    void stepEquipment(EquipmentStepPhase phase, float dt);
    /// Tells the policy the frame's move vector and sprint intent for the active equipment.
    void stepEquipmentMovement(float x, float y, bool sprint);
    /// A state sample that succeeds and reports armed.
    bool hasEquippedWeapon();
    /// The bound equipment's presentation starts over: fire cooldown 0.
    void refreshWeaponPresentation();
    bool equipmentBindingInitialised() const { return m_bindingInitialised; }
    /// Binds `equipment` without the live test; the fire cooldown restarts.
    void applyProjectWeaponBinding(SVComponentHandle equipment);
    float fireCooldown() const { return m_fireCooldown; }
    /// Ends the dead-player presentation: stop effect, death equipment
    /// released and the equipment cleared, the health forgotten, view reset.
    void resetHealthPresentation();
    /// The own entity's health unless pending removal, else the body entity's.
    const Health* playerHealth() const;
    bool usesProjectFootsteps();
    /// Reports footsteps of `phase` when the policy presents them.
    void stepFootsteps(FootstepPhase phase, float dt);
    void playTraversalFootstep();
    /// The policy's health view of `kind`; the zero sample when refused.
    SVPlayerHealthViewSample sampleHealthView(HealthViewKind kind, float dt, const Health* health);
    /// The same for a kind's C value.
    SVPlayerHealthViewSample sampleHealthView(uint32_t kind, float dt, const Health* health)
    {
        return sampleHealthView(static_cast<HealthViewKind>(kind), dt, health);
    }
    /// The step that replaces a dead player's frame.
    void updateDeadPlayer(float dt);
    void releaseDeathEquipment();
    /// Applies module locomotion settings with their clamps, keeping a copy of
    /// the authored values; null settings give the authored values back. False
    /// for owner 0 or an owner other than the current one.
    bool setProjectLocomotion(uint64_t owner, const SVFirstPersonLocomotionSettings* settings);
    /// The same for the view settings.
    bool setProjectView(uint64_t owner, const SVFirstPersonViewSettings& settings);
    /// Copies the record with its clamps; field-of-view changes refresh the camera.
    void applyViewSettings(const SVFirstPersonViewSettings& settings);
    /// Clears the view owner and applies the saved authored view.
    void restoreAuthoredView();
    /// The current view values in the record's layout.
    SVFirstPersonViewSettings viewSettings() const;
    uint64_t viewOwner() const { return m_viewOwner; }
    /// What the module host accepts: finite fields within 1,000,000, flags 0 or 1 (and
    /// for the view, ordered pitch limits and a look button below 3).
    static bool acceptsLocomotionSettings(const SVFirstPersonLocomotionSettings& settings);
    static bool acceptsViewSettings(const SVFirstPersonViewSettings& settings);
    /// True while module settings supplied a positive standing height.
    bool standingHeightFromModule() const { return m_moduleStandingHeight; }
    uint64_t locomotionOwner() const { return m_locomotionOwner; }

    /// The character controller the controller moves: the entity's, when
    /// `driveCharacterController` is set and it is not marked for removal.
    CharacterController* drivenCharacterController() const;
    /// The camera the controller places: the entity's own, else the first
    /// child's; null when none.
    Camera* camera() const;
    bool isArmed() const { return m_armed; }

    // Authored settings, named as their record keys.
    float mouseSensitivity = 0.002f;
    float lookInertia = 0.045f;
    bool invertY = false;
    bool requireLookButton = true;
    int32_t lookButton = 1;
    float minPitch = -89.0f;
    float maxPitch = 89.0f;
    float walkSpeed = 5.0f;
    float sprintMultiplier = 1.6f;
    bool enableSprint = true;
    bool enableCrouch = true;
    float crouchHeight = 1.2f;
    float crouchEyeHeight = 1.0f;
    float crouchSpeed = 6.0f;
    float eyeHeight = 1.6f;
    bool useEyeHeight = true;
    bool driveCharacterController = true;
    bool enableViewMotion = true;
    float viewBobAmount = 0.035f;
    float viewBobFrequency = 1.65f;
    float viewSwayAmount = 2.0f;
    float viewBreathingAmount = 0.006f;
    float armedViewMotionScale = 0.4f;
    float cameraFov = 55.0f;
    float armedCameraFov = 55.0f;
    float cameraFovTransitionSpeed = 6.0f;
    float characterVisualYawOffset = 0.0f;
    float cameraDepthOffset = 0.0f;
    bool hideLocalHead = true;
    bool enableFootsteps = true;
    std::string footstepEvent;
    float footstepVolume = 0.55f;
    float walkStepDistance = 1.35f;
    float runStepDistance = 1.25f;
    std::string impactScreenService;
    float standingHeight = 2.0f;
    float crouchMovementSpeed = 1.35f;
    float crouchTransitionDuration = 0.55f;
    /// Crouch weight, 0 standing to 1 crouched.
    float runtimeCrouch = 0.0f;

    // Runtime state.
    /// Set whenever the standing height was given explicitly (file, editor, module).
    bool standingHeightExplicit = false;
    /// 0 idle; otherwise the crouch transition in progress.
    int32_t crouchTransitionState = 0;
    float currentCapsuleHeight = 2.0f;
    float currentEyeHeight = 1.6f;
    /// Set when the capsule height changed and the body must follow.
    bool capsuleChanged = false;
    float lookVelocityYaw = 0.0f;
    float lookVelocityPitch = 0.0f;
    /// Field of view of the last equipment-view sample, degrees.
    float sampledEquipmentFov = 55.0f;
    bool equipmentViewSampled = false;
    /// Added to the sampled field of view for the camera, degrees.
    float fieldOfViewOffset = 0.0f;
    Math::Vector3 viewMotionPosition;
    Math::Vector3 viewMotionRotation;
    float viewBobPhase = 0.0f;
    float viewSwayAccumulator = 0.0f;
    float viewBreathingPhase = 0.0f;
    /// Health view: damage flash and low-health weight.
    float damageFlash = 0.0f;
    float lowHealthWeight = 0.0f;

    const std::string& getEquipmentSelectionService() const { return m_equipmentSelectionService; }

private:
    std::string m_equipmentSelectionService;
    std::shared_ptr<const EquipmentPolicy> m_policy;
    bool m_policyResolved = false;
    uint64_t m_policyScene = 0;
    bool m_armed = false;
    uint64_t m_locomotionOwner = 0;
    bool m_moduleStandingHeight = false;
    SVFirstPersonLocomotionSettings m_authoredLocomotion {};
    bool m_authoredStandingHeightExplicit = false;
    uint64_t m_viewOwner = 0;
    SVFirstPersonViewSettings m_authoredView {};

    struct HiddenHead {
        SceneComponentRef<MeshRenderer> renderer;
        bool visibleInCamera = true;
    };

    const Scene* scene() const;
    /// Takes over the body and camera for play (the create steps).
    void preparePlay();
    /// Only the controller reference; the entity holding it or null.
    Entity* findCharacterController();
    void look(float dt, bool sampled, float lookScale, const InputManager& input);
    void damageLook(float dt);
    void turnBody(float dt, const InputManager& input);
    void stepShake(float dt);
    void placeCamera(float dt, const SVFirstPersonLocomotionResult& motion, float motionScale);
    void stepFieldOfView(float dt, float targetFov);
    void initFieldOfView();
    void applyVisualYawOffset();
    void hideHead();
    void applyCrouchHeights(float weight);

    SceneComponentRef<CharacterController> m_controller;
    SceneComponentRef<Transform> m_body;
    SceneComponentRef<Transform> m_cameraTransform;
    SceneComponentRef<Camera> m_camera;
    SceneComponentRef<Transform> m_visual;
    std::vector<HiddenHead> m_hiddenHeads;
    bool m_playPrepared = false;
    bool m_crouchApplied = false;
    bool m_cameraBaseCaptured = false;
    Math::Vector3 m_cameraBase;
    bool m_visualBaseCaptured = false;
    Math::Quaternion m_visualBase;
    bool m_fovInitialised = false;
    float m_currentFov = 55.0f;

    float m_yaw = 0.0f;
    float m_bodyYaw = 0.0f;
    float m_pitch = 0.0f;
    float m_yawRate = 0.0f;
    float m_crouchVelocity = 0.0f;
    float m_moveBlend = 0.0f;
    float m_swayRoll = 0.0f;
    Math::Vector3 m_bobOffset;
    float m_shakeTime = 0.0f;
    float m_shakeDuration = 0.0f;
    float m_shakeIntensity = 0.0f;
    SVFirstPersonShakeSample m_shake {};
    Math::Vector3 m_damagePoint;
    float m_damageTimeLeft = 0.0f;
    float m_damageDuration = 1.0f;
    float m_fovKick = 0.0f;
    bool m_deathPresented = false;
    SVComponentHandle m_activeEquipment {0, 0};
    /// The frame's health view: camera offset and roll.
    SVPlayerHealthViewSample m_healthSample {};
    bool m_bindingInitialised = false;
    uint64_t m_seenHealth = 0;
    uint64_t m_seenRevision = 0;
    bool m_deathEquipmentCaptured = false;
    SVComponentHandle m_deathEquipment {0, 0};
    std::function<void(SVComponentHandle, uint32_t, float)> m_deathEquipmentEntry;
    float m_fireCooldown = 0.0f;
    bool m_fireHeld = false;

public:
    /// Gives back the view and the locomotion roles that `owner` holds, each to the saved authored
    /// settings; roles of other owners stay. Owner 0 holds none.
    void releaseProjectRoles(uint64_t owner);

    /// Finds the viewmodel's arms animator or skinned meshes again and maps their roles; the
    /// visual transform is forgotten and the head renderers are shown until hidden again.
    void refreshAnimationTargets();
    /// The viewmodel animation: targets, role mapping and clip state.
    FirstPersonViewmodelAnimation& viewmodelAnimation();

    // ---- Fire: recoil, traced contacts, impacts ----

    /// One traced contact of a shot. The pointers are good while the shot's scene iteration is open.
    struct FireContact {
        /// The entity whose entity parameters named the hit zone; null without a zone.
        Entity* zone = nullptr;
        Health* health = nullptr;
        /// The entity that has `health`: the character hit.
        Entity* character = nullptr;
        int32_t region = 0;
        float multiplier = 1.0f;
        bool critical = false;
        RegionalDamageRuntime* runtime = nullptr;
        BallisticImpactContext context;
        /// 5 for characters; the collider's surface type for the world.
        int32_t surface = 0;
        bool wound = false;
        bool prepared = false;
        bool committed = false;
    };

    /// The shot a `shot` entry resolves: what its host operations work on. Lives for that call.
    struct FireShot {
        static constexpr uint32_t kMaxContacts = 32;
        FirstPersonController* controller = nullptr;
        SVPlayerEquipmentTuning tuning {};
        std::vector<FireContact> contacts;

        /// Traces one more contact; its number (1-based) with `out` filled, else 0 and `out` zeroed.
        uint32_t trace(const Math::Vector3& direction, float radius, SVFirstPersonContact& out);
        /// 1 when contact `number` took the impact.
        uint32_t prepare(uint32_t number, const SVFirstPersonImpact& impact);
        /// 1 when contact `number` was prepared and not yet committed, and is now.
        uint32_t commit(uint32_t number);
        /// An `ImpactAudioKind`: the impact sound plays now or is left to the runtime; 0 for any other kind.
        uint32_t impactAudio(uint32_t number, uint32_t kind);
        /// The shot `context` names while its `shot` entry runs; null for any other pointer, so a
        /// context a module kept past its call is refused instead of followed.
        static FireShot* live(void* context);
    };

    /// What the module floor lends the fire code; set once at start-up.
    struct FireServices {
        /// Float entity parameter `name` of `target` as `shooter` reads it; false when there is none.
        bool (*readParameter)(Entity& shooter, Entity& target, const char* name, float& out) = nullptr;
        /// The texture asset `id` as `owner` may load it; empty when refused (an unknown id, a file
        /// outside the project).
        std::shared_ptr<Texture2D> (*loadMuzzleTexture)(uint64_t owner, const char* id) = nullptr;
        /// `texture` as a new module texture resource of `owner`; 0 when refused.
        uint64_t (*shareTexture)(uint64_t owner, const std::shared_ptr<Texture2D>& texture) = nullptr;
        /// Gives back a resource `shareTexture` made.
        void (*releaseTexture)(uint64_t owner, uint64_t resource) = nullptr;
    };
    static void setFireServices(const FireServices& services);
    static const FireServices& fireServices();

    /// Recoil offsets of the view: angles in radians, offsets in metres, rates per second.
    struct RecoilState {
        float pitch = 0.0f, yaw = 0.0f, roll = 0.0f;
        Math::Vector3 offset;
        float angleRate = 0.0f;
        float offsetRate = 0.0f;
    };

    /// One fire event: counts it, kicks the view and resolves the shot.
    void handleFire();
    /// Asks the `recoil` entry (when there is one) and adds its kicks within their limits.
    void triggerFireRecoil();
    /// Exponential recovery toward rest; tiny remains snap to 0.
    void updateFireRecoil(float dt);
    /// Lets the module resolve one shot through `FireShot`; nothing without the `shot` entry.
    void resolveFireShot();
    /// Traces from the camera along `direction` (the camera's forward when about zero); false when
    /// nothing but the shooter's own body lies within range.
    bool traceFireContact(const Math::Vector3& direction, float radius, const SVPlayerEquipmentTuning& tuning,
        FireContact& contact);
    /// Stores the module's impact once; false for a second prepare or an impact that fails its tests.
    bool prepareFireContact(FireContact& contact, const SVFirstPersonImpact& impact);
    /// Presents the impact, applies the damage and hands it to the hit runtime; false when not
    /// prepared or already committed.
    bool commitFireContact(FireContact& contact);
    /// Each is true when its entry exists and answers 1.
    bool presentWorldImpact(const FireContact& contact);
    bool presentCharacterImpact(const FireContact& contact);
    bool presentBloodContact(const SVPlayerBloodContact& blood);
    bool presentBloodBurst(const SVPlayerBloodContact& blood);
    bool presentBloodRupture(const BallisticImpactContext& context, const SVPlayerBloodContact& blood, Entity* hit);
    /// Calls `bloodPrepare` only when all three blood entries are there.
    void prepareBloodParticles();

    static bool acceptRecoil(const SVPlayerEquipmentRecoil& recoil);
    static bool acceptImpact(const SVFirstPersonImpact& impact);
    /// The tip of a weapon mesh: the vertices farthest along the anchor's dominant axis from
    /// `centre` (within 1.5 % of the extent) averaged, pushed out to the extreme; false when none.
    static bool findMuzzleTip(const std::vector<Math::Vector3>& vertices, const Math::Vector3& centre,
        const Math::Vector3& anchor, Math::Vector3& tip, uint32_t& vertex);
    /// A muzzle sprite is drawn only strictly inside -0.2..1.2 on both screen axes.
    static bool muzzleOnScreen(float u, float v);

    // Muzzle flash: a point light named "MuzzleFlash" under the player, placed at the weapon's muzzle.

    /// Forgets the muzzle and asks `muzzleBinding` for the active equipment's root and anchor.
    void rebindMuzzleFlashToSelectedWeapon();
    /// The `muzzleFlash` answer for `sequence` when it passes its tests.
    bool sampleEquipmentMuzzle(uint32_t sequence, SVFirstPersonMuzzle& out);
    /// Finds the muzzle vertex of the skinned weapon mesh on `mesh` from where `anchor` lies.
    void resolveMeshMuzzleAnchor(Entity* mesh, Entity* anchor);
    /// The muzzle's world position: the skinned tip of the weapon mesh while it is the one found,
    /// else the anchor entity's while it is live.
    bool updateMeshMuzzleWorldPosition(Math::Vector3& out);
    /// Lights the flash at `intensity` (0 to 1) at the muzzle; dark when the muzzle is off screen.
    void applyMuzzleFlash(float intensity);
    /// One frame of fading: the flash dims linearly over its duration.
    void fadeMuzzleFlash(float dt);
    static bool acceptMuzzle(const SVFirstPersonMuzzle& muzzle);
    /// Loads the binding's muzzle textures (up to three ids, null or empty for none) for `equipment`.
    void loadProjectMuzzleTextures(uint64_t equipment, const char* const (&ids)[3]);
    /// Shares the current muzzle texture with the module and asks `sprite` to draw it at `position`.
    void publishEquipmentSprite(Math::Vector2 position, float scale, float alpha);
    /// Clears the published sprite, releases the shared texture.
    void releaseEquipmentSprite();
    /// Clears the published sprite only.
    void clearEquipmentSprite();
    bool spritePublished() const { return m_spritePublished; }
    /// The muzzle steps of one fire event (with an anchor): sample, light, place, tell the module.
    void flashMuzzle();
    /// The muzzle-flash entity, null until the first flash.
    Entity* muzzleFlashEntity() const;
    float muzzleFlashTimeLeft() const { return m_flashTimeLeft; }
    uint64_t muzzleAnchor() const { return m_muzzleAnchor; }

    const RecoilState& recoilState() const { return m_recoil; }
    uint64_t impactCounter() const { return m_impactCounter; }
    uint64_t shotCounter() const { return m_shotCounter; }

private:
    // Made on first use, so this header needs only the declaration.
    std::shared_ptr<FirstPersonViewmodelAnimation> m_viewmodelAnimation;
    RecoilState m_recoil;
    uint32_t m_recoilSequence = 0;
    uint64_t m_impactCounter = 0;
    uint64_t m_shotCounter = 0;
    SVComponentHandle m_boundWeapon {0, 0};
    uint64_t m_muzzleAnchor = 0;
    uint32_t m_muzzleSequence = 0;
    UUID m_flashEntity {0};
    bool m_flashLightCreated = false;
    float m_flashTimeLeft = 0.0f;
    float m_flashDuration = 0.05f;
    float m_flashStrength = 1.0f;
    Math::Vector3 m_flashColor {1.0f, 0.8f, 0.5f};
    Math::Vector2 m_spriteSize {0.115f, 0.138f};
    float m_spriteRotation = 0.0f;
    float m_spriteBlend = 0.0f;
    struct MeshMuzzle {
        bool valid = false;
        UUID entity {0};
        uint64_t renderer = 0;
        std::weak_ptr<const void> mesh;
        uint32_t vertex = 0;
        Math::Vector3 tip;
    } m_meshMuzzle;
    std::shared_ptr<Texture2D> m_muzzleTextures[3];
    std::shared_ptr<Texture2D> m_currentTexture;
    std::shared_ptr<Texture2D> m_sharedTexture;
    uint64_t m_spriteTexture = 0;
    uint64_t m_spriteOwner = 0;
    bool m_spritePublished = false;
    /// Reused by every trace, so a shot of many contacts allocates once.
    std::vector<PhysicsRaycastHit> m_fireHits;
};

} // namespace Solvarin
