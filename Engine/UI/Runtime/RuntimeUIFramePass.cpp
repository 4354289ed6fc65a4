/*
 * Runs one frame of the runtime UI: state checks, frontend title, pointer events, then the input
 * of the screen that is open. Control passes through a chain in which a device session, recovery
 * presentation or module modal can claim the frame before ordinary scene work and screen input are
 * reached. The value of currentScreen decides which keys mean what, whether gameplay UI shows and
 * whether the cursor is free. Environment switches carry the frontend request in and the cursor
 * state out. The order of the steps matters, since later ones read flags and element contents
 * written earlier in the same frame, and the context update comes last.
 */
#include "UI/Runtime/RuntimeUIState.h"

#include "Core/EnvironmentSwitches.h"
#include "Core/Time.h"
#include "Modules/Services/Views/CinematicPresentation.h"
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

namespace Solvarin {

namespace {

constexpr const char* kFramePassFrontend = "SOLVARIN_RUNTIME_FRONTEND";
constexpr const char* kFramePassCursorFree = "SOLVARIN_RUNTIME_CURSOR_FREE";

// Tests only that the switch is present; the text of its value is not looked at here.
bool framePassFrontendSet()
{
    return EnvironmentSwitches::valueOf(kFramePassFrontend).has_value();
}

void framePassSetClass(Element* element, const char* name, bool on)
{
    if (element)
        element->setClass(name, on);
}

// Eases from 0 to 1 with no slope at either end. It expects x already held to 0..1, as both
// callers do; outside that range the cubic turns back.
float framePassSmoothstep(float x)
{
    return x * x * (3.0f - 2.0f * x);
}

// Writes a fixed six decimals, so equal values give equal text and framePassSetOpacity can compare
// strings: 0.5 becomes "0.500000".
std::string framePassOpacity(float value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.6f", static_cast<double>(value));
    return text;
}

// A write of the value it has would restyle the element for nothing.
void framePassSetOpacity(Element* element, std::string value)
{
    // The comparison is on text, not on number, so "1" and "1.000000" count as different and cause
    // one write when the caller changes form.
    const auto* current = element ? element->property("opacity") : nullptr;
    if (element && (!current || *current != value))
        element->setProperty("opacity", std::move(value));
}

} // namespace

// Drives all per-frame work, and its order is part of the contract. Inputs are stored first for
// routines that read them from the state, checks that may close a screen come before anything that
// reads currentScreen for input, and updateContext closes the frame.
void RuntimeUIState::frame(Scene* scene, InputManager& input, float dt, bool initialized)
{
    frameDt = dt;
    frameInput = &input;
    checkQuickUse(scene);
    checkWorldDevice();
    // The quick-use and world-device checks above have already run, even before the UI is
    // initialized. Everything below may rely on a non-null context.
    if (!initialized || !context)
        return;
    checkInventory();
    checkChessPuzzle();
    checkDocumentInspection();
    // Comes before enterFrontend because a reset clears frontendEntered. With the frontend switch
    // set, a pause screen that loses its scene is shut down here and the main menu opens in the
    // same frame.
    resetWithoutScene(scene);
    cleanUpPiano();
    enterFrontend();
    advancePlayTime(dt);
    updateFrontendPresentation(scene);
    updateInputHints(input);
    updateFrontendTitle(dt);
    feedPointerInput(input);
    // Short-circuiting sets the priority: device session, then recovery, then module modal. The
    // first to return true takes the frame, so those after it, the scene work and the screen input
    // do not run.
    if (!tickDevicePresentation(scene, input, dt) && !driveRecovery(scene) && !driveModuleModal(scene, input)) {
        updateSceneWork(scene, dt);
        updateCinematicOverlay();
        if (!screenInput(scene, input))
            afterScreenInput(scene);
    }
    // Runs whichever branch took the frame, so class, markup and property changes made above reach
    // the document in this frame.
    updateContext();
}

// The chess, inventory and document checks live with their screens and close them through their own routines.
void RuntimeUIState::cleanUpPiano()
{
    // Away from the piano screen the flags are held until both note lists are empty, so notes
    // still sounding keep their sustain and performance state until they are gone.
    if (currentScreen != static_cast<int32_t>(RuntimeScreen::Piano) && (pianoSustain || pianoPerformanceActive)
        && pianoHeldNotes.empty() && pianoSustainedNotes.empty()) {
        pianoSustain = false;
        pianoPerformanceActive = false;
    }
}

// Tears the UI down when a screen is open but its scene is gone. Since shutdownUI sets
// currentScreen to 0, the next frame without a scene returns at once and the reset is not
// repeated.
void RuntimeUIState::resetWithoutScene(Scene* scene)
{
    const auto screen = static_cast<RuntimeScreen>(currentScreen);
    if (scene || screen == RuntimeScreen::None)
        return;
    // These three screens can live without a scene, but only while the frontend switch is set;
    // otherwise they are reset like the rest.
    const bool frontScreen = screen == RuntimeScreen::MainMenu || screen == RuntimeScreen::LoadGame
        || screen == RuntimeScreen::Settings;
    if (frontScreen && framePassFrontendSet())
        return;
    shutdownUI();
    // shutdownUI resets state but does not hide these panels, so their "visible" class is taken
    // off here. An id the document lacks is skipped.
    for (const char* id : {"inventory", "inspection", "quick-use", "safe-code", "chess-puzzle", "piano-performance",
             "radio-save", "document-reader"})
        framePassSetClass(element(id), "visible", false);
}

// Opens the main menu on its entry prompt, once per frontend visit: frontendEntered blocks a
// second run until shutdownUI clears it. Without a "runtime-main-menu" element nothing changes, so
// entry is tried again on later frames.
void RuntimeUIState::enterFrontend()
{
    Element* menu = element("runtime-main-menu");
    if (!menu || frontendEntered || !framePassFrontendSet())
        return;
    EnvironmentSwitches::setValue(kFrontendFrameReady, std::nullopt);
    frontendEntered = true;
    settingsFromGameplay = false;
    settingsReturnToPause = false;
    // Must be set before the cursor sync, which reads currentScreen to decide whether the cursor
    // is free.
    currentScreen = static_cast<int32_t>(RuntimeScreen::MainMenu);
    syncRuntimeCursorMode();
    selectMainMenuItem(0);
    refreshMainMenuSaveState();
    frontendEntryAcknowledged = false;
    frontendEntryClock = 0.0f;
    if (Element* entry = element("menu-entry")) {
        entry->setClass("visible", true);
        entry->setProperty("opacity", "1");
    }
    if (Element* prompt = element("menu-entry-prompt"))
        prompt->setProperty("opacity", "1");
    // The menu itself starts hidden and transparent, so the cross-fade in updateFrontendTitle
    // begins from 0 after the entry is acknowledged.
    if (Element* shell = element("menu-shell")) {
        shell->setClass("visible", false);
        shell->setProperty("opacity", "0");
    }
    menu->setClass("visible", true);
    for (const char* id : {"runtime-pause", "pause-return-confirm", "runtime-settings"})
        framePassSetClass(element(id), "visible", false);
}

// Counts time only in plain gameplay: no frontend, no open screen and no module modal.
void RuntimeUIState::advancePlayTime(float dt)
{
    if (!playTimeCounting || framePassFrontendSet() || currentScreen != 0 || moduleModalShown())
        return;
    // A non-finite dt is replaced before the clamp, because NaN passes through std::clamp and
    // would spoil the running total for good. A hitch of 0.25 adds only 0.1.
    playTime += std::clamp(std::isfinite(dt) ? dt : 0.0f, 0.0f, 0.1f);
}

// Animates the title in two phases: a pulsing prompt until the entry is acknowledged, then a fade
// from "menu-entry" to "menu-shell" driven by frontendEntryClock.
void RuntimeUIState::updateFrontendTitle(float dt)
{
    if (!frontendEntered || currentScreen != static_cast<int32_t>(RuntimeScreen::MainMenu))
        return;
    Element* entry = element("menu-entry");
    Element* shell = element("menu-shell");
    if (frontendEntryAcknowledged) {
        // The small cap stops one slow frame from skipping the fade; the whole 0.82 then takes at
        // least 17 frames.
        frontendEntryClock += std::clamp(std::isfinite(dt) ? dt : 0.0f, 0.0f, 0.05f);
        const float t = frontendEntryClock;
        // The prompt fades out over the first 0.3 while the menu fades in from 0.1 to 0.82, so the
        // two overlap. At t = 0.2, a is about 0.26 and b about 0.05.
        const float a = 1.0f - framePassSmoothstep(std::clamp(t / 0.3f, 0.0f, 1.0f));
        const float b = framePassSmoothstep(std::clamp((t - 0.1f) / 0.72f, 0.0f, 1.0f));
        if (entry) {
            // Once the fade is practically done the class goes too, so the entry panel does not
            // linger as a visible but transparent element.
            entry->setClass("visible", a > 0.001f);
            framePassSetOpacity(entry, framePassOpacity(a));
        }
        if (shell) {
            shell->setClass("visible", true);
            framePassSetOpacity(shell, framePassOpacity(b));
        }
        return;
    }
    if (entry) {
        entry->setClass("visible", true);
        framePassSetOpacity(entry, "1");
    }
    framePassSetClass(shell, "visible", false);
    if (Element* prompt = element("menu-entry-prompt")) {
        // The sine is mapped to 0..1 first, so the opacity swings between 0.58 and 1.0 and the
        // prompt never vanishes.
        const float pulse = 0.58f + 0.42f * (0.5f + 0.5f * std::sin(1.85f * Time::s_UnscaledTime));
        framePassSetOpacity(prompt, framePassOpacity(pulse));
    }
}

// Passes mouse state to the document context only while a screen or module modal is up, so clicks
// made in plain gameplay do not reach the document. It needs a non-null context, which frame
// checks beforehand.
void RuntimeUIState::feedPointerInput(const InputManager& input)
{
    if (currentScreen == 0 && !moduleModalShown())
        return;
    int modifiers = 0;
    if (input.isKeyPressed(KeyCode::Control))
        modifiers |= DocumentContext::Control;
    if (input.isKeyPressed(KeyCode::Shift))
        modifiers |= DocumentContext::Shift;
    if (input.isKeyPressed(KeyCode::Alt))
        modifiers |= DocumentContext::Alt;
    if (input.isKeyPressed(KeyCode::Command))
        modifiers |= DocumentContext::Meta;
    const Math::Vector2 position = input.getMousePosition();
    // Converting a float outside the range of int is undefined, so the value is clamped first;
    // 1.0e9 fits a 32-bit int. NaN and infinity become 0.
    const auto whole = [](float v) {
        return std::isfinite(v) ? static_cast<int>(std::clamp(v, -1.0e9f, 1.0e9f)) : 0;
    };
    // The move goes first, so the button events below act at the pointer's position in this frame.
    context->processMouseMove(whole(position.x), whole(position.y), modifiers);
    for (const MouseButton button : {MouseButton::Left, MouseButton::Right, MouseButton::Middle}) {
        if (input.isMouseButtonDown(button))
            context->processMouseButtonDown(static_cast<int>(button), modifiers);
        if (input.isMouseButtonUp(button))
            context->processMouseButtonUp(static_cast<int>(button), modifiers);
    }
    const float wheel = input.getMouseScrollDelta();
    // Tiny wheel values are dropped as noise, and the sign is flipped between the input's wheel
    // direction and the context's.
    if (std::isfinite(wheel) && std::fabs(wheel) > 0.001f)
        context->processMouseWheel(-wheel, modifiers);
}

// Advances an open device session and closes it on cancel, on a failed tick, or when the device
// reports that it has finished. The result is true only in the frame in which a modal session
// ends.
bool RuntimeUIState::tickDevicePresentation(Scene* scene, const InputManager& input, float dt)
{
    if (!devicePresentationSession)
        return false;
    const SVComponentHandle session = openDevice;
    // Sampled before any closing, because the test at the end needs to know whether the modal was
    // up when the frame began.
    const bool modal = ModuleUI::hasModal(session.entity);
    if (modal && input.isUICancelDown()) {
        closeWorldDevice();
        playClick(1.0f);
    } else if (!Modules::Interactions::tickPresentationSession(
                   session.entity, session, std::clamp(dt, 0.0f, 0.1f))) {
        closeWorldDevice();
    } else if (devicePresentationSession) {
        // Reached only if the session flag is still set after the tick. A failed send closes the
        // device just as a nonzero finished does.
        SVWorldDeviceResult result;
        if (!sendWorldDeviceEvent(1, worldControlSelection, "", result) || result.finished != 0)
            closeWorldDevice();
    }
    // A modal session that has just ended claims the rest of the frame, so the cancel press that
    // closed it is not also handled by the screen underneath. A running session, or one without a
    // modal, returns false and lets the frame go on.
    if (!modal || devicePresentationSession)
        return false;
    syncRuntimeCursorMode();
    ModuleUI::setGameplayVisibility(scene, false);
    updateProjectHUD(false, false);
    return true;
}

// Updates the recovery service and, while it is presenting, takes the frame and keeps gameplay UI
// hidden.
bool RuntimeUIState::driveRecovery(Scene* scene)
{
    updateRecoveryService(scene);
    if (!recoveryPresenting)
        return false;
    // A pending load or restart ends the step at once. If the load is performed, the restart is
    // not tried in the same frame.
    if (performPendingLoad(scene) || performPendingRestart(scene))
        return true;
    // Claiming the frame skips the overlay update in frame, so it is done here to keep the overlay
    // current during recovery.
    updateCinematicOverlay();
    framePassSetClass(element("prompt"), "visible", false);
    hideGameplayUI(scene);
    syncRuntimeCursorMode();
    return true;
}

bool RuntimeUIState::driveModuleModal(Scene* scene, InputManager& input)
{
    // Done before the modal test, so the cursor follows the state of the frame whether or not a
    // modal is up, including one that has just closed.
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

// A cinematic that is active but not exclusive leaves gameplay input and UI alone.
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

// Gives the frame's input to the open screen. In each chain the first matching action wins,
// usually cancel, so one press does not trigger two actions. It returns true only when a cinematic
// or the debug camera holds plain gameplay, which makes frame skip afterScreenInput.
bool RuntimeUIState::screenInput(Scene* scene, const InputManager& input)
{
    using S = RuntimeScreen;
    // Read once, so a handler that switches screens does not let the new screen act on the same
    // key press; it gets its first input next frame.
    const auto screen = static_cast<S>(currentScreen);
    if (screen == S::None && (cinematicHoldsScreen() || debugCameraActive())) {
        // Pause is the one action still accepted here, so the player can open the menu during a
        // cinematic.
        if (input.isPauseDown())
            openPauseMenu();
        framePassSetClass(element("prompt"), "visible", false);
        hideGameplayUI(scene);
        return true;
    }
    const bool cancel = input.isUICancelDown();
    const bool pause = input.isPauseDown();
    const bool confirm = input.isUIConfirmDown();
    const bool up = input.isUIUpDown();
    const bool down = input.isUIDownDown();
    const bool left = input.isUILeftDown();
    const bool right = input.isUIRightDown();
    const bool tabLeft = input.isUITabLeftDown();
    const bool tabRight = input.isUITabRightDown();
    const bool erase = input.isKeyDown(KeyCode::Backspace);
    // The lowest pressed digit wins and -1 means none. The cast relies on the key codes from Num0
    // to Num9 being consecutive.
    int digit = -1;
    for (int d = 0; d <= 9 && digit < 0; ++d)
        if (input.isKeyDown(static_cast<KeyCode>(static_cast<uint32_t>(KeyCode::Num0) + d)))
            digit = d;
    // Wraps a world device's control index; n = 0 leaves it unwrapped and n = -1 gives 0.
    const auto previousControl = &RuntimeUIState::previousWorldControl;
    const auto nextControl = &RuntimeUIState::nextWorldControl;
    switch (screen) {
    case S::None:
        if (!document)
            break;
        // Pause comes before inventory and inventory before interaction. When either of the first
        // two opens, the scene's interaction record is not taken in this frame.
        if (pause && scene && element("runtime-pause"))
            openPauseMenu();
        else if (scene && element("inventory") && input.isInventoryDown())
            openInventory(scene);
        else
            interactionStep(scene);
        break;
    case S::MainMenu:
        if (frontendEntryAcknowledged) {
            // Matches the end of the fade in updateFrontendTitle, so menu input is ignored until
            // the menu is fully opaque.
            if (frontendEntryClock < 0.82f)
                break;
            if (up) {
                // The index is passed on without a bound: up on entry 0 asks for -1, so range
                // handling rests with selectMainMenuItem. The save-slot, pause and quick-use lists
                // are stepped the same way.
                selectMainMenuItem(mainMenuSelection - 1);
                playClick(1.0f);
            } else if (down) {
                selectMainMenuItem(mainMenuSelection + 1);
                playClick(1.0f);
            } else if (confirm) {
                activateMainMenuItem(mainMenuSelection);
            }
        } else if (input.isAnyDigitalInputDown()) {
            // This press only dismisses the prompt. The fade that follows keeps it from also
            // confirming a menu entry.
            acknowledgeFrontendEntry();
        }
        break;
    // Shares radioSaveSelection and the delete keys with the SaveStation screen; the two differ in
    // what cancel and confirm do.
    case S::LoadGame:
        if (cancel) {
            closeLoadGame();
        } else if (up || left) {
            selectRadioSaveSlot(radioSaveSelection - 1);
            playClick(1.0f);
        } else if (down || right) {
            selectRadioSaveSlot(radioSaveSelection + 1);
            playClick(1.0f);
        } else if (erase || input.isGamepadButtonDown(GamepadButton::West)) {
            deleteRadioSaveSlot();
        } else if (confirm) {
            queueLoadSlot(radioSaveSelection);
        }
        break;
    case S::Settings:
        // Pages run from 0 to 4. Adding 4 steps back without a negative remainder: page 0 goes to
        // 4 % 5 = 4, and page 3 to 7 % 5 = 2. Left and right pass -1 and 1 to the selected
        // control, and confirm passes 0.
        if (cancel || pause)
            closeFrontendSettings();
        else if (tabLeft)
            showSettingsPage((settingsPage + 4) % 5);
        else if (tabRight)
            showSettingsPage((settingsPage + 1) % 5);
        else if (up)
            moveSettingsControllerSelection(-1);
        else if (down)
            moveSettingsControllerSelection(1);
        else if (left)
            activateSettingsControllerSelection(-1);
        else if (right)
            activateSettingsControllerSelection(1);
        else if (confirm)
            activateSettingsControllerSelection(0);
        break;
    case S::Pause:
        if (cancel || pause) {
            closePauseMenu();
        } else if (up) {
            selectPauseItem(pauseSelection - 1);
            playClick(1.0f);
        } else if (down) {
            selectPauseItem(pauseSelection + 1);
            playClick(1.0f);
        } else if (confirm) {
            activatePauseItem(pauseSelection);
        }
        break;
    // Directions pick a choice outright instead of stepping: 0 stays and 1 leaves for the main
    // menu. Cancel and pause both count as staying.
    case S::ReturnToMenuConfirm:
        if (cancel || pause) {
            closeReturnToMenuConfirmation();
        } else if (left || up) {
            selectPauseConfirmation(0);
            playClick(1.0f);
        } else if (right || down) {
            selectPauseConfirmation(1);
            playClick(1.0f);
        } else if (confirm) {
            if (pauseConfirmSelection == 1)
                returnToMainMenu();
            else
                closeReturnToMenuConfirmation();
        }
        break;
    case S::PickupInspection:
        // Tested before any input, since the collectible may have gone while it was on show. The
        // inspection then closes as if cancelled.
        if (!collectibleResolves()) {
            closePickupInspection(false);
            break;
        }
        rotatePreview(input);
        if (confirm)
            closePickupInspection(true);
        else if (cancel)
            closePickupInspection(false);
        break;
    case S::DocumentInspection:
        rotatePreview(input);
        if (confirm)
            closeDocumentInspection(true);
        else if (cancel)
            closeDocumentInspection(false);
        break;
    case S::Inventory:
        // Its page, item mode and same-frame page navigation belong to the inventory screen.
        inventoryInput(input);
        break;
    case S::InventoryInspection:
        rotatePreview(input);
        if (inventoryInspectionItemGone() || cancel || input.isInventoryDown())
            closeInventoryInspection();
        break;
    case S::QuickUse:
        updateDoorFocus();
        if (cancel || input.isInventoryDown())
            closeQuickUse(false);
        else if (left || up)
            selectQuickUseItem(quickUseSelection - 1);
        else if (right || down)
            selectQuickUseItem(quickUseSelection + 1);
        else if (confirm)
            confirmQuickUseItem();
        break;
    case S::SafeCode:
        if (cancel) {
            closeSafeCode(false);
        } else if (left) {
            moveSafeKeySelection(-1, 0);
        } else if (right) {
            moveSafeKeySelection(1, 0);
        } else if (up) {
            moveSafeKeySelection(0, -1);
        } else if (down) {
            moveSafeKeySelection(0, 1);
        } else if (digit >= 0) {
            // A typed digit is entered directly, then the selection moves to key 11, so a
            // following confirm acts on that key and not on the one selected before.
            appendSafeDigit(digit);
            selectSafeKey(11, false);
        } else if (erase) {
            eraseSafeDigit();
        } else if (confirm) {
            activateSelectedSafeKey();
        }
        break;
    case S::ChessPuzzle:
        // Up adds to the row here, whereas on the safe keypad up subtracts from it.
        if (cancel)
            closeChessPuzzle(false);
        else if (tabLeft)
            selectReserveChessPiece(-1);
        else if (tabRight)
            selectReserveChessPiece(1);
        else if (left)
            moveChessCursor(-1, 0);
        else if (right)
            moveChessCursor(1, 0);
        else if (up)
            moveChessCursor(0, 1);
        else if (down)
            moveChessCursor(0, -1);
        else if (confirm)
            activateChessSquare();
        break;
    case S::WorldDials:
        if (cancel) {
            closeWorldDials(false);
        } else if (digit >= 0) {
            enterWorldDigit(digit);
        } else if (tabLeft || left) {
            // Selecting a dial does not refresh the device by itself here, so updateWorldDevice
            // follows each change of selection.
            selectWorldControl(previousControl(worldControlSelection, worldControlCount));
            updateWorldDevice();
            playClick(1.0f);
        } else if (tabRight || right) {
            selectWorldControl(nextControl(worldControlSelection, worldControlCount));
            updateWorldDevice();
            playClick(1.0f);
        } else if (up || input.isKeyDown(KeyCode::W) || confirm) {
            turnWorldDial(1);
        } else if (down || input.isKeyDown(KeyCode::S)) {
            turnWorldDial(-1);
        }
        break;
    case S::WorldDevice:
        if (cancel) {
            closeWorldDevice();
            break;
        }
        if (left || input.isKeyDown(KeyCode::A))
            selectWorldControl(previousControl(worldControlSelection, worldControlCount));
        else if (right || input.isKeyDown(KeyCode::D))
            selectWorldControl(nextControl(worldControlSelection, worldControlCount));
        else if (confirm)
            activateWorldControl(worldControlSelection);
        // The screen is read again because the action above may have closed the device or opened
        // another screen, which must not get a device update.
        if (currentScreen == static_cast<int32_t>(S::WorldDevice))
            updateWorldDevice();
        break;
    case S::PhysicalControls:
        physicalControlsInput(input);
        break;
    case S::Piano:
        if (cancel) {
            closePiano();
        } else {
            // The close request is tested after the input update, so one raised by this frame's
            // input closes the piano without a frame of delay.
            updatePianoInput(input);
            if (pianoCloseRequested)
                closePiano();
        }
        break;
    case S::SaveStation:
        if (cancel) {
            closeRadioSave();
        } else if (up || left) {
            selectRadioSaveSlot(radioSaveSelection - 1);
            playClick(1.0f);
        } else if (down || right) {
            selectRadioSaveSlot(radioSaveSelection + 1);
            playClick(1.0f);
        } else if (erase || input.isGamepadButtonDown(GamepadButton::West)) {
            deleteRadioSaveSlot();
        } else if (confirm) {
            confirmRadioSaveSlot();
        }
        break;
    case S::DocumentReader:
        if (cancel || input.isInventoryDown()) {
            closeDocument();
        } else if (up || down) {
            // Each press moves 84 and the top is held at 0: from 50, up gives max(0, -34) = 0. No
            // lower limit is applied here, and up wins if both are pressed.
            if (Element* scroll = element("document-scroll"))
                scroll->setScrollTop(std::max(0.0f, scroll->scrollTop() + (up ? -84.0f : 84.0f)));
        }
        break;
    }
    return false;
}

// Takes the scene's interaction record once, opens the screen it asks for, then shows or hides the
// prompt from the same record.
void RuntimeUIState::interactionStep(Scene* scene)
{
    const InteractionPresentation::Frame shown = takeInteraction(scene);
    const InteractionPresentation::ModalRequest& request = shown.request;
    // Kind 0 means no request. One whose requester no longer resolves is dropped, so no screen
    // opens on behalf of an object that is gone; unknown kinds are ignored too.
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
    Element* prompt = element("prompt");
    // A request handled above may have opened a screen, in which case the prompt is left as it
    // was.
    if (currentScreen != 0 || !prompt)
        return;
    const InteractionPresentation::Prompt& record = shown.prompt;
    // A prompt with empty text is not shown at all, while one with showText off still shows, but
    // without its label.
    const bool visible = record.present && !record.text.empty();
    const bool withText = visible && record.showText;
    prompt->setClass("visible", visible);
    prompt->setClass("with-text", withText);
    Element* text = element("prompt-text");
    framePassSetClass(text, "visible", withText);
    if (!visible)
        return;
    if (text) {
        // The raw text is looked up first and turned into markup afterwards, because the
        // translation table is keyed by plain text.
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

// Finishes a frame that no modal or cinematic claimed. After a load or restart it stops at once,
// so nothing below runs with the scene pointer from before it.
void RuntimeUIState::afterScreenInput(Scene* scene)
{
    if (performPendingLoad(scene) || performPendingRestart(scene))
        return;
    // Opened before the cursor and visibility are worked out, so a device that appears now frees
    // the cursor and hides the gameplay HUD in this same frame.
    openPendingWorldDevice(scene);
    syncRuntimeCursorMode();
    const bool visible = scene && currentScreen == 0 && !cinematicHoldsScreen() && !debugCameraActive()
        && !recoveryPresenting;
    ModuleUI::setGameplayVisibility(scene, visible);
    updateProjectHUD(visible, false);
    // Runs after the screens have written their text, so strings set in this frame are translated
    // before the context update.
    if (translations.turkish && document)
        translations.translateTextNodes(document, true);
}

void RuntimeUIState::updateContext()
{
    if (context)
        context->update();
}

// Looks the screen up by its number. The mask 0x1FFE has bits 1 to 12 set, so screen 12 gives true
// and 13 to 15 give false; above 15 is always true and negatives are false. Both range tests also
// keep the shift valid. Renumbering RuntimeScreen means revisiting this mask.
bool RuntimeUIState::screenFreesCursor(int32_t screen)
{
    if (screen > 15)
        return true;
    return screen >= 0 && ((0x1FFEu >> screen) & 1u) != 0;
}

void RuntimeUIState::syncRuntimeCursorMode()
{
    const bool free = moduleModalShown() || recoveryOwnsCursor || screenFreesCursor(currentScreen);
    // The switch is written only on a change, so cursorFree must always match it. Code that resets
    // one has to reset the other.
    if (free == cursorFree)
        return;
    cursorFree = free;
    EnvironmentSwitches::setValue(kFramePassCursorFree, free ? std::optional<std::string>("1") : std::nullopt);
}

// Returns the UI state to plain gameplay with no frontend. Clearing frontendEntered lets
// enterFrontend run again. Hiding the elements is left to the caller.
void RuntimeUIState::shutdownUI()
{
    clearInventoryBindings();
    pianoSustain = false;
    pianoPerformanceActive = false;
    pianoInstrument = {};
    // Runs before the recovery record is replaced, so it still sees the old values.
    resetRecoveryService();
    recovery = {};
    recoveryPresenting = false;
    recoveryOwnsCursor = false;
    devicePresentationSession = false;
    frontendEntered = false;
    endFrontendPresentation();
    EnvironmentSwitches::setValue(kFrontendFrameReady, std::nullopt);
    frontendEntryAcknowledged = false;
    frontendEntryClock = 0.0f;
    settingsFromGameplay = false;
    settingsReturnToPause = false;
    currentScreen = 0;
    // Cleared directly and together with cursorFree, because syncRuntimeCursorMode would keep the
    // cursor free while a module modal is up.
    EnvironmentSwitches::setValue(kFramePassCursorFree, std::nullopt);
    cursorFree = false;
}

} // namespace Solvarin
