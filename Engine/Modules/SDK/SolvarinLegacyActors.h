/* Game-module boundary, legacy actors family: the tables through which a module scripts creatures
   (encounters, reveals, door strikes, survival, sensing, possession, doors and navigation) and their
   records. Plain C, like SolvarinModule.h. Every slot answers 0 on refusal with its out-records zeroed,
   and only on the scene execution thread. */
#ifndef SOLVARIN_LEGACY_ACTORS_H
#define SOLVARIN_LEGACY_ACTORS_H

#include "SolvarinModuleCore.h"
#include "SolvarinAudio.h"
#include "SolvarinFirstPerson.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Records ---- */

/* A survival policy (28 bytes): the anchor finite, each flag 0 or 1. */
typedef struct SVActorPolicy {
    /* The three floats take 12 bytes, so the four flags sit at offsets 12, 16, 20 and 24 and the
       record ends at 28. It has no size field, so neither side can detect a module built with a
       different layout. */
    SVVec3 anchor;
    uint32_t activate;
    uint32_t pursue;
    uint32_t targetSeen;
    uint32_t useAnchor; /* also set by the engine for an anchor more than 1.75 m above or below */
} SVActorPolicy;

/* describeEnemy fills this together with the component handle. The caller owns the storage and
   passes no capacity, so a field added here would be written past the end of the record in modules
   built against the 4-byte layout. */
typedef struct SVLegacyEnemyInfo {
    float restHeight; /* local height of the creature's visual root */
} SVLegacyEnemyInfo;

/* Fixed-size answer of describeReveal, with the text stored inline so that no string ownership
   crosses the boundary. At over 4 KB it is a large local variable, and arrays of it grow quickly. */
typedef struct SVLegacyRevealInfo {
    uint64_t entity;   /* the revealing entity */
    uint64_t provider; /* its "actor.reveal" component; with `entity` an SVComponentHandle */
    uint64_t door;     /* 0 when none */
    float screamVolume; /* 0 to 3 */
    /* The field is 4 bytes longer than the longest text with its NUL. It starts at 28 and ends at
       28 + 4100 = 4128, a multiple of 8, so the record has no hidden tail padding. */
    char screamAudioFile[4100]; /* NUL-terminated, at most 4095 bytes */
} SVLegacyRevealInfo;

/* A refused read zeroes this record, which looks the same as an inspection not completed with
   control 0 focused. Only the slot's return value tells the two apart. */
typedef struct SVLegacyTelevisionState {
    uint32_t inspectionCompleted; /* 0 or 1 */
    int32_t focusedControl;
} SVLegacyTelevisionState;

typedef struct SVLegacyEncounterState {
    uint64_t enemy; /* 0 when none */
    uint32_t forestMode; /* 0 or 1 */
    /* The 8-byte alignment of enemy rounds 8 + 4 = 12 up to 16, and this field makes those 4 bytes
       visible. Compare two records field by field, since a byte comparison would include it. */
    uint32_t padding; /* never written */
} SVLegacyEncounterState;

/* Filled by observeWithSensor and observeAsActor alike. Read the flags before the position: with
   seen 1 and heard 1 the position is the target's while strength still belongs to the noise; with
   seen 0 and heard 1 both describe the noise. A zero position is also a valid point in the world,
   so it does not prove that nothing was sensed. */
typedef struct SVActorObservation {
    SVVec3 position; /* the target when seen, else the strongest heard noise, else 0 */
    float strength;  /* of the heard noise, 0 when nothing was heard */
    uint32_t seen;
    uint32_t heard;
} SVActorObservation;

/* Shared by describeSurvivalActor, which starts from an entity, and readSurvivalState, which
   starts from a component handle. */
typedef struct SVLegacySurvivalState {
    float yawOffsetDegrees;
    uint32_t pursue;    /* the policy's pursue flag as last set */
    /* Reduced from a wider state value: 3 reads as 1 here and other values read as 0, so the
       remaining states cannot be told apart through this record. */
    uint32_t gettingUp; /* 1 while the creature's get-up state is 3 */
} SVLegacySurvivalState;

