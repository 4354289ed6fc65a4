// The menus over gameplay: the pause menu (resume, settings, main menu) and the confirmation before the return
// to the main menu, which puts the front end back as a return from a game.
#include "UI/Runtime/Screens/MenuScreens.h"
#include "UI/Runtime/RuntimeUIElements.h"

#include "Core/EnvironmentSwitches.h"
#include "Modules/Services/Views/CinematicPresentation.h"
#include "Scene/InputManager.h"
#include "UI/Document/Element.h"
#include "UI/Runtime/RuntimeScreen.h"

#include <string>

namespace Solvarin {

namespace {

constexpr const char* kMenusFrontend = "SOLVARIN_RUNTIME_FRONTEND";

} // namespace

// Returns before changing any state when the document has no "runtime-pause". Otherwise the main
// menu, settings and confirmation panels are hidden first, so none of them stays visible alongside
// the pause menu.
void MenuScreens::openPauseMenu()
{
    Element* root = element("runtime-pause");
    if (!root)
        return;
    settingsFromGameplay = false;
    settingsReturnToPause = false;
    for (const char* id : {"runtime-main-menu", "runtime-settings", "pause-return-confirm"})
        setElementClass(element(id), "visible", false);
    root->setClass("visible", true);
    currentScreen = static_cast<int32_t>(RuntimeScreen::Pause);
    selectPauseItem(0);
    // The new screen is stored before this point, and hintMode goes back to -1 so that the value
    // left by the previous screen is not carried into updateInputHints. The other screen changes
    // in this class that refresh the hints keep the same order.
    hintMode = -1;
    updateInputHints(InputManager::getInstance());
    syncRuntimeCursorMode();
    playClick(1.0f);
}

void MenuScreens::closePauseMenu()
{
    setElementClass(element("pause-return-confirm"), "visible", false);
    setElementClass(element("runtime-pause"), "visible", false);
    currentScreen = static_cast<int32_t>(RuntimeScreen::None);
    syncRuntimeCursorMode();
    playClick(1.0f);
}

void MenuScreens::selectPauseItem(int index)
{
    // Wraps any index onto the three rows, negative ones included: -1 % 3 is -1, plus 3 is 2, so
    // moving up from the first row lands on the last, and 3 becomes 0. The row count is fixed here
    // and does not follow pauseItems.size().
    pauseSelection = ((index % 3) + 3) % 3;
    for (size_t i = 0; i < pauseItems.size(); ++i)
        setElementClass(pauseItems[i], "selected", static_cast<int>(i) == pauseSelection);
}

// The switch reads the wrapped pauseSelection instead of the raw index, so the row that acts is
// the row that is highlighted. After the wrap, default can only mean row 2.
void MenuScreens::activatePauseItem(int index)
{
    selectPauseItem(index);
    switch (pauseSelection) {
    case 0:
        closePauseMenu();
        break;
    case 1:
        openGameplaySettings();
        break;
    default:
        openReturnToMenuConfirmation();
        break;
    }
}

// The pause panel stays visible underneath, and only currentScreen decides which of the two takes
// input. Row 0, cancel, is selected at the start, so pressing confirm twice on the main menu row
// backs out instead of leaving the game.
void MenuScreens::openReturnToMenuConfirmation()
{
    setElementClass(element("pause-return-confirm"), "visible", true);
    currentScreen = static_cast<int32_t>(RuntimeScreen::ReturnToMenuConfirm);
    selectPauseConfirmation(0);
    hintMode = -1;
    updateInputHints(InputManager::getInstance());
    syncRuntimeCursorMode();
    playClick(1.0f);
}

void MenuScreens::closeReturnToMenuConfirmation()
{
    setElementClass(element("pause-return-confirm"), "visible", false);
    currentScreen = static_cast<int32_t>(RuntimeScreen::Pause);
    // Puts the selection back on the main menu row, the one that opened the confirmation.
    selectPauseItem(2);
    hintMode = -1;
    updateInputHints(InputManager::getInstance());
    syncRuntimeCursorMode();
    playClick(1.0f);
}

void MenuScreens::selectPauseConfirmation(int index)
{
    // Keeps the lowest bit, so any index maps to 0 or 1: 2 gives 0 and -1 gives 1.
    pauseConfirmSelection = index & 1;
    for (size_t i = 0; i < pauseConfirmItems.size(); ++i)
        setElementClass(pauseConfirmItems[i], "selected", static_cast<int>(i) == pauseConfirmSelection);
}

// Closes the gameplay side first (pending graphics, panels, cinematic, debug camera, recovery),
// then sets the front-end state, and makes the main menu current last, so the hint and cursor
// updates at the end run with the new screen in place.
void MenuScreens::returnToMainMenu()
{
    applyPendingGraphicsNow();
    for (const char* id : {"pause-return-confirm", "runtime-pause", "runtime-settings"})
        setElementClass(element(id), "visible", false);
    CinematicPresentation::getInstance().reset();
    if (debugCameraActive())
        RuntimeUISystem::leaveRuntimeDebugCamera();
    resetRecoveryService();
    recoveryPresenting = false;
    recoveryOwnsCursor = false;
    EnvironmentSwitches::setValue(kMenusFrontend, std::string("1"));
    EnvironmentSwitches::setValue(kFrontendFrameReady, std::nullopt);
    frontendEntered = true;
    frontendAfterGame = true;
    playTimeCounting = false;
    settingsFromGameplay = false;
    settingsReturnToPause = false;
    refreshMainMenuSaveState();
    // The entry step counts as already acknowledged, and below its element is hidden at opacity 0
    // while the shell is shown at opacity 1. The player therefore lands directly on the main menu.
    frontendEntryAcknowledged = true;
    frontendEntryClock = 0.82f;
    if (Element* entry = element("menu-entry")) {
        entry->setClass("visible", false);
        entry->setProperty("opacity", "0");
    }
    if (Element* shell = element("menu-shell")) {
        shell->setClass("visible", true);
        shell->setProperty("opacity", "1");
    }
    setElementClass(element("runtime-main-menu"), "visible", true);
    currentScreen = static_cast<int32_t>(RuntimeScreen::MainMenu);
    // Looks the row up by its action, not its position, so the order of menuItems may change
    // freely. Without a matching row the earlier selection stands.
    const int32_t wanted = mainMenuSaveExists() ? 0 : 1;
    for (size_t i = 0; i < menuItems.size(); ++i)
        if (menuItems[i].action == wanted) {
            selectMainMenuItem(static_cast<int>(i));
            break;
        }
    hintMode = -1;
    updateInputHints(InputManager::getInstance());
    syncRuntimeCursorMode();
    playClick(1.0f);
}

// At most one branch runs per call, and cancel or pause wins over the rest. Moves play the click
// here because selectPauseItem is silent, while closePauseMenu plays its own.
void MenuScreens::pauseInput(Scene*, const ScreenKeys& keys)
{
    if (keys.cancel || keys.pause) {
        closePauseMenu();
    } else if (keys.up) {
        selectPauseItem(pauseSelection - 1);
        playClick(1.0f);
    } else if (keys.down) {
        selectPauseItem(pauseSelection + 1);
        playClick(1.0f);
    } else if (keys.confirm) {
        activatePauseItem(pauseSelection);
    }
}

// Directions pick a fixed row instead of stepping: left or up is cancel, right or down is return,
// with no wrapping.
void MenuScreens::returnToMenuConfirmInput(Scene*, const ScreenKeys& keys)
{
    if (keys.cancel || keys.pause) {
        closeReturnToMenuConfirmation();
    } else if (keys.left || keys.up) {
        selectPauseConfirmation(0);
        playClick(1.0f);
    } else if (keys.right || keys.down) {
        selectPauseConfirmation(1);
        playClick(1.0f);
    } else if (keys.confirm) {
        if (pauseConfirmSelection == 1)
            returnToMainMenu();
        else
            closeReturnToMenuConfirmation();
    }
}

// pauseItems and pauseConfirmItems must be filled before this runs, because the hover listeners
// are attached to the elements they hold at that moment.
void MenuScreens::installMenuListeners()
{
    // Copied into each listener, since the listeners outlive this function; it reads currentScreen
    // when the event arrives. The check matters because the pause rows remain visible under the
    // confirmation and must not react while it is open.
    const auto on = [this](RuntimeScreen screen) { return currentScreen == static_cast<int32_t>(screen); };
    listen(element("pause-resume"), "click", [this, on](Event&) {
        if (on(RuntimeScreen::Pause))
            activatePauseItem(0);
    });
    listen(element("pause-settings"), "click", [this, on](Event&) {
        if (on(RuntimeScreen::Pause))
            activatePauseItem(1);
    });
    listen(element("pause-main-menu"), "click", [this, on](Event&) {
        if (on(RuntimeScreen::Pause))
            activatePauseItem(2);
    });
    for (int32_t i = 0; i < static_cast<int32_t>(pauseItems.size()); ++i)
        listen(pauseItems[i], "mouseover", [this, on, i](Event&) {
            if (on(RuntimeScreen::Pause))
                selectPauseItem(i);
        });
    listen(element("pause-confirm-cancel"), "click", [this, on](Event&) {
        if (on(RuntimeScreen::ReturnToMenuConfirm))
            closeReturnToMenuConfirmation();
    });
    listen(element("pause-confirm-return"), "click", [this, on](Event&) {
        if (on(RuntimeScreen::ReturnToMenuConfirm))
            returnToMainMenu();
    });
    for (int32_t i = 0; i < static_cast<int32_t>(pauseConfirmItems.size()); ++i)
        listen(pauseConfirmItems[i], "mouseover", [this, on, i](Event&) {
            if (on(RuntimeScreen::ReturnToMenuConfirm))
                selectPauseConfirmation(i);
        });
}

} // namespace Solvarin
