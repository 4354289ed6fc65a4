/*
 * Drives one frame of the runtime UI. frame() settles the screen state and play clock, feeds
 * pointer events to the document context, then offers the frame in turn to the device
 * presentation, recovery and a module modal; if none takes it, the step that kScreenInput holds
 * for currentScreen handles the keys. currentScreen may change on the way, so later steps read it
 * afresh, and afterScreenInput() derives cursor mode and HUD visibility from the result. The
 * context is updated last, after those changes. shutdownUI() puts the shared state back to
 * gameplay with no screen open.
 */
#include "UI/Runtime/RuntimeUIState.h"
#include "UI/Runtime/RuntimeUIElements.h"

#include "Core/EnvironmentSwitches.h"
#include "Core/Time.h"
#include "Modules/Services/Views/CinematicPresentation.h"
#include "Modules/Services/Interactions/FunMode.h"
#include "Modules/Host/ModuleHost.h"
#include "Modules/Services/Interactions/ModuleInteractionPresentation.h"
#include "Modules/Services/Interactions/ModulePresentationSessions.h"
#include "Scene/InputManager.h"
#include "Scene/Scene.h"
#include "UI/Document/Document.h"
#include "UI/Document/DocumentContext.h"
#include "UI/Document/Element.h"
#include "UI/ModuleServices/ModuleUI.h"
#include "UI/Runtime/RuntimeScreen.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>