/* Holds only char arrays, so its alignment is 1 and its size is the odd 161 + 64 = 225 with
   nothing added at the end. The two texts have the same capacities as those in
   SVCreatureDriverDescription and can be copied across whole. */
typedef struct SVCreatureVoice {
    char voiceRulesService[161]; /* NUL-terminated, at most 160 bytes */
    char voiceProfile[64];       /* NUL-terminated, at most 63 bytes */
} SVCreatureVoice;

/* How a creature driver steers (288 bytes, read only): every float finite and at most 1000000 in
   magnitude; flags 0 or 1; both texts NUL-terminated inside their fields. */
typedef struct SVCreatureDriverDescription {
    /* The caller fills this in before beginCreatureDriver. A description that is merely zeroed is
       not acceptable: the size, minDistance and meleeHitRadius all have non-zero lower bounds. */
    uint32_t size; /* 288 */
    uint32_t creatureBody;
    uint32_t requireLookButton;
    uint32_t applyVoice;
    float pivotHeight;    /* at least 0 */
    /* The three distances depend on each other and must be changed together. With a minimum of 2
       and a maximum of 6, a distance of 4 fits; raising the minimum to 5 puts that same 4 out of
       range. */
    float cameraDistance; /* from minDistance to maxDistance */
    float minDistance;    /* at least 0.1 */
    float maxDistance;
    float walkSpeed;
    float runSpeed;
    float rotationSmoothing;
    float meleeHitDamage;
    float meleeHitRadius; /* at least 0.05 */
    float meleeHitForwardOffset;
    float meleeHitUpOffset;
    /* Four 32-bit words and eleven floats come first, so this text starts at 16 + 44 = 60. The
       next one starts at 60 + 161 = 221, which needs no alignment because both are char arrays. */
    char voiceRulesService[161];
    char voiceProfile[64];
    /* The texts end at 221 + 64 = 285, and these 3 bytes bring the record to 288, a multiple of
       its 4-byte alignment. */
    uint8_t padding[3];
} SVCreatureDriverDescription;

typedef struct SVLegacyDoorReleaseInfo {
    uint64_t subject; /* 0 when none */
    uint64_t partner; /* 0 when none */
} SVLegacyDoorReleaseInfo;

typedef struct SVLegacyDoorAccessState {
    int32_t accessCode;
    char accessText[256]; /* NUL-terminated, at most 255 bytes */
} SVLegacyDoorAccessState;

/* ---- Tables ---- */

/* "Solvarin.LegacyEncounterActors" version 1 (80 bytes). */
typedef struct SVLegacyEncounterActorsService {
    /* Size and version form the SVServiceTableHeader with which every service table begins. The
       slots follow from offset 8, and their order is part of the binary contract: swapping two
       slots of the same signature would still compile and call the wrong function. */
    uint32_t size;
    uint32_t version;
    int32_t (*readEncounterSignal)(uint64_t owner, SVComponentHandle actor, int32_t* out);
    /* The cells are an array of string pointers whose length is given by count, not by a
       terminating null entry. */
    int32_t (*setExcludedNavigationCells)(
        uint64_t owner, SVComponentHandle actor, const char* const* cells, uint64_t count);
    int32_t (*restoreActorReveal)(uint64_t owner, SVComponentHandle actor, float seconds);
    int32_t (*setEncounterVoiceHold)(uint64_t owner, SVComponentHandle actor, float seconds);
    int32_t (*resetActorPresentation)(uint64_t owner, SVComponentHandle actor);
    int32_t (*beginDoorStrike)(uint64_t owner, SVComponentHandle actor, SVVec3 point, float elapsed);
    int32_t (*setRenderSurface)(
        uint64_t owner, SVComponentHandle actor, SVVec3 point, SVVec3 normal, int32_t enabled);
    /* There are two separate answers: the return value says whether the call was accepted, and the
       result itself goes to out. A zero in out means something only when the call returned 1. */
    int32_t (*pushBehindSurface)(
        uint64_t owner, SVComponentHandle actor, SVVec3 point, SVVec3 normal, int32_t* out);
    int32_t (*sampleHandFront)(uint64_t owner, SVComponentHandle actor, SVVec3 direction, float* out);
} SVLegacyEncounterActorsService;

