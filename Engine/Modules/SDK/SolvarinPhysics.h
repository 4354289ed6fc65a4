/* Game-module boundary, physics family: character capsules, bodies, mesh colliders, queries, ragdolls,
   body motion, collider bounds and vehicles. Plain C, like SolvarinModule.h. */
#ifndef SOLVARIN_PHYSICS_H
#define SOLVARIN_PHYSICS_H

#include "SolvarinModuleCore.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Character capsules ---- */

/* A character controller's capsule (12 bytes): height at least 0.05, radius at least 0.01. */
typedef struct SVCharacterCapsule {
    float height;
    float radius;
    uint32_t enabled; /* 0 or 1 */
} SVCharacterCapsule;

/* "Solvarin.CharacterCapsules" version 1. */
typedef struct SVCharacterCapsulesService {
    uint32_t size; /* 40 */
    uint32_t version;
    int32_t (*readCharacterCapsule)(
        uint64_t owner, uint64_t target, SVComponentHandle* out, SVCharacterCapsule* capsule);
    int32_t (*writeCharacterCapsule)(
        uint64_t owner, SVComponentHandle controller, const SVCharacterCapsule* capsule);
    int32_t (*resetCharacterMotion)(uint64_t owner, SVComponentHandle controller);
    /* Also clears the controller's motion. */
    int32_t (*writeCharacterCapsuleRelaxed)(
        uint64_t owner, SVComponentHandle controller, const SVCharacterCapsule* capsule);
} SVCharacterCapsulesService;

SV_STATIC_ASSERT(sizeof(SVCharacterCapsule) == 12 && offsetof(SVCharacterCapsule, enabled) == 8,
    "module ABI: SVCharacterCapsule layout");

/* ---- Bodies, characters and mesh colliders ---- */

/* "Solvarin.Bodies", "Solvarin.Characters" and "Solvarin.MeshColliders" records. Input records begin with
   their exact byte size; the callee zero-fills each output record before any check. */
typedef struct SVBodyDescription {
    uint32_t structSize; /* 120 */
    uint32_t motion;     /* 1 static, 2 dynamic, 3 kinematic */
    uint32_t shape;      /* 1 box, 2 sphere, 3 capsule, 4 ramp, 5 mesh (through MeshColliders.cook only) */
    /* below 32: 1 enabled, 2 gravity, 4 continuous collision, 8 allow sleep, 16 trigger */
    uint32_t flags;
    SVVec3 size;         /* full box or ramp extents */
    SVVec3 center;
    SVVec3 rotation;     /* Euler degrees */
    SVVec3 centerOfMassOffset;
    float radius;
    float height;
    float mass;          /* at least 0.01 */
    float linearDamping; /* 0 to 1 */
    float angularDamping;
    float friction;      /* not negative */
    float restitution;   /* 0 to 1 */
    uint32_t frictionCombine; /* 0 average, 1 min, 2 multiply, 3 max */
    uint32_t restitutionCombine;
    int32_t surfaceId;   /* not negative */
    uint32_t collisionLayer; /* 0 to 31 */
    uint32_t collisionMask;
    uint64_t ignoredEntity; /* an entity of the same scene whose contacts are ignored, 0 for none */
} SVBodyDescription;

typedef struct SVBodyState {
    uint32_t enabled;
    uint32_t hasVelocity;
    uint32_t rebuildPending;
    uint32_t removalPending;
    SVVec3 linearVelocity;
    SVVec3 angularVelocity;
} SVBodyState;

typedef struct SVCharacterDescription {
    uint32_t structSize; /* 68 */
    uint32_t flags;      /* below 32: 1 enabled, 2 gravity, 4 step, 8 slope limit, 16 snap to ground */
    uint32_t collisionMask;
    float radius;        /* at least 0.01, above skinWidth */
    float height;        /* at least 0.05 and 2 x radius */
    float skinWidth;
    float moveSpeed;
    float acceleration;
    float airAcceleration;
    float jumpSpeed;
    float gravity;
    float maxFallSpeed;
    float groundSnapSpeed;
    float stepOffset;
    float slopeLimit;    /* degrees, below 90 */
    float slopeSlideSpeed;
    float groundCheckDistance;
} SVCharacterDescription;

