#pragma once

// The state the runtime UI's screens share. Internal: included by the runtime UI's own units and its tests only.

#include "UI/Runtime/RuntimeUISystem.h"

#include "Core/Math/Quaternion.h"
#include "Core/Math/Vector2.h"
#include "Core/Math/Vector3.h"
#include "Core/UUID.h"
#include "Modules/Services/Interactions/ModuleInteractionPresentation.h"
#include "Modules/Services/Interactions/ModuleWorldDevices.h"
#include "Modules/Services/Views/ViewmodelAccess.h"
#include "Rendering/GPU/Texture.h"
#include "UI/Document/DocumentPainter.h"
#include "UI/Document/Event.h"
#include "UI/Runtime/RuntimeUIAudioCues.h"
#include "UI/Runtime/RuntimeUIDocument.h"
#include "UI/Runtime/Frame/RuntimeUIFrame.h"
#include "UI/Runtime/Frame/RuntimeUIRenderInterface.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct SVRecoveryServiceInput;
struct SVRecoveryServiceOutput;

namespace Solvarin {

class AudioSystem;
class Camera;
enum class AudioBus : int32_t;
class DocumentContext;
class Entity;
class DocumentFileInterface;
class Document;
class Element;
class Transform;
class InputManager;
class Renderer;
class Scene;

/// The state every screen shares, the frame pass and the steps all screens use (control hints, the cinematic
/// overlay, listeners). The frame pass runs its steps through virtual members, so a test can record the order;
/// each screen family has a unit under `Screens/` that derives from this (virtually), keeps its own state and
/// overrides the hooks declared here that the pass and the other families call.
struct RuntimeUIState {
    virtual ~RuntimeUIState() = default;

    // The engine's hooks and records, as the screens name them.
    using QuestHUDView = RuntimeUISystem::QuestHUDView;
    using ProjectView = RuntimeUISystem::ProjectView;
    using SaveSlotView = RuntimeUISystem::SaveSlotView;
    using SaveSlotLoad = RuntimeUISystem::SaveSlotLoad;
    using GameplaySources = RuntimeUISystem::GameplaySources;
    static ProjectView openProject() { return RuntimeUISystem::openProject(); }
    static Renderer* engineRenderer() { return RuntimeUISystem::engineRenderer(); }
    static AudioSystem* audioFacade() { return RuntimeUISystem::audioFacade(); }
    static float busVolume(AudioBus bus) { return RuntimeUISystem::busVolume(bus); }
    static void setBusVolume(AudioBus bus, float volume) { RuntimeUISystem::setBusVolume(bus, volume); }
    static bool runtimeDebugCameraActive() { return RuntimeUISystem::runtimeDebugCameraActive(); }
    static void leaveRuntimeDebugCamera() { RuntimeUISystem::leaveRuntimeDebugCamera(); }
    static SaveSlotView saveSlotMetadata(int slot) { return RuntimeUISystem::saveSlotMetadata(slot); }
    static std::optional<int> latestSaveSlot() { return RuntimeUISystem::latestSaveSlot(); }
    static std::filesystem::path saveSlotPath(int slot, bool backup) { return RuntimeUISystem::saveSlotPath(slot, backup); }
    static SaveSlotLoad loadSaveSlot(int slot, const std::string& baseScenePath)
    {
        return RuntimeUISystem::loadSaveSlot(slot, baseScenePath);
    }
    static Scene* loadSceneFile(const std::string& path, const std::string& name)
    {
        return RuntimeUISystem::loadSceneFile(path, name);
    }
    static void restartQuests() { RuntimeUISystem::restartQuests(); }
    static bool saveSlot(int slot, Scene* scene, const std::string& location, double playTimeSeconds,
        std::string& error)
    {
        return RuntimeUISystem::saveSlot(slot, scene, location, playTimeSeconds, error);
    }
    static GameplaySources gameplaySources() { return RuntimeUISystem::gameplaySources(); }
    static bool requestQuit() { return RuntimeUISystem::requestQuit(); }

