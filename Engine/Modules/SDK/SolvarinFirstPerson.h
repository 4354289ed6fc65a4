/* Game-module boundary, first-person family: locomotion settings, legacy inventory, firearms,
   viewmodels and player controls, the first-person registrations, and the equipment policy: the records
   the first-person controller exchanges with the project service its `equipmentSelectionService` names,
   and that service's capability tables. Plain C, like SolvarinModule.h. Every equipment-policy version
   is a table of its own beginning with an SVServiceTableHeader; every entry may be null. Entries that
   take a host get the host table first and the owner (the player entity's module handle) second. */
#ifndef SOLVARIN_FIRST_PERSON_H
#define SOLVARIN_FIRST_PERSON_H

#include "SolvarinModuleCore.h"
#include "SolvarinPhysics.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Locomotion settings ---- */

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
    int32_t (*removeInventoryItem)(
        uint64_t owner, SVComponentHandle inventory, const char* id, int32_t count);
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

/* "Solvarin.LegacyViewmodels" versions 1 (40 bytes) and 2 (48 bytes, with settleViewmodel). Weights 0
   to 1. */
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
SV_STATIC_ASSERT(sizeof(SVLegacyInventoryService) == 40
        && offsetof(SVLegacyInventoryService, removeInventoryItem) == 32
        && sizeof(SVLegacyFirearmAttachmentsService) == 32 && sizeof(SVLegacyAmmunitionService) == 32
        && sizeof(SVLegacyViewmodelsService) == 48
        && offsetof(SVLegacyViewmodelsService, settleViewmodel) == 40,
    "module ABI: legacy equipment tables are 8 bytes plus 8 per slot");

/* ---- Legacy player controls ---- */

#define SV_PLAYER_CONTROL_FIRST_PERSON 1u /* the FirstPersonController */
#define SV_PLAYER_CONTROL_DRIVER 2u       /* the one module component declaring "interaction.clear" */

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
SV_STATIC_ASSERT(sizeof(SVLegacyPlayerControlsService) == 64
        && offsetof(SVLegacyPlayerControlsService, traversalFootstep) == 32
        && offsetof(SVLegacyPlayerControlsService, adoptCameraLookRelaxed) == 56
        && sizeof(SVCharacterCapsulesService) == 40,
    "module ABI: player control and capsule tables are 8 bytes plus 8 per slot");

/* ---- First-person registrations ---- */

/* solvarin_first_person_views_query: `view` is int (*)(void* instance, the controller's view settings* out),
   1 for a filled record; the record belongs to the first-person controller. */
typedef struct SVFirstPersonViewRegistration {
    uint32_t size; /* 24 */
    uint32_t reserved;
    const char* component;
    SVModuleFn view;
} SVFirstPersonViewRegistration;

/* The first-person locomotion provider's callback: 1 answers a filled record. */
typedef int (*SVFirstPersonLocomotionFn)(void* instance, SVFirstPersonLocomotionSettings* out);
/* solvarin_first_person_locomotion_query */
typedef struct SVFirstPersonLocomotionRegistration {
    uint32_t size; /* 24 */
    uint32_t reserved;
    const char* component;
    SVFirstPersonLocomotionFn locomotion;
} SVFirstPersonLocomotionRegistration;

SV_STATIC_ASSERT(sizeof(SVFirstPersonViewRegistration) == 16 + 1 * sizeof(SVModuleFn)
        && offsetof(SVFirstPersonViewRegistration, view) == 16 + 0 * sizeof(SVModuleFn),
    "module ABI: SVFirstPersonViewRegistration keeps the layout of its callback array");
SV_STATIC_ASSERT(sizeof(SVFirstPersonLocomotionRegistration) == 16 + 1 * sizeof(SVModuleFn)
        && offsetof(SVFirstPersonLocomotionRegistration, locomotion) == 16 + 0 * sizeof(SVModuleFn),
    "module ABI: SVFirstPersonLocomotionRegistration keeps the layout of its callback array");

