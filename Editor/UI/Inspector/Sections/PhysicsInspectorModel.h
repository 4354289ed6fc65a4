#pragma once

#include "UI/State/EditorServices.h"
#include "UI/Inspector/InspectorReadback.h"

#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <functional>
#include <string>

namespace Solvarin {

class EditorState;

/// The physics inspector's sections, in the order they are shown and read.
enum class PhysicsSection : int32_t { Rigidbody, Collider, Health, Character, FirstPerson, ThirdPerson, Enemy, Bone };
inline constexpr size_t kPhysicsSectionCount = 8;

/// One labelled slider: its range and step.
struct PhysicsSliderSpec {
    const char* key;
    const char* label;
    float min, max, step;
};

/// The character controller's fourteen sliders and five switches, in dictionary order.
inline constexpr std::array<PhysicsSliderSpec, 14> kCharacterSliders {{
    {"radius", "Radius", 0.1f, 5.0f, 0.01f},
    {"height", "Height", 0.5f, 10.0f, 0.01f},
    {"skinWidth", "Skin Width", 0.0f, 0.2f, 0.001f},
    {"moveSpeed", "Move Speed", 0.0f, 20.0f, 0.1f},
    {"acceleration", "Acceleration", 0.0f, 100.0f, 0.5f},
    {"airAcceleration", "Air Acceleration", 0.0f, 100.0f, 0.5f},
    {"jumpSpeed", "Jump Speed", 0.0f, 20.0f, 0.1f},
    {"gravity", "Gravity", 0.0f, 50.0f, 0.1f},
    {"maxFallSpeed", "Max Fall Speed", 0.0f, 100.0f, 0.5f},
    {"groundSnapSpeed", "Ground Snap Speed", 0.0f, 10.0f, 0.1f},
    {"stepOffset", "Step Offset", 0.0f, 2.0f, 0.01f},
    {"slopeLimit", "Slope Limit", 0.0f, 89.0f, 0.5f},
    {"slopeSlideSpeed", "Slope Slide Speed", 0.0f, 20.0f, 0.1f},
    {"groundCheckDistance", "Ground Check Dist", 0.0f, 0.5f, 0.005f},
}};
inline constexpr std::array<std::pair<const char*, const char*>, 5> kCharacterSwitches {{
    {"useInput", "Use Input"},
    {"useGravity", "Use Gravity"},
    {"enableStep", "Enable Step"},
    {"enableSlopeLimit", "Enable Slope Limit"},
    {"snapToGround", "Snap To Ground"},
}};

inline constexpr std::array<const char*, 3> kBodyTypes {"Static", "Dynamic", "Kinematic"};
inline constexpr std::array<const char*, 5> kShapeTypes {"Box", "Sphere", "Capsule", "Ramp", "Mesh"};
inline constexpr std::array<const char*, 4> kCombineModes {"Average", "Min", "Multiply", "Max"};
/// The collider section's own order of the surface names.
inline constexpr std::array<const char*, 8> kColliderSurfaces {
    "Default", "Wood", "Stone", "Carpet", "Metal", "Glass", "Flesh", "WetGrass"};

using Float3 = std::array<float, 3>;

/// The view state of one physics inspector: what the last "physics" read showed, changed by the user's
/// edits, and the operations that write each edit straight to the engine. The sections never read back
/// after an edit; the model reads at fixed moments (shown, after an add, a fit, the end of a ramp fit and
/// the bone attachment's fitting actions). Main thread.
class PhysicsInspectorModel {
public:
    struct Rigidbody {
        std::string bodyType = "Dynamic";
        float mass = 1.0f, linearDamping = 0.05f, angularDamping = 0.05f;
        bool useGravity = true, continuous = false, allowSleep = true;
    };
    struct Collider {
        std::string shapeType = "Box";
        Float3 size {1, 1, 1};
        float radius = 0.5f, height = 1.0f;
        Float3 center {0, 0, 0}, rotation {0, 0, 0};
        bool isTrigger = false;
        float friction = 0.5f, restitution = 0.0f;
        std::string frictionCombine = "Average", restitutionCombine = "Average", surface = "Default";
        int64_t layer = 0, mask = 4294967295;
        /// 0 no ramp fit; 1 waiting for the first click; above 1 for the second. Never set by a read.
        int64_t rampFitStage = 0;
    };
    struct Health {
        float max = 100.0f, current = 100.0f;
        bool destroyOnDeath = true;
    };
    struct Character {
        std::array<float, 14> values {0.5f, 2.0f, 0.02f, 5.0f, 30.0f, 10.0f, 5.5f, 20.0f, 40.0f, 2.0f, 0.4f, 50.0f, 8.0f,
            0.08f};
        std::array<bool, 5> switches {true, true, true, true, true};
        int64_t collisionMask = 4294967295;
    };
    struct FirstPerson {
        float mouseSensitivity = 0.002f, lookInertia = 0.045f;
        bool invertY = false, requireLookButton = true;
        int64_t lookButton = 1;
        float minPitch = -89.0f, maxPitch = 89.0f, walkSpeed = 5.0f, sprintMultiplier = 1.6f;
        bool enableSprint = true, enableCrouch = true;
        float crouchHeight = 1.2f, crouchEyeHeight = 1.0f, crouchSpeed = 6.0f, eyeHeight = 1.6f;
        bool useEyeHeight = true, driveCharacter = true, enableViewMotion = true;
        float viewBobAmount = 0.035f, viewBobFrequency = 1.65f, viewSwayAmount = 2.0f, viewBreathingAmount = 0.006f,
              armedViewMotionScale = 0.4f, cameraFov = 55.0f, armedCameraFov = 55.0f, cameraFovTransitionSpeed = 6.0f,
              characterVisualYawOffset = 0.0f, cameraDepthOffset = 0.0f;
        bool hideLocalHead = true, enableFootsteps = true;
        std::string footstepEvent = "event:/Character/Footstep";
        float footstepVolume = 0.55f, walkStepDistance = 1.35f, runStepDistance = 1.25f;
    };
    struct ThirdPerson {
        float mouseSensitivity = 0.0025f;
        bool invertY = false, requireLookButton = true;
        int64_t lookButton = 1;
        float minPitch = -35.0f, maxPitch = 70.0f, pivotHeight = 1.6f, lookAhead = 0.15f, shoulderOffset = 0.35f,
              cameraDistance = 3.6f, minDistance = 1.1f, maxDistance = 6.5f, zoomSpeed = 0.45f,
              cameraCollisionRadius = 0.18f, positionSmoothSpeed = 10.0f, rotationSmoothSpeed = 12.0f,
              cameraSmoothSpeed = 14.0f, walkSpeed = 2.2f, runSpeed = 4.4f, sprintSpeed = 6.1f;
        bool enableSprint = true, driveCharacter = true;
        float meleeHitDamage = 34.0f, meleeHitRadius = 0.42f, meleeHitForwardOffset = 0.34f, meleeHitUpOffset = 0.02f;
        /// No row edits it: it carries the value last read back with every write.
        int64_t meleeHitMask = 4294967295;
        bool meleeHitTriggers = false;
        Float3 weaponGripPositionOffset {0.06f, -0.14f, -0.1f}, weaponGripRotationOffset {-95.0f, 5.0f, -100.0f},
            weaponSupportHandOffset {0.2f, -0.02f, 0.02f};
    };
    struct Enemy {
        float detectionRange = 9.0f, loseRange = 13.0f, attackRange = 1.8f, chaseSpeed = 2.6f,
              rotationSmoothSpeed = 10.0f, attackCooldown = 1.1f, attackDamage = 16.0f, attackHitRadius = 0.42f,
              attackForwardOffset = 0.42f, attackUpOffset = 0.02f;
        int64_t attackMask = 4294967295;
        bool attackHitTriggers = false;
        float deathDespawnDelay = 2.75f;
        bool debugLogging = false;
    };
    struct Bone {
        std::string boneName = "mixamorig:RightHand", sourceEntityUUID;
        Float3 positionOffset {0, 0, 0}, rotationOffset {0, 0, 0}, scaleOffset {1, 1, 1};
        bool inheritScale = false;
        float positionStability = 0.0f, rotationStability = 0.0f;
        std::string resolvedSource;
        bool authoring = false;
    };

