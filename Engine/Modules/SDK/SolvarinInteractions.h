/* Game-module boundary, interactions family: readables, boards, doorways, instruments, collectibles,
   world devices, world interactions, journals, inventories and item uses. Plain C, like SolvarinModule.h. */
#ifndef SOLVARIN_INTERACTIONS_H
#define SOLVARIN_INTERACTIONS_H

#include "SolvarinModuleCore.h"

#ifdef __cplusplus
extern "C" {
#endif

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
    int32_t (*playInstrumentNote)(
        uint64_t owner, SVComponentHandle instrument, int32_t note, int32_t* outcome);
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

SV_STATIC_ASSERT(sizeof(SVReadableCloseState) == 264 && sizeof(SVBoardPiece) == 600
        && sizeof(SVBoardSquare) == 20 && sizeof(SVBoardInfo) == 10888
        && offsetof(SVBoardInfo, squares) == 9608 && offsetof(SVBoardPiece, assetPath) == 88
        && sizeof(SVBoardPlacement) == 264,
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
    int32_t (*describeInteraction)(uint64_t owner, SVComponentHandle target,
        const SVInteractionContext* context, SVInteractionInfo* out);
    int32_t (*executeInteraction)(uint64_t owner, SVComponentHandle target,
        const SVInteractionContext* context, SVInteractionResult* out);
} SVInteractionsService;

SV_STATIC_ASSERT(sizeof(SVInteractionContext) == 40 && offsetof(SVInteractionContext, actor) == 8
        && offsetof(SVInteractionContext, point) == 24 && offsetof(SVInteractionContext, reserved2) == 36,
    "module ABI: SVInteractionContext layout");
SV_STATIC_ASSERT(sizeof(SVInteractionInfo) == 284 && offsetof(SVInteractionInfo, priority) == 16
        && offsetof(SVInteractionInfo, progress) == 24 && offsetof(SVInteractionInfo, prompt) == 28,
    "module ABI: SVInteractionInfo layout");
SV_STATIC_ASSERT(sizeof(SVInteractionResult) == 260 && offsetof(SVInteractionResult, message) == 4,
    "module ABI: SVInteractionResult layout");
SV_STATIC_ASSERT(
    sizeof(SVInteractionsService) == 32 && offsetof(SVInteractionsService, executeInteraction) == 24,
    "module ABI: SVInteractionsService is 8 bytes plus 8 per slot");

/* ---- World devices, instruments and readables ---- */

/* Filled by a device-info callback, int (*)(void* instance, SVWorldDeviceInfo*): kind 1 to 7, optionCount 1
   to 16, finite focus values with 0 < focusDistance <= 1,000,000, a NUL-terminated label. */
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

/* A camera path for a physical-controls device (kind 6), handed to openWithView: size 44; finite positions
   at least 1e-6 apart; transitionSeconds 0 to 10; 0 < verticalFov < pi; 0 < nearClip < farClip. */
typedef struct SVWorldDeviceView {
    uint32_t size;
    float cameraPosition[3];
    float lookTarget[3];
    float transitionSeconds;
    float verticalFov;
    float nearClip;
    float farClip;
} SVWorldDeviceView;

/* "Solvarin.WorldDevices": asks the runtime UI to show a device's screen at the end of the frame. open
   accepts kinds 1 and 2 (version 1), 1 to 4 (version 2), 1 to 5 (versions 3 to 5) and, in version 5, kind 7
   when the device presents "device.ui"; openWithView (version 4 only) opens kind 6 with a camera path. close
   drops a pending request or closes the open device. Each answers 1 or 0; scene execution thread only. */
typedef struct SVWorldDevicesService {
    uint32_t size; /* 24 */
    uint32_t version;
    uint32_t (*open)(uint64_t owner, SVComponentHandle device);
    uint32_t (*close)(uint64_t owner, SVComponentHandle device);
} SVWorldDevicesService;

typedef struct SVWorldDevicesServiceV4 {
    uint32_t size; /* 32 */
    uint32_t version;
    uint32_t (*open)(uint64_t owner, SVComponentHandle device);
    uint32_t (*close)(uint64_t owner, SVComponentHandle device);
    uint32_t (*openWithView)(uint64_t owner, SVComponentHandle device, const SVWorldDeviceView* view);
} SVWorldDevicesServiceV4;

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

/* Filled by a readable's describe callback. flags at most 15; bit 1: a document inspection rather than a
   world document. */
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
SV_STATIC_ASSERT(sizeof(SVWorldDeviceView) == 44 && offsetof(SVWorldDeviceView, transitionSeconds) == 28
        && offsetof(SVWorldDeviceView, farClip) == 40 && sizeof(SVWorldDevicesService) == 24
        && sizeof(SVWorldDevicesServiceV4) == 32 && offsetof(SVWorldDevicesServiceV4, openWithView) == 24,
    "module ABI: world device view and service tables");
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

/* status: 0 done, 1 not available, 2 and 3 the module's refusals, 4 failed or refused. presentation: the
   modal kind to ask for (1 collectible, 2 document inspection, 3 world document, 4 item use, 5 board, 6
   instrument). */
typedef struct SVWorldInteractionResult {
    uint32_t status;
    uint32_t presentation;
    char message[256];
} SVWorldInteractionResult;

#define SV_WORLD_INTERACTION_KIND_MANUAL 1u
#define SV_WORLD_INTERACTION_KIND_CONTACT 2u

/* "Solvarin.WorldInteractions" version 1: an actor's driver finds, rates, prompts and performs interactions.
   The prompt buffer holds 256 bytes. overlapQuery answers -1 for a refused query, 0 when capacity is too
   small. */
typedef struct SVWorldInteractionsService {
    uint32_t size; /* 56 */
    uint32_t version;
    int32_t (*readInteractionCapsule)(uint64_t owner, SVWorldInteractionCapsule* out);
    int32_t (*overlapQuery)(
        uint64_t owner, const SVPhysicsQuery* query, SVOverlapHit* hits, size_t capacity, size_t* count);
    int32_t (*findInteractionTarget)(uint64_t owner, uint64_t target, SVWorldInteractionTarget* out);
    int32_t (*rateInteraction)(uint64_t owner, SVComponentHandle component,
        const SVInteractionContext* context, uint32_t kind, SVWorldInteractionRating* out);
    int32_t (*copyInteractionPrompt)(
        uint64_t owner, SVComponentHandle component, const SVInteractionContext* context, char* prompt);
    int32_t (*performInteraction)(uint64_t owner, SVComponentHandle component,
        const SVInteractionContext* context, uint32_t kind, float amount, SVWorldInteractionResult* out);
} SVWorldInteractionsService;

SV_STATIC_ASSERT(sizeof(SVWorldInteractionCapsule) == 12 && sizeof(SVWorldInteractionTarget) == 40
        && offsetof(SVWorldInteractionTarget, flags) == 28 && sizeof(SVWorldInteractionRating) == 8
        && sizeof(SVWorldInteractionResult) == 264 && sizeof(SVWorldInteractionsService) == 56,
    "module ABI: world interaction records");

SV_STATIC_ASSERT(sizeof(SVInteractionContext) == 40 && offsetof(SVInteractionContext, point) == 24
        && sizeof(SVInteractionResult) == 260,
    "module ABI: interaction context and result layout");

/* ---- Journals, inventory stock, inventory records and item-use services ---- */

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

/* Journal callbacks (SVJournalRegistration count, read, upsert, clear). */
typedef uint64_t (*SVJournalCountFn)(void* instance);
typedef int (*SVJournalReadFn)(void* instance, uint64_t index, SVJournalEntry* out);
typedef int (*SVJournalUpsertFn)(void* instance, const SVJournalEntry* entry);
typedef void (*SVJournalClearFn)(void* instance);
/* Stock callbacks (SVInventoryStockProvider quantity, read, replace); read fills at most capacity
   (32) entries. */
typedef int32_t (*SVStockQuantityFn)(void* instance, const char* itemId);
typedef int (*SVStockReadFn)(
    void* instance, SVInventoryStockEntry* entries, uint64_t capacity, uint64_t* count);
typedef int (*SVStockReplaceFn)(void* instance, const SVInventoryStockEntry* entries, uint64_t count);
/* Record callbacks (SVInventoryRecordProvider read, replace). Replace mode: 1 stock, 2 records, 3 both. */
typedef int (*SVRecordsReadFn)(void* instance, void* context, SVInventoryRecordVisitor visitor);
typedef int (*SVInventoryStateReplaceFn)(void* instance, uint32_t mode, const SVInventoryStockEntry* stock,
    uint64_t stockCount, const SVInventoryRecordView* records, uint64_t recordCount);

/* A project item-use service: version 3 (at least 56 bytes) answers key actions, version 5 (at least 80
   bytes) also chooses the slot of a new item. Key actions get (host table, owner, inventory entity handle,
   inventory component id, item id) and answer 1 for success. */
typedef int (*SVItemKeyActionFn)(const SVHostAPI* host, uint64_t owner, uint64_t inventoryEntity,
    uint64_t inventoryComponent, const char* itemId);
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
        && offsetof(SVInventoryRecordView, sourceHandle) == 64
        && offsetof(SVInventoryRecordView, healingAmount) == 72
        && offsetof(SVInventoryRecordView, keyMaxUses) == 84
        && offsetof(SVInventoryRecordView, obsolete) == 92,
    "module ABI: SVInventoryRecordView layout");