typedef SVCheckpointProvider SVFirstPersonLocomotionCheckpointRegistration;
/* solvarin_first_person_locomotion_checkpoints_query */

/* ---- Records ---- */

typedef struct SVPlayerEquipmentViewmodelSample {
    uint32_t armed;
    float aimBlend;
    float aimFov;
    float lookScale;
} SVPlayerEquipmentViewmodelSample;
SV_STATIC_ASSERT(sizeof(SVPlayerEquipmentViewmodelSample) == 16, "module ABI: 16-byte viewmodel sample");

typedef struct SVPlayerEquipmentViewInput {
    uint32_t size;
    uint32_t armed;
    float cameraFov;
    float armedCameraFov;
    float fov;
    float aimBlend;
    float armedViewMotionScale;
} SVPlayerEquipmentViewInput;
SV_STATIC_ASSERT(sizeof(SVPlayerEquipmentViewInput) == 28, "module ABI: 28-byte view input");

typedef struct SVPlayerEquipmentViewResult {
    uint32_t size;
    float fov;
    float motionScale;
} SVPlayerEquipmentViewResult;
SV_STATIC_ASSERT(sizeof(SVPlayerEquipmentViewResult) == 12, "module ABI: 12-byte view result");

typedef struct SVPlayerEffectSample {
    uint32_t size;
    uint32_t kind;
    uint8_t data[24];
    float value;
    uint8_t reserved[8];
} SVPlayerEffectSample;
SV_STATIC_ASSERT(sizeof(SVPlayerEffectSample) == 44, "module ABI: 44-byte effect sample");

typedef struct SVPlayerEquipmentActionInput {
    SVComponentHandle equipment;
    float aim[3];
    float fireCooldown;
    float fireInterval;
    uint32_t fireHeld;
    uint32_t fireHeldBefore;
    uint32_t reloadPressed;
} SVPlayerEquipmentActionInput;
SV_STATIC_ASSERT(sizeof(SVPlayerEquipmentActionInput) == 48, "module ABI: 48-byte action input");

typedef struct SVPlayerEquipmentActionResult {
    uint32_t actions;
    float fireCooldown;
} SVPlayerEquipmentActionResult;
SV_STATIC_ASSERT(sizeof(SVPlayerEquipmentActionResult) == 8, "module ABI: 8-byte action result");

typedef struct SVPlayerEquipmentTuning {
    float fireInterval;
    float range;
    float strength;
    uint32_t layerMask;
    uint32_t includeTriggers;
} SVPlayerEquipmentTuning;
SV_STATIC_ASSERT(sizeof(SVPlayerEquipmentTuning) == 20, "module ABI: 20-byte equipment tuning");

typedef struct SVPlayerEquipmentCycleInput {
    uint64_t body;
    uint64_t active;
    float dt;
    uint32_t reserved;
} SVPlayerEquipmentCycleInput;
SV_STATIC_ASSERT(sizeof(SVPlayerEquipmentCycleInput) == 24, "module ABI: 24-byte cycle input");

typedef struct SVPlayerEquipmentCycleResult {
    uint32_t decision;
    uint32_t reserved;
    SVComponentHandle component;
} SVPlayerEquipmentCycleResult;
SV_STATIC_ASSERT(sizeof(SVPlayerEquipmentCycleResult) == 24, "module ABI: 24-byte cycle result");

/* Footstep presentation input; 60 bytes of fields and tail padding. */
typedef struct SVPlayerFootstepSample {
    uint64_t body;
    float position[3];
    float velocity[3];
    float dt;
    float walkSpeed;
    float standingHeight;
    float capsuleHeight;
    uint32_t hasController;
    uint32_t grounded;
    uint32_t enableFootsteps;
} SVPlayerFootstepSample;
SV_STATIC_ASSERT(sizeof(SVPlayerFootstepSample) == 64, "module ABI: 64-byte footstep sample");