typedef struct SVCharacterState {
    SVVec3 velocity;
    SVVec3 groundNormal;
    uint32_t grounded;
    uint32_t enabled;
    uint32_t useInput;
} SVCharacterState;

typedef struct SVCollisionMeshDescription {
    uint32_t structSize; /* 48 */
    uint32_t kind;       /* 1 triangle mesh (static bodies only), 2 convex hull */
    /* a module render resource whose mesh gives the geometry, or 0 for the fields below */
    uint64_t source;
    const SVVec3* vertices;
    uint64_t vertexCount; /* 3 to 262144; at most 4096 for a hull */
    const uint32_t* indices; /* three per triangle; none for a hull */
    uint64_t indexCount;  /* at most 786432 */
} SVCollisionMeshDescription;

/* status 0 success (empty message), 1 invalid request, 2 cooking rejected the geometry, 3 the scaled shape
   was rejected or the call failed. */
typedef struct SVColliderCookResult {
    uint32_t status;
    char message[192];
} SVColliderCookResult;

typedef struct SVCollisionMeshInfo {
    uint32_t kind;
    uint32_t reserved;
    uint64_t vertexCount;
    uint64_t indexCount;
    SVVec3 boundsMin;
    SVVec3 boundsMax;
} SVCollisionMeshInfo;

/* "Solvarin.Bodies" version 1: the PhysicsCollider and Rigidbody of an entity; 1 success, 0 refused. */
typedef struct SVBodiesService {
    uint32_t size; /* 40 */
    uint32_t version;
    uint32_t (*configure)(uint64_t entity, const SVBodyDescription* description);
    uint32_t (*describe)(uint64_t entity, SVBodyDescription* out);
    uint32_t (*state)(uint64_t entity, SVBodyState* out);
    uint32_t (*remove)(uint64_t entity);
} SVBodiesService;

/* "Solvarin.Characters" version 1: the CharacterController of an entity; 1 success, 0 refused. */
typedef struct SVCharactersService {
    uint32_t size; /* 56 */
    uint32_t version;
    uint32_t (*configure)(uint64_t entity, const SVCharacterDescription* description);
    uint32_t (*describe)(uint64_t entity, SVCharacterDescription* out);
    uint32_t (*state)(uint64_t entity, SVCharacterState* out);
    uint32_t (*move)(uint64_t entity, SVVec3 direction, uint32_t jump);
    uint32_t (*setVelocity)(uint64_t entity, SVVec3 velocity);
    uint32_t (*remove)(uint64_t entity);
} SVCharactersService;

/* "Solvarin.MeshColliders" version 1: cooked mesh colliders. read answers -1 for invalid arguments, 1 copied
   (or a size query with every buffer null and capacity 0), 0 when a buffer is missing or too small. */
typedef struct SVMeshCollidersService {
    uint32_t size; /* 32 */
    uint32_t version;
    uint32_t (*cook)(uint64_t entity, const SVBodyDescription* body, const SVCollisionMeshDescription* mesh,
        SVColliderCookResult* result);
    uint32_t (*info)(uint64_t entity, SVCollisionMeshInfo* out);
    int32_t (*read)(uint64_t entity, SVCollisionMeshInfo* info, SVVec3* vertices, size_t vertexCapacity,
        uint32_t* indices, size_t indexCapacity);
} SVMeshCollidersService;

SV_STATIC_ASSERT(sizeof(SVBodyDescription) == 120 && offsetof(SVBodyDescription, size) == 16
        && offsetof(SVBodyDescription, centerOfMassOffset) == 52 && offsetof(SVBodyDescription, radius) == 64
        && offsetof(SVBodyDescription, frictionCombine) == 92
        && offsetof(SVBodyDescription, collisionMask) == 108
        && offsetof(SVBodyDescription, ignoredEntity) == 112,
    "module ABI: SVBodyDescription layout");