SV_STATIC_ASSERT(sizeof(SVItemUseService) == 80 && offsetof(SVItemUseService, use) == 32
        && offsetof(SVItemUseService, slotCount) == 64 && offsetof(SVItemUseService, chooseSlot) == 72,
    "module ABI: SVItemUseService layout");

/* The inventory screen's use request and answer, for a version-1 item-use policy (at least 16 bytes) whose
   use entry gets (host table, actor, request, result). status 1 used, 2 refused as no healing is needed;
   message mode 0 shows the "used" message, 1 stays silent. */
typedef struct SVItemUseRequest {
    uint64_t inventoryEntity;
    uint64_t inventoryComponent;
    uint64_t healthEntity;   /* 0 without a player health */
    uint64_t healthInstance; /* the Health component's instance id; 0 without one */
    const char* itemId;
    uint32_t usable;
    uint32_t consumeOnUse;
    float healingAmount;
    uint32_t padding;
    const char* useAudioFile;
    const char* const* useAudioVariants;
    uint64_t useAudioVariantCount;
} SVItemUseRequest;
typedef struct SVItemUseResult {
    uint32_t status;
    uint32_t messageMode;
} SVItemUseResult;
typedef struct SVItemUsePolicy {
    SVServiceTableHeader header;
    int32_t (*use)(
        const SVHostAPI* host, uint64_t actor, const SVItemUseRequest* request, SVItemUseResult* result);
} SVItemUsePolicy;
/* A version-2 attachment policy (at least 32 bytes): both entries get (host table, actor, inventory entity
   handle, inventory component id, item id) and answer 1 for yes. */