typedef struct SVPlayerHealthViewInput {
    uint32_t kind;
    float dt;
    uint64_t health;
    uint64_t revision;
    float damage;
    float toSource[3];
    float forward[3];
    float right[3];
    float cameraPosition[3];
    float cameraRotation[4];
    uint32_t reserved;
} SVPlayerHealthViewInput;
SV_STATIC_ASSERT(sizeof(SVPlayerHealthViewInput) == 96, "module ABI: 96-byte health view input");

typedef struct SVPlayerHealthViewSample {
    float offset[3];
    float roll;
    float deadPosition[3];
    float deadRotation[4];
    float deadBlend;
} SVPlayerHealthViewSample;
SV_STATIC_ASSERT(sizeof(SVPlayerHealthViewSample) == 48, "module ABI: 48-byte health view sample");

SV_STATIC_ASSERT(offsetof(SVPlayerFootstepSample, position) == 8
        && offsetof(SVPlayerFootstepSample, velocity) == 20 && offsetof(SVPlayerFootstepSample, dt) == 32
        && offsetof(SVPlayerFootstepSample, capsuleHeight) == 44
        && offsetof(SVPlayerFootstepSample, hasController) == 48
        && offsetof(SVPlayerFootstepSample, enableFootsteps) == 56,
    "module ABI: footstep sample layout");
SV_STATIC_ASSERT(offsetof(SVPlayerHealthViewInput, health) == 8
        && offsetof(SVPlayerHealthViewInput, damage) == 24
        && offsetof(SVPlayerHealthViewInput, toSource) == 28
        && offsetof(SVPlayerHealthViewInput, forward) == 40 && offsetof(SVPlayerHealthViewInput, right) == 52
        && offsetof(SVPlayerHealthViewInput, cameraPosition) == 64
        && offsetof(SVPlayerHealthViewInput, cameraRotation) == 76
        && offsetof(SVPlayerHealthViewInput, reserved) == 92,
    "module ABI: health view input layout");
SV_STATIC_ASSERT(offsetof(SVPlayerHealthViewSample, roll) == 12
        && offsetof(SVPlayerHealthViewSample, deadPosition) == 16
        && offsetof(SVPlayerHealthViewSample, deadRotation) == 28
        && offsetof(SVPlayerHealthViewSample, deadBlend) == 44,
    "module ABI: health view sample layout");
SV_STATIC_ASSERT(offsetof(SVPlayerEffectSample, value) == 32
        && offsetof(SVPlayerEquipmentActionInput, fireCooldown) == 28
        && offsetof(SVPlayerEquipmentCycleResult, component) == 8,
    "module ABI: effect, action and cycle record layout");

/* Handed to the policy's locomotion entry (76 bytes). */
typedef struct SVFirstPersonLocomotionInput {
    uint32_t size;
    /* 1 sprint held, 2 jump pressed, 4 crouch held, 8 sprint enabled, 16 crouch */
    /* enabled, 32 crouch handling active, 64 no headroom to stand. */
    uint32_t flags;
    float moveX;
    float moveY;
    float dt;
    float walkSpeed;
    float sprintMultiplier;
    float crouchMovementSpeed;
    float standingHeight;
    float crouchHeight;
    float radius;
    float eyeHeight;
    float crouchEyeHeight;
    float crouchSpeed;
    float crouchTransitionDuration;
    float capsuleHeight;
    float currentEyeHeight;
    float crouchWeight;
    float crouchVelocity;
} SVFirstPersonLocomotionInput;
SV_STATIC_ASSERT(sizeof(SVFirstPersonLocomotionInput) == 76, "module ABI: 76-byte locomotion input");