    /// Screen shown (0 = none; any other value is a modal screen).
    int32_t currentScreen = 0;
    /// The cursor state last exported to the host.
    bool cursorFree = false;
    /// The screen (-1: a module's modal) whose pointer `feedPointerInput` follows, where the pointer rested
    /// when it opened, and whether it has moved or pressed since.
    int32_t pointerScreen = 0;
    Math::Vector2 pointerRest;
    bool pointerMoved = false;
    /// The input device the control hints were last written for (-1: rebuild at the next frame).
    int32_t hintMode = -1;
    /// Front end: the title prompt answered, its fade clock (s), a return from a game; the return to the main
    /// menu and the menu's listeners set and read them too.
    bool frontendEntryAcknowledged = false;
    float frontendEntryClock = 0.0f;
    bool frontendAfterGame = false;
    bool settingsReturnToPause = false;
    /// The player's subtitles setting.
    bool subtitlesEnabled = true;
    /// The cinematic revision whose subtitle was last written (none yet: the maximum).
    uint64_t appliedSubtitleRevision = UINT64_MAX;
    /// Play-time clock of the save slots.
    bool playTimeCounting = false;
    double playTime = 0.0;
    /// The recovery service presents (and owns the cursor); a device panel a module presents is in session.
    bool recoveryPresenting = false;
    bool recoveryOwnsCursor = false;
    bool devicePresentationSession = false;
    /// The listeners `listen` made, in creation order; elements only refer to them.
    std::vector<std::unique_ptr<CallbackEventListener>> listeners;
    /// Settings was opened from the pause menu; the component id of the in-world device open (0: none).
    /// Both decide whether those screens blur the scene behind them.
    bool settingsFromGameplay = false;
    uint64_t openDeviceComponentId = 0;
    /// The front end has been entered; with a front-end screen up while its presentation stages the scene,
    /// each frame drawn tells the player a front-end frame is on screen. Cleared with the screens at shutdown
    /// and before a scene unloads.
    bool frontendEntered = false;
    /// Updates since construction, and the scene of the last one (may be null).
    uint64_t updateCount = 0;
    Scene* lastScene = nullptr;
    uint64_t renderCount = 0;
    /// The size and pixel ratio the context was last laid out for.
    RuntimeUIContextSize contextSize;
    /// The document's Turkish table and the language in use.
    RuntimeUITranslations translations;
    RuntimeUIAudioCues cues;

    /// The project document in use (empty: none) and what was made from it.
    std::filesystem::path documentPath;
    /// Draws through the GPU layer; outlives the context and the painter that release through it.
    std::unique_ptr<SolvarinUIRenderInterface> renderInterface;
    std::shared_ptr<DocumentFileInterface> files;
    std::shared_ptr<DocumentContext> context;
    /// The UI's own clock: started when the context is made, none before or after its life.
    std::optional<std::chrono::steady_clock::time_point> clockStart;
    /// Seconds on the UI's clock; 0 without one.
    double uiElapsedTime() const;
    std::unique_ptr<DocumentPainter> painter;
    Document* document = nullptr;
    /// The screen elements by id (null where the document lacks one).
    std::map<std::string, Element*> elements;
    std::vector<RuntimeMenuEntry> menuItems;
    std::map<std::string, Element*> projectElements;

    /// The element of `id`, null when the document lacks it.
    Element* element(const std::string& id) const;
    /// The file of a project-relative UI image; empty outside the asset folder.
    std::string resolveProjectAssetPath(const std::string& path) const;
    /// Brings the cues up to date with the open project.
    void bindAudioCues();
    /// Whether the cue's file is on disk or in the content pak.
    bool hasAudioCue(const RuntimeUIAudioCues::Sound& cue) const { return RuntimeUIAudioCues::hasCue(cue); }
    const RuntimeUIAudioCues::Sound& clickCue() const { return cues.click(); }
    /// The click every screen plays: binds the cues, then, when the click cue's file exists, obtains the
    /// audio facade (which has no playback here). The volume is accepted and not used.
    virtual void playClick(float volume);

