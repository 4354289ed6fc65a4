/* Game-module boundary, world family: gameplay noise, hierarchy and transforms, input, saves, scenes,
   quests, the cinematic overlay, assets, prefabs and world facilities. Plain C, like SolvarinModule.h. */
#ifndef SOLVARIN_WORLD_H
#define SOLVARIN_WORLD_H

#include "SolvarinModuleCore.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Gameplay noise ---- */

/* "Solvarin.GameplayNoise" version 1: publishes a noise creatures can hear; kind 1 to 4, radius in
   (0, 1000000]. Answers 1, or 0 when refused. */
typedef struct SVGameplayNoiseService {
    uint32_t size; /* 16 */
    uint32_t version;
    int32_t (*publishNoise)(uint64_t owner, uint64_t source, uint32_t kind, SVVec3 position, float radius);
} SVGameplayNoiseService;
SV_STATIC_ASSERT(sizeof(SVGameplayNoiseService) == 16, "module ABI: SVGameplayNoiseService is 16 bytes");

/* ---- Hierarchy and transforms ---- */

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
   needed count or length, NUL included, still stored), 1 done; a null buffer with capacity 0 asks the
   size. */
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

/* ---- Input ---- */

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

SV_STATIC_ASSERT(
    sizeof(SVInputBinding) == 16 && sizeof(SVActionState) == 16, "module ABI: input binding records");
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

/* ---- Saves ---- */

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
    int32_t (*readListing)(
        uint64_t owner, uint64_t request, SVSaveMetadata* entries, size_t capacity, size_t* count);
} SVSavesService;

SV_STATIC_ASSERT(
    sizeof(SVSaveSection) == 32 && offsetof(SVSaveSection, data) == 16, "module ABI: SVSaveSection");
SV_STATIC_ASSERT(sizeof(SVSaveOptions) == 56 && offsetof(SVSaveOptions, clock) == 32
        && offsetof(SVSaveOptions, sections) == 40 && offsetof(SVSaveOptions, sectionCount) == 48,
    "module ABI: SVSaveOptions layout");
SV_STATIC_ASSERT(sizeof(SVSaveRequestInfo) == 1408 && offsetof(SVSaveRequestInfo, requestId) == 16
        && offsetof(SVSaveRequestInfo, metadata) == 24 && offsetof(SVSaveRequestInfo, message) == 1152,
    "module ABI: SVSaveRequestInfo layout");
SV_STATIC_ASSERT(sizeof(SVSavesService) == 72, "module ABI: SVSavesService is 8 bytes plus 8 per slot");

/* ---- Scenes ---- */

/* "Solvarin.Scenes" version 1: replace the playing scene by another scene of the project in the next
   frame. */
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

/* ---- Quests ---- */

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

/* "Solvarin.QuestFacts" version 1: how often the event was emitted with the value (an empty value: with
   any). */
typedef struct SVQuestFactsService {
    uint32_t size; /* 16 */
    uint32_t version;
    int32_t (*readQuestFact)(uint64_t owner, const char* event, const char* value, int32_t* count);
} SVQuestFactsService;

SV_STATIC_ASSERT(sizeof(SVQuestsService) == 48 && offsetof(SVQuestsService, emitQuestEventCount) == 32
        && offsetof(SVQuestsService, requestQuestStart) == 40 && sizeof(SVQuestFactsService) == 16,
    "module ABI: SVQuestsService and SVQuestFactsService are 8 bytes plus 8 per slot");

/* ---- Cinematic overlay ---- */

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
    /* -1 refused; 1 with *length (NUL included) for a null buffer or a copied caption; 0 when it does
       not fit. */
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

/* ---- Asset catalog and prefabs ---- */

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

SV_STATIC_ASSERT(sizeof(SVAssetInfo) == 4268 && offsetof(SVAssetInfo, id) == 8
        && offsetof(SVAssetInfo, path) == 169 && offsetof(SVAssetInfo, reserved) == 4265,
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

/* ---- World facilities, environment lighting, audio levels, light output, scene optics, visibility ---- */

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
    int32_t (*findComponent)(
        uint64_t owner, uint64_t target, uint32_t kind, SVComponentHandle* out, int32_t* enabled);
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
    int32_t (*readRendererVisibility)(
        uint64_t owner, uint64_t target, SVComponentHandle* out, int32_t* visible);
    int32_t (*setRendererVisibility)(uint64_t owner, SVComponentHandle renderer, int32_t visible);
    int32_t (*setRendererVisibilityRelaxed)(uint64_t owner, SVComponentHandle renderer, int32_t visible);
} SVStaticVisibilityService;

SV_STATIC_ASSERT(sizeof(SVSceneLightMix) == 44 && offsetof(SVSceneLightMix, ambientVisibility) == 24
        && offsetof(SVSceneLightMix, fogColor) == 28 && offsetof(SVSceneLightMix, flags) == 40
        && sizeof(SVPortalInfo) == 28 && offsetof(SVPortalInfo, open) == 24
        && sizeof(SVEnvironmentLighting) == 12 && sizeof(SVSceneOptics) == 32
        && offsetof(SVSceneOptics, dofFocusDistance) == 16,
    "module ABI: world facility, environment and optics records");
SV_STATIC_ASSERT(sizeof(SVWorldFacilitiesService) == 112
        && offsetof(SVWorldFacilitiesService, emitQuestEvent) == 104
        && sizeof(SVEnvironmentLightingService) == 32 && sizeof(SVAmbienceMixService) == 24
        && sizeof(SVAudioSourceLevelsService) == 32 && sizeof(SVLightOutputService) == 24
        && sizeof(SVSceneOpticsService) == 64 && offsetof(SVSceneOpticsService, readSceneOpticsRelaxed) == 56
        && sizeof(SVStaticVisibilityService) == 32,
    "module ABI: world facility, environment and optics service tables");

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* SOLVARIN_WORLD_H */
