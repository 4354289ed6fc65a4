/* Game-module boundary, actors family: legacy hits and health, actor registrations, regional damage,
   actor profiles, third-person drivers and actor rules services. Plain C, like SolvarinModule.h. */
#ifndef SOLVARIN_ACTORS_H
#define SOLVARIN_ACTORS_H

#include "SolvarinModuleCore.h"

#ifdef __cplusplus
extern "C" {
#endif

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

/* ---- Actor leap motion and the driver checkpoint ---- */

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

SV_STATIC_ASSERT(sizeof(SVActorLeapSequence) == 64 && offsetof(SVActorLeapSequence, timings) == 24
        && offsetof(SVActorLeapMotion, minimumDistance) == 128
        && offsetof(SVActorLeapMotion, attackReach) == 152,
    "module ABI: SVActorLeapMotion layout");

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
        && offsetof(SVActorDriverCheckpoint, reserved) == 64
        && offsetof(SVActorDriverCheckpoint, remaining) == 68
        && offsetof(SVActorDriverCheckpoint, autonomousHome) == 88,
    "module ABI: SVActorDriverCheckpoint layout");

/* ---- Regional damage, actor profiles, skeletal rig and health ---- */

/* Regional damage, skeletal rig and health. */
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
SV_STATIC_ASSERT(
    sizeof(SVDamagePoseJoint) == 32 && offsetof(SVRegionalDamagePoseProfile, responseRate) == 192,
    "module ABI: SVRegionalDamagePoseProfile layout");
SV_STATIC_ASSERT(offsetof(SVRegionalDamageState, integrity) == 4, "module ABI: SVRegionalDamageState layout");
SV_STATIC_ASSERT(sizeof(SVActorLookGroup) == 32 && offsetof(SVActorLookProfile, yawLimit) == 96
        && offsetof(SVActorLookProfile, speedMax) == 120 && offsetof(SVActorLookProfile, strengthBase) == 124
        && offsetof(SVActorLookProfile, attackTargetHeight) == 152 && sizeof(SVActorLookProfile) == 160,
    "module ABI: SVActorLookProfile layout");
SV_STATIC_ASSERT(offsetof(SVActorEnvironmentContacts, namesB) == 24
        && offsetof(SVActorEnvironmentContacts, reachB) == 40
        && offsetof(SVActorEnvironmentContacts, midReach) == 48
        && offsetof(SVActorEnvironmentContacts, collisionMask) == 68
        && sizeof(SVActorEnvironmentContacts) == 72,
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
        && offsetof(SVActorDriverSettings, attackMask) == 120
        && offsetof(SVActorDriverSettings, dormant) == 136,
    "module ABI: SVActorDriverSettings layout");
SV_STATIC_ASSERT(sizeof(SVActorCombatSettings) == 24, "module ABI: SVActorCombatSettings layout");
SV_STATIC_ASSERT(offsetof(SVActorPresentationProfile, extraClip) == 176
        && offsetof(SVActorPresentationProfile, mode) == 192,
    "module ABI: SVActorPresentationProfile layout");
SV_STATIC_ASSERT(offsetof(SVActorMotorProfile, leftLegChain) == 8
        && offsetof(SVActorMotorProfile, rightLegChain) == 80
        && offsetof(SVActorMotorProfile, handToken) == 152
        && offsetof(SVActorMotorProfile, skinWeightThreshold) == 160 && sizeof(SVActorMotorProfile) == 240,
    "module ABI: SVActorMotorProfile layout");