namespace Solvarin {

namespace {

constexpr const char* kFramePassFrontend = "SOLVARIN_RUNTIME_FRONTEND";
constexpr const char* kFramePassCursorFree = "SOLVARIN_RUNTIME_CURSOR_FREE";

// Presence alone counts: a value of "0" is as much set as "1".
bool framePassFrontendSet()
{
    return EnvironmentSwitches::valueOf(kFramePassFrontend).has_value();
}

} // namespace

void RuntimeUIState::frame(Scene* scene, InputManager& input, float dt, bool initialized)
{
    frameDt = dt;
    frameInput = &input;
    // These two run ahead of the test below, so they must cope with a UI that isn't initialised or
    // has no context.
    checkQuickUse(scene);
    checkWorldDevice();
    if (!initialized || !context)
        return;
    checkInventory();
    checkChessPuzzle();
    checkDocumentInspection();
    resetWithoutScene(scene);
    cleanUpPiano();
    enterFrontend();
    // A game started without the front end is played from its first frame; the front end starts its own clock
    // (a new game, a load) and a return to it stops the clock for good.
    if (scene && !frontendEntered && !playTimeCounting && !framePassFrontendSet())
        playTimeCounting = true;
    advancePlayTime(dt);
    updateFrontendPresentation(scene);
    updateInputHints(input);
    updateFrontendTitle(dt);
    feedPointerInput(input);
    // The first call that returns true takes the frame and short-circuits the rest, so the order
    // is the priority: a device presentation keeps recovery from being updated, and recovery keeps
    // a module modal from its input. updateContext() runs either way.
    if (!tickDevicePresentation(scene, input, dt) && !driveRecovery(scene) && !driveModuleModal(scene, input)) {
        updateSceneWork(scene, dt);
        updateCinematicOverlay();
        if (!screenInput(scene, input))
            afterScreenInput(scene);
    }
    updateContext();
}

// The chess, piano, inventory and document checks live with their screens and close them through their own
// routines.
void RuntimeUIState::resetWithoutScene(Scene* scene)
{
    const auto screen = static_cast<RuntimeScreen>(currentScreen);
    if (scene || screen == RuntimeScreen::None)
        return;
    const bool frontScreen = screen == RuntimeScreen::MainMenu || screen == RuntimeScreen::LoadGame
        || screen == RuntimeScreen::Settings;
    // With the front-end switch set, these three screens stay open without a scene; a pause menu
    // in the same state is closed.
    if (frontScreen && framePassFrontendSet())
        return;
    // Sets currentScreen to 0, so the next frame leaves at the first test instead of shutting down
    // again.
    shutdownUI();
    for (const char* id : {"inventory", "inspection", "quick-use", "safe-code", "chess-puzzle", "piano-performance",
             "radio-save", "document-reader"})
        setElementClass(element(id), "visible", false);
}

void RuntimeUIState::advancePlayTime(float dt)
{
    if (!playTimeCounting || framePassFrontendSet() || currentScreen != 0 || moduleModalShown())
        return;
    // One frame adds at most a tenth of a second: a stall of 2.5 s counts as 0.1, a negative step
    // as 0. The finite test is needed because std::clamp passes NaN through, and one NaN would
    // stay in playTime for good.
    playTime += std::clamp(std::isfinite(dt) ? dt : 0.0f, 0.0f, 0.1f);
}

void RuntimeUIState::feedPointerInput(const InputManager& input)
{
    // A modal counts as screen -1, which differs from the gameplay value 0, so it gets pointer
    // events even over gameplay.
    const int32_t screen = moduleModalShown() ? -1 : currentScreen;
    const Math::Vector2 position = input.getMousePosition();
    if (screen != pointerScreen) {
        // Recorded before the return for gameplay: going from screen 8 to 0 and back to 8 is two
        // changes, so the reopened screen takes a new rest position.
        pointerScreen = screen;
        pointerRest = position;
        pointerMoved = false;
    }
    if (screen == 0)
        return;
    const float wheel = input.getMouseScrollDelta();
    bool pressed = std::isfinite(wheel) && std::fabs(wheel) > 0.001f;
    for (const MouseButton button : {MouseButton::Left, MouseButton::Right, MouseButton::Middle})
        pressed = pressed || input.isMouseButtonDown(button) || input.isMouseButtonUp(button);
    // A pointer left where it was when the screen opened (where the game held it) points at nothing until it
    // moves, presses or scrolls: it would otherwise select whatever entry the new screen puts under it.
    pointerMoved = pointerMoved || pressed || position.x != pointerRest.x || position.y != pointerRest.y;
    const int modifiers = static_cast<int>(ModuleUI::heldModifiers(input));
    const auto whole = [](float v) {
        // Casting NaN or an out-of-range float to int is undefined; non-finite values become 0,
        // and a billion fits a 32-bit int.
        return std::isfinite(v) ? static_cast<int>(std::clamp(v, -1.0e9f, 1.0e9f)) : 0;
    };
    if (pointerMoved)
        context->processMouseMove(whole(position.x), whole(position.y), modifiers);
    for (const MouseButton button : {MouseButton::Left, MouseButton::Right, MouseButton::Middle}) {
        if (input.isMouseButtonDown(button))
            context->processMouseButtonDown(static_cast<int>(button), modifiers);
        if (input.isMouseButtonUp(button))
            context->processMouseButtonUp(static_cast<int>(button), modifiers);
    }
    if (std::isfinite(wheel) && std::fabs(wheel) > 0.001f)
        context->processMouseWheel(-wheel, modifiers);
}

bool RuntimeUIState::driveRecovery(Scene* scene)
{
    updateRecoveryService(scene);
    if (!recoveryPresenting)
        return false;
    // Otherwise afterScreenInput() does this; it isn't reached while recovery presents, so a
    // pending load or restart has to be carried out here.
    if (performPendingLoad(scene) || performPendingRestart(scene))
        return true;
    updateCinematicOverlay();
    setElementClass(element("prompt"), "visible", false);
    hideGameplayUI(scene);
    syncRuntimeCursorMode();
    return true;
}

bool RuntimeUIState::driveModuleModal(Scene* scene, InputManager& input)
{
    // Synced before the modal test, so that both the opening and the closing of a modal reach the
    // cursor switch.
    syncRuntimeCursorMode();
    if (!moduleModalShown())
        return false;
    hideGameplayUI(scene);
    ModuleUI::processInput(input);
    return true;
}

bool RuntimeUIState::moduleModalShown() const
{
    return ModuleUI::hasModal(0);
}

bool RuntimeUIState::debugCameraActive() const
{
    return RuntimeUISystem::runtimeDebugCameraActive();
}

bool RuntimeUIState::cinematicHoldsScreen() const
{
    const CinematicPresentation& cinematic = CinematicPresentation::getInstance();
    return cinematic.active && cinematic.exclusive;
}

void RuntimeUIState::hideGameplayUI(Scene* scene)
{
    ModuleUI::setGameplayVisibility(scene, false);
    updateProjectHUD(false, false);
}

namespace {

/// Each screen's input step, keyed by screen.
struct ScreenInputEntry {
    RuntimeScreen screen;
    RuntimeUIState::ScreenInputStep step;
};
// A row's position is its screen's number, so a new RuntimeScreen value needs its row at the same
// place; the assertion below stops the build on a swapped or skipped row. A value missing at the
// end passes the assertion, and that screen then gets no input.
constexpr ScreenInputEntry kScreenInput[] = {
    {RuntimeScreen::None, &RuntimeUIState::gameplayInput},
    {RuntimeScreen::MainMenu, &RuntimeUIState::mainMenuInput},
    {RuntimeScreen::LoadGame, &RuntimeUIState::loadGameInput},
    {RuntimeScreen::Settings, &RuntimeUIState::settingsInput},
    {RuntimeScreen::Pause, &RuntimeUIState::pauseInput},
    {RuntimeScreen::ReturnToMenuConfirm, &RuntimeUIState::returnToMenuConfirmInput},
    {RuntimeScreen::PickupInspection, &RuntimeUIState::pickupInspectionInput},
    {RuntimeScreen::DocumentInspection, &RuntimeUIState::documentInspectionInput},
    {RuntimeScreen::Inventory, &RuntimeUIState::inventoryScreenInput},
    {RuntimeScreen::InventoryInspection, &RuntimeUIState::inventoryInspectionInput},
    {RuntimeScreen::QuickUse, &RuntimeUIState::quickUseInput},
    {RuntimeScreen::SafeCode, &RuntimeUIState::safeCodeInput},
    {RuntimeScreen::ChessPuzzle, &RuntimeUIState::chessPuzzleInput},
    {RuntimeScreen::WorldDials, &RuntimeUIState::worldDialsInput},
    {RuntimeScreen::WorldDevice, &RuntimeUIState::worldDeviceInput},
    {RuntimeScreen::PhysicalControls, &RuntimeUIState::physicalControlsScreenInput},
    {RuntimeScreen::Piano, &RuntimeUIState::pianoInput},
    {RuntimeScreen::SaveStation, &RuntimeUIState::saveStationInput},
    {RuntimeScreen::DocumentReader, &RuntimeUIState::documentReaderInput},
};

constexpr bool screenInputKeyedInOrder()
{
    for (size_t i = 0; i < std::size(kScreenInput); ++i)
        if (static_cast<size_t>(kScreenInput[i].screen) != i)
            return false;
    return true;
}
static_assert(screenInputKeyedInOrder(), "the screen input table is indexed by screen");

} // namespace

bool RuntimeUIState::screenInput(Scene* scene, const InputManager& input)
{
    // An exclusive cinematic or the debug camera leaves just the pause key working here. Returning
    // true also skips afterScreenInput(), so pending loads and the cursor mode wait for a later
    // frame.
    if (currentScreen == 0 && (cinematicHoldsScreen() || debugCameraActive())) {
        if (input.isPauseDown())
            openPauseMenu();
        setElementClass(element("prompt"), "visible", false);
        hideGameplayUI(scene);
        return true;
    }
    ScreenKeys keys {input};
    keys.cancel = input.isUICancelDown();
    keys.pause = input.isPauseDown();
    keys.confirm = input.isUIConfirmDown();
    keys.up = input.isUIUpDown();
    keys.down = input.isUIDownDown();
    keys.left = input.isUILeftDown();
    keys.right = input.isUIRightDown();
    keys.tabLeft = input.isUITabLeftDown();
    keys.tabRight = input.isUITabRightDown();
    keys.erase = input.isKeyDown(KeyCode::Backspace);
    // Stops at the lowest digit down: with 3 and 7 together, digit is 3. The cast relies on Num0
    // to Num9 being consecutive key codes.
    for (int d = 0; d <= 9 && keys.digit < 0; ++d)
        if (input.isKeyDown(static_cast<KeyCode>(static_cast<uint32_t>(KeyCode::Num0) + d)))
            keys.digit = d;
    // A screen outside the table takes no input.
    if (currentScreen >= 0 && static_cast<size_t>(currentScreen) < std::size(kScreenInput))
        (this->*kScreenInput[currentScreen].step)(scene, keys);
    return false;
}

void RuntimeUIState::gameplayInput(Scene* scene, const ScreenKeys& keys)
{
    if (!document)
        return;
    // One action per frame: pause wins over the inventory key, and opening either keeps the
    // interaction step from running. A key whose element the document lacks falls through.
    if (keys.pause && scene && element("runtime-pause"))
        openPauseMenu();
    else if (scene && element("inventory") && !FunMode::isActive(scene) && keys.input.isInventoryDown())
        openInventory(scene);
    else
        interactionStep(scene);
}

// The load and save lists share this; loading changes only what cancel and confirm do. The chain
// acts on one key per frame, cancel first, so up and confirm pressed together just move the
// selection.
void RuntimeUIState::slotListInput(const ScreenKeys& keys, bool loading)
{
    if (keys.cancel) {
        if (loading)
            closeLoadGame();
        else
            closeRadioSave();
    } else if (keys.up || keys.left) {
        selectRadioSaveSlot(radioSaveSelection - 1);
        playClick(1.0f);
    } else if (keys.down || keys.right) {
        selectRadioSaveSlot(radioSaveSelection + 1);
        playClick(1.0f);
    } else if (keys.erase || keys.input.isGamepadButtonDown(GamepadButton::West)) {
        deleteRadioSaveSlot();
    } else if (keys.confirm) {
        if (loading)
            queueLoadSlot(radioSaveSelection);
        else
            confirmRadioSaveSlot();
    }
}

void RuntimeUIState::interactionStep(Scene* scene)
{
    const InteractionPresentation::Frame shown = takeInteraction(scene);
    const InteractionPresentation::ModalRequest& request = shown.request;
    // Kind 0 is no request. A request whose requester doesn't resolve, or with a kind above 6, is
    // passed over, while the prompt half of the frame is still handled below.
    if (request.kind != 0 && requesterResolves(request.requester)) {
        const uint64_t entity = request.target.entity, component = request.target.component;
        switch (request.kind) {
        case 1:
            showInspection(entity, component, request.requester);
            break;
        case 2:
            showDocumentInspection(entity, component, request.requester);
            break;
        case 3:
            showWorldDocument(entity, component, request.requester);
            break;
        case 4:
            showQuickUse(entity, component, request.requester, request.point);
            break;
        case 5:
            showChessPuzzle(entity, component, request.requester);
            break;
        case 6:
            showPiano(entity, component, request.requester);
            break;
        default:
            break;
        }
    }
    // A request may just have opened a screen, so currentScreen is tested again; the prompt is
    // then left as it is.
    Element* prompt = element("prompt");
    if (currentScreen != 0 || !prompt)
        return;
    const InteractionPresentation::Prompt& record = shown.prompt;
    // Three outcomes: a missing record or empty text hides the prompt; text with showText off
    // shows the prompt without its words; showText on adds them.
    const bool visible = record.present && !record.text.empty();
    const bool withText = visible && record.showText;
    prompt->setClass("visible", visible);
    prompt->setClass("with-text", withText);
    Element* text = element("prompt-text");
    setElementClass(text, "visible", withText);
    if (!visible)
        return;
    if (text) {
        const std::string markup = textMarkup(translations.localize(record.text));
        // The escaped, valid text parses as plain text and entities.
        if (text->innerMarkup() != markup)
            (void)text->setInnerMarkup(markup);
    }
    positionPrompt(record.anchor, record.showText != 0);
}

InteractionPresentation::Frame RuntimeUIState::takeInteraction(Scene* scene)
{
    return scene ? InteractionPresentation::consume(*scene) : InteractionPresentation::Frame {};
}

bool RuntimeUIState::requesterResolves(uint64_t requester) const
{
    return ModuleHost::resolveWritable(requester) != nullptr;
}

// Runs once screen input is done, so a screen opened or closed there counts in this frame's cursor
// and HUD state. A performed load or restart ends the step before either is touched.
void RuntimeUIState::afterScreenInput(Scene* scene)
{
    if (performPendingLoad(scene) || performPendingRestart(scene))
        return;
    openPendingWorldDevice(scene);
    syncRuntimeCursorMode();
    const bool visible = scene && currentScreen == 0 && !cinematicHoldsScreen() && !debugCameraActive()
        && !recoveryPresenting;
    ModuleUI::setGameplayVisibility(scene, visible);
    updateProjectHUD(visible, false);
    if (translations.turkish && document)
        translations.translateTextNodes(document, true);
}

void RuntimeUIState::updateContext()
{
    if (context)
        context->update();
}

// Screens 1 to 12 and those above 15 free the cursor. 0x1FFE has bits 1 to 12 set: Inventory, 8,
// gives (0x1FFE >> 8) & 1 = 1, while WorldDials, 13, gives 0. Gameplay, WorldDials, WorldDevice,
// PhysicalControls and negative values do not free it.
bool RuntimeUIState::screenFreesCursor(int32_t screen)
{
    if (screen > 15)
        return true;
    return screen >= 0 && ((0x1FFEu >> screen) & 1u) != 0;
}

void RuntimeUIState::syncRuntimeCursorMode()
{
    const bool free = moduleModalShown() || recoveryOwnsCursor || screenFreesCursor(currentScreen);
    // cursorFree mirrors the switch, so the store is written on changes only; code that alters one
    // must alter the other.
    if (free == cursorFree)
        return;
    cursorFree = free;
    EnvironmentSwitches::setValue(kFramePassCursorFree, free ? std::optional<std::string>("1") : std::nullopt);
}

void RuntimeUIState::shutdownUI()
{
    dropPendingWorldDevice();
    audioFacade();
    endFrontendPresentation();
    endPreview();
    // The cameras go back while their scene is still there: a scene about to be unloaded is read here last.
    releaseItemUseCamera();
    releaseMachineFocus();
    forgetPianoPerformance();
    forgetQuickUse();
    forgetPickupInspection();
    forgetSafeCode();
    if (worldDeviceOpen())
        closeWorldDevice();
    openDevice = {};
    openDeviceInfo = {};
    openDeviceComponentId = 0;
    devicePresentationSession = false;
    clearInventoryBindings();
    releaseRecoveryScene();
    forgetRecoveryService();
    recoveryPresenting = false;
    recoveryOwnsCursor = false;
    dropPendingRestart();
    forgetProjectHUD();
    forgetFrontendSession();
    frontendEntered = false;
    // Removed instead of set to "0", because the presence of the name is the signal.
    EnvironmentSwitches::setValue(kFrontendFrameReady, std::nullopt);
    frontendEntryAcknowledged = false;
    frontendEntryClock = 0.0f;
    settingsFromGameplay = false;
    settingsReturnToPause = false;
    currentScreen = 0;
    // Bypasses syncRuntimeCursorMode(), so cursorFree is reset by hand along with the switch. Were
    // the flag left true, the next screen that frees the cursor would look unchanged and the
    // switch would stay absent.
    EnvironmentSwitches::setValue(kFramePassCursorFree, std::nullopt);
    cursorFree = false;
}

} // namespace Solvarin