SV_STATIC_ASSERT(sizeof(SVBodyState) == 40 && offsetof(SVBodyState, linearVelocity) == 16
        && offsetof(SVBodyState, angularVelocity) == 28,
    "module ABI: SVBodyState layout");
SV_STATIC_ASSERT(sizeof(SVCharacterDescription) == 68 && offsetof(SVCharacterDescription, radius) == 12
        && offsetof(SVCharacterDescription, slopeLimit) == 56
        && offsetof(SVCharacterDescription, groundCheckDistance) == 64,
    "module ABI: SVCharacterDescription layout");
SV_STATIC_ASSERT(sizeof(SVCharacterState) == 36 && offsetof(SVCharacterState, grounded) == 24
        && offsetof(SVCharacterState, useInput) == 32,
    "module ABI: SVCharacterState layout");
SV_STATIC_ASSERT(sizeof(SVCollisionMeshDescription) == 48 && offsetof(SVCollisionMeshDescription, source) == 8
        && offsetof(SVCollisionMeshDescription, vertices) == 16
        && offsetof(SVCollisionMeshDescription, indices) == 32
        && offsetof(SVCollisionMeshDescription, indexCount) == 40,
    "module ABI: SVCollisionMeshDescription layout");
SV_STATIC_ASSERT(sizeof(SVColliderCookResult) == 196 && offsetof(SVColliderCookResult, message) == 4,
    "module ABI: SVColliderCookResult layout");
SV_STATIC_ASSERT(sizeof(SVCollisionMeshInfo) == 48 && offsetof(SVCollisionMeshInfo, vertexCount) == 8
        && offsetof(SVCollisionMeshInfo, boundsMin) == 24 && offsetof(SVCollisionMeshInfo, boundsMax) == 36,
    "module ABI: SVCollisionMeshInfo layout");
SV_STATIC_ASSERT(sizeof(SVBodiesService) == 40 && sizeof(SVCharactersService) == 56
        && sizeof(SVMeshCollidersService) == 32,
    "module ABI: body, character and mesh collider tables");

/* ---- Physics queries, ragdolls, body motion and collider bounds ---- */

/* Physics query records. Casts report SVRaycastHit; overlaps SVOverlapHit. */
#define SV_PHYSICS_QUERY_RAY 1u
#define SV_PHYSICS_QUERY_SPHERE 2u
#define SV_PHYSICS_QUERY_BOX 3u
#define SV_PHYSICS_QUERY_CAPSULE 4u

typedef struct SVPhysicsQuery {
    uint32_t size;          /* 80 */
    uint32_t kind;          /* SV_PHYSICS_QUERY_* */
    float halfExtents[3];   /* box */
    float radius;           /* sphere, capsule */
    float height;           /* capsule, total; at least twice the radius */
    float origin[3];        /* ray origin, sweep start, overlap centre */
    float direction[3];     /* casts: any non-zero length */
    float maxDistance;      /* casts: above 0 */
    uint32_t layerMask;
    uint32_t reserved0;
    uint64_t ignoreEntity;  /* never reported, nor the colliders under it; 0 for none */
    uint32_t includeTriggers; /* 0 or 1 */
    uint32_t reserved1;
} SVPhysicsQuery;

typedef struct SVShapeQuery {
    uint32_t size;          /* 96 */
    uint32_t kind;          /* sphere, box or capsule */
    float halfExtents[3];
    float radius;
    float height;
    float origin[3];
    float direction[3];     /* casts only */
    float rotation[4];      /* x, y, z, w; any non-zero length */
    float maxDistance;      /* casts only */
    uint32_t layerMask;
    uint32_t reserved0;
    uint64_t ignoreEntity;
    uint32_t includeTriggers;
    uint32_t reserved1;
} SVShapeQuery;