/* "Solvarin.LegacyActors" versions 1 (48 bytes, slots up to playCreatureSound) and 2 (64 bytes). */
typedef struct SVLegacyActorsService {
    /* A version 1 table ends after playCreatureSound, at 40 + 8 = 48. The slots at 48 and 56 may
       be read only from a version 2 table; in a version 1 table those offsets lie past its end. */
    uint32_t size;
    uint32_t version;
    /* Turns an entity into the component handle that the slots taking an SVComponentHandle actor
       expect, so it comes before them. */
    int32_t (*describeEnemy)(
        uint64_t owner, uint64_t actor, SVComponentHandle* outHandle, SVLegacyEnemyInfo* outInfo);
    int32_t (*activateActorEncounter)(uint64_t owner, SVComponentHandle actor, SVVec3 position, SVVec3 facing,
        int32_t startChasing, int32_t revealed, int32_t idlePose);
    /* Takes the entity, while revealActor takes a component handle. That handle is built from the
       entity and provider fields of the record filled here. */
    int32_t (*describeReveal)(uint64_t owner, uint64_t actor, SVLegacyRevealInfo* out);
    int32_t (*revealActor)(uint64_t owner, SVComponentHandle provider);
    int32_t (*playCreatureSound)(
        uint64_t owner, uint64_t source, SVVec3 position, const char* path, const SVCreatureSound* sound);
    /* Has the same parameters as activateActorEncounter but sits at the end of the table, so that
       the version 1 slots keep their offsets. */
    int32_t (*activateEncounterKeepingHealth)(uint64_t owner, SVComponentHandle actor, SVVec3 position,
        SVVec3 facing, int32_t startChasing, int32_t revealed, int32_t idlePose); /* version 2 */
    int32_t (*snapVisualFeet)(uint64_t owner, SVComponentHandle actor, float maxStep); /* version 2 */
} SVLegacyActorsService;

/* "Solvarin.LegacySceneActors" version 1 (72 bytes). */
typedef struct SVLegacySceneActorsService {
    uint32_t size;
    uint32_t version;
    int32_t (*readTelevisionState)(
        uint64_t owner, uint64_t entity, SVComponentHandle* outHandle, SVLegacyTelevisionState* out);
    int32_t (*setDevicePower)(uint64_t owner, SVComponentHandle device, int32_t cut);
    int32_t (*readEncounterState)(
        uint64_t owner, uint64_t entity, SVComponentHandle* outHandle, SVLegacyEncounterState* out);
    int32_t (*startArrival)(uint64_t owner, SVComponentHandle provider, SVVec3 position, float hold);
    int32_t (*setForestRevealRemaining)(uint64_t owner, SVComponentHandle provider, float seconds);
    /* Takes the actor as an entity, unlike restoreActorReveal in the encounter table, which takes
       a component handle. */
    int32_t (*restoreSceneActorReveal)(uint64_t owner, uint64_t actor, float seconds);
    int32_t (*shakePlayerView)(uint64_t owner, uint64_t player, float strength, float seconds);
    int32_t (*turnPlayerViewToward)(uint64_t owner, uint64_t player, SVVec3 point, float seconds);
} SVLegacySceneActorsService;

/* "Solvarin.ActorSensing" version 1 (40 bytes): free sensor leases. */
typedef struct SVActorSensingService {
    uint32_t size;
    uint32_t version;
    /* Returns a lease, or 0 on refusal. The lease is not tied to an actor: observeWithSensor names
       the actor on each call. The module hands the lease back with releaseSensor. */
    uint64_t (*createSensor)(uint64_t owner);
    int32_t (*observeWithSensor)(uint64_t owner, uint64_t lease, SVComponentHandle actor, uint64_t target,
        float range, int32_t alert, int32_t flag, float yawOffset, SVActorObservation* out);
    int32_t (*resetSensor)(uint64_t owner, uint64_t lease);
    int32_t (*releaseSensor)(uint64_t owner, uint64_t lease);
} SVActorSensingService;