SV_STATIC_ASSERT(sizeof(SVActorMotionPolicy) == 164, "module ABI: SVActorMotionPolicy layout");
SV_STATIC_ASSERT(offsetof(SVActorContactRig, meleeBones) == 264
        && offsetof(SVActorContactRig, leftHandContact) == 296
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

/* Health exchanged with a health provider; valid when finite, 0 <= minimum <= current <= maximum,
   flags <= 3. */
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

/* The signatures of the SVRegionalDamageProvider callbacks, in order. */
typedef SVRegionalDamageState* (*SVRegionalStateFn)(void* instance);
typedef int (*SVRegionalSettingsFn)(void* instance, SVRegionalDamageSettings* out);
typedef int (*SVRegionalJudgeFn)(void* instance, const SVRegionalImpact* impact, SVRegionalImpactResult* out);
typedef void (*SVRegionalMobilityFn)(void* instance, SVRegionalMobility* out);
typedef void (*SVRegionalRecoverFn)(void* instance);
typedef void (*SVRegionalUpdateFn)(void* instance, float dt);
typedef void (*SVRegionalDismemberedFn)(void* instance, uint32_t region, uint32_t left, uint32_t mask);
typedef uint32_t (*SVRegionalClassifyFn)(float height, float lateral);
typedef int (*SVRegionalSoundFn)(void* instance, const SVRegionalImpactSound* sound);
SV_STATIC_ASSERT(sizeof(SVRegionalDamageProfileEntry) == 24,
    "module ABI: regional damage entries");
SV_STATIC_ASSERT(sizeof(SVSkeletalRigPart) == 48 && offsetof(SVSkeletalRigPart, parent) == 16
        && offsetof(SVSkeletalRigPart, side) == 44,
    "module ABI: SVSkeletalRigPart layout");
SV_STATIC_ASSERT(sizeof(SVSkeletalRigProfile) == 88 && offsetof(SVSkeletalRigProfile, sideRegion) == 48
        && offsetof(SVSkeletalRigProfile, impulseBudget) == 76
        && offsetof(SVSkeletalRigProfile, impactStrength) == 80,
    "module ABI: SVSkeletalRigProfile layout");
SV_STATIC_ASSERT(
    sizeof(SVHealthState) == 16 && sizeof(SVHealthProvider) == 32 && offsetof(SVHealthProvider, read) == 16,
    "module ABI: health records");
SV_STATIC_ASSERT(sizeof(SVSkeletalRigSettings) == 8 && sizeof(SVSkeletalRigProvider) == 40,
    "module ABI: skeletal rig records");
SV_STATIC_ASSERT(sizeof(SVRegionalDamageState) == 72 && offsetof(SVRegionalDamageState, mobilityLoss) == 36
        && offsetof(SVRegionalDamageState, legsDisabled) == 60
        && offsetof(SVRegionalDamageState, severedMask) == 68,
    "module ABI: SVRegionalDamageState layout");
SV_STATIC_ASSERT(sizeof(SVRegionalDamageSettings) == 32
        && offsetof(SVRegionalDamageSettings, detachedPartComponent) == 24 && sizeof(SVRegionalImpact) == 40
        && sizeof(SVRegionalImpactResult) == 32 && offsetof(SVRegionalImpactResult, severBone) == 16
        && offsetof(SVRegionalImpactResult, spawnDetachedPart) == 24 && sizeof(SVRegionalImpactSound) == 32
        && offsetof(SVRegionalImpactSound, impactId) == 24 && sizeof(SVRegionalMobility) == 28,
    "module ABI: regional damage records");

/* ---- Third-person drivers and grips ---- */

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

/* The signatures of `SVThirdPersonDriverProvider::settings` and `SVThirdPersonGripProvider::grip`;
   1 answers a filled record. */
typedef int (*SVThirdPersonDriverSettingsFn)(void* instance, SVThirdPersonDriverSettings* out);
typedef int (*SVThirdPersonGripFn)(void* instance, SVThirdPersonGrip* out);

SV_STATIC_ASSERT(sizeof(SVThirdPersonDriverSettings) == 168
        && offsetof(SVThirdPersonDriverSettings, invertY) == 100
        && offsetof(SVThirdPersonDriverSettings, lookButton) == 120
        && offsetof(SVThirdPersonDriverSettings, weaponGripPositionOffset) == 128
        && offsetof(SVThirdPersonDriverSettings, padding) == 164,
    "module ABI: SVThirdPersonDriverSettings layout");
SV_STATIC_ASSERT(sizeof(SVThirdPersonGrip) == 80 && offsetof(SVThirdPersonGrip, gripValues) == 40
        && offsetof(SVThirdPersonGrip, weight) == 76,
    "module ABI: SVThirdPersonGrip layout");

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
    int32_t (*mix)(
        const SVActorVoiceRequest* request, const char* file, SVActorVoiceMix* out, float pitchJitter);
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
    int32_t (*solveGait)(const SVHostAPI* host, uint64_t entity, uint64_t component, int32_t gait,
        uint8_t running, SVActorGait* out, float speed);
    int32_t (*resolveSteering)(const SVHostAPI* host, uint64_t entity, uint64_t component, SVVec3* out,
        float x, float y, float z, float speed, float dt);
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
    int32_t (*command)(
        const SVHostAPI* host, uint64_t entity, uint64_t component, uint32_t code, void* argument);
    int32_t (*blendTime)(
        const SVHostAPI* host, uint64_t entity, uint64_t component, uint32_t context, float* out);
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
    int32_t (*travelTarget)(
        const SVActorHuntState* state, uint64_t creature, SVVec3* out, float x, float y, float z);
} SVActorHuntRulesService;

