#pragma once

#include "Core/Math/Matrix4x4.h"
#include "Core/Math/Quaternion.h"
#include "Core/Math/Vector3.h"
#include "Core/UUID.h"
#include "Physics/Backend/BodyId.h"
#include "Physics/Backend/Shape.h"
#include "Physics/PhysicsContact.h"
#include "Physics/PhysicsRaycastHit.h"
#include "Physics/RigidbodyType.h"
#include "Physics/VehicleRigSettings.h"

#include <array>
#include <string>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace Solvarin {

class DebugDraw;
namespace PhysicsBackend {
class BackendWorld;
}
class Entity;
class PhysicsSceneBridge;
class Scene;
struct PhysicsBodyDescription;

/// Rigid-body world of one scene: owned by the scene, used on its thread. Keeps one
/// body per entity with an enabled collider, rebuilds queued bodies once per frame,
/// steps at a fixed rate in play mode and hands contacts to the components. Entities
/// and components are reached only through the scene's `PhysicsSceneBridge`.
class PhysicsWorld {
public:
    /// Which hook a contact goes to.
    enum class ContactHook : int32_t {
        CollisionEnter,
        CollisionStay,
        CollisionExit,
        TriggerEnter,
        TriggerStay,
        TriggerExit
    };

    /// One body per entity.
    struct BodyRecord {
        uint32_t bodyId = PhysicsBackend::BodyId::InvalidValue;
        RigidbodyType type = RigidbodyType::Static;
        /// Last world pose given to or read from the body.
        Math::Vector3 position;
        Math::Quaternion rotation;
        /// World scale the shape was built at.
        Math::Vector3 scale {1.0f, 1.0f, 1.0f};
        bool isTrigger = false;
        bool invalidTransformReported = false;
    };

    /// A body's motion at one moment.
    struct BodyMotionSnapshot {
        Math::Vector3 position;
        Math::Vector3 centerOfMass;
        Math::Vector3 linearVelocity;
        Math::Vector3 angularVelocity;
        Math::Vector3 pointVelocity;
        Math::Quaternion rotation;
        RigidbodyType motionType = RigidbodyType::Static;
        bool awake = false;
    };

    /// Bound to its owning scene; `bridge` (not owned) must outlive the world. Creates no
    /// engine objects: call `initialize`.
    PhysicsWorld(Scene* scene, const PhysicsSceneBridge* bridge);
    ~PhysicsWorld();
    PhysicsWorld(const PhysicsWorld&) = delete;
    PhysicsWorld& operator=(const PhysicsWorld&) = delete;

    /// Creates the engine objects; true, also when already initialized.
    bool initialize();
    /// Destroys every body and the engine objects; nothing when not initialized.
    void shutdown();
    bool isInitialized() const { return m_initialized; }
    /// Worlds initialized in this process, and whether the engine's registration is held.
    static int liveWorldCount();
    static bool isEngineRegistered();

    Scene* getScene() const { return m_scene; }
    const Math::Vector3& getGravity() const { return m_gravity; }
    /// Stores the gravity and hands it to the engine when initialized.
    void setGravity(const Math::Vector3& gravity);
    /// Seconds per simulation step (1/60 by default).
    float getFixedTimeStep() const { return m_fixedTimeStep; }
    void setFixedTimeStep(float step) { m_fixedTimeStep = step; }
    /// Play-mode time not simulated yet.
    float getAccumulator() const { return m_accumulator; }
    /// Draw every body (written by the editor's switch).
    bool debugDrawEnabled = false;

    /// Queues the body of the entity with that UUID for rebuild at the next flush.
    void queueBodyRebuild(UUID entity);
    void queueBodyRebuild(Entity* entity);
    /// True while a rebuild of that entity is queued.
    bool isRebuildPending(UUID entity) const { return m_pendingRebuild.count(entity) != 0; }
    bool isBodyRebuildPending(Entity* entity) const;

    /// One frame: flush; in edit mode follow the transforms; in play mode move static and
    /// kinematic bodies, run at most four fixed steps, write dynamic bodies back and
    /// dispatch the contacts.
    void update(float dt, bool playing);
    /// Rebuilds every queued body in ascending UUID order, then optimises the broad phase.
    void flushPending();
    void syncEditorBodies();
    void syncKinematicBodies();
    void syncDynamicBodies();
    /// Steps run since construction.
    uint64_t getStepCount() const { return m_stepCount; }