/* One frame's locomotion (44 bytes); from a module, kept only when every field passes. */
typedef struct SVFirstPersonLocomotionResult {
    uint32_t size;
    float moveX;
    float moveY;
    float speed;
    float capsuleHeight;
    float eyeHeight;
    float crouchWeight;
    float crouchVelocity;
    uint32_t jump;
    uint32_t sprinting;
    uint32_t sprintIntent;
} SVFirstPersonLocomotionResult;
SV_STATIC_ASSERT(sizeof(SVFirstPersonLocomotionResult) == 44, "module ABI: 44-byte locomotion result");

typedef struct SVFirstPersonShakeInput {
    float time;
    float duration;
    float intensity;
} SVFirstPersonShakeInput;
SV_STATIC_ASSERT(sizeof(SVFirstPersonShakeInput) == 12, "module ABI: 12-byte shake input");

/* Position offset and pitch, yaw, roll; every value finite with magnitude at most 16. */
typedef struct SVFirstPersonShakeSample {
    float x, y, z;
    float pitch, yaw, roll;
} SVFirstPersonShakeSample;
SV_STATIC_ASSERT(sizeof(SVFirstPersonShakeSample) == 24, "module ABI: 24-byte shake sample");

typedef struct SVFirstPersonFocusInput {
    float offsetX, offsetY, offsetZ;
    float elapsed;
    float duration;
    float dt;
    float pitch;
    float yaw;
    float kick;
    uint32_t valid;
} SVFirstPersonFocusInput;
SV_STATIC_ASSERT(sizeof(SVFirstPersonFocusInput) == 40, "module ABI: 40-byte focus input");

typedef struct SVFirstPersonFocusSample {
    float pitch;
    float yaw;
    float kick;
} SVFirstPersonFocusSample;
SV_STATIC_ASSERT(sizeof(SVFirstPersonFocusSample) == 12, "module ABI: 12-byte focus sample");

/* ---- Viewmodel animation: clip and animator-graph roles ---- */

/* Roles in map order: idle, walk, run, left strafe, right strafe, left strafe walk, right strafe
   walk, fire, reload. */
typedef struct SVPlayerEquipmentClipQuery {
    uint32_t size;
    uint32_t armed;
    uint64_t clipCount;
    /* clipCount zero-terminated names; null for a missing clip. */
    const char* const* clipNames;
} SVPlayerEquipmentClipQuery;
SV_STATIC_ASSERT(sizeof(SVPlayerEquipmentClipQuery) == 24, "module ABI: 24-byte clip query");

/* Indices are preset to -1; the module writes its size. */
typedef struct SVPlayerEquipmentClipMap {
    uint32_t size;
    int32_t clips[9];
} SVPlayerEquipmentClipMap;
SV_STATIC_ASSERT(sizeof(SVPlayerEquipmentClipMap) == 40, "module ABI: 40-byte clip map");

typedef struct SVPlayerEquipmentGraphQuery {
    uint32_t size;
    uint32_t stateCount;
    uint32_t parameterCount;
    uint32_t reserved;
    const char* const* stateNames;
    const char* const* parameterNames;
} SVPlayerEquipmentGraphQuery;
SV_STATIC_ASSERT(sizeof(SVPlayerEquipmentGraphQuery) == 32, "module ABI: 32-byte graph query");

/* States in role order, then the speed, moving, fire trigger and reload trigger parameters; all
   preset to -1, the module writes its size. */
typedef struct SVPlayerEquipmentGraphMap {
    uint32_t size;
    int32_t states[9];
    int32_t parameters[4];
} SVPlayerEquipmentGraphMap;
SV_STATIC_ASSERT(sizeof(SVPlayerEquipmentGraphMap) == 56, "module ABI: 56-byte graph map");

typedef int32_t (*SVPlayerClipMapFn)(const SVPlayerEquipmentClipQuery* in, SVPlayerEquipmentClipMap* out);
typedef int32_t (*SVPlayerGraphMapFn)(const SVPlayerEquipmentGraphQuery* in, SVPlayerEquipmentGraphMap* out);

/* ---- Capability tables by version, with the least byte size the controller accepts ---- */