typedef struct SVOverlapHit {
    uint64_t entity;
    float point[3];
    float normal[3];        /* (0, 0, 0) when undefined */
    float penetrationDepth;
    uint32_t isTrigger;
} SVOverlapHit;

/* "Solvarin.PhysicsQueries" version 1. Every slot answers 1 success, 0 no hit or capacity too small,
   -1 refused; list slots set *count first and answer the count alone for null hits. Casts come by
   distance (ties by entity handle), overlaps by entity handle. */
typedef struct SVPhysicsQueriesService {
    uint32_t size; /* 32 */
    uint32_t version;
    int32_t (*cast)(uint64_t caller, const SVPhysicsQuery* query, SVRaycastHit* out);
    int32_t (*castAll)(uint64_t caller, const SVPhysicsQuery* query, SVRaycastHit* hits, uint64_t capacity,
        uint64_t* count);
    int32_t (*overlap)(uint64_t caller, const SVPhysicsQuery* query, SVOverlapHit* hits, uint64_t capacity,
        uint64_t* count);
} SVPhysicsQueriesService;

/* "Solvarin.RayQueries" version 1: rays (kind 1) of the collider filter. */
typedef struct SVRayQueriesService {
    uint32_t size; /* 24 */
    uint32_t version;
    int32_t (*raycastColliders)(uint64_t caller, const SVPhysicsQuery* query, SVRaycastHit* out);
    int32_t (*raycastCollidersAll)(uint64_t caller, const SVPhysicsQuery* query, SVRaycastHit* hits,
        uint64_t capacity, uint64_t* count);
} SVRayQueriesService;

/* "Solvarin.ShapeQueries" version 1: rotated shapes of the collider filter. */
typedef struct SVShapeQueriesService {
    uint32_t size; /* 32 */
    uint32_t version;
    int32_t (*castShape)(uint64_t caller, const SVShapeQuery* query, SVRaycastHit* out);
    int32_t (*castShapeAll)(uint64_t caller, const SVShapeQuery* query, SVRaycastHit* hits, uint64_t capacity,
        uint64_t* count);
    int32_t (*overlapShape)(uint64_t caller, const SVShapeQuery* query, SVOverlapHit* hits, uint64_t capacity,
        uint64_t* count);
} SVShapeQueriesService;

SV_STATIC_ASSERT(sizeof(SVPhysicsQuery) == 80 && offsetof(SVPhysicsQuery, radius) == 20
        && offsetof(SVPhysicsQuery, origin) == 28 && offsetof(SVPhysicsQuery, direction) == 40
        && offsetof(SVPhysicsQuery, maxDistance) == 52 && offsetof(SVPhysicsQuery, layerMask) == 56
        && offsetof(SVPhysicsQuery, ignoreEntity) == 64 && offsetof(SVPhysicsQuery, includeTriggers) == 72,
    "module ABI: SVPhysicsQuery layout");
SV_STATIC_ASSERT(sizeof(SVShapeQuery) == 96 && offsetof(SVShapeQuery, rotation) == 52
        && offsetof(SVShapeQuery, maxDistance) == 68 && offsetof(SVShapeQuery, layerMask) == 72
        && offsetof(SVShapeQuery, ignoreEntity) == 80 && offsetof(SVShapeQuery, includeTriggers) == 88,
    "module ABI: SVShapeQuery layout");
SV_STATIC_ASSERT(sizeof(SVOverlapHit) == 40 && offsetof(SVOverlapHit, penetrationDepth) == 32,
    "module ABI: SVOverlapHit is 40 bytes");
SV_STATIC_ASSERT(sizeof(SVPhysicsQueriesService) == 32 && sizeof(SVRayQueriesService) == 24
        && sizeof(SVShapeQueriesService) == 32,
    "module ABI: physics query tables");