    /// Builds, replaces or removes the entity's body from its components.
    void rebuildBody(Entity* entity);
    /// Removes the entity's body, drops a queued rebuild and forgets its contact pairs
    /// without exits.
    void removeBody(Entity* entity);
    /// The engine shape for a collider at a world scale; null when none can be built.
    PhysicsBackend::ShapeRef buildShape(const PhysicsBodyDescription& collider, const Math::Vector3& worldScale,
        const Entity* entity, RigidbodyType type) const;
    /// Refreshes the record's pose and scale from the entity, keeping the previous values
    /// for invalid parts (reported once per body).
    void updateBodyTransform(BodyRecord& record, Entity* entity);
    /// The record of an entity's body, or null.
    const BodyRecord* findBody(UUID entity) const;
    size_t bodyCount() const { return m_bodies.size(); }
    /// The entity owning a body, or null for an invalid or dead id.
    Entity* resolveEntity(const PhysicsBackend::BodyId& id) const;

    /// Hands the contacts recorded during the last steps to the components.
    void dispatchContactEvents();

    /// Motion operations (dynamic bodies unless stated); false when nothing was done.
    bool applyBodyImpulse(Entity* entity, const Math::Vector3& impulse, const Math::Vector3& worldPoint);
    bool applyBodyWrench(Entity* entity, const Math::Vector3& force, const Math::Vector3& torque, float duration);
    bool teleportDynamicBody(
        Entity* entity, const Math::Vector3& position, const Math::Quaternion& rotation, bool keepVelocity);
    bool resetDynamicBody(Entity* entity, const Math::Vector3& position, const Math::Quaternion& rotation);
    bool setBodyMotion(Entity* entity, const Math::Vector3& linear, const Math::Vector3& angular,
        const Math::Vector3* pivot);
    /// Any body.
    bool getBodyMotion(Entity* entity, Math::Vector3& linear, Math::Vector3& angular) const;
    /// Any body; the snapshot is reset first.
    bool sampleBodyMotion(Entity* entity, const Math::Vector3& worldPoint, BodyMotionSnapshot& out) const;
    /// Velocity of the entity's ragdoll body nearest to the point.
    bool sampleRagdollMotion(
        Entity* entity, const Math::Vector3& worldPoint, Math::Vector3& linear, Math::Vector3& angular) const;

    /// Draws colliders and character controllers for one frame: every body and controller
    /// when `debugDrawEnabled`, and the selected entities' colliders (bodies or not) and
    /// controllers (their own or their nearest ancestor's) always. Nothing without a renderer.
    void debugDraw(DebugDraw* renderer, const std::vector<Entity*>& selected);
    /// One entity's collider in its frame, coloured by selection, trigger and motion type.
    void drawColliderDebug(DebugDraw* renderer, Entity* entity, RigidbodyType type, bool selected) const;
    /// One entity's character capsule; selected, also its height, facing, step height,
    /// ground probe and eye point.
    void drawCharacterControllerDebug(DebugDraw* renderer, Entity* entity, bool selected) const;

    /// Creation record of a four-wheel car.
    struct VehicleSettings {
        /// Body space: front left, front right, rear left, rear right.
        std::array<Math::Vector3, 4> wheelPositions {};
        float wheelRadius = 0.3f;
        float wheelWidth = 0.1f;
        float suspensionMinLength = 0.3f;
        float suspensionMaxLength = 0.5f;
        float engineTorque = 500.0f;
        float maxSteerAngleDegrees = 30.0f;
        bool tunedHandling = false;
    };

    /// A car's state for presentation.
    struct VehicleState {
        float engineRpm = 0.0f;
        int32_t gear = 0;
        float speed = 0.0f;
        float slip = 0.0f;
        std::array<float, 4> suspensionImpulse {};
        std::array<float, 4> wheelAngle {};
        std::array<float, 4> wheelAngularVelocity {};
        std::array<Math::Vector3, 4> wheelPositions {};
        std::array<Math::Quaternion, 4> wheelRotations {};
        uint32_t groundedWheels = 0;
    };

    // Vehicles, scene thread only, between steps. Every operation taking an entity gives
    // false (or does nothing) for a null entity or an uninitialized world.