typedef int32_t (*SVPlayerViewSampleFn)(
    const SVPlayerEquipmentViewInput* in, SVPlayerEquipmentViewResult* out);

/* Versions 2 (32 bytes) and 3 (40 bytes): the equipment view; version 3's first entries win. */
typedef struct SVPlayerEquipmentViewTable {
    SVServiceTableHeader header;
    SVPlayerViewSampleFn viewSample;
    SVPlayerClipMapFn clipMap;
    SVPlayerGraphMapFn graphMap; /* version 3 only */
} SVPlayerEquipmentViewTable;

/* Version 4 (16): per-phase step; 1 create, 2 each frame, 3 death. */
typedef struct SVPlayerEquipmentStepTable {
    SVServiceTableHeader header;
    void (*step)(const SVHostAPI* host, uint64_t owner, uint32_t phase, float dt);
} SVPlayerEquipmentStepTable;

/* Version 5 (16): footsteps; phase 1 each frame, 2 one traversal step, 3 stop. */
typedef struct SVPlayerFootstepTable {
    SVServiceTableHeader header;
    void (*footstep)(
        const SVHostAPI* host, uint64_t owner, uint32_t phase, const SVPlayerFootstepSample* sample);
} SVPlayerFootstepTable;

/* Version 6 (16): health view; 1 with an answer. */
typedef struct SVPlayerHealthViewTable {
    SVServiceTableHeader header;
    int32_t (*healthView)(const SVHostAPI* host, uint64_t owner, const SVPlayerHealthViewInput* in,
        SVPlayerHealthViewSample* out);
} SVPlayerHealthViewTable;

/* Version 7 (16): equipment selection each frame; 0 no answer. */
typedef struct SVPlayerEquipmentCycleTable {
    SVServiceTableHeader header;
    int32_t (*cycle)(const SVHostAPI* host, uint64_t owner, const SVPlayerEquipmentCycleInput* in,
        SVPlayerEquipmentCycleResult* out);
} SVPlayerEquipmentCycleTable;

/* Version 8 (16): fire and reload decisions; 1 with action bits. */
typedef struct SVPlayerEquipmentActionsTable {
    SVServiceTableHeader header;
    int32_t (*actions)(const SVHostAPI* host, uint64_t owner, const SVPlayerEquipmentActionInput* in,
        SVPlayerEquipmentActionResult* out);
} SVPlayerEquipmentActionsTable;

/* Version 9 (32): viewmodel sample (kind 0 state, 1 hip, 2 aim), movement, recoil. */
typedef struct SVPlayerViewmodelTable {
    SVServiceTableHeader header;
    int32_t (*viewmodel)(const SVHostAPI* host, uint64_t owner, uint64_t equipmentEntity,
        uint64_t equipmentComponent, uint32_t kind, SVPlayerEquipmentViewmodelSample* out);
    void (*movement)(const SVHostAPI* host, uint64_t owner, uint64_t equipmentEntity,
        uint64_t equipmentComponent, int32_t sprintIntent, float moveX, float moveY);
    SVModuleFn recoil;
} SVPlayerViewmodelTable;

/* Version 11 (24): the first equipment for the body (1 with a component) and the death equipment
   (phase 1 at death, 2 each dead frame with the dead camera blend, 3 release). */
typedef struct SVPlayerEquipmentBindingTable {
    SVServiceTableHeader header;
    int32_t (*initial)(const SVHostAPI* host, uint64_t owner, uint64_t body, SVComponentHandle* out);
    void (*deathEquipment)(const SVHostAPI* host, uint64_t owner, uint64_t equipmentEntity,
        uint64_t equipmentComponent, uint32_t phase, float value);
} SVPlayerEquipmentBindingTable;

/* Version 13 (16): effect events 1 start, 2 frame, 3 stop, 4 fire. */
typedef struct SVPlayerEffectTable {
    SVServiceTableHeader header;
    int32_t (*effect)(const SVHostAPI* host, uint64_t owner, const SVPlayerEffectSample* sample);
} SVPlayerEffectTable;

