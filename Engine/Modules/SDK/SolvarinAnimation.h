/* Game-module boundary, animation family: animation events, IK, skinned renderers, playback, poses and
   the animator. Plain C, like SolvarinModule.h. */
#ifndef SOLVARIN_ANIMATION_H
#define SOLVARIN_ANIMATION_H

#include "SolvarinModuleCore.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Animation events and IK ---- */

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
    int32_t (*setEventMarkers)(
        uint64_t owner, int32_t clip, const SVAnimationMarker* markers, uint32_t count);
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

/* ---- Skinned renderers: skin controls, skin instances, animation rig, playback, poses, animator ---- */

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

/* "Solvarin.SkinControls" versions 1 (72 bytes, 8 slots) and 2 (88 bytes): the owner's SkinnedMeshRenderer
   and Animator. Every slot answers 1 done, 0 refused; booleans are 0 or 1, the clip must be loaded, the
   margin lies in 0 to 1000000. */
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
   applyPose takes one skinning matrix per bone, all finite; readBoneWorldMatrix reads the pose last
   applied. */
typedef struct SVAnimationService {
    uint32_t size;
    uint32_t version;
    int32_t (*describeRig)(uint64_t owner, SVAnimationRigInfo* info);
    int32_t (*describeClip)(uint64_t owner, uint32_t clip, SVAnimationClipInfo* info, char* name,
        size_t capacity, size_t* length);
    int32_t (*describeBone)(uint64_t owner, uint32_t bone, SVAnimationBoneInfo* info, char* name,
        size_t capacity, size_t* length);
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
        && offsetof(SVSkinControlsService, setExternalPoseOverrideEnabled) == 72
        && sizeof(SVSkinInstancesService) == 24,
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
    int32_t (*describeState)(uint64_t owner, uint32_t index, SVAnimatorStateInfo* info, char* name,
        size_t capacity, size_t* length);
    int32_t (*findParameter)(uint64_t owner, const char* name, SVAnimatorRef* ref);
    int32_t (*readAnimatorParameter)(uint64_t owner, SVAnimatorRef ref, SVAnimatorValue* value);
    int32_t (*writeAnimatorParameter)(uint64_t owner, SVAnimatorRef ref, const SVAnimatorValue* value);
    int32_t (*playState)(uint64_t owner, SVAnimatorRef ref, float blendSeconds, int32_t restart);
} SVAnimatorService;

SV_STATIC_ASSERT(sizeof(SVAnimatorValue) == 16 && sizeof(SVAnimatorRef) == 16
        && sizeof(SVAnimatorParameterDescription) == 24
        && offsetof(SVAnimatorParameterDescription, value) == 8
        && sizeof(SVAnimatorBlendMotionDescription) == 8 && sizeof(SVAnimatorBlendTreeDescription) == 32
        && offsetof(SVAnimatorBlendTreeDescription, motionCount) == 24
        && sizeof(SVAnimatorStateDescription) == 32 && offsetof(SVAnimatorStateDescription, speed) == 20
        && sizeof(SVAnimatorConditionDescription) == 24
        && offsetof(SVAnimatorConditionDescription, boolValue) == 20
        && sizeof(SVAnimatorTransitionDescription) == 40
        && offsetof(SVAnimatorTransitionDescription, conditions) == 24,
    "module ABI: animator description elements");
SV_STATIC_ASSERT(sizeof(SVAnimatorDescription) == 80 && offsetof(SVAnimatorDescription, parameters) == 16
        && offsetof(SVAnimatorDescription, states) == 32 && offsetof(SVAnimatorDescription, blendTrees) == 48
        && offsetof(SVAnimatorDescription, transitions) == 64
        && offsetof(SVAnimatorDescription, transitionCount) == 72,
    "module ABI: SVAnimatorDescription layout");
SV_STATIC_ASSERT(sizeof(SVAnimatorInfo) == 40 && offsetof(SVAnimatorInfo, currentState) == 28
        && sizeof(SVAnimatorStateInfo) == 32 && offsetof(SVAnimatorStateInfo, clipIndex) == 16
        && sizeof(SVAnimatorService) == 72 && offsetof(SVAnimatorService, playState) == 64,
    "module ABI: animator info records and SVAnimatorService");

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* SOLVARIN_ANIMATION_H */