/* "Solvarin.LegacySurvival" version 1 (104 bytes). */
typedef struct SVLegacySurvivalService {
    uint32_t size;
    uint32_t version;
    int32_t (*describeSurvivalActor)(
        uint64_t owner, uint64_t actor, SVComponentHandle* outHandle, SVLegacySurvivalState* out);
    int32_t (*readSurvivalState)(uint64_t owner, SVComponentHandle actor, SVLegacySurvivalState* out);
    /* The pursue flag set here is the one that readSurvivalState later reports. */
    int32_t (*applySurvivalPolicy)(uint64_t owner, SVComponentHandle actor, const SVActorPolicy* policy);
    int32_t (*setSurvivalDestination)(uint64_t owner, SVComponentHandle actor, SVVec3 point);
    int32_t (*setSurvivalSighting)(uint64_t owner, SVComponentHandle actor, SVVec3 point, int32_t flag);
    int32_t (*restoreSurvival)(uint64_t owner, SVComponentHandle actor, int32_t flag);
    /* Binds the lease to one actor at creation, which is why observeAsActor has no actor parameter
       while observeWithSensor does. Use and release these leases through this table, not through
       SVActorSensingService. */
    uint64_t (*createActorSensor)(uint64_t owner, SVComponentHandle actor);
    int32_t (*observeAsActor)(
        uint64_t owner, uint64_t lease, uint64_t target, float range, int32_t flag, SVActorObservation* out);
    int32_t (*resetActorSensor)(uint64_t owner, uint64_t lease);
    int32_t (*releaseActorSensor)(uint64_t owner, uint64_t lease);
    int32_t (*refreshEquipmentViews)(uint64_t owner);
    int32_t (*readAmmunition)(uint64_t owner, uint32_t kind, SVAmmunitionState* out);
} SVLegacySurvivalService;

/* "Solvarin.LegacyPossession" versions 1 and 2 (88 bytes each); version 2 drivers are sessions: their
   controller is removed again when the driver ends. */
typedef struct SVLegacyPossessionService {
    /* Both versions have the same size, so only the version field tells whether a driver's
       controller is removed when the driver ends. */
    uint32_t size;
    uint32_t version;
    int32_t (*findPossessionTarget)(
        uint64_t owner, uint64_t entity, uint32_t kind, SVComponentHandle* outHandle, int32_t* outEnabled);
    int32_t (*setPossessionEnabled)(uint64_t owner, SVComponentHandle target, int32_t enabled);
    /* Three floats in a row: minimum, maximum, current. Passing them in another order compiles
       without a warning. */
    int32_t (*setCreatureHealth)(
        uint64_t owner, uint64_t entity, float minimum, float maximum, float current);
    int32_t (*readCreatureVoice)(uint64_t owner, uint64_t entity, SVCreatureVoice* out);
    /* Returns the driver id that finishCreatureDriver and releaseCreatureDriver take, or 0 on
       refusal. The description is only read. */
    uint64_t (*beginCreatureDriver)(
        uint64_t owner, uint64_t creature, const SVCreatureDriverDescription* description);
    int32_t (*finishCreatureDriver)(uint64_t owner, uint64_t driver, uint64_t visualRoot, float dt);
    int32_t (*releaseCreatureDriver)(uint64_t owner, uint64_t driver);
    int32_t (*findDoorView)(uint64_t owner, uint64_t entity, SVComponentHandle* out);
    int32_t (*engageDoorView)(uint64_t owner, SVComponentHandle door);
    int32_t (*passDoorView)(uint64_t owner, SVComponentHandle door, uint64_t other);
} SVLegacyPossessionService;

/* "Solvarin.LegacyDoorRelease" version 1 (48 bytes). */
typedef struct SVLegacyDoorReleaseService {
    uint32_t size;
    uint32_t version;
    int32_t (*findReleaseDoor)(uint64_t owner, uint64_t entity, SVComponentHandle* out);
    int32_t (*describeDoorRelease)(uint64_t owner, SVComponentHandle door, SVLegacyDoorReleaseInfo* out);
    int32_t (*setDoorReleaseFlag)(uint64_t owner, SVComponentHandle door, int32_t flag);
    int32_t (*triggerDoorRelease)(uint64_t owner, SVComponentHandle door);
    /* The entity is the return value itself, so 0 covers both a refused call and no entity to
       take. */
    uint64_t (*takeReleasedEntity)(uint64_t owner, SVComponentHandle door);
} SVLegacyDoorReleaseService;