/* Version 14 (24): camera shake and damage look, without a host; 1 with an answer. */
typedef struct SVFirstPersonCameraTable {
    SVServiceTableHeader header;
    int32_t (*environment)(const SVFirstPersonShakeInput* in, SVFirstPersonShakeSample* out);
    int32_t (*focus)(const SVFirstPersonFocusInput* in, SVFirstPersonFocusSample* out);
} SVFirstPersonCameraTable;

/* Version 15 (16): locomotion; 1 with a result. */
typedef struct SVFirstPersonLocomotionTable {
    SVServiceTableHeader header;
    int32_t (*locomotion)(const SVHostAPI* host, uint64_t owner, const SVFirstPersonLocomotionInput* in,
        SVFirstPersonLocomotionResult* out);
} SVFirstPersonLocomotionTable;

/* Version 20 (16): equipment tuning; 1 with a record. */
typedef struct SVPlayerEquipmentTuningTable {
    SVServiceTableHeader header;
    int32_t (*tuning)(const SVHostAPI* host, uint64_t owner, SVPlayerEquipmentTuning* out);
} SVPlayerEquipmentTuningTable;

SV_STATIC_ASSERT(sizeof(SVPlayerEquipmentViewTable) == 32 && sizeof(SVPlayerEquipmentStepTable) == 16
        && sizeof(SVPlayerViewmodelTable) == 32 && sizeof(SVPlayerEquipmentBindingTable) == 24
        && sizeof(SVFirstPersonCameraTable) == 24 && sizeof(SVPlayerEquipmentTuningTable) == 16,
    "module ABI: equipment policy tables are 8 bytes plus 8 per entry");

/* ---- First-person fire: recoil, muzzle, shot, impact and blood presentation ---- */

/* Answer of the version 9 `recoil` entry: kicks within pi (offsets within 2), limits 0 to pi
   (offsets 0 to 2), recovery rates 0.01 to 120 per second. One failed test refuses it whole. */
typedef struct SVPlayerEquipmentRecoil {
    float pitchKick, yawKick, rollKick;
    float pitchLimit, yawLimit, rollLimit;
    float offsetKick[3];
    float offsetLimit[3];
    float angleRecovery;
    float offsetRecovery;
} SVPlayerEquipmentRecoil;
SV_STATIC_ASSERT(sizeof(SVPlayerEquipmentRecoil) == 56, "module ABI: 56-byte recoil");

typedef int32_t (*SVPlayerRecoilFn)(const SVHostAPI* host, uint64_t owner, uint64_t equipmentEntity,
    uint64_t equipmentComponent, uint32_t sequence, SVPlayerEquipmentRecoil* out);

/* The weapon root, its muzzle anchor and mesh (module entity handles) and up to three texture ids. */
typedef struct SVFirstPersonMuzzleBinding {
    uint64_t root;
    uint64_t anchor;
    uint64_t mesh;
    const char* textures[3];
} SVFirstPersonMuzzleBinding;
SV_STATIC_ASSERT(sizeof(SVFirstPersonMuzzleBinding) == 48, "module ABI: 48-byte muzzle binding");

typedef struct SVFirstPersonMuzzle {
    float color[3];   /* each 0 to 16 */
    float size[2];    /* each 0.001 to 2 */
    float rotation;   /* magnitude at most 2 pi */
    float duration;   /* 0.001 to 1 s */
    float strength;   /* 0 to 16 */
    float blend;      /* 0 to 1 */
    uint32_t texture; /* 0 to 2 */
    uint32_t flag;    /* 0 or 1 */
} SVFirstPersonMuzzle;
SV_STATIC_ASSERT(sizeof(SVFirstPersonMuzzle) == 44, "module ABI: 44-byte muzzle");

