// The front end: the main menu, the load-game list over the save slots, and the ways from the menu into play.
#include "UI/Runtime/Screens/FrontEndScreen.h"
#include "UI/Runtime/RuntimeUIElements.h"

#include "Assets/Project.h"
#include "Core/EnvironmentSwitches.h"
#include "Core/Time.h"
#include "Modules/Services/Views/CinematicPresentation.h"
#include "Modules/Services/Interactions/FunMode.h"
#include "Rendering/Renderer.h"
#include "Rendering/Textures/TextureLoader.h"
#include "Scene/InputManager.h"
#include "Scene/Scene.h"
#include "Scene/SceneManager.h"
#include "UI/Document/Element.h"
#include "UI/Runtime/RuntimeScreen.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <system_error>

namespace Solvarin {

namespace {

constexpr const char* kFrontEndSignal = "SOLVARIN_RUNTIME_FRONTEND";
// Seconds the menu ignores input after the title prompt is answered. It equals the end of the
// menu's fade-in in updateFrontendTitle: 0.1 s wait plus 0.72 s fade.
constexpr float kFrontEndInputDelay = 0.82f;

void frontEndMarkup(Element* element, const std::string& markup)
{
    if (element)
        (void)element->setInnerMarkup(markup);
}

bool frontEndSignalSet()
{
    // Only the presence of a value counts, not what it says.
    return EnvironmentSwitches::valueOf(kFrontEndSignal).has_value();
}

float frontEndSmoothstep(float x)
{
    // Eases 0 to 1 with a flat start and end: 0.25 gives 0.15625 and 0.5 gives 0.5. Callers must
    // clamp x first, because the curve turns back outside that range; 1.5 would give 0.
    return x * x * (3.0f - 2.0f * x);
}

std::string frontEndOpacity(float value)
{
    char text[32];
    // A fixed number of decimals gives equal values equal text, which is what frontEndSetOpacity
    // compares.
    std::snprintf(text, sizeof text, "%.6f", static_cast<double>(value));
    return text;
}

// A write of the value it has would restyle the element for nothing.
void frontEndSetOpacity(Element* element, std::string value)
{
    const auto* current = element ? element->property("opacity") : nullptr;
    if (element && (!current || *current != value))
        element->setProperty("opacity", std::move(value));
}

void frontEndStatus(Element* status, bool unavailable, const std::string& markup)
{
    setElementClass(status, "unavailable", unavailable);
    frontEndMarkup(status, markup);
}

void frontEndSaveError(const std::string& error)
{
    std::fprintf(stderr, "[SaveGame] %s\n", error.c_str());
    std::fflush(stderr);
}

// The project's startup scene, else the file the scene was last read from or written to.
std::string frontEndBaseScenePath(Scene* scene)
{
    const RuntimeUISystem::ProjectView view = RuntimeUISystem::openProject();
    // The path is only joined and tidied as text, so a missing startup scene shows up later, when
    // it is loaded. The result is empty when there is neither a startup scene nor a scene file.
    if (view.project && !view.project->settings.startupScene.empty())
        return (std::filesystem::path(view.project->rootPath) / view.project->settings.startupScene)
            .lexically_normal()
            .string();
    return scene ? scene->getFilePath() : std::string();
}

// A new game starts from black until a cinematic of the game module changes that.
void frontEndStartBlack()
{
    CinematicPresentation& cinematic = CinematicPresentation::getInstance();
    cinematic.active = true;
    cinematic.exclusive = true;
    cinematic.fade = 1.0f;
    cinematic.flash = 0.0f;
    cinematic.letterbox = 0.0f;
    // The caption goes together with its flag, so no line of an earlier cinematic is left behind
    // the black.
    cinematic.captionShown = false;
    cinematic.caption.clear();
    ++cinematic.revision;
}

// When `scene` is not active it becomes the active (and, while playing, the play) scene; the old one goes.
void frontEndSwitchScene(Scene* scene)
{
    SceneManager::getInstance().replaceActiveRuntimeScene(scene);
}

} // namespace

bool FrontEndScreen::mainMenuEntryEnabled(size_t index) const
{
    if (index >= menuItems.size())
        return false;
    const int32_t action = menuItems[index].action;
    // Action 0 loads the latest save and needs a readable one. Action 3 opens the slot list, which
    // also shows damaged slots, so with nothing but a damaged save 3 is enabled while 0 is not.
    return action == 0 ? hasSaveGame : action == 3 ? hasSaveGame || hasDamagedSave : true;
}

void FrontEndScreen::acknowledgeFrontendEntry()
{
    if (frontendEntryAcknowledged)
        return;
    frontendEntryAcknowledged = true;
    // Restarting the clock begins the cross-fade in updateFrontendTitle and holds back menu input
    // until kFrontEndInputDelay has passed.
    frontendEntryClock = 0.0f;
    setElementClass(element("menu-shell"), "visible", true);
    // From the top: a search from below the current entry would run backwards and wrap to the last one.
    mainMenuSelection = 0;
    selectMainMenuItem(0);
    playClick(1.0f);
}

void FrontEndScreen::selectMainMenuItem(int index)
{
    const int n = static_cast<int>(menuItems.size());
    if (n == 0)
        return;
    // Wraps an index from either side: with five entries, -1 becomes 4 and 5 becomes 0.
    int at = ((index % n) + n) % n;
    // The direction is taken from the index before wrapping. Moving down from entry 4 of five
    // passes 5, which is above 4, so a disabled entry 0 is skipped forwards to 1 and not back to
    // 4.
    const int step = index < mainMenuSelection ? -1 : 1;
    // At most n steps, so the search ends even when every entry is disabled. The loop below tests
    // the entry again and then highlights none.
    for (int tried = 0; tried < n && !mainMenuEntryEnabled(static_cast<size_t>(at)); ++tried)
        at = ((at + step) % n + n) % n;
    mainMenuSelection = at;
    for (int i = 0; i < n; ++i)
        setElementClass(menuItems[i].button, "selected", i == at && mainMenuEntryEnabled(static_cast<size_t>(i)));
}

void FrontEndScreen::refreshMainMenuSaveState()
{
    // Both flags must be up to date before the last loop, since mainMenuEntryEnabled reads them.
    hasSaveGame = RuntimeUISystem::latestSaveSlot().has_value();
    hasDamagedSave = false;
    for (int slot = 0; slot < 3; ++slot) {
        const SaveSlotView view = RuntimeUISystem::saveSlotMetadata(slot);
        const std::string damage
            = view.damage.empty() ? std::string() : view.damagedFile + ": " + view.damage;
        hasDamagedSave = hasDamagedSave || !damage.empty();
        // Once per damage: the menu refreshes on every visit and after every save.
        if (!damage.empty() && damage != reportedSaveDamage[slot])
            frontEndSaveError("Cannot read " + damage);
        // An empty text is stored too, so a slot that reads again and is later damaged in the same
        // way is reported once more.
        reportedSaveDamage[slot] = damage;
    }
    for (size_t i = 0; i < menuItems.size(); ++i)
        if (menuItems[i].action == 0 || menuItems[i].action == 3)
            setElementClass(menuItems[i].button, "unavailable", !mainMenuEntryEnabled(i));
}

void FrontEndScreen::activateMainMenuItem(int index)
{
    // The mouse or another caller may arrive at any moment, so the prompt, the delay, the range
    // and the entry's state are all checked here and not left to the key handler.
    if (!frontendEntryAcknowledged || frontendEntryClock < kFrontEndInputDelay || index < 0
        || index >= static_cast<int>(menuItems.size()) || !mainMenuEntryEnabled(static_cast<size_t>(index)))
        return;
    selectMainMenuItem(index);
    const RuntimeMenuEntry& entry = menuItems[static_cast<size_t>(index)];
    switch (entry.action) {
    case 0:
        // The latest slot is asked for again, as it may differ from when the menu was refreshed;
        // if none is left, nothing happens.
        if (const std::optional<int> slot = RuntimeUISystem::latestSaveSlot())
            queueLoadSlot(*slot);
        break;
    case 1:
    case 2: {
        // The button stays usable during the wait, so a second press must not store the waiting
        // text as the button's original markup.
        if (pendingNewGame)
            break;
        pendingSessionAction = entry.sessionAction;
        // Applied before the count is read, because changed graphics settings can queue texture
        // reloads. With any queued, the start is put off until finishWaitingNewGame; with none it
        // happens at once.
        applyPendingGraphicsNow();
        if (queuedTextureReloads() > 0) {
            pendingNewGame = true;
            newGameWaitElement = entry.button;
            // Kept so the button can get its own markup back when the wait ends or is abandoned.
            newGameWaitRml = entry.button ? entry.button->innerMarkup() : std::string();
            frontEndMarkup(entry.button, "<span class=\"menu-mark\"></span>PREPARING TEXTURES...");
            playClick(1.0f);
        } else {
            finishNewGameFromFrontend();
        }
        break;
    }
    case 3:
        showLoadGame();
        break;
    case 4:
        openFrontendSettings();
        break;
    case 5:
        // The host ends through its own shutdown; the menu music has no back end to stop here.
        playClick(1.0f);
        RuntimeUISystem::requestQuit();
        break;
    default:
        break;
    }
}

size_t FrontEndScreen::queuedTextureReloads() const
{
    Renderer* renderer = RuntimeUISystem::engineRenderer();
    TextureLoader* loader = renderer ? renderer->getTextureLoader() : nullptr;
    // Without a renderer or loader the count is 0, so a new game starts without waiting.
    return loader ? loader->pendingQualityReloadCount() : 0;
}

bool FrontEndScreen::texturesInFlight() const
{
    Renderer* renderer = RuntimeUISystem::engineRenderer();
    TextureLoader* loader = renderer ? renderer->getTextureLoader() : nullptr;
    // Wider than queuedTextureReloads: residency changes count as well. A wait begins on queued
    // reloads but ends only when both kinds are done.
    return loader && (loader->pendingQualityReloadCount() > 0 || loader->getPendingResidencyChanges() > 0);
}

void FrontEndScreen::pumpTextureReloads(uint32_t budget)
{
    Renderer* renderer = RuntimeUISystem::engineRenderer();
    if (TextureLoader* loader = renderer ? renderer->getTextureLoader() : nullptr)
        loader->processTextureQualityChanges(budget, nullptr);
}

void FrontEndScreen::showLoadGame()
{
    // The list opens only if there is something to show. With three empty slots the function
    // returns here and the main menu stays as it was.
    refreshMainMenuSaveState();
    Element* list = element("radio-save");
    if ((!hasSaveGame && !hasDamagedSave) || !list)
        return;
    // Both half-given confirmations are dropped, so one from an earlier visit cannot apply to this
    // list.
    radioSaveOverwritePending = false;
    radioSaveDeleteArmed = false;
    setElementClass(element("runtime-main-menu"), "visible", false);
    frontEndMarkup(element("radio-save-title"), "LOAD GAME");
    frontEndMarkup(element("radio-save-subtitle"), "SELECT SAVE DATA TO CONTINUE");
    frontEndMarkup(element("radio-save-location-label"), "STORAGE");
    frontEndMarkup(element("radio-save-station"), "LOCAL SAVE DATA");
    frontEndMarkup(element("radio-save-controls"),
        "<span class=\"keycap\">ARROWS</span> SELECT <span class=\"control-gap\"></span> <span class=\"keycap\">ENTER"
        "</span> LOAD <span class=\"control-gap\"></span> <span class=\"keycap\">BACKSPACE</span> DELETE <span "
        "class=\"control-gap\"></span> <span class=\"keycap\">ESC</span> BACK");
    updateSaveSlotDisplay();
    currentScreen = static_cast<int32_t>(RuntimeScreen::LoadGame);
    // The first readable slot, else the first damaged one.
    int first = -1;
    int damaged = -1;
    // Stops at the first readable slot. With slot 0 empty, 1 damaged and 2 readable, slot 2 is
    // chosen; were 2 empty, it would be slot 1.
    for (int slot = 0; slot < 3 && first < 0; ++slot) {
        const SaveSlotView view = RuntimeUISystem::saveSlotMetadata(slot);
        if (view.exists)
            first = slot;
        else if (damaged < 0 && !view.damage.empty())
            damaged = slot;
    }
    selectRadioSaveSlot(first >= 0 ? first : std::max(damaged, 0));
    list->setClass("visible", true);
    playClick(1.0f);
}

void FrontEndScreen::closeLoadGame()
{
    setElementClass(element("radio-save"), "visible", false);
    setElementClass(element("runtime-main-menu"), "visible", true);
    radioSaveDeleteArmed = false;
    currentScreen = static_cast<int32_t>(RuntimeScreen::MainMenu);
    for (size_t i = 0; i < menuItems.size(); ++i)
        if (menuItems[i].action == 3) {
            // Puts the selection back on the entry that opened the list. If that entry is
            // disabled, selectMainMenuItem moves on to an enabled one.
            selectMainMenuItem(static_cast<int>(i));
            break;
        }
    playClick(1.0f);
}

void FrontEndScreen::queueLoadSlot(int slot)
{
    radioSaveDeleteArmed = false;
    setElementClass(element("radio-save-delete"), "armed", false);
    // A damaged slot is tried too: its backup may have come back, and a failure says so on the status line.
    const SaveSlotView view = RuntimeUISystem::saveSlotMetadata(slot);
    if (view.exists || !view.damage.empty()) {
        // Only the request is recorded here. performPendingLoad carries it out later, so the scene
        // is not replaced in the middle of input handling.
        pendingLoadSlot = slot;
        playClick(1.0f);
    } else {
        frontEndStatus(element("radio-save-status"), true, "THIS SLOT IS EMPTY");
    }
}

void FrontEndScreen::queueRestart(std::string sessionAction)
{
    // As with loading a slot, this only records the wish; performPendingRestart acts on it and
    // reads the session action once the new scene is in place.
    pendingSessionAction = std::move(sessionAction);
    pendingRestart = true;
}

bool FrontEndScreen::performPendingLoad(Scene* scene)
{
    if (pendingLoadSlot < 0)
        return false;
    const int slot = pendingLoadSlot;
    // Taken back before the attempt, so a load that fails is not tried again on the next call.
    pendingLoadSlot = -1;
    Element* status = element("radio-save-status");
    RuntimeUISystem::SaveSlotLoad loaded;
    // A slot past the last never reaches the save system. It is given the form of a read failure
    // so that it takes the same reporting path.
    if (slot > 2) {
        loaded.readFailed = true;
        loaded.error = "Invalid save slot";
    }
    if (!loaded.readFailed)
        loaded = RuntimeUISystem::loadSaveSlot(slot, frontEndBaseScenePath(scene));
    // The scene is null in all three failures, so the specific causes are tested first and the
    // bare null last; otherwise each would show the "could not be restored" text. Each failure
    // returns before any game state changes.
    if (loaded.readFailed) {
        frontEndSaveError(loaded.error);
        frontEndStatus(status, true, "SAVE DATA COULD NOT BE LOADED");
        return false;
    }
    if (loaded.noBaseScene) {
        if (!loaded.error.empty())
            frontEndSaveError(loaded.error);
        frontEndStatus(status, true, "BASE SCENE COULD NOT BE FOUND");
        return false;
    }
    if (!loaded.scene) {
        frontEndSaveError(loaded.error);
        frontEndStatus(status, true, "SAVE DATA COULD NOT BE RESTORED");
        return false;
    }
    endFrontendPresentation();
    for (const char* id : {"runtime-main-menu", "radio-save", "runtime-settings"})
        setElementClass(element(id), "visible", false);
    closeWorldDevice();
    // The old scene goes away in the switch below, so the pointer to it is dropped first.
    runtimeScene = nullptr;
    playTime = loaded.playTimeSeconds;
    playTimeCounting = true;
    frontendAfterGame = false;
    currentScreen = static_cast<int32_t>(RuntimeScreen::None);
    // An empty optional clears the switch. enterFrontend opens the menu only while this one is
    // set.
    EnvironmentSwitches::setValue(kFrontEndSignal, std::nullopt);
    EnvironmentSwitches::setValue(kFrontendFrameReady, std::nullopt);
    FunMode::reset();
    pendingSessionAction.clear();
    resetRecoveryService();
    recoveryPresenting = false;
    recoveryOwnsCursor = false;
    frontEndSwitchScene(loaded.scene);
    syncRuntimeCursorMode();
    return true;
}

bool FrontEndScreen::performPendingRestart(Scene* scene)
{
    if (!pendingRestart)
        return false;
    // Cleared first, so a missing path or a failed load ends the request instead of repeating it.
    pendingRestart = false;
    const std::string base = frontEndBaseScenePath(scene);
    if (base.empty())
        return false;
    // The new scene is loaded before quests, clock and modes are reset, so a failure leaves the
    // running game untouched.
    Scene* fresh = RuntimeUISystem::loadSceneFile(base, "New Game");
    if (!fresh)
        return false;
    RuntimeUISystem::restartQuests();
    playTime = 0.0;
    playTimeCounting = true;
    runtimeScene = nullptr;
    frontEndStartBlack();
    FunMode::reset();
    resetRecoveryService();
    recoveryPresenting = false;
    recoveryOwnsCursor = false;
    frontEndSwitchScene(fresh);
    // Started only after the switch, because the session belongs to the new scene; the reset above
    // has already ended any earlier one.
    if (!pendingSessionAction.empty())
        FunMode::start(fresh, pendingSessionAction);
    currentScreen = static_cast<int32_t>(RuntimeScreen::None);
    syncRuntimeCursorMode();
    return true;
}

void FrontEndScreen::finishNewGameFromFrontend()
{
    pendingNewGame = false;
    // After a game the active scene has been played in, so it cannot serve as a fresh start. This
    // branch only leaves the menu and asks for a restart; performPendingRestart then resets the
    // quests and the clock. Otherwise the active scene is used as it stands and the resets happen
    // below.
    if (frontendAfterGame) {
        frontendAfterGame = false;
        playClick(1.0f);
        endFrontendPresentation();
        for (const char* id : {"runtime-main-menu", "runtime-pause", "pause-return-confirm", "runtime-settings"})
            setElementClass(element(id), "visible", false);
        currentScreen = static_cast<int32_t>(RuntimeScreen::None);
        pendingRestart = true;
        EnvironmentSwitches::setValue(kFrontEndSignal, std::nullopt);
        EnvironmentSwitches::setValue(kFrontendFrameReady, std::nullopt);
        syncRuntimeCursorMode();
        return;
    }
    playTime = 0.0;
    playTimeCounting = true;
    RuntimeUISystem::restartQuests();
    playClick(1.0f);
    endFrontendPresentation();
    FunMode::reset();
    // A session that does not start clears its action, and the test below then begins an ordinary
    // game from black. A session that does start skips the black opening.
    if (!pendingSessionAction.empty()
        && !FunMode::start(SceneManager::getInstance().getActiveScene(), pendingSessionAction))
        pendingSessionAction.clear();
    if (pendingSessionAction.empty())
        frontEndStartBlack();
    updateCinematicOverlay();
    for (const char* id : {"runtime-main-menu", "runtime-pause", "pause-return-confirm", "runtime-settings"})
        setElementClass(element(id), "visible", false);
    settingsFromGameplay = false;
    settingsReturnToPause = false;
    currentScreen = static_cast<int32_t>(RuntimeScreen::None);
    EnvironmentSwitches::setValue(kFrontEndSignal, std::nullopt);
    EnvironmentSwitches::setValue(kFrontendFrameReady, std::nullopt);
    syncRuntimeCursorMode();
}

void FrontEndScreen::finishWaitingNewGame()
{
    if (!pendingNewGame || texturesInFlight())
        return;
    // The button gets its text back before the game starts, so the next visit to the menu does not
    // still show the waiting text.
    if (newGameWaitElement)
        (void)newGameWaitElement->setInnerMarkup(newGameWaitRml);
    newGameWaitElement = nullptr;
    newGameWaitRml.clear();
    finishNewGameFromFrontend();
}

void FrontEndScreen::forgetFrontendSession()
{
    pendingSessionAction.clear();
    // An abandoned wait has to restore the button here, since finishWaitingNewGame does nothing
    // once pendingNewGame is false.
    if (newGameWaitElement)
        (void)newGameWaitElement->setInnerMarkup(newGameWaitRml);
    newGameWaitElement = nullptr;
    newGameWaitRml.clear();
    pendingNewGame = false;
    frontendPresentationActive = false;
    frontendAfterGame = false;
}

void FrontEndScreen::endFrontendPresentation()
{
    restoreFrontendStage();
    frontendPresentationActive = false;
}

void FrontEndScreen::enterFrontend()
{
    Element* menu = element("runtime-main-menu");
    // frontendEntered makes this happen once: later calls return even while the switch is still
    // set.
    if (!menu || frontendEntered || !frontEndSignalSet())
        return;
    EnvironmentSwitches::setValue(kFrontendFrameReady, std::nullopt);
    frontendEntered = true;
    settingsFromGameplay = false;
    settingsReturnToPause = false;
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
    // The shell starts hidden and fully transparent; only the prompt shows until
    // acknowledgeFrontendEntry reveals the entries.
    if (Element* shell = element("menu-shell")) {
        shell->setClass("visible", false);
        shell->setProperty("opacity", "0");
    }
    menu->setClass("visible", true);
    for (const char* id : {"runtime-pause", "pause-return-confirm", "runtime-settings"})
        setElementClass(element(id), "visible", false);
}

void FrontEndScreen::updateFrontendTitle(float dt)
{
    if (!frontendEntered || currentScreen != static_cast<int32_t>(RuntimeScreen::MainMenu))
        return;
    Element* entry = element("menu-entry");
    Element* shell = element("menu-shell");
    if (frontendEntryAcknowledged) {
        // A non-finite step counts as 0 and a long one as at most 0.05 s, so a stall cannot skip
        // the fade: reaching 0.82 s takes at least 17 updates.
        frontendEntryClock += std::clamp(std::isfinite(dt) ? dt : 0.0f, 0.0f, 0.05f);
        const float t = frontendEntryClock;
        // The prompt fades out over 0.3 s while the shell fades in from 0.1 s to 0.82 s, so they
        // overlap briefly. At t = 0.2 the prompt is at about 0.26 and the shell at about 0.05.
        const float a = 1.0f - frontEndSmoothstep(std::clamp(t / 0.3f, 0.0f, 1.0f));
        const float b = frontEndSmoothstep(std::clamp((t - 0.1f) / 0.72f, 0.0f, 1.0f));
        if (entry) {
            entry->setClass("visible", a > 0.001f);
            frontEndSetOpacity(entry, frontEndOpacity(a));
        }
        if (shell) {
            shell->setClass("visible", true);
            frontEndSetOpacity(shell, frontEndOpacity(b));
        }
        return;
    }
    if (entry) {
        entry->setClass("visible", true);
        frontEndSetOpacity(entry, "1");
    }
    setElementClass(shell, "visible", false);
    if (Element* prompt = element("menu-entry-prompt")) {
        // Swings between 0.58 and 1.0, once in about 3.4 s (2 pi / 1.85). Unscaled time keeps the
        // prompt pulsing when game time is slowed or stopped.
        const float pulse = 0.58f + 0.42f * (0.5f + 0.5f * std::sin(1.85f * Time::s_UnscaledTime));
        frontEndSetOpacity(prompt, frontEndOpacity(pulse));
    }
}

void FrontEndScreen::mainMenuInput(Scene*, const ScreenKeys& keys)
{
    if (frontendEntryAcknowledged) {
        // The same span as kFrontEndInputDelay; activateMainMenuItem checks it again for calls
        // that do not come from here.
        if (frontendEntryClock < 0.82f)
            return;
        if (keys.up) {
            selectMainMenuItem(mainMenuSelection - 1);
            playClick(1.0f);
        } else if (keys.down) {
            selectMainMenuItem(mainMenuSelection + 1);
            playClick(1.0f);
        } else if (keys.confirm) {
            activateMainMenuItem(mainMenuSelection);
        }
    } else if (keys.input.isAnyDigitalInputDown()) {
        // The press that answers the prompt is used up here: it cannot also confirm an entry,
        // because this branch excludes the one above and the delay starts now.
        acknowledgeFrontendEntry();
    }
}

void FrontEndScreen::loadGameInput(Scene*, const ScreenKeys& keys)
{
    slotListInput(keys, true);
}

} // namespace Solvarin