/* "Solvarin.LegacyDoorAccess" version 1 (24 bytes). */
typedef struct SVLegacyDoorAccessService {
    uint32_t size;
    uint32_t version;
    int32_t (*readDoorAccess)(
        uint64_t owner, uint64_t entity, SVComponentHandle* outHandle, SVLegacyDoorAccessState* out);
    int32_t (*setDoorAccess)(uint64_t owner, SVComponentHandle door, int32_t flag);
} SVLegacyDoorAccessService;

/* "Solvarin.LegacyNavigation" version 1 (40 bytes). */
typedef struct SVLegacyNavigationService {
    uint32_t size;
    uint32_t version;
    int32_t (*findNavigator)(uint64_t owner, uint64_t entity, SVComponentHandle* out);
    int32_t (*readNavigatorPosition)(uint64_t owner, SVComponentHandle actor, SVVec3* out);
    /* A refusal leaves 0 in out, the same value as a cell that is not allowed. Check the return
       value first, or a stale handle will look like a blocked cell. The same holds for
       canReachPoint. */
    int32_t (*isCellAllowed)(uint64_t owner, SVComponentHandle actor, SVVec3 point, int32_t* out);
    int32_t (*canReachPoint)(uint64_t owner, SVComponentHandle actor, SVVec3 point, int32_t* out);
} SVLegacyNavigationService;

/* These checks stop the build when a layout drifts, since the engine and a module are compiled
   separately and would otherwise read each other's fields at wrong offsets. */
SV_STATIC_ASSERT(sizeof(SVActorPolicy) == 28 && offsetof(SVActorPolicy, activate) == 12
        && offsetof(SVActorPolicy, pursue) == 16 && offsetof(SVActorPolicy, targetSeen) == 20
        && offsetof(SVActorPolicy, useAnchor) == 24,
    "module ABI: SVActorPolicy layout");
SV_STATIC_ASSERT(sizeof(SVLegacyEnemyInfo) == 4, "module ABI: SVLegacyEnemyInfo layout");
SV_STATIC_ASSERT(sizeof(SVLegacyRevealInfo) == 4128 && offsetof(SVLegacyRevealInfo, provider) == 8
        && offsetof(SVLegacyRevealInfo, door) == 16 && offsetof(SVLegacyRevealInfo, screamVolume) == 24
        && offsetof(SVLegacyRevealInfo, screamAudioFile) == 28,
    "module ABI: SVLegacyRevealInfo layout");
SV_STATIC_ASSERT(
    sizeof(SVLegacyTelevisionState) == 8 && offsetof(SVLegacyTelevisionState, focusedControl) == 4,
    "module ABI: SVLegacyTelevisionState layout");
SV_STATIC_ASSERT(sizeof(SVLegacyEncounterState) == 16 && offsetof(SVLegacyEncounterState, forestMode) == 8,
    "module ABI: SVLegacyEncounterState layout");
SV_STATIC_ASSERT(sizeof(SVActorObservation) == 24 && offsetof(SVActorObservation, strength) == 12
        && offsetof(SVActorObservation, seen) == 16 && offsetof(SVActorObservation, heard) == 20,
    "module ABI: SVActorObservation layout");
SV_STATIC_ASSERT(sizeof(SVLegacySurvivalState) == 12 && offsetof(SVLegacySurvivalState, pursue) == 4
        && offsetof(SVLegacySurvivalState, gettingUp) == 8,
    "module ABI: SVLegacySurvivalState layout");
SV_STATIC_ASSERT(sizeof(SVCreatureVoice) == 225 && offsetof(SVCreatureVoice, voiceProfile) == 161,
    "module ABI: SVCreatureVoice layout");