/* Module ragdoll records. */
typedef struct SVRagdollPartDescription {
    int32_t parent;          /* -1 for part 0, else an earlier part */
    SVVec3 position;         /* world; components within 1000000 */
    SVVec3 jointPosition;    /* world joint to the parent; within 1000000 */
    SVQuaternion rotation;   /* any usable length; normalised */
    float radius;            /* 0.025 to 10000 */
    float halfHeight;        /* 0.01 to 10000, half the cylinder */
    float mass;              /* 0.25 to 1000000 */
    float swingLimitDegrees; /* 5 to 175 */
    float twistLimitDegrees; /* 3 to 175 */
    SVVec3 linearVelocity;   /* within 10000 */
    SVVec3 angularVelocity;  /* within 10000 */
} SVRagdollPartDescription;

typedef struct SVRagdollDescription {
    uint32_t structSize;     /* 48 */
    uint32_t collisionLayer; /* 0 to 31 */
    uint32_t collisionMask;
    float friction;          /* 0 to 1000000 */
    float restitution;       /* 0 to 1 */
    float linearDamping;     /* 0 to 1 */
    float angularDamping;    /* 0 to 1 */
    uint32_t reserved;
    const SVRagdollPartDescription* parts;
    uint64_t partCount;      /* 1 to 64 */
} SVRagdollDescription;

typedef struct SVRagdollPartState {
    SVVec3 position;
    SVQuaternion rotation;
    SVVec3 linearVelocity;
    SVVec3 angularVelocity;
} SVRagdollPartState;

/* "Solvarin.Ragdolls" version 1: ragdolls an entity owns. create answers the ragdoll id or 0;
   readParts 1 done (the count alone for null out), 0 array too small, -1 refused; the rest 1 or 0. */
typedef struct SVRagdollsService {
    uint32_t size; /* 40 */
    uint32_t version;
    uint64_t (*create)(uint64_t entity, const SVRagdollDescription* description);
    int32_t (*readParts)(uint64_t entity, uint64_t ragdollId, SVRagdollPartState* out, size_t capacity,
        size_t* outCount);
    uint32_t (*applyImpulse)(
        uint64_t entity, uint64_t ragdollId, uint32_t part, SVVec3 impulse, SVVec3 point);
    uint32_t (*destroy)(uint64_t entity, uint64_t ragdollId);
} SVRagdollsService;

/* A body's motion; `motion` is 1 static, 2 dynamic, 3 kinematic. */
typedef struct SVBodyMotionSnapshot {
    SVVec3 position;
    SVVec3 centerOfMass;
    SVQuaternion rotation;
    SVVec3 linearVelocity;
    SVVec3 angularVelocity;
    SVVec3 pointVelocity;   /* of the body at the sampled point */
    uint32_t motion;
    uint32_t awake;
} SVBodyMotionSnapshot;

/* "Solvarin.BodyMotion" version 1: 1 done, 0 refused. teleport and setMotion move dynamic bodies only. */
typedef struct SVBodyMotionService {
    uint32_t size; /* 32 */
    uint32_t version;
    uint32_t (*sample)(uint64_t entity, SVVec3 point, SVBodyMotionSnapshot* out);
    uint32_t (*teleport)(uint64_t entity, SVVec3 position, SVQuaternion rotation, uint32_t keepVelocity);
    uint32_t (*setMotion)(uint64_t entity, SVVec3 pivot, SVVec3 linearVelocity, SVVec3 angularVelocity);
} SVBodyMotionService;

typedef struct SVColliderBounds {
    SVComponentHandle collider;
    SVVec3 center;
    SVVec3 size;
    uint32_t trigger;
    uint32_t reserved; /* 0 */
} SVColliderBounds;

typedef struct SVBoxColliderUpdate {
    uint32_t structSize; /* 32 */
    SVVec3 center;
    SVVec3 size;         /* every component above 0 */
    uint32_t trigger;    /* 0 or 1 */
} SVBoxColliderUpdate;

typedef struct SVColliderState {
    float height;
    uint32_t enabled;
} SVColliderState;