    /// Turns the entity's dynamic body into a four-wheel car; true when it already is one,
    /// false beside a tracked rig or without a dynamic body.
    bool createVehicle(Entity* entity, const VehicleSettings& settings);
    /// Removes the entity's wheeled vehicle or rig.
    void destroyVehicle(Entity* entity);
    /// Removes the entity's tracked rig.
    void destroyTrackedVehicle(Entity* entity);
    /// Wheeled only: inputs clamped (forward and right to -1..1, brakes to 0..1); wakes the
    /// body when the given values add up to more than 0.001. Non-finite values count as 0.
    bool setVehicleInput(Entity* entity, float forward, float right, float brake, float handBrake);
    /// Wheeled vehicles of exactly four wheels.
    bool sampleVehicle(Entity* entity, VehicleState& out) const;
    /// Wheeled: puts the car at the pose at rest, inputs and drive cleared. A degenerate
    /// rotation is the identity; a non-finite position is refused.
    bool resetVehicle(Entity* entity, const Math::Vector3& position, const Math::Quaternion& rotation);
    /// 1 wheeled, 2 tracked, 0 none.
    int getVehicleRigKind(Entity* entity) const;
    bool hasVehicleRigs() const;

    /// Builds a rig from every value of the settings; false for 1 or more than 32 wheels, a
    /// kind other than 1 or 2, a wheel index naming no wheel, an existing rig, a pending
    /// rebuild or no dynamic body.
    bool createVehicleRig(Entity* entity, const VehicleRigSettings& settings);
    bool sampleVehicleRig(Entity* entity, VehicleRigState& out) const;
    /// Tracked only: stores the inputs as given (non-finite values as 0).
    bool setTrackedRigInput(Entity* entity, float forward, float leftRatio, float rightRatio, float brake);
    /// Manual rigs: gear within -(reverse count)..(forward count) and a finite clutch friction.
    bool setVehicleRigTransmission(Entity* entity, int gear, float clutchFriction);
    /// Any rig: gear in range and clutch friction 0..1.
    bool selectVehicleRigGear(Entity* entity, int gear, float clutchFriction);
    bool resetVehicleRig(Entity* entity, const Math::Vector3& position, const Math::Quaternion& rotation);

    /// One ragdoll part.
    struct RagdollPartDesc {
        std::string name;
        /// An earlier part's index; anything else makes the part a root.
        int32_t parent = -1;
        Math::Vector3 position;
        Math::Quaternion rotation;
        Math::Vector3 jointPosition;
        float halfHeight = 0.12f;
        float radius = 0.08f;
        float mass = 3.0f;
        float swingLimitDegrees = 55.0f;
        float twistLimitDegrees = 35.0f;
        /// Only in powered ragdolls.
        bool kinematic = false;
        Math::Vector3 linearVelocity;
        Math::Vector3 angularVelocity;
    };

    struct RagdollPartState {
        Math::Vector3 position;
        Math::Vector3 linearVelocity;
        Math::Vector3 angularVelocity;
        Math::Quaternion rotation;
    };

    /// Collision and surface of a project ragdoll.
    struct ProjectRagdollSettings {
        uint32_t collisionLayer = 0;
        uint32_t collisionMask = 0xFFFFFFFFu;
        float friction = 0.68f;
        float restitution = 0.02f;
        float linearDamping = 0.12f;
        float angularDamping = 0.34f;
    };

    /// Capsule parts on swing-twist joints. Powered ragdolls may hold kinematic parts and
    /// raise no contacts; project ragdolls belong to `entity` (of this scene) with their own
    /// layer and mask. The process-wide id (from 32), or 0 on failure (no parts, non-finite
    /// part data, project limits).
    uint64_t createRagdoll(const std::vector<RagdollPartDesc>& parts, Entity* entity, bool powered,
        const ProjectRagdollSettings* project);
    /// Removes and frees one ragdoll; 0 and unknown ids are ignored.
    void destroyRagdoll(uint64_t id);
    /// Destroys every project ragdoll the entity owns.
    void destroyProjectRagdolls(Entity* entity);
    /// Ids of every ragdoll the entity owns.
    std::vector<uint64_t> ragdollsOf(const Entity* owner) const;
    size_t projectRagdollPartCount(Entity* entity, uint64_t id) const;
    bool readProjectRagdoll(Entity* entity, uint64_t id, RagdollPartState* out, size_t count) const;
    /// Motors towards one world matrix per part (kinematic parts are moved). Nothing for
    /// deltaTime <= 0, an unknown id or a wrong matrix count.
    void driveRagdollPose(uint64_t id, const std::vector<Math::Matrix4x4>& targets, float deltaTime, float strength);
    bool getRagdollVelocities(
        uint64_t id, std::vector<Math::Vector3>& linear, std::vector<Math::Vector3>& angular) const;
    bool getRagdollTransforms(uint64_t id, std::vector<Math::Matrix4x4>& out) const;
    void applyRagdollImpulse(uint64_t id, int part, const Math::Vector3& impulse, const Math::Vector3& point);
    /// Spring frequency of a part's joint motor (0 while off or unknown), for inspection.
    float ragdollMotorFrequency(uint64_t id, int part) const;