typedef struct SVFirstPersonShotRequest {
    float aim[3];
    float range;
    float strength;
    uint32_t reserved;
    uint64_t impactCounter;
} SVFirstPersonShotRequest;
SV_STATIC_ASSERT(sizeof(SVFirstPersonShotRequest) == 32, "module ABI: 32-byte shot request");

/* One traced contact; zeroed before the trace and on a failure. */
typedef struct SVFirstPersonContact {
    uint32_t contact; /* 1-based */
    uint32_t region;
    uint32_t surface;
    uint32_t critical;
    uint64_t runtimeEntity; /* the entity owning the hit damage runtime; 0 without one */
    float point[3];
    float normal[3];
    float distance;
} SVFirstPersonContact;
SV_STATIC_ASSERT(sizeof(SVFirstPersonContact) == 56, "module ABI: 56-byte contact");

/* The module's damage of one contact; the wound flag is 1 whenever the fourth value is not 0. */
typedef struct SVFirstPersonImpact {
    float damage;
    float values[4];
    uint32_t wound;
} SVFirstPersonImpact;
SV_STATIC_ASSERT(sizeof(SVFirstPersonImpact) == 24, "module ABI: 24-byte impact");

/* What a `shot` entry calls back; `shot` is the context it was handed. Valid only during that call. */
typedef struct SVFirstPersonShotHost {
    uint32_t (*trace)(void* shot, float dx, float dy, float dz, float radius, SVFirstPersonContact* out);
    uint32_t (*prepare)(void* shot, uint32_t contact, const SVFirstPersonImpact* impact);
    uint32_t (*commit)(void* shot, uint32_t contact);
    uint32_t (*impactAudio)(void* shot, uint32_t contact, uint32_t kind);
} SVFirstPersonShotHost;

typedef struct SVFirstPersonWorldImpact {
    uint32_t size;
    uint32_t surface;
    float point[3];
    float normal[3];
    float direction[3];
    float first;
    float third;
} SVFirstPersonWorldImpact;
SV_STATIC_ASSERT(sizeof(SVFirstPersonWorldImpact) == 52, "module ABI: 52-byte world impact");

typedef struct SVFirstPersonCharacterImpact {
    uint32_t size;
    int32_t region;
    uint64_t character;
    float point[3];
    float normal[3];
    float direction[3];
    float first;
    float third;
    uint32_t lethal;
} SVFirstPersonCharacterImpact;
SV_STATIC_ASSERT(sizeof(SVFirstPersonCharacterImpact) == 64, "module ABI: 64-byte character impact");

typedef struct SVPlayerBloodContact {
    uint32_t size;
    int32_t region;
    uint64_t character; /* 0 for a flesh surface of the world */
    uint64_t shot;      /* the shot number when non-zero, else the impact number */
    float point[3];
    float normal[3];
    float direction[3];
    float first;
    float third;
    uint32_t lethal;
    uint32_t wound;
    uint32_t reserved;
} SVPlayerBloodContact;
SV_STATIC_ASSERT(sizeof(SVPlayerBloodContact) == 80, "module ABI: 80-byte blood contact");

typedef struct SVFirstPersonBloodRupture {
    SVPlayerBloodContact contact;
    uint64_t meshEntity;
    uint64_t meshComponent;
    int32_t bone; /* -1 for none */
    uint32_t reserved;
} SVFirstPersonBloodRupture;
SV_STATIC_ASSERT(sizeof(SVFirstPersonBloodRupture) == 104, "module ABI: 104-byte blood rupture");

typedef struct SVFirstPersonSprite {
    uint32_t size;
    uint32_t reserved;
    uint64_t camera;
    uint64_t texture;
    float position[2]; /* 0 to 1 across the view from its top left corner */
    float extent[2];
    float color[3];
    float rotation;
    float alpha;
    float blend;
} SVFirstPersonSprite;
SV_STATIC_ASSERT(sizeof(SVFirstPersonSprite) == 64, "module ABI: 64-byte sprite");

