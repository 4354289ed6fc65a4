/* The first-person equipment policy: the records the first-person controller exchanges with the
   project service its `equipmentSelectionService` names, and that service's capability tables.
   Plain C, like SolvarinModule.h. Every version is a table of its own beginning with an
   SVServiceTableHeader; every entry may be null. Entries that take a host get the host table
   first and the owner (the player entity's module handle) second. */
#ifndef SOLVARIN_FIRST_PERSON_H
#define SOLVARIN_FIRST_PERSON_H

#include "SolvarinModule.h"

#ifdef __cplusplus
extern "C" {
#endif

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

#ifdef __cplusplus
}
#endif

#endif