/* "Solvarin.ColliderBounds" version 1 (24 bytes: read, setBox) and 2 (all four): 1 done, 0 refused. */
typedef struct SVColliderBoundsService {
    uint32_t size; /* 24 at version 1, 40 at version 2 */
    uint32_t version;
    uint32_t (*read)(uint64_t owner, uint64_t target, SVColliderBounds* out);
    uint32_t (*setBox)(uint64_t owner, SVComponentHandle collider, const SVBoxColliderUpdate* update);
    uint32_t (*readState)(uint64_t owner, SVComponentHandle collider, SVColliderState* out);
    uint32_t (*setEnabled)(uint64_t owner, SVComponentHandle collider, int32_t enabled);
} SVColliderBoundsService;

SV_STATIC_ASSERT(sizeof(SVRagdollPartDescription) == 88
        && offsetof(SVRagdollPartDescription, jointPosition) == 16
        && offsetof(SVRagdollPartDescription, rotation) == 28
        && offsetof(SVRagdollPartDescription, radius) == 44
        && offsetof(SVRagdollPartDescription, twistLimitDegrees) == 60
        && offsetof(SVRagdollPartDescription, angularVelocity) == 76,
    "module ABI: SVRagdollPartDescription layout");
SV_STATIC_ASSERT(sizeof(SVRagdollDescription) == 48 && offsetof(SVRagdollDescription, angularDamping) == 24
        && offsetof(SVRagdollDescription, parts) == 32 && offsetof(SVRagdollDescription, partCount) == 40,
    "module ABI: SVRagdollDescription layout");
SV_STATIC_ASSERT(sizeof(SVRagdollPartState) == 52 && offsetof(SVRagdollPartState, linearVelocity) == 28,
    "module ABI: SVRagdollPartState is 52 bytes");
SV_STATIC_ASSERT(sizeof(SVBodyMotionSnapshot) == 84 && offsetof(SVBodyMotionSnapshot, rotation) == 24
        && offsetof(SVBodyMotionSnapshot, pointVelocity) == 64 && offsetof(SVBodyMotionSnapshot, awake) == 80,
    "module ABI: SVBodyMotionSnapshot layout");
SV_STATIC_ASSERT(sizeof(SVColliderBounds) == 48 && offsetof(SVColliderBounds, size) == 28
        && offsetof(SVColliderBounds, trigger) == 40,
    "module ABI: SVColliderBounds layout");
SV_STATIC_ASSERT(sizeof(SVBoxColliderUpdate) == 32 && offsetof(SVBoxColliderUpdate, trigger) == 28,
    "module ABI: SVBoxColliderUpdate is 32 bytes");
SV_STATIC_ASSERT(sizeof(SVColliderState) == 8 && sizeof(SVRagdollsService) == 40
        && sizeof(SVBodyMotionService) == 32 && sizeof(SVColliderBoundsService) == 40,
    "module ABI: ragdoll, body motion and collider bounds tables");

/* ---- Vehicles ---- */

/* "Solvarin.Vehicles" records. Every f32 a module passes must be finite; counts are followed by 4
   bytes that are not examined. */
typedef struct SVVehicleCurvePoint {
    float x, y;
} SVVehicleCurvePoint;

/* Empty (count 0) keeps the physics world's default; else 2 to 64 points, x and y not negative, x
   strictly increasing; a normalised curve also runs from x 0 to x 1. */
typedef struct SVVehicleCurve {
    const SVVehicleCurvePoint* points;
    uint32_t count;
    uint32_t reserved;
} SVVehicleCurve;

/* Engine and transmission. automatic 0 manual, 1 automatic (needs a reverse gear, minRPM <= shiftDownRPM
   and shiftUpRPM < maxRPM). Forward ratios positive, reverse ratios negative. */
