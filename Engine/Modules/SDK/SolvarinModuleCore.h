/* The core of the game-module boundary: the catalog and loader records, the host table and its core
   tables, component descriptors, reflected fields and the registration queries. Plain C (C11 and C++20),
   no engine include; modules include SolvarinModule.h, which gathers this header and every family. */
#ifndef SOLVARIN_MODULE_CORE_H
#define SOLVARIN_MODULE_CORE_H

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

/* ---- Loader records: module query, project services, manifests ---- */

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

SV_STATIC_ASSERT(
    sizeof(SVProjectServiceDescriptor) == 32, "module ABI: SVProjectServiceDescriptor is 32 bytes");
SV_STATIC_ASSERT(offsetof(SVProjectServiceDescriptor, id) == 8
        && offsetof(SVProjectServiceDescriptor, table) == 16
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

/* ---- Host core records and the host table ---- */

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
SV_STATIC_ASSERT(
    sizeof(SVTransform) == 36 && sizeof(SVWorldTransform) == 40, "module ABI: transform records");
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

/* ---- Host core tables: world, physics, time, assets and project services ---- */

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

/* "Solvarin.Assets" version 1: project-relative paths; readAsset with a null buffer and capacity 0 asks
   the size. */
typedef struct SVAssetsService {
    uint32_t size; /* 24 */
    uint32_t version;
    int32_t (*assetExists)(uint64_t owner, const char* relativePath);
    int32_t (*readAsset)(
        uint64_t owner, const char* relativePath, void* buffer, uint64_t capacity, uint64_t* size);
} SVAssetsService;

/* "Solvarin.ProjectServices" version 1: a table another module of the project registered. */
typedef struct SVProjectServicesService {
    uint32_t size; /* 16 */
    uint32_t version;
    const void* (*projectService)(uint64_t owner, const char* id, uint32_t version, uint64_t minimumSize);
} SVProjectServicesService;

SV_STATIC_ASSERT(sizeof(SVHostAPI) == 72 && sizeof(SVWorldService) == 72 && sizeof(SVPhysicsService) == 48
        && sizeof(SVTimeService) == 16 && sizeof(SVAssetsService) == 24
        && sizeof(SVProjectServicesService) == 16,
    "module ABI: host core tables are 8 bytes plus 8 per slot");

/* ---- Components: state, lifetimes, policies, actions, presentation sessions and entity parameters ---- */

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

/* "Solvarin.ComponentActions" version 4: as version 2 (native actions included), and the actor actions a
   component declares count too; an invoke prefers the component's actor action of that name. A plain
   component action given a non-zero actor answers 0. */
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
    int32_t (*invokeActionWithArgument)(
        uint64_t owner, SVComponentHandle component, const char* name, uint64_t actor);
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
    int32_t (*findPresentationSession)(
        uint64_t owner, uint64_t target, const char* name, SVComponentHandle* out);
    /* A non-zero subject must be a living entity of the component's scene that is not editor-only. */
    int32_t (*beginPresentationSession)(uint64_t owner, SVComponentHandle target, uint64_t subject);
    int32_t (*tickPresentationSession)(uint64_t owner, SVComponentHandle target, float dt);
    int32_t (*endPresentationSession)(uint64_t owner, SVComponentHandle target);
} SVPresentationSessionsService;

SV_STATIC_ASSERT(sizeof(SVPresentationSessionsService) == 40
        && offsetof(SVPresentationSessionsService, endPresentationSession) == 32,
    "module ABI: SVPresentationSessionsService is 8 bytes plus 8 per slot");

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
SV_STATIC_ASSERT(offsetof(SVComponentDescriptor, fieldCount) == 24
        && offsetof(SVComponentDescriptor, fields) == 32 && offsetof(SVComponentDescriptor, create) == 40
        && offsetof(SVComponentDescriptor, update) == 96 && offsetof(SVComponentDescriptor, poll) == 128
        && offsetof(SVComponentDescriptor, postAnimationUpdate) == 136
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

/* solvarin_presentation_sessions_query (1). The engine reads no answer from a step: a session begun
   runs until it is ended, or until its component can no longer run it. */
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

/* The shapes of registration entries by callback count: head, then that many pointers. Every family's
   registration records keep one of these layouts with named, typed callbacks. */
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

typedef struct SVCheckpointProvider {
    uint32_t size; /* 40 */
    uint32_t reserved;
    const char* component;
    const char* field; /* a runtime-only reflected record field */
    SVModuleFn capture;
    SVModuleFn restore;
} SVCheckpointProvider;

typedef struct SVCapability1 {
    uint32_t size; /* 24 */
    uint32_t reserved;
    const char* component;
    SVModuleFn function;
} SVCapability1;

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
SV_STATIC_ASSERT(sizeof(SVCheckpointProvider) == 40 && offsetof(SVCheckpointProvider, field) == 16
        && offsetof(SVCheckpointProvider, restore) == 32,
    "module ABI: checkpoint provider entries");

/* ---- Checkpoint mappings, aliases, imports and scene authoring aliases ---- */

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
SV_STATIC_ASSERT(sizeof(SVCheckpointFieldMapping) == 16 && sizeof(SVCheckpointMapping) == 32
        && sizeof(SVCheckpointAlias) == 32 && offsetof(SVCheckpointMapping, pairs) == 24,
    "module ABI: checkpoint mapping and alias entries");
SV_STATIC_ASSERT(
    sizeof(SVVec3) == 12 && sizeof(SVCheckpointImport) == 40 && offsetof(SVCheckpointImport, import) == 32,
    "module ABI: SVCheckpointImport layout");
SV_STATIC_ASSERT(sizeof(SVSceneAuthoringAlias) == 40 && sizeof(SVSceneAuthoringAliasV3) == 48
        && offsetof(SVSceneAuthoringAlias, fieldCount) == 24 && offsetof(SVSceneAuthoringAlias, fields) == 32
        && offsetof(SVSceneAuthoringAliasV3, defaults) == 40,
    "module ABI: scene authoring alias entries");

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* SOLVARIN_MODULE_CORE_H */