/* The offsets checked are those where the kind of field changes, plus the ends of the float block,
   so inserting or resizing a field breaks at least one of them. */
SV_STATIC_ASSERT(sizeof(SVCreatureDriverDescription) == 288
        && offsetof(SVCreatureDriverDescription, pivotHeight) == 16
        && offsetof(SVCreatureDriverDescription, cameraDistance) == 20
        && offsetof(SVCreatureDriverDescription, meleeHitRadius) == 48
        && offsetof(SVCreatureDriverDescription, meleeHitUpOffset) == 56
        && offsetof(SVCreatureDriverDescription, voiceRulesService) == 60
        && offsetof(SVCreatureDriverDescription, voiceProfile) == 221
        && offsetof(SVCreatureDriverDescription, padding) == 285,
    "module ABI: SVCreatureDriverDescription layout");
SV_STATIC_ASSERT(sizeof(SVLegacyDoorReleaseInfo) == 16 && offsetof(SVLegacyDoorReleaseInfo, partner) == 8,
    "module ABI: SVLegacyDoorReleaseInfo layout");
SV_STATIC_ASSERT(sizeof(SVLegacyDoorAccessState) == 260 && offsetof(SVLegacyDoorAccessState, accessText) == 4,
    "module ABI: SVLegacyDoorAccessState layout");
/* Nine slots give 8 + 9 * 8 = 80, with the last at 72. The sum assumes 8-byte function pointers,
   so a 32-bit target fails to compile here. */
SV_STATIC_ASSERT(sizeof(SVLegacyEncounterActorsService) == 80
        && offsetof(SVLegacyEncounterActorsService, sampleHandFront) == 72,
    "module ABI: SVLegacyEncounterActorsService is 8 bytes plus 8 per slot");
/* Pins the version boundary: the first version 2 slot must start at 48, exactly where a version 1
   table ends. */
SV_STATIC_ASSERT(sizeof(SVLegacyActorsService) == 64
        && offsetof(SVLegacyActorsService, playCreatureSound) == 40
        && offsetof(SVLegacyActorsService, activateEncounterKeepingHealth) == 48,
    "module ABI: SVLegacyActorsService is 8 bytes plus 8 per slot (version 1 ends at 48)");
SV_STATIC_ASSERT(sizeof(SVLegacySceneActorsService) == 72
        && offsetof(SVLegacySceneActorsService, turnPlayerViewToward) == 64,
    "module ABI: SVLegacySceneActorsService is 8 bytes plus 8 per slot");
SV_STATIC_ASSERT(sizeof(SVActorSensingService) == 40 && offsetof(SVActorSensingService, releaseSensor) == 32,
    "module ABI: SVActorSensingService is 8 bytes plus 8 per slot");
/* Checking a middle slot as well as the last narrows down where a slot was inserted:
   restoreSurvival is the sixth, at 8 + 5 * 8 = 48. */
SV_STATIC_ASSERT(sizeof(SVLegacySurvivalService) == 104
        && offsetof(SVLegacySurvivalService, restoreSurvival) == 48
        && offsetof(SVLegacySurvivalService, readAmmunition) == 96,
    "module ABI: SVLegacySurvivalService is 8 bytes plus 8 per slot");
SV_STATIC_ASSERT(sizeof(SVLegacyPossessionService) == 88
        && offsetof(SVLegacyPossessionService, beginCreatureDriver) == 40
        && offsetof(SVLegacyPossessionService, passDoorView) == 80,
    "module ABI: SVLegacyPossessionService is 8 bytes plus 8 per slot");
/* Five, two and four slots give 48, 24 and 40 bytes. A new slot changes the total and so needs a
   new version as well as a new number here. */
SV_STATIC_ASSERT(sizeof(SVLegacyDoorReleaseService) == 48 && sizeof(SVLegacyDoorAccessService) == 24
        && sizeof(SVLegacyNavigationService) == 40
        && offsetof(SVLegacyNavigationService, canReachPoint) == 32,
    "module ABI: door and navigation tables are 8 bytes plus 8 per slot");

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* SOLVARIN_LEGACY_ACTORS_H */