typedef struct SVItemAttachmentPolicy {
    SVServiceTableHeader header;
    SVModuleFn reserved;
    SVItemKeyActionFn canAttach;
    SVItemKeyActionFn attach;
} SVItemAttachmentPolicy;

SV_STATIC_ASSERT(sizeof(SVItemUseRequest) == 80 && offsetof(SVItemUseRequest, healingAmount) == 48
        && offsetof(SVItemUseRequest, useAudioVariantCount) == 72 && sizeof(SVItemUseResult) == 8
        && sizeof(SVItemUsePolicy) == 16 && offsetof(SVItemAttachmentPolicy, canAttach) == 16
        && offsetof(SVItemAttachmentPolicy, attach) == 24,
    "module ABI: inventory screen policies");

/* ---- Item uses and inventory items ---- */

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

/* Item-use callbacks (SVItemUseCapability describe, execute); 1 = success. Execute answers kinds 0 to 4. */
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
    int32_t (*addInventoryItem)(
        uint64_t owner, SVComponentHandle inventory, const SVInventoryItemDescription* item);
    int32_t (*setItemHealing)(uint64_t owner, SVComponentHandle inventory, const char* id,
        float healingAmount, const char* const* useAudioVariants, size_t count);
    int32_t (*itemSourceHandle)(
        uint64_t owner, SVComponentHandle inventory, const char* id, uint64_t* source);
    int32_t (*setItemSource)(uint64_t owner, SVComponentHandle inventory, const char* id, uint64_t source);
    int32_t (*setItemQuantity)(uint64_t owner, SVComponentHandle inventory, const char* id, int32_t count);
    int32_t (*findItemHolder)(uint64_t owner, const char* id, SVComponentHandle* inventory, int32_t* count);
    int32_t (*itemKeyState)(
        uint64_t owner, SVComponentHandle inventory, const char* id, SVInventoryKeyState* out);
    int32_t (*setKeyUsage)(uint64_t owner, SVComponentHandle inventory, const char* id, int32_t keyUses,
        uint32_t obsolete);
} SVLegacyInventoryItemsService;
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

/* ---- Interaction registrations ---- */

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

/* Contact interaction: the range within which contact interacts (0 for none), then the interaction with
   the contact's value. */
typedef float (*SVContactRangeFn)(void* instance);
typedef int (*SVContactInteractFn)(
    void* instance, const SVInteractionContext* context, SVInteractionResult* out, float value);