    /// Collision layer and mask of one project-ragdoll part body.
    struct ProjectRigRule {
        uint32_t collisionLayer = 0;
        uint32_t collisionMask = 0xFFFFFFFFu;
    };
    /// Records the rule of a project-ragdoll part body (by engine body id).
    void setProjectRigRule(uint32_t bodyId, const ProjectRigRule& rule) { m_projectRigRules[bodyId] = rule; }
    void clearProjectRigRule(uint32_t bodyId) { m_projectRigRules.erase(bodyId); }

    /// True for an entity that queries treat as a dead character (a character
    /// controller and a dead health view). Installed from the floor that knows health;
    /// unset, no entity is a dead character.
    using DeadCharacterTest = bool (*)(const Entity* entity);
    static void setDeadCharacterTest(DeadCharacterTest test);

    // Queries of the scene thread, in edit and play mode. They report entities of the
    // bodies built at the last flush. The gameplay family sees bodies without a
    // collision layer whatever the mask and hides dead characters unless bit 31 is
    // set; the collider family (`raycastColliders`, `castVolume`, `overlapVolume`)
    // sees only bodies with an entity and counts a missing layer as layer 0. Closest
    // forms clear `hit` first and return whether it holds a hit; all forms and
    // overlaps clear `hits` first and return their count. Invalid arguments (not
    // finite, non-positive distance or size, zero direction) give an empty result.
    // `ignoreEntity` is never reported, nor any collider under it in the hierarchy.

    /// Closest hit of a ray; convex shapes are solid, mesh back faces count.
    bool raycast(const Math::Vector3& origin, const Math::Vector3& direction, float maxDistance,
        PhysicsRaycastHit& hit, uint32_t layerMask = 0xFFFFFFFFu, bool includeTriggers = false,
        const Entity* ignoreEntity = nullptr) const;
    /// Every hit of a ray by distance; mesh back faces are skipped.
    uint32_t raycastAll(const Math::Vector3& origin, const Math::Vector3& direction, float maxDistance,
        std::vector<PhysicsRaycastHit>& hits, uint32_t layerMask = 0xFFFFFFFFu, bool includeTriggers = false,
        const Entity* ignoreEntity = nullptr) const;
    bool sphereCast(const Math::Vector3& origin, float radius, const Math::Vector3& direction, float maxDistance,
        PhysicsRaycastHit& hit, uint32_t layerMask = 0xFFFFFFFFu, bool includeTriggers = false,
        const Entity* ignoreEntity = nullptr) const;
    /// Start overlaps first (deepest first), then the sweep hits by distance.
    uint32_t sphereCastAll(const Math::Vector3& origin, float radius, const Math::Vector3& direction,
        float maxDistance, std::vector<PhysicsRaycastHit>& hits, uint32_t layerMask = 0xFFFFFFFFu,
        bool includeTriggers = false, const Entity* ignoreEntity = nullptr) const;
    /// Axis-aligned box; every half extent must be positive.
    bool boxCast(const Math::Vector3& origin, const Math::Vector3& halfExtents, const Math::Vector3& direction,
        float maxDistance, PhysicsRaycastHit& hit, uint32_t layerMask = 0xFFFFFFFFu, bool includeTriggers = false,
        const Entity* ignoreEntity = nullptr) const;
    uint32_t boxCastAll(const Math::Vector3& origin, const Math::Vector3& halfExtents,
        const Math::Vector3& direction, float maxDistance, std::vector<PhysicsRaycastHit>& hits,
        uint32_t layerMask = 0xFFFFFFFFu, bool includeTriggers = false, const Entity* ignoreEntity = nullptr) const;
    /// Upright capsule of total `height`; a sphere when the height leaves no cylinder.
    bool capsuleCast(const Math::Vector3& origin, float radius, float height, const Math::Vector3& direction,
        float maxDistance, PhysicsRaycastHit& hit, uint32_t layerMask = 0xFFFFFFFFu, bool includeTriggers = false,
        const Entity* ignoreEntity = nullptr) const;
    uint32_t capsuleCastAll(const Math::Vector3& origin, float radius, float height, const Math::Vector3& direction,
        float maxDistance, std::vector<PhysicsRaycastHit>& hits, uint32_t layerMask = 0xFFFFFFFFu,
        bool includeTriggers = false, const Entity* ignoreEntity = nullptr) const;
    /// Bodies touching the sphere, in traversal order (an entity may repeat).
    uint32_t overlapSphere(const Math::Vector3& center, float radius, std::vector<PhysicsOverlapHit>& hits,
        uint32_t layerMask = 0xFFFFFFFFu, bool includeTriggers = false, const Entity* ignoreEntity = nullptr) const;
    /// Half extents are raised to at least 0.001.
    uint32_t overlapBox(const Math::Vector3& center, const Math::Vector3& halfExtents,
        std::vector<PhysicsOverlapHit>& hits, uint32_t layerMask = 0xFFFFFFFFu, bool includeTriggers = false,
        const Entity* ignoreEntity = nullptr) const;
    bool raycastColliders(const Math::Vector3& origin, const Math::Vector3& direction, float maxDistance,
        PhysicsRaycastHit& hit, uint32_t layerMask = 0xFFFFFFFFu, bool includeTriggers = false,
        const Entity* ignoreEntity = nullptr) const;
    uint32_t raycastCollidersAll(const Math::Vector3& origin, const Math::Vector3& direction, float maxDistance,
        std::vector<PhysicsRaycastHit>& hits, uint32_t layerMask = 0xFFFFFFFFu, bool includeTriggers = false,
        const Entity* ignoreEntity = nullptr) const;
    /// The volume rotated (a degenerate rotation is the identity) and swept.
    bool castVolume(const PhysicsQueryVolume& volume, const Math::Vector3& position, const Math::Quaternion& rotation,
        const Math::Vector3& direction, float maxDistance, PhysicsRaycastHit& hit, uint32_t layerMask = 0xFFFFFFFFu,
        bool includeTriggers = false, const Entity* ignoreEntity = nullptr) const;
    uint32_t castVolumeAll(const PhysicsQueryVolume& volume, const Math::Vector3& position,
        const Math::Quaternion& rotation, const Math::Vector3& direction, float maxDistance,
        std::vector<PhysicsRaycastHit>& hits, uint32_t layerMask = 0xFFFFFFFFu, bool includeTriggers = false,
        const Entity* ignoreEntity = nullptr) const;
    uint32_t overlapVolume(const PhysicsQueryVolume& volume, const Math::Vector3& position,
        const Math::Quaternion& rotation, std::vector<PhysicsOverlapHit>& hits, uint32_t layerMask = 0xFFFFFFFFu,
        bool includeTriggers = false, const Entity* ignoreEntity = nullptr) const;