typedef struct SVVehicleDrive {
    float maxTorque;
    float minRPM;
    float maxRPM;
    float inertia;
    float angularDamping;
    float shiftUpRPM;
    float shiftDownRPM;
    float switchTime;
    float clutchReleaseTime;
    float switchLatency;
    float clutchStrength;
    uint32_t automatic;
    const float* gearRatios;
    uint32_t gearCount; /* 1 to 16 */
    uint32_t reserved0;
    const float* reverseGearRatios;
    uint32_t reverseGearCount; /* 0 to 16 */
    uint32_t reserved1;
    SVVehicleCurve torqueCurve; /* normalised */
} SVVehicleDrive;

typedef struct SVVehicleWheel {
    SVVec3 position; /* body space */
    float radius;    /* at least the description's collisionRadius */
    float width;
    float suspensionMinLength;
    float suspensionMaxLength;
    float suspensionFrequency;
    float suspensionDamping;
    float inertia;
    float angularDamping;
    float maxSteerAngle; /* degrees, 0 to 89.9 */
    float maxBrakeTorque;
    float maxHandBrakeTorque;
    SVVehicleCurve longitudinalFriction;
    SVVehicleCurve lateralFriction;
    float trackLongitudinalFriction; /* tracked rigs */
    float trackLateralFriction;
} SVVehicleWheel;

/* Wheeled rigs. Wheel indices -1 (none) or below the wheel count, never both -1, each wheel in at most
   one differential; the engineTorqueRatio values add up to 1. */
typedef struct SVVehicleDifferential {
    int32_t leftWheel;
    int32_t rightWheel;
    float differentialRatio;
    float leftRightSplit;
    float limitedSlipRatio;
    float engineTorqueRatio;
} SVVehicleDifferential;

typedef struct SVVehicleAntiRollBar {
    uint32_t leftWheel;
    uint32_t rightWheel;
    float stiffness;
} SVVehicleAntiRollBar;

/* Tracked rigs: the two tracks together hold every wheel exactly once. */
typedef struct SVVehicleTrack {
    const uint32_t* wheels;
    uint32_t wheelCount;
    uint32_t drivenWheel; /* one of this track's wheels */
    float inertia;
    float angularDamping;
    float maxBrakeTorque;
    float differentialRatio;
} SVVehicleTrack;

enum { SV_VEHICLE_WHEELED = 1, SV_VEHICLE_TRACKED = 2 };
typedef struct SVVehicleDescription {
    uint32_t size; /* 232 */
    uint32_t kind;
    SVVehicleDrive drive;
    const SVVehicleWheel* wheels;
    uint32_t wheelCount; /* 2 to 32 */
    uint32_t reserved0;
    const SVVehicleDifferential* differentials;
    uint32_t differentialCount; /* wheeled 1 to 32, tracked 0 */
    uint32_t reserved1;
    const SVVehicleAntiRollBar* antiRollBars;
    uint32_t antiRollBarCount; /* 0 to 32 */
    uint32_t reserved2;
    SVVehicleTrack leftTrack;
    SVVehicleTrack rightTrack;
    float maxPitchRollAngle; /* degrees, 0 to 180 */
    float collisionRadius;   /* of the sphere each wheel casts against the ground */
    float differentialLimitedSlipRatio;
    uint32_t reserved;
} SVVehicleDescription;

typedef struct SVVehicleState {
    uint32_t kind;
    uint32_t wheelCount;
    float engineRPM;
    float speed;
    float clutchFriction;
    int32_t currentGear; /* negative reverse, 0 neutral */
    uint32_t wheelsInContact;
    uint32_t switchingGear;
    float leftTrackSpeed; /* 0 for wheeled rigs */
    float rightTrackSpeed;
    SVVec3 linearVelocity;
    SVVec3 angularVelocity;
} SVVehicleState;

/* World space; contact fields 0 when not in contact, slips 0 for tracked rigs. */
typedef struct SVVehicleWheelState {
    SVVec3 position;
    SVQuaternion rotation;
    SVVec3 contactPosition;
    SVVec3 contactNormal;
    float angle;
    float angularVelocity;
    float steerAngle;
    float suspensionLength;
    float suspensionImpulse;
    float longitudinalSlip;
    float lateralSlip;
    uint32_t inContact;
} SVVehicleWheelState;