/* Doorway: describe fills the state; request takes an actor's request (0: none). */
typedef int32_t (*SVDoorwayDescribeFn)(void* instance, SVDoorwayState* out);
typedef int32_t (*SVDoorwayRequestFn)(void* instance, uint64_t actor);
/* Board: describe for the actor; place moves a piece to a square. */
typedef int32_t (*SVBoardDescribeFn)(void* instance, uint64_t actor, SVBoardInfo* out);
typedef int32_t (*SVBoardPlaceFn)(
    void* instance, uint64_t actor, uint32_t piece, uint32_t square, SVBoardPlacement* out);
/* Collectible: describe, complete for the actor, restore the collected flag (0 or 1) from a save. */
typedef int32_t (*SVCollectibleDescribeFn)(void* instance, SVCollectibleInfo* out);
typedef int32_t (*SVCollectibleCompleteFn)(void* instance, uint64_t actor, SVInteractionResult* out);
typedef uint32_t (*SVCollectibleRestoreFn)(void* instance, uint32_t collected);
/* Instrument: describe, play a note (its answer in *out), end playing. */
typedef int (*SVInstrumentDescribeFn)(void* instance, SVInstrumentInfo* out);
typedef int32_t (*SVInstrumentNoteFn)(void* instance, int32_t note, int32_t* out);
typedef int32_t (*SVInstrumentEndFn)(void* instance);
/* Readable: describe, then read for the actor. */
typedef int (*SVReadableDescribeFn)(void* instance, SVReadableInfo* out);
typedef int32_t (*SVReadableReadFn)(void* instance, uint64_t actor);

typedef struct SVContactInteractionCapability {
    uint32_t size; /* 32 */
    uint32_t reserved;
    const char* component;
    SVContactRangeFn range;
    SVContactInteractFn interact;
} SVContactInteractionCapability;

typedef struct SVDoorwayCapability {
    uint32_t size; /* 32 */
    uint32_t reserved;
    const char* component;
    SVDoorwayDescribeFn describe;
    SVDoorwayRequestFn request;
} SVDoorwayCapability;

typedef struct SVBoardCapability {
    uint32_t size; /* 32 */
    uint32_t reserved;
    const char* component;
    SVBoardDescribeFn describe;
    SVBoardPlaceFn place;
} SVBoardCapability;

typedef struct SVCollectibleCapability {
    uint32_t size; /* 40 */
    uint32_t reserved;
    const char* component;
    SVCollectibleDescribeFn describe;
    SVCollectibleCompleteFn complete;
    SVCollectibleRestoreFn restore;
} SVCollectibleCapability;

typedef struct SVInstrumentCapability {
    uint32_t size; /* 40 */
    uint32_t reserved;
    const char* component;
    SVInstrumentDescribeFn describe;
    SVInstrumentNoteFn note;
    SVInstrumentEndFn end;
} SVInstrumentCapability;

typedef struct SVReadableCapability {
    uint32_t size; /* 32 */
    uint32_t reserved;
    const char* component;
    SVReadableDescribeFn describe;
    SVReadableReadFn read;
} SVReadableCapability;

typedef struct SVJournalRegistration {
    uint32_t size; /* 48 */
    uint32_t reserved;
    const char* component;
    SVJournalCountFn count;
    SVJournalReadFn read;
    SVJournalUpsertFn upsert;
    SVJournalClearFn clear;
} SVJournalRegistration;

/* solvarin_inventory_stocks_query */
typedef struct SVInventoryStockProvider {
    uint32_t size; /* 40 */
    uint32_t reserved;
    const char* component;
    SVStockQuantityFn quantity;
    SVStockReadFn read;
    SVStockReplaceFn replace;
} SVInventoryStockProvider;

/* solvarin_inventory_records_query */
typedef struct SVInventoryRecordProvider {
    uint32_t size; /* 32 */
    uint32_t reserved;
    const char* component;
    SVRecordsReadFn read;
    SVInventoryStateReplaceFn replace;
} SVInventoryRecordProvider;

/* solvarin_item_uses_query */
typedef struct SVItemUseCapability {
    uint32_t size; /* 32 */
    uint32_t reserved;
    const char* component;
    SVItemUseDescribeFn describe;
    SVItemUseExecuteFn execute;
} SVItemUseCapability;

SV_STATIC_ASSERT(sizeof(SVContactInteractionCapability) == 16 + 2 * sizeof(SVModuleFn)
        && offsetof(SVContactInteractionCapability, range) == 16 + 0 * sizeof(SVModuleFn)
        && offsetof(SVContactInteractionCapability, interact) == 16 + 1 * sizeof(SVModuleFn),
    "module ABI: SVContactInteractionCapability keeps the layout of its callback array");