    // The frame pass (`frame`) and its steps, in pass order.
    /// One frame of the UI: `initialized` is the system's state, `dt` the unscaled frame time in seconds.
    void frame(Scene* scene, InputManager& input, float dt, bool initialized);
    virtual void checkQuickUse(Scene* scene) = 0;
    virtual void checkWorldDevice() = 0;
    virtual void checkInventory() = 0;
    virtual void checkChessPuzzle() = 0;
    virtual void checkDocumentInspection() = 0;
    virtual void resetWithoutScene(Scene* scene);
    virtual void cleanUpPiano() = 0;
    virtual void enterFrontend() = 0;
    virtual void advancePlayTime(float dt);
    virtual void updateFrontendPresentation(Scene* scene) = 0;
    virtual void updateInputHints(const InputManager& input);
    virtual void updateFrontendTitle(float dt) = 0;
    virtual void feedPointerInput(const InputManager& input);
    /// True when the frame ends here (straight to the context update).
    virtual bool tickDevicePresentation(Scene* scene, const InputManager& input, float dt) = 0;
    virtual bool driveRecovery(Scene* scene);
    virtual bool driveModuleModal(Scene* scene, InputManager& input);
    /// The scene-bound work of the frame: the runtime settings of a newly handed scene, then the countdown of
    /// a waiting texture-quality change (`dt` unscaled, seconds).
    virtual void updateSceneWork(Scene* scene, float dt) = 0;
    virtual void updateCinematicOverlay();
    virtual bool screenInput(Scene* scene, const InputManager& input);
    /// The keys of the frame as the screens' input steps read them.
    struct ScreenKeys {
        const InputManager& input;
        bool cancel = false, pause = false, confirm = false, up = false, down = false, left = false, right = false;
        bool tabLeft = false, tabRight = false, erase = false;
        /// The digit key down (0 to 9); -1 for none.
        int digit = -1;
    };
    /// One screen's input step, called by `screenInput` through the table keyed by screen.
    using ScreenInputStep = void (RuntimeUIState::*)(Scene* scene, const ScreenKeys& keys);
    /// The save slot list's keys, shared by load game (`loading`) and the save station, which differ only in
    /// how they close and what confirming does.
    void slotListInput(const ScreenKeys& keys, bool loading);
    /// The screens' input steps, one a screen (`gameplayInput` with none open).
    virtual void gameplayInput(Scene* scene, const ScreenKeys& keys);
    virtual void mainMenuInput(Scene* scene, const ScreenKeys& keys) = 0;
    virtual void loadGameInput(Scene* scene, const ScreenKeys& keys) = 0;
    virtual void settingsInput(Scene* scene, const ScreenKeys& keys) = 0;
    virtual void pauseInput(Scene* scene, const ScreenKeys& keys) = 0;
    virtual void returnToMenuConfirmInput(Scene* scene, const ScreenKeys& keys) = 0;
    virtual void pickupInspectionInput(Scene* scene, const ScreenKeys& keys) = 0;
    virtual void documentInspectionInput(Scene* scene, const ScreenKeys& keys) = 0;
    virtual void inventoryScreenInput(Scene* scene, const ScreenKeys& keys) = 0;
    virtual void inventoryInspectionInput(Scene* scene, const ScreenKeys& keys) = 0;
    virtual void quickUseInput(Scene* scene, const ScreenKeys& keys) = 0;
    virtual void safeCodeInput(Scene* scene, const ScreenKeys& keys) = 0;
    virtual void chessPuzzleInput(Scene* scene, const ScreenKeys& keys) = 0;
    virtual void worldDialsInput(Scene* scene, const ScreenKeys& keys) = 0;
    virtual void worldDeviceInput(Scene* scene, const ScreenKeys& keys) = 0;
    virtual void physicalControlsScreenInput(Scene* scene, const ScreenKeys& keys) = 0;
    virtual void pianoInput(Scene* scene, const ScreenKeys& keys) = 0;
    virtual void saveStationInput(Scene* scene, const ScreenKeys& keys) = 0;
    virtual void documentReaderInput(Scene* scene, const ScreenKeys& keys) = 0;
    virtual void afterScreenInput(Scene* scene);
    virtual void updateContext();

    /// Queries the pass makes; virtual so tests can stand in for the engine's state.
    virtual bool moduleModalShown() const;
    virtual bool debugCameraActive() const;
    /// A module-driven cinematic holds the screen.
    virtual bool cinematicHoldsScreen() const;