SV_STATIC_ASSERT(sizeof(SVActorVoiceRequest) == 24 && sizeof(SVActorVoiceChoice) == 16
        && sizeof(SVActorVoiceMix) == 20 && sizeof(SVActorVoicePolicy) == 132
        && offsetof(SVActorVoicePolicy, occlusionLayerMask) == 48
        && offsetof(SVActorVoicePolicy, pitchJitter) == 60
        && offsetof(SVActorVoicePolicy, idleVoiceInterval) == 104,
    "module ABI: actor voice records");
SV_STATIC_ASSERT(sizeof(SVActorHuntState) == 64 && sizeof(SVActorHuntInput) == 56
        && sizeof(SVActorHuntOutput) == 68 && sizeof(SVActorAnimationState) == 8 && sizeof(SVActorGait) == 24
        && sizeof(SVActorClipStartQuery) == 16 && sizeof(SVActorAttackMotionInput) == 48
        && sizeof(SVActorAttackMotion) == 20,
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
typedef int32_t (*SVActorMeleeTimingFn)(
    void* instance, const char* clip, uint32_t attackIndex, SVActorMeleeTiming* out);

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

/* ---- Actor, third-person and regional damage registrations ---- */

/* Actor providers (queries 16 to 25): head, then pointers; every pointer is required. The profile
   callbacks return module-owned records the host reads in place. */
typedef int (*SVActorDriverSettingsFn)(void* instance, SVActorDriverSettings* out);
typedef int (*SVActorCombatSettingsFn)(void* instance, SVActorCombatSettings* out);
typedef const SVActorPresentationProfile* (*SVActorPresentationFn)(void* instance);
typedef const SVActorMotorProfile* (*SVActorMotorFn)(void* instance);
typedef const SVActorMotionPolicy* (*SVActorMotionPolicyFn)(void* instance);
typedef const SVActorContactRig* (*SVActorContactRigFn)(void* instance);
typedef const SVActorEnvironmentContacts* (*SVActorEnvironmentContactsFn)(void* instance);
typedef const SVActorPlayableProfile* (*SVActorPlayableFn)(void* instance);
typedef const SVActorGroundImpactProfile* (*SVActorGroundImpactFn)(void* instance);

/* solvarin_actor_drivers_query: the settings callback, then three the host does not call. */
typedef struct SVActorDriverRegistration {
    uint32_t size; /* 48 */
    uint32_t reserved;
    const char* component;
    SVActorDriverSettingsFn settings;
    SVModuleFn second;
    SVModuleFn third;
    SVModuleFn fourth;
} SVActorDriverRegistration;

/* solvarin_actor_driver_checkpoints_query */
typedef SVCheckpointProvider SVActorDriverCheckpointRegistration;

/* solvarin_actor_driver_combat_query; the leap policy table (SVActorLeapPolicy) has this shape. */
typedef struct SVActorDriverCombatRegistration {
    uint32_t size; /* 48 */
    uint32_t reserved;
    const char* component;
    const SVActorLeapMotion* leap;
    SVModuleFn leapHook;
    SVActorCombatSettingsFn combat;
    SVActorMeleeTimingFn meleeTiming;
} SVActorDriverCombatRegistration;

/* solvarin_actor_presentation_query; the melee sound policy table (SVActorMeleeSoundPolicy) has
   this shape. */
typedef struct SVActorPresentationRegistration {
    uint32_t size; /* 40 */
    uint32_t reserved;
    const char* component;
    SVActorPresentationFn presentation;
    SVActorMeleeTraitsFn meleeTraits;
    SVActorSoundMixFn soundMix;
} SVActorPresentationRegistration;

/* solvarin_actor_motion_policy_query: the policy, then two callbacks the host does not call. */
typedef struct SVActorMotionPolicyRegistration {
    uint32_t size; /* 40 */
    uint32_t reserved;
    const char* component;
    SVActorMotionPolicyFn motionPolicy;
    SVModuleFn second;
    SVModuleFn third;
} SVActorMotionPolicyRegistration;

/* solvarin_actor_contact_rig_v2_query (version 2) */
typedef struct SVActorContactRigRegistrationV2 {
    uint32_t size; /* 32 */
    uint32_t reserved;
    const char* component;
    SVActorContactRigFn contactRig;
    SVActorEnvironmentContactsFn environmentContacts;
} SVActorContactRigRegistrationV2;

/* solvarin_actor_motor_query */
typedef struct SVActorMotorRegistration {
    uint32_t size; /* 24 */
    uint32_t reserved;
    const char* component;
    SVActorMotorFn motor;
} SVActorMotorRegistration;

/* solvarin_actor_contact_rig_query */
typedef struct SVActorContactRigRegistration {
    uint32_t size; /* 24 */
    uint32_t reserved;
    const char* component;
    SVActorContactRigFn contactRig;
} SVActorContactRigRegistration;

/* solvarin_actor_playable_query */
typedef struct SVActorPlayableRegistration {
    uint32_t size; /* 24 */
    uint32_t reserved;
    const char* component;
    SVActorPlayableFn playable;
} SVActorPlayableRegistration;

/* solvarin_actor_ground_impact_query */
typedef struct SVActorGroundImpactRegistration {
    uint32_t size; /* 24 */
    uint32_t reserved;
    const char* component;
    SVActorGroundImpactFn groundImpact;
} SVActorGroundImpactRegistration;

/* solvarin_third_person_drivers_query */
typedef struct SVThirdPersonDriverProvider {
    uint32_t size; /* 24 */
    uint32_t reserved;
    const char* component;
    SVThirdPersonDriverSettingsFn settings;
} SVThirdPersonDriverProvider;

/* solvarin_third_person_grips_query */
typedef struct SVThirdPersonGripProvider {
    uint32_t size; /* 24 */
    uint32_t reserved;
    const char* component;
    SVThirdPersonGripFn grip;
} SVThirdPersonGripProvider;

/* solvarin_regional_damage_query */
typedef struct SVRegionalDamageProvider {
    uint32_t size; /* 88 */
    uint32_t reserved;
    const char* component;
    SVRegionalStateFn create;
    SVRegionalSettingsFn settings;
    SVRegionalJudgeFn impact;
    SVRegionalMobilityFn mobility;
    SVRegionalRecoverFn getUp;
    SVRegionalUpdateFn update;
    SVRegionalDismemberedFn dismembered;
    SVRegionalClassifyFn classify;
    SVRegionalSoundFn audio;
} SVRegionalDamageProvider;

SV_STATIC_ASSERT(sizeof(SVActorDriverRegistration) == 16 + 4 * sizeof(SVModuleFn)
        && offsetof(SVActorDriverRegistration, settings) == 16 + 0 * sizeof(SVModuleFn)
        && offsetof(SVActorDriverRegistration, second) == 16 + 1 * sizeof(SVModuleFn)
        && offsetof(SVActorDriverRegistration, third) == 16 + 2 * sizeof(SVModuleFn)
        && offsetof(SVActorDriverRegistration, fourth) == 16 + 3 * sizeof(SVModuleFn),
    "module ABI: SVActorDriverRegistration keeps the layout of its callback array");
SV_STATIC_ASSERT(sizeof(SVActorDriverCombatRegistration) == 24 + 3 * sizeof(SVModuleFn)
        && offsetof(SVActorDriverCombatRegistration, leapHook) == 24 + 0 * sizeof(SVModuleFn)
        && offsetof(SVActorDriverCombatRegistration, combat) == 24 + 1 * sizeof(SVModuleFn)
        && offsetof(SVActorDriverCombatRegistration, meleeTiming) == 24 + 2 * sizeof(SVModuleFn),
    "module ABI: SVActorDriverCombatRegistration keeps the layout of its callback array");
SV_STATIC_ASSERT(sizeof(SVActorPresentationRegistration) == 16 + 3 * sizeof(SVModuleFn)
        && offsetof(SVActorPresentationRegistration, presentation) == 16 + 0 * sizeof(SVModuleFn)
        && offsetof(SVActorPresentationRegistration, meleeTraits) == 16 + 1 * sizeof(SVModuleFn)
        && offsetof(SVActorPresentationRegistration, soundMix) == 16 + 2 * sizeof(SVModuleFn),
    "module ABI: SVActorPresentationRegistration keeps the layout of its callback array");
SV_STATIC_ASSERT(sizeof(SVActorMotionPolicyRegistration) == 16 + 3 * sizeof(SVModuleFn)
        && offsetof(SVActorMotionPolicyRegistration, motionPolicy) == 16 + 0 * sizeof(SVModuleFn)
        && offsetof(SVActorMotionPolicyRegistration, second) == 16 + 1 * sizeof(SVModuleFn)
        && offsetof(SVActorMotionPolicyRegistration, third) == 16 + 2 * sizeof(SVModuleFn),
    "module ABI: SVActorMotionPolicyRegistration keeps the layout of its callback array");
SV_STATIC_ASSERT(sizeof(SVActorContactRigRegistrationV2) == 16 + 2 * sizeof(SVModuleFn)
        && offsetof(SVActorContactRigRegistrationV2, contactRig) == 16 + 0 * sizeof(SVModuleFn)
        && offsetof(SVActorContactRigRegistrationV2, environmentContacts) == 16 + 1 * sizeof(SVModuleFn),
    "module ABI: SVActorContactRigRegistrationV2 keeps the layout of its callback array");
SV_STATIC_ASSERT(sizeof(SVActorMotorRegistration) == 16 + 1 * sizeof(SVModuleFn)
        && offsetof(SVActorMotorRegistration, motor) == 16 + 0 * sizeof(SVModuleFn),
    "module ABI: SVActorMotorRegistration keeps the layout of its callback array");
SV_STATIC_ASSERT(sizeof(SVActorContactRigRegistration) == 16 + 1 * sizeof(SVModuleFn)
        && offsetof(SVActorContactRigRegistration, contactRig) == 16 + 0 * sizeof(SVModuleFn),
    "module ABI: SVActorContactRigRegistration keeps the layout of its callback array");
SV_STATIC_ASSERT(sizeof(SVActorPlayableRegistration) == 16 + 1 * sizeof(SVModuleFn)
        && offsetof(SVActorPlayableRegistration, playable) == 16 + 0 * sizeof(SVModuleFn),
    "module ABI: SVActorPlayableRegistration keeps the layout of its callback array");
SV_STATIC_ASSERT(sizeof(SVActorGroundImpactRegistration) == 16 + 1 * sizeof(SVModuleFn)
        && offsetof(SVActorGroundImpactRegistration, groundImpact) == 16 + 0 * sizeof(SVModuleFn),
    "module ABI: SVActorGroundImpactRegistration keeps the layout of its callback array");
SV_STATIC_ASSERT(sizeof(SVThirdPersonDriverProvider) == 16 + 1 * sizeof(SVModuleFn)
        && offsetof(SVThirdPersonDriverProvider, settings) == 16 + 0 * sizeof(SVModuleFn),
    "module ABI: SVThirdPersonDriverProvider keeps the layout of its callback array");
SV_STATIC_ASSERT(sizeof(SVThirdPersonGripProvider) == 16 + 1 * sizeof(SVModuleFn)
        && offsetof(SVThirdPersonGripProvider, grip) == 16 + 0 * sizeof(SVModuleFn),
    "module ABI: SVThirdPersonGripProvider keeps the layout of its callback array");
SV_STATIC_ASSERT(sizeof(SVRegionalDamageProvider) == 16 + 9 * sizeof(SVModuleFn)
        && offsetof(SVRegionalDamageProvider, create) == 16 + 0 * sizeof(SVModuleFn)
        && offsetof(SVRegionalDamageProvider, settings) == 16 + 1 * sizeof(SVModuleFn)
        && offsetof(SVRegionalDamageProvider, impact) == 16 + 2 * sizeof(SVModuleFn)
        && offsetof(SVRegionalDamageProvider, mobility) == 16 + 3 * sizeof(SVModuleFn)
        && offsetof(SVRegionalDamageProvider, getUp) == 16 + 4 * sizeof(SVModuleFn)
        && offsetof(SVRegionalDamageProvider, update) == 16 + 5 * sizeof(SVModuleFn)
        && offsetof(SVRegionalDamageProvider, dismembered) == 16 + 6 * sizeof(SVModuleFn)
        && offsetof(SVRegionalDamageProvider, classify) == 16 + 7 * sizeof(SVModuleFn)
        && offsetof(SVRegionalDamageProvider, audio) == 16 + 8 * sizeof(SVModuleFn),
    "module ABI: SVRegionalDamageProvider keeps the layout of its callback array");
SV_STATIC_ASSERT(sizeof(SVActorDriverCombatRegistration) == 48
        && offsetof(SVActorDriverCombatRegistration, leap) == 16,
    "module ABI: SVActorDriverCombatRegistration layout");

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* SOLVARIN_ACTORS_H */