SV_STATIC_ASSERT(sizeof(SVDoorwayCapability) == 16 + 2 * sizeof(SVModuleFn)
        && offsetof(SVDoorwayCapability, describe) == 16 + 0 * sizeof(SVModuleFn)
        && offsetof(SVDoorwayCapability, request) == 16 + 1 * sizeof(SVModuleFn),
    "module ABI: SVDoorwayCapability keeps the layout of its callback array");
SV_STATIC_ASSERT(sizeof(SVBoardCapability) == 16 + 2 * sizeof(SVModuleFn)
        && offsetof(SVBoardCapability, describe) == 16 + 0 * sizeof(SVModuleFn)
        && offsetof(SVBoardCapability, place) == 16 + 1 * sizeof(SVModuleFn),
    "module ABI: SVBoardCapability keeps the layout of its callback array");
SV_STATIC_ASSERT(sizeof(SVCollectibleCapability) == 16 + 3 * sizeof(SVModuleFn)
        && offsetof(SVCollectibleCapability, describe) == 16 + 0 * sizeof(SVModuleFn)
        && offsetof(SVCollectibleCapability, complete) == 16 + 1 * sizeof(SVModuleFn)
        && offsetof(SVCollectibleCapability, restore) == 16 + 2 * sizeof(SVModuleFn),
    "module ABI: SVCollectibleCapability keeps the layout of its callback array");
SV_STATIC_ASSERT(sizeof(SVInstrumentCapability) == 16 + 3 * sizeof(SVModuleFn)
        && offsetof(SVInstrumentCapability, describe) == 16 + 0 * sizeof(SVModuleFn)
        && offsetof(SVInstrumentCapability, note) == 16 + 1 * sizeof(SVModuleFn)
        && offsetof(SVInstrumentCapability, end) == 16 + 2 * sizeof(SVModuleFn),
    "module ABI: SVInstrumentCapability keeps the layout of its callback array");
SV_STATIC_ASSERT(sizeof(SVReadableCapability) == 16 + 2 * sizeof(SVModuleFn)
        && offsetof(SVReadableCapability, describe) == 16 + 0 * sizeof(SVModuleFn)
        && offsetof(SVReadableCapability, read) == 16 + 1 * sizeof(SVModuleFn),
    "module ABI: SVReadableCapability keeps the layout of its callback array");
SV_STATIC_ASSERT(sizeof(SVJournalRegistration) == 16 + 4 * sizeof(SVModuleFn)
        && offsetof(SVJournalRegistration, count) == 16 + 0 * sizeof(SVModuleFn)
        && offsetof(SVJournalRegistration, read) == 16 + 1 * sizeof(SVModuleFn)
        && offsetof(SVJournalRegistration, upsert) == 16 + 2 * sizeof(SVModuleFn)
        && offsetof(SVJournalRegistration, clear) == 16 + 3 * sizeof(SVModuleFn),
    "module ABI: SVJournalRegistration keeps the layout of its callback array");
SV_STATIC_ASSERT(sizeof(SVInventoryStockProvider) == 16 + 3 * sizeof(SVModuleFn)
        && offsetof(SVInventoryStockProvider, quantity) == 16 + 0 * sizeof(SVModuleFn)
        && offsetof(SVInventoryStockProvider, read) == 16 + 1 * sizeof(SVModuleFn)
        && offsetof(SVInventoryStockProvider, replace) == 16 + 2 * sizeof(SVModuleFn),
    "module ABI: SVInventoryStockProvider keeps the layout of its callback array");
SV_STATIC_ASSERT(sizeof(SVInventoryRecordProvider) == 16 + 2 * sizeof(SVModuleFn)
        && offsetof(SVInventoryRecordProvider, read) == 16 + 0 * sizeof(SVModuleFn)
        && offsetof(SVInventoryRecordProvider, replace) == 16 + 1 * sizeof(SVModuleFn),
    "module ABI: SVInventoryRecordProvider keeps the layout of its callback array");
SV_STATIC_ASSERT(sizeof(SVItemUseCapability) == 16 + 2 * sizeof(SVModuleFn)
        && offsetof(SVItemUseCapability, describe) == 16 + 0 * sizeof(SVModuleFn)
        && offsetof(SVItemUseCapability, execute) == 16 + 1 * sizeof(SVModuleFn),
    "module ABI: SVItemUseCapability keeps the layout of its callback array");
SV_STATIC_ASSERT(sizeof(SVCapability1) == 24 && sizeof(SVCapability2) == 32 && sizeof(SVCapability3) == 40
        && sizeof(SVCapability4) == 48 && sizeof(SVInteractionCapability) == 32
        && offsetof(SVCapability2, functions) == 16,
    "module ABI: capability entries");

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* SOLVARIN_INTERACTIONS_H */
