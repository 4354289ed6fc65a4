/* Game-module boundary, UI family: the recovery service, the project HUD, HUD hints and module UI
   documents. Plain C, like SolvarinModule.h. */
#ifndef SOLVARIN_UI_H
#define SOLVARIN_UI_H

#include "SolvarinModuleCore.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Recovery service ---- */

/* Handed to a recovery service each frame. Flags: 1 the player is dead, 2 gameplay input is live, 4 confirm
   went down this frame, 8 a bonus session runs, 16 reset (frame time 0, health 1, no locale). */
typedef struct SVRecoveryServiceInput {
    float frameTime;
    float healthFraction;
    uint32_t flags;
    uint32_t reserved;
    const char* locale;
} SVRecoveryServiceInput;

/* Zeroed before each call. Flags: 1 presenting, 2 owns the cursor (only with 1). Action: 1 continue from the
   latest save, 2 restart, 3 restart the bonus session. */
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

/* ---- Project HUD and HUD hints ---- */

/* One project-UI element found by queryElements: each text copied with its NUL only when shorter than 128
   bytes, else left zero. */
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

/* The game state handed to a project HUD service once per frame; pointers live until the update returns.
   Flags: 1 gameplay input, 2 inventory open, 4 map page, 8 the player is dead. */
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

/* The writes a HUD service may make to the project-UI elements; `context` first in every call. Results: 1
   done, 0 refused (bad arguments, unknown element); queryElements counts every match. */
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
    /* version 2 */
    int32_t (*publishHint)(uint64_t owner, const char* title, const char* text, float duration);
} SVHUDHintsService;
SV_STATIC_ASSERT(
    sizeof(SVHUDHint) == 5128 && offsetof(SVHUDHint, text) == 1032 && sizeof(SVHUDHintsService) == 32,
    "module ABI: HUD hint records");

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
    int32_t (*readFormValue)(
        uint64_t owner, uint64_t document, const char* id, char* buffer, uint64_t capacity, uint64_t* length);
    int32_t (*setFormDisabled)(uint64_t owner, uint64_t document, const char* id, int32_t disabled);
    int32_t (*focusElement)(uint64_t owner, uint64_t document, const char* id);
} SVUIElementsService;

/* "Solvarin.UITree" version 1: buildTree replaces the target's children with the nodes, or changes
   nothing. */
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
SV_STATIC_ASSERT(sizeof(SVUIEvent) == 780 && offsetof(SVUIEvent, elementId) == 140
        && offsetof(SVUIEvent, value) == 268 && sizeof(SVUIInputEvent) == 936
        && offsetof(SVUIInputEvent, input) == 40 && offsetof(SVUIInputEvent, targetId) == 296
        && offsetof(SVUIInputEvent, text) == 424,
    "module ABI: UI event records");
SV_STATIC_ASSERT(sizeof(SVUIService) == 64 && sizeof(SVUILayersService) == 24
        && sizeof(SVUIViewsService) == 16 && sizeof(SVUIContentService) == 48
        && sizeof(SVUIElementsService) == 56 && sizeof(SVUITreeService) == 32
        && sizeof(SVUIInputService) == 24 && sizeof(SVGameplayVisibilityService) == 32,
    "module ABI: UI service tables");

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* SOLVARIN_UI_H */