    PhysicsInspectorModel(EditorState& editor, std::string entityUUID);
    ~PhysicsInspectorModel();
    PhysicsInspectorModel(const PhysicsInspectorModel&) = delete;
    PhysicsInspectorModel& operator=(const PhysicsInspectorModel&) = delete;

    const std::string& entityUUID() const { return m_uuid; }
    EditorState& editor() { return m_editor; }

    /// The view appeared: one read, and the 0.25 s ramp-fit poll runs from the first appearance on.
    void shown();
    /// One read of the "physics" section; the answer is applied to every section.
    void refresh();
    /// Applies one "physics" answer: a section is present for a non-empty dictionary, whose values of the
    /// expected kind replace the fields; absent sections keep their fields.
    void apply(const nlohmann::json& answer);
    /// One poll of the ramp fit: no call while none runs; the end of a fit reads once.
    void tick();

    bool has(PhysicsSection section) const { return m_present[size_t(section)]; }
    /// The section's add operation, then a read.
    void add(PhysicsSection section);
    /// The section's removal; its rows hide at once, without a read.
    void remove(PhysicsSection section);

    /// Called after every change that alters which rows show (presence, shape, stages, authoring).
    std::function<void()> onLayoutChanged;
    /// Called after every applied answer, so the rows show the new values.
    std::function<void()> onValuesChanged;

    Rigidbody rigidbody;
    void pushRigidbody();

    Collider collider;
    void pushCollider();
    /// "Mesh" turns in-scene collider editing off before the write.
    void setShape(const std::string& shape);
    void setColliderEditMode(bool enabled);
    /// The Y angle becomes the remainder of (delta + Y) by 360, with the dividend's sign.
    void rotateRampY(float delta);
    void commitLayer(int64_t layer);
    void commitMask(int64_t mask);
    void fitColliderToMesh();
    void beginRampFit();
    void cancelRampFit();

    Health health;
    /// The maximum at least 1; a current above it comes down with it.
    void setHealthMax(float max);
    /// At most the maximum.
    void setHealthCurrent(float current);
    void pushHealth();

    Character character;
    void commitCharacterMask(int64_t mask);
    void pushCharacterController();

    FirstPerson firstPerson;
    /// All 34 values, hidden rows' too.
    void pushFirstPersonController();

    ThirdPerson thirdPerson;
    /// All 31 values, the mask and the grips the user did not touch too.
    void pushThirdPersonController();

    Enemy enemy;
    void pushEnemyController();
    /// The lose range never below the detection range, then the push.
    void setEnemyLoseRange(float range);
    /// Clamped to 0..4294967295, then the push.
    void commitEnemyMask(int64_t mask);

    Bone bone;
    void pushBoneAttachment();
    void useSelectedSource();
    /// Frees the entity from its bone and puts the gizmo in local-space move mode.
    void beginBoneFitting();
    void saveBoneFitting();
    void cancelBoneFitting();

private:
    void layoutChanged();
    EditorBridge& bridge();

    EditorState& m_editor;
    std::string m_uuid;
    InspectorReadback m_readback;
    std::array<bool, kPhysicsSectionCount> m_present {};
    EditorScheduler::TimerId m_timer = 0;
};

} // namespace Solvarin
