#pragma once

#include "Modules/SDK/SolvarinModule.h"
#include "Scene/Component.h"
#include "Core/Math/Vector3.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>

struct SVPlayerEquipmentViewmodelSample;

namespace Solvarin {

class Camera;
class CharacterController;

/// Locomotion values a game module supplies (a record of the module boundary).
using ::SVFirstPersonLocomotionSettings;

/// The equipment policy a project service offers the controller. Every
/// operation may be empty.
struct FirstPersonEquipmentPolicy {
    /// Plays one footstep in place of the built-in footsteps.
    std::function<void(class FirstPersonController&)> footstep;
    /// Whether the active equipment arms the player.
    std::function<bool(class FirstPersonController&)> armed;
};

/// Makes an entity the first-person player: look, walk, sprint and crouch
/// through a character controller, camera placement and view motion, the
/// equipment presentation, footsteps and the health view. Holds the authored
/// settings and the transient state that scene and checkpoint records touch.
class FirstPersonController : public Component {
    SOLVARIN_COMPONENT_TYPE(FirstPersonController)

public:
    /// Resolves an equipment policy by project service name; null: none.
    using PolicyResolver = std::function<const FirstPersonEquipmentPolicy*(const std::string&)>;

    FirstPersonController() = default;

    /// Raised by one on each fire event of any first-person controller; read without the scene thread.
    static inline std::atomic<uint64_t> s_FireEventCounter {0};

    bool groupsInsetShadows() const override { return true; }

    /// Sets the process-wide policy lookup of the module services. Set once at
    /// start-up; an empty resolver means no project offers a policy.
    static void setEquipmentPolicyResolver(PolicyResolver resolver);

    /// The policy of `equipmentSelectionService`, cached until the name
    /// changes; null when there is none.
    const FirstPersonEquipmentPolicy* equipmentPolicy();
    /// An equal name changes nothing; otherwise releases the active equipment
    /// presentation, stores the name and drops the cached policy.
    void setEquipmentSelectionService(const std::string& name);
    /// Re-reads the active equipment (armed or not) from the policy.
    void refreshActiveEquipment();
    /// Samples the equipment view; the second value is its field of view in
    /// degrees (the armed or the unarmed one).
    std::pair<bool, float> sampleEquipmentView(
        bool immediate, const SVPlayerEquipmentViewmodelSample* sample);
    /// Clears the health view (damage flash, low-health weight) after a restore.
    void resetHealthPresentation();
    /// Applies module locomotion settings with their clamps, keeping a copy of
    /// the authored values; null settings give the authored values back.
    void setProjectLocomotion(uint64_t owner, const SVFirstPersonLocomotionSettings* settings);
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
    const FirstPersonEquipmentPolicy* m_policy = nullptr;
    bool m_policyResolved = false;
    bool m_armed = false;
    uint64_t m_locomotionOwner = 0;
    bool m_moduleStandingHeight = false;
    SVFirstPersonLocomotionSettings m_authoredLocomotion {};
    bool m_authoredStandingHeightExplicit = false;
};

} // namespace Solvarin
