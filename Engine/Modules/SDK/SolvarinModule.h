/* The game-module boundary: every record and table the engine and a game module exchange.
   Plain C (C11 and C++20), no engine include; a module builds against this header alone. */
#ifndef SOLVARIN_MODULE_H
#define SOLVARIN_MODULE_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#define SV_EXTERN_C extern "C"
#define SV_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
#else
#define SV_EXTERN_C
#define SV_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#endif

/* Marks an entry point the engine looks up by name. */
#define SV_MODULE_EXPORT SV_EXTERN_C __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Catalog header: returned by the module query and every registration query ---- */

typedef struct SVModuleCatalog {
    uint32_t size;     /* 32 */
    uint32_t version;
    const char* module;
    uint32_t count;
    uint32_t reserved;
    const void* entries;
} SVModuleCatalog;

SV_STATIC_ASSERT(sizeof(SVModuleCatalog) == 32, "module ABI: SVModuleCatalog is 32 bytes");
SV_STATIC_ASSERT(offsetof(SVModuleCatalog, module) == 8 && offsetof(SVModuleCatalog, count) == 16
        && offsetof(SVModuleCatalog, entries) == 24,
    "module ABI: SVModuleCatalog layout");

typedef const SVModuleCatalog* (*SVModuleQueryFn)(uint32_t version);

/* ---- Loader records: module query, project services, manifests, host core ---- */

/* ABI version the host passes to `solvarin_module_query` and expects back in its catalog. */
#define SV_MODULE_QUERY_VERSION 2u
/* Version the host passes to `solvarin_module_services_query`. */
#define SV_MODULE_SERVICES_VERSION 1u
/* Limits the loader applies to the two catalogs and to service tables. */
#define SV_MODULE_MAX_COMPONENTS 4096u
#define SV_MODULE_MAX_SERVICES 256u
#define SV_SERVICE_TABLE_MIN_SIZE 8u
#define SV_SERVICE_TABLE_MAX_SIZE 1048576u

/* Every host and project service table begins with this header. */
typedef struct SVServiceTableHeader {
    uint32_t size;    /* byte size of the whole table */
    uint32_t version;
} SVServiceTableHeader;

SV_STATIC_ASSERT(sizeof(SVServiceTableHeader) == 8, "module ABI: SVServiceTableHeader is 8 bytes");

/* One entry of the project-service catalog. */
typedef struct SVProjectServiceDescriptor {
    uint32_t size;       /* 32 */
    uint32_t version;    /* non-zero */
    const char* id;      /* begins with the module id and "." */
    const void* table;   /* begins with an SVServiceTableHeader of tableSize and version */
    uint64_t tableSize;  /* SV_SERVICE_TABLE_MIN_SIZE .. SV_SERVICE_TABLE_MAX_SIZE */
} SVProjectServiceDescriptor;

SV_STATIC_ASSERT(sizeof(SVProjectServiceDescriptor) == 32, "module ABI: SVProjectServiceDescriptor is 32 bytes");
SV_STATIC_ASSERT(offsetof(SVProjectServiceDescriptor, id) == 8 && offsetof(SVProjectServiceDescriptor, table) == 16
        && offsetof(SVProjectServiceDescriptor, tableSize) == 24,
    "module ABI: SVProjectServiceDescriptor layout");

/* Entry point names the loader looks up. */
#define SV_MODULE_QUERY_SYMBOL "solvarin_module_query"
#define SV_MODULE_SERVICES_QUERY_SYMBOL "solvarin_module_services_query"

/* Required: answers SV_MODULE_QUERY_VERSION with the module's component descriptors.
   Optional: answers SV_MODULE_SERVICES_VERSION with SVProjectServiceDescriptor entries. */
typedef const SVModuleCatalog* (*SVModuleServicesQueryFn)(uint32_t version);

/* The tagged value exchanged with module field getters and setters (48 bytes); the host zero-fills it
   before a getter call. Kinds: 1 bool, 2 integer, 3 number, 4 text, 5 vector, 6 entity reference,
   9 asset reference. */
typedef struct SVValue {
    uint32_t kind;
    uint32_t reserved;
    int64_t integer;    /* booleans (0 or 1) and integers */
    double number;
    const char* text;   /* text, entity and asset references; owned by whoever filled the value */
    float vector[3];
    uint32_t padding;
} SVValue;

SV_STATIC_ASSERT(sizeof(SVValue) == 48, "module ABI: SVValue is 48 bytes");
SV_STATIC_ASSERT(offsetof(SVValue, integer) == 8 && offsetof(SVValue, number) == 16
        && offsetof(SVValue, text) == 24 && offsetof(SVValue, vector) == 32,
    "module ABI: SVValue layout");

/* Names one component across the boundary: module entity handle (0: none) and component instance id. */
typedef struct SVComponentHandle {
    uint64_t entity;
    uint64_t component;
} SVComponentHandle;

SV_STATIC_ASSERT(sizeof(SVComponentHandle) == 16, "module ABI: SVComponentHandle is 16 bytes");

/* The impact-screen feedback's state between frames, handed to a project service that may change it */
/* (24 bytes, game-module ABI). */
typedef struct SVImpactScreenState {
    /* Damage revision of the player's health seen last. */
    uint64_t damageRevisionSeen;
    float flashLevel;
    float flashStrength;
    /* 0 or 1. */
    uint32_t initialised;
    /* Zero after a reset; kept as an accepted service answer leaves it. */
    uint32_t reserved;
} SVImpactScreenState;

SV_STATIC_ASSERT(sizeof(SVImpactScreenState) == 24, "module ABI: SVImpactScreenState is 24 bytes");

#pragma pack(push, 4)
/* What a project impact-screen service is told each frame (28 bytes, game-module ABI). */
typedef struct SVImpactScreenInput {
    uint64_t damageRevision;
    /* Amount of the last damage the player's health took. */
    float lastDamage;
    float currentHealth;
    float maximumHealth;
    /* Seconds, as the renderer passed them. */
    float time;
    float step;
} SVImpactScreenInput;
#pragma pack(pop)

SV_STATIC_ASSERT(sizeof(SVImpactScreenInput) == 28, "module ABI: SVImpactScreenInput is 28 bytes");

/* A project service's answer (12 bytes); each value from 0 to 1. */
typedef struct SVImpactScreenOutput {
    float intensity;
    float pulse;
    float variation;
} SVImpactScreenOutput;

SV_STATIC_ASSERT(sizeof(SVImpactScreenOutput) == 12, "module ABI: SVImpactScreenOutput is 12 bytes");

/* A project's impact-screen service table (version 1, at least 16 bytes). */
typedef struct SVImpactScreenService {
    /* The table's header words; not read by the host. */
    uint32_t header[2];
    /* 1 for success; may change the state. */
    int32_t (*sample)(
        const SVImpactScreenInput* input, SVImpactScreenState* state, SVImpactScreenOutput* output);
} SVImpactScreenService;

SV_STATIC_ASSERT(sizeof(SVImpactScreenService) == 16, "module ABI: the sample function sits at byte 8");

/* A game module's full-screen colour filter for one camera (72 bytes, little-endian, game-module ABI). The */
/* renderer receives the fields from `luminanceWeights` on unchanged. */
typedef struct SVCameraFilter {
    /* Must be 72. */
    uint32_t size;
    /* 0 or 1; a filter with 0 is stored but never applies. */
    uint32_t enabled;
    float luminanceWeights[3];
    float luminanceExponent;
    float colorOffset[3];
    float colorScale[3];
    float blendAmount;
    float rangeLow;
    float rangeHigh;
    float boundLimit;
    float boundBias;
    float boundExtent;
} SVCameraFilter;

SV_STATIC_ASSERT(sizeof(SVCameraFilter) == 72, "module ABI: SVCameraFilter is 72 bytes");

/* A camera's filter as it is in effect now (120 bytes); the layout of the camera's filter slot. */
typedef struct SVCameraFilterState {
    /* The stored filter, or the default filter when the camera has none. */
    SVCameraFilter filter;
    /* The component the filter belongs to; {0, 0} when none. */
    SVComponentHandle source;
    /* The optional second component; {0, 0} when none. */
    SVComponentHandle holder;
    /* 0 when the camera has no filter. */
    uint64_t revision;
    /* 1 when the filter applies now; computed on every read, never stored. */
    uint32_t active;
    uint32_t reserved;
} SVCameraFilterState;

SV_STATIC_ASSERT(sizeof(SVCameraFilterState) == 120, "module ABI: SVCameraFilterState is 120 bytes");

/* Head of a checkpoint save, handed unchanged to game modules, so its layout */
/* is fixed: texts are NUL-terminated inside their fields. */
typedef struct SVSaveMetadata {
    uint32_t structSize; /* 1128 */
    uint32_t version; /* 1 */
    uint32_t sectionCount; /* sections of the document */
    uint32_t fromBackup; /* 1 when read had to use the ".bak" copy */
    int64_t savedAtUnix; /* seconds since 1970-01-01 UTC, at least 0 */
    double playTimeSeconds; /* finite, not negative */
    char slot[65]; /* 1 to 64 of 0-9, a-z, "_", "-" */
    char label[256]; /* module's display text, may be empty */
    char scenePath[512]; /* project-relative ".sscene"/".scscene" path, may be empty */
    char sceneName[256]; /* name of the captured scene */
} SVSaveMetadata;
SV_STATIC_ASSERT(sizeof(SVSaveMetadata) == 1128, "module ABI: SVSaveMetadata is 1128 bytes");
SV_STATIC_ASSERT(offsetof(SVSaveMetadata, savedAtUnix) == 16 && offsetof(SVSaveMetadata, slot) == 32
        && offsetof(SVSaveMetadata, sceneName) == 865,
    "module ABI: SVSaveMetadata field offsets");

/* Locomotion values a game module supplies in place of the authored ones */
/* (44 bytes, no size or version field). */
typedef struct SVFirstPersonLocomotionSettings {
    float walkSpeed;
    float sprintMultiplier;
    float crouchHeight;
    float crouchEyeHeight;
    float crouchSpeed;
    float crouchMovementSpeed;
    float crouchTransitionDuration;
    /* Used only when greater than 0. */
    float standingHeight;
    uint32_t enableSprint;
    uint32_t enableCrouch;
    uint32_t driveCharacterController;
} SVFirstPersonLocomotionSettings;
SV_STATIC_ASSERT(sizeof(SVFirstPersonLocomotionSettings) == 44, "module ABI: 44-byte locomotion settings");

/* Artifact manifest ("<module>.json", written by the module build after the library):
   {"version": SV_MODULE_MANIFEST_VERSION, "module": "<id>", "binary": "<project-relative path>",
    "shaderLibraries": [...]} */
#define SV_MODULE_MANIFEST_VERSION 1

/* Host core records: little-endian, packed in this order, no size or version header. */
typedef struct SVVec3 {
    float x, y, z;
} SVVec3;
typedef struct SVQuaternion {
    float x, y, z, w;
} SVQuaternion;
/* Local position, local Euler angles in degrees, local scale. */
typedef struct SVTransform {
    float position[3];
    float rotation[3];
    float scale[3];
} SVTransform;
/* World position, world rotation (x, y, z, w), world scale. */
typedef struct SVWorldTransform {
    float position[3];
    float rotation[4];
    float scale[3];
} SVWorldTransform;
typedef struct SVRaycastHit {
    uint64_t entity; /* 0 when the body hit has no entity */
    float point[3];
    float normal[3];
    float distance;
    uint32_t trigger;
} SVRaycastHit;
typedef struct SVTimeState {
    float deltaTime;
    float unscaledDeltaTime;
    float fixedDeltaTime;
    float timeScale;
    double time;
    double unscaledTime;
    uint64_t frameCount;
    uint32_t paused;
    uint32_t reserved; /* always 0 */
} SVTimeState;

SV_STATIC_ASSERT(sizeof(SVVec3) == 12 && sizeof(SVQuaternion) == 16, "module ABI: vector records");
SV_STATIC_ASSERT(sizeof(SVTransform) == 36 && sizeof(SVWorldTransform) == 40, "module ABI: transform records");
SV_STATIC_ASSERT(sizeof(SVRaycastHit) == 40 && offsetof(SVRaycastHit, distance) == 32,
    "module ABI: SVRaycastHit is 40 bytes");
SV_STATIC_ASSERT(sizeof(SVTimeState) == 48 && offsetof(SVTimeState, time) == 16
        && offsetof(SVTimeState, frameCount) == 32,
    "module ABI: SVTimeState is 48 bytes");

/* The registry: a service table of `name` at `version`, or null. Scene execution thread only. */
typedef const void* (*SVQueryServiceFn)(const char* name, uint32_t version);

/* Host table (version 2), handed to every module callback. */
#define SV_HOST_API_VERSION 2u
typedef struct SVHostAPI {
    uint32_t size; /* 72 */
    uint32_t version;
    int32_t (*isEntityValid)(uint64_t entity);
    uint64_t (*entitySceneId)(uint64_t entity);
    int32_t (*readTransform)(uint64_t entity, SVTransform* out);
    int32_t (*writeTransform)(uint64_t entity, const SVTransform* in);
    uint64_t (*findEntity)(uint64_t owner, const char* nameOrId);
    int32_t (*isKeyHeld)(uint32_t key);
    void (*log)(uint32_t level, const char* text);
    SVQueryServiceFn queryService;
} SVHostAPI;

/* "Solvarin.World" version 1. */
typedef struct SVWorldService {
    uint32_t size; /* 72 */
    uint32_t version;
    uint64_t (*createEntity)(uint64_t owner, const char* name, int32_t transient);
    int32_t (*destroyEntity)(uint64_t entity);
    int32_t (*readWorldTransform)(uint64_t entity, SVWorldTransform* out);
    int32_t (*writeWorldPose)(uint64_t entity, SVVec3 position, SVQuaternion rotation);
    uint64_t (*parentOf)(uint64_t entity);
    int32_t (*setParent)(uint64_t child, uint64_t parent, int32_t keepWorld);
    int32_t (*isActiveInHierarchy)(uint64_t entity);
    int32_t (*setActive)(uint64_t entity, int32_t active);
} SVWorldService;

/* "Solvarin.Physics" version 1; raycast answers 1 hit, 0 no hit, -1 refused. */
typedef struct SVPhysicsService {
    uint32_t size; /* 48 */
    uint32_t version;
    int32_t (*raycast)(uint64_t owner, SVVec3 origin, SVVec3 direction, float maxDistance, uint32_t layerMask,
        int32_t includeTriggers, uint64_t ignore, SVRaycastHit* out);
    int32_t (*readBodyMotion)(uint64_t entity, SVVec3* linearVelocity, SVVec3* angularVelocity);
    int32_t (*writeBodyMotion)(uint64_t entity, SVVec3 linearVelocity, SVVec3 angularVelocity);
    int32_t (*applyBodyImpulse)(uint64_t entity, SVVec3 impulse, SVVec3 point);
    int32_t (*applyBodyWrench)(uint64_t entity, SVVec3 force, SVVec3 torque, float duration);
} SVPhysicsService;

/* "Solvarin.Time" version 1. */
typedef struct SVTimeService {
    uint32_t size; /* 16 */
    uint32_t version;
    int32_t (*readTime)(SVTimeState* out);
} SVTimeService;

/* "Solvarin.Assets" version 1: project-relative paths; readAsset with a null buffer and capacity 0 asks the size. */
typedef struct SVAssetsService {
    uint32_t size; /* 24 */
    uint32_t version;
    int32_t (*assetExists)(uint64_t owner, const char* relativePath);
    int32_t (*readAsset)(uint64_t owner, const char* relativePath, void* buffer, uint64_t capacity, uint64_t* size);
} SVAssetsService;

/* "Solvarin.ProjectServices" version 1: a table another module of the project registered. */
typedef struct SVProjectServicesService {
    uint32_t size; /* 16 */
    uint32_t version;
    const void* (*projectService)(uint64_t owner, const char* id, uint32_t version, uint64_t minimumSize);
} SVProjectServicesService;

/* "Solvarin.GameplayNoise" version 1: publishes a noise creatures can hear; kind 1 to 4, radius in
   (0, 1000000]. Answers 1, or 0 when refused. */
typedef struct SVGameplayNoiseService {
    uint32_t size; /* 16 */
    uint32_t version;
    int32_t (*publishNoise)(uint64_t owner, uint64_t source, uint32_t kind, SVVec3 position, float radius);
} SVGameplayNoiseService;
SV_STATIC_ASSERT(sizeof(SVGameplayNoiseService) == 16, "module ABI: SVGameplayNoiseService is 16 bytes");

SV_STATIC_ASSERT(sizeof(SVHostAPI) == 72 && sizeof(SVWorldService) == 72 && sizeof(SVPhysicsService) == 48
        && sizeof(SVTimeService) == 16 && sizeof(SVAssetsService) == 24 && sizeof(SVProjectServicesService) == 16,
    "module ABI: host core tables are 8 bytes plus 8 per slot");

/* Hierarchy and transform records: little-endian, packed in this order, no size or version header. */
typedef struct SVQuaternionPose {
    float position[3]; /* local position */
    float rotation[4]; /* local rotation x, y, z, w */
} SVQuaternionPose;
/* Local, then world matrix; four columns each, translation in the fourth. */
typedef struct SVTransformMatrices {
    float local[16];
    float world[16];
} SVTransformMatrices;
typedef struct SVEntityInfo {
    int32_t layer;
    uint32_t active;            /* the entity's own flag */
    uint32_t activeInHierarchy; /* own flag and every ancestor's */
    uint32_t transient;
    uint32_t editorOnly;
} SVEntityInfo;

SV_STATIC_ASSERT(sizeof(SVQuaternionPose) == 28 && offsetof(SVQuaternionPose, rotation) == 12,
    "module ABI: SVQuaternionPose is 28 bytes");
SV_STATIC_ASSERT(sizeof(SVTransformMatrices) == 128 && offsetof(SVTransformMatrices, world) == 64,
    "module ABI: SVTransformMatrices is 128 bytes");
SV_STATIC_ASSERT(sizeof(SVEntityInfo) == 20 && offsetof(SVEntityInfo, editorOnly) == 16,
    "module ABI: SVEntityInfo is 20 bytes");

/* listEntities scopes and filter bits. */
enum { SV_LIST_CHILDREN = 1, SV_LIST_DESCENDANTS = 2, SV_LIST_ROOTS = 3, SV_LIST_ALL = 4 };
enum { SV_LIST_INACTIVE = 1, SV_LIST_TRANSIENT = 2, SV_LIST_EDITOR_ONLY = 4 };

/* "Solvarin.Hierarchy" version 1. Listing and copy slots answer -1 refused, 0 buffer too small (the
   needed count or length, NUL included, still stored), 1 done; a null buffer with capacity 0 asks the size. */
typedef struct SVHierarchyService {
    uint32_t size; /* 72 */
    uint32_t version;
    int32_t (*listEntities)(
        uint64_t entity, uint32_t scope, uint32_t filter, uint64_t* handles, size_t capacity, size_t* count);
    bool (*describeEntity)(uint64_t entity, SVEntityInfo* info);
    int32_t (*copyName)(uint64_t entity, char* buffer, size_t capacity, size_t* length);
    int32_t (*copyIdentifier)(uint64_t entity, char* buffer, size_t capacity, size_t* length);
    int32_t (*copyTag)(uint64_t entity, char* buffer, size_t capacity, size_t* length);
    bool (*writeName)(uint64_t entity, const char* name);
    bool (*writeTag)(uint64_t entity, const char* tag);
    bool (*writeLayer)(uint64_t entity, int32_t layer);
} SVHierarchyService;

/* "Solvarin.TransformMatrices" version 1. */
typedef struct SVTransformMatricesService {
    uint32_t size; /* 16 */
    uint32_t version;
    bool (*readMatrices)(uint64_t entity, SVTransformMatrices* out);
} SVTransformMatricesService;

/* "Solvarin.TransformEdits" version 1. */
typedef struct SVTransformEditsService {
    uint32_t size; /* 16 */
    uint32_t version;
    bool (*writeLocalScale)(uint64_t entity, SVVec3 scale);
} SVTransformEditsService;

/* "Solvarin.TransformPoses" version 1. */
typedef struct SVTransformPosesService {
    uint32_t size; /* 32 */
    uint32_t version;
    bool (*readLocalPose)(uint64_t entity, SVQuaternionPose* out);
    bool (*writeLocalPose)(uint64_t entity, const SVQuaternionPose* pose);
    bool (*placeLookingAlong)(uint64_t entity, SVVec3 position, SVVec3 direction);
} SVTransformPosesService;

/* "Solvarin.TransformWrites" version 1: world-space writes. */
typedef struct SVTransformWritesService {
    uint32_t size; /* 24 */
    uint32_t version;
    bool (*writeWorldPosition)(uint64_t entity, SVVec3 position);
    bool (*writeWorldRotation)(uint64_t entity, SVQuaternion rotation);
} SVTransformWritesService;

/* "Solvarin.LocalRotations" version 1. */
typedef struct SVLocalRotationsService {
    uint32_t size; /* 16 */
    uint32_t version;
    bool (*writeLocalRotation)(uint64_t entity, SVQuaternion rotation);
} SVLocalRotationsService;

/* "Solvarin.LocalPositions" version 1. */
typedef struct SVLocalPositionsService {
    uint32_t size; /* 16 */
    uint32_t version;
    bool (*writeLocalPosition)(uint64_t entity, SVVec3 position);
} SVLocalPositionsService;

SV_STATIC_ASSERT(sizeof(SVHierarchyService) == 72 && offsetof(SVHierarchyService, writeLayer) == 64
        && sizeof(SVTransformMatricesService) == 16 && sizeof(SVTransformEditsService) == 16
        && sizeof(SVTransformPosesService) == 32 && sizeof(SVTransformWritesService) == 24
        && sizeof(SVLocalRotationsService) == 16 && sizeof(SVLocalPositionsService) == 16,
    "module ABI: hierarchy and transform tables are 8 bytes plus 8 per slot");

/* Input records: no size or version header. */
enum { SV_INPUT_KEY = 1, SV_INPUT_MOUSE_BUTTON = 2, SV_INPUT_PAD_BUTTON = 3 };
/* Queries of keyState, mouseState and padState. */
enum { SV_INPUT_HELD = 0, SV_INPUT_WENT_DOWN = 1, SV_INPUT_WENT_UP = 2 };
typedef struct SVInputBinding {
    uint32_t kind;     /* SV_INPUT_KEY, SV_INPUT_MOUSE_BUTTON or SV_INPUT_PAD_BUTTON */
    uint32_t code;     /* module key 1..48, mouse button 0..2 or gamepad button 0..13 */
    float scale;       /* finite, sign included */
    uint32_t reserved; /* 0 */
} SVInputBinding;
typedef struct SVActionState {
    float value; /* summed scales, clamped to -1..1 */
    uint32_t active;
    uint32_t pressed;  /* became active this frame */
    uint32_t released; /* stopped being active this frame */
} SVActionState;
typedef struct SVInputState {
    float mousePosition[2];
    float mouseDelta[2];
    float scrollDelta;
    uint32_t gamepadConnected;
    uint32_t gamepadInUse;
    float moveStick[2]; /* after the move dead zone */
    float lookStick[2]; /* after the look dead zone and curve */
    float leftTrigger;
    float rightTrigger;
    uint32_t buttonsHeld;     /* bit i: gamepad button i */
    uint32_t buttonsPressed;
    uint32_t buttonsReleased;
} SVInputState;

SV_STATIC_ASSERT(sizeof(SVInputBinding) == 16 && sizeof(SVActionState) == 16, "module ABI: input binding records");
SV_STATIC_ASSERT(sizeof(SVInputState) == 64 && offsetof(SVInputState, gamepadConnected) == 20
        && offsetof(SVInputState, moveStick) == 28 && offsetof(SVInputState, leftTrigger) == 44
        && offsetof(SVInputState, buttonsHeld) == 52 && offsetof(SVInputState, buttonsReleased) == 60,
    "module ABI: SVInputState layout");

/* "Solvarin.Input" version 1: engine input state and named actions per owner entity. */
typedef struct SVInputService {
    uint32_t size; /* 64 */
    uint32_t version;
    bool (*keyState)(uint32_t key, uint32_t query);
    bool (*mouseState)(uint32_t button, uint32_t query);
    bool (*padState)(uint32_t button, uint32_t query);
    bool (*readInputState)(SVInputState* state);
    bool (*bindInputAction)(uint64_t owner, const char* name, const SVInputBinding* bindings, uint32_t count);
    bool (*readInputAction)(uint64_t owner, const char* name, SVActionState* state);
    bool (*unbindInputAction)(uint64_t owner, const char* name);
} SVInputService;

SV_STATIC_ASSERT(sizeof(SVInputService) == 64 && offsetof(SVInputService, unbindInputAction) == 56,
    "module ABI: SVInputService is 8 bytes plus 8 per slot");

/* "Solvarin.Saves" version 1: checkpoint saves written and read on a storage worker. Requests return an id
   (0 refused) and complete in a later frame; the module polls them with describeRequest. */
typedef struct SVSaveSection {
    const char* name; /* 1 to 160 bytes */
    uint32_t format; /* not 0; handed back on read */
    uint32_t reserved; /* 0 */
    const void* data; /* null only when size is 0 */
    uint64_t size; /* at most 1 MiB; all sections together at most 8 MiB */
} SVSaveSection;

typedef struct SVSaveOptions {
    uint32_t structSize; /* 56 */
    uint32_t reserved0; /* 0 */
    const char* slot; /* 1 to 64 of a-z, 0-9, "_", "-" */
    const char* title; /* may be null; at most 255 bytes */
    const char* scenePath; /* project-relative checkpoint scene, may be null; at most 511 bytes */
    double clock; /* finite, not negative */
    const SVSaveSection* sections;
    uint32_t sectionCount; /* 0 to 64 */
    uint32_t reserved1; /* 0 */
} SVSaveOptions;

/* Request states: 1 queued, 2 running, 3 completed, 4 failed, 5 abandoned. */
/* Request kinds: 1 save, 2 load, 3 load and restore the checkpoint scene, 4 delete, 5 list. */
typedef struct SVSaveRequestInfo {
    uint32_t structSize; /* 1408 */
    uint32_t state;
    uint32_t kind;
    uint32_t reserved;
    uint64_t requestId;
    SVSaveMetadata metadata;
    char message[256]; /* the reason when failed or abandoned */
} SVSaveRequestInfo;

typedef struct SVSavesService {
    uint32_t size; /* 72 */
    uint32_t version;
    uint64_t (*requestSave)(uint64_t owner, const SVSaveOptions* options);
    uint64_t (*requestLoad)(uint64_t owner, const char* slot, uint32_t mode); /* 0 read, 1 read and restore */
    uint64_t (*requestDelete)(uint64_t owner, const char* slot);
    uint64_t (*requestList)(uint64_t owner);
    int32_t (*cancelRequest)(uint64_t owner, uint64_t request);
    int32_t (*describeRequest)(uint64_t owner, uint64_t request, SVSaveRequestInfo* out);
    int32_t (*readSection)(uint64_t owner, uint64_t request, const char* name, uint32_t* format, void* buffer,
        size_t capacity, size_t* length);
    int32_t (*readListing)(uint64_t owner, uint64_t request, SVSaveMetadata* entries, size_t capacity, size_t* count);
} SVSavesService;

SV_STATIC_ASSERT(sizeof(SVSaveSection) == 32 && offsetof(SVSaveSection, data) == 16, "module ABI: SVSaveSection");
SV_STATIC_ASSERT(sizeof(SVSaveOptions) == 56 && offsetof(SVSaveOptions, clock) == 32
        && offsetof(SVSaveOptions, sections) == 40 && offsetof(SVSaveOptions, sectionCount) == 48,
    "module ABI: SVSaveOptions layout");
SV_STATIC_ASSERT(sizeof(SVSaveRequestInfo) == 1408 && offsetof(SVSaveRequestInfo, requestId) == 16
        && offsetof(SVSaveRequestInfo, metadata) == 24 && offsetof(SVSaveRequestInfo, message) == 1152,
    "module ABI: SVSaveRequestInfo layout");
SV_STATIC_ASSERT(sizeof(SVSavesService) == 72, "module ABI: SVSavesService is 8 bytes plus 8 per slot");

/* "Solvarin.Scenes" version 1: replace the playing scene by another scene of the project in the next frame. */
typedef struct SVSceneRequestInfo {
    uint32_t structSize; /* 784 */
    uint32_t state; /* 1 queued, 2 loading, 3 completed, 4 failed, 5 abandoned */
    uint64_t requestId;
    char path[512]; /* as the module gave it */
    char message[256]; /* the reason when failed or abandoned */
} SVSceneRequestInfo;

typedef struct SVScenesService {
    uint32_t size; /* 32 */
    uint32_t version;
    uint64_t (*requestSceneLoad)(uint64_t owner, const char* path);
    int32_t (*cancelSceneLoad)(uint64_t owner, uint64_t request);
    int32_t (*describeSceneLoad)(uint64_t owner, uint64_t request, SVSceneRequestInfo* out);
} SVScenesService;

SV_STATIC_ASSERT(sizeof(SVSceneRequestInfo) == 784 && offsetof(SVSceneRequestInfo, path) == 16
        && offsetof(SVSceneRequestInfo, message) == 528,
    "module ABI: SVSceneRequestInfo layout");
SV_STATIC_ASSERT(sizeof(SVScenesService) == 32, "module ABI: SVScenesService is 8 bytes plus 8 per slot");

/* "Solvarin.ComponentActions" version 1: finds the one module component of a target entity that
   declares an action and runs it. Names: 1 to 96 bytes of 0-9, A-Z, a-z, "-", "." and "_".
   Version 2 has the same layout; its slots also find and run the native actions that built-in
   components bind (a native action and a module component offering one name are ambiguous). */
typedef struct SVComponentActionsService {
    uint32_t size; /* 24 */
    uint32_t version;
    /* 1 with out set to {target, component}; 0 (out zeroed) when refused, missing or ambiguous. */
    int32_t (*bindNamedAction)(uint64_t owner, uint64_t target, const char* name, SVComponentHandle* out);
    /* The action's answer, 1 or 0; 0 when refused, missing or already running on that component. */
    int32_t (*invokeNamedAction)(uint64_t owner, SVComponentHandle component, const char* name);
} SVComponentActionsService;

SV_STATIC_ASSERT(sizeof(SVComponentActionsService) == 24
        && offsetof(SVComponentActionsService, invokeNamedAction) == 16,
    "module ABI: SVComponentActionsService is 8 bytes plus 8 per slot");

/* "Solvarin.ComponentActions" version 4: as version 2 (native actions included), and the actor actions a component declares
   count too; an invoke prefers the component's actor action of that name. A plain component action
   given a non-zero actor answers 0. */
typedef struct SVComponentActorActionsService {
    uint32_t size; /* 32 */
    uint32_t version;
    int32_t (*findActorAction)(uint64_t owner, uint64_t target, const char* name, SVComponentHandle* out);
    int32_t (*invokeActorAction)(uint64_t owner, SVComponentHandle component, const char* name);
    /* The actor must be writable, not editor-only and in the owner's scene. */
    int32_t (*invokeActorActionWithArgument)(
        uint64_t owner, SVComponentHandle component, const char* name, uint64_t actor);
} SVComponentActorActionsService;

SV_STATIC_ASSERT(sizeof(SVComponentActorActionsService) == 32
        && offsetof(SVComponentActorActionsService, invokeActorActionWithArgument) == 24,
    "module ABI: SVComponentActorActionsService is 8 bytes plus 8 per slot");

/* "Solvarin.ComponentActions" version 3: as version 2 (version 1's layout, whose slots also find and
   run the native actions of built-in components), plus an invoke that hands a non-zero actor to a
   native action registered with an argument; a module component action given one answers 0. */
typedef struct SVComponentActionArgumentsService {
    uint32_t size; /* 32 */
    uint32_t version;
    int32_t (*findAction)(uint64_t owner, uint64_t target, const char* name, SVComponentHandle* out);
    int32_t (*invokeAction)(uint64_t owner, SVComponentHandle component, const char* name);
    int32_t (*invokeActionWithArgument)(uint64_t owner, SVComponentHandle component, const char* name, uint64_t actor);
} SVComponentActionArgumentsService;

SV_STATIC_ASSERT(sizeof(SVComponentActionArgumentsService) == 32
        && offsetof(SVComponentActionArgumentsService, invokeActionWithArgument) == 24,
    "module ABI: SVComponentActionArgumentsService is 8 bytes plus 8 per slot");

/* "Solvarin.PresentationSessions" version 1: finds the one module component of a target entity whose
   type runs the named presentation session and drives it. Every slot answers 1 or 0; owner and target
   must be living (ending also accepts dying ones), not editor-only and in one scene. A begin on a
   running session answers 1 without a call; a tick needs a running session and a finite dt of 0 to
   1,000,000; ending a session that is not running answers 1. */
typedef struct SVPresentationSessionsService {
    uint32_t size; /* 40 */
    uint32_t version;
    int32_t (*findPresentationSession)(uint64_t owner, uint64_t target, const char* name, SVComponentHandle* out);
    /* A non-zero subject must be a living entity of the component's scene that is not editor-only. */
    int32_t (*beginPresentationSession)(uint64_t owner, SVComponentHandle target, uint64_t subject);
    int32_t (*tickPresentationSession)(uint64_t owner, SVComponentHandle target, float dt);
    int32_t (*endPresentationSession)(uint64_t owner, SVComponentHandle target);
} SVPresentationSessionsService;

SV_STATIC_ASSERT(sizeof(SVPresentationSessionsService) == 40
        && offsetof(SVPresentationSessionsService, endPresentationSession) == 32,
    "module ABI: SVPresentationSessionsService is 8 bytes plus 8 per slot");

/* "Solvarin.Quests" version 1 (32 bytes: the first three slots), 2 (40: adds emitQuestEventCount) and 3 (48:
   adds requestQuestStart). Quest ids, event names and location ids: at most 256 bytes; values: at most
   4096. Quest states: 0 locked, 1 active, 2 completed. Results are 1 or 0 (isCurrentLocation: -1 refused). */
typedef struct SVQuestsService {
    uint32_t size;
    uint32_t version;
    int32_t (*questState)(uint64_t owner, const char* id, uint32_t* state);
    int32_t (*isCurrentLocation)(uint64_t owner, const char* locationId);
    int32_t (*emitQuestEvent)(uint64_t owner, const char* event, const char* value);
    int32_t (*emitQuestEventCount)(uint64_t owner, const char* event, const char* value, int32_t count);
    int32_t (*requestQuestStart)(uint64_t owner, const char* id);
} SVQuestsService;

/* "Solvarin.QuestFacts" version 1: how often the event was emitted with the value (an empty value: with any). */
typedef struct SVQuestFactsService {
    uint32_t size; /* 16 */
    uint32_t version;
    int32_t (*readQuestFact)(uint64_t owner, const char* event, const char* value, int32_t* count);
} SVQuestFactsService;

SV_STATIC_ASSERT(sizeof(SVQuestsService) == 48 && offsetof(SVQuestsService, emitQuestEventCount) == 32
        && offsetof(SVQuestsService, requestQuestStart) == 40 && sizeof(SVQuestFactsService) == 16,
    "module ABI: SVQuestsService and SVQuestFactsService are 8 bytes plus 8 per slot");

/* The process-wide cinematic overlay as "Solvarin.Cinematic" reads it (32 bytes). Amounts are 0 to 1. */
enum { SV_CINEMATIC_ACTIVE = 1, SV_CINEMATIC_EXCLUSIVE = 2, SV_CINEMATIC_CAPTION_SHOWN = 4 };
typedef struct SVCinematicState {
    uint64_t revision; /* raised by every change */
    uint32_t flags;
    float fade;
    float flash;
    float letterbox;
    uint8_t flashRed;
    uint8_t flashGreen;
    uint8_t flashBlue;
    uint8_t reserved[5];
} SVCinematicState;

/* "Solvarin.Cinematic" version 1 (48 bytes: the first five slots) and 2 (56: adds endOverlayCinematic).
   Captions: at most 1048576 bytes, copied by the host. Ending needs the caption currently set. */
typedef struct SVCinematicService {
    uint32_t size;
    uint32_t version;
    int32_t (*readCinematicState)(uint64_t owner, SVCinematicState* state);
    /* -1 refused; 1 with *length (NUL included) for a null buffer or a copied caption; 0 when it does not fit. */
    int32_t (*readCaption)(uint64_t owner, char* buffer, uint64_t capacity, uint64_t* length);
    int32_t (*beginCinematic)(uint64_t owner, float fade, int32_t exclusive);
    int32_t (*setCaption)(uint64_t owner, const char* caption);
    int32_t (*endCinematic)(uint64_t owner, const char* caption, int32_t requireActive);
    int32_t (*endOverlayCinematic)(uint64_t owner, const char* caption);
} SVCinematicService;

/* "Solvarin.CinematicFrames" version 1: the overlay amounts frame by frame, and a reset from teardown. */
typedef struct SVCinematicFramesService {
    uint32_t size; /* 24 */
    uint32_t version;
    int32_t (*setCinematicFrames)(uint64_t owner, float fade, float flash, float letterbox);
    int32_t (*resetCinematic)(uint64_t owner);
} SVCinematicFramesService;

SV_STATIC_ASSERT(sizeof(SVCinematicState) == 32 && offsetof(SVCinematicState, flags) == 8
        && offsetof(SVCinematicState, letterbox) == 20 && offsetof(SVCinematicState, flashRed) == 24
        && offsetof(SVCinematicState, reserved) == 27,
    "module ABI: SVCinematicState layout");
SV_STATIC_ASSERT(sizeof(SVCinematicService) == 56 && offsetof(SVCinematicService, endCinematic) == 40
        && offsetof(SVCinematicService, endOverlayCinematic) == 48 && sizeof(SVCinematicFramesService) == 24,
    "module ABI: SVCinematicService and SVCinematicFramesService are 8 bytes plus 8 per slot");

/* ---- Legacy hits and health: damage, impulses and healing of entities that carry health ---- */

/* One hit (36 bytes): damage finite and not negative; impulse and its world point finite. */
typedef struct SVLegacyHit {
    uint32_t size; /* 36 */
    uint32_t reserved; /* 0 */
    float damage;
    SVVec3 impulse;
    SVVec3 point;
} SVLegacyHit;

#define SV_LEGACY_HIT_HEALTH 1u   /* the target has health */
#define SV_LEGACY_HIT_KILLED 2u   /* the damage took it to zero */
#define SV_LEGACY_HIT_IMPULSE 4u  /* its body took the impulse */

typedef struct SVLegacyHitResult {
    uint32_t flags;
    uint32_t zero;
} SVLegacyHitResult;

typedef struct SVLegacyHealthState {
    float current;
    float maximum;
    float minimum; /* the floor damage cannot go below */
    uint32_t dead; /* 0 or 1 */
} SVLegacyHealthState;

/* "Solvarin.LegacyHits" version 1. Hits are accepted only while the scene iterates. */
typedef struct SVLegacyHitsService {
    uint32_t size; /* 16 */
    uint32_t version;
    int32_t (*applyHit)(uint64_t owner, uint64_t target, const SVLegacyHit* hit, SVLegacyHitResult* result);
} SVLegacyHitsService;

/* "Solvarin.LegacyHits" version 2: option 1 also hurts a health whose removal is pending. */
typedef struct SVLegacyHitsServiceV2 {
    uint32_t size; /* 16 */
    uint32_t version;
    int32_t (*dispatch)(
        uint64_t owner, uint64_t target, const SVLegacyHit* hit, uint32_t option, SVLegacyHitResult* result);
} SVLegacyHitsServiceV2;

/* "Solvarin.LegacyHealth" versions 1 (24 bytes) and 2 (32 bytes, with healHealth). */
typedef struct SVLegacyHealthService {
    uint32_t size;
    uint32_t version;
    int32_t (*findHealth)(uint64_t owner, uint64_t target, SVComponentHandle* out);
    int32_t (*readHealth)(uint64_t owner, SVComponentHandle health, SVLegacyHealthState* out);
    int32_t (*healHealth)(uint64_t owner, SVComponentHandle health, float amount); /* version 2 */
} SVLegacyHealthService;

SV_STATIC_ASSERT(sizeof(SVLegacyHit) == 36 && offsetof(SVLegacyHit, damage) == 8
        && offsetof(SVLegacyHit, impulse) == 12 && offsetof(SVLegacyHit, point) == 24,
    "module ABI: SVLegacyHit layout");
SV_STATIC_ASSERT(sizeof(SVLegacyHitResult) == 8 && sizeof(SVLegacyHealthState) == 16
        && offsetof(SVLegacyHealthState, dead) == 12,
    "module ABI: legacy hit result and health state");
SV_STATIC_ASSERT(sizeof(SVLegacyHitsService) == 16 && sizeof(SVLegacyHitsServiceV2) == 16
        && sizeof(SVLegacyHealthService) == 32 && offsetof(SVLegacyHealthService, healHealth) == 24,
    "module ABI: legacy hit and health tables are 8 bytes plus 8 per slot");

/* ---- Legacy inventory, firearms and viewmodels ---- */

/* An item as the inventory holds it (12 bytes); key uses and obsolete are 0 without a record. */
typedef struct SVLegacyInventoryItem {
    int32_t count;
    int32_t keyUses;
    uint32_t obsolete; /* 0 or 1 */
} SVLegacyInventoryItem;

/* A gun's two attachments (524 bytes); texts NUL-terminated. */
typedef struct SVLegacyFirearmAttachmentState {
    uint32_t flags;
    uint32_t firstOn;  /* 0 or 1 */
    uint32_t secondOn; /* 0 or 1 */
    char firstText[256];
    char secondText[256];
} SVLegacyFirearmAttachmentState;

/* A gun's ammunition: kind 2 for a "shotgun", else 1. */
typedef struct SVAmmunitionState {
    uint32_t kind;
    int32_t primary;
    int32_t secondary;
} SVAmmunitionState;

/* "Solvarin.LegacyInventory" versions 1 (32 bytes) and 2 (40 bytes, with removeInventoryItem). Ids: 1 to 255
   bytes. */
typedef struct SVLegacyInventoryService {
    uint32_t size;
    uint32_t version;
    int32_t (*findInventory)(uint64_t owner, uint64_t target, SVComponentHandle* out);
    int32_t (*readInventoryItem)(
        uint64_t owner, SVComponentHandle inventory, const char* id, SVLegacyInventoryItem* out);
    int32_t (*useInventoryKey)(uint64_t owner, SVComponentHandle inventory, const char* id);
    int32_t (*removeInventoryItem)(uint64_t owner, SVComponentHandle inventory, const char* id, int32_t count);
} SVLegacyInventoryService;

/* "Solvarin.LegacyFirearmAttachments" version 1. listGuns: 1, 0 (buffer too small, count written) or -1. */
typedef struct SVLegacyFirearmAttachmentsService {
    uint32_t size; /* 32 */
    uint32_t version;
    int32_t (*listGuns)(uint64_t owner, SVComponentHandle* buffer, uint64_t capacity, uint64_t* count);
    int32_t (*readAttachments)(uint64_t owner, SVComponentHandle gun, SVLegacyFirearmAttachmentState* out);
    int32_t (*setAttachment)(uint64_t owner, SVComponentHandle gun, uint32_t which, int32_t on);
} SVLegacyFirearmAttachmentsService;

/* "Solvarin.LegacyAmmunition" version 1. */
typedef struct SVLegacyAmmunitionService {
    uint32_t size; /* 32 */
    uint32_t version;
    int32_t (*findGun)(uint64_t owner, uint64_t actor, uint32_t kind, SVComponentHandle* out);
    int32_t (*readGunAmmunition)(uint64_t owner, SVComponentHandle gun, SVAmmunitionState* out);
    int32_t (*applyGunAmmunition)(uint64_t owner, SVComponentHandle gun, int32_t amount, int32_t* result);
} SVLegacyAmmunitionService;

/* "Solvarin.LegacyViewmodels" versions 1 (40 bytes) and 2 (48 bytes, with settleViewmodel). Weights 0 to 1. */
typedef struct SVLegacyViewmodelsService {
    uint32_t size;
    uint32_t version;
    int32_t (*readViewmodel)(uint64_t owner, uint64_t target, SVComponentHandle* out, float* weight);
    int32_t (*setViewmodelWeight)(uint64_t owner, SVComponentHandle gun, float weight);
    int32_t (*triggerViewmodel)(uint64_t owner, SVComponentHandle gun);
    int32_t (*settleViewmodelWeight)(uint64_t owner, SVComponentHandle gun, float weight);
    int32_t (*settleViewmodel)(uint64_t owner, SVComponentHandle gun); /* version 2 */
} SVLegacyViewmodelsService;

SV_STATIC_ASSERT(sizeof(SVLegacyInventoryItem) == 12 && sizeof(SVAmmunitionState) == 12,
    "module ABI: inventory item and ammunition records are 12 bytes");
SV_STATIC_ASSERT(sizeof(SVLegacyFirearmAttachmentState) == 524
        && offsetof(SVLegacyFirearmAttachmentState, firstText) == 12
        && offsetof(SVLegacyFirearmAttachmentState, secondText) == 268,
    "module ABI: SVLegacyFirearmAttachmentState layout");
SV_STATIC_ASSERT(sizeof(SVLegacyInventoryService) == 40 && offsetof(SVLegacyInventoryService, removeInventoryItem) == 32
        && sizeof(SVLegacyFirearmAttachmentsService) == 32 && sizeof(SVLegacyAmmunitionService) == 32
        && sizeof(SVLegacyViewmodelsService) == 48 && offsetof(SVLegacyViewmodelsService, settleViewmodel) == 40,
    "module ABI: legacy equipment tables are 8 bytes plus 8 per slot");

/* ---- Legacy player controls and character capsules ---- */

#define SV_PLAYER_CONTROL_FIRST_PERSON 1u /* the FirstPersonController */
#define SV_PLAYER_CONTROL_DRIVER 2u       /* the one module component declaring "interaction.clear" */

/* A character controller's capsule (12 bytes): height at least 0.05, radius at least 0.01. */
typedef struct SVCharacterCapsule {
    float height;
    float radius;
    uint32_t enabled; /* 0 or 1 */
} SVCharacterCapsule;

/* "Solvarin.LegacyPlayerControls" versions 1 (32 bytes, 3 slots), 2 (56, 6) and 3 (64, 7). The relaxed slots
   accept an owner that is being destroyed. */
typedef struct SVLegacyPlayerControlsService {
    uint32_t size;
    uint32_t version;
    int32_t (*findPlayerControl)(
        uint64_t owner, uint64_t target, uint32_t kind, SVComponentHandle* out, int32_t* enabled);
    int32_t (*setPlayerControlEnabled)(uint64_t owner, SVComponentHandle control, uint32_t enabled);
    int32_t (*adoptCameraLook)(uint64_t owner, SVComponentHandle control);
    int32_t (*traversalFootstep)(uint64_t owner, SVComponentHandle control);       /* version 2 */
    int32_t (*clearControlInteraction)(uint64_t owner, SVComponentHandle control); /* version 2 */
    int32_t (*setPlayerControlEnabledRelaxed)(uint64_t owner, SVComponentHandle control, uint32_t enabled);
    int32_t (*adoptCameraLookRelaxed)(uint64_t owner, SVComponentHandle control); /* version 3 */
} SVLegacyPlayerControlsService;

/* "Solvarin.CharacterCapsules" version 1. */
typedef struct SVCharacterCapsulesService {
    uint32_t size; /* 40 */
    uint32_t version;
    int32_t (*readCharacterCapsule)(
        uint64_t owner, uint64_t target, SVComponentHandle* out, SVCharacterCapsule* capsule);
    int32_t (*writeCharacterCapsule)(uint64_t owner, SVComponentHandle controller, const SVCharacterCapsule* capsule);
    int32_t (*resetCharacterMotion)(uint64_t owner, SVComponentHandle controller);
    /* Also clears the controller's motion. */
    int32_t (*writeCharacterCapsuleRelaxed)(
        uint64_t owner, SVComponentHandle controller, const SVCharacterCapsule* capsule);
} SVCharacterCapsulesService;

SV_STATIC_ASSERT(sizeof(SVCharacterCapsule) == 12 && offsetof(SVCharacterCapsule, enabled) == 8,
    "module ABI: SVCharacterCapsule layout");
SV_STATIC_ASSERT(sizeof(SVLegacyPlayerControlsService) == 64
        && offsetof(SVLegacyPlayerControlsService, traversalFootstep) == 32
        && offsetof(SVLegacyPlayerControlsService, adoptCameraLookRelaxed) == 56
        && sizeof(SVCharacterCapsulesService) == 40,
    "module ABI: player control and capsule tables are 8 bytes plus 8 per slot");

/* What readComponentState reports of a module component (20 bytes); every field 0 or 1 but the first. */
typedef struct SVGameComponentState {
    uint32_t schemaVersion; /* the type's, or the stored record's "version" (1 without) for a placeholder */
    uint32_t enabled;
    uint32_t started;
    uint32_t placeholder; /* 1: the component's module type is not loaded; it keeps only its record */
    uint32_t removalPending;
} SVGameComponentState;

/* Lifetime flags of any component (8 bytes). */
enum {
    SV_LIFETIME_ENABLED = 1,
    SV_LIFETIME_LIVE = 2, /* enabled, entity and ancestors active, not a placeholder, no removal pending */
    SV_LIFETIME_STARTED = 4,
    SV_LIFETIME_REMOVAL_PENDING = 8,
    SV_LIFETIME_PLACEHOLDER = 16
};
typedef struct SVComponentLifetime {
    uint32_t flags;
    uint32_t reserved; /* 0 */
} SVComponentLifetime;

/* "Solvarin.Components" version 1: module components of entities by type name, their state, fields
   and removal. Type and field names: 1 to 1024 bytes. Buffer slots store the needed count or length
   (texts with their NUL) and answer 0 when the capacity is too small, -1 when refused. */
typedef struct SVComponentsService {
    uint32_t size; /* 80 */
    uint32_t version;
    int32_t (*findComponentByType)(uint64_t owner, const char* typeName, SVComponentHandle* out);
    int32_t (*addComponentByType)(uint64_t owner, const char* typeName, SVComponentHandle* out);
    int32_t (*listComponents)(uint64_t owner, SVComponentHandle* items, size_t capacity, size_t* count);
    int32_t (*readComponentState)(SVComponentHandle component, SVGameComponentState* out);
    int32_t (*setComponentEnabled)(SVComponentHandle component, int32_t enabled);
    int32_t (*queueComponentRemoval)(SVComponentHandle component);
    int32_t (*readComponentType)(SVComponentHandle component, char* buffer, size_t capacity, size_t* length);
    /* Text kinds are copied into the buffer, out's text pointing at it. */
    int32_t (*readComponentValue)(SVComponentHandle component, const char* field, SVValue* out, char* buffer,
        size_t capacity, size_t* length);
    int32_t (*writeComponentValue)(SVComponentHandle component, const char* field, const SVValue* value);
} SVComponentsService;

/* "Solvarin.ComponentLifetimes" version 1. */
typedef struct SVComponentLifetimesService {
    uint32_t size; /* 16 */
    uint32_t version;
    int32_t (*readComponentLifetime)(uint64_t owner, SVComponentHandle component, SVComponentLifetime* out);
} SVComponentLifetimesService;

/* "Solvarin.ComponentPolicies" version 3: the policy word registered for a component's module type. */
typedef struct SVComponentPoliciesService {
    uint32_t size; /* 16 */
    uint32_t version;
    int32_t (*readComponentPolicies)(uint64_t owner, SVComponentHandle component, uint32_t* policies);
} SVComponentPoliciesService;

SV_STATIC_ASSERT(sizeof(SVGameComponentState) == 20 && offsetof(SVGameComponentState, removalPending) == 16
        && sizeof(SVComponentLifetime) == 8,
    "module ABI: component state records");
SV_STATIC_ASSERT(sizeof(SVComponentsService) == 80 && offsetof(SVComponentsService, writeComponentValue) == 72
        && sizeof(SVComponentLifetimesService) == 16 && sizeof(SVComponentPoliciesService) == 16,
    "module ABI: component services are 8 bytes plus 8 per slot");

/* "Solvarin.EntityParameters" version 1: named float values per entity, published by components
   (live getters) or written by modules. Names: 1 to 96 bytes of A-Z, a-z, 0-9, ".", "_", "-"; at most
   64 per entity. Non-finite values are refused; a name a live component binds cannot be written or
   cleared. */
typedef struct SVEntityParametersService {
    uint32_t size; /* 32 */
    uint32_t version;
    int32_t (*readParameter)(uint64_t owner, uint64_t target, const char* name, float* value);
    int32_t (*writeParameter)(uint64_t owner, const char* name, float value);
    int32_t (*clearParameter)(uint64_t owner, const char* name);
} SVEntityParametersService;

/* Version 2: as version 1, and entity-valued parameters (handle 0: the parameter names nothing now). */
typedef struct SVEntityParametersServiceV2 {
    uint32_t size; /* 40 */
    uint32_t version;
    int32_t (*readParameter)(uint64_t owner, uint64_t target, const char* name, float* value);
    int32_t (*writeParameter)(uint64_t owner, const char* name, float value);
    int32_t (*clearParameter)(uint64_t owner, const char* name);
    int32_t (*readEntityParameter)(uint64_t owner, uint64_t target, const char* name, uint64_t* entity);
} SVEntityParametersServiceV2;

SV_STATIC_ASSERT(sizeof(SVEntityParametersService) == 32 && sizeof(SVEntityParametersServiceV2) == 40
        && offsetof(SVEntityParametersServiceV2, readEntityParameter) == 32,
    "module ABI: entity parameter services are 8 bytes plus 8 per slot");
/* ---- Interaction features: readables, boards, doorways, instruments, collectibles, presentation ---- */

struct SVReadableInfo;      /* the readable describe record (71172 bytes) */
struct SVInstrumentInfo;    /* the instrument describe record (4216 bytes) */
struct SVInteractionResult; /* an interaction's outcome and message (260 bytes) */

/* The document the host closed last and how often one was closed (264 bytes). */
typedef struct SVReadableCloseState {
    uint64_t closedRevision;
    char lastClosedId[256];
} SVReadableCloseState;

/* One board piece: square -1 off the board, else 0 to 63; kind 0 to 7; assetPath relative, no "..". */
typedef struct SVBoardPiece {
    int32_t square;
    uint32_t kind;
    char name[64];
    char label[16];
    char assetPath[512];
} SVBoardPiece;

/* One board square: state 0 to 3. */
typedef struct SVBoardSquare {
    uint32_t state;
    char label[16];
} SVBoardSquare;

/* A board as its describe callback fills it (10888 bytes): pieceCount 0 to 16, mode 0 or 1. */
typedef struct SVBoardInfo {
    uint32_t pieceCount;
    uint32_t mode;
    SVBoardPiece pieces[16];
    SVBoardSquare squares[64];
} SVBoardInfo;

/* A placement's answer (264 bytes): completed is 1 only when accepted is 1. */
typedef struct SVBoardPlacement {
    uint32_t accepted;
    uint32_t completed;
    char message[256];
} SVBoardPlacement;

/* A doorway as its describe callback fills it (48 bytes): openFraction 0 to 1, travel not negative. */
typedef struct SVDoorwayState {
    uint32_t locked;
    uint32_t fullyOpen;
    float openFraction;
    float travel;
    uint64_t firstLeaf;  /* module entity handles; 0 for none */
    uint64_t secondLeaf;
    float values[3];
    uint32_t padding;
} SVDoorwayState;

/* A collectible as its describe callback fills it (66052 bytes): collected 0 or 1. */
typedef struct SVCollectibleInfo {
    uint32_t collected;
    char id[256];
    char title[256];
    char text[65536];
} SVCollectibleInfo;

/* "Solvarin.Readables" version 1. Results are 1 or 0; out-records are zeroed when refused. */
typedef struct SVReadablesService {
    uint32_t size; /* 32 */
    uint32_t version;
    int32_t (*readableInfo)(uint64_t owner, SVComponentHandle readable, struct SVReadableInfo* out);
    int32_t (*readReadableBy)(uint64_t owner, SVComponentHandle readable, uint64_t reader);
    int32_t (*readableCloseState)(uint64_t owner, SVReadableCloseState* out);
} SVReadablesService;

/* "Solvarin.BoardInteractions" version 1. */
typedef struct SVBoardInteractionsService {
    uint32_t size; /* 24 */
    uint32_t version;
    int32_t (*boardInfo)(uint64_t owner, SVComponentHandle board, uint64_t actor, SVBoardInfo* out);
    int32_t (*placeBoardPiece)(uint64_t owner, SVComponentHandle board, uint64_t actor, uint32_t piece,
        uint32_t square, SVBoardPlacement* out);
} SVBoardInteractionsService;

/* "Solvarin.Doorways" version 1. */
typedef struct SVDoorwaysService {
    uint32_t size; /* 24 */
    uint32_t version;
    int32_t (*doorwayState)(uint64_t owner, SVComponentHandle doorway, SVDoorwayState* out);
    int32_t (*requestDoorwayOpen)(uint64_t owner, SVComponentHandle doorway, uint64_t actor);
} SVDoorwaysService;

/* "Solvarin.Instruments" version 1: notes 21 to 108. */
typedef struct SVInstrumentsService {
    uint32_t size; /* 32 */
    uint32_t version;
    int32_t (*describeInstrument)(uint64_t owner, SVComponentHandle instrument, struct SVInstrumentInfo* out);
    int32_t (*playInstrumentNote)(uint64_t owner, SVComponentHandle instrument, int32_t note, int32_t* outcome);
    int32_t (*endInstrument)(uint64_t owner, SVComponentHandle instrument);
} SVInstrumentsService;

/* "Solvarin.Collectibles" version 1. */
typedef struct SVCollectiblesService {
    uint32_t size; /* 24 */
    uint32_t version;
    int32_t (*describeCollectible)(uint64_t owner, SVComponentHandle collectible, SVCollectibleInfo* out);
    int32_t (*completeCollectible)(
        uint64_t owner, SVComponentHandle collectible, uint64_t actor, struct SVInteractionResult* out);
} SVCollectiblesService;

/* A prompt anchored at a world point (272 bytes); showText 0 or 1; text NUL-terminated. */
typedef struct SVInteractionPrompt {
    float anchor[3];
    uint32_t showText;
    char text[256];
} SVInteractionPrompt;

/* A full-screen presentation request (36 bytes): kind 1 collectible, 2 document, 3 world document,
   4 quick item use (at point), 5 board, 6 instrument; the target receives it. */
#pragma pack(push, 4)
typedef struct SVInteractionModalRequest {
    uint32_t kind;
    uint32_t reserved;
    uint64_t targetEntity;
    uint64_t targetComponent;
    float point[3];
} SVInteractionModalRequest;
#pragma pack(pop)

/* "Solvarin.InteractionPresentation" version 1 (24 bytes: the first two slots) and 2 (32: adds
   setTargetedPrompt). The publisher is a live module component; a null prompt clears. Results 1 or 0. */
typedef struct SVInteractionPresentationService {
    uint32_t size;
    uint32_t version;
    int32_t (*setPrompt)(SVComponentHandle publisher, const SVInteractionPrompt* prompt);
    int32_t (*requestModal)(SVComponentHandle publisher, const SVInteractionModalRequest* request);
    int32_t (*setTargetedPrompt)(
        SVComponentHandle publisher, SVComponentHandle target, const SVInteractionPrompt* prompt);
} SVInteractionPresentationService;

SV_STATIC_ASSERT(sizeof(SVReadableCloseState) == 264 && sizeof(SVBoardPiece) == 600 && sizeof(SVBoardSquare) == 20
        && sizeof(SVBoardInfo) == 10888 && offsetof(SVBoardInfo, squares) == 9608
        && offsetof(SVBoardPiece, assetPath) == 88 && sizeof(SVBoardPlacement) == 264,
    "module ABI: readable close state and board records");
SV_STATIC_ASSERT(sizeof(SVDoorwayState) == 48 && offsetof(SVDoorwayState, firstLeaf) == 16
        && offsetof(SVDoorwayState, values) == 32 && sizeof(SVCollectibleInfo) == 66052
        && offsetof(SVCollectibleInfo, text) == 516,
    "module ABI: doorway and collectible records");
SV_STATIC_ASSERT(sizeof(SVInteractionPrompt) == 272 && offsetof(SVInteractionPrompt, text) == 16
        && sizeof(SVInteractionModalRequest) == 36 && offsetof(SVInteractionModalRequest, targetEntity) == 8
        && offsetof(SVInteractionModalRequest, point) == 24,
    "module ABI: interaction prompt and modal request");
SV_STATIC_ASSERT(sizeof(SVReadablesService) == 32 && sizeof(SVBoardInteractionsService) == 24
        && sizeof(SVDoorwaysService) == 24 && sizeof(SVInstrumentsService) == 32
        && sizeof(SVCollectiblesService) == 24 && sizeof(SVInteractionPresentationService) == 32
        && offsetof(SVInteractionPresentationService, setTargetedPrompt) == 24,
    "module ABI: interaction feature tables are 8 bytes plus 8 per slot");

/* Interactions. The context a describe, execute or contact callback receives (point coordinates finite). */
typedef struct SVInteractionContext {
    uint32_t size; /* 40 */
    uint32_t reserved;
    uint64_t actor;  /* module entity handle of the acting entity, or 0 */
    uint64_t target; /* module entity handle of the entity interacted with, or 0 */
    float point[3];
    uint32_t reserved2;
} SVInteractionContext;

/* What an execute or contact callback answers. Kinds: 0 to 4 plain outcomes, 5 item use, 6 readable,
   7 board, 8 instrument, 9 collectible (contact: 0 to 4). */
typedef struct SVInteractionResult {
    uint32_t kind;
    char message[256];
} SVInteractionResult;

/* Flag bits of SVInteractionInfo (at most 63). */
#define SV_INTERACTION_AVAILABLE 1u
#define SV_INTERACTION_MANUAL 2u
#define SV_INTERACTION_HIT_POINT_FOCUS 4u
#define SV_INTERACTION_ACCEPTED 8u
#define SV_INTERACTION_PRIORITIZE_AIMED 16u
#define SV_INTERACTION_RANGE_OVERRIDE 32u

/* What a describe callback answers: finite floats, rangeOverride 0 to 1,000,000, progress 0 to 1, the
   prompt NUL-terminated UTF-8. */
typedef struct SVInteractionInfo {
    uint32_t flags;
    float anchor[3];
    float priority;
    float rangeOverride;
    float progress;
    char prompt[256];
} SVInteractionInfo;


/* "Solvarin.Interactions" version 1: the ready interactions of the owner's scene, described and executed
   for the owner. listInteractions: 1 success, 0 capacity too small (count written), -1 invalid call. */
typedef struct SVInteractionsService {
    uint32_t size; /* 32 */
    uint32_t version;
    int32_t (*listInteractions)(uint64_t owner, SVComponentHandle* out, uint64_t capacity, uint64_t* count);
    int32_t (*describeInteraction)(
        uint64_t owner, SVComponentHandle target, const SVInteractionContext* context, SVInteractionInfo* out);
    int32_t (*executeInteraction)(
        uint64_t owner, SVComponentHandle target, const SVInteractionContext* context, SVInteractionResult* out);
} SVInteractionsService;

SV_STATIC_ASSERT(sizeof(SVInteractionContext) == 40 && offsetof(SVInteractionContext, actor) == 8
        && offsetof(SVInteractionContext, point) == 24 && offsetof(SVInteractionContext, reserved2) == 36,
    "module ABI: SVInteractionContext layout");
SV_STATIC_ASSERT(sizeof(SVInteractionInfo) == 284 && offsetof(SVInteractionInfo, priority) == 16
        && offsetof(SVInteractionInfo, progress) == 24 && offsetof(SVInteractionInfo, prompt) == 28,
    "module ABI: SVInteractionInfo layout");
SV_STATIC_ASSERT(sizeof(SVInteractionResult) == 260 && offsetof(SVInteractionResult, message) == 4,
    "module ABI: SVInteractionResult layout");
SV_STATIC_ASSERT(sizeof(SVInteractionsService) == 32 && offsetof(SVInteractionsService, executeInteraction) == 24,
    "module ABI: SVInteractionsService is 8 bytes plus 8 per slot");

/* ---- World devices, instruments and readables ---- */

/* Filled by a device-info callback, int (*)(void* instance, SVWorldDeviceInfo*): kind 1 to 7, optionCount 1 to
   16, finite focus values with 0 < focusDistance <= 1,000,000, a NUL-terminated label. */
typedef struct SVWorldDeviceInfo {
    uint32_t kind;
    uint32_t optionCount;
    float focusPoint[3];
    float focusDistance;
    float focusLookHeight;
    float focusCameraHeight;
    char label[256];
} SVWorldDeviceInfo;

/* Handed to a device-action callback, int (*)(void*, const SVWorldDeviceEvent*, SVWorldDeviceResult*): kind 1
   to 7; text non-null and at most 256 bytes. */
typedef struct SVWorldDeviceEvent {
    uint32_t kind;
    int32_t value; /* an option index, or -1 */
    const char* text;
} SVWorldDeviceEvent;

typedef struct SVWorldDeviceResult {
    uint32_t accepted; /* 0 or 1 */
    uint32_t finished; /* 0 or 1 */
    char message[128];
} SVWorldDeviceResult;

/* Filled by an instrument's describe callback. sampleRoot: empty, or relative without "..". */
typedef struct SVInstrumentInfo {
    char sampleRoot[4096];
    float position[3];
    float level;     /* 0 to 2 */
    float rangeLow;  /* at least 0.05 */
    float rangeHigh; /* at least rangeLow */
    uint32_t voices; /* 8 to 64 */
    uint32_t keyIndex; /* 0 to 88 */
    uint8_t keys[88];  /* each 0 or 1 */
} SVInstrumentInfo;

/* Filled by a readable's describe callback. flags at most 15; bit 1: a document inspection rather than a world
   document. */
typedef struct SVReadableInfo {
    uint32_t flags;
    char id[256];
    char title[256];
    char subtitle[1024];
    char body[65536];
    char path[4096];
} SVReadableInfo;

SV_STATIC_ASSERT(sizeof(SVWorldDeviceInfo) == 288 && offsetof(SVWorldDeviceInfo, label) == 32
        && sizeof(SVWorldDeviceEvent) == 16 && offsetof(SVWorldDeviceEvent, text) == 8
        && sizeof(SVWorldDeviceResult) == 136,
    "module ABI: world device records");
SV_STATIC_ASSERT(sizeof(SVInstrumentInfo) == 4216 && offsetof(SVInstrumentInfo, voices) == 4120
        && offsetof(SVInstrumentInfo, keys) == 4128 && sizeof(SVReadableInfo) == 71172
        && offsetof(SVReadableInfo, body) == 1540 && offsetof(SVReadableInfo, path) == 67076,
    "module ABI: instrument and readable records");

/* ---- World interactions ---- */

/* The physics services' query and hit records, passed through unchanged. */
typedef struct SVPhysicsQuery SVPhysicsQuery;
typedef struct SVOverlapHit SVOverlapHit;
typedef struct SVInteractionContext SVInteractionContext;

/* The owner's CharacterController: radius, height and skin width. */
typedef struct SVWorldInteractionCapsule {
    float radius;
    float height;
    float skinWidth;
} SVWorldInteractionCapsule;

#define SV_WORLD_INTERACTION_MANUAL 1u    /* the component wants manual interaction */
#define SV_WORLD_INTERACTION_CONTACT 2u   /* it wants contact interaction */
#define SV_WORLD_INTERACTION_HIT_POINT 4u /* it focuses on the hit point */

/* The interactable that carries a hit entity (or one of its ancestors). */
typedef struct SVWorldInteractionTarget {
    uint64_t entity;
    uint64_t component;
    float position[3]; /* the carrying entity's world position */
    uint32_t flags;
    float rangeOverride;
    float contactRange;
} SVWorldInteractionTarget;

typedef struct SVWorldInteractionRating {
    float priority;
    uint32_t aimed; /* 1: prefers to be chosen by aim */
} SVWorldInteractionRating;

/* status: 0 done, 1 not available, 2 and 3 the module's refusals, 4 failed or refused. presentation: the modal
   kind to ask for (1 collectible, 2 document inspection, 3 world document, 4 item use, 5 board, 6 instrument). */
typedef struct SVWorldInteractionResult {
    uint32_t status;
    uint32_t presentation;
    char message[256];
} SVWorldInteractionResult;

#define SV_WORLD_INTERACTION_KIND_MANUAL 1u
#define SV_WORLD_INTERACTION_KIND_CONTACT 2u

/* "Solvarin.WorldInteractions" version 1: an actor's driver finds, rates, prompts and performs interactions. The
   prompt buffer holds 256 bytes. overlapQuery answers -1 for a refused query, 0 when capacity is too small. */
typedef struct SVWorldInteractionsService {
    uint32_t size; /* 56 */
    uint32_t version;
    int32_t (*readInteractionCapsule)(uint64_t owner, SVWorldInteractionCapsule* out);
    int32_t (*overlapQuery)(
        uint64_t owner, const SVPhysicsQuery* query, SVOverlapHit* hits, size_t capacity, size_t* count);
    int32_t (*findInteractionTarget)(uint64_t owner, uint64_t target, SVWorldInteractionTarget* out);
    int32_t (*rateInteraction)(uint64_t owner, SVComponentHandle component, const SVInteractionContext* context,
        uint32_t kind, SVWorldInteractionRating* out);
    int32_t (*copyInteractionPrompt)(
        uint64_t owner, SVComponentHandle component, const SVInteractionContext* context, char* prompt);
    int32_t (*performInteraction)(uint64_t owner, SVComponentHandle component, const SVInteractionContext* context,
        uint32_t kind, float amount, SVWorldInteractionResult* out);
} SVWorldInteractionsService;

SV_STATIC_ASSERT(sizeof(SVWorldInteractionCapsule) == 12 && sizeof(SVWorldInteractionTarget) == 40
        && offsetof(SVWorldInteractionTarget, flags) == 28 && sizeof(SVWorldInteractionRating) == 8
        && sizeof(SVWorldInteractionResult) == 264 && sizeof(SVWorldInteractionsService) == 56,
    "module ABI: world interaction records");

/* ---- Component descriptors and reflected fields ---- */

struct SVValue;        /* 48-byte tagged value of getters, setters and value tables */
struct SVContactEvent; /* contact record handed to a descriptor's contact callback */
struct SVValueReader;  /* host table a module walks a stored value with */
struct SVValueWriter;  /* host table a module describes a value with */

/* Any module function whose arguments are fixed by the engine code that calls it; cast to that signature. */
typedef void (*SVModuleFn)(void);

typedef void* (*SVComponentCreateFn)(const void* hostAPI, uint64_t entity);
typedef void (*SVInstanceFn)(void* instance);
typedef void (*SVInstanceStepFn)(void* instance, float dt);
typedef int (*SVInstanceMigrateFn)(void* instance, uint32_t savedVersion);
typedef int (*SVInstancePollFn)(void* instance);
typedef void (*SVInstanceContactFn)(void* instance, const struct SVContactEvent* event);
typedef int (*SVFieldGetFn)(const void* instance, struct SVValue* value);
typedef int (*SVFieldSetFn)(void* instance, const struct SVValue* value);

/* Field kinds of SVFieldDescriptor.kind, SVValue.kind and SVPropertySchema.kind. */
enum {
    SV_KIND_BOOL = 1,
    SV_KIND_INTEGER = 2,
    SV_KIND_NUMBER = 3,
    SV_KIND_TEXT = 4,
    SV_KIND_VECTOR = 5,
    SV_KIND_ENTITY = 6,
    SV_KIND_RECORD = 7,
    SV_KIND_ARRAY = 8,
    SV_KIND_ASSET = 9
};

/* Field flags: editable by name, saved in the scene, saved in checkpoints (exactly 4: runtime-only). */
enum { SV_FIELD_EDITABLE = 1, SV_FIELD_SCENE = 2, SV_FIELD_RUNTIME = 4 };

/* Descriptor flags. */
enum { SV_COMPONENT_SAVE_TRANSFORM = 1, SV_COMPONENT_FROZEN_PRESENTATION = 2 };

typedef struct SVFieldDescriptor {
    uint32_t size; /* 48 */
    uint32_t kind;
    uint32_t flags;
    uint32_t reserved;
    const char* id;
    const char* name;
    SVFieldGetFn get;
    SVFieldSetFn set;
} SVFieldDescriptor;

/* 136 bytes end after `poll`; 160 bytes add the last three slots. Descriptors lie back to back. */
typedef struct SVComponentDescriptor {
    uint32_t size; /* 136 or 160 */
    uint32_t schemaVersion;
    const char* id;
    const char* name;
    uint32_t fieldCount;
    uint32_t flags;
    const SVFieldDescriptor* fields;
    SVComponentCreateFn create;
    SVInstanceFn destroy;
    SVInstanceFn onCreate;
    SVInstanceFn onStart;
    SVInstanceFn onEnable;
    SVInstanceFn onDisable;
    SVInstanceFn onDestroy;
    SVInstanceStepFn update;
    SVInstanceStepFn fixedUpdate;
    SVInstanceStepFn lateUpdate;
    SVInstanceMigrateFn migrate;
    SVInstancePollFn poll;
    SVInstanceStepFn postAnimationUpdate;
    SVInstanceStepFn endOfFrameUpdate;
    SVInstanceContactFn contact;
} SVComponentDescriptor;

#define SV_COMPONENT_DESCRIPTOR_SHORT_SIZE 136u

SV_STATIC_ASSERT(sizeof(SVFieldDescriptor) == 48, "module ABI: SVFieldDescriptor is 48 bytes");
SV_STATIC_ASSERT(offsetof(SVFieldDescriptor, id) == 16 && offsetof(SVFieldDescriptor, get) == 32
        && offsetof(SVFieldDescriptor, set) == 40,
    "module ABI: SVFieldDescriptor layout");
SV_STATIC_ASSERT(sizeof(SVComponentDescriptor) == 160, "module ABI: SVComponentDescriptor is 160 bytes");
SV_STATIC_ASSERT(offsetof(SVComponentDescriptor, fieldCount) == 24 && offsetof(SVComponentDescriptor, fields) == 32
        && offsetof(SVComponentDescriptor, create) == 40 && offsetof(SVComponentDescriptor, update) == 96
        && offsetof(SVComponentDescriptor, poll) == 128 && offsetof(SVComponentDescriptor, postAnimationUpdate) == 136
        && offsetof(SVComponentDescriptor, contact) == 152,
    "module ABI: SVComponentDescriptor layout");

/* Reflection catalog (solvarin_reflection_query, version 1) and its property schemas. */
typedef int (*SVCodecReadFn)(const void* instance, const struct SVValueWriter* writer);
typedef int (*SVCodecWriteFn)(void* instance, const struct SVValueReader* reader);

typedef struct SVPropertySchema SVPropertySchema;

typedef struct SVPropertyMember {
    const char* id;
    const char* name;
    const SVPropertySchema* schema;
} SVPropertyMember;

typedef struct SVPropertyChoice {
    int64_t value;
    const char* id;
    const char* name;
} SVPropertyChoice;

/* 48 or 56 bytes; a 48-byte record ends before `assetKind`. */
struct SVPropertySchema {
    uint32_t size;
    uint32_t kind;
    uint32_t minimum;
    uint32_t maximum;
    const SVPropertySchema* element;
    const SVPropertyMember* members;
    uint32_t memberCount;
    uint32_t choiceCount;
    const SVPropertyChoice* choices;
    uint32_t assetKind;
    uint32_t reserved;
};

typedef struct SVReflectionCodec {
    uint32_t size; /* 48 */
    uint32_t unused;
    const char* component;
    const char* field;
    const SVPropertySchema* schema;
    SVCodecReadFn read;
    SVCodecWriteFn write;
} SVReflectionCodec;

typedef struct SVReflectionCatalog {
    uint32_t size; /* 32 */
    uint32_t version;
    const char* module;
    uint32_t count;
    uint32_t reserved;
    const SVReflectionCodec* codecs;
} SVReflectionCatalog;

/* Migration catalog (solvarin_migration_query, version 1). */
typedef int (*SVMigrateFn)(uint32_t fromVersion, uint32_t toVersion, const struct SVValueReader* reader,
    const struct SVValueWriter* writer);

typedef struct SVComponentMigration {
    uint32_t size; /* 24 */
    uint32_t reserved;
    const char* component;
    SVMigrateFn migrate;
} SVComponentMigration;

typedef struct SVMigrationCatalog {
    uint32_t size; /* 32 */
    uint32_t version;
    const char* module;
    uint32_t count;
    uint32_t reserved;
    const SVComponentMigration* migrations;
} SVMigrationCatalog;

typedef const SVReflectionCatalog* (*SVReflectionQueryFn)(uint32_t version);
typedef const SVMigrationCatalog* (*SVMigrationQueryFn)(uint32_t version);

SV_STATIC_ASSERT(sizeof(SVPropertyMember) == 24 && sizeof(SVPropertyChoice) == 24,
    "module ABI: SVPropertyMember and SVPropertyChoice are 24 bytes");
SV_STATIC_ASSERT(sizeof(SVPropertySchema) == 56 && offsetof(SVPropertySchema, element) == 16
        && offsetof(SVPropertySchema, memberCount) == 32 && offsetof(SVPropertySchema, choices) == 40
        && offsetof(SVPropertySchema, assetKind) == 48,
    "module ABI: SVPropertySchema layout");
SV_STATIC_ASSERT(sizeof(SVReflectionCodec) == 48 && offsetof(SVReflectionCodec, schema) == 24
        && offsetof(SVReflectionCodec, write) == 40,
    "module ABI: SVReflectionCodec layout");
SV_STATIC_ASSERT(sizeof(SVReflectionCatalog) == 32 && offsetof(SVReflectionCatalog, codecs) == 24,
    "module ABI: SVReflectionCatalog layout");
SV_STATIC_ASSERT(sizeof(SVComponentMigration) == 24 && offsetof(SVComponentMigration, migrate) == 16,
    "module ABI: SVComponentMigration layout");
SV_STATIC_ASSERT(sizeof(SVMigrationCatalog) == 32 && offsetof(SVMigrationCatalog, migrations) == 24,
    "module ABI: SVMigrationCatalog layout");

/* The reference rules the engine applies to text values: an entity reference is empty or exactly
   16 lowercase hexadecimal digits; an asset reference is empty or 1 to 160 ASCII letters, digits,
   "_" and "." holding at least one ".". A null text fails both. */
static inline int sv_entity_reference_valid(const char* text)
{
    if (!text)
        return 0;
    size_t n = 0;
    for (; text[n] && n < 17; ++n) {
        const char c = text[n];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return 0;
    }
    return n == 0 || n == 16;
}

static inline int sv_asset_reference_valid(const char* text)
{
    if (!text)
        return 0;
    size_t n = 0;
    int dot = 0;
    for (; text[n] && n < 161; ++n) {
        const char c = text[n];
        if (c == '.')
            dot = 1;
        else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'))
            return 0;
    }
    return n == 0 || (n <= 160 && dot);
}

/* Value tables of a codec, migration or import callback: every function answers 1 done, 0 refused,
   and only on the thread that made the table. A module describes a value through the writer (scalars;
   records and arrays opened with begin and their announced count, members named with key, closed with
   end) and walks a host-owned value through the reader. Nodes and texts stay valid until the callback
   returns. */
typedef struct SVValueWriter {
    uint32_t size; /* 48 */
    uint32_t padding;
    void* context;
    uint32_t (*value)(void* context, const struct SVValue* value);
    uint32_t (*begin)(void* context, uint32_t kind, uint64_t count);
    uint32_t (*key)(void* context, const char* name);
    uint32_t (*end)(void* context);
} SVValueWriter;

typedef struct SVValueReader {
    uint32_t size; /* 48 */
    uint32_t padding;
    void* context;
    const void* root;
    uint32_t (*value)(void* context, const void* node, uint32_t kind, struct SVValue* out);
    const void* (*member)(void* context, const void* node, const char* name);
    const void* (*element)(void* context, const void* node, uint64_t index);
} SVValueReader;

SV_STATIC_ASSERT(sizeof(SVValueWriter) == 48 && offsetof(SVValueWriter, context) == 8
        && offsetof(SVValueWriter, value) == 16 && offsetof(SVValueWriter, begin) == 24
        && offsetof(SVValueWriter, key) == 32 && offsetof(SVValueWriter, end) == 40,
    "module ABI: SVValueWriter layout");
SV_STATIC_ASSERT(sizeof(SVValueReader) == 48 && offsetof(SVValueReader, context) == 8
        && offsetof(SVValueReader, root) == 16 && offsetof(SVValueReader, value) == 24
        && offsetof(SVValueReader, member) == 32 && offsetof(SVValueReader, element) == 40,
    "module ABI: SVValueReader layout");

/* ---- Registration queries ---- */

/* Every registration query: `const SVModuleCatalog* query(uint32_t version)`, exported under its name;
   the catalog's entries are an array of the query's entry record. */

/* solvarin_component_phases_query (1) */
enum { SV_PHASE_EARLY_START = 1, SV_PHASE_EARLY_UPDATE = 2 };
typedef struct SVComponentPhase {
    uint32_t size; /* 24 */
    uint32_t phases;
    const char* component;
    SVInstanceFn prepareRender;
} SVComponentPhase;

/* solvarin_presentation_ticks_query (1); kind 0 presentation update, 1 before audio */
typedef struct SVPresentationTick {
    uint32_t size; /* 24 */
    uint32_t kind;
    const char* component;
    SVInstanceStepFn tick;
} SVPresentationTick;

/* solvarin_component_actions_query (1) */
typedef struct SVComponentAction {
    uint32_t size; /* 32 */
    uint32_t reserved;
    const char* component;
    const char* name;
    uint32_t (*action)(void* instance);
} SVComponentAction;

/* solvarin_component_actor_actions_query (1) */
typedef struct SVActorAction {
    uint32_t size; /* 32 */
    uint32_t reserved;
    const char* component;
    const char* name;
    uint32_t (*action)(void* instance, uint64_t actor);
} SVActorAction;

/* solvarin_presentation_sessions_query (1) */
typedef uint32_t (*SVSessionStepFn)(void* instance, uint64_t argument, float dt);
typedef struct SVPresentationSession {
    uint32_t size; /* 48 */
    uint32_t reserved;
    const char* component;
    const char* name;
    SVSessionStepFn begin;
    SVSessionStepFn tick;
    SVSessionStepFn end;
} SVPresentationSession;

/* solvarin_component_bindings_query (1) */
typedef struct SVScalarBinding {
    const char* name;
    int (*read)(void* instance, float* value);
} SVScalarBinding;

typedef struct SVComponentBinding {
    uint32_t size; /* 56 */
    uint32_t scalarCount;
    const char* component;
    const SVScalarBinding* scalars;
    void (*fieldsApplied)(void* instance, int flag);
    SVModuleFn deviceDescribe;
    SVModuleFn deviceAction;
    void (*runtimeRestore)(void* instance, int32_t stage); /* 0 begin, 1 finish */
} SVComponentBinding;

/* solvarin_component_policies_query (1) */
typedef struct SVComponentPolicy {
    uint32_t size; /* 16 */
    uint32_t policy;
    const char* component;
} SVComponentPolicy;

/* Interaction capabilities: solvarin_interactions_query, solvarin_contact_interactions_query,
   solvarin_doorways_query, solvarin_boards_query, solvarin_readables_query (32 bytes),
   solvarin_collectibles_query, solvarin_instruments_query (40), solvarin_journals_query (48). */
typedef struct SVInteractionCapability {
    uint32_t size;
    uint32_t reserved;
    const char* component;
    SVModuleFn describe;
    SVModuleFn execute;
} SVInteractionCapability;

typedef struct SVCapability2 {
    uint32_t size;
    uint32_t reserved;
    const char* component;
    SVModuleFn functions[2];
} SVCapability2;

typedef struct SVCapability3 {
    uint32_t size;
    uint32_t reserved;
    const char* component;
    SVModuleFn functions[3];
} SVCapability3;

typedef struct SVCapability4 {
    uint32_t size;
    uint32_t reserved;
    const char* component;
    SVModuleFn functions[4];
} SVCapability4;

typedef SVCapability2 SVContactInteractionCapability; /* range, interact */
typedef SVCapability2 SVDoorwayCapability;            /* describe, request */
typedef SVCapability2 SVBoardCapability;              /* describe, place */
typedef SVCapability3 SVCollectibleCapability;        /* describe, complete, restore */
typedef SVCapability3 SVInstrumentCapability;         /* describe, note, end */
typedef SVCapability2 SVReadableCapability;           /* describe, read */
typedef SVCapability4 SVJournalRegistration;          /* count, read, upsert, clear */

/* Actor providers (queries 16 to 25) and first-person providers (26 to 28): head, then pointers. */
typedef SVCapability4 SVActorDriverRegistration; /* solvarin_actor_drivers_query; first fills the settings */

typedef struct SVCheckpointProvider {
    uint32_t size; /* 40 */
    uint32_t reserved;
    const char* component;
    const char* field; /* a runtime-only reflected record field */
    SVModuleFn capture;
    SVModuleFn restore;
} SVCheckpointProvider;

typedef SVCheckpointProvider SVActorDriverCheckpointRegistration; /* solvarin_actor_driver_checkpoints_query */

typedef struct SVActorLeapSequence {
    const char* clips[3];
    float timings[9];
    uint32_t unused;
} SVActorLeapSequence;

typedef struct SVActorLeapMotion {
    SVActorLeapSequence sequences[2];
    float minimumDistance;
    float maximumDistance;
    float maximumHeightDifference;
    float landingStandOff;
    float maximumAirborneTime;
    float attackTimeLimit;
    float attackReach;
} SVActorLeapMotion;

typedef struct SVActorDriverCombatRegistration { /* solvarin_actor_driver_combat_query */
    uint32_t size; /* 48 */
    uint32_t reserved;
    const char* component;
    const SVActorLeapMotion* leap;
    SVModuleFn functions[3];
} SVActorDriverCombatRegistration;

typedef SVCapability3 SVActorPresentationRegistration;    /* solvarin_actor_presentation_query */
typedef SVCapability3 SVActorMotionPolicyRegistration;    /* solvarin_actor_motion_policy_query */
typedef SVCapability2 SVActorContactRigRegistrationV2;    /* solvarin_actor_contact_rig_v2_query (version 2) */

typedef struct SVCapability1 {
    uint32_t size; /* 24 */
    uint32_t reserved;
    const char* component;
    SVModuleFn function;
} SVCapability1;

typedef SVCapability1 SVActorMotorRegistration;               /* solvarin_actor_motor_query */
typedef SVCapability1 SVActorContactRigRegistration;          /* solvarin_actor_contact_rig_query */
typedef SVCapability1 SVActorPlayableRegistration;            /* solvarin_actor_playable_query */
typedef SVCapability1 SVActorGroundImpactRegistration;        /* solvarin_actor_ground_impact_query */
typedef SVCapability1 SVFirstPersonViewRegistration;          /* solvarin_first_person_views_query */
typedef SVCapability1 SVFirstPersonLocomotionRegistration;    /* solvarin_first_person_locomotion_query */
typedef SVCheckpointProvider SVFirstPersonLocomotionCheckpointRegistration;
/* solvarin_first_person_locomotion_checkpoints_query */

/* Third-person, inventory and item use. */
typedef SVCapability1 SVThirdPersonDriverProvider; /* solvarin_third_person_drivers_query */
typedef SVCapability1 SVThirdPersonGripProvider;   /* solvarin_third_person_grips_query */
typedef SVCapability3 SVInventoryStockProvider;    /* solvarin_inventory_stocks_query: quantity, read, replace */
typedef SVCapability2 SVInventoryRecordProvider;   /* solvarin_inventory_records_query: read, replace */
typedef SVCapability2 SVItemUseCapability;         /* solvarin_item_uses_query: describe, execute */

/* Regional damage, skeletal rig and health. */
typedef struct SVRegionalDamageProvider { /* solvarin_regional_damage_query */
    uint32_t size; /* 88 */
    uint32_t reserved;
    const char* component;
    SVModuleFn functions[9]; /* create, settings, impact, mobility, get-up, update, dismembered, classify, audio */
} SVRegionalDamageProvider;

typedef struct SVRegionalDamageProfileEntry {
    /* solvarin_regional_damage_poses_query, solvarin_regional_hit_reactions_query */
    uint32_t size; /* 24 */
    uint32_t reserved;
    const char* component;
    const void* profile;
} SVRegionalDamageProfileEntry;

/* The profiles the damage entries point to and the records creature and damage code hands to skinned
   mesh renderers to tune their procedural reactions. Their owners validate them before handing them
   over; every name is a null-terminated text or null. */

/* Duration (s), angle (rad), push (distance) and parent angle share of one hit reaction. */
typedef struct SVHitReactionRegion {
    float duration;
    float angle;
    float push;
    float parentAngleShare;
} SVHitReactionRegion;

/* Bone groups and per-region timing of hit reactions. */
typedef struct SVRegionalHitReactionProfile {
    /* Groups: head, torso, arm at negative x, arm at non-negative x, leg at negative x, leg at
       non-negative x. */
    const char* boneNames[6][4];
    /* Indexed by region 0..4: unclassified, head, torso, arms, legs. */
    SVHitReactionRegion regions[5];
    float riseTime;
    float fallStart; /* seconds after the start */
    float minStrength;
    float maxStrength;
    /* Entity-local height at and above which an unmatched hit counts as head. */
    float headHeight;
    /* At and above: torso; below: legs. */
    float torsoHeight;
    float parentPushShare;
    float grandparentAngleShare;
#ifdef __cplusplus
    using Region = SVHitReactionRegion;
#endif
} SVRegionalHitReactionProfile;

/* One joint bent by accumulated regional damage. */
typedef struct SVDamagePoseJoint {
    const char* names[2];
    float axis[3];
    float angle; /* radians at full damage */
} SVDamagePoseJoint;

/* Joints bent by accumulated regional damage. */
typedef struct SVRegionalDamagePoseProfile {
    SVDamagePoseJoint joints[6];
    float responseRate; /* per second */
#ifdef __cplusplus
    using Joint = SVDamagePoseJoint;
#endif
} SVRegionalDamagePoseProfile;

/* Remaining integrity of the six damage-pose joints (1 intact, 0 destroyed). */
typedef struct SVRegionalDamageState {
    uint32_t reserved;
    float integrity[6];
    /* Module-owned from here on, but for the three fields the engine reads; the engine resets the eight
       leading words to 1.0 and the following 40 bytes to zero. */
    float spareIntegrity;
    float moduleValue;
    float mobilityLoss;
    uint8_t moduleData[20];
    uint32_t legsDisabled;
    uint32_t moduleFlags;
    uint32_t severedMask; /* region bits already severed */
} SVRegionalDamageState;

/* One bone group of the procedural look. */
typedef struct SVActorLookGroup {
    const char* names[3];
    float yawShare;
    float pitchShare;
} SVActorLookGroup;

/* Bones and limits of the procedural look. */
typedef struct SVActorLookProfile {
    SVActorLookGroup groups[3];
    float yawLimit; /* degrees */
    float pitchMin;
    float pitchMax;
    float acquireRate;
    float releaseRate;
    float speedMin;
    float speedMax;
    /* Look strength of an unhurt creature; the regional damage state raises it toward 1. */
    float strengthBase;
    /* The weight fades in over `fadeDistance` metres from lose range + `distancePad`. */
    float distancePad;
    float fadeDistance;
    /* Weights of the look while idle or chasing, threatening and attacking. */
    float idleWeight;
    float threatenWeight;
    float attackWeight;
    /* Height above the target's position looked at, otherwise and while attacking. */
    float targetHeight;
    float attackTargetHeight;
#ifdef __cplusplus
    using Group = SVActorLookGroup;
#endif
} SVActorLookProfile;

/* Bones pushed against nearby walls and the probe tuning. */
typedef struct SVActorEnvironmentContacts {
    const char* namesA[2];
    float reachA;
    const char* namesB[2];
    float reachB;
    uint32_t reserved;
    float midReach;
    float endReach;
    float referenceHeight;
    float wallOffset;
    float maxNormalY;
    uint32_t collisionMask; /* top bit ignored */
} SVActorEnvironmentContacts;

SV_STATIC_ASSERT(offsetof(SVRegionalHitReactionProfile, regions) == 192
        && offsetof(SVRegionalHitReactionProfile, riseTime) == 272
        && offsetof(SVRegionalHitReactionProfile, grandparentAngleShare) == 300,
    "module ABI: SVRegionalHitReactionProfile layout");
SV_STATIC_ASSERT(sizeof(SVDamagePoseJoint) == 32 && offsetof(SVRegionalDamagePoseProfile, responseRate) == 192,
    "module ABI: SVRegionalDamagePoseProfile layout");
SV_STATIC_ASSERT(offsetof(SVRegionalDamageState, integrity) == 4, "module ABI: SVRegionalDamageState layout");
SV_STATIC_ASSERT(sizeof(SVActorLookGroup) == 32 && offsetof(SVActorLookProfile, yawLimit) == 96
        && offsetof(SVActorLookProfile, speedMax) == 120 && offsetof(SVActorLookProfile, strengthBase) == 124
        && offsetof(SVActorLookProfile, attackTargetHeight) == 152 && sizeof(SVActorLookProfile) == 160,
    "module ABI: SVActorLookProfile layout");
SV_STATIC_ASSERT(offsetof(SVActorEnvironmentContacts, namesB) == 24
        && offsetof(SVActorEnvironmentContacts, reachB) == 40 && offsetof(SVActorEnvironmentContacts, midReach) == 48
        && offsetof(SVActorEnvironmentContacts, collisionMask) == 68 && sizeof(SVActorEnvironmentContacts) == 72,
    "module ABI: SVActorEnvironmentContacts layout");

/* The actor driver's records: the settings and combat records the host zero-fills and the driver's
   callbacks fill, and the profiles its callbacks return by pointer (module-owned, read in place). A
   "name" is null or 1 to 256 bytes. */
typedef struct SVActorDriverSettings {
    const char* voiceRulesService; /* null = empty; also names the voice policy service */
    const char* huntRulesService;
    const char* locomotionRulesService;
    const char* animationRulesService;
    const char* voiceProfile;
    float turnInertia;
    float walkSpeedOverride;
    float staggerThreshold;
    float staggerDuration;
    float staggerCooldown;
    float detectionRange;
    float loseRange;
    float attackRange;
    float chaseSpeed;
    float rotationSmoothSpeed;
    float attackCooldown;
    float attackDamage;
    float attackHitRadius;
    float attackForwardOffset;
    float attackUpOffset;
    float deathDespawnDelay;
    float yawOffsetDegrees;
    float renderedRootHeight;
    float crawlRecoveryMinDelay;
    float crawlRecoveryMaxDelay;
    int32_t attackMask; /* negative = 0 */
    uint32_t useSlowLocomotion;
    uint32_t attackHitTriggers;
    uint32_t debugLogging;
    uint32_t dormant;
    uint32_t crawlRecoveryEnabled;
} SVActorDriverSettings;

/* Filled by the combat entry's second callback. values[0] seeds the combat start when combat turns on;
   values[3] must be above 0 while enabled. */
typedef struct SVActorCombatSettings {
    uint32_t enabled;
    float values[5];
} SVActorCombatSettings;

typedef struct SVActorPresentationProfile {
    const char* clips[22];
    const char* extraClip;
    float extraClipValues[2]; /* both above 0 when `extraClip` is given */
    uint32_t mode;            /* 0 to 3 */
} SVActorPresentationProfile;

typedef struct SVActorMotorProfile {
    uint32_t flags; /* bits 0 to 5 */
    uint32_t reserved;
    const char* leftLegChain[3]; /* all null or all set */
    const char* leftFootBones[4];
    const char* leftSoleTokens[2];
    const char* rightLegChain[3];
    const char* rightFootBones[4];
    const char* rightSoleTokens[2];
    const char* handToken;
    float skinWeightThreshold;
    float initialSoleOffset;
    float groundRayHeight;
    float groundRayLength;
    float minGroundNormalY;
    float soleClearance;
    float maxSinkStep;
    float nearProbeDistance;
    float farProbeDistance;
    float nearProbeRate;
    float midProbeRate;
    float farProbeRate;
    float plantDistance;
    float walkPhaseWindow;
    float runPhaseWindow;
    float slowTurnSpeed;
    float fastTurnSpeed;
    float fullTurnAngle;
    float turnAcceleration;
    float threatenTime;
} SVActorMotorProfile;

/* Distances and speeds of locomotion and attacks, read by byte offset. */
typedef struct SVActorMotionPolicy {
    float values[41];
} SVActorMotionPolicy;

typedef struct SVActorContactRig {
    const char* attackVariantBones[3][11];
    const char* meleeBones[4];
    const char* leftHandContact[4];
    const char* rightHandContact[4];
    const char* leftFootContact[4];
    const char* rightFootContact[4];
    const char* attackContactGroups[2][6]; /* bone names */
    const char* leapContactPatterns[2];
    const char* leapExcludedPatterns[5];
    float minHandDepth;
    float maxHandDepth;
    float surfaceClearance;
    float handDelay;
    float handRamp; /* above 0 when both hand contact lists name a bone */
} SVActorContactRig;

typedef struct SVActorPlayableClip {
    const char* name;
    float rate; /* 0.01 to 1000 when the name is given */
    uint32_t reserved;
} SVActorPlayableClip;

typedef struct SVActorPlayableProfile {
    const char* names[3];
    SVActorPlayableClip clips[8];
    float values[5];
    float fraction;
} SVActorPlayableProfile;

/* A lower and an upper bound. */
typedef struct SVActorImpactRange {
    float lower;
    float upper;
} SVActorImpactRange;

/* Landing effects of the leap: three impact levels, an effect (read when `effectMask` is set), and two
   banded blocks (read when their count and mask are set). */
typedef struct SVActorGroundImpactProfile {
    float lightIntensity; /* 0 to 4 */
    float lightValues[2];
    uint32_t lightLevel; /* at most 4 */
    float heavyIntensity;
    float heavyValues[2];
    uint32_t heavyLevel;
    float noiseValue;
    uint32_t noiseLevel;
    uint32_t effectMask; /* at most 255 */
    uint32_t reserved0;
    const char* effectName;
    const char* effectPath; /* relative: no backslash, no empty, "." or ".." segment */
    const char* effectEntity; /* null, empty or 16 hexadecimal digits */
    float effectScale[2];
    float effectWeights[4];
    float effectFraction;
    float effectLower;
    float effectUpper;
    uint32_t reserved1;
    uint32_t bandMask;
    uint32_t bandSelection; /* within `bandMask` */
    uint32_t bandCount;     /* at most 128 */
    SVActorImpactRange bands[6];
    float bandValue;
    float bandFraction; /* 0 to 0.5 */
    uint32_t layerMask;
    uint32_t layerSelection; /* within `layerMask` */
    uint32_t layerCount;
    uint32_t reserved2;
    SVActorImpactRange layers[8];
    float layerSpread[2]; /* signed, first not above second */
    float layerValues[4];
} SVActorGroundImpactProfile;

SV_STATIC_ASSERT(sizeof(SVActorDriverSettings) == 144 && offsetof(SVActorDriverSettings, turnInertia) == 40
        && offsetof(SVActorDriverSettings, attackMask) == 120 && offsetof(SVActorDriverSettings, dormant) == 136,
    "module ABI: SVActorDriverSettings layout");
SV_STATIC_ASSERT(sizeof(SVActorCombatSettings) == 24, "module ABI: SVActorCombatSettings layout");
SV_STATIC_ASSERT(offsetof(SVActorPresentationProfile, extraClip) == 176
        && offsetof(SVActorPresentationProfile, mode) == 192,
    "module ABI: SVActorPresentationProfile layout");
SV_STATIC_ASSERT(offsetof(SVActorMotorProfile, leftLegChain) == 8 && offsetof(SVActorMotorProfile, rightLegChain) == 80
        && offsetof(SVActorMotorProfile, handToken) == 152 && offsetof(SVActorMotorProfile, skinWeightThreshold) == 160
        && sizeof(SVActorMotorProfile) == 240,
    "module ABI: SVActorMotorProfile layout");
SV_STATIC_ASSERT(sizeof(SVActorMotionPolicy) == 164, "module ABI: SVActorMotionPolicy layout");
SV_STATIC_ASSERT(offsetof(SVActorContactRig, meleeBones) == 264 && offsetof(SVActorContactRig, leftHandContact) == 296
        && offsetof(SVActorContactRig, attackContactGroups) == 424
        && offsetof(SVActorContactRig, leapContactPatterns) == 520
        && offsetof(SVActorContactRig, leapExcludedPatterns) == 536
        && offsetof(SVActorContactRig, minHandDepth) == 576 && offsetof(SVActorContactRig, handRamp) == 592,
    "module ABI: SVActorContactRig layout");
SV_STATIC_ASSERT(sizeof(SVActorPlayableClip) == 16 && offsetof(SVActorPlayableProfile, clips) == 24
        && offsetof(SVActorPlayableProfile, values) == 152 && sizeof(SVActorPlayableProfile) == 176,
    "module ABI: SVActorPlayableProfile layout");
SV_STATIC_ASSERT(offsetof(SVActorGroundImpactProfile, effectMask) == 40
        && offsetof(SVActorGroundImpactProfile, effectName) == 48
        && offsetof(SVActorGroundImpactProfile, effectScale) == 72
        && offsetof(SVActorGroundImpactProfile, effectLower) == 100
        && offsetof(SVActorGroundImpactProfile, bandMask) == 112
        && offsetof(SVActorGroundImpactProfile, bands) == 124
        && offsetof(SVActorGroundImpactProfile, bandValue) == 172
        && offsetof(SVActorGroundImpactProfile, layerMask) == 180
        && offsetof(SVActorGroundImpactProfile, layers) == 196
        && offsetof(SVActorGroundImpactProfile, layerSpread) == 260
        && offsetof(SVActorGroundImpactProfile, layerValues) == 268,
    "module ABI: SVActorGroundImpactProfile layout");

typedef struct SVSkeletalRigPart {
    const char* bone;
    const char* endBone;
    int32_t parent;
    float radiusScale;
    float mass;
    float swingLimit;
    float twistLimit;
    uint32_t severMask;
    uint32_t powered;
    int32_t side;
} SVSkeletalRigPart;

typedef struct SVSkeletalRigProfile {
    uint32_t size; /* 88 */
    uint32_t partCount;
    const SVSkeletalRigPart* parts;
    const char* severedMaskParameter;
    const char* poweredReactionParameter;
    const char* leftReferenceBone;
    const char* rightReferenceBone;
    uint32_t sideRegion;
    float ragdollDelay;
    float heavyRagdollDelay;
    float heavyEnergy;
    float poweredDelay;
    float poweredRamp;
    float followWeight;
    float impulseBudget;
    float (*impactStrength)(float amount, float energy);
} SVSkeletalRigProfile;

typedef struct SVSkeletalRigSettings {
    float impulseScale;
    float corpseLifetime;
} SVSkeletalRigSettings;

typedef struct SVSkeletalRigProvider { /* solvarin_skeletal_rigs_query */
    uint32_t size; /* 40 */
    uint32_t reserved;
    const char* component;
    const SVSkeletalRigProfile* profile;
    int (*settings)(void* instance, SVSkeletalRigSettings* out);
    SVModuleFn signal; /* may be null */
} SVSkeletalRigProvider;

/* Health exchanged with a health provider; valid when finite, 0 <= minimum <= current <= maximum, flags <= 3. */
enum { SV_HEALTH_DEAD = 1, SV_HEALTH_DESTROY_ON_DEATH = 2 };
/* Commands the host sends a health provider's command function. */
enum {
    SV_HEALTH_SET_MAXIMUM = 1,
    SV_HEALTH_SET_MINIMUM = 2,
    SV_HEALTH_SET_CURRENT = 3,
    SV_HEALTH_RESTORE = 4,
    SV_HEALTH_SET_DESTROY_ON_DEATH = 5,
    SV_HEALTH_RESET = 6,
    SV_HEALTH_HEAL = 7,
    SV_HEALTH_APPLY_DAMAGE = 8,
    SV_HEALTH_MARK_DEAD = 9
};
typedef struct SVHealthState {
    float current;
    float maximum;
    float minimum;
    uint32_t flags;
} SVHealthState;

typedef struct SVHealthProvider { /* solvarin_health_providers_query */
    uint32_t size; /* 32 */
    uint32_t reserved;
    const char* component;
    int (*read)(void* instance, SVHealthState* out);
    int (*command)(void* instance, uint32_t command, SVHealthState* out, float value);
} SVHealthProvider;

/* What the regional damage runtime and the module exchange through the provider's nine functions. */
typedef struct SVRegionalDamageSettings {
    uint32_t regionalEnabled; /* 0 or 1 */
    uint32_t impactAudio;     /* 0 or 1 */
    float tuning[2];          /* finite; the engine does not use them */
    float audioGain;          /* finite; clamped to 0.1..3 */
    uint32_t padding;
    const char* detachedPartComponent; /* null, or at most 256 characters */
} SVRegionalDamageSettings;

typedef struct SVRegionalImpact {
    uint32_t region; /* 0 none, 1 head, 2 torso, 3 arm, 4 leg */
    uint32_t left;
    uint32_t pelvis;
    uint32_t critical;
    uint32_t lethal;
    float amount;
    float maxHealth; /* at least 1 */
    float intensity;
    float transfer;
    float energy;
} SVRegionalImpact;

typedef struct SVRegionalImpactResult {
    float reactionStrength; /* 0..4, else the impact is dropped */
    float soundLoudness;    /* 0..4, else the impact is dropped */
    /* One dismemberment request, taken only when all four are in range. */
    float dismemberDelay;       /* above 0, at most 5 seconds */
    uint32_t dismemberMask;     /* 1..0xFFFFFF; 0: none */
    const char* severBone;      /* 1..96 characters */
    uint32_t spawnDetachedPart; /* 0 or 1 */
    uint32_t padding;
} SVRegionalImpactResult;

typedef struct SVRegionalImpactSound {
    uint32_t region;
    uint32_t critical;
    SVVec3 point;
    float loudness;
    uint64_t impactId;
} SVRegionalImpactSound;

typedef struct SVRegionalMobility {
    float speedScale;        /* default 1 */
    float gaitBias;          /* default 0 */
    float attackDamageScale; /* default 1 */
    uint32_t flags[4];       /* defaults 0, 1, 1, 1 */
} SVRegionalMobility;

/* The signatures behind `SVRegionalDamageProvider::functions`, in order. */
typedef SVRegionalDamageState* (*SVRegionalStateFn)(void* instance);
typedef int (*SVRegionalSettingsFn)(void* instance, SVRegionalDamageSettings* out);
typedef int (*SVRegionalJudgeFn)(void* instance, const SVRegionalImpact* impact, SVRegionalImpactResult* out);
typedef void (*SVRegionalMobilityFn)(void* instance, SVRegionalMobility* out);
typedef void (*SVRegionalRecoverFn)(void* instance);
typedef void (*SVRegionalUpdateFn)(void* instance, float dt);
typedef void (*SVRegionalDismemberedFn)(void* instance, uint32_t region, uint32_t left, uint32_t mask);
typedef uint32_t (*SVRegionalClassifyFn)(float height, float lateral);
typedef int (*SVRegionalSoundFn)(void* instance, const SVRegionalImpactSound* sound);

/* Checkpoint mappings, aliases and imports. */
typedef struct SVCheckpointFieldMapping {
    const char* key;
    const char* field;
} SVCheckpointFieldMapping;

typedef struct SVCheckpointMapping { /* solvarin_checkpoint_mappings_query */
    uint32_t size; /* 32 */
    uint32_t pairCount;
    const char* record;
    const char* component;
    const SVCheckpointFieldMapping* pairs;
} SVCheckpointMapping;

typedef struct SVCheckpointAlias { /* solvarin_checkpoint_aliases_query */
    uint32_t size; /* 32 */
    uint32_t fieldCount;
    const char* record;
    const char* component;
    const char* const* fields;
} SVCheckpointAlias;

typedef int (*SVCheckpointImportFn)(
    const struct SVValueReader* reader, const struct SVValueWriter* writer, SVVec3 position);

typedef struct SVCheckpointImport { /* solvarin_checkpoint_imports_query */
    uint32_t size; /* 40 */
    uint32_t reserved;
    const char* record;
    const char* component;
    const char* field;
    SVCheckpointImportFn import;
} SVCheckpointImport;

/* Scene authoring aliases: data-returning functions sv_scene_authoring_aliases (1, 40 bytes),
   sv_scene_authoring_aliases_v2 (2, 40 bytes) and sv_scene_authoring_aliases_v3 (3, 48 bytes). */
enum { SV_ALIAS_ALWAYS = 1, SV_ALIAS_CONSUMED = 2, SV_ALIAS_MERGE = 4 };
typedef struct SVSceneAuthoringAlias {
    uint32_t size;
    uint32_t flags; /* not read in version 1 */
    const char* alias;
    const char* component;
    uint32_t fieldCount;
    uint32_t unused;
    const char* const* fields;
} SVSceneAuthoringAlias;

typedef SVSceneAuthoringAlias SVSceneAuthoringAliasV2;

typedef struct SVSceneAuthoringAliasV3 {
    uint32_t size; /* 48 */
    uint32_t flags;
    const char* alias;
    const char* component;
    uint32_t fieldCount;
    uint32_t unused;
    const char* const* fields;
    const char* defaults; /* JSON object text, may be null */
} SVSceneAuthoringAliasV3;

SV_STATIC_ASSERT(sizeof(SVComponentPhase) == 24 && sizeof(SVPresentationTick) == 24
        && offsetof(SVComponentPhase, component) == 8 && offsetof(SVComponentPhase, prepareRender) == 16,
    "module ABI: phase and tick entries");
SV_STATIC_ASSERT(sizeof(SVComponentAction) == 32 && sizeof(SVActorAction) == 32
        && offsetof(SVComponentAction, name) == 16 && offsetof(SVComponentAction, action) == 24,
    "module ABI: action entries");
SV_STATIC_ASSERT(sizeof(SVPresentationSession) == 48 && offsetof(SVPresentationSession, begin) == 24
        && offsetof(SVPresentationSession, end) == 40,
    "module ABI: SVPresentationSession layout");
SV_STATIC_ASSERT(sizeof(SVComponentBinding) == 56 && sizeof(SVScalarBinding) == 16
        && offsetof(SVComponentBinding, scalars) == 16 && offsetof(SVComponentBinding, deviceDescribe) == 32
        && offsetof(SVComponentBinding, runtimeRestore) == 48,
    "module ABI: binding entries");
SV_STATIC_ASSERT(sizeof(SVComponentPolicy) == 16 && offsetof(SVComponentPolicy, component) == 8,
    "module ABI: SVComponentPolicy layout");
SV_STATIC_ASSERT(sizeof(SVCapability1) == 24 && sizeof(SVCapability2) == 32 && sizeof(SVCapability3) == 40
        && sizeof(SVCapability4) == 48 && sizeof(SVInteractionCapability) == 32
        && offsetof(SVCapability2, functions) == 16,
    "module ABI: capability entries");
SV_STATIC_ASSERT(sizeof(SVCheckpointProvider) == 40 && offsetof(SVCheckpointProvider, field) == 16
        && offsetof(SVCheckpointProvider, restore) == 32,
    "module ABI: checkpoint provider entries");
SV_STATIC_ASSERT(sizeof(SVActorLeapSequence) == 64 && offsetof(SVActorLeapSequence, timings) == 24
        && offsetof(SVActorLeapMotion, minimumDistance) == 128
        && offsetof(SVActorLeapMotion, attackReach) == 152,
    "module ABI: SVActorLeapMotion layout");
SV_STATIC_ASSERT(sizeof(SVActorDriverCombatRegistration) == 48
        && offsetof(SVActorDriverCombatRegistration, leap) == 16,
    "module ABI: SVActorDriverCombatRegistration layout");
SV_STATIC_ASSERT(sizeof(SVRegionalDamageProvider) == 88 && sizeof(SVRegionalDamageProfileEntry) == 24,
    "module ABI: regional damage entries");
SV_STATIC_ASSERT(sizeof(SVSkeletalRigPart) == 48 && offsetof(SVSkeletalRigPart, parent) == 16
        && offsetof(SVSkeletalRigPart, side) == 44,
    "module ABI: SVSkeletalRigPart layout");
SV_STATIC_ASSERT(sizeof(SVSkeletalRigProfile) == 88 && offsetof(SVSkeletalRigProfile, sideRegion) == 48
        && offsetof(SVSkeletalRigProfile, impulseBudget) == 76 && offsetof(SVSkeletalRigProfile, impactStrength) == 80,
    "module ABI: SVSkeletalRigProfile layout");
SV_STATIC_ASSERT(sizeof(SVHealthState) == 16 && sizeof(SVHealthProvider) == 32 && offsetof(SVHealthProvider, read) == 16,
    "module ABI: health records");
SV_STATIC_ASSERT(sizeof(SVSkeletalRigSettings) == 8 && sizeof(SVSkeletalRigProvider) == 40,
    "module ABI: skeletal rig records");
SV_STATIC_ASSERT(sizeof(SVRegionalDamageState) == 72 && offsetof(SVRegionalDamageState, mobilityLoss) == 36
        && offsetof(SVRegionalDamageState, legsDisabled) == 60 && offsetof(SVRegionalDamageState, severedMask) == 68,
    "module ABI: SVRegionalDamageState layout");
SV_STATIC_ASSERT(sizeof(SVRegionalDamageSettings) == 32 && offsetof(SVRegionalDamageSettings, detachedPartComponent) == 24
        && sizeof(SVRegionalImpact) == 40 && sizeof(SVRegionalImpactResult) == 32
        && offsetof(SVRegionalImpactResult, severBone) == 16 && offsetof(SVRegionalImpactResult, spawnDetachedPart) == 24
        && sizeof(SVRegionalImpactSound) == 32 && offsetof(SVRegionalImpactSound, impactId) == 24
        && sizeof(SVRegionalMobility) == 28,
    "module ABI: regional damage records");
SV_STATIC_ASSERT(sizeof(SVCheckpointFieldMapping) == 16 && sizeof(SVCheckpointMapping) == 32
        && sizeof(SVCheckpointAlias) == 32 && offsetof(SVCheckpointMapping, pairs) == 24,
    "module ABI: checkpoint mapping and alias entries");
SV_STATIC_ASSERT(sizeof(SVVec3) == 12 && sizeof(SVCheckpointImport) == 40 && offsetof(SVCheckpointImport, import) == 32,
    "module ABI: SVCheckpointImport layout");
SV_STATIC_ASSERT(sizeof(SVSceneAuthoringAlias) == 40 && sizeof(SVSceneAuthoringAliasV3) == 48
        && offsetof(SVSceneAuthoringAlias, fieldCount) == 24 && offsetof(SVSceneAuthoringAlias, fields) == 32
        && offsetof(SVSceneAuthoringAliasV3, defaults) == 40,
    "module ABI: scene authoring alias entries");

/* ---- Material pipelines: background compiles of a project shader's variants ---- */

/* What a game module asks to have compiled ahead of time (16 bytes, little-endian). */
typedef struct SVMaterialPipelineRequest {
    uint32_t structSize;   /* 16; anything else refuses the request */
    uint32_t meshKinds;    /* 1..7: bit 0 static, bit 1 skinned, bit 2 instanced meshes */
    uint32_t targets;      /* 1..3: bit 0 BGRA8Unorm, bit 1 RGBA16Float */
    uint32_t sampleCounts; /* 1..15: bits 0..3 for sample counts 1, 2, 4, 8 */
} SVMaterialPipelineRequest;

/* Progress of a background compile, handed to the module (380 bytes; unwritten bytes are zero). */
typedef struct SVMaterialPipelineInfo {
    uint32_t state; /* 0 compiling, 1 finished with every variant built, 2 finished with a failure */
    uint32_t variantCount;
    uint32_t completedCount;
    uint32_t failedCount;
    uint32_t firstError; /* status of the first failed variant (1..4), 0 while none failed */
    uint32_t shaderVersion;
    char shaderId[161];
    char firstErrorMessage[193];
    uint8_t reserved[2];
} SVMaterialPipelineInfo;

SV_STATIC_ASSERT(sizeof(SVMaterialPipelineRequest) == 16, "module ABI: SVMaterialPipelineRequest is 16 bytes");
SV_STATIC_ASSERT(sizeof(SVMaterialPipelineInfo) == 380 && offsetof(SVMaterialPipelineInfo, variantCount) == 4
        && offsetof(SVMaterialPipelineInfo, completedCount) == 8 && offsetof(SVMaterialPipelineInfo, failedCount) == 12
        && offsetof(SVMaterialPipelineInfo, firstError) == 16 && offsetof(SVMaterialPipelineInfo, shaderVersion) == 20
        && offsetof(SVMaterialPipelineInfo, shaderId) == 24
        && offsetof(SVMaterialPipelineInfo, firstErrorMessage) == 185
        && offsetof(SVMaterialPipelineInfo, reserved) == 378,
    "module ABI: SVMaterialPipelineInfo layout");

/* The actor-driver controller's state handed to the checkpoint capture and restore callbacks (104 bytes).
   Flags: bit 0 the hunt block (phase to home) is valid, bit 1 crawl transition pending, bit 2 crawl
   committed, bit 3 getting up. */
typedef struct SVActorDriverCheckpoint {
    uint32_t flags;
    float staggerDamage;
    float staggerRemaining;
    float staggerRecovery;
    float crawlRecoveryElapsed;
    float crawlRecoveryDelay;
    uint32_t huntPhase; /* 0..4 */
    SVVec3 huntTarget;
    SVVec3 huntAnchor;
    SVVec3 observedVelocity;
    uint32_t reserved;
    float remaining;
    float sightMemory;
    float pause;
    float legTime;
    float searchStep;
    SVVec3 autonomousHome;
    uint32_t padding;
} SVActorDriverCheckpoint;

SV_STATIC_ASSERT(sizeof(SVActorDriverCheckpoint) == 104 && offsetof(SVActorDriverCheckpoint, huntPhase) == 24
        && offsetof(SVActorDriverCheckpoint, reserved) == 64 && offsetof(SVActorDriverCheckpoint, remaining) == 68
        && offsetof(SVActorDriverCheckpoint, autonomousHome) == 88,
    "module ABI: SVActorDriverCheckpoint layout");
/* Contact handed to a descriptor's contact callback (56 bytes). */
typedef struct SVContactEvent {
    uint32_t size; /* 56 */
    uint32_t phase; /* 1 enter, 2 stay, 3 exit */
    uint64_t other; /* module handle of the other entity */
    float point[3];
    float normal[3];
    float penetration;
    float approachSpeed;
    uint32_t trigger; /* 1 for trigger contacts, 0 for collisions */
    uint32_t padding;
} SVContactEvent;

SV_STATIC_ASSERT(sizeof(SVContactEvent) == 56 && offsetof(SVContactEvent, other) == 8
        && offsetof(SVContactEvent, point) == 16 && offsetof(SVContactEvent, normal) == 28
        && offsetof(SVContactEvent, penetration) == 40 && offsetof(SVContactEvent, trigger) == 48,
    "module ABI: SVContactEvent layout");

/* Journals, inventory stock and inventory records: what the callbacks of SVJournalRegistration,
   SVInventoryStockProvider and SVInventoryRecordProvider exchange. Texts are UTF-8, NUL-terminated, owned
   by the side that fills the record and valid for the duration of the call. */

/* One journal document: id 1 to 255 bytes, title at most 255, subtitle at most 1023, body at most 65535. */
typedef struct SVJournalEntry {
    const char* id;
    const char* title;
    const char* subtitle;
    const char* body;
} SVJournalEntry;

/* One item slot: itemId empty (and count 0) for an empty slot, else at most 255 bytes with count above 0. */
typedef struct SVInventoryStockEntry {
    const char* itemId;
    int32_t count;
    uint32_t reserved;
} SVInventoryStockEntry;

enum {
    SV_ITEM_USABLE = 1,
    SV_ITEM_INSPECTABLE = 2,
    SV_ITEM_KEY = 4,
    SV_ITEM_DISCARD_WHEN_OBSOLETE = 8,
    SV_ITEM_CONSUME_ON_USE = 16,
};

/* One item record in C form. keyUsageMode 0 single use, 1 limited uses; keyMaxUses above 0. */
typedef struct SVInventoryRecordView {
    const char* id;
    const char* displayName;
    const char* description;
    const char* category;
    const char* iconPath;
    const char* useAudioFile;
    const char* const* useAudioVariants;
    uint64_t variantCount;
    uint64_t sourceHandle; /* module entity handle of the entity the item came from; 0 none */
    float healingAmount;
    uint32_t flags; /* SV_ITEM_* */
    uint32_t keyUsageMode;
    int32_t keyMaxUses;
    int32_t keyUses;
    uint8_t obsolete;
    uint8_t reserved[3];
} SVInventoryRecordView;

/* The host's visitor: the module calls it once per record; 1 accepted, 0 refused. */
typedef int (*SVInventoryRecordVisitor)(void* context, const SVInventoryRecordView* record);

/* Journal callbacks (SVJournalRegistration functions 0 to 3). */
typedef uint64_t (*SVJournalCountFn)(void* instance);
typedef int (*SVJournalReadFn)(void* instance, uint64_t index, SVJournalEntry* out);
typedef int (*SVJournalUpsertFn)(void* instance, const SVJournalEntry* entry);
typedef void (*SVJournalClearFn)(void* instance);
/* Stock callbacks (SVInventoryStockProvider functions 0 to 2); read fills at most capacity (32) entries. */
typedef int32_t (*SVStockQuantityFn)(void* instance, const char* itemId);
typedef int (*SVStockReadFn)(void* instance, SVInventoryStockEntry* entries, uint64_t capacity, uint64_t* count);
typedef int (*SVStockReplaceFn)(void* instance, const SVInventoryStockEntry* entries, uint64_t count);
/* Record callbacks (SVInventoryRecordProvider functions 0 and 1). Replace mode: 1 stock, 2 records, 3 both. */
typedef int (*SVRecordsReadFn)(void* instance, void* context, SVInventoryRecordVisitor visitor);
typedef int (*SVInventoryStateReplaceFn)(void* instance, uint32_t mode, const SVInventoryStockEntry* stock,
    uint64_t stockCount, const SVInventoryRecordView* records, uint64_t recordCount);

/* A project item-use service: version 3 (at least 56 bytes) answers key actions, version 5 (at least 80
   bytes) also chooses the slot of a new item. Key actions get (host table, owner, inventory entity handle,
   inventory component id, item id) and answer 1 for success. */
typedef int (*SVItemKeyActionFn)(
    const SVHostAPI* host, uint64_t owner, uint64_t inventoryEntity, uint64_t inventoryComponent, const char* itemId);
typedef struct SVItemUseService {
    SVServiceTableHeader header;
    SVModuleFn reserved[3];
    SVItemKeyActionFn use;
    SVItemKeyActionFn canDiscard;
    SVItemKeyActionFn discard;
    SVModuleFn lockItem; /* version 4 and later */
    uint32_t slotCount;  /* version 5: 1 to 32 */
    uint32_t reserved2;
    /* Version 5: the slot (0 to slotCount - 1) for a new item; bit i of occupied is set for a filled slot. */
    int32_t (*chooseSlot)(const char* itemId, uint32_t occupied, uint32_t slotCount);
} SVItemUseService;

SV_STATIC_ASSERT(sizeof(SVJournalEntry) == 32, "module ABI: SVJournalEntry is 32 bytes");
SV_STATIC_ASSERT(sizeof(SVInventoryStockEntry) == 16 && offsetof(SVInventoryStockEntry, count) == 8,
    "module ABI: SVInventoryStockEntry layout");
SV_STATIC_ASSERT(sizeof(SVInventoryRecordView) == 96 && offsetof(SVInventoryRecordView, variantCount) == 56
        && offsetof(SVInventoryRecordView, sourceHandle) == 64 && offsetof(SVInventoryRecordView, healingAmount) == 72
        && offsetof(SVInventoryRecordView, keyMaxUses) == 84 && offsetof(SVInventoryRecordView, obsolete) == 92,
    "module ABI: SVInventoryRecordView layout");
SV_STATIC_ASSERT(sizeof(SVItemUseService) == 80 && offsetof(SVItemUseService, use) == 32
        && offsetof(SVItemUseService, slotCount) == 64 && offsetof(SVItemUseService, chooseSlot) == 72,
    "module ABI: SVItemUseService layout");

/* Third-person driver settings a driver module fills in place of the controller's authored tuning
   (168 bytes, no size or version field). */
typedef struct SVThirdPersonDriverSettings {
    const char* voiceRulesService; /* non-null, at most 160 bytes */
    const char* voiceProfile;      /* non-null, at most 63 bytes */
    float mouseSensitivity;
    float minPitch; /* not above maxPitch */
    float maxPitch;
    float pivotHeight;
    float lookAhead;
    float shoulderOffset;
    float cameraDistance;
    float minDistance;
    float maxDistance;
    float zoomSpeed;
    float cameraCollisionRadius;
    float positionSmoothSpeed;
    float rotationSmoothSpeed;
    float cameraSmoothSpeed;
    float walkSpeed;
    float runSpeed;
    float sprintSpeed;
    float meleeHitDamage;
    float meleeHitRadius;
    float meleeHitForwardOffset;
    float meleeHitUpOffset;
    uint32_t invertY; /* the five switches: 0 or 1 */
    uint32_t requireLookButton;
    uint32_t enableSprint;
    uint32_t driveCharacterController;
    uint32_t meleeHitTriggers;
    int32_t lookButton; /* 0, 1 or 2 */
    int32_t meleeHitMask;
    float weaponGripPositionOffset[3];
    float weaponGripRotationOffset[3]; /* degrees */
    float weaponSupportHandOffset[3];
    uint32_t padding;
} SVThirdPersonDriverSettings;

/* A third-person grip a grip provider fills (80 bytes). Texts are read during the call only. */
typedef struct SVThirdPersonGrip {
    const char* heldEntity;   /* null or empty: none; else 16 hexadecimal digits of a non-zero UUID */
    const char* gripName;     /* the weapon bone: non-empty, at most 256 bytes */
    const char* boneNames[3]; /* support root, middle and end bones: required when weight is above 0 */
    float gripValues[9];      /* position offset, rotation offset (degrees), support target */
    float weight;             /* 0 to 1; 0 turns the support pose off */
} SVThirdPersonGrip;

/* The signatures behind `SVThirdPersonDriverProvider::function` and `SVThirdPersonGripProvider::function`;
   1 answers a filled record. */
typedef int (*SVThirdPersonDriverSettingsFn)(void* instance, SVThirdPersonDriverSettings* out);
typedef int (*SVThirdPersonGripFn)(void* instance, SVThirdPersonGrip* out);

SV_STATIC_ASSERT(sizeof(SVThirdPersonDriverSettings) == 168 && offsetof(SVThirdPersonDriverSettings, invertY) == 100
        && offsetof(SVThirdPersonDriverSettings, lookButton) == 120
        && offsetof(SVThirdPersonDriverSettings, weaponGripPositionOffset) == 128
        && offsetof(SVThirdPersonDriverSettings, padding) == 164,
    "module ABI: SVThirdPersonDriverSettings layout");
SV_STATIC_ASSERT(sizeof(SVThirdPersonGrip) == 80 && offsetof(SVThirdPersonGrip, gripValues) == 40
        && offsetof(SVThirdPersonGrip, weight) == 76,
    "module ABI: SVThirdPersonGrip layout");

/* ---- Item uses, inventory items and HUD hints ---- */

/* Item uses take the interaction context and result records of the interactions block. */
/* An item-use description (1296 bytes): flags bit 0 = available now; focusEntity 0 = the component's own
   entity. Each text holds a NUL within its 256 bytes. */
typedef struct SVItemUseInfo {
    uint32_t flags;
    uint32_t reserved;
    uint64_t focusEntity;
    char requiredItemId[256];
    char fitHint[256];
    char misfitHint[256];
    char emptyMessage[256];
    char failureMessage[256];
} SVItemUseInfo;

/* Item-use callbacks (SVItemUseCapability functions 0 and 1); 1 = success. Execute answers kinds 0 to 4. */
typedef int (*SVItemUseDescribeFn)(void* instance, const SVInteractionContext* context, SVItemUseInfo* out);
typedef int (*SVItemUseExecuteFn)(
    void* instance, const SVInteractionContext* context, const char* itemId, SVInteractionResult* out);

/* "Solvarin.ItemUses" version 1 (24 bytes). */
typedef struct SVItemUsesService {
    uint32_t size;
    uint32_t version;
    int32_t (*describeItemUse)(
        uint64_t owner, SVComponentHandle target, const SVInteractionContext* context, SVItemUseInfo* out);
    int32_t (*executeItemUse)(uint64_t owner, SVComponentHandle target, const SVInteractionContext* context,
        const char* itemId, SVInteractionResult* out);
} SVItemUsesService;

/* An item a module adds to an inventory (80 bytes): size 80, flags SV_ITEM_* (at most 31), id 1 to 255
   bytes, displayName and category at most 255, description below 65536, paths at most 4096, count above 0,
   keyUsageMode 0 or 1, keyMaxUses above 0, useTarget a module entity handle or 0. */
typedef struct SVInventoryItemDescription {
    uint32_t size;
    uint32_t flags;
    const char* id;
    const char* displayName;
    const char* description;
    const char* category;
    const char* iconPath;
    const char* useAudioFile;
    int32_t count;
    uint32_t keyUsageMode;
    int32_t keyMaxUses;
    uint32_t padding;
    uint64_t useTarget;
} SVInventoryItemDescription;

/* A held item's key state (28 bytes). */
typedef struct SVInventoryKeyState {
    int32_t count;
    uint32_t keyItem;
    uint32_t keyUsageMode;
    int32_t keyMaxUses;
    int32_t keyUses;
    uint32_t obsolete;
    uint32_t allowDiscardWhenObsolete;
} SVInventoryKeyState;

/* A lock test (40 bytes): consume 1 removes one item on use, 0 marks the key used. */
typedef struct SVLockItemRequest {
    SVComponentHandle inventory;
    const char* itemId;
    const char* requiredItemId;
    uint8_t consume;
    uint8_t padding[7];
} SVLockItemRequest;

/* A project item-use service's lock test (version 4, byte offset 56): answers 0 to 3. */
typedef int32_t (*SVItemLockFn)(
    const SVHostAPI* host, uint64_t owner, const SVLockItemRequest* request, uint32_t apply);

/* "Solvarin.LegacyInventoryItems" versions 1 (56 bytes) and 2 (72 bytes, with the key slots). */
typedef struct SVLegacyInventoryItemsService {
    uint32_t size;
    uint32_t version;
    int32_t (*addInventoryItem)(uint64_t owner, SVComponentHandle inventory, const SVInventoryItemDescription* item);
    int32_t (*setItemHealing)(uint64_t owner, SVComponentHandle inventory, const char* id, float healingAmount,
        const char* const* useAudioVariants, size_t count);
    int32_t (*itemSourceHandle)(uint64_t owner, SVComponentHandle inventory, const char* id, uint64_t* source);
    int32_t (*setItemSource)(uint64_t owner, SVComponentHandle inventory, const char* id, uint64_t source);
    int32_t (*setItemQuantity)(uint64_t owner, SVComponentHandle inventory, const char* id, int32_t count);
    int32_t (*findItemHolder)(uint64_t owner, const char* id, SVComponentHandle* inventory, int32_t* count);
    int32_t (*itemKeyState)(uint64_t owner, SVComponentHandle inventory, const char* id, SVInventoryKeyState* out);
    int32_t (*setKeyUsage)(uint64_t owner, SVComponentHandle inventory, const char* id, int32_t keyUses,
        uint32_t obsolete);
} SVLegacyInventoryItemsService;

/* ---- Recovery service ---- */

/* Handed to a recovery service each frame. Flags: 1 the player is dead, 2 gameplay input is live, 4 confirm went
   down this frame, 8 a bonus session runs, 16 reset (frame time 0, health 1, no locale). */
typedef struct SVRecoveryServiceInput {
    float frameTime;
    float healthFraction;
    uint32_t flags;
    uint32_t reserved;
    const char* locale;
} SVRecoveryServiceInput;

/* Zeroed before each call. Flags: 1 presenting, 2 owns the cursor (only with 1). Action: 1 continue from the latest
   save, 2 restart, 3 restart the bonus session. */
typedef struct SVRecoveryServiceOutput {
    uint32_t flags;
    uint32_t action;
} SVRecoveryServiceOutput;

/* A recovery project service, version 1 (16 bytes); 1 for a valid answer. */
typedef struct SVRecoveryService {
    uint32_t size;
    uint32_t version;
    int32_t (*update)(const struct SVHostAPI* host, uint64_t owner, const SVRecoveryServiceInput* input,
        SVRecoveryServiceOutput* output);
} SVRecoveryService;

SV_STATIC_ASSERT(sizeof(SVRecoveryServiceInput) == 24 && offsetof(SVRecoveryServiceInput, locale) == 16
        && sizeof(SVRecoveryServiceOutput) == 8 && sizeof(SVRecoveryService) == 16,
    "module ABI: recovery service records");

/* ---- Project HUD ---- */

/* One project-UI element found by queryElements: each text copied with its NUL only when shorter than 128 bytes,
   else left zero. */
typedef struct SVRuntimeUIElement {
    char id[128];
    char value[128];
} SVRuntimeUIElement;

/* A quest notification taken by consumeNotification; the texts live until the HUD update returns. */
typedef struct SVRuntimeUIHint {
    uint64_t reserved0;
    uint64_t reserved1;
    const char* heading;
    const char* text;
} SVRuntimeUIHint;

/* The game state handed to a project HUD service once per frame; pointers live until the update returns. Flags:
   1 gameplay input, 2 inventory open, 4 map page, 8 the player is dead. */
typedef struct ProjectHUDFrame {
    uint32_t flags;
    uint32_t reserved;
    double uiTime;
    float frameTime;
    float healthFraction;
    uint64_t questRevision;
    uint32_t questActive;
    int32_t objectiveProgress[2];
    uint32_t reserved2;
    const char* questTitle;
    const char* objectiveTitle;
    const char* objectiveDescription;
    const char* currentQuest;
    uint64_t hintRevision;
    float hintDuration;
    uint32_t reserved3;
    const char* hintFirst;
    const char* hintSecond;
} ProjectHUDFrame;

/* The writes a HUD service may make to the project-UI elements; `context` first in every call. Results: 1 done,
   0 refused (bad arguments, unknown element); queryElements counts every match. */
typedef struct SVProjectUIOperations {
    void* context;
    int32_t (*setText)(void* context, const char* id, const char* text);
    int32_t (*setClass)(void* context, const char* id, const char* className, int32_t enabled);
    int32_t (*setProperty)(void* context, const char* id, const char* property, const char* value);
    int32_t (*getAttribute)(void* context, const char* id, const char* name, char* buffer, size_t capacity);
    size_t (*queryElements)(void* context, const char* className, const char* attributeName,
        SVRuntimeUIElement* out, size_t count);
    int32_t (*questListContains)(void* context, const char* text);
    int32_t (*consumeNotification)(void* context, SVRuntimeUIHint* out);
} SVProjectUIOperations;

/* A project HUD service, version 1 (16 bytes); its result is ignored. */
typedef struct SVProjectHUDService {
    uint32_t size;
    uint32_t version;
    void (*update)(const struct SVHostAPI* host, uint64_t owner, const ProjectHUDFrame* frame,
        const SVProjectUIOperations* operations);
} SVProjectHUDService;

SV_STATIC_ASSERT(sizeof(SVRuntimeUIElement) == 256 && sizeof(SVRuntimeUIHint) == 32
        && sizeof(ProjectHUDFrame) == 112 && offsetof(ProjectHUDFrame, uiTime) == 8
        && offsetof(ProjectHUDFrame, frameTime) == 16 && offsetof(ProjectHUDFrame, questRevision) == 24
        && offsetof(ProjectHUDFrame, questActive) == 32 && offsetof(ProjectHUDFrame, objectiveProgress) == 36
        && offsetof(ProjectHUDFrame, questTitle) == 48 && offsetof(ProjectHUDFrame, currentQuest) == 72
        && offsetof(ProjectHUDFrame, hintRevision) == 80 && offsetof(ProjectHUDFrame, hintDuration) == 88
        && offsetof(ProjectHUDFrame, hintFirst) == 96 && offsetof(ProjectHUDFrame, hintSecond) == 104
        && sizeof(SVProjectUIOperations) == 64 && sizeof(SVProjectHUDService) == 16,
    "module ABI: project HUD records");

/* The HUD's current hint (5128 bytes); the revision only grows. */
typedef struct SVHUDHint {
    uint64_t revision;
    char title[1024];
    char text[4096];
} SVHUDHint;

/* "Solvarin.HUDHints" versions 1 (24 bytes) and 2 (32 bytes, with publishHint). Titles at most 1023 bytes,
   texts at most 4095, durations 0.1 to 30 seconds; showHudHint shows for 7 seconds. */
typedef struct SVHUDHintsService {
    uint32_t size;
    uint32_t version;
    int32_t (*showHudHint)(uint64_t owner, const char* title, const char* text);
    int32_t (*readHudHint)(uint64_t owner, SVHUDHint* out);
    int32_t (*publishHint)(uint64_t owner, const char* title, const char* text, float duration); /* version 2 */
} SVHUDHintsService;

SV_STATIC_ASSERT(sizeof(SVInteractionContext) == 40 && offsetof(SVInteractionContext, point) == 24
        && sizeof(SVInteractionResult) == 260,
    "module ABI: interaction context and result layout");
SV_STATIC_ASSERT(sizeof(SVItemUseInfo) == 1296 && offsetof(SVItemUseInfo, requiredItemId) == 16
        && offsetof(SVItemUseInfo, failureMessage) == 1040 && sizeof(SVItemUsesService) == 24,
    "module ABI: item-use records");
SV_STATIC_ASSERT(sizeof(SVInventoryItemDescription) == 80 && offsetof(SVInventoryItemDescription, count) == 56
        && offsetof(SVInventoryItemDescription, useTarget) == 72 && sizeof(SVInventoryKeyState) == 28
        && sizeof(SVLockItemRequest) == 40 && offsetof(SVLockItemRequest, consume) == 32,
    "module ABI: inventory item records");
SV_STATIC_ASSERT(sizeof(SVLegacyInventoryItemsService) == 72
        && offsetof(SVLegacyInventoryItemsService, itemKeyState) == 56,
    "module ABI: SVLegacyInventoryItemsService layout");
SV_STATIC_ASSERT(sizeof(SVHUDHint) == 5128 && offsetof(SVHUDHint, text) == 1032 && sizeof(SVHUDHintsService) == 32,
    "module ABI: HUD hint records");

/* "Solvarin.AssetCatalog" records: asset kinds 1 model, 2 prefab, 3 texture, 4 audio, 5 data. */
enum { SV_ASSET_MODEL = 1, SV_ASSET_PREFAB = 2, SV_ASSET_TEXTURE = 3, SV_ASSET_AUDIO = 4, SV_ASSET_DATA = 5 };
typedef struct SVAssetInfo {
    uint32_t kind;
    uint32_t flags;
    char id[161];     /* NUL-terminated */
    char path[4096];  /* project-relative path to load, NUL-terminated */
    uint8_t reserved[3];
} SVAssetInfo;

/* "Solvarin.AssetCatalog" version 1: describeAsset answers 1 found, 0 refused or not found (kind 0 is
   any kind); listAssets answers 1 done (a size query with null infos), 0 array too small, -1 refused. */
typedef struct SVAssetCatalogService {
    uint32_t size; /* 24 */
    uint32_t version;
    int32_t (*describeAsset)(uint64_t owner, const char* id, uint32_t kind, SVAssetInfo* info);
    int32_t (*listAssets)(uint64_t owner, uint32_t kind, SVAssetInfo* infos, size_t capacity, size_t* count);
} SVAssetCatalogService;

SV_STATIC_ASSERT(sizeof(SVAssetInfo) == 4268 && offsetof(SVAssetInfo, id) == 8 && offsetof(SVAssetInfo, path) == 169
        && offsetof(SVAssetInfo, reserved) == 4265,
    "module ABI: SVAssetInfo layout");
SV_STATIC_ASSERT(sizeof(SVAssetCatalogService) == 24, "module ABI: SVAssetCatalogService is 24 bytes");

/* "Solvarin.Prefabs" records. */
typedef struct SVPrefabInfo {
    uint32_t entityCount;
    uint32_t rootCount;
} SVPrefabInfo;

typedef struct SVPrefabSpawn {
    uint32_t size; /* 72 */
    uint32_t reserved;
    uint64_t parent;      /* 0: the new root goes to the scene root */
    float position[3];    /* local, finite */
    float scale[3];       /* local, finite, none zero */
    float rotation[4];    /* local x, y, z, w; normalised before use */
    uint32_t active;      /* 0 or 1: the new root's own flag */
    uint32_t transient;   /* 0 or 1: every entity the spawn makes */
    const char* name;     /* null or empty: the template names the root; at most 1024 bytes */
} SVPrefabSpawn;

/* "Solvarin.Prefabs" version 1: a project scene file loaded as an entity template. A prefab id holds for
   every owner in the scene of the owner that stored it; ids are never reused. */
typedef struct SVPrefabsService {
    uint32_t size; /* 48 */
    uint32_t version;
    uint64_t (*loadPrefab)(uint64_t owner, const char* path);
    uint64_t (*retainPrefab)(uint64_t owner, uint64_t prefab);
    bool (*releasePrefab)(uint64_t owner, uint64_t prefab);
    bool (*describePrefab)(uint64_t owner, uint64_t prefab, SVPrefabInfo* out);
    uint64_t (*spawnPrefab)(uint64_t owner, uint64_t prefab, const SVPrefabSpawn* spawn);
} SVPrefabsService;

SV_STATIC_ASSERT(sizeof(SVPrefabInfo) == 8, "module ABI: SVPrefabInfo is 8 bytes");
SV_STATIC_ASSERT(sizeof(SVPrefabSpawn) == 72 && offsetof(SVPrefabSpawn, parent) == 8
        && offsetof(SVPrefabSpawn, scale) == 28 && offsetof(SVPrefabSpawn, rotation) == 40
        && offsetof(SVPrefabSpawn, active) == 56 && offsetof(SVPrefabSpawn, name) == 64,
    "module ABI: SVPrefabSpawn layout");
SV_STATIC_ASSERT(sizeof(SVPrefabsService) == 48, "module ABI: SVPrefabsService is 48 bytes");

/* "Solvarin.AnimationEvents" records: a cursor into the animator's event journal, one fired event
   (its text block is name, event type, event tag and payload, each NUL-terminated, at most 4096 bytes)
   and one marker given to setEventMarkers. */
typedef struct SVAnimationEventCursor {
    uint64_t revision; /* the animator's revision when opened */
    uint64_t sequence; /* of the last event read */
} SVAnimationEventCursor;

typedef struct SVAnimationEvent {
    uint64_t sequence;
    int32_t clip;
    int32_t state;
    uint32_t spatial; /* 0 or 1 */
    float time;       /* marker time, seconds */
    float volume;
    float pitchMin;
    float pitchMax;
    uint32_t nameOffset; /* always 0 */
    uint32_t nameLength; /* lengths without the NUL */
    uint32_t eventTypeOffset;
    uint32_t eventTypeLength;
    uint32_t eventTagOffset;
    uint32_t eventTagLength;
    uint32_t payloadOffset;
    uint32_t payloadLength;
    uint32_t reserved;
} SVAnimationEvent;

typedef struct SVAnimationMarker {
    float time; /* seconds: finite, 0 to the clip duration, not below the previous marker's */
    uint32_t unused;
    const char* name;      /* required: 1 to 160 bytes of UTF-8, no control bytes */
    const char* eventType; /* null for empty; at most 160 bytes, UTF-8, no control bytes */
    const char* eventTag;  /* as eventType */
    const char* payload;   /* null for empty; at most 4092 bytes of UTF-8 */
    float volume;          /* 0 to 16 */
    float pitchMin;        /* above 0 */
    float pitchMax;        /* at most 8, not below pitchMin */
    uint32_t spatial;      /* 0 or 1 */
} SVAnimationMarker;

/* "Solvarin.AnimationEvents" version 1. readEvent answers 1 read, 2 caught up, 3 text buffer too small
   (the cursor stays), 0 refused; *skipped counts the events lost before the one read. */
typedef struct SVAnimationEventsService {
    uint32_t size; /* 40 */
    uint32_t version;
    int32_t (*openEventCursor)(uint64_t owner, SVAnimationEventCursor* cursor);
    int32_t (*readEvent)(uint64_t owner, SVAnimationEventCursor* cursor, SVAnimationEvent* event, char* text,
        size_t capacity, size_t* textLength, uint64_t* skipped);
    int32_t (*setEventMarkers)(uint64_t owner, int32_t clip, const SVAnimationMarker* markers, uint32_t count);
    int32_t (*restoreEventMarkers)(uint64_t owner, int32_t clip);
} SVAnimationEventsService;

SV_STATIC_ASSERT(sizeof(SVAnimationEventCursor) == 16 && sizeof(SVAnimationEvent) == 72
        && offsetof(SVAnimationEvent, spatial) == 16 && offsetof(SVAnimationEvent, nameOffset) == 36
        && offsetof(SVAnimationEvent, payloadLength) == 64 && offsetof(SVAnimationEvent, reserved) == 68,
    "module ABI: animation event records");
SV_STATIC_ASSERT(sizeof(SVAnimationMarker) == 56 && offsetof(SVAnimationMarker, name) == 8
        && offsetof(SVAnimationMarker, payload) == 32 && offsetof(SVAnimationMarker, volume) == 40
        && offsetof(SVAnimationMarker, spatial) == 52,
    "module ABI: SVAnimationMarker layout");
SV_STATIC_ASSERT(sizeof(SVAnimationEventsService) == 40, "module ABI: SVAnimationEventsService is 40 bytes");

/* "Solvarin.AnimationIK" records: up to two two-bone chains (root, mid, end bone) of the rig the
   owner's animator drives. Spaces: 1 world, 2 the owner's local space. */
enum { SV_IK_SPACE_WORLD = 1, SV_IK_SPACE_LOCAL = 2 };
/* SVIKChainInfo status bits. */
enum { SV_IK_CHAIN_IN_RIG = 1, SV_IK_TARGET_LOST = 2, SV_IK_NO_ROTATION_OFFSET = 4 };

typedef struct SVIKTarget {
    uint64_t entity;      /* 0: the position alone */
    float position[3];    /* finite */
    float offset[3];      /* in the target entity's space; finite */
    float rotation[4];    /* end-bone rotation offset x, y, z, w; normalised; not zero */
    float weight;         /* 0 to 1 */
    uint32_t space;       /* SV_IK_SPACE_* */
} SVIKTarget;

typedef struct SVIKChainDescription {
    const char* root;
    const char* mid;
    const char* end;
    SVIKTarget target;
} SVIKChainDescription;

typedef struct SVIKDescription {
    uint32_t size;       /* 176 */
    uint32_t chainCount; /* 1 or 2: only the first chainCount chains are read */
    uint32_t enabled;    /* 0 or 1 */
    uint32_t reserved;
    SVIKChainDescription chains[2];
} SVIKDescription;

typedef struct SVIKInfo {
    uint64_t revision;
    uint32_t chainMask; /* bit i: chain i names all three bones */
    uint32_t enabled;
} SVIKInfo;

typedef struct SVIKRef {
    uint64_t revision;
    uint32_t chain;    /* 0 or 1 */
    uint32_t reserved; /* 0 */
} SVIKRef;

typedef struct SVIKChainInfo {
    SVIKRef ref;
    uint64_t entity; /* target entity handle, or 0 */
    float position[3];
    float offset[3];
    float rotation[4];
    float weight;
    uint32_t space;
    uint32_t status; /* SV_IK_CHAIN_IN_RIG, SV_IK_TARGET_LOST, SV_IK_NO_ROTATION_OFFSET */
    char root[161];  /* NUL-terminated */
    char mid[161];
    char end[161];
    char targetUUID[17]; /* 16 hexadecimal digits or empty */
} SVIKChainInfo;

/* "Solvarin.AnimationIK" version 1: every slot answers 1 done or 0 refused. */
typedef struct SVAnimationIKService {
    uint32_t size; /* 56 */
    uint32_t version;
    int32_t (*defineIK)(uint64_t owner, const SVIKDescription* description);
    int32_t (*readIKInfo)(uint64_t owner, SVIKInfo* info);
    int32_t (*describeIKChain)(uint64_t owner, uint32_t chain, SVIKChainInfo* info);
    int32_t (*setIKTarget)(uint64_t owner, SVIKRef ref, const SVIKTarget* target);
    int32_t (*setIKEnabled)(uint64_t owner, int32_t enabled);
    int32_t (*removeIK)(uint64_t owner);
} SVAnimationIKService;

SV_STATIC_ASSERT(sizeof(SVIKTarget) == 56 && offsetof(SVIKTarget, offset) == 20
        && offsetof(SVIKTarget, rotation) == 32 && offsetof(SVIKTarget, weight) == 48
        && offsetof(SVIKTarget, space) == 52,
    "module ABI: SVIKTarget layout");
SV_STATIC_ASSERT(sizeof(SVIKChainDescription) == 80 && offsetof(SVIKChainDescription, target) == 24
        && sizeof(SVIKDescription) == 176 && offsetof(SVIKDescription, chains) == 16,
    "module ABI: IK description records");
SV_STATIC_ASSERT(sizeof(SVIKInfo) == 16 && sizeof(SVIKRef) == 16 && sizeof(SVIKChainInfo) == 576
        && offsetof(SVIKChainInfo, entity) == 16 && offsetof(SVIKChainInfo, position) == 24
        && offsetof(SVIKChainInfo, offset) == 36 && offsetof(SVIKChainInfo, rotation) == 48
        && offsetof(SVIKChainInfo, weight) == 64 && offsetof(SVIKChainInfo, status) == 72
        && offsetof(SVIKChainInfo, root) == 76 && offsetof(SVIKChainInfo, mid) == 237
        && offsetof(SVIKChainInfo, end) == 398 && offsetof(SVIKChainInfo, targetUUID) == 559,
    "module ABI: IK info records");
SV_STATIC_ASSERT(sizeof(SVAnimationIKService) == 56, "module ABI: SVAnimationIKService is 56 bytes");
/* ---- Skinned renderers: skin controls, skin instances, animation rig, playback and poses ---- */

/* A skinned renderer's visual state (56 bytes); bounds in world space when the entity has a transform. */
typedef struct SVSkinVisualState {
    uint64_t componentId;     /* the renderer's instance id */
    uint64_t boneMatrixCount; /* bone matrices the renderer holds now */
    uint32_t hasMesh;
    uint32_t hasSkeleton;
    uint32_t enabled;
    float boundsMargin; /* as stored, whatever the mode */
    float boundsMin[3];
    float boundsMax[3];
} SVSkinVisualState;

/* The owner's renderer named as a component handle (24 bytes). */
typedef struct SVSkinInstance {
    SVComponentHandle skin;
    uint32_t clipCount;
    uint32_t reserved; /* 0 */
} SVSkinInstance;

/* readSkinVisualState modes: 0 with the bounds margin, 1 without. */
#define SV_SKIN_BOUNDS_WITH_MARGIN 0
#define SV_SKIN_BOUNDS_TIGHT 1

/* "Solvarin.SkinControls" versions 1 (72 bytes, 8 slots) and 2 (88 bytes): the owner's SkinnedMeshRenderer and
   Animator. Every slot answers 1 done, 0 refused; booleans are 0 or 1, the clip must be loaded, the margin lies
   in 0 to 1000000. */
typedef struct SVSkinControlsService {
    uint32_t size;
    uint32_t version;
    int32_t (*readSkinVisualState)(uint64_t owner, int32_t mode, SVSkinVisualState* state);
    int32_t (*setPlaying)(uint64_t owner, int32_t value);
    int32_t (*setLooping)(uint64_t owner, int32_t value);
    int32_t (*setDrivenByAnimator)(uint64_t owner, int32_t value);
    int32_t (*setSkinSpeed)(uint64_t owner, float speed);
    int32_t (*setSkinActiveClip)(uint64_t owner, int32_t clip);
    int32_t (*setSkinBoundsMargin)(uint64_t owner, float margin);
    int32_t (*setAnimatorEnabled)(uint64_t owner, int32_t enabled);
    int32_t (*setExternalPoseOverrideEnabled)(uint64_t owner, int32_t value); /* version 2 */
    int32_t (*setSkinEnabled)(uint64_t owner, int32_t enabled);               /* version 2 */
} SVSkinControlsService;

/* "Solvarin.SkinInstances" version 1 (24 bytes): 1 done, 0 refused. */
typedef struct SVSkinInstancesService {
    uint32_t size;
    uint32_t version;
    int32_t (*describeSkinInstance)(uint64_t owner, SVSkinInstance* instance);
    int32_t (*setSkinInstanceEnabled)(uint64_t owner, SVComponentHandle skin, int32_t enabled);
} SVSkinInstancesService;

/* A 4x4 matrix of f32, column-major: four columns of four floats, translation in the fourth, for column
   vectors (64 bytes). */
typedef struct SVMatrix4 {
    float m[16];
} SVMatrix4;

/* The owner renderer's rig (76 bytes): rootBone is -1 when the skeleton's root is not one of its bones. */
typedef struct SVAnimationRigInfo {
    uint32_t boneCount;
    uint32_t clipCount; /* clip-list entries, empty ones included */
    int32_t rootBone;
    SVMatrix4 globalInverse;
} SVAnimationRigInfo;

/* One clip (4 bytes): 0 when its ticks per second is not positive. */
typedef struct SVAnimationClipInfo {
    float durationSeconds;
} SVAnimationClipInfo;

/* One bone (132 bytes). */
typedef struct SVAnimationBoneInfo {
    int32_t parent; /* as the skeleton stores it; negative for a root */
    SVMatrix4 localBind;
    SVMatrix4 inverseBind;
} SVAnimationBoneInfo;

/* Playback flags; bits 7 and up are 0 when read and must be 0 when written. */
#define SV_ANIMATION_PLAYING (1u << 0)
#define SV_ANIMATION_LOOPING (1u << 1)
#define SV_ANIMATION_ROOT_MOTION (1u << 2)
#define SV_ANIMATION_ROOT_MOTION_POSITION (1u << 3)
#define SV_ANIMATION_ROOT_MOTION_ROTATION (1u << 4)
#define SV_ANIMATION_DRIVEN_BY_ANIMATOR (1u << 5)
#define SV_ANIMATION_EXTERNAL_POSE (1u << 6)

/* The renderer's playback (16 bytes): clip 4294967295 while none is active. */
typedef struct SVAnimationPlayback {
    uint32_t clip;
    uint32_t flags;
    float time; /* seconds */
    float speed;
} SVAnimationPlayback;

/* samplePose spaces: bone-local matrices, model space, skinning matrices (what applyPose takes). */
#define SV_POSE_LOCAL 1u
#define SV_POSE_MODEL 2u
#define SV_POSE_SKINNING 3u

/* "Solvarin.Animation" version 1 (80 bytes): the owner's SkinnedMeshRenderer. Every slot answers 1 done, 0
   refused. Texts: *length gets the name's length plus its NUL; a null buffer with capacity 0 asks the length.
   samplePose clip -1 gives the bind pose; a null array with capacity 0 asks the bone count into *count.
   applyPose takes one skinning matrix per bone, all finite; readBoneWorldMatrix reads the pose last applied. */
typedef struct SVAnimationService {
    uint32_t size;
    uint32_t version;
    int32_t (*describeRig)(uint64_t owner, SVAnimationRigInfo* info);
    int32_t (*describeClip)(
        uint64_t owner, uint32_t clip, SVAnimationClipInfo* info, char* name, size_t capacity, size_t* length);
    int32_t (*describeBone)(
        uint64_t owner, uint32_t bone, SVAnimationBoneInfo* info, char* name, size_t capacity, size_t* length);
    int32_t (*readPlayback)(uint64_t owner, SVAnimationPlayback* playback);
    int32_t (*writePlayback)(uint64_t owner, const SVAnimationPlayback* playback);
    int32_t (*crossFadeClip)(uint64_t owner, uint32_t clip, float fadeSeconds, float startTime, int32_t loop);
    int32_t (*samplePose)(uint64_t owner, int32_t clip, float time, int32_t loop, uint32_t space,
        SVMatrix4* matrices, size_t capacity, size_t* count);
    int32_t (*applyPose)(uint64_t owner, const SVMatrix4* matrices, size_t count);
    int32_t (*readBoneWorldMatrix)(uint64_t owner, uint32_t bone, SVMatrix4* matrix);
} SVAnimationService;

SV_STATIC_ASSERT(sizeof(SVSkinVisualState) == 56 && offsetof(SVSkinVisualState, hasMesh) == 16
        && offsetof(SVSkinVisualState, boundsMargin) == 28 && offsetof(SVSkinVisualState, boundsMax) == 44
        && sizeof(SVSkinInstance) == 24 && offsetof(SVSkinInstance, clipCount) == 16,
    "module ABI: skin records");
SV_STATIC_ASSERT(sizeof(SVSkinControlsService) == 88
        && offsetof(SVSkinControlsService, setExternalPoseOverrideEnabled) == 72 && sizeof(SVSkinInstancesService) == 24,
    "module ABI: skin service tables");
SV_STATIC_ASSERT(sizeof(SVMatrix4) == 64 && sizeof(SVAnimationRigInfo) == 76
        && offsetof(SVAnimationRigInfo, globalInverse) == 12 && sizeof(SVAnimationClipInfo) == 4
        && sizeof(SVAnimationBoneInfo) == 132 && offsetof(SVAnimationBoneInfo, inverseBind) == 68
        && sizeof(SVAnimationPlayback) == 16 && sizeof(SVAnimationService) == 80,
    "module ABI: animation rig, playback and pose records");
/* "Solvarin.Animator" records. Parameter types and value types: 0 float, 1 int, 2 bool, 3 trigger. */
enum { SV_ANIMATOR_FLOAT = 0, SV_ANIMATOR_INT = 1, SV_ANIMATOR_BOOL = 2, SV_ANIMATOR_TRIGGER = 3 };
/* Description and info flags. */
enum {
    SV_ANIMATOR_AUTO_PLAY = 1,
    SV_ANIMATOR_ROOT_MOTION = 2,
    SV_ANIMATOR_ROOT_MOTION_POSITION = 4,
    SV_ANIMATOR_ROOT_MOTION_ROTATION = 8
};
/* Reference kinds of states: bit 31 set, bit 0 the blend-tree flag. */
#define SV_ANIMATOR_CLIP_STATE_REF 0x80000000u
#define SV_ANIMATOR_BLEND_TREE_STATE_REF 0x80000001u
/* State description kinds. */
enum { SV_ANIMATOR_CLIP_STATE = 0, SV_ANIMATOR_BLEND_TREE_STATE = 1 };
/* Condition modes: 0 true / trigger set, 1 false / trigger not set (bool, trigger); 2 greater, 3 less,
   4 greater or equal, 5 less or equal (float, int); 6 equal (floats within 0.0001), 7 not equal (float,
   int, bool). */
enum {
    SV_ANIMATOR_IF_TRUE = 0,
    SV_ANIMATOR_IF_FALSE = 1,
    SV_ANIMATOR_GREATER = 2,
    SV_ANIMATOR_LESS = 3,
    SV_ANIMATOR_GREATER_EQUAL = 4,
    SV_ANIMATOR_LESS_EQUAL = 5,
    SV_ANIMATOR_EQUAL = 6,
    SV_ANIMATOR_NOT_EQUAL = 7
};

/* A parameter value: only the field of its type may be non-zero; the bool field holds 0 or 1 (the
   trigger state for a trigger); the float is finite. */
typedef struct SVAnimatorValue {
    uint32_t type;
    float floatValue;
    int32_t intValue;
    uint32_t boolValue;
} SVAnimatorValue;

/* A parameter (kind = its type) or state (kind = SV_ANIMATOR_*_STATE_REF) of one definition revision;
   refused once the animator's definition changed. */
typedef struct SVAnimatorRef {
    uint64_t revision;
    uint32_t index;
    uint32_t kind;
} SVAnimatorRef;

/* Names in these records: 1 to 160 bytes of well-formed UTF-8, no byte below 0x20, no 0x7F. */
typedef struct SVAnimatorParameterDescription {
    const char* name;
    SVAnimatorValue value; /* initial value; its type is the parameter's */
} SVAnimatorParameterDescription;

typedef struct SVAnimatorBlendMotionDescription {
    int32_t clipIndex; /* into the primary renderer's clips */
    float threshold;   /* finite, each above the one before */
} SVAnimatorBlendMotionDescription;

typedef struct SVAnimatorBlendTreeDescription {
    const char* name;
    const char* parameter; /* a float parameter */
    const SVAnimatorBlendMotionDescription* motions;
    uint32_t motionCount; /* 1 to 16384 */
    uint32_t reserved;
} SVAnimatorBlendTreeDescription;

typedef struct SVAnimatorStateDescription {
    const char* name;
    int32_t clipIndex;      /* clip states */
    uint32_t kind;          /* SV_ANIMATOR_CLIP_STATE or SV_ANIMATOR_BLEND_TREE_STATE */
    int32_t blendTreeIndex; /* blend-tree states */
    float speed;            /* at most 100 either way */
    uint32_t loop;          /* 0 or 1 */
    uint32_t reserved;
} SVAnimatorStateDescription;

typedef struct SVAnimatorConditionDescription {
    const char* parameter;
    uint32_t mode; /* SV_ANIMATOR_IF_TRUE ... SV_ANIMATOR_NOT_EQUAL, as the parameter's type allows */
    float threshold;
    int32_t intThreshold;
    uint32_t boolValue; /* 0 or 1 */
} SVAnimatorConditionDescription;

typedef struct SVAnimatorTransitionDescription {
    int32_t from;        /* -1: from any state */
    int32_t to;
    float duration;      /* 0 to 600: seconds with fixedDuration, else a fraction of the source state */
    float exitTime;      /* normalised source-state time, 0 to 1 */
    uint32_t hasExitTime;   /* 0 or 1 */
    uint32_t fixedDuration; /* 0 or 1 */
    const SVAnimatorConditionDescription* conditions;
    uint32_t conditionCount;
    uint32_t reserved;
} SVAnimatorTransitionDescription;

/* A whole state machine. Parameters, states, transitions, blend trees, their motions and conditions
   together count at most 16384. Arrays may be null only with a count of 0 (states never). */
typedef struct SVAnimatorDescription {
    uint32_t size;  /* 80 */
    uint32_t flags; /* SV_ANIMATOR_AUTO_PLAY | SV_ANIMATOR_ROOT_MOTION | ... */
    int32_t defaultState;
    float defaultBlendSeconds; /* 0 to 600 */
    const SVAnimatorParameterDescription* parameters;
    uint32_t parameterCount; /* at most 256 */
    uint32_t reserved0;
    const SVAnimatorStateDescription* states;
    uint32_t stateCount; /* 1 to 1024 */
    uint32_t reserved1;
    const SVAnimatorBlendTreeDescription* blendTrees;
    uint32_t blendTreeCount; /* at most 256 */
    uint32_t reserved2;
    const SVAnimatorTransitionDescription* transitions;
    uint32_t transitionCount; /* at most 4096, in priority order */
    uint32_t reserved3;
} SVAnimatorDescription;

typedef struct SVAnimatorInfo {
    uint64_t revision;
    uint32_t flags;
    uint32_t parameterCount;
    uint32_t stateCount;
    uint32_t blendTreeCount;
    uint32_t transitionCount;
    int32_t currentState;
    float defaultBlendSeconds;
    uint32_t reserved;
} SVAnimatorInfo;

typedef struct SVAnimatorStateInfo {
    SVAnimatorRef ref;
    int32_t clipIndex;
    int32_t blendTreeIndex;
    float speed;
    uint32_t loop;
} SVAnimatorStateInfo;

/* "Solvarin.Animator" version 1: the animator on the owner's own entity. Every slot answers 1 done or
   0 refused. Names are copied as the caller-buffer protocol has it (length counts the NUL; a null
   buffer with capacity 0 asks for the length). playState takes blendSeconds 0 to 600, or -1 for the
   animator's default. */
typedef struct SVAnimatorService {
    uint32_t size; /* 72 */
    uint32_t version;
    int32_t (*defineAnimator)(uint64_t owner, const SVAnimatorDescription* description);
    int32_t (*readAnimatorInfo)(uint64_t owner, SVAnimatorInfo* info);
    int32_t (*describeParameter)(uint64_t owner, uint32_t index, SVAnimatorRef* ref, SVAnimatorValue* value,
        char* name, size_t capacity, size_t* length);
    int32_t (*describeState)(
        uint64_t owner, uint32_t index, SVAnimatorStateInfo* info, char* name, size_t capacity, size_t* length);
    int32_t (*findParameter)(uint64_t owner, const char* name, SVAnimatorRef* ref);
    int32_t (*readAnimatorParameter)(uint64_t owner, SVAnimatorRef ref, SVAnimatorValue* value);
    int32_t (*writeAnimatorParameter)(uint64_t owner, SVAnimatorRef ref, const SVAnimatorValue* value);
    int32_t (*playState)(uint64_t owner, SVAnimatorRef ref, float blendSeconds, int32_t restart);
} SVAnimatorService;

SV_STATIC_ASSERT(sizeof(SVAnimatorValue) == 16 && sizeof(SVAnimatorRef) == 16
        && sizeof(SVAnimatorParameterDescription) == 24 && offsetof(SVAnimatorParameterDescription, value) == 8
        && sizeof(SVAnimatorBlendMotionDescription) == 8 && sizeof(SVAnimatorBlendTreeDescription) == 32
        && offsetof(SVAnimatorBlendTreeDescription, motionCount) == 24 && sizeof(SVAnimatorStateDescription) == 32
        && offsetof(SVAnimatorStateDescription, speed) == 20 && sizeof(SVAnimatorConditionDescription) == 24
        && offsetof(SVAnimatorConditionDescription, boolValue) == 20 && sizeof(SVAnimatorTransitionDescription) == 40
        && offsetof(SVAnimatorTransitionDescription, conditions) == 24,
    "module ABI: animator description elements");
SV_STATIC_ASSERT(sizeof(SVAnimatorDescription) == 80 && offsetof(SVAnimatorDescription, parameters) == 16
        && offsetof(SVAnimatorDescription, states) == 32 && offsetof(SVAnimatorDescription, blendTrees) == 48
        && offsetof(SVAnimatorDescription, transitions) == 64 && offsetof(SVAnimatorDescription, transitionCount) == 72,
    "module ABI: SVAnimatorDescription layout");
SV_STATIC_ASSERT(sizeof(SVAnimatorInfo) == 40 && offsetof(SVAnimatorInfo, currentState) == 28
        && sizeof(SVAnimatorStateInfo) == 32 && offsetof(SVAnimatorStateInfo, clipIndex) == 16
        && sizeof(SVAnimatorService) == 72 && offsetof(SVAnimatorService, playState) == 64,
    "module ABI: animator info records and SVAnimatorService");
/* "Solvarin.Bodies", "Solvarin.Characters" and "Solvarin.MeshColliders" records. Input records begin with
   their exact byte size; the callee zero-fills each output record before any check. */
typedef struct SVBodyDescription {
    uint32_t structSize; /* 120 */
    uint32_t motion;     /* 1 static, 2 dynamic, 3 kinematic */
    uint32_t shape;      /* 1 box, 2 sphere, 3 capsule, 4 ramp, 5 mesh (through MeshColliders.cook only) */
    uint32_t flags;      /* below 32: 1 enabled, 2 gravity, 4 continuous collision, 8 allow sleep, 16 trigger */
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
    uint64_t source;     /* a module render resource whose mesh gives the geometry, or 0 for the fields below */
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
        && offsetof(SVBodyDescription, frictionCombine) == 92 && offsetof(SVBodyDescription, collisionMask) == 108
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
        && offsetof(SVCollisionMeshDescription, vertices) == 16 && offsetof(SVCollisionMeshDescription, indices) == 32
        && offsetof(SVCollisionMeshDescription, indexCount) == 40,
    "module ABI: SVCollisionMeshDescription layout");
SV_STATIC_ASSERT(sizeof(SVColliderCookResult) == 196 && offsetof(SVColliderCookResult, message) == 4,
    "module ABI: SVColliderCookResult layout");
SV_STATIC_ASSERT(sizeof(SVCollisionMeshInfo) == 48 && offsetof(SVCollisionMeshInfo, vertexCount) == 8
        && offsetof(SVCollisionMeshInfo, boundsMin) == 24 && offsetof(SVCollisionMeshInfo, boundsMax) == 36,
    "module ABI: SVCollisionMeshInfo layout");
SV_STATIC_ASSERT(
    sizeof(SVBodiesService) == 40 && sizeof(SVCharactersService) == 56 && sizeof(SVMeshCollidersService) == 32,
    "module ABI: body, character and mesh collider tables");

/* ---- Audio: bank catalog, emitters, voices, playback, gain bindings, studio parameters, output ---- */

/* "Solvarin.AudioBanks" records. The message holds a NUL within its 256 bytes; the bank name within
   128 and the path within 4096. */
typedef struct SVAudioBankCatalogState {
    uint32_t declared;    /* 1 when a game-module entry declares "audioBanks" */
    uint32_t active;
    uint32_t loadedBanks;
    uint32_t bankCount;
    uint32_t reserved;
    uint8_t padding[4];
    uint64_t revision;    /* the audio system's bank revision, 1 from its creation */
    char message[256];
} SVAudioBankCatalogState;

typedef struct SVAudioBankInfo {
    char name[128];
    char path[4096];
    uint64_t dataSize;
    uint32_t index;
    uint32_t flag;
} SVAudioBankInfo;

typedef struct SVAudioBankState {
    uint32_t loaded;
    uint32_t loading;
    uint32_t reserved;
} SVAudioBankState;

/* "Solvarin.AudioBanks" version 1 (32 bytes): listBanks answers 1 done (a size query with null items
   and capacity 0), 0 array too small with the size needed in the count, -1 refused; readBankState 1 when
   the catalog lists a bank of that name (at most 127 bytes). */
typedef struct SVAudioBanksService {
    uint32_t size;
    uint32_t version;
    int32_t (*readBankCatalogState)(uint64_t owner, SVAudioBankCatalogState* out);
    int32_t (*listBanks)(uint64_t owner, SVAudioBankInfo* items, size_t capacity, size_t* count);
    int32_t (*readBankState)(uint64_t owner, const char* name, SVAudioBankState* out);
} SVAudioBanksService;

/* An emitter a module creates (48 bytes): size 48, kind 1 file (project-relative path) or 2 studio event
   ("event:/..."), bus 0 Master to 5 UI, volume 0 to 1, pitch above 0 and at most 4, minDistance above 0,
   maxDistance not below it. The three flags: non-zero is on. */
enum { SV_AUDIO_SOURCE_FILE = 1, SV_AUDIO_SOURCE_STUDIO_EVENT = 2 };
typedef struct SVAudioDescription {
    uint32_t size;
    uint32_t kind;
    const char* path;
    uint32_t bus;
    uint32_t looping;
    uint32_t spatial;
    uint32_t stream;
    float volume;
    float pitch;
    float minDistance;
    float maxDistance;
} SVAudioDescription;

/* Without a playback backend: playing 0, durationSeconds 0, playbackSeconds -1. */
typedef struct SVAudioState {
    uint32_t playing;
    float durationSeconds;
    float playbackSeconds;
    float volume;
    float pitch;
} SVAudioState;

/* A voice's mix (20 bytes): volume 0 to 4, pitch 0.01 to 4, gain and lowPassGain 0 to 1 (a studio-event
   voice takes only lowPassGain 1). */
typedef struct SVAudioVoiceMix {
    uint32_t size;
    float volume;
    float pitch;
    float gain;
    float lowPassGain;
} SVAudioVoiceMix;

/* A voice's range (16 bytes): mode 1 rolloff 1, mode 2 no rolloff; distances 0.01 to 1000000, the
   maximum not below the minimum. */
enum { SV_AUDIO_ATTENUATION_ROLLOFF = 1, SV_AUDIO_ATTENUATION_NONE = 2 };
typedef struct SVAudioVoiceSpatial {
    uint32_t size;
    uint32_t mode;
    float minDistance;
    float maxDistance;
} SVAudioVoiceSpatial;

/* A voice's settings (88 bytes): live 1 when the source is enabled and its entity active in hierarchy. */
typedef struct SVAudioVoiceState {
    SVAudioVoiceMix mix;
    SVAudioVoiceSpatial range;
    uint32_t kind;     /* SV_AUDIO_SOURCE_* */
    uint32_t bus;
    uint32_t live;
    uint32_t sourceFlag;
    uint32_t reserved0;
    uint32_t reserved1;
    uint32_t spatial;
    uint32_t stream;
    uint8_t reserved[20];
} SVAudioVoiceState;

typedef struct SVAudioPlaybackFlags {
    uint32_t spatial;
    uint32_t looping;
} SVAudioPlaybackFlags;

/* Output and studio parameter records; without a playback backend they are only zero-filled. */
typedef struct SVAudioOutputState {
    uint32_t active;
    float busVolumes[6];
    uint32_t reserved[2];
} SVAudioOutputState;

typedef struct SVAudioParameterRef {
    uint64_t id;
    uint32_t index;
    uint32_t reserved;
} SVAudioParameterRef;

typedef struct SVAudioParameterInfo {
    float minimum;
    float maximum;
    float defaultValue;
    uint32_t flags;
} SVAudioParameterInfo;

typedef struct SVAudioParameterValue {
    float value;
    float finalValue;
} SVAudioParameterValue;

/* "Solvarin.Audio" version 1 (64 bytes): emitters are transient children of the owner named "Audio
   emitter"; the emitter handle alone addresses them. Play and seek answer 0 without a playback backend,
   and so does createEmitter after its checks. */
typedef struct SVAudioService {
    uint32_t size;
    uint32_t version;
    uint64_t (*createEmitter)(uint64_t owner, const SVAudioDescription* description);
    int32_t (*playEmitter)(uint64_t emitter);
    int32_t (*stopEmitter)(uint64_t emitter);
    int32_t (*setEmitterMix)(uint64_t emitter, float volume, float pitch);
    int32_t (*seekEmitter)(uint64_t emitter, float seconds);
    int32_t (*readEmitterState)(uint64_t emitter, SVAudioState* out);
    int32_t (*destroyEmitter)(uint64_t emitter);
} SVAudioService;

/* "Solvarin.AudioVoices" version 1 (56 bytes): any entity of the owner's scene with an audio source. */
typedef struct SVAudioVoicesService {
    uint32_t size;
    uint32_t version;
    int32_t (*setVoiceMix)(uint64_t owner, uint64_t voice, const SVAudioVoiceMix* mix);
    int32_t (*setVoiceSpatial)(uint64_t owner, uint64_t voice, const SVAudioVoiceSpatial* spatial);
    int32_t (*readVoiceState)(uint64_t owner, uint64_t voice, SVAudioVoiceState* out);
    int32_t (*playVoice)(uint64_t owner, uint64_t voice, int32_t mode);
    int32_t (*setVoiceGain)(uint64_t owner, uint64_t voice, float gain);
    int32_t (*setVoiceLowPass)(uint64_t owner, uint64_t voice, float lowPassGain);
} SVAudioVoicesService;

/* "Solvarin.AudioPlayback" versions 1 (32 bytes) and 2 (48 bytes, with the stream and play-on-start
   slots). Flags are 0 or 1, gains 0 to 1. */
typedef struct SVAudioPlaybackService {
    uint32_t size;
    uint32_t version;
    int32_t (*readPlaybackFlags)(uint64_t owner, uint64_t emitter, SVAudioPlaybackFlags* out);
    int32_t (*setPlaybackFlags)(uint64_t owner, uint64_t emitter, int32_t spatial, int32_t looping);
    int32_t (*setPlaybackGain)(uint64_t owner, uint64_t emitter, float gain);
    int32_t (*setPlaybackStream)(uint64_t owner, uint64_t emitter, int32_t stream);             /* version 2 */
    int32_t (*setPlaybackPlayOnStart)(uint64_t owner, uint64_t emitter, int32_t playOnStart);   /* version 2 */
} SVAudioPlaybackService;

/* "Solvarin.AudioGainBindings" version 1 (32 bytes): a binding names the target entity and its audio
   source's instance id; releasing sets the gain back to 1 and works while entities are torn down. */
typedef struct SVAudioGainBindingsService {
    uint32_t size;
    uint32_t version;
    int32_t (*bindGainSource)(uint64_t owner, uint64_t target, SVComponentHandle* out);
    int32_t (*setSourceGain)(uint64_t owner, SVComponentHandle source, float gain);
    int32_t (*releaseSourceGain)(uint64_t owner, SVComponentHandle source);
} SVAudioGainBindingsService;

/* "Solvarin.AudioParameters" version 1 (48 bytes): studio parameters of a voice; without a playback
   backend every slot zero-fills its outputs and answers 0 (the label slot -1). */
typedef struct SVAudioParametersService {
    uint32_t size;
    uint32_t version;
    int32_t (*findAudioParameter)(
        uint64_t owner, uint64_t voice, const char* name, SVAudioParameterRef* ref, SVAudioParameterInfo* info);
    int32_t (*describeAudioParameter)(
        uint64_t owner, uint64_t voice, SVAudioParameterRef ref, SVAudioParameterInfo* info);
    int32_t (*setAudioParameter)(
        uint64_t owner, uint64_t voice, SVAudioParameterRef ref, float value, int32_t immediate);
    int32_t (*readAudioParameter)(
        uint64_t owner, uint64_t voice, SVAudioParameterRef ref, SVAudioParameterValue* out);
    int32_t (*readAudioParameterLabel)(uint64_t owner, uint64_t voice, SVAudioParameterRef ref, uint32_t index,
        char* buffer, size_t capacity, size_t* length);
} SVAudioParametersService;

/* "Solvarin.AudioOutput" version 1 (24 bytes): both slots answer 0 without a playback backend. */
typedef struct SVAudioOutputService {
    uint32_t size;
    uint32_t version;
    int32_t (*readOutputState)(uint64_t owner, SVAudioOutputState* out);
    int32_t (*setBusVolume)(uint64_t owner, uint32_t bus, float volume);
} SVAudioOutputService;

SV_STATIC_ASSERT(sizeof(SVAudioBankCatalogState) == 288 && offsetof(SVAudioBankCatalogState, reserved) == 16
        && offsetof(SVAudioBankCatalogState, revision) == 24 && offsetof(SVAudioBankCatalogState, message) == 32,
    "module ABI: SVAudioBankCatalogState layout");
SV_STATIC_ASSERT(sizeof(SVAudioBankInfo) == 4240 && offsetof(SVAudioBankInfo, path) == 128
        && offsetof(SVAudioBankInfo, dataSize) == 4224 && offsetof(SVAudioBankInfo, index) == 4232
        && offsetof(SVAudioBankInfo, flag) == 4236 && sizeof(SVAudioBankState) == 12,
    "module ABI: audio bank records");
SV_STATIC_ASSERT(sizeof(SVAudioDescription) == 48 && offsetof(SVAudioDescription, path) == 8
        && offsetof(SVAudioDescription, bus) == 16 && offsetof(SVAudioDescription, volume) == 32
        && offsetof(SVAudioDescription, maxDistance) == 44 && sizeof(SVAudioState) == 20,
    "module ABI: emitter records");
SV_STATIC_ASSERT(sizeof(SVAudioVoiceMix) == 20 && sizeof(SVAudioVoiceSpatial) == 16 && sizeof(SVAudioVoiceState) == 88
        && offsetof(SVAudioVoiceState, range) == 20 && offsetof(SVAudioVoiceState, kind) == 36
        && offsetof(SVAudioVoiceState, live) == 44 && offsetof(SVAudioVoiceState, spatial) == 60
        && offsetof(SVAudioVoiceState, stream) == 64 && offsetof(SVAudioVoiceState, reserved) == 68,
    "module ABI: voice records");
SV_STATIC_ASSERT(sizeof(SVAudioPlaybackFlags) == 8 && sizeof(SVAudioOutputState) == 36
        && sizeof(SVAudioParameterRef) == 16 && sizeof(SVAudioParameterInfo) == 16
        && sizeof(SVAudioParameterValue) == 8,
    "module ABI: playback, output and parameter records");
SV_STATIC_ASSERT(sizeof(SVAudioBanksService) == 32 && sizeof(SVAudioService) == 64
        && sizeof(SVAudioVoicesService) == 56 && sizeof(SVAudioPlaybackService) == 48
        && offsetof(SVAudioPlaybackService, setPlaybackStream) == 32 && sizeof(SVAudioGainBindingsService) == 32
        && sizeof(SVAudioParametersService) == 48 && sizeof(SVAudioOutputService) == 24,
    "module ABI: audio service tables");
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
    uint64_t ignoreEntity;  /* never reported; 0 for none */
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
    uint32_t (*applyImpulse)(uint64_t entity, uint64_t ragdollId, uint32_t part, SVVec3 impulse, SVVec3 point);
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

SV_STATIC_ASSERT(sizeof(SVRagdollPartDescription) == 88 && offsetof(SVRagdollPartDescription, jointPosition) == 16
        && offsetof(SVRagdollPartDescription, rotation) == 28 && offsetof(SVRagdollPartDescription, radius) == 44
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

/* A camera as modules describe it (68 bytes, size only, no version). Written: projection 0 perspective or 1
   orthographic; enabled and clearDepth 0 or 1; fieldOfViewDegrees in (0, 179) for either projection;
   orthographicSize, nearClip and aspectRatio above 0; farClip above nearClip; viewport x, y in [0, 1], width and
   height in (0, 1], x + width and y + height at most 1; clear red, green and blue not negative, alpha in [0, 1];
   every value finite. */
typedef struct SVCameraDescription {
    uint32_t size; /* 68 */
    uint32_t projection;
    uint32_t enabled;
    uint32_t clearDepth;
    float fieldOfViewDegrees;
    float orthographicSize;
    float nearClip;
    float farClip;
    float aspectRatio;
    float viewport[4]; /* x, y, width, height: fractions of the target */
    float clearColor[4];
} SVCameraDescription;

/* A camera's matrices (192 bytes, no header); viewProjection is projection times view. */
typedef struct SVCameraMatrices {
    SVMatrix4 view;
    SVMatrix4 projection;
    SVMatrix4 viewProjection;
} SVCameraMatrices;

/* A camera pose (32 bytes, size only): every value finite, forward's squared length at least 1e-12,
   fieldOfView in radians in (0, 3.1415927). */
typedef struct SVCameraLook {
    uint32_t size; /* 32 */
    SVVec3 position;
    SVVec3 forward;
    float fieldOfView;
} SVCameraLook;

/* "Solvarin.Cameras" version 1 (72 bytes): 1 done, 0 refused. Screen points are fractions of the whole target,
   origin top left, y down, z the 0..1 depth; the viewport rectangle is not applied. */
typedef struct SVCamerasService {
    uint32_t size;
    uint32_t version;
    int32_t (*setCameraDescription)(uint64_t entity, const SVCameraDescription* description);
    int32_t (*getCameraDescription)(uint64_t entity, SVCameraDescription* description);
    int32_t (*getCameraMatrices)(uint64_t entity, SVCameraMatrices* matrices);
    int32_t (*worldToScreen)(uint64_t entity, SVVec3 point, SVVec3* screen, int32_t* inFront);
    int32_t (*screenToWorld)(uint64_t entity, SVVec3 screen, SVVec3* point);
    int32_t (*setRuntimeCamera)(uint64_t owner, uint64_t camera); /* camera 0 clears */
    uint64_t (*runtimeCamera)(uint64_t owner);                    /* 0 for none */
    int32_t (*removeCamera)(uint64_t entity);
} SVCamerasService;

/* "Solvarin.CameraPoses" version 1 (16 bytes): 1 done, 0 refused. */
typedef struct SVCameraPosesService {
    uint32_t size;
    uint32_t version;
    int32_t (*setCameraLook)(uint64_t entity, const SVCameraLook* look);
} SVCameraPosesService;

/* "Solvarin.CameraSelections" version 1 (16 bytes): 1 changed, 0 the game view's camera was not `expected`,
   -1 refused. Entity handles, 0 for none. */
typedef struct SVCameraSelectionsService {
    uint32_t size;
    uint32_t version;
    int32_t (*selectRuntimeCamera)(uint64_t owner, uint64_t expected, uint64_t camera);
} SVCameraSelectionsService;

/* "Solvarin.CameraHandoffs" version 1 (32 bytes): cameras named by component handles, {0, 0} for none.
   handOffCamera 1 or 0; exchangeRuntimeCamera 1 changed, 0 not as expected, -1 refused. */
typedef struct SVCameraHandoffsService {
    uint32_t size;
    uint32_t version;
    int32_t (*cameraComponent)(uint64_t owner, uint64_t camera, SVComponentHandle* handle);
    int32_t (*handOffCamera)(uint64_t owner, SVComponentHandle camera, int32_t makeMain);
    int32_t (*exchangeRuntimeCamera)(uint64_t owner, SVComponentHandle expected, SVComponentHandle camera);
} SVCameraHandoffsService;

/* "Solvarin.MainCamera" version 1 (16 bytes): 1 done (in the game view nothing is assigned), 0 refused. */
typedef struct SVMainCameraService {
    uint32_t size;
    uint32_t version;
    int32_t (*setMainCamera)(uint64_t owner, SVComponentHandle camera);
} SVMainCameraService;

/* "Solvarin.CameraAliases" version 1 (16 bytes): the entity holding the main camera, 0 for none. */
typedef struct SVCameraAliasesService {
    uint32_t size;
    uint32_t version;
    uint64_t (*mainCameraEntity)(uint64_t entity);
} SVCameraAliasesService;

/* "Solvarin.CameraFilters" version 1 (32 bytes). setCameraFilter and getCameraFilterState answer 1 or 0;
   clearCameraFilter 1 removed, 0 the revision no longer matches, -1 no module camera or revision 0. */
typedef struct SVCameraFiltersService {
    uint32_t size;
    uint32_t version;
    int32_t (*setCameraFilter)(uint64_t camera, SVComponentHandle source, SVComponentHandle holder,
        const SVCameraFilter* filter, uint64_t* revision);
    int32_t (*getCameraFilterState)(uint64_t camera, SVCameraFilterState* state);
    int32_t (*clearCameraFilter)(uint64_t camera, uint64_t revision);
} SVCameraFiltersService;

SV_STATIC_ASSERT(sizeof(SVCameraDescription) == 68 && offsetof(SVCameraDescription, fieldOfViewDegrees) == 16
        && offsetof(SVCameraDescription, viewport) == 36 && offsetof(SVCameraDescription, clearColor) == 52
        && sizeof(SVCameraMatrices) == 192 && offsetof(SVCameraMatrices, viewProjection) == 128
        && sizeof(SVCameraLook) == 32 && offsetof(SVCameraLook, forward) == 16
        && offsetof(SVCameraLook, fieldOfView) == 28,
    "module ABI: camera records");
SV_STATIC_ASSERT(sizeof(SVCamerasService) == 72 && offsetof(SVCamerasService, removeCamera) == 64
        && sizeof(SVCameraPosesService) == 16 && sizeof(SVCameraSelectionsService) == 16
        && sizeof(SVCameraHandoffsService) == 32 && sizeof(SVMainCameraService) == 16
        && sizeof(SVCameraAliasesService) == 16 && sizeof(SVCameraFiltersService) == 32,
    "module ABI: camera service tables");
/* Flags of SVLightDescription. */
#define SV_LIGHT_ENABLED 0x1u
#define SV_LIGHT_CASTS_SHADOWS 0x2u
#define SV_LIGHT_SOFT_SHADOWS 0x4u
#define SV_LIGHT_CONTACT_SHADOWS 0x8u
#define SV_LIGHT_VOLUMETRIC 0x10u
#define SV_LIGHT_CONTRIBUTES_TO_STATIC_BAKE 0x20u
#define SV_LIGHT_CUSTOM_SHADOW_RESOLUTION 0x40u
#define SV_LIGHT_MUTED 0x80u
#define SV_LIGHT_EXCLUDE_FIRST_PERSON 0x100u
#define SV_LIGHT_CAMERA_MOUNTED 0x200u

/* A whole light, read and written. When a module writes it every float must be finite and "not negative"
   admits both zeros; a record that breaks any rule is refused whole. The numeric codes are those of the
   engine's light component. */
typedef struct SVLightDescription {
    uint32_t size;             /* 184 */
    uint32_t type;             /* 0 directional, 1 point, 2 spot, 3 rectangle, 4 disk, 5 emissive mesh */
    uint32_t flags;            /* SV_LIGHT_*, at most 0x3FF */
    uint32_t intensityUnit;    /* 0 to 4 */
    uint32_t falloff;          /* 0 linear, 1 inverse square */
    uint32_t mobility;         /* 0 static, 1 stationary, 2 movable */
    uint32_t shadowQuality;    /* 0 to 3 */
    uint32_t cascadeCount;     /* 1 to 4 */
    uint32_t shadowResolution; /* a power of two, 1 to 16384 */
    SVVec3 color;              /* each not negative; wins over the colour of temperatureK */
    float intensity;           /* not negative */
    float temperatureK;        /* 1000 to 25000 */
    float range;               /* not negative */
    float spotAngle;           /* degrees, 0 to 180 */
    float innerSpotAngle;      /* degrees, 0 to spotAngle */
    float areaSize[2];         /* each not negative */
    float sourceRadius;        /* not negative */
    float sourceLength;        /* not negative */
    float shadowBias;          /* not negative */
    float shadowNormalBias;    /* not negative */
    float shadowNearPlane;     /* at least 0.001 */
    float shadowFarPlane;      /* at least shadowNearPlane + 0.1 */
    float penumbra;            /* not negative */
    float cascadeSplits[4];    /* each 0 to 1 and at least the one before */
    float attenuationConstant; /* the three attenuation terms: each not negative */
    float attenuationLinear;
    float attenuationQuadratic;
    float volumetricAnisotropy; /* -0.99 to 0.99 */
    float volumetricIntensity;  /* 0 to 4 */
    SVVec3 directLightBoxCenter;
    SVVec3 directLightBoxSize;  /* each not negative */
    float directLightBoxFade;   /* not negative */
    int32_t shadowmaskChannel;  /* -1 none, 0 to 3 */
    uint32_t reserved;          /* not examined; written 0 */
    uint64_t volumetricEmissiveEntity; /* 0, or a usable entity of the light's scene */
} SVLightDescription;

/* What a light gives now: intensity 0 while muted; the world direction it points along. */
typedef struct SVLightState {
    float intensity;
    SVVec3 direction;
} SVLightState;

/* A decal's look, read. */
typedef struct SVDecalAppearance {
    uint32_t size;    /* 44 */
    float color[4];   /* finite */
    float opacity;    /* 0 to 1 */
    float softness;   /* 0 to 0.49 */
    float tiling[2];  /* finite */
    float offset[2];  /* finite */
} SVDecalAppearance;

typedef struct SVDecalState {
    SVDecalAppearance appearance;
    uint32_t reserved0;
    uint64_t componentId; /* the decal's component instance id */
    uint32_t enabled;     /* 1 or 0 */
    uint32_t reserved1;
} SVDecalState;

/* "Solvarin.Lights" version 1: the light on the entity named first. Every slot answers 1 done or 0
   refused; the read slots zero their records first. setLightDescription adds a light when the entity has
   none. */
typedef struct SVLightsService {
    uint32_t size; /* 72 */
    uint32_t version;
    int32_t (*setLightDescription)(uint64_t entity, const SVLightDescription* description);
    int32_t (*getLightDescription)(uint64_t entity, SVLightDescription* description);
    int32_t (*getLightState)(uint64_t entity, SVLightState* state);
    int32_t (*setLightIntensity)(uint64_t entity, float intensity);         /* not negative */
    int32_t (*setLightColor)(uint64_t entity, SVVec3 color);                /* each not negative */
    int32_t (*setLightTemperature)(uint64_t entity, float kelvin);          /* 1000 to 25000; sets the colour */
    int32_t (*setLightMuted)(uint64_t entity, int32_t muted);               /* 0 or 1 */
    int32_t (*removeLight)(uint64_t entity);
} SVLightsService;

/* "Solvarin.LightPolicies" version 1: mobility 0 to 2, contributeToStaticBake 0 or 1. */
typedef struct SVLightPoliciesService {
    uint32_t size; /* 16 */
    uint32_t version;
    int32_t (*setLightPolicy)(uint64_t entity, uint32_t mobility, int32_t contributeToStaticBake);
} SVLightPoliciesService;

/* "Solvarin.Decals" version 1: the decal on the entity named first; 1 done or 0 refused. */
typedef struct SVDecalsService {
    uint32_t size; /* 32 */
    uint32_t version;
    int32_t (*getDecalState)(uint64_t entity, SVDecalState* state);
    int32_t (*setDecalAppearance)(uint64_t entity, const SVDecalAppearance* appearance);
    int32_t (*setDecalOpacity)(uint64_t entity, float opacity); /* 0 to 1 */
} SVDecalsService;

SV_STATIC_ASSERT(sizeof(SVLightDescription) == 184 && offsetof(SVLightDescription, color) == 36
        && offsetof(SVLightDescription, intensity) == 48 && offsetof(SVLightDescription, areaSize) == 68
        && offsetof(SVLightDescription, shadowNearPlane) == 92 && offsetof(SVLightDescription, cascadeSplits) == 104
        && offsetof(SVLightDescription, volumetricAnisotropy) == 132
        && offsetof(SVLightDescription, directLightBoxCenter) == 140
        && offsetof(SVLightDescription, directLightBoxFade) == 164
        && offsetof(SVLightDescription, shadowmaskChannel) == 168
        && offsetof(SVLightDescription, volumetricEmissiveEntity) == 176,
    "module ABI: SVLightDescription layout");
SV_STATIC_ASSERT(sizeof(SVLightState) == 16 && sizeof(SVDecalAppearance) == 44
        && offsetof(SVDecalAppearance, opacity) == 20 && offsetof(SVDecalAppearance, offset) == 36
        && sizeof(SVDecalState) == 64 && offsetof(SVDecalState, componentId) == 48
        && offsetof(SVDecalState, enabled) == 56,
    "module ABI: light state and decal records");
SV_STATIC_ASSERT(sizeof(SVLightsService) == 72 && offsetof(SVLightsService, removeLight) == 64
        && sizeof(SVLightPoliciesService) == 16 && sizeof(SVDecalsService) == 32,
    "module ABI: light and decal service tables");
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
    int32_t (*setTrackedInput)(uint64_t entity, float forward, float leftRatio, float rightRatio, float brake);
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
        && offsetof(SVVehicleWheel, longitudinalFriction) == 56 && offsetof(SVVehicleWheel, lateralFriction) == 72
        && offsetof(SVVehicleWheel, trackLongitudinalFriction) == 88,
    "module ABI: vehicle wheel layout");
SV_STATIC_ASSERT(sizeof(SVVehicleDifferential) == 24 && sizeof(SVVehicleAntiRollBar) == 12
        && sizeof(SVVehicleTrack) == 32 && offsetof(SVVehicleTrack, inertia) == 16,
    "module ABI: vehicle differential, anti-roll bar and track layout");
SV_STATIC_ASSERT(sizeof(SVVehicleDescription) == 232 && offsetof(SVVehicleDescription, drive) == 8
        && offsetof(SVVehicleDescription, wheels) == 104 && offsetof(SVVehicleDescription, differentials) == 120
        && offsetof(SVVehicleDescription, antiRollBars) == 136 && offsetof(SVVehicleDescription, leftTrack) == 152
        && offsetof(SVVehicleDescription, rightTrack) == 184
        && offsetof(SVVehicleDescription, maxPitchRollAngle) == 216,
    "module ABI: SVVehicleDescription layout");
SV_STATIC_ASSERT(sizeof(SVVehicleState) == 64 && offsetof(SVVehicleState, linearVelocity) == 40
        && sizeof(SVVehicleWheelState) == 84 && offsetof(SVVehicleWheelState, contactPosition) == 28
        && offsetof(SVVehicleWheelState, angle) == 52 && offsetof(SVVehicleWheelState, inContact) == 80,
    "module ABI: vehicle state records");
SV_STATIC_ASSERT(sizeof(SVVehiclesService) == 64 && sizeof(SVVehicleGearService) == 16,
    "module ABI: vehicle service tables");


/* ---- Audio one-shots, studio shots, named emitters, creature audio, envelopes, focus, media ---- */

/* Without a playback backend every play, prewarm and duration slot answers 0 after its checks. Buses are
   0 to 5; volumes 0 to 4; pitches 0.01 to 4; distances at most 1000000 with maximum >= minimum. */
typedef struct SVAudioOneShotDescription {
    uint32_t size; /* 44 */
    uint32_t bus;
    uint32_t mode; /* 1 or 2 */
    uint32_t flag; /* 0 or 1 */
    float x, y, z;
    float volume;
    float pitch;
    float minDistance; /* from 0.01 */
    float maxDistance;
} SVAudioOneShotDescription;

typedef struct SVAudioHeadLockedShot {
    uint32_t size; /* 32 */
    uint32_t bus;
    float x, y, z;
    float volume;
    float pitch;
    float blend; /* 0 to 1 */
} SVAudioHeadLockedShot;

/* No size field. */
typedef struct SVLegacyNarrationDescription {
    float volume;
    float pitch;
    float minDistance; /* from 0.05 */
    float maxDistance;
} SVLegacyNarrationDescription;

/* Versions 2 and 3 of the studio shot slot take -1 distances as "the event's own". */
typedef struct SVAudioStudioShotDescription {
    uint32_t size; /* 36 */
    uint32_t flag; /* 0 or 1 */
    float x, y, z;
    float volume;
    float pitch;
    float minDistance;
    float maxDistance;
} SVAudioStudioShotDescription;

/* Names 1 to 128 bytes, distinct within one shot; at most 32 per shot. */
typedef struct SVAudioStudioShotParameter {
    const char* name;
    float value;
    uint32_t reserved;
} SVAudioStudioShotParameter;

typedef struct SVAudioEmitterSound {
    uint32_t size; /* 20 */
    float volume;
    float pitch;
    float minDistance; /* from 0.05 */
    float maxDistance;
} SVAudioEmitterSound;

typedef struct SVCreatureSound {
    uint32_t size; /* 24 */
    float gain;
    float pitch;
    float nearDistance; /* from 0.05 */
    float farDistance;
    float jitter; /* 0 to 0.35 */
} SVCreatureSound;

/* Durations 0 to 86400 seconds: fade in, start offset, cross-fade. */
typedef struct SVAudioEnvelopeDescription {
    uint32_t size; /* 32 */
    uint32_t bus;
    float volume;
    float pitch;
    float fadeInSeconds;
    float startSeconds;
    float crossfadeSeconds;
    uint32_t looping; /* 0 or 1 */
} SVAudioEnvelopeDescription;

/* Kind 5 plays a studio event, any other kind a media file. */
typedef struct SVMediaShot {
    uint32_t kind;
    float position[3];
    float direction[3];
    uint32_t flag; /* 0 or 1 */
    float volume;
    float pitch;
    float minDistance; /* from 0.01 */
    float maxDistance;
    float blend;        /* 0 to 1 */
    float variation;    /* 0 to 0.35 */
    float delaySeconds; /* 0 to 60 */
} SVMediaShot;

/* "Solvarin.AudioOneShots" versions 1 (24 bytes) and 2 (32 bytes, with the head-locked slot). Mode 0 or 1. */
typedef struct SVAudioOneShotsService {
    uint32_t size;
    uint32_t version;
    int32_t (*playOneShot)(uint64_t owner, const char* path, int32_t mode);
    int32_t (*playOneShotAt)(uint64_t owner, const char* path, const SVAudioOneShotDescription* shot);
    /* version 2 */
    int32_t (*playHeadLockedShot)(uint64_t owner, const char* path, const SVAudioHeadLockedShot* shot);
} SVAudioOneShotsService;

/* "Solvarin.AudioFiles" version 1 (16 bytes): *seconds is 0 whenever the duration is unknown. */
typedef struct SVAudioFilesService {
    uint32_t size;
    uint32_t version;
    int32_t (*readFileDuration)(uint64_t owner, const char* path, float* seconds);
} SVAudioFilesService;

/* "Solvarin.LegacyNarration" version 1 (16 bytes). */
typedef struct SVLegacyNarrationService {
    uint32_t size;
    uint32_t version;
    int32_t (*playNarration)(uint64_t owner, const char* path, const SVLegacyNarrationDescription* line);
} SVLegacyNarrationService;

/* "Solvarin.AudioStudioShots" versions 1 and 2 (16 bytes; version 1 takes fixed distances only) and 3
   (32 bytes). Events begin "event:/", at most 4096 bytes, and must be permitted by the bank catalog. */
typedef struct SVAudioStudioShotsService {
    uint32_t size;
    uint32_t version;
    int32_t (*playStudioShot)(uint64_t owner, const char* event, const SVAudioStudioShotDescription* shot);
    int32_t (*prewarmStudioShot)(uint64_t owner, const char* event); /* version 3 */
    int32_t (*playStudioShotWithParameters)(uint64_t owner, const char* event,
        const SVAudioStudioShotDescription* shot, const SVAudioStudioShotParameter* parameters,
        uint32_t count); /* version 3 */
} SVAudioStudioShotsService;

/* "Solvarin.AudioEmitters" version 1 (40 bytes): spatial emitters the audio system keeps by the module's
   key (1 to 128 bytes); occlusion factors 0 to 1; removal works while the owner is being destroyed. */
typedef struct SVAudioEmittersService {
    uint32_t size;
    uint32_t version;
    int32_t (*updateNamedEmitter)(uint64_t owner, const char* key, SVVec3 position);
    int32_t (*setNamedEmitterOcclusion)(uint64_t owner, const char* key, float first, float second);
    int32_t (*playNamedEmitterSound)(
        uint64_t owner, const char* key, const char* path, SVVec3 position, const SVAudioEmitterSound* sound);
    int32_t (*removeNamedEmitter)(uint64_t owner, const char* key);
} SVAudioEmittersService;

/* "Solvarin.CreatureAudio" version 1 (48 bytes): at most 64 emitters per owner; ids start at 1 and are
   never reused; an emitter plays only once placed; destruction works while the owner is being destroyed. */
typedef struct SVCreatureAudioService {
    uint32_t size;
    uint32_t version;
    uint64_t (*createCreatureEmitter)(uint64_t owner);
    int32_t (*placeCreatureEmitter)(uint64_t owner, uint64_t emitter, SVVec3 position);
    int32_t (*playCreatureEmitterSound)(
        uint64_t owner, uint64_t emitter, const char* path, const SVCreatureSound* sound);
    int32_t (*clearCreatureEmitter)(uint64_t owner, uint64_t emitter);
    int32_t (*destroyCreatureEmitter)(uint64_t owner, uint64_t emitter);
} SVCreatureAudioService;

/* "Solvarin.AudioEnvelopes" versions 1 (32 bytes) and 2 (40 bytes, with releaseEnvelope, which works
   while the owner is being destroyed). Keys 1 to 128 bytes; fades 0 to 86400 seconds. readEnvelopeState
   answers 1 playing, 0 not playing, -1 refused. */
typedef struct SVAudioEnvelopesService {
    uint32_t size;
    uint32_t version;
    int32_t (*startEnvelope)(
        uint64_t owner, const char* key, const char* path, const SVAudioEnvelopeDescription* envelope);
    int32_t (*stopEnvelope)(uint64_t owner, const char* key, float fadeSeconds);
    int32_t (*readEnvelopeState)(uint64_t owner, const char* key);
    int32_t (*releaseEnvelope)(uint64_t owner, const char* key, float fadeSeconds); /* version 2 */
} SVAudioEnvelopesService;

/* "Solvarin.AudioFocus" version 1 (24 bytes): weight 0 to 1, seconds 0 to 86400. */
typedef struct SVAudioFocusService {
    uint32_t size;
    uint32_t version;
    int32_t (*requestFocus)(uint64_t owner, const char* key, float weight, float seconds);
    int32_t (*releaseFocus)(uint64_t owner, const char* key);
} SVAudioFocusService;

/* "Solvarin.MediaPlayback" version 1 (40 bytes): the rig is the owner's skinned renderer; clip speed 0.01
   to 16, fade 0 to 60 seconds, loop 0 or 1. */
typedef struct SVMediaPlaybackService {
    uint32_t size;
    uint32_t version;
    int32_t (*prewarmMediaRig)(uint64_t owner);
    int32_t (*playMediaClip)(uint64_t owner, uint32_t clip, float speed, float fadeSeconds, int32_t loop);
    int32_t (*prewarmMediaAudio)(uint64_t owner, const char* path);
    int32_t (*playMediaShot)(uint64_t owner, const char* path, const SVMediaShot* shot);
} SVMediaPlaybackService;

SV_STATIC_ASSERT(sizeof(SVAudioOneShotDescription) == 44 && offsetof(SVAudioOneShotDescription, x) == 16
        && sizeof(SVAudioHeadLockedShot) == 32 && sizeof(SVLegacyNarrationDescription) == 16
        && sizeof(SVAudioStudioShotDescription) == 36 && sizeof(SVAudioStudioShotParameter) == 16
        && offsetof(SVAudioStudioShotParameter, value) == 8 && sizeof(SVAudioEmitterSound) == 20
        && sizeof(SVCreatureSound) == 24,
    "module ABI: one-shot, studio shot, emitter and creature sound records");
SV_STATIC_ASSERT(sizeof(SVAudioEnvelopeDescription) == 32
        && offsetof(SVAudioEnvelopeDescription, looping) == 28 && sizeof(SVMediaShot) == 60
        && offsetof(SVMediaShot, direction) == 16 && offsetof(SVMediaShot, flag) == 28
        && offsetof(SVMediaShot, blend) == 48 && offsetof(SVMediaShot, delaySeconds) == 56,
    "module ABI: envelope and media shot records");
SV_STATIC_ASSERT(sizeof(SVAudioOneShotsService) == 32 && sizeof(SVAudioFilesService) == 16
        && sizeof(SVLegacyNarrationService) == 16 && sizeof(SVAudioStudioShotsService) == 32
        && sizeof(SVAudioEmittersService) == 40 && sizeof(SVCreatureAudioService) == 48
        && sizeof(SVAudioEnvelopesService) == 40 && sizeof(SVAudioFocusService) == 24
        && sizeof(SVMediaPlaybackService) == 40,
    "module ABI: one-shot, emitter, creature, envelope, focus and media tables");

/* "Solvarin.RenderResources" records. Resource ids are u64 numbers issued from 1 and never reused (0 is
   failure); kinds are 1 mesh, 2 material, 3 texture. Bools are u32 holding 0 or 1. */
enum { SV_RESOURCE_MESH = 1, SV_RESOURCE_MATERIAL = 2, SV_RESOURCE_TEXTURE = 3 };
/* Mesh description flags. */
enum {
    SV_MESH_DOUBLE_SIDED = 1,
    SV_MESH_COMPUTE_NORMALS = 2,
    SV_MESH_COMPUTE_TANGENTS = 4,
    SV_MESH_EXPLICIT_LIGHTMAP_UVS = 8
};

/* A material's surface values (112 bytes, no version). Passed in: every float finite; albedo RGB and
   emission >= 0, albedo alpha, metallic, roughness, ao, transmission, clearcoat, clearcoatRoughness and
   alphaCutoff in [0, 1]; emissionStrength >= 0; ior in [1, 4]; heightScale in [0, 0.2]; renderMode 0
   opaque, 1 transparent, 2 masked; cullMode 0 to 2. */
typedef struct SVMaterialProperties {
    uint32_t size; /* 112 */
    float albedo[4];
    float emission[3];
    float metallic;
    float roughness;
    float ao;
    float emissionStrength;
    float transmission;
    float clearcoat;
    float clearcoatRoughness;
    float ior;
    float uvTiling[2];
    float uvOffset[2];
    float normalScale;
    float heightScale;
    float alphaCutoff;
    uint32_t renderMode;
    uint32_t cullMode;
    uint32_t twoSided;
    uint32_t alphaToCoverage;
    uint32_t heightInvert;
} SVMaterialProperties;

/* One vertex (80 bytes); on input every float is finite. */
typedef struct SVMeshVertex {
    float position[3];
    float normal[3];
    float tangent[3];
    float bitangent[3];
    float uv0[2];
    float uv1[2]; /* lightmap */
    float color[4];
} SVMeshVertex;

/* One index range drawn with one material slot (12 bytes). */
typedef struct SVMeshSection {
    uint32_t start;
    uint32_t count;
    uint32_t material; /* at most 255 */
} SVMeshSection;

/* A new mesh (56 bytes): 3 to 1,000,000 vertices; 3 to 3,000,000 indices, a multiple of 3, each below
   vertexCount; 0 to 256 sections that tile the index list in order (none: one section over all). */
typedef struct SVMeshDescription {
    uint32_t size;  /* 56 */
    uint32_t flags; /* SV_MESH_DOUBLE_SIDED | SV_MESH_COMPUTE_NORMALS | ... */
    const SVMeshVertex* vertices;
    uint64_t vertexCount;
    const uint32_t* indices;
    uint64_t indexCount;
    const SVMeshSection* sections;
    uint64_t sectionCount;
} SVMeshDescription;

/* A mesh's counts, local bounds and flags (56 bytes, out only). */
typedef struct SVMeshInfo {
    uint64_t vertexCount;
    uint64_t indexCount;
    uint64_t sectionCount;
    float boundsMin[3];
    float boundsMax[3];
    uint32_t skinned;
    uint32_t doubleSided;
} SVMeshInfo;

/* The owner's renderer (36 bytes, out only): kind 1 mesh renderer, 2 skinned mesh renderer; world bounds
   (a skinned renderer's widened by its bounds margin). */
typedef struct SVRendererState {
    uint32_t kind;
    uint32_t materialCount;
    uint32_t enabled;
    float boundsMin[3];
    float boundsMax[3];
} SVRendererState;

/* "Solvarin.RenderResources" version 1: meshes and materials of the module and the mesh renderer of the
   owner's entity. Ids are found from any live entity of the scene that stored them. Int slots answer 1
   done or 0 refused (readMesh: -1 invalid call, 0 a buffer too short, 1 done; all buffers null asks for
   the info alone); id slots answer the new id or 0. A refused call changes nothing. */
typedef struct SVRenderResourcesService {
    uint32_t size; /* 160 */
    uint32_t version;
    int32_t (*resourceKind)(uint64_t owner, uint64_t id, uint32_t* kind);
    uint64_t (*shareResource)(uint64_t owner, uint64_t id);
    int32_t (*releaseResource)(uint64_t owner, uint64_t id);
    uint64_t (*createMaterial)(uint64_t owner, const SVMaterialProperties* properties);
    uint64_t (*copyMaterial)(uint64_t owner, uint64_t material);
    int32_t (*getMaterialProperties)(uint64_t owner, uint64_t material, SVMaterialProperties* properties);
    int32_t (*setMaterialProperties)(uint64_t owner, uint64_t material, const SVMaterialProperties* properties);
    uint64_t (*createMesh)(uint64_t owner, const SVMeshDescription* description);
    uint64_t (*copyMesh)(uint64_t owner, uint64_t mesh);
    int32_t (*getMeshInfo)(uint64_t owner, uint64_t mesh, SVMeshInfo* info);
    int32_t (*readMesh)(uint64_t owner, uint64_t mesh, SVMeshInfo* info, SVMeshVertex* vertices,
        uint64_t vertexCapacity, uint32_t* indices, uint64_t indexCapacity, SVMeshSection* sections,
        uint64_t sectionCapacity);
    uint64_t (*rendererMesh)(uint64_t owner);
    uint64_t (*rendererMaterial)(uint64_t owner, uint32_t slot);
    int32_t (*setRendererMesh)(uint64_t owner, uint64_t mesh);
    int32_t (*setRendererMaterial)(uint64_t owner, uint32_t slot, uint64_t material);
    int32_t (*getRendererState)(uint64_t owner, SVRendererState* state);
    int32_t (*setRendererEnabled)(uint64_t owner, int32_t enabled);
    int32_t (*addMeshRenderer)(uint64_t owner, uint64_t mesh, uint64_t material);
    int32_t (*removeRenderer)(uint64_t owner);
} SVRenderResourcesService;

SV_STATIC_ASSERT(sizeof(SVMaterialProperties) == 112 && offsetof(SVMaterialProperties, emission) == 20
        && offsetof(SVMaterialProperties, ior) == 60 && offsetof(SVMaterialProperties, uvTiling) == 64
        && offsetof(SVMaterialProperties, renderMode) == 92 && offsetof(SVMaterialProperties, heightInvert) == 108,
    "module ABI: SVMaterialProperties layout");
SV_STATIC_ASSERT(sizeof(SVMeshVertex) == 80 && offsetof(SVMeshVertex, uv0) == 48 && offsetof(SVMeshVertex, color) == 64
        && sizeof(SVMeshSection) == 12 && sizeof(SVMeshDescription) == 56
        && offsetof(SVMeshDescription, indices) == 24 && offsetof(SVMeshDescription, sectionCount) == 48
        && sizeof(SVMeshInfo) == 56 && offsetof(SVMeshInfo, boundsMax) == 36 && offsetof(SVMeshInfo, doubleSided) == 52
        && sizeof(SVRendererState) == 36 && offsetof(SVRendererState, boundsMax) == 24,
    "module ABI: mesh and renderer records");
SV_STATIC_ASSERT(sizeof(SVRenderResourcesService) == 160 && offsetof(SVRenderResourcesService, createMesh) == 64
        && offsetof(SVRenderResourcesService, removeRenderer) == 152,
    "module ABI: SVRenderResourcesService");

/* Instances, static renderers, particles and mesh primitives. */

/* An instance renderer's switches (12 bytes, in and out): enabled and worldSpace are 0 or 1; worldSpace 1
   takes the instance matrices as world matrices and ignores the owner's transform. */
typedef struct SVInstanceProperties {
    uint32_t size; /* 12 */
    uint32_t enabled;
    uint32_t worldSpace;
} SVInstanceProperties;

/* One static batch (48 bytes, in): a mesh without skin weights and with indices, a material, and affine
   instance matrices (finite, bottom row 0 0 0 1, |determinant| at least 1e-8). At most 64 batches and
   1,000,000 instances over all batches of a renderer. */
typedef struct SVInstanceBatch {
    uint32_t size; /* 48 */
    uint32_t reserved;
    uint64_t mesh;
    uint64_t material;
    const SVMatrix4* matrices;
    uint64_t matrixCount;
    uint32_t castShadows;
    uint32_t receiveShadows;
} SVInstanceBatch;

/* The owner's instance renderer (56 bytes, out): boundsValid 1 when the world bounds are filled. */
typedef struct SVInstanceInfo {
    uint32_t batchCount;
    uint32_t reserved;
    uint64_t instanceCount;
    SVInstanceProperties properties;
    uint32_t boundsValid;
    float boundsMin[3];
    float boundsMax[3];
} SVInstanceInfo;

/* One static batch (16 bytes, out). */
typedef struct SVInstanceBatchInfo {
    uint64_t instanceCount;
    uint32_t castShadows;
    uint32_t receiveShadows;
} SVInstanceBatchInfo;

/* A target's mesh renderer (36 bytes, out): world bounds stay zero without a mesh. */
typedef struct SVStaticRendererInfo {
    uint32_t materialCount;
    uint32_t hasMesh;
    uint32_t enabled;
    float boundsMin[3];
    float boundsMax[3];
} SVStaticRendererInfo;

/* "Solvarin.Instances" version 1: static batches of the owner's own InstancedMeshRenderer. Slots answer 1
   done or 0 refused; readInstanceTransforms -1 invalid call, 0 a buffer too short (count filled), 1 done
   (a null buffer with capacity 0 asks for the count). A refused call changes nothing. */
typedef struct SVInstancesService {
    uint32_t size; /* 88 */
    uint32_t version;
    int32_t (*createInstances)(uint64_t owner, const SVInstanceProperties* properties, const SVInstanceBatch* batches,
        uint64_t batchCount);
    int32_t (*setInstanceBatches)(uint64_t owner, const SVInstanceBatch* batches, uint64_t batchCount);
    int32_t (*setInstanceBatch)(uint64_t owner, uint32_t index, const SVInstanceBatch* batch);
    int32_t (*setInstanceProperties)(uint64_t owner, const SVInstanceProperties* properties);
    int32_t (*describeInstances)(uint64_t owner, SVInstanceInfo* info);
    int32_t (*describeInstanceBatch)(uint64_t owner, uint32_t index, SVInstanceBatchInfo* info);
    uint64_t (*instanceBatchMesh)(uint64_t owner, uint32_t index);
    uint64_t (*instanceBatchMaterial)(uint64_t owner, uint32_t index);
    int32_t (*readInstanceTransforms)(uint64_t owner, uint32_t index, SVMatrix4* matrices, uint64_t capacity,
        uint64_t* count);
    int32_t (*removeInstances)(uint64_t owner);
} SVInstancesService;

/* "Solvarin.StaticRenderers" version 1: the MeshRenderer of a target entity of the owner's scene. The
   replace slots answer 1 replaced, 0 the slot holds another material, -1 invalid; replaceOwned takes only
   resources the owner itself registered. Kinds of createStaticPrimitive: 1 unit cube, 2 unit plane. */
typedef struct SVStaticRenderersService {
    uint32_t size; /* 56 */
    uint32_t version;
    int32_t (*describeStaticRenderer)(uint64_t owner, uint64_t target, SVStaticRendererInfo* info);
    uint64_t (*staticRendererMesh)(uint64_t owner, uint64_t target);
    uint64_t (*staticRendererMaterial)(uint64_t owner, uint64_t target, uint32_t slot);
    int32_t (*replaceStaticMaterial)(uint64_t owner, uint64_t target, uint32_t slot, uint64_t expected,
        uint64_t material);
    uint64_t (*createStaticPrimitive)(uint64_t owner, uint32_t kind);
    int32_t (*replaceOwnedStaticMaterial)(uint64_t owner, uint64_t target, uint32_t slot, uint64_t expected,
        uint64_t material);
} SVStaticRenderersService;

/* Particle creation flags: bit 1 (receive shadows) from version 3 on. */
enum { SV_PARTICLES_WORLD_SPACE = 1, SV_PARTICLES_RECEIVE_SHADOWS = 2 };

/* "Solvarin.ParticleInstances" versions 1 to 3 (one layout): the owner becomes a particle renderer of one
   mesh and material, whose whole list of at most 65,536 affine matrices the module replaces at will.
   Version 1 refuses a zero determinant; versions 2 and 3 let a particle shrink to nothing.
   readParticleTransforms answers as readInstanceTransforms. */
typedef struct SVParticleInstancesService {
    uint32_t size; /* 32 */
    uint32_t version;
    int32_t (*createParticles)(uint64_t owner, uint64_t mesh, uint64_t material, int32_t flags);
    int32_t (*setParticleTransforms)(uint64_t owner, const SVMatrix4* matrices, uint64_t count);
    int32_t (*readParticleTransforms)(uint64_t owner, SVMatrix4* matrices, uint64_t capacity, uint64_t* count);
} SVParticleInstancesService;

/* "Solvarin.MeshPrimitives" versions 1 to 3, later versions append: new mesh resources of the owner, 0
   refused. Sizes finite, above 0, at most 1,000,000; plane subdivisions 1 to 512, doubleSided 0 or 1;
   cylinder segments 3 to 4096; sphere segments 3 to 512 and rings 2 to 512. */
typedef struct SVMeshPrimitivesService {
    uint32_t size; /* 24 */
    uint32_t version;
    uint64_t (*createPlaneMesh)(uint64_t owner, float width, float depth, uint32_t subdivisionsX,
        uint32_t subdivisionsZ, int32_t doubleSided);
    uint64_t (*createCylinderMesh)(uint64_t owner, float radius, float height, uint32_t segments);
} SVMeshPrimitivesService;

typedef struct SVMeshPrimitivesServiceV2 {
    uint32_t size; /* 32 */
    uint32_t version;
    uint64_t (*createPlaneMesh)(uint64_t owner, float width, float depth, uint32_t subdivisionsX,
        uint32_t subdivisionsZ, int32_t doubleSided);
    uint64_t (*createCylinderMesh)(uint64_t owner, float radius, float height, uint32_t segments);
    uint64_t (*createCubeMesh)(uint64_t owner, float size);
} SVMeshPrimitivesServiceV2;

typedef struct SVMeshPrimitivesServiceV3 {
    uint32_t size; /* 40 */
    uint32_t version;
    uint64_t (*createPlaneMesh)(uint64_t owner, float width, float depth, uint32_t subdivisionsX,
        uint32_t subdivisionsZ, int32_t doubleSided);
    uint64_t (*createCylinderMesh)(uint64_t owner, float radius, float height, uint32_t segments);
    uint64_t (*createCubeMesh)(uint64_t owner, float size);
    uint64_t (*createSphereMesh)(uint64_t owner, float radius, uint32_t segments, uint32_t rings);
} SVMeshPrimitivesServiceV3;

SV_STATIC_ASSERT(sizeof(SVInstanceProperties) == 12 && sizeof(SVInstanceBatch) == 48
        && offsetof(SVInstanceBatch, mesh) == 8 && offsetof(SVInstanceBatch, matrices) == 24
        && offsetof(SVInstanceBatch, castShadows) == 40 && sizeof(SVInstanceInfo) == 56
        && offsetof(SVInstanceInfo, properties) == 16 && offsetof(SVInstanceInfo, boundsValid) == 28
        && offsetof(SVInstanceInfo, boundsMax) == 44 && sizeof(SVInstanceBatchInfo) == 16
        && sizeof(SVStaticRendererInfo) == 36 && offsetof(SVStaticRendererInfo, boundsMax) == 24,
    "module ABI: instance and static renderer records");
SV_STATIC_ASSERT(sizeof(SVInstancesService) == 88 && sizeof(SVStaticRenderersService) == 56
        && sizeof(SVParticleInstancesService) == 32 && sizeof(SVMeshPrimitivesService) == 24
        && sizeof(SVMeshPrimitivesServiceV2) == 32 && sizeof(SVMeshPrimitivesServiceV3) == 40,
    "module ABI: instance, static renderer, particle and primitive tables");

/* ---- Material shader catalog, bindings, images, pipelines and shader policies ---- */

/* Optional entry point of a game-module library: const SVMaterialShaderCatalog* (uint32_t version), asked
   for version 3, then 2, then 1; null when the module does not offer that version. The answering version
   caps the blend modes: 1 opaque only, 2 also transparent, 3 also masked. Everything the record points
   to stays owned by the module and only needs to live through the call. */
#define SV_MATERIAL_SHADERS_QUERY_SYMBOL "solvarin_material_shaders_query"
enum { SV_MATERIAL_BLEND_OPAQUE = 0, SV_MATERIAL_BLEND_TRANSPARENT = 1, SV_MATERIAL_BLEND_MASKED = 2 };
enum { SV_MATERIAL_SHADER_KIND_FRAGMENT = 1 };

/* One float parameter of a shader (32 bytes): name of 1 to 64 characters [0-9A-Za-z_.]; components 1 to
   4; defaults finite, 0 beyond components. Parameter i lives at byte 16 x i of the parameter block. */
typedef struct SVMaterialParameterDescriptor {
    const char* name;
    uint32_t components;
    float defaults[4];
    uint32_t padding;
} SVMaterialParameterDescriptor;

/* One texture input (16 bytes): flags 0, 1, 2, 3, 4 or 6 (bit 0 sRGB, bit 1 flipped, bit 2 normal map);
   sampler 0 to 3. Texture i binds at fragment texture i and its sampler at 8 + i. */
typedef struct SVMaterialTextureDescriptor {
    const char* name;
    uint32_t flags;
    uint32_t sampler;
} SVMaterialTextureDescriptor;

/* One shader (72 bytes): id "<module id>.<name>" of up to 160 characters; bank the "id" of an entry of
   the module's "shaderLibraries"; entry the fragment function in that bank (up to 64 characters). */
typedef struct SVMaterialShaderDescriptor {
    uint32_t size;    /* 72 */
    uint32_t version; /* not 0 */
    uint32_t kind;    /* SV_MATERIAL_SHADER_KIND_FRAGMENT */
    uint32_t blendMode;
    const char* id;
    const char* bank;
    const char* entry;
    const SVMaterialParameterDescriptor* parameters;
    uint32_t parameterCount; /* at most 64 */
    const SVMaterialTextureDescriptor* textures;
    uint32_t textureCount; /* at most 8 */
} SVMaterialShaderDescriptor;

/* What the entry point answers (32 bytes). */
typedef struct SVMaterialShaderCatalog {
    uint32_t size;    /* 32 */
    uint32_t version; /* the version asked for */
    const char* moduleId;
    const SVMaterialShaderDescriptor* shaders;
    uint32_t count; /* at most 64 */
    uint32_t reserved; /* 0 */
} SVMaterialShaderCatalog;
typedef const SVMaterialShaderCatalog* (*SVMaterialShadersQueryFn)(uint32_t version);

/* Out-records of "Solvarin.MaterialShaders" (texts NUL-terminated and zero-filled). */
typedef struct SVMaterialShaderInfo {
    char id[164];
    uint32_t version;
    uint32_t parameterCount;
    uint32_t textureCount;
} SVMaterialShaderInfo;
typedef struct SVShaderParameterInfo {
    char name[68];
    uint32_t components;
    uint32_t offset; /* byte offset in the parameter block */
    float defaults[4];
} SVShaderParameterInfo;
typedef struct SVShaderTextureInfo {
    char name[68];
    uint32_t index; /* texture binding index */
    uint32_t flags;
    uint32_t sampler;
} SVShaderTextureInfo;
/* id empty when the material has no project shader; resolved 1 when the binding fits the caller's
   current catalog. */
typedef struct SVShaderBindingInfo {
    char id[164];
    uint32_t version;
    uint32_t resolved;
} SVShaderBindingInfo;
/* One parameter write (24 bytes); components beyond the parameter's must be 0. */
typedef struct SVShaderParameterUpdate {
    const char* name;
    float value[4];
} SVShaderParameterUpdate;

/* "Solvarin.MaterialShaders" version 1: the caller's scene catalog and the project shader of a material
   resource. Slots answer 1 done or 0 refused; a refused call changes nothing. */
typedef struct SVMaterialShadersService {
    uint32_t size; /* 72 */
    uint32_t version;
    /* count gets the catalog size; null items asks for the count alone; too few places answer 0. */
    int32_t (*listMaterialShaders)(uint64_t owner, SVMaterialShaderInfo* items, uint64_t capacity, uint64_t* count);
    int32_t (*shaderParameterInfo)(uint64_t owner, const char* shader, uint32_t index, SVShaderParameterInfo* info);
    int32_t (*shaderTextureInfo)(uint64_t owner, const char* shader, uint32_t index, SVShaderTextureInfo* info);
    /* "" removes the material's project shader. */
    int32_t (*setMaterialShader)(uint64_t owner, uint64_t material, const char* shader);
    int32_t (*materialShaderBinding)(uint64_t owner, uint64_t material, SVShaderBindingInfo* info);
    int32_t (*setShaderParameter)(uint64_t owner, uint64_t material, const char* name, const float* value);
    int32_t (*getShaderParameter)(uint64_t owner, uint64_t material, const char* name, float* value);
    /* texture 0 unbinds; a texture must have been loaded with exactly the declared flags. */
    int32_t (*setShaderTexture)(uint64_t owner, uint64_t material, const char* name, uint64_t texture);
} SVMaterialShadersService;

/* "Solvarin.MaterialParameters" version 1: 1 to 64 writes, all or none. */
typedef struct SVMaterialParametersService {
    uint32_t size; /* 16 */
    uint32_t version;
    int32_t (*writeShaderParameters)(
        uint64_t owner, uint64_t material, const SVShaderParameterUpdate* updates, uint64_t count);
} SVMaterialParametersService;

/* "Solvarin.MaterialImages" version 1: published render-data textures on a material's texture inputs
   declared with flags 0 or 1. materialImage answers a new texture id for the bound image, 0 when none. */
typedef struct SVMaterialImagesService {
    uint32_t size; /* 24 */
    uint32_t version;
    int64_t (*setMaterialImage)(uint64_t owner, uint64_t material, const char* name, uint64_t texture);
    uint64_t (*materialImage)(uint64_t owner, uint64_t material, const char* name);
} SVMaterialImagesService;

/* "Solvarin.MaterialPipelines" version 1: background compiles of a material's project shader variants;
   at most 64 live requests in the process. A pipeline id is polled and released by its requester only. */
typedef struct SVMaterialPipelinesService {
    uint32_t size; /* 32 */
    uint32_t version;
    uint64_t (*requestMaterialPipeline)(uint64_t owner, uint64_t material, const SVMaterialPipelineRequest* request);
    int32_t (*pollMaterialPipeline)(uint64_t owner, uint64_t pipeline, SVMaterialPipelineInfo* info);
    int64_t (*releaseMaterialPipeline)(uint64_t owner, uint64_t pipeline);
} SVMaterialPipelinesService;

/* "Solvarin.MaterialShaderPolicies" version 1. */
typedef struct SVMaterialShaderPoliciesService {
    uint32_t size; /* 16 */
    uint32_t version;
    int32_t (*materialShaderBlendMode)(uint64_t owner, const char* shader, uint32_t* blendMode);
} SVMaterialShaderPoliciesService;

SV_STATIC_ASSERT(sizeof(SVMaterialParameterDescriptor) == 32 && offsetof(SVMaterialParameterDescriptor, components) == 8
        && offsetof(SVMaterialParameterDescriptor, defaults) == 12 && sizeof(SVMaterialTextureDescriptor) == 16
        && offsetof(SVMaterialTextureDescriptor, sampler) == 12 && sizeof(SVMaterialShaderDescriptor) == 72
        && offsetof(SVMaterialShaderDescriptor, id) == 16 && offsetof(SVMaterialShaderDescriptor, parameters) == 40
        && offsetof(SVMaterialShaderDescriptor, parameterCount) == 48 && offsetof(SVMaterialShaderDescriptor, textures) == 56
        && offsetof(SVMaterialShaderDescriptor, textureCount) == 64 && sizeof(SVMaterialShaderCatalog) == 32
        && offsetof(SVMaterialShaderCatalog, shaders) == 16 && offsetof(SVMaterialShaderCatalog, reserved) == 28,
    "module ABI: material shader declarations");
SV_STATIC_ASSERT(sizeof(SVMaterialShaderInfo) == 176 && offsetof(SVMaterialShaderInfo, version) == 164
        && sizeof(SVShaderParameterInfo) == 92 && offsetof(SVShaderParameterInfo, defaults) == 76
        && sizeof(SVShaderTextureInfo) == 80 && offsetof(SVShaderTextureInfo, sampler) == 76
        && sizeof(SVShaderBindingInfo) == 172 && offsetof(SVShaderBindingInfo, resolved) == 168
        && sizeof(SVShaderParameterUpdate) == 24 && offsetof(SVShaderParameterUpdate, value) == 8,
    "module ABI: material shader records");
SV_STATIC_ASSERT(sizeof(SVMaterialShadersService) == 72 && sizeof(SVMaterialParametersService) == 16
        && sizeof(SVMaterialImagesService) == 24 && sizeof(SVMaterialPipelinesService) == 32
        && sizeof(SVMaterialShaderPoliciesService) == 16,
    "module ABI: material shader tables");

/* Module textures, uploads, streams and publications. */
/* "Solvarin.Textures", "Solvarin.TextureUploads", "Solvarin.TextureStreams" and "Solvarin.TexturePublications"
   records. Texture flags: bit 0 sRGB, bit 1 flip vertically, bit 2 normal map; files take 0, 1, 2, 3, 4 or 6,
   streams 0, 1 or 4, uploads an sRGB switch of 0 or 1. Pixels are RGBA8 rows top first without padding: a
   byte count of exactly width x height x 4, each side 1 to 4096. */
enum { SV_TEXTURE_SRGB = 1, SV_TEXTURE_FLIP_Y = 2, SV_TEXTURE_NORMAL_MAP = 4 };
/* Material texture slots: 0 albedo, 1 normal, 2 metallic, 3 roughness, 4 ao, 5 emissive, 6 orm, 7 height,
   8 opacity, 9 rain mask. */
enum { SV_MATERIAL_TEXTURE_SLOTS = 10 };

/* A texture's size and state (20 bytes, out only, no header). Bools are u32 holding 0 or 1. */
typedef struct SVTextureInfo {
    uint32_t width;
    uint32_t height;
    uint32_t mipLevels;
    uint32_t srgb;
    uint32_t loaded; /* the texture has its GPU texture */
} SVTextureInfo;

/* "Solvarin.Textures" version 1: image files of the project as textures and the texture slots of a
   material resource. Id slots answer the new id or 0; int slots 1 done or 0 refused (nothing changed). */
typedef struct SVTexturesService {
    uint32_t size; /* 40 */
    uint32_t version;
    uint64_t (*loadTextureAsset)(uint64_t owner, const char* path, uint32_t flags);
    int32_t (*textureInfo)(uint64_t owner, uint64_t texture, SVTextureInfo* info);
    uint64_t (*materialTexture)(uint64_t owner, uint64_t material, uint32_t slot);
    int32_t (*setMaterialTexture)(uint64_t owner, uint64_t material, uint32_t slot, uint64_t texture);
} SVTexturesService;

/* "Solvarin.TextureUploads" versions 1 and 2: a block of RGBA8 pixels uploaded once as a new texture
   (version 2 with a full mip chain generated on the GPU). */
typedef struct SVTextureUploadsService {
    uint32_t size; /* 24 */
    uint32_t version;
    /* uploadTexture in version 1, uploadTextureMipmapped in version 2. */
    uint64_t (*uploadTexture)(uint64_t owner, uint32_t width, uint32_t height, int32_t srgb, const void* pixels,
        uint64_t byteCount);
    int32_t (*uploadsAvailable)(uint64_t owner);
} SVTextureUploadsService;

/* "Solvarin.TextureStreams" version 1: an RGBA8 texture whose level 0 the module rewrites in place. */
typedef struct SVTextureStreamsService {
    uint32_t size; /* 24 */
    uint32_t version;
    uint64_t (*createStreamTexture)(uint64_t owner, uint32_t width, uint32_t height, uint32_t flags,
        const void* pixels, uint64_t byteCount);
    int32_t (*updateStreamTexture)(uint64_t owner, uint64_t texture, uint32_t width, uint32_t height,
        const void* pixels, uint64_t byteCount);
} SVTextureStreamsService;

/* A published texture result (48 bytes, out only; zeroed first). state: 0 none, 1 pending, 2 ready,
   3 failed. */
typedef struct SVTexturePublicationInfo {
    uint32_t size; /* 48 */
    uint32_t state;
    uint32_t format;        /* the tag the render extension published it under */
    uint32_t textureFormat; /* pixel format number of the texture */
    uint32_t width;
    uint32_t height;
    uint32_t reserved0; /* written by the renderer */
    uint32_t reserved1;
    uint64_t ticket; /* non-zero for every texture result */
    uint64_t allocationBytes;
} SVTexturePublicationInfo;

/* "Solvarin.TexturePublications" version 1: textures a render extension of the module published. */
typedef struct SVTexturePublicationsService {
    uint32_t size; /* 24 */
    uint32_t version;
    int32_t (*describeTexturePublication)(uint64_t owner, const char* name, uint64_t key,
        SVTexturePublicationInfo* info);
    uint64_t (*acquireTexturePublication)(uint64_t owner, const char* name, uint64_t key, uint32_t expectedFormat,
        SVTexturePublicationInfo* info);
} SVTexturePublicationsService;

SV_STATIC_ASSERT(sizeof(SVTextureInfo) == 20 && sizeof(SVTexturesService) == 40
        && offsetof(SVTexturesService, setMaterialTexture) == 32 && sizeof(SVTextureUploadsService) == 24
        && sizeof(SVTextureStreamsService) == 24 && sizeof(SVTexturePublicationInfo) == 48
        && offsetof(SVTexturePublicationInfo, ticket) == 32 && offsetof(SVTexturePublicationInfo, allocationBytes) == 40
        && sizeof(SVTexturePublicationsService) == 24,
    "module ABI: texture records and tables");

/* Projected decals and skinned marks. */
/* A decal stamped on the nearest static surface at an aim point (112 bytes, read). */
typedef struct SVProjectedDecalRequest {
    uint32_t size; /* 112 */
    uint32_t reserved0;
    const char* name;   /* 1 to 128 bytes; the decal entity's name */
    uint64_t texture;   /* module texture resource id: the albedo */
    SVVec3 position;    /* the aim point */
    SVVec3 direction;   /* points away from the surface, towards the side the decal is seen from */
    float width;        /* greater than 0, at most 1000 */
    float height;       /* greater than 0, at most 1000 */
    float depth;        /* greater than 0, at most 1000: projection depth */
    float rotation;     /* radians about the projection axis */
    SVDecalAppearance appearance;
    uint32_t reserved1;
} SVProjectedDecalRequest;

/* Where a placed decal sits (80 bytes): written by placement, read by update. */
typedef struct SVProjectedDecalPlacement {
    uint64_t decal;   /* module entity handle of the decal entity */
    uint64_t surface; /* module entity handle of the surface that was hit */
    SVMatrix4 local;  /* the decal's matrix in the surface entity's space */
} SVProjectedDecalPlacement;

/* Extra textures and strength of a placed decal (40 bytes, read); texture ids 0 for none. */
typedef struct SVProjectedDecalSurface {
    uint32_t size; /* 40 */
    uint32_t reserved0;
    uint64_t maskTexture;
    uint64_t normalTexture;
    uint64_t ormTexture; /* occlusion, roughness, metallic */
    float strength;      /* 0 to 1 */
    uint32_t reserved1;
} SVProjectedDecalSurface;

/* "Solvarin.ProjectedDecals" version 1: 1 done or 0 refused; a refused placement leaves zeros. */
typedef struct SVProjectedDecalsService {
    uint32_t size; /* 32 */
    uint32_t version;
    int32_t (*enableProjectedDecals)(uint64_t owner);
    int32_t (*placeProjectedDecal)(
        uint64_t owner, const SVProjectedDecalRequest* request, SVProjectedDecalPlacement* placement);
    int32_t (*updateProjectedDecal)(uint64_t owner, const SVProjectedDecalPlacement* placement);
} SVProjectedDecalsService;

/* "Solvarin.ProjectedDecalSurfaces" version 1: 1 done or 0 refused. */
typedef struct SVProjectedDecalSurfacesService {
    uint32_t size; /* 16 */
    uint32_t version;
    int32_t (*setProjectedDecalSurface)(uint64_t owner, uint64_t decal, const SVProjectedDecalSurface* surface);
} SVProjectedDecalSurfacesService;

/* A mark left on a skinned character (48 bytes, read). */
typedef struct SVSkinnedMarkRequest {
    uint32_t size;    /* 48 */
    SVVec3 point;     /* world-space impact point */
    SVVec3 direction; /* the direction the mark is projected along */
    float radius;     /* 0.0001 to 10000: across the direction */
    float depth;      /* 0.0001 to 10000: along the direction */
    float reach;      /* 0 to 10000: how far the point may lie outside the padded bounds */
    float intensity;  /* 0 to 1 */
    float parameter;  /* kept with the mark for the renderer */
} SVSkinnedMarkRequest;

/* "Solvarin.SkinnedMarks" version 1: 1 mark made, 0 nothing to mark, -1 refused. */
typedef struct SVSkinnedMarksService {
    uint32_t size; /* 16 */
    uint32_t version;
    int32_t (*addSkinnedMark)(uint64_t owner, uint64_t target, const SVSkinnedMarkRequest* request);
} SVSkinnedMarksService;

SV_STATIC_ASSERT(sizeof(SVProjectedDecalRequest) == 112 && offsetof(SVProjectedDecalRequest, texture) == 16
        && offsetof(SVProjectedDecalRequest, direction) == 36 && offsetof(SVProjectedDecalRequest, rotation) == 60
        && offsetof(SVProjectedDecalRequest, appearance) == 64 && offsetof(SVProjectedDecalRequest, reserved1) == 108
        && sizeof(SVProjectedDecalPlacement) == 80 && sizeof(SVProjectedDecalSurface) == 40
        && offsetof(SVProjectedDecalSurface, strength) == 32 && sizeof(SVProjectedDecalsService) == 32
        && sizeof(SVProjectedDecalSurfacesService) == 16,
    "module ABI: projected decal records");
SV_STATIC_ASSERT(sizeof(SVSkinnedMarkRequest) == 48 && offsetof(SVSkinnedMarkRequest, radius) == 28
        && offsetof(SVSkinnedMarkRequest, parameter) == 44 && sizeof(SVSkinnedMarksService) == 16,
    "module ABI: skinned mark records");


/* ---- World facilities, environment lighting, audio levels, light output, scene optics, static visibility ---- */

/* The owner's scene light mix (44 bytes). Written: every float finite, the seven intensities and the
   ambient visibility not negative (-0 admitted), the fog colour any sign, flags at most 7. */
#define SV_LIGHT_MIX_STATIC_LIGHTING 0x1u
#define SV_LIGHT_MIX_PROBE_VOLUME 0x2u
#define SV_LIGHT_MIX_LOCAL_REFLECTION_PROBES 0x4u
typedef struct SVSceneLightMix {
    float iblIntensity;
    float ambientIntensity;
    float indirectDiffuseIntensity;
    float skyBounceIntensity;
    float groundBounceIntensity;
    float sunBounceIntensity;
    float ambientVisibility; /* of the ambient dust */
    float fogColor[3];
    uint32_t flags; /* SV_LIGHT_MIX_* */
} SVSceneLightMix;

/* A visibility portal (28 bytes, read). */
typedef struct SVPortalInfo {
    float center[3];
    float size[2];
    uint32_t reserved; /* 0 */
    uint32_t open;     /* 0 or 1 */
} SVPortalInfo;

/* Component kinds of findComponent: 1 rotation animation, 2 audio source, 3 ambience zone; version 2 adds
   4 mesh renderer and 5 physics collider (also the types setBuiltInComponentEnabled accepts). */
enum {
    SV_BUILT_IN_ROTATION_ANIMATION = 1,
    SV_BUILT_IN_AUDIO_SOURCE = 2,
    SV_BUILT_IN_AMBIENCE_ZONE = 3,
    SV_BUILT_IN_MESH_RENDERER = 4,
    SV_BUILT_IN_PHYSICS_COLLIDER = 5
};

/* "Solvarin.WorldFacilities" versions 1 and 2 (112 bytes each): the second entity of a slot is a target in
   the owner's scene; neither may be editor-only. Slots answer 1 done or 0 refused, and a refused call
   changes nothing. Source settings: bus 0 Master, 1 SFX, 2 Vocal, 3 Music, 4 Ambience, 5 UI; volume 0 to
   4; distances: min not negative (stored at least 0.01), max from min to 1000000; rolloff 0 to 1. A
   source file is a project-relative path; empty clears it. */
typedef struct SVWorldFacilitiesService {
    uint32_t size; /* 112 */
    uint32_t version;
    int32_t (*readLightMix)(uint64_t owner, SVSceneLightMix* out);
    int32_t (*writeLightMix)(uint64_t owner, const SVSceneLightMix* mix);
    int32_t (*readPortal)(uint64_t owner, uint64_t portal, SVPortalInfo* out);
    int32_t (*setPortalOpen)(uint64_t owner, uint64_t portal, int32_t open);
    int32_t (*findComponent)(uint64_t owner, uint64_t target, uint32_t kind, SVComponentHandle* out, int32_t* enabled);
    int32_t (*setBuiltInComponentEnabled)(uint64_t owner, SVComponentHandle component, int32_t enabled);
    int32_t (*setSourceFile)(uint64_t owner, uint64_t source, const char* path);
    int32_t (*setSourcePlayOnStart)(uint64_t owner, uint64_t source, int32_t flag);
    int32_t (*setSourceBus)(uint64_t owner, uint64_t source, uint32_t bus);
    int32_t (*setSourceVolume)(uint64_t owner, uint64_t source, float volume);
    int32_t (*setSourceDistances)(uint64_t owner, uint64_t source, float minDistance, float maxDistance);
    int32_t (*setSourceRolloff)(uint64_t owner, uint64_t source, float rolloff);
    int32_t (*emitQuestEvent)(uint64_t owner, const char* event, const char* value);
} SVWorldFacilitiesService;

/* The renderer's live exposure (EV, any sign), IBL and sky intensity (not negative); every scene shares
   them until a scene applies its settings again (12 bytes). */
typedef struct SVEnvironmentLighting {
    float exposure;
    float iblIntensity;
    float skyIntensity;
} SVEnvironmentLighting;

/* The Relaxed slots below accept an owner whose entity is already being destroyed, so a module can restore
   levels from its own teardown; the target must still stand in the owner's scene. 1 done, 0 refused. */

/* "Solvarin.EnvironmentLighting" version 1 (32 bytes). */
typedef struct SVEnvironmentLightingService {
    uint32_t size; /* 32 */
    uint32_t version;
    int32_t (*readEnvironmentLighting)(uint64_t owner, SVEnvironmentLighting* out);
    int32_t (*writeEnvironmentLighting)(uint64_t owner, const SVEnvironmentLighting* values);
    int32_t (*writeEnvironmentLightingRelaxed)(uint64_t owner, const SVEnvironmentLighting* values);
} SVEnvironmentLightingService;

/* "Solvarin.AmbienceMix" version 1 (24 bytes): the zone's level 0 to 1 scales the volume it drives. */
typedef struct SVAmbienceMixService {
    uint32_t size; /* 24 */
    uint32_t version;
    int32_t (*setAmbienceMix)(uint64_t owner, uint64_t zone, float level);
    int32_t (*setAmbienceMixRelaxed)(uint64_t owner, uint64_t zone, float level);
} SVAmbienceMixService;

/* "Solvarin.AudioSourceLevels" version 1 (32 bytes): volume not negative, pitch at least 0.01. */
typedef struct SVAudioSourceLevelsService {
    uint32_t size; /* 32 */
    uint32_t version;
    int32_t (*setSourceLevel)(uint64_t owner, uint64_t source, float volume);
    int32_t (*setSourcePitch)(uint64_t owner, uint64_t source, float pitch);
    int32_t (*setSourceLevelRelaxed)(uint64_t owner, uint64_t source, float volume);
} SVAudioSourceLevelsService;

/* "Solvarin.LightOutput" version 1 (24 bytes): enabled 0 or 1, intensity not negative. */
typedef struct SVLightOutputService {
    uint32_t size; /* 24 */
    uint32_t version;
    int32_t (*setLightOutput)(uint64_t owner, uint64_t light, int32_t enabled, float intensity);
    int32_t (*setLightOutputRelaxed)(uint64_t owner, uint64_t light, int32_t enabled, float intensity);
} SVLightOutputService;

/* The owner's scene post-process lens (32 bytes). Written: switches 0 or 1, focus distance not negative,
   aperture above 0, intensities not negative, all finite. */
typedef struct SVSceneOptics {
    uint32_t enabled;
    uint32_t depthOfField;
    uint32_t vignette;
    uint32_t chromaticAberration;
    float dofFocusDistance;
    float dofAperture;
    float vignetteIntensity;
    float chromaticAberrationIntensity;
} SVSceneOptics;

/* "Solvarin.SceneOptics" versions 1 (56 bytes, the first six slots) and 2 (64, adds the relaxed read).
   Cameras flagged as editor cameras are never read or written; fov is radians, above 0 and below pi. */
typedef struct SVSceneOpticsService {
    uint32_t size;
    uint32_t version;
    int32_t (*readSceneOptics)(uint64_t owner, SVSceneOptics* out);
    int32_t (*writeSceneOptics)(uint64_t owner, const SVSceneOptics* optics);
    int32_t (*writeSceneOpticsRelaxed)(uint64_t owner, const SVSceneOptics* optics);
    int32_t (*readCameraFov)(uint64_t owner, uint64_t target, SVComponentHandle* out, float* fov);
    int32_t (*setCameraFov)(uint64_t owner, SVComponentHandle camera, float fov);
    int32_t (*setCameraFovRelaxed)(uint64_t owner, SVComponentHandle camera, float fov);
    int32_t (*readSceneOpticsRelaxed)(uint64_t owner, SVSceneOptics* out);
} SVSceneOpticsService;

/* "Solvarin.StaticVisibility" version 1 (32 bytes): whether a mesh renderer shows in camera views. */
typedef struct SVStaticVisibilityService {
    uint32_t size; /* 32 */
    uint32_t version;
    int32_t (*readRendererVisibility)(uint64_t owner, uint64_t target, SVComponentHandle* out, int32_t* visible);
    int32_t (*setRendererVisibility)(uint64_t owner, SVComponentHandle renderer, int32_t visible);
    int32_t (*setRendererVisibilityRelaxed)(uint64_t owner, SVComponentHandle renderer, int32_t visible);
} SVStaticVisibilityService;

SV_STATIC_ASSERT(sizeof(SVSceneLightMix) == 44 && offsetof(SVSceneLightMix, ambientVisibility) == 24
        && offsetof(SVSceneLightMix, fogColor) == 28 && offsetof(SVSceneLightMix, flags) == 40
        && sizeof(SVPortalInfo) == 28 && offsetof(SVPortalInfo, open) == 24 && sizeof(SVEnvironmentLighting) == 12
        && sizeof(SVSceneOptics) == 32 && offsetof(SVSceneOptics, dofFocusDistance) == 16,
    "module ABI: world facility, environment and optics records");
SV_STATIC_ASSERT(sizeof(SVWorldFacilitiesService) == 112 && offsetof(SVWorldFacilitiesService, emitQuestEvent) == 104
        && sizeof(SVEnvironmentLightingService) == 32 && sizeof(SVAmbienceMixService) == 24
        && sizeof(SVAudioSourceLevelsService) == 32 && sizeof(SVLightOutputService) == 24
        && sizeof(SVSceneOpticsService) == 64 && offsetof(SVSceneOpticsService, readSceneOpticsRelaxed) == 56
        && sizeof(SVStaticVisibilityService) == 32,
    "module ABI: world facility, environment and optics service tables");

/* ---- Material appearance, effects, rain, raster, mesh shadows, render clock, models, render preparation ---- */

/* A material's emission and appearance flag (20 bytes, out only). */
typedef struct SVMaterialAppearance {
    float emission[3];
    float emissionStrength;
    uint32_t appearanceFlag; /* 0 or 1 */
} SVMaterialAppearance;

/* Effect flags (bits 0 to 3) and "billboardEnabled" (bit 4) of SVMaterialEffects.flags. */
enum { SV_MATERIAL_EFFECT_BILLBOARD = 16 };

/* A material's surface effects (44 bytes): vector A finite, vector B finite and >= 0, amount in [0, 1],
   billboard distances finite and >= 0. */
typedef struct SVMaterialEffects {
    uint32_t size;  /* 44 */
    uint32_t flags; /* at most 31 */
    float vectorA[3];
    float vectorB[3];
    float amount;
    float billboardStart;
    float billboardEnd;
} SVMaterialEffects;

/* Three rain values (12 bytes, no header): value 0 in [0, 8], value 1 in [0, 1], value 2 finite. */
typedef struct SVMaterialRain {
    float values[3];
} SVMaterialRain;

/* Depth bias of a transparent project shader's draws (12 bytes, no header): |depthBias| <= 65536,
   |slopeScale| <= 16, |clamp| <= 1, all finite. */
typedef struct SVMaterialDepthBias {
    float depthBias;
    float slopeScale;
    float clamp;
} SVMaterialDepthBias;

/* A mesh renderer's shadow flags (24 bytes, out only). */
typedef struct SVMeshShadowState {
    SVComponentHandle renderer;
    uint32_t castShadows;
    uint32_t receiveShadows;
} SVMeshShadowState;

/* A prefab's summary (16 bytes, out only): entities, entities with a mesh renderer, entities with a
   skinned mesh renderer, and the material slots of those renderers. */
typedef struct SVModelInfo {
    uint32_t entityCount;
    uint32_t meshRendererCount;
    uint32_t skinnedRendererCount;
    uint32_t materialCount;
} SVModelInfo;

/* The material slots below change the shared engine material of a material resource of the owner's
   scene: every user of that material sees the change. Slots answer 1 done or 0 refused; a refusal
   changes nothing and leaves out-records zeroed. */

/* "Solvarin.MaterialAppearance" version 1. */
typedef struct SVMaterialAppearanceService {
    uint32_t size; /* 48 */
    uint32_t version;
    int32_t (*describeMaterialAppearance)(uint64_t owner, uint64_t material, SVMaterialAppearance* appearance);
    int32_t (*setMaterialEmission)(uint64_t owner, uint64_t material, SVVec3 color, float strength);
    int32_t (*setMaterialEmissionStrength)(uint64_t owner, uint64_t material, float strength);
    int32_t (*setMaterialAppearanceFlag)(uint64_t owner, uint64_t material, int32_t flag);
    /* renderMode 0 opaque, 1 transparent, 2 masked; twoSided 0 or 1. */
    int32_t (*setMaterialRenderMode)(uint64_t owner, uint64_t material, uint32_t renderMode, int32_t twoSided);
} SVMaterialAppearanceService;

/* "Solvarin.MaterialEffects" version 1. */
typedef struct SVMaterialEffectsService {
    uint32_t size; /* 40 */
    uint32_t version;
    int32_t (*describeMaterialEffects)(uint64_t owner, uint64_t material, SVMaterialEffects* effects);
    int32_t (*setMaterialEffects)(uint64_t owner, uint64_t material, const SVMaterialEffects* effects);
    int32_t (*setMaterialEffectAmount)(uint64_t owner, uint64_t material, float amount);
    int32_t (*materialWindEnabled)(uint64_t owner, uint64_t material, int32_t* enabled);
} SVMaterialEffectsService;

/* "Solvarin.MaterialRain" version 1. */
typedef struct SVMaterialRainService {
    uint32_t size; /* 24 */
    uint32_t version;
    int32_t (*describeMaterialRain)(uint64_t owner, uint64_t material, SVMaterialRain* rain);
    int32_t (*setMaterialRain)(uint64_t owner, uint64_t material, const SVMaterialRain* rain);
} SVMaterialRainService;

/* "Solvarin.MaterialRaster" version 1: only materials whose project shader is transparent. */
typedef struct SVMaterialRasterService {
    uint32_t size; /* 24 */
    uint32_t version;
    int32_t (*describeMaterialDepthBias)(uint64_t owner, uint64_t material, SVMaterialDepthBias* bias);
    int32_t (*setMaterialDepthBias)(uint64_t owner, uint64_t material, const SVMaterialDepthBias* bias);
} SVMaterialRasterService;

/* "Solvarin.MeshShadows" version 1 (16 bytes, the first slot) and version 2 (32 bytes). */
typedef struct SVMeshShadowsService {
    uint32_t size;
    uint32_t version;
    int32_t (*setMeshShadows)(uint64_t owner, int32_t castShadows, int32_t receiveShadows);
    int32_t (*describeMeshShadows)(uint64_t owner, uint64_t target, SVMeshShadowState* state); /* version 2 */
    int32_t (*setMeshCastShadows)(uint64_t owner, SVComponentHandle renderer, int32_t castShadows); /* version 2 */
} SVMeshShadowsService;

/* "Solvarin.RenderClock" version 1: the serial of the frame the renderer last prepared (0 before the first). */
typedef struct SVRenderClockService {
    uint32_t size; /* 16 */
    uint32_t version;
    int32_t (*renderFrameSerial)(uint64_t owner, uint64_t* serial);
} SVRenderClockService;

/* "Solvarin.Models" version 1: a declared model as a prefab of "Solvarin.Prefabs" (its cooked template in a
   packaged project, a fresh import otherwise). */
typedef struct SVModelsService {
    uint32_t size; /* 24 */
    uint32_t version;
    uint64_t (*prepareModel)(uint64_t owner, const char* model);
    int64_t (*describeModel)(uint64_t owner, uint64_t prefab, SVModelInfo* info);
} SVModelsService;

/* "Solvarin.RenderPreparation" version 1: entities and renderers of the owner's scene, not editor-only. */
typedef struct SVRenderPreparationService {
    uint32_t size; /* 32 */
    uint32_t version;
    /* Keeps the textures of the entity and its descendants resident; seconds in (0, 60]. */
    int32_t (*prewarmTextures)(uint64_t owner, uint64_t entity, float seconds);
    /* The target mesh renderer shows the source's mesh and materials (shared). */
    int32_t (*copyMeshRenderer)(uint64_t owner, SVComponentHandle target, SVComponentHandle source);
    /* World bounds of a mesh renderer; both corners 0 without a mesh. */
    int32_t (*readMeshBounds)(uint64_t owner, SVComponentHandle renderer, SVVec3* outMin, SVVec3* outMax);
} SVRenderPreparationService;

SV_STATIC_ASSERT(sizeof(SVMaterialAppearance) == 20 && sizeof(SVMaterialEffects) == 44
        && offsetof(SVMaterialEffects, vectorB) == 20 && offsetof(SVMaterialEffects, billboardEnd) == 40
        && sizeof(SVMaterialRain) == 12 && sizeof(SVMaterialDepthBias) == 12 && sizeof(SVMeshShadowState) == 24
        && offsetof(SVMeshShadowState, receiveShadows) == 20 && sizeof(SVModelInfo) == 16,
    "module ABI: material appearance, effect, rain, depth-bias, shadow and model records");
SV_STATIC_ASSERT(sizeof(SVMaterialAppearanceService) == 48 && sizeof(SVMaterialEffectsService) == 40
        && sizeof(SVMaterialRainService) == 24 && sizeof(SVMaterialRasterService) == 24
        && sizeof(SVMeshShadowsService) == 32 && sizeof(SVRenderClockService) == 16 && sizeof(SVModelsService) == 24
        && sizeof(SVRenderPreparationService) == 32,
    "module ABI: material, shadow, clock, model and render preparation tables");

/* ---- Module UI documents: documents, layers, views, content, elements, trees, events, input ---- */

/* A document's layer and visibility (12 bytes, out only). */
typedef struct SVUILayerState {
    uint32_t layer;   /* 0 normal, 1 gameplay */
    uint32_t shown;   /* the module asked to show it */
    uint32_t visible; /* its element is visible now */
} SVUILayerState;

/* The view a document is drawn in (24 bytes, out only). */
typedef struct SVUIView {
    int32_t width;
    int32_t height;
    float pixelRatio;
    uint32_t reserved; /* 0 */
    uint64_t camera;   /* the main camera's entity, or 0 */
} SVUIView;

/* A key and its text (16 bytes). */
typedef struct SVUITextPair {
    const char* key;
    const char* text;
} SVUITextPair;

/* One node of a tree to build (64 bytes); parent -1 places it under the target, else it names an
   earlier node; attributes point at `attributeCount` pairs {name, value}. */
typedef struct SVUINode {
    uint32_t size; /* 64 */
    int32_t parent;
    const char* tag;
    const char* id;
    const char* className;
    const char* text;
    const char* imageSource;
    const SVUITextPair* attributes;
    uint64_t attributeCount;
} SVUINode;

/* Kinds of an action event. */
#define SV_UI_EVENT_CLICK 1u
#define SV_UI_EVENT_CHANGE 2u
#define SV_UI_EVENT_SUBMIT 3u
#define SV_UI_EVENT_LOST 4u

/* One action event (780 bytes): a click, change or submit on an element with "data-action". */
typedef struct SVUIEvent {
    uint32_t kind;
    uint32_t truncated;
    uint32_t lost; /* kind SV_UI_EVENT_LOST only */
    char action[128];
    char elementId[128];
    char value[512];
} SVUIEvent;

/* Raw input kinds (bits of an input mask) and the lost-inputs notice. */
#define SV_UI_INPUT_MOUSE_DOWN 1u
#define SV_UI_INPUT_MOUSE_UP 2u
#define SV_UI_INPUT_MOUSE_MOVE 4u
#define SV_UI_INPUT_MOUSE_OVER 8u
#define SV_UI_INPUT_MOUSE_OUT 16u
#define SV_UI_INPUT_MOUSE_SCROLL 32u
#define SV_UI_INPUT_KEY_DOWN 64u
#define SV_UI_INPUT_KEY_UP 128u
#define SV_UI_INPUT_TEXT 256u
#define SV_UI_INPUT_LOST 512u

/* One raw input event (936 bytes) on an element with "data-input". Modifiers: 1 ctrl, 2 shift, 4 alt,
   8 meta, 16 caps lock, 32 num lock, 64 scroll lock. */
typedef struct SVUIInputEvent {
    uint32_t kind;
    uint32_t truncated;
    uint32_t lost; /* kind SV_UI_INPUT_LOST only */
    uint32_t modifiers;
    uint32_t key; /* module key number of key events, 0 when unmapped */
    int32_t button; /* mouse button of down and up, else -1 */
    float mouseX;
    float mouseY;
    float wheelX;
    float wheelY;
    char input[128];
    char elementId[128];
    char targetId[128];
    char text[512];
} SVUIInputEvent;

/* "Solvarin.UI" version 1. The document slots answer only calls made from the code of the module library
   that opened the document. pollEvent answers 1 delivered, 0 empty, -1 refused. */
typedef struct SVUIService {
    uint32_t size; /* 64 */
    uint32_t version;
    uint64_t (*openDocument)(uint64_t owner, const char* path);
    int32_t (*showDocument)(uint64_t document, int32_t modal);
    int32_t (*hideDocument)(uint64_t document);
    int32_t (*closeDocument)(uint64_t document);
    int32_t (*setElementText)(uint64_t document, const char* id, const char* text);
    int32_t (*setElementClass)(uint64_t document, const char* id, const char* className, int32_t enable);
    int32_t (*pollEvent)(uint64_t document, SVUIEvent* event);
} SVUIService;

/* "Solvarin.UILayers" version 1. */
typedef struct SVUILayersService {
    uint32_t size; /* 24 */
    uint32_t version;
    int32_t (*setDocumentLayer)(uint64_t owner, uint64_t document, uint32_t layer);
    int32_t (*readLayerState)(uint64_t owner, uint64_t document, SVUILayerState* state);
} SVUILayersService;

/* "Solvarin.UIViews" version 1. */
typedef struct SVUIViewsService {
    uint32_t size; /* 16 */
    uint32_t version;
    int32_t (*readView)(uint64_t owner, uint64_t document, SVUIView* view);
} SVUIViewsService;

/* "Solvarin.UIContent" version 1. Navigation bits: 1 up, 2 down, 4 left, 8 right, 16 confirm, 32 cancel. */
typedef struct SVUIContentService {
    uint32_t size; /* 48 */
    uint32_t version;
    int32_t (*setInnerRml)(uint64_t owner, uint64_t document, const char* id, const char* rml);
    int32_t (*setScrollTop)(uint64_t owner, uint64_t document, const char* id, float offset);
    int32_t (*readNavigation)(uint64_t owner, uint64_t document, uint32_t* bits);
    int32_t (*readLocaleCode)(uint64_t owner, uint64_t document, char* buffer, uint64_t capacity);
    int32_t (*replaceTextPairs)(uint64_t owner, uint64_t document, const SVUITextPair* pairs, uint64_t count);
} SVUIContentService;

/* "Solvarin.UIElements" version 1. readFormValue answers -1 refused, 0 buffer too short, 1 done (a null
   buffer asks for the length alone, NUL included). */
typedef struct SVUIElementsService {
    uint32_t size; /* 56 */
    uint32_t version;
    int32_t (*setElementProperty)(uint64_t owner, uint64_t document, const char* id, const char* name,
        const char* value);
    int32_t (*removeElementProperty)(uint64_t owner, uint64_t document, const char* id, const char* name);
    int32_t (*setFormValue)(uint64_t owner, uint64_t document, const char* id, const char* value);
    int32_t (*readFormValue)(uint64_t owner, uint64_t document, const char* id, char* buffer, uint64_t capacity,
        uint64_t* length);
    int32_t (*setFormDisabled)(uint64_t owner, uint64_t document, const char* id, int32_t disabled);
    int32_t (*focusElement)(uint64_t owner, uint64_t document, const char* id);
} SVUIElementsService;

/* "Solvarin.UITree" version 1: buildTree replaces the target's children with the nodes, or changes nothing. */
typedef struct SVUITreeService {
    uint32_t size; /* 32 */
    uint32_t version;
    int32_t (*buildTree)(uint64_t owner, uint64_t document, const char* targetId, const SVUINode* nodes,
        uint64_t count);
    int32_t (*setDataAttribute)(uint64_t owner, uint64_t document, const char* id, const char* key,
        const char* value);
    int32_t (*setImageSource)(uint64_t owner, uint64_t document, const char* id, const char* path);
} SVUITreeService;

/* "Solvarin.UIInput" version 1: pollInput answers 1 delivered, 0 empty, -1 refused. */
typedef struct SVUIInputService {
    uint32_t size; /* 24 */
    uint32_t version;
    int32_t (*setInputMask)(uint64_t owner, uint64_t document, uint32_t mask);
    int32_t (*pollInput)(uint64_t owner, uint64_t document, SVUIInputEvent* event);
} SVUIInputService;

/* "Solvarin.GameplayVisibility" version 1: a transient boolean field of the owner's own component is
   written once a frame with whether gameplay UI may show in the owner's scene. */
typedef struct SVGameplayVisibilityService {
    uint32_t size; /* 32 */
    uint32_t version;
    int32_t (*bindVisibilityInput)(uint64_t owner, SVComponentHandle component, const char* field);
    int32_t (*unbindVisibilityInput)(uint64_t owner, SVComponentHandle component);
    int32_t (*readGameplayVisibility)(uint64_t owner, int32_t* visible);
} SVGameplayVisibilityService;

SV_STATIC_ASSERT(sizeof(SVUILayerState) == 12 && sizeof(SVUIView) == 24 && offsetof(SVUIView, camera) == 16
        && sizeof(SVUITextPair) == 16 && sizeof(SVUINode) == 64 && offsetof(SVUINode, attributes) == 48,
    "module ABI: UI records");
SV_STATIC_ASSERT(sizeof(SVUIEvent) == 780 && offsetof(SVUIEvent, elementId) == 140 && offsetof(SVUIEvent, value) == 268
        && sizeof(SVUIInputEvent) == 936 && offsetof(SVUIInputEvent, input) == 40
        && offsetof(SVUIInputEvent, targetId) == 296 && offsetof(SVUIInputEvent, text) == 424,
    "module ABI: UI event records");
SV_STATIC_ASSERT(sizeof(SVUIService) == 64 && sizeof(SVUILayersService) == 24 && sizeof(SVUIViewsService) == 16
        && sizeof(SVUIContentService) == 48 && sizeof(SVUIElementsService) == 56 && sizeof(SVUITreeService) == 32
        && sizeof(SVUIInputService) == 24 && sizeof(SVGameplayVisibilityService) == 32,
    "module ABI: UI service tables");

/* ---- Actor rules services: project service tables a module publishes for its creatures ---- */
/* Looked up under the identifiers the actor-driver settings name. Every slot answers exactly 1 for
   success; outputs are zeroed before a call and read only after it succeeded. */

/* What a voice is asked for (24 bytes). Flags: bit 0 autonomous, bit 1 voice cooldown running, bit 2 a
   leap asks, bit 4 no voice chosen yet. */
typedef struct SVActorVoiceRequest {
    const char* voiceProfile;
    uint32_t role;
    uint32_t flags;
    uint64_t creature; /* the creature entity's UUID */
} SVActorVoiceRequest;

typedef struct SVActorVoiceChoice {
    uint64_t choice; /* handed back as the previous choice */
    int32_t index;   /* 0 <= index < count */
    uint32_t reserved;
} SVActorVoiceChoice;

typedef struct SVActorVoiceMix {
    float volume;
    float pitch;
    float minDistance;
    float maxDistance;
    float spread;
} SVActorVoiceMix;

/* Voice and occlusion tuning of one voice profile (132 bytes). The reserved words are checked but
   not read. */
typedef struct SVActorVoicePolicy {
    uint32_t voiceFlags; /* at most 15; bit 0 idle voices, bit 3 refresh occlusion on activation */
    float occlusionInterval;
    float occlusionHeight;
    float occlusionSideOffset;
    float occlusionNearDistance;
    float occlusionRayMargin;
    float occlusionMax; /* 0 to 1 */
    float occlusionAttackRate;
    float occlusionReleaseRate;
    float reserved36[3];
    uint32_t occlusionLayerMask;
    float voiceHeight;
    float reserved56;
    float pitchJitter; /* 0 to 1 */
    float idleVoiceDistance;
    float reserved68[7]; /* byte 76 not below byte 80 */
    float reserved96[2]; /* byte 96 not below byte 100 */
    float idleVoiceInterval; /* not below idleVoiceJitter */
    float idleVoiceJitter;
    float firstIdleVoiceDelay;
    float firstIdleVoiceSpread;
    float chaseStartDelay;
    float idlePoseStartDelay;
    float threatenStartDelay;
} SVActorVoicePolicy;

/* The planner state the engine keeps for the hunt rules and hands back on every call (64 bytes). */
typedef struct SVActorHuntState {
    uint32_t phase; /* 0 to 4; 4: the destination is the creature's own position */
    SVVec3 target;
    SVVec3 anchor;
    SVVec3 observedVelocity;
    uint32_t flag; /* 0 or 1 */
    float remaining;
    float sightMemory;
    float pause;
    float legTime;
    uint32_t searchStep;
} SVActorHuntState;

/* One hunt tick's observation (56 bytes). */
typedef struct SVActorHuntInput {
    SVVec3 position;
    SVVec3 observedTarget;
    float dt;
    float value; /* observation strength */
    uint32_t seen;
    uint32_t heard;
    uint64_t reserved;
    uint64_t creature;
} SVActorHuntInput;

/* A hunt answer (68 bytes): every float finite, phase at most 4, flag at most 1, flags at most 15.
   Flags: bit 2 the target is the anchor and destination, bit 3 steer to the goal, never pursue. */
typedef struct SVActorHuntOutput {
    SVActorHuntState state;
    uint32_t flags;
} SVActorHuntOutput;

/* The animation rules' state (8 bytes): bits below 128. */
typedef struct SVActorAnimationState {
    uint32_t bits;
    float orbitSide;
} SVActorAnimationState;

/* A gait answer (24 bytes): speed and rate finite and not negative, stride finite and not negative,
   both blends in 0..1, flag below 2. */
typedef struct SVActorGait {
    float speed;
    float rate;
    float stride;
    float blend[2];
    uint32_t flag;
} SVActorGait;

/* Timed crossfade start query (16 bytes). */
typedef struct SVActorClipStartQuery {
    float clipTime;
    float clipLength;
    float newLength;
    uint32_t flags;
} SVActorClipStartQuery;

/* Attack steering query (48 bytes) and answer (20 bytes). */
typedef struct SVActorAttackMotionInput {
    SVVec3 position;
    SVVec3 target;
    SVVec3 direction;
    float personalSpace;
    float dt;
    uint32_t lunge;
} SVActorAttackMotionInput;

typedef struct SVActorAttackMotion {
    SVVec3 direction;
    float speed; /* finite, not negative */
    float share; /* 0 to 1 */
} SVActorAttackMotion;

/* Voice rules, version 1 (40 bytes). `file` writes a zero-terminated relative path of `length` bytes
   with the terminator into a 4,097-byte buffer. */
typedef struct SVActorVoiceRulesService {
    uint32_t size;
    uint32_t version;
    int32_t (*count)(const SVActorVoiceRequest* request, uint32_t* count);
    int32_t (*file)(const SVActorVoiceRequest* request, uint32_t index, char* buffer, uint64_t capacity,
        uint64_t* length);
    int32_t (*choose)(const SVActorVoiceRequest* request, uint64_t previousChoice, int32_t roleHistory,
        uint64_t roleCounter, SVActorVoiceChoice* out);
    int32_t (*mix)(const SVActorVoiceRequest* request, const char* file, SVActorVoiceMix* out, float pitchJitter);
} SVActorVoiceRulesService;

/* Voice policy, version 2 under the voice rules identifier (16 bytes). Flags: 4 for a leap. */
typedef struct SVActorVoicePolicyService {
    uint32_t size;
    uint32_t version;
    int32_t (*resolve)(const char* voiceProfile, uint32_t flags, SVActorVoicePolicy* out);
} SVActorVoicePolicyService;

/* Locomotion rules, version 1 (56 bytes). `attach` finds or adds the rules component on the creature. */
typedef struct SVActorLocomotionRulesService {
    uint32_t size;
    uint32_t version;
    int32_t (*attach)(const SVHostAPI* host, uint64_t entity, SVComponentHandle* out);
    int32_t (*bindRig)(const SVHostAPI* host, uint64_t entity, uint64_t component, uint64_t rig);
    SVModuleFn reserved; /* never called; must be set */
    int32_t (*solveGait)(const SVHostAPI* host, uint64_t entity, uint64_t component, int32_t gait, uint8_t running,
        SVActorGait* out, float speed);
    int32_t (*resolveSteering)(const SVHostAPI* host, uint64_t entity, uint64_t component, SVVec3* out, float x,
        float y, float z, float speed, float dt);
    int32_t (*getContactPhases)(const SVHostAPI* host, uint64_t entity, uint64_t component, int32_t clip,
        uint8_t running, float (*out)[2]);
} SVActorLocomotionRulesService;

/* Animation rules, version 1 (72 bytes). Commands: 1 request an attack slot (answer word 1 granted),
   2 release it, 3 cancel a request. */
typedef struct SVActorAnimationRulesService {
    uint32_t size;
    uint32_t version;
    int32_t (*attach)(const SVHostAPI* host, uint64_t entity, SVComponentHandle* out);
    int32_t (*state)(const SVHostAPI* host, uint64_t entity, uint64_t component, SVActorAnimationState* out);
    int32_t (*command)(const SVHostAPI* host, uint64_t entity, uint64_t component, uint32_t code, void* argument);
    int32_t (*blendTime)(const SVHostAPI* host, uint64_t entity, uint64_t component, uint32_t context, float* out);
    int32_t (*startTime)(const SVHostAPI* host, uint64_t entity, uint64_t component,
        const SVActorClipStartQuery* query, float* out);
    int32_t (*attackClipBias)(const SVHostAPI* host, uint64_t entity, uint64_t component, const char* clip,
        uint8_t repeat, float* out, float distance);
    int32_t (*attackMotion)(const SVHostAPI* host, uint64_t entity, uint64_t component,
        const SVActorAttackMotionInput* input, SVActorAttackMotion* out);
    int32_t (*facing)(const SVHostAPI* host, uint64_t entity, uint64_t component, float* out, float value);
} SVActorAnimationRulesService;

/* Look profile, version 2 under the animation rules identifier (16 bytes); the profile stays the
   module's while its component lives. */
typedef struct SVActorLookProfileService {
    uint32_t size;
    uint32_t version;
    const SVActorLookProfile* (*lookProfile)(const SVHostAPI* host, uint64_t entity, uint64_t component);
} SVActorLookProfileService;

/* Hunt rules, version 1 (32 bytes). */
typedef struct SVActorHuntRulesService {
    uint32_t size;
    uint32_t version;
    int32_t (*step)(const SVActorHuntState* state, const SVActorHuntInput* input, SVActorHuntOutput* out);
    int32_t (*restore)(const SVActorHuntState* saved, SVActorHuntOutput* out);
    int32_t (*travelTarget)(const SVActorHuntState* state, uint64_t creature, SVVec3* out, float x, float y, float z);
} SVActorHuntRulesService;

SV_STATIC_ASSERT(sizeof(SVActorVoiceRequest) == 24 && sizeof(SVActorVoiceChoice) == 16
        && sizeof(SVActorVoiceMix) == 20 && sizeof(SVActorVoicePolicy) == 132
        && offsetof(SVActorVoicePolicy, occlusionLayerMask) == 48 && offsetof(SVActorVoicePolicy, pitchJitter) == 60
        && offsetof(SVActorVoicePolicy, idleVoiceInterval) == 104,
    "module ABI: actor voice records");
SV_STATIC_ASSERT(sizeof(SVActorHuntState) == 64 && sizeof(SVActorHuntInput) == 56 && sizeof(SVActorHuntOutput) == 68
        && sizeof(SVActorAnimationState) == 8 && sizeof(SVActorGait) == 24 && sizeof(SVActorClipStartQuery) == 16
        && sizeof(SVActorAttackMotionInput) == 48 && sizeof(SVActorAttackMotion) == 20,
    "module ABI: actor rules records");
SV_STATIC_ASSERT(sizeof(SVActorVoiceRulesService) == 40 && sizeof(SVActorVoicePolicyService) == 16
        && sizeof(SVActorLocomotionRulesService) == 56 && sizeof(SVActorAnimationRulesService) == 72
        && sizeof(SVActorLookProfileService) == 16 && sizeof(SVActorHuntRulesService) == 32,
    "module ABI: actor rules service tables");

/* Creature melee and sound records: the melee traits and sound mix answers of a creature's melee sound
   policy table, and the melee timing answer of its leap policy table. */
typedef struct SVActorMeleeTraits {
    uint32_t contactVariant; /* at most 2 */
    uint32_t hands;          /* at most 3: bit 0 first hand, bit 1 second; 0 alternates */
    float nearScore;
    float farScore;
    uint32_t melee; /* at most 1 */
} SVActorMeleeTraits;

typedef struct SVActorMeleeTiming {
    float playbackRate;
    float duration;
    float hitStart;
    float hitEnd;
    float lungeStart;
    float lungeEnd;
    float recovery;
    float abortRecovery;
    float windowExtension;
    float whooshTime;
    int32_t whooshIndex; /* -1 no whoosh, 0 or 1 */
} SVActorMeleeTiming;

/* Kinds: 0 step, 1 landing, 2 whoosh, 3 melee impact. Flags: bit 0 player-driven step, bit 1 running,
   bit 2 crawling, bit 3 the landing of an attack leap. */
typedef struct SVActorSoundInput {
    uint32_t kind;
    uint32_t surface;
    uint32_t flags;
    uint32_t index;
    uint64_t sequence;
    uint64_t owner;
} SVActorSoundInput;

typedef struct SVActorSoundLayer {
    const char* file; /* relative path */
    float volume;
    float pitch;
    float pitchJitter;
    float minDistance;
    float maxDistance;
    uint32_t reserved;
} SVActorSoundLayer;

typedef struct SVActorSoundMix {
    uint32_t layerCount; /* at most 2 */
    uint32_t advance;    /* 0 or 1 */
    SVActorSoundLayer layers[2];
} SVActorSoundMix;

typedef int32_t (*SVActorMeleeTraitsFn)(void* instance, const char* clip, SVActorMeleeTraits* out);
typedef int32_t (*SVActorSoundMixFn)(void* instance, const SVActorSoundInput* input, SVActorSoundMix* out);
typedef int32_t (*SVActorMeleeTimingFn)(void* instance, const char* clip, uint32_t attackIndex, SVActorMeleeTiming* out);

/* The melee sound policy table, shaped as a presentation registration: melee traits at byte 24, sound mix
   at byte 32. */
typedef struct SVActorMeleeSoundPolicy {
    uint32_t size; /* 40 */
    uint32_t reserved;
    const char* component;
    SVModuleFn presentation;
    SVActorMeleeTraitsFn meleeTraits;
    SVActorSoundMixFn soundMix;
} SVActorMeleeSoundPolicy;

/* The leap policy table, shaped as a combat registration: the leap hook at byte 24, melee timing at 40. */
typedef struct SVActorLeapPolicy {
    uint32_t size; /* 48 */
    uint32_t reserved;
    const char* component;
    const SVActorLeapMotion* leapMotion;
    SVModuleFn leap;
    SVModuleFn combat;
    SVActorMeleeTimingFn meleeTiming;
} SVActorLeapPolicy;

SV_STATIC_ASSERT(sizeof(SVActorMeleeTraits) == 20 && sizeof(SVActorMeleeTiming) == 44
        && sizeof(SVActorSoundInput) == 32 && sizeof(SVActorSoundLayer) == 32 && sizeof(SVActorSoundMix) == 72
        && offsetof(SVActorSoundMix, layers) == 8 && offsetof(SVActorMeleeSoundPolicy, soundMix) == 32
        && sizeof(SVActorLeapPolicy) == 48 && offsetof(SVActorLeapPolicy, meleeTiming) == 40,
    "module ABI: creature melee and sound records");


/* ---- Render extensions: catalogs, descriptors, the frame context and the create info ---- */

/* Entry points a module may export, each `const SVExtensionCatalog* query(uint32_t version)`. */
#define SV_METAL_EXTENSIONS_QUERY_SYMBOL "solvarin_metal_extensions_query"
#define SV_SORTED_METAL_EXTENSIONS_QUERY_SYMBOL "solvarin_sorted_metal_extensions_query"
#define SV_SCENE_REFRACTION_QUERY_SYMBOL "solvarin_scene_refraction_query"
/* Catalog versions: frame extensions 3, else 2, else 1; sorted and refraction extensions 1. */
#define SV_METAL_EXTENSIONS_VERSION 3u
#define SV_SORTED_METAL_EXTENSIONS_VERSION 1u
#define SV_SCENE_REFRACTION_VERSION 1u
#define SV_METAL_EXTENSION_MAX_DESCRIPTORS 64u
#define SV_METAL_EXTENSION_ID_MAX 160u

/* Stages (`MetalExtensionStage`); a stage mask has bit n set for stage n. */
#define SV_METAL_STAGE_OPAQUE 1u
#define SV_METAL_STAGE_FINAL 2u
#define SV_METAL_STAGE_FRAME_START 3u
#define SV_METAL_STAGE_SORTED_TRANSPARENT 4u
#define SV_METAL_STAGE_SCENE_REFRACTION 5u
/* Descriptor flag bit 0 (catalog version 3 only): one instance serves every stage of the mask. */
#define SV_METAL_EXTENSION_SHARED_INSTANCE 1u

/* GPU objects cross as opaque handles that index the engine's tables for the call they came with. */
typedef uint64_t SVGpuHandle;

/* Defined by the GPU call table, the resource services and the sorted pass. */
struct SVGpuTable;
struct SVMetalResourceServices;
struct SVSortedMetalFrame;

typedef struct SVExtensionCatalog {
    uint32_t size;    /* 32 */
    uint32_t version; /* the version asked for */
    const char* moduleId;
    uint32_t count;    /* 0 to 64 */
    uint32_t reserved; /* 0 in the sorted and refraction catalogs */
    const void* descriptors;
} SVExtensionCatalog;

typedef const SVExtensionCatalog* (*SVExtensionQueryFn)(uint32_t version);

/* Render data a module submitted under an extension's identifier; `data` lives while the frame's
   render-data snapshot does. */
typedef struct SVRenderPacket {
    uint32_t size; /* 40 */
    uint32_t kind; /* non-zero */
    uint64_t owner; /* module entity handle of the submitter */
    uint64_t key;
    const void* data;
    uint64_t length; /* 1 to 1048576 */
} SVRenderPacket;

/* The 168-byte frame context of every stage. An extension of catalog version 1 sees size 152 and no
   packets. Texture and command-buffer fields are handles valid for the call only. */
typedef struct SVMetalFrameContext {
    uint32_t size;
    uint32_t stage;
    uint64_t sceneId;
    uint64_t cameraEntity; /* 0 without a camera entity */
    uint64_t frameIndex;
    float time;
    float deltaTime;
    uint32_t width;
    uint32_t height;
    float viewProjection[16]; /* without jitter, four columns */
    SVGpuHandle commandBuffer;
    SVGpuHandle colorTexture;
    SVGpuHandle depthTexture;
    SVGpuHandle sourceColorTexture;
    uint32_t authoring;
    uint32_t reserved;
    const SVRenderPacket* packets;
    uint32_t packetCount;
    uint32_t reserved2;
} SVMetalFrameContext;

/* Stage 5: the frame context (colour to draw into, copies of colour and depth) and the camera. */
typedef struct SVSceneRefractionFrame {
    uint32_t size; /* 528 */
    uint32_t reserved;
    SVMetalFrameContext context;
    float view[16];
    float projection[16]; /* with the frame's jitter */
    float viewProjection[16];
    float inverseView[16];
    float inverseProjection[16];
    float cameraPosition[3];
    float time;
    float exposure; /* 2 ^ exposureEV */
    float hdr;      /* 1 when the scene colour is RGBA16Float */
    uint32_t reserved2[2];
} SVSceneRefractionFrame;

/* The argument of an extension's create function: 48 bytes for catalog versions 1 and 2, 56 for 3. */
typedef struct SVMetalExtensionCreateInfo {
    uint32_t size;
    uint32_t version;
    const struct SVGpuTable* device; /* the GPU call table */
    SVGpuHandle library;             /* the extension's own shader library */
    uint64_t colorPixelFormat;       /* Metal value, 0 for none */
    uint64_t depthPixelFormat;
    uint32_t sampleCount; /* 1 without a colour target */
    uint32_t reserved;
    const struct SVMetalResourceServices* services; /* version 3 only */
} SVMetalExtensionCreateInfo;

typedef void* (*SVMetalExtensionCreateFn)(const SVMetalExtensionCreateInfo* info);
typedef void (*SVMetalExtensionDestroyFn)(void* instance);
/* Each returns non-zero on success; 0 disables the instance. */
typedef int (*SVMetalExtensionEncodeFn)(void* instance, const SVMetalFrameContext* context);
typedef int (*SVSortedMetalEncodeFn)(void* instance, const struct SVSortedMetalFrame* frame);
typedef int (*SVSceneRefractionEncodeFn)(void* instance, const SVSceneRefractionFrame* frame);

typedef struct SVMetalExtensionDescriptor {
    uint32_t size;  /* 56 */
    uint32_t stage; /* a stage, or a stage mask with SV_METAL_EXTENSION_SHARED_INSTANCE */
    int32_t order;
    uint32_t flags;
    const char* id; /* "<module id>.<name>" */
    const char* shaderLibrary;
    SVMetalExtensionCreateFn create;
    SVMetalExtensionDestroyFn destroy;
    SVMetalExtensionEncodeFn encode;
} SVMetalExtensionDescriptor;

typedef struct SVSortedMetalDescriptor {
    uint32_t size; /* 48 */
    uint32_t reserved;
    const char* id;
    const char* shaderLibrary;
    SVMetalExtensionCreateFn create;
    SVMetalExtensionDestroyFn destroy;
    SVSortedMetalEncodeFn encodeSorted;
} SVSortedMetalDescriptor;

typedef struct SVSceneRefractionDescriptor {
    uint32_t size; /* 56 */
    int32_t order;
    uint32_t reserved[2];
    const char* id;
    const char* shaderLibrary;
    SVMetalExtensionCreateFn create;
    SVMetalExtensionDestroyFn destroy;
    SVSceneRefractionEncodeFn encodeRefraction;
} SVSceneRefractionDescriptor;

SV_STATIC_ASSERT(sizeof(SVExtensionCatalog) == 32 && offsetof(SVExtensionCatalog, moduleId) == 8
        && offsetof(SVExtensionCatalog, count) == 16 && offsetof(SVExtensionCatalog, descriptors) == 24,
    "module ABI: SVExtensionCatalog layout");
SV_STATIC_ASSERT(sizeof(SVRenderPacket) == 40 && offsetof(SVRenderPacket, owner) == 8
        && offsetof(SVRenderPacket, key) == 16 && offsetof(SVRenderPacket, data) == 24
        && offsetof(SVRenderPacket, length) == 32,
    "module ABI: SVRenderPacket layout");
SV_STATIC_ASSERT(sizeof(SVMetalFrameContext) == 168 && offsetof(SVMetalFrameContext, sceneId) == 8
        && offsetof(SVMetalFrameContext, time) == 32 && offsetof(SVMetalFrameContext, width) == 40
        && offsetof(SVMetalFrameContext, viewProjection) == 48 && offsetof(SVMetalFrameContext, commandBuffer) == 112
        && offsetof(SVMetalFrameContext, sourceColorTexture) == 136 && offsetof(SVMetalFrameContext, authoring) == 144
        && offsetof(SVMetalFrameContext, packets) == 152 && offsetof(SVMetalFrameContext, packetCount) == 160,
    "module ABI: SVMetalFrameContext layout");
SV_STATIC_ASSERT(sizeof(SVSceneRefractionFrame) == 528 && offsetof(SVSceneRefractionFrame, context) == 8
        && offsetof(SVSceneRefractionFrame, view) == 176 && offsetof(SVSceneRefractionFrame, projection) == 240
        && offsetof(SVSceneRefractionFrame, viewProjection) == 304 && offsetof(SVSceneRefractionFrame, inverseView) == 368
        && offsetof(SVSceneRefractionFrame, inverseProjection) == 432
        && offsetof(SVSceneRefractionFrame, cameraPosition) == 496 && offsetof(SVSceneRefractionFrame, time) == 508
        && offsetof(SVSceneRefractionFrame, exposure) == 512 && offsetof(SVSceneRefractionFrame, hdr) == 516,
    "module ABI: SVSceneRefractionFrame layout");
SV_STATIC_ASSERT(sizeof(SVMetalExtensionCreateInfo) == 56 && offsetof(SVMetalExtensionCreateInfo, device) == 8
        && offsetof(SVMetalExtensionCreateInfo, library) == 16
        && offsetof(SVMetalExtensionCreateInfo, colorPixelFormat) == 24
        && offsetof(SVMetalExtensionCreateInfo, sampleCount) == 40
        && offsetof(SVMetalExtensionCreateInfo, services) == 48,
    "module ABI: SVMetalExtensionCreateInfo layout");
SV_STATIC_ASSERT(sizeof(SVMetalExtensionDescriptor) == 56 && offsetof(SVMetalExtensionDescriptor, order) == 8
        && offsetof(SVMetalExtensionDescriptor, id) == 16 && offsetof(SVMetalExtensionDescriptor, encode) == 48,
    "module ABI: SVMetalExtensionDescriptor layout");
SV_STATIC_ASSERT(sizeof(SVSortedMetalDescriptor) == 48 && offsetof(SVSortedMetalDescriptor, id) == 8
        && offsetof(SVSortedMetalDescriptor, encodeSorted) == 40,
    "module ABI: SVSortedMetalDescriptor layout");
SV_STATIC_ASSERT(sizeof(SVSceneRefractionDescriptor) == 56 && offsetof(SVSceneRefractionDescriptor, order) == 4
        && offsetof(SVSceneRefractionDescriptor, id) == 16
        && offsetof(SVSceneRefractionDescriptor, encodeRefraction) == 48,
    "module ABI: SVSceneRefractionDescriptor layout");

/* Module GPU resources: the resource services table render extensions get in their frame context. */
/* Every slot takes the call's frame context first and answers 0 on any refusal, with its output record
   cleared; nothing is logged. GPU objects are named by u64 handles of the GPU table, valid for the call's
   frame; buffer and texture handles the slots create live until released. */
struct SVMetalFrameContext;

/* A range of a GPU buffer (24 bytes, out only, cleared first). */
typedef struct SVMetalBufferSlice {
    SVGpuHandle buffer; /* not retained for the caller */
    uint64_t offset;
    uint64_t length;
} SVMetalBufferSlice;

/* Texture formats (bytes per pixel): 1 RGBA8 unorm (4), 2 RGBA8 unorm sRGB (4), 3 RGBA16 float (8),
   4 R32 float (4), 5 RG16 float (4), 6 R8 unorm (1). */
enum {
    SV_METAL_TEXTURE_RGBA8 = 1,
    SV_METAL_TEXTURE_RGBA8_SRGB = 2,
    SV_METAL_TEXTURE_RGBA16F = 3,
    SV_METAL_TEXTURE_R32F = 4,
    SV_METAL_TEXTURE_RG16F = 5,
    SV_METAL_TEXTURE_R8 = 6
};
/* Texture usage bits: shader read, shader write, kept with the texture. */
enum { SV_METAL_USAGE_SHADER_READ = 1, SV_METAL_USAGE_SHADER_WRITE = 2, SV_METAL_USAGE_KEPT = 4 };

/* A module texture to create (20 bytes, read). */
typedef struct SVMetalTextureDesc {
    uint32_t size;   /* 20 */
    uint32_t width;  /* 1 to 8192 */
    uint32_t height; /* 1 to 8192 */
    uint32_t format; /* SV_METAL_TEXTURE_* */
    uint32_t usage;  /* SV_METAL_USAGE_* bits, 1 to 7; sRGB may not be written by shaders */
} SVMetalTextureDesc;

/* A module texture as resolved (32 bytes, out only, cleared first). */
typedef struct SVMetalTextureView {
    SVGpuHandle texture;
    uint32_t width;
    uint32_t height;
    uint32_t format;
    uint32_t usage;
    uint64_t allocatedBytes; /* the accounted size, a multiple of 4096 */
} SVMetalTextureView;

/* A rectangle of texels (16 bytes, passed by value). */
typedef struct SVMetalTextureRegion {
    uint32_t x;
    uint32_t y;
    uint32_t width;
    uint32_t height;
} SVMetalTextureRegion;

/* An engine texture the module registered, readable for this frame (40 bytes, out only, cleared first). */
typedef struct SVMetalSampledTextureView {
    SVGpuHandle texture;
    uint32_t width;
    uint32_t height;
    uint32_t mipLevelCount;
    uint32_t reserved;
    uint64_t pixelFormat; /* Metal pixel format value */
    uint64_t allocatedBytes;
} SVMetalSampledTextureView;

/* The resource services, version 1 (112 bytes). Per frame: at most 4096 transient reservations and
   16 MiB; per instance at most 256 buffers (32 MiB) and 64 textures (64 MiB); 128 MiB per device.
   Read-backs and publications answer a render-data result ticket for the packet at packetIndex. */
typedef struct SVMetalResourceServices {
    uint32_t size; /* 112 */
    uint32_t version; /* 1 */
    uint32_t (*reserveTransient)(const struct SVMetalFrameContext* context, const void* data, uint64_t length,
        uint32_t alignment, SVMetalBufferSlice* out);
    uint64_t (*createBuffer)(const struct SVMetalFrameContext* context, uint64_t length);
    uint32_t (*resolveBuffer)(
        const struct SVMetalFrameContext* context, uint64_t handle, SVMetalBufferSlice* out);
    uint32_t (*writeBuffer)(const struct SVMetalFrameContext* context, uint64_t handle, uint64_t offset,
        const void* data, uint64_t length);
    uint32_t (*releaseBuffer)(const struct SVMetalFrameContext* context, uint64_t handle);
    uint64_t (*createTexture)(const struct SVMetalFrameContext* context, const SVMetalTextureDesc* desc);
    uint32_t (*resolveTexture)(
        const struct SVMetalFrameContext* context, uint64_t handle, SVMetalTextureView* out);
    uint32_t (*writeTexture)(const struct SVMetalFrameContext* context, uint64_t handle,
        SVMetalTextureRegion region, const void* data, uint64_t bytesPerRow, uint64_t length);
    uint32_t (*releaseTexture)(const struct SVMetalFrameContext* context, uint64_t handle);
    uint64_t (*readBuffer)(const struct SVMetalFrameContext* context, uint64_t handle, uint64_t offset,
        uint64_t length, uint32_t packetIndex, uint32_t resultKey);
    uint64_t (*readTexture)(const struct SVMetalFrameContext* context, uint64_t handle,
        SVMetalTextureRegion region, uint32_t packetIndex, uint32_t resultKey);
    uint32_t (*sampleTexture)(const struct SVMetalFrameContext* context, uint32_t packetIndex,
        uint64_t textureId, SVMetalSampledTextureView* out);
    uint64_t (*publishTexture)(
        const struct SVMetalFrameContext* context, uint64_t handle, uint32_t packetIndex, uint32_t resultKey);
} SVMetalResourceServices;

SV_STATIC_ASSERT(sizeof(SVMetalBufferSlice) == 24 && sizeof(SVMetalTextureDesc) == 20
        && sizeof(SVMetalTextureView) == 32 && offsetof(SVMetalTextureView, allocatedBytes) == 24
        && sizeof(SVMetalTextureRegion) == 16 && sizeof(SVMetalSampledTextureView) == 40
        && offsetof(SVMetalSampledTextureView, pixelFormat) == 24
        && offsetof(SVMetalSampledTextureView, allocatedBytes) == 32 && sizeof(SVMetalResourceServices) == 112
        && offsetof(SVMetalResourceServices, reserveTransient) == 8
        && offsetof(SVMetalResourceServices, sampleTexture) == 96
        && offsetof(SVMetalResourceServices, publishTexture) == 104,
    "module ABI: module GPU resource records and table");

/* Render data: values for the scene's render extensions and the results they answer. */
/* A result as read by the module (32 bytes, out only, zeroed first). state: 0 none, 1 pending, 2 ready,
   3 failed. */
typedef struct SVRenderResultInfo {
    uint32_t size; /* 32 */
    uint32_t state;
    uint32_t format; /* the tag the render extension gave, never 0 */
    uint32_t reserved;
    uint64_t ticket; /* never 0 */
    uint64_t byteSize; /* 0 for texture results */
} SVRenderResultInfo;

/* "Solvarin.RenderData" version 1: named blobs (names 1 to 160 bytes, 1 to 1048576 bytes each, kind not 0)
   that a render extension of the owner's scene accepts; at most 4096 values and 16 MiB per scene. Every
   slot refuses while render extensions encode. */
typedef struct SVRenderDataService {
    uint32_t size; /* 32 */
    uint32_t version;
    bool (*writeValue)(uint64_t owner, const char* name, uint64_t key, uint32_t kind, const void* data,
        size_t byteSize);
    bool (*eraseValue)(uint64_t owner, const char* name, uint64_t key);
    uint32_t (*clearValues)(uint64_t owner, const char* name); /* null name: every value of the owner */
} SVRenderDataService;

/* "Solvarin.RenderResults" version 1: read-backs the render extensions answered for the owner's values. A
   null destination with capacity 0 only reads the info; texture results go through
   "Solvarin.TexturePublications". */
typedef struct SVRenderResultsService {
    uint32_t size; /* 24 */
    uint32_t version;
    bool (*readResult)(uint64_t owner, const char* name, uint64_t key, SVRenderResultInfo* info,
        void* destination, size_t capacity);
    bool (*releaseResult)(uint64_t owner, const char* name, uint64_t key);
} SVRenderResultsService;

SV_STATIC_ASSERT(sizeof(SVRenderResultInfo) == 32 && offsetof(SVRenderResultInfo, ticket) == 16
        && sizeof(SVRenderDataService) == 32 && sizeof(SVRenderResultsService) == 24,
    "module ABI: render data records and tables");
/* ---- GPU call table (SVGpuTable): the GPU work of render extensions, through opaque handles ---- */

/* A render extension's create info carries this table in its device field. Every handle is a u64 the
   engine hands out (0 is never valid): it names an object of one kind, owned by one extension instance,
   valid for that instance's lifetime (libraries, pipelines, samplers, depth states) or for one call (the
   frame context's command buffer and textures, buffer slices of the resource services, transient
   textures). Every function checks its handles, its call record and its ranges, and on any failure
   returns 0 having recorded nothing. Functions never throw and never block on the instance registry. */
#define SV_GPU_TABLE_VERSION 1u
/* Most bytes one setBytes call takes. */
#define SV_GPU_MAX_SET_BYTES 4096u
/* Transient textures one encode call may hold at once. */
#define SV_GPU_MAX_TRANSIENT_TEXTURES 32u

/* Shader stage of a bind (the encoder's kind decides which are valid). */
#define SV_GPU_STAGE_VERTEX 0u
#define SV_GPU_STAGE_FRAGMENT 1u
#define SV_GPU_STAGE_COMPUTE 2u

/* Colour blending of a render pipeline. */
#define SV_GPU_BLEND_NONE 0u
#define SV_GPU_BLEND_ALPHA 1u         /* source alpha, one minus source alpha */
#define SV_GPU_BLEND_PREMULTIPLIED 2u /* one, one minus source alpha */
#define SV_GPU_BLEND_ADDITIVE 3u      /* one, one */

struct SVMetalExtensionCreateInfo;
struct SVMetalFrameContext;

/* A render pipeline from two functions of the extension's shader library. Pixel formats are Metal's
   values (80 BGRA8Unorm, 115 RGBA16Float, 252 Depth32Float, ...); the pass it is used in must match them. */
typedef struct SVGpuRenderPipelineDesc {
    uint32_t size;  /* 48 */
    uint32_t blend; /* SV_GPU_BLEND_* */
    const char* vertexFunction;
    const char* fragmentFunction; /* null: no fragment stage (depth only, colorPixelFormat 0) */
    uint64_t colorPixelFormat;    /* 0: no colour attachment */
    uint64_t depthPixelFormat;    /* 0 or 252 */
    uint32_t constantsSet;        /* bit i: function constant i (SV_FC_i) is defined ... */
    uint32_t constantValues;      /* ... with the value of bit i */
} SVGpuRenderPipelineDesc;

typedef struct SVGpuComputePipelineDesc {
    uint32_t size; /* 24 */
    uint32_t reserved;
    const char* function; /* a kernel of the extension's shader library */
    uint32_t constantsSet;
    uint32_t constantValues;
} SVGpuComputePipelineDesc;

/* Metal's values: filters 0 nearest, 1 linear; mip filter 0 none, 1 nearest, 2 linear; address mode
   0 clamp to edge, 1 mirror clamp, 2 repeat, 3 mirror repeat, 4 clamp to zero; compare 0 none. */
typedef struct SVGpuSamplerDesc {
    uint32_t size; /* 24 */
    uint32_t minFilter;
    uint32_t magFilter;
    uint32_t mipFilter;
    uint32_t addressMode;
    uint32_t compareFunction;
} SVGpuSamplerDesc;

/* One render pass on the call's command buffer. Load actions are Metal's: 0 don't care, 1 load, 2 clear;
   the pass always stores. */
typedef struct SVGpuRenderPassDesc {
    uint32_t size; /* 48 */
    uint32_t colorLoadAction;
    uint64_t colorTexture; /* texture handle, 0 none */
    uint64_t depthTexture; /* texture handle, 0 none */
    float clearColor[4];
    float clearDepth;
    uint32_t depthLoadAction;
} SVGpuRenderPassDesc;

/* A transient 2D texture for one encode call, counted in the device's module GPU budget until the
   frame's command buffer completes. Usage is Metal's bits: 1 shader read, 2 shader write, 4 render
   target (1 to 7). Formats: 10 R8Unorm, 55 R32Float, 65 RG16Float, 70 RGBA8Unorm, 71 RGBA8Unorm_sRGB,
   80 BGRA8Unorm, 115 RGBA16Float, 252 Depth32Float. */
typedef struct SVGpuTextureDesc {
    uint32_t size; /* 24 */
    uint32_t width;  /* 1 to 8192 */
    uint32_t height; /* 1 to 8192 */
    uint32_t usage;
    uint64_t pixelFormat;
} SVGpuTextureDesc;

typedef struct SVGpuTable {
    uint32_t size;    /* sizeof(SVGpuTable), 192 */
    uint32_t version; /* SV_GPU_TABLE_VERSION */

    /* Create calls: only inside the extension's create function, first argument the create info it
       received; the objects live as long as the instance. `library` is the create info's library. */
    uint64_t (*createRenderPipeline)(const struct SVMetalExtensionCreateInfo* info, uint64_t library,
        const SVGpuRenderPipelineDesc* desc);
    uint64_t (*createComputePipeline)(const struct SVMetalExtensionCreateInfo* info, uint64_t library,
        const SVGpuComputePipelineDesc* desc);
    uint64_t (*createSampler)(const struct SVMetalExtensionCreateInfo* info, const SVGpuSamplerDesc* desc);
    /* compareFunction is Metal's (0 never .. 7 always); depthWrite 0 or 1. */
    uint64_t (*createDepthState)(const struct SVMetalExtensionCreateInfo* info, uint32_t compareFunction,
        uint32_t depthWrite);

    /* Encode calls: only inside an encode function, first argument the frame context it received. One
       encoder is open at a time; one still open when the encode function returns is ended by the engine
       and the call counts as failed. */
    uint32_t (*beginRender)(const struct SVMetalFrameContext* context, const SVGpuRenderPassDesc* pass);
    uint32_t (*beginCompute)(const struct SVMetalFrameContext* context);
    uint32_t (*beginBlit)(const struct SVMetalFrameContext* context);
    uint32_t (*endEncoder)(const struct SVMetalFrameContext* context);
    /* A render pipeline in a render encoder (its formats those of the pass), a compute one in a compute
       encoder. */
    uint32_t (*bindPipeline)(const struct SVMetalFrameContext* context, uint64_t pipeline);
    uint32_t (*bindDepthState)(const struct SVMetalFrameContext* context, uint64_t depthState);
    /* Slots: buffers 0 to 30, textures 0 to 63, samplers 0 to 15 per stage. A buffer's offset is in the
       buffer (as in SVMetalBufferSlice) and must lie inside the range its handle names. */
    uint32_t (*bindBuffer)(const struct SVMetalFrameContext* context, uint32_t stage, uint32_t slot,
        uint64_t buffer, uint64_t offset);
    uint32_t (*bindTexture)(const struct SVMetalFrameContext* context, uint32_t stage, uint32_t slot,
        uint64_t texture);
    uint32_t (*bindSampler)(const struct SVMetalFrameContext* context, uint32_t stage, uint32_t slot,
        uint64_t sampler);
    /* 1 to SV_GPU_MAX_SET_BYTES bytes, copied at once. */
    uint32_t (*setBytes)(const struct SVMetalFrameContext* context, uint32_t stage, uint32_t slot,
        const void* bytes, uint64_t length);
    uint32_t (*setViewport)(const struct SVMetalFrameContext* context, float x, float y, float width,
        float height);
    /* Inside the pass's attachments. */
    uint32_t (*setScissor)(const struct SVMetalFrameContext* context, uint32_t x, uint32_t y, uint32_t width,
        uint32_t height);
    /* Primitive: Metal's (0 point, 1 line, 2 line strip, 3 triangle, 4 triangle strip); needs a pipeline. */
    uint32_t (*draw)(const struct SVMetalFrameContext* context, uint32_t primitive, uint32_t vertexStart,
        uint32_t vertexCount, uint32_t instanceCount);
    /* indexType 0 u16, 1 u32; the indices must lie inside the index buffer's range. */
    uint32_t (*drawIndexed)(const struct SVMetalFrameContext* context, uint32_t primitive, uint32_t indexCount,
        uint32_t indexType, uint64_t indexBuffer, uint64_t indexOffset, uint32_t instanceCount);
    /* Threadgroups of the bound kernel's own size, 1 to 65535 per dimension. */
    uint32_t (*dispatch)(const struct SVMetalFrameContext* context, uint32_t groupsX, uint32_t groupsY,
        uint32_t groupsZ);
    /* In a blit encoder; both ranges inside their handles' ranges, not overlapping in one buffer. */
    uint32_t (*copyBuffer)(const struct SVMetalFrameContext* context, uint64_t source, uint64_t sourceOffset,
        uint64_t destination, uint64_t destinationOffset, uint64_t length);
    /* In a blit encoder; the whole texture, into one of the same size and format. */
    uint32_t (*copyTexture)(const struct SVMetalFrameContext* context, uint64_t source, uint64_t destination);
    /* Outside any encoder; the handle is valid until released or the call ends. */
    uint64_t (*createTransientTexture)(const struct SVMetalFrameContext* context, const SVGpuTextureDesc* desc);
    uint32_t (*releaseTransientTexture)(const struct SVMetalFrameContext* context, uint64_t texture);
} SVGpuTable;

SV_STATIC_ASSERT(sizeof(SVGpuRenderPipelineDesc) == 48 && offsetof(SVGpuRenderPipelineDesc, vertexFunction) == 8
        && offsetof(SVGpuRenderPipelineDesc, colorPixelFormat) == 24
        && offsetof(SVGpuRenderPipelineDesc, constantsSet) == 40,
    "module ABI: SVGpuRenderPipelineDesc layout");
SV_STATIC_ASSERT(sizeof(SVGpuComputePipelineDesc) == 24 && offsetof(SVGpuComputePipelineDesc, function) == 8
        && sizeof(SVGpuSamplerDesc) == 24 && sizeof(SVGpuTextureDesc) == 24
        && offsetof(SVGpuTextureDesc, pixelFormat) == 16,
    "module ABI: GPU table records");
SV_STATIC_ASSERT(sizeof(SVGpuRenderPassDesc) == 48 && offsetof(SVGpuRenderPassDesc, colorTexture) == 8
        && offsetof(SVGpuRenderPassDesc, clearColor) == 24 && offsetof(SVGpuRenderPassDesc, depthLoadAction) == 44,
    "module ABI: SVGpuRenderPassDesc layout");
SV_STATIC_ASSERT(sizeof(SVGpuTable) == 192 && offsetof(SVGpuTable, createRenderPipeline) == 8
        && offsetof(SVGpuTable, beginRender) == 40 && offsetof(SVGpuTable, draw) == 136
        && offsetof(SVGpuTable, releaseTransientTexture) == 184,
    "module ABI: SVGpuTable layout");

/* ---- Sorted transparent extensions: draw lists, draw references and the sorted frame ---- */

/* Most entries a packet holds and a pass keeps; sort keys are below SV_SORTED_SORT_KEYS. */
#define SV_SORTED_MAX_ITEMS 1024u
#define SV_SORTED_SORT_KEYS 256u

/* The bytes of a render packet for a sorted extension: this header, then `count` entries of `stride`
   bytes, each beginning with an SVSortedDrawEntry; the packet's length is exactly 16 + count x stride.
   A packet that breaks a rule, or holds an entry that does, is dropped whole. */
typedef struct SVSortedDrawList {
    uint32_t headerSize; /* 16 */
    uint32_t count;      /* 0 to 1024 */
    uint32_t stride;     /* at least 16 */
    uint32_t sortKey;    /* below 256; lower keys are kept first when a pass holds too many */
} SVSortedDrawList;

typedef struct SVSortedDrawEntry {
    float position[3]; /* world space, finite; the pass orders by distance from the camera */
    uint32_t reserved; /* 0; the rest of the stride is the module's */
} SVSortedDrawEntry;

/* One entry to draw: the index of a packet in the frame context's packets, and of an entry in it. */
typedef struct SVSortedDrawRef {
    uint32_t packet;
    uint32_t entry;
} SVSortedDrawRef;

/* Stage 4 (328 bytes): the frame context (colour target, scene depth, this extension's packets), the
   camera and the pass's lighting estimate. `draws` lists the entries of this call, back to front. */
typedef struct SVSortedMetalFrame {
    SVMetalFrameContext context;
    float jitteredViewProjection[16]; /* the context's view-projection is without jitter */
    float cameraPosition[3];
    float pixelAngle; /* 2 tan(vertical field of view / 2) / target height */
    float cameraRight[3];
    float exposure; /* 2 ^ exposureEV */
    float cameraUp[3];
    float hdr; /* 1 when the colour target is RGBA16Float */
    float nearClip;
    float farClip;
    float time; /* game time in seconds */
    uint32_t reserved;
    float ambient[3]; /* at least (0.035, 0.04, 0.05), at most 2 */
    float skyReflection; /* 0 to 0.4 */
    const SVSortedDrawRef* draws;
    uint32_t drawCount; /* 1 to 1024 */
    uint32_t reserved2;
} SVSortedMetalFrame;

SV_STATIC_ASSERT(sizeof(SVSortedDrawList) == 16 && sizeof(SVSortedDrawEntry) == 16 && sizeof(SVSortedDrawRef) == 8,
    "module ABI: sorted draw list records");
SV_STATIC_ASSERT(sizeof(SVSortedMetalFrame) == 328 && offsetof(SVSortedMetalFrame, jitteredViewProjection) == 168
        && offsetof(SVSortedMetalFrame, cameraPosition) == 232 && offsetof(SVSortedMetalFrame, pixelAngle) == 244
        && offsetof(SVSortedMetalFrame, cameraRight) == 248 && offsetof(SVSortedMetalFrame, exposure) == 260
        && offsetof(SVSortedMetalFrame, cameraUp) == 264 && offsetof(SVSortedMetalFrame, hdr) == 276
        && offsetof(SVSortedMetalFrame, nearClip) == 280 && offsetof(SVSortedMetalFrame, time) == 288
        && offsetof(SVSortedMetalFrame, ambient) == 296 && offsetof(SVSortedMetalFrame, skyReflection) == 308
        && offsetof(SVSortedMetalFrame, draws) == 312 && offsetof(SVSortedMetalFrame, drawCount) == 320,
    "module ABI: SVSortedMetalFrame layout");

/* Volume effects: "Solvarin.VolumeEffects", "Solvarin.VolumePlayback" and "Solvarin.VolumeParameters",
   version 1. Every slot answers 1 done or 0 refused (and changes nothing then); out-records are zeroed
   first. A range starting at 0 accepts -0 and refuses every other negative value, NaN and infinity. */
typedef struct SVVolumeEffectState {
    uint32_t hasAsset;
    uint32_t enabled;
    uint32_t playing;
    uint32_t finished;
    float emissionStrength;
    float flameAbsorption;
    float time; /* seconds */
    uint32_t reserved; /* written 0 */
} SVVolumeEffectState;

typedef struct SVVolumeClipInfo {
    float duration; /* frame count / fps, seconds */
    float fps;
    float boundsMin[3];
    float boundsMax[3];
    uint32_t frameCount;
    uint32_t resolution[3];
} SVVolumeClipInfo;

typedef struct SVVolumeParameters {
    uint32_t size; /* 80 */
    uint32_t raySteps; /* 16 to 256 */
    uint32_t shadowSteps; /* 0 to 12 */
    uint32_t reserved; /* 0 */
    float playbackRate; /* 0.01 to 8 */
    float densityScale; /* 0 to 10000 */
    float emissionStrength; /* 0 to 10000 */
    float flameAbsorption; /* 0 to 100 */
    float smokeColor[3]; /* each 0 to 1 */
    float emissionTint[3]; /* each 0 to 20 */
    float temperatureScale; /* 0 to 10000 */
    float temperatureOffset; /* 0 to 12000 */
    float anisotropy; /* -0.85 to 0.85 */
    float heatDistortion; /* 0 to 0.04 */
    float maxDistance; /* 1 to 10000 */
    float lightIntensity; /* 0 to 100000 */
} SVVolumeParameters;

/* What `describe` creates or reconfigures: flags bit 0 enabled, bit 1 playOnStart, bit 2 looping, bit 3
   previewInEditor (at most 15); asset a project-relative ".svol" path or empty for none (at most 4096
   bytes); lightEntity the entity whose Light the effect drives, 0 for none. Ranges as SVVolumeParameters. */
typedef struct SVVolumeDescription {
    uint32_t size; /* 96 */
    uint32_t flags;
    const char* asset;
    uint64_t lightEntity;
    float playbackRate;
    float densityScale;
    float emissionStrength;
    float flameAbsorption;
    float smokeColor[3];
    float emissionTint[3];
    float temperatureScale;
    float temperatureOffset;
    float anisotropy;
    float heatDistortion;
    float maxDistance;
    float lightIntensity;
    uint32_t raySteps;
    uint32_t shadowSteps;
} SVVolumeDescription;

typedef struct SVVolumeEffectsService {
    uint32_t size; /* 40 */
    uint32_t version;
    int32_t (*getState)(uint64_t entity, SVVolumeEffectState* state);
    int32_t (*setEmission)(uint64_t entity, float strength, float absorption);
    int32_t (*setEnabled)(uint64_t entity, int32_t enabled); /* 0 or 1 */
    int32_t (*setTime)(uint64_t entity, float seconds); /* 0 to 100000000 */
} SVVolumeEffectsService;

typedef struct SVVolumePlaybackService {
    uint32_t size; /* 56 */
    uint32_t version;
    int32_t (*describe)(uint64_t entity, const SVVolumeDescription* description);
    int32_t (*getClipInfo)(uint64_t entity, SVVolumeClipInfo* info);
    /* Replaces the frames the asset keeps decoded; each index below the frame count. */
    int32_t (*requestFrames)(uint64_t entity, uint32_t a, uint32_t b, uint32_t c);
    int32_t (*play)(uint64_t entity, int32_t restart); /* 0 resumes a paused effect, 1 restarts */
    int32_t (*stop)(uint64_t entity);
    int32_t (*setDensity)(uint64_t entity, float density); /* 0 to 10000 */
} SVVolumePlaybackService;

typedef struct SVVolumeParametersService {
    uint32_t size; /* 24 */
    uint32_t version;
    int32_t (*getParameters)(uint64_t entity, SVVolumeParameters* parameters);
    int32_t (*setParameters)(uint64_t entity, const SVVolumeParameters* parameters);
} SVVolumeParametersService;

SV_STATIC_ASSERT(sizeof(SVVolumeEffectState) == 32 && offsetof(SVVolumeEffectState, time) == 24
        && sizeof(SVVolumeClipInfo) == 48 && offsetof(SVVolumeClipInfo, boundsMax) == 20
        && offsetof(SVVolumeClipInfo, frameCount) == 32 && offsetof(SVVolumeClipInfo, resolution) == 36,
    "module ABI: volume state and clip records");
SV_STATIC_ASSERT(sizeof(SVVolumeParameters) == 80 && offsetof(SVVolumeParameters, playbackRate) == 16
        && offsetof(SVVolumeParameters, smokeColor) == 32 && offsetof(SVVolumeParameters, emissionTint) == 44
        && offsetof(SVVolumeParameters, temperatureScale) == 56 && offsetof(SVVolumeParameters, anisotropy) == 64
        && offsetof(SVVolumeParameters, lightIntensity) == 76,
    "module ABI: SVVolumeParameters layout");
SV_STATIC_ASSERT(sizeof(SVVolumeDescription) == 96 && offsetof(SVVolumeDescription, asset) == 8
        && offsetof(SVVolumeDescription, lightEntity) == 16 && offsetof(SVVolumeDescription, playbackRate) == 24
        && offsetof(SVVolumeDescription, smokeColor) == 40 && offsetof(SVVolumeDescription, emissionTint) == 52
        && offsetof(SVVolumeDescription, temperatureScale) == 64 && offsetof(SVVolumeDescription, lightIntensity) == 84
        && offsetof(SVVolumeDescription, raySteps) == 88 && offsetof(SVVolumeDescription, shadowSteps) == 92,
    "module ABI: SVVolumeDescription layout");
SV_STATIC_ASSERT(sizeof(SVVolumeEffectsService) == 40 && sizeof(SVVolumePlaybackService) == 56
        && sizeof(SVVolumeParametersService) == 24,
    "module ABI: volume service tables");
/* ---- Water: surfaces, descriptions, regions, displacers and wave queries ---- */

/* Water flags: bit 0 the body is an ocean, bit 1 its component is enabled, bit 2 the entity and all its
   ancestors are active. */
typedef struct SVWaterSurfaceState {
    float height; /* world y of the body's entity position */
    uint32_t flags;
} SVWaterSurfaceState;

typedef struct SVWaterDescription {
    float height;
    float waveScale;  /* oceanWaveScale */
    float waveHeight; /* oceanWaveHeight */
    uint32_t flags;
} SVWaterDescription;

/* One slot of a body's ring of 16 impacts; a slot never written holds (0, 0, -100, 0). */
typedef struct SVWaterSurfaceImpact {
    float x;
    float z;
    float time; /* unscaled engine time of the impact */
    float strength; /* 0 to 1 */
} SVWaterSurfaceImpact;

typedef struct SVWaterRegionSample {
    float height;
    float maxDepth;
    uint32_t flags;
    uint32_t inside; /* 1 when the point lies inside the body's shoreline */
} SVWaterRegionSample;

/* "Solvarin.WaterSurfaces" version 1. Slots take the caller's entity handle, then the water body's. */
typedef struct SVWaterSurfacesService {
    uint32_t size; /* 32 */
    uint32_t version;
    int32_t (*getSurfaceState)(uint64_t caller, uint64_t body, SVWaterSurfaceState* out);
    int32_t (*addImpact)(uint64_t caller, uint64_t body, float x, float z, float strength);
    /* 1 copied, 0 capacity below 16, -1 refused; count is 16 unless refused. */
    int32_t (*readImpacts)(uint64_t caller, uint64_t body, SVWaterSurfaceImpact* out, size_t capacity,
        size_t* count);
} SVWaterSurfacesService;

/* "Solvarin.WaterDescriptions" version 1. */
typedef struct SVWaterDescriptionsService {
    uint32_t size; /* 16 */
    uint32_t version;
    int32_t (*describeWater)(uint64_t caller, uint64_t body, SVWaterDescription* out);
} SVWaterDescriptionsService;

/* "Solvarin.WaterRegions" version 1 (32 bytes) and version 2 (40 bytes, adds sampleRegion). */
typedef struct SVWaterRegionsService {
    uint32_t size;
    uint32_t version;
    uint64_t (*findBody)(uint64_t caller, float x, float z); /* 0 when no body covers the point */
    int32_t (*getLevel)(uint64_t caller, uint64_t body, float* out);
    int32_t (*setLevel)(uint64_t caller, uint64_t body, float value); /* 0 to 1 */
    int32_t (*sampleRegion)(uint64_t caller, uint64_t body, float x, float z, SVWaterRegionSample* out);
} SVWaterRegionsService;

/* A wake displacer (164 bytes): transform column-major with its fourth row (0, 0, 0, 1) within 1e-4; extents
   above 0; parameters[1] not below 0; weights 0 to 1.5. */
typedef struct SVWaterDisplacer {
    uint32_t size; /* 164 */
    uint32_t reserved; /* 0 */
    float transform[16];
    float extents[3];
    float parameters[3];
    float weights[17];
} SVWaterDisplacer;

/* "Solvarin.WaterDisplacers" version 1: at most 128 displacers per scene; 1 done or 0 refused. */
typedef struct SVWaterDisplacersService {
    uint32_t size; /* 24 */
    uint32_t version;
    int32_t (*setDisplacer)(uint64_t owner, SVComponentHandle displacer, SVComponentHandle linked,
        const SVWaterDisplacer* record);
    int32_t (*removeDisplacer)(uint64_t owner, SVComponentHandle displacer);
} SVWaterDisplacersService;

typedef struct SVWaveQueryInfo {
    uint32_t size; /* written as 24 */
    uint32_t pointCount;
    uint64_t serial; /* raised whenever the point count changes or the query is reset */
    float resultTime; /* ocean time of the results held; -1000 when none */
    uint32_t ready; /* 1 when the samples are valid */
} SVWaveQueryInfo;

/* One result: the ocean surface over the point's x and z. */
typedef struct SVWaveSample {
    float height; /* world y of the surface */
    float verticalVelocity; /* m/s, against the ocean's previous step */
    float normalX; /* horizontal parts of the unit surface normal */
    float normalZ;
} SVWaveSample;

/* "Solvarin.WaveQueries" version 1: at most four queries per scene, all on one ocean body, 1 to 128 points
   each; results arrive a frame or more after submitPoints. */
typedef struct SVWaveQueriesService {
    uint32_t size; /* 48 */
    uint32_t version;
    uint64_t (*createQuery)(uint64_t owner, SVComponentHandle component, uint64_t body); /* id, 0 refused */
    int32_t (*submitPoints)(uint64_t caller, uint64_t query, const SVVec3* points, uint32_t count);
    /* 1 read, 0 capacity below the point count (info still filled), -1 refused. */
    int32_t (*readResults)(uint64_t caller, uint64_t query, SVWaveQueryInfo* info, SVWaveSample* samples,
        uint32_t capacity);
    int32_t (*resetQuery)(uint64_t caller, uint64_t query);
    int32_t (*releaseQuery)(uint64_t caller, uint64_t query);
} SVWaveQueriesService;

SV_STATIC_ASSERT(sizeof(SVWaterSurfaceState) == 8 && sizeof(SVWaterDescription) == 16
        && sizeof(SVWaterSurfaceImpact) == 16 && sizeof(SVWaterRegionSample) == 16
        && offsetof(SVWaterRegionSample, inside) == 12,
    "module ABI: water records");
SV_STATIC_ASSERT(sizeof(SVWaterSurfacesService) == 32 && sizeof(SVWaterDescriptionsService) == 16
        && offsetof(SVWaterRegionsService, sampleRegion) == 32 && sizeof(SVWaterRegionsService) == 40,
    "module ABI: water service tables");
SV_STATIC_ASSERT(sizeof(SVWaterDisplacer) == 164 && offsetof(SVWaterDisplacer, transform) == 8
        && offsetof(SVWaterDisplacer, extents) == 72 && offsetof(SVWaterDisplacer, parameters) == 84
        && offsetof(SVWaterDisplacer, weights) == 96 && sizeof(SVWaterDisplacersService) == 24,
    "module ABI: water displacer records");
SV_STATIC_ASSERT(sizeof(SVWaveQueryInfo) == 24 && offsetof(SVWaveQueryInfo, resultTime) == 16
        && sizeof(SVWaveSample) == 16 && sizeof(SVWaveQueriesService) == 48,
    "module ABI: wave query records");

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* SOLVARIN_MODULE_H */