    /// Exports the cursor state when it changed: free for module modals, the recovery service, screens 1 to
    /// 12 and every screen above 15.
    void syncRuntimeCursorMode();
    /// Whether the cursor rule frees the cursor for `screen`.
    static bool screenFreesCursor(int32_t screen);
    /// Every screen closed, every reference into the scene dropped and the host signals lowered; the document
    /// stays. Its steps below run in this order; each family's part is its own hook.
    virtual void shutdownUI();
    /// A device request not yet taken is dropped.
    virtual void dropPendingWorldDevice() = 0;
    /// The item preview ends (its entity and camera put back).
    virtual void endPreview() = 0;
    /// The quick-use camera goes back to where it was when the drawer opened, when it is still there; the
    /// glide is forgotten either way. Plays nothing.
    virtual void releaseItemUseCamera() = 0;
    /// The view goes back to the preferred camera and the focus camera's entity is destroyed.
    virtual void releaseMachineFocus() = 0;
    /// The piano's part: no performance, no instrument (not ended).
    virtual void forgetPianoPerformance() = 0;
    /// The quick-use target, actor, inventory and item list, and the pickup under inspection, forgotten.
    virtual void forgetQuickUse() = 0;
    virtual void forgetPickupInspection() = 0;
    /// The keypad's entered code emptied.
    virtual void forgetSafeCode() = 0;
    /// The recovery service's scene binding dropped (the service itself is forgotten after its reset).
    virtual void releaseRecoveryScene() = 0;
    /// A restart the recovery service asked for and not yet carried out is dropped.
    virtual void dropPendingRestart() = 0;
    /// The project HUD's scene, owner and service forgotten (its quest and hint copies stay).
    virtual void forgetProjectHUD() = 0;
    /// The front end's session: the new game's session action and its wait (the entry's text put back), and
    /// the presentation and after-game flags.
    virtual void forgetFrontendSession() = 0;
    /// Hides gameplay UI (module gameplay layers and the project HUD).
    void hideGameplayUI(Scene* scene);
    /// The project HUD follows gameplay visibility (the project HUD's unit).
    virtual void updateProjectHUD(bool visible, bool force) = 0;
    /// The interaction prompt and modal requests of the frame (screen `None`).
    virtual void interactionStep(Scene* scene);
    /// This frame's interaction record (empty without a scene), and whether its requester resolves to an
    /// entity a screen may act for.
    virtual InteractionPresentation::Frame takeInteraction(Scene* scene);
    virtual bool requesterResolves(uint64_t requester) const;
    /// Module or project text as markup: each byte of a broken UTF-8 sequence becomes "?", then `EscapeRml`.
    static std::string textMarkup(std::string_view text);
    /// Places the prompt beside the world point (the project HUD's unit).
    virtual void positionPrompt(const float world[3], bool showText) = 0;

    // Pause menu and return to the main menu (the menus' unit).
    virtual void openPauseMenu() = 0;
    virtual void selectPauseItem(int index) = 0;
    /// Registers the pause and confirmation rows; the first rows `installListeners` registers.
    virtual void installMenuListeners() = 0;

    // Settings (the settings screen's unit).
    virtual void openFrontendSettings() = 0;
    virtual void openGameplaySettings() = 0;
    virtual void closeFrontendSettings() = 0;
    /// Applies a waiting texture-quality change at once (closing the settings, returning to the menu).
    virtual void applyPendingGraphicsNow() = 0;
    /// Rebuilds the texts the open screen composes at run time.
    virtual void refreshLocalizedDynamicScreen() = 0;
    /// Registers the settings rows, once per initialization.
    virtual void installSettingsListeners() = 0;
    // Front end (the front end's unit).
    /// Selects entry `index` (wrapping), skipping unavailable entries in the direction of travel.
    virtual void selectMainMenuItem(int index) = 0;
    /// Runs entry `index` once the title prompt was answered 0.82 s ago and the entry is available.
    virtual void activateMainMenuItem(int index) = 0;
    /// Reads whether a save exists and marks continue and load "unavailable" without one.
    virtual void refreshMainMenuSaveState() = 0;
    virtual bool mainMenuSaveExists() const = 0;
    virtual void closeLoadGame() = 0;
    /// Queues a load of `slot` for the frame pass; an empty slot only shows "THIS SLOT IS EMPTY".
    virtual void queueLoadSlot(int slot) = 0;
    /// Queues a restart of the game with the session action (empty: none) for the frame pass.
    virtual void queueRestart(std::string sessionAction) = 0;
    /// Carries out a queued load (true when a save was loaded) or restart (true when it happened).
    virtual bool performPendingLoad(Scene* scene) = 0;
    virtual bool performPendingRestart(Scene* scene) = 0;
    /// A new game waiting on the settings starts once no texture is in flight (the settings' scene work).
    virtual void finishWaitingNewGame() = 0;
    /// Restores what the front-end presentation changed in the scene; nothing while it is inactive.
    virtual void endFrontendPresentation() = 0;
    /// Whether any texture is still in flight in the engine renderer's loader (queued reloads or residency
    /// work), and re-creating up to `budget` queued textures at the current tier; false and nothing without a
    /// renderer or loader.
    virtual bool texturesInFlight() const = 0;
    virtual void pumpTextureReloads(uint32_t budget) = 0;

    // Save slot list (the save station's unit), shared by the save station and load game.
    virtual void selectRadioSaveSlot(int slot) = 0;
    virtual void deleteRadioSaveSlot() = 0;
    /// Opens the save-station list for a world device of kind 4; nothing without "radio-save".
    virtual void showRadioSave(const SVWorldDeviceInfo& info) = 0;
    virtual void confirmRadioSaveSlot() = 0;
    virtual void closeRadioSave() = 0;
    /// Rewrites the three slot cards from the slots' metadata.
    virtual void updateSaveSlotDisplay() = 0;
    bool radioSaveOverwritePending = false;
    bool radioSaveDeleteArmed = false;
    /// Closes the open world device (its screen and its focus camera).
    virtual void closeWorldDevice() = 0;
    /// Opens the board (entity, component) for the actor; a solved board never opens.
    virtual void showChessPuzzle(uint64_t entity, uint64_t component, uint64_t actor) = 0;
    /// Enters the piano screen for the instrument (entity, component) and its requester.
    virtual void showPiano(uint64_t entity, uint64_t component, uint64_t requester) = 0;
    /// Takes the pending device request; opens it only when no screen is open (else it is dropped).
    virtual void openPendingWorldDevice(Scene* scene) = 0;