SV_STATIC_ASSERT(offsetof(SVFirstPersonContact, runtimeEntity) == 16
        && offsetof(SVFirstPersonContact, distance) == 48
        && offsetof(SVFirstPersonShotRequest, impactCounter) == 24
        && offsetof(SVFirstPersonCharacterImpact, point) == 16 && offsetof(SVPlayerBloodContact, point) == 24
        && offsetof(SVPlayerBloodContact, wound) == 72 && offsetof(SVFirstPersonBloodRupture, bone) == 96
        && offsetof(SVFirstPersonSprite, position) == 24 && offsetof(SVFirstPersonSprite, blend) == 60,
    "module ABI: fire record layout");

/* Version 10 (32): the muzzle binding and flash of the equipment, and the shot. */
typedef struct SVFirstPersonMuzzleTable {
    SVServiceTableHeader header;
    int32_t (*muzzleBinding)(const SVHostAPI* host, uint64_t owner, uint64_t equipmentEntity,
        uint64_t equipmentComponent, SVFirstPersonMuzzleBinding* out);
    int32_t (*muzzleFlash)(const SVHostAPI* host, uint64_t owner, uint64_t equipmentEntity,
        uint64_t equipmentComponent, uint32_t sequence, SVFirstPersonMuzzle* out);
    int32_t (*shot)(const SVHostAPI* host, uint64_t owner, uint64_t equipmentEntity,
        uint64_t equipmentComponent, const SVFirstPersonShotRequest* request,
        const SVFirstPersonShotHost* shotHost, void* shot);
} SVFirstPersonMuzzleTable;

/* Version 12 (16): the screen sprite; a null record clears it. */
typedef struct SVFirstPersonSpriteTable {
    SVServiceTableHeader header;
    int32_t (*sprite)(const SVHostAPI* host, uint64_t owner, const SVFirstPersonSprite* sprite);
} SVFirstPersonSpriteTable;

/* Version 16 (16): world impact presentation. */
typedef struct SVFirstPersonWorldImpactTable {
    SVServiceTableHeader header;
    int32_t (*worldImpact)(const SVHostAPI* host, uint64_t owner, const SVFirstPersonWorldImpact* impact);
} SVFirstPersonWorldImpactTable;

/* Version 17 (16): character impact presentation. */
typedef struct SVFirstPersonCharacterImpactTable {
    SVServiceTableHeader header;
    int32_t (*characterImpact)(
        const SVHostAPI* host, uint64_t owner, const SVFirstPersonCharacterImpact* impact);
} SVFirstPersonCharacterImpactTable;

/* Version 18 (24): blood contact presentation; the second entry is not called. */
typedef struct SVPlayerBloodContactTable {
    SVServiceTableHeader header;
    int32_t (*bloodContact)(const SVHostAPI* host, uint64_t owner, const SVPlayerBloodContact* contact);
    SVModuleFn reserved;
} SVPlayerBloodContactTable;

/* Version 19 (32): blood burst, rupture and preparation (called only when all three are present). */
typedef struct SVPlayerBloodTable {
    SVServiceTableHeader header;
    int32_t (*bloodBurst)(const SVHostAPI* host, uint64_t owner, const SVPlayerBloodContact* contact);
    int32_t (*bloodRupture)(const SVHostAPI* host, uint64_t owner, const SVFirstPersonBloodRupture* rupture);
    void (*bloodPrepare)(const SVHostAPI* host, uint64_t owner);
} SVPlayerBloodTable;

SV_STATIC_ASSERT(sizeof(SVFirstPersonMuzzleTable) == 32 && sizeof(SVFirstPersonSpriteTable) == 16
        && sizeof(SVPlayerBloodContactTable) == 24 && sizeof(SVPlayerBloodTable) == 32,
    "module ABI: fire tables are 8 bytes plus 8 per entry");

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* SOLVARIN_FIRST_PERSON_H */