/* "Solvarin.Vehicles" version 1, on the rigid body of the entity each slot names. Slots answer 1 done, 0
   refused; sampleVehicle answers 1 (with null wheels: the count), 0 when capacity is below the count
   (state and count filled, wheels untouched) and -1 refused. */
typedef struct SVVehiclesService {
    uint32_t size; /* 64 */
    uint32_t version;
    int32_t (*createVehicle)(uint64_t entity, const SVVehicleDescription* description);
    int32_t (*setWheeledInput)(uint64_t entity, float forward, float right, float brake, float handBrake);
    int32_t (*setTrackedInput)(
        uint64_t entity, float forward, float leftRatio, float rightRatio, float brake);
    int32_t (*setTransmission)(uint64_t entity, int32_t gear, float clutch);
    int32_t (*sampleVehicle)(
        uint64_t entity, SVVehicleState* state, SVVehicleWheelState* wheels, size_t capacity, size_t* count);
    int32_t (*resetVehicle)(uint64_t entity, SVVec3 position, SVQuaternion rotation);
    int32_t (*removeVehicle)(uint64_t entity);
} SVVehiclesService;

/* "Solvarin.VehicleGear" version 1: a gear in either transmission mode. */
typedef struct SVVehicleGearService {
    uint32_t size; /* 16 */
    uint32_t version;
    int32_t (*selectGear)(uint64_t entity, int32_t gear, float clutch);
} SVVehicleGearService;

SV_STATIC_ASSERT(sizeof(SVVehicleCurve) == 16 && sizeof(SVVehicleDrive) == 96
        && offsetof(SVVehicleDrive, automatic) == 44 && offsetof(SVVehicleDrive, gearRatios) == 48
        && offsetof(SVVehicleDrive, reverseGearRatios) == 64 && offsetof(SVVehicleDrive, torqueCurve) == 80,
    "module ABI: vehicle drive layout");
SV_STATIC_ASSERT(sizeof(SVVehicleWheel) == 96 && offsetof(SVVehicleWheel, radius) == 12
        && offsetof(SVVehicleWheel, longitudinalFriction) == 56
        && offsetof(SVVehicleWheel, lateralFriction) == 72
        && offsetof(SVVehicleWheel, trackLongitudinalFriction) == 88,
    "module ABI: vehicle wheel layout");
SV_STATIC_ASSERT(sizeof(SVVehicleDifferential) == 24 && sizeof(SVVehicleAntiRollBar) == 12
        && sizeof(SVVehicleTrack) == 32 && offsetof(SVVehicleTrack, inertia) == 16,
    "module ABI: vehicle differential, anti-roll bar and track layout");
SV_STATIC_ASSERT(sizeof(SVVehicleDescription) == 232 && offsetof(SVVehicleDescription, drive) == 8
        && offsetof(SVVehicleDescription, wheels) == 104
        && offsetof(SVVehicleDescription, differentials) == 120
        && offsetof(SVVehicleDescription, antiRollBars) == 136
        && offsetof(SVVehicleDescription, leftTrack) == 152
        && offsetof(SVVehicleDescription, rightTrack) == 184
        && offsetof(SVVehicleDescription, maxPitchRollAngle) == 216,
    "module ABI: SVVehicleDescription layout");
SV_STATIC_ASSERT(sizeof(SVVehicleState) == 64 && offsetof(SVVehicleState, linearVelocity) == 40
        && sizeof(SVVehicleWheelState) == 84 && offsetof(SVVehicleWheelState, contactPosition) == 28
        && offsetof(SVVehicleWheelState, angle) == 52 && offsetof(SVVehicleWheelState, inContact) == 80,
    "module ABI: vehicle state records");
SV_STATIC_ASSERT(sizeof(SVVehiclesService) == 64 && sizeof(SVVehicleGearService) == 16,
    "module ABI: vehicle service tables");

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* SOLVARIN_PHYSICS_H */