    // The open world device, shared by the device screens and the save station.
    /// The open device (zero: none) and a copy of its description.
    SVComponentHandle openDevice {};
    SVWorldDeviceInfo openDeviceInfo {};
    /// One event to the open device; false when it no longer resolves or the call failed.
    bool sendWorldDeviceEvent(uint32_t kind, int32_t control, const char* text, SVWorldDeviceResult& result);
    /// A device is open.
    bool worldDeviceOpen() const { return openDevice.entity != 0 || openDevice.component != 0; }
    /// t³(t(6t − 15) + 10).
    static float machineFocusEase(float t);
    /// Spherical interpolation along the shorter arc; normalized linear when the rotations nearly agree.
    static Math::Quaternion machineFocusSlerp(const Math::Quaternion& from, Math::Quaternion to, float e);

    // The inventory family (inventory, item actions, quick use, inspection and documents; its unit).
    virtual void openInventory(Scene* scene) = 0;
    /// The inspection screens for a (entity, component) target and the actor that reached it.
    virtual void showInspection(uint64_t entity, uint64_t component, uint64_t actor) = 0;
    virtual void showDocumentInspection(uint64_t entity, uint64_t component, uint64_t actor) = 0;
    virtual void showWorldDocument(uint64_t entity, uint64_t component, uint64_t actor) = 0;
    /// Opens the quick-use drawer for the item-use target (entity, component) the actor reached at `point`.
    virtual void showQuickUse(uint64_t entity, uint64_t component, uint64_t actor, const float point[3]) = 0;
    /// Every inventory, inspection and document binding cleared (the preview ended).
    virtual void clearInventoryBindings() = 0;
    /// Binds the scene's player inventory (again after a scene change or when it stopped resolving) and
    /// queues its item icons, each once, for decoding, and warms their sounds; only inside the asset folder.
    /// Warms the UI cues once per cue binding, and reports the player's position to the quest system.
    virtual void bindPlayerInventory(Scene* scene) = 0;
    /// Registers the inventory's tab, grid, journal and action-button rows, once per initialization.
    virtual void installInventoryListeners() = 0;
    virtual void updateInventoryControls() = 0;

    /// Sends the bound recovery service its reset record when its owner is live (answer and exceptions ignored).
    virtual void resetRecoveryService() = 0;
    /// The reset, then the binding forgotten (`shutdownUI`).
    virtual void forgetRecoveryService() = 0;
    /// The recovery service's step of the frame: binding at a scene change, then one call and its answer.
    virtual void updateRecoveryService(Scene* scene) = 0;
    /// This frame's unscaled time and input, for the steps that take neither.
    float frameDt = 0.0f;
    const InputManager* frameInput = nullptr;


    /// The control-hint texts of a hint mode (0 none, 10 + family gamepad in use, 20 + family keyboard in
    /// use), as element id and inner markup, in the order they are written.
    static std::vector<std::pair<std::string, std::string>> inputHintTexts(
        int32_t mode, int family, bool settingsReturnToPause);
    /// The hint mode of the input state now.
    static int32_t inputHintMode(const InputManager& input);
    int32_t radioSaveSelection = 0;

    /// The scene whose settings are edited (not owned); follows the scene the frame pass is handed.
    Scene* runtimeScene = nullptr;

    // Element listeners.
    /// Adds a bubble-phase listener calling `callback` to `element` and keeps it; nothing for a null element.
    void listen(Element* element, const char* eventType, std::function<void(Event&)> callback);
    /// Registers the pause, confirmation and cinematic rows, once per initialization.
    void installListeners();
    /// The piano keyboard's pointer rows, registered by `installListeners` after the keypad's.
    virtual void installPianoListeners() = 0;
    /// The keypad's key rows, registered by `installListeners` before the piano's.
    virtual void installKeypadListeners() = 0;
    /// The number after `prefix` in the id of the event's target or the nearest ancestor below `container`
    /// whose id starts with it; -1 for none, a target that is the container, or no number.
    static int32_t elementIndex(const Event& event, const std::string& prefix, const Element* container);
};

} // namespace Solvarin