    struct PhysicsWorldImpl;
    /// Internal vehicle and ragdoll tables.
    struct VehicleTables;
    struct RagdollTables;

private:
    /// The engine world; null when not initialized.
    const PhysicsBackend::BackendWorld* backendWorld() const;
    PhysicsBackend::BackendWorld* backendWorld();
    const BodyRecord* recordOf(const Entity* entity) const;
    BodyRecord* recordOf(const Entity* entity);
    PhysicsBackend::ShapeRef buildRenderMeshShape(const PhysicsBodyDescription& collider,
        const Math::Vector3& worldScale, const Entity& entity, RigidbodyType type, Math::Vector3& pivot) const;

    Scene* m_scene;
    const PhysicsSceneBridge* m_bridge;
    std::unordered_map<UUID, BodyRecord> m_bodies;
    std::unordered_set<UUID> m_pendingRebuild;
    Math::Vector3 m_gravity {0.0f, -9.81f, 0.0f};
    float m_fixedTimeStep = 1.0f / 60.0f;
    float m_accumulator = 0.0f;
    bool m_initialized = false;
    std::unique_ptr<PhysicsWorldImpl> m_impl;
    uint64_t m_stepCount = 0;
    VehicleTables& vehicles();
    RagdollTables& ragdolls();
    /// Releases every vehicle, then every ragdoll (before the bodies go).
    void releaseVehiclesAndRagdolls();
    /// Gives every ragdoll part its owner's UUID and the owner's collider as it is now, for the
    /// pair checks and the friction and bounce of the coming steps.
    void refreshRagdollFilters();
    std::unique_ptr<VehicleTables> m_vehicles;
    std::unique_ptr<RagdollTables> m_ragdolls;
    std::unordered_map<uint32_t, ProjectRigRule> m_projectRigRules;
};

} // namespace Solvarin
