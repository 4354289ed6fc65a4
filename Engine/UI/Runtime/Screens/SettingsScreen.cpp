/*
 * Drives a five-page settings screen whose values live elsewhere: in the scene's settings, the
 * input manager, the audio buses and a few members. A newly seen scene has the settings file
 * loaded into it by updateSceneWork. After that, a click changes the live value, the value texts
 * are written anew from the live state, and the file is saved. Keyboard and controller input ends
 * in the same listeners, because activating a row dispatches a click on its element. Graphics
 * changes go through commitRuntimeGraphics, texture steps after a short delay.
 * installSettingsListeners has to fill the element table before focus and activation can find the
 * arrows.
 */
#include "UI/Runtime/Screens/SettingsScreen.h"
#include "UI/Runtime/RuntimeUIElements.h"

#include "Assets/Project.h"
#include "Rendering/Renderer.h"
#include "Rendering/Textures/TextureLoader.h"
#include "Scene/InputManager.h"
#include "Scene/Scene.h"
#include "Scene/SceneSettings.h"
#include "UI/Document/Document.h"
#include "UI/Document/Element.h"
#include "UI/ModuleServices/ModuleUI.h"
#include "UI/Runtime/RuntimeScreen.h"
#include "UI/Runtime/RuntimeUISettingsFile.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <system_error>

namespace Solvarin {

namespace {

// Skips a null element, so callers can pass a lookup result straight in. The string is set as
// markup, not plain text, which is why callers write "&gt;" for a literal ">".
void uiSettingsPut(Element* element, const std::string& markup)
{
    if (element)
        (void)element->setInnerMarkup(markup);
}

// Rounds to a whole percent: 0.75 gives "75%". A NaN or infinite value shows as "0%", since lround
// has no defined result for it.
std::string uiSettingsPercent(float value)
{
    return std::to_string(std::lround(std::isfinite(value) ? value * 100.0f : 0.0f)) + "%";
}

const char* uiSettingsOnOff(bool on)
{
    return on ? "ON" : "OFF";
}

// A level outside 0 to 3 is clamped before it indexes the table, so 7 reads "ULTRA" and -1 reads
// "LOW".
const char* uiSettingsLevel(int level)
{
    static const char* const names[] = {"LOW", "MEDIUM", "HIGH", "ULTRA"};
    return names[std::clamp(level, 0, 3)];
}

// Labels a sample count, where 1 means no extra samples: 1 gives "OFF" and 4 gives "4X".
std::string uiSettingsTimes(int value)
{
    return value == 1 ? std::string("OFF") : std::to_string(value) + "X";
}

// The bus codes of the audio system (the UI floor sees the type only).
constexpr auto kUISettingsMaster = static_cast<AudioBus>(0);
// These numbers must agree with the values of AudioBus; the cast compiles for a wrong one too, and
// the row would then drive another bus.
constexpr auto kUISettingsSFX = static_cast<AudioBus>(1);
constexpr auto kUISettingsMusic = static_cast<AudioBus>(3);

float uiSettingsBus(AudioBus bus)
{
    return RuntimeUISystem::busVolume(bus);
}

// Collects the non-graphics values from their separate owners as they are now, so a change must be
// stored before the save that should contain it. The scene's graphics settings are passed to the
// file code separately. loadRuntimeSettings also uses the result as the starting values for keys
// the file does not give.
RuntimeSettingsValues uiSettingsGather(const SettingsScreen& ui)
{
    RuntimeSettingsValues values;
    values.preset = ui.graphicsPreset;
    values.outputResolution = ui.outputResolutionIndex;
    values.master = uiSettingsBus(kUISettingsMaster);
    values.music = uiSettingsBus(kUISettingsMusic);
    values.sfx = uiSettingsBus(kUISettingsSFX);
    values.subtitles = ui.subtitlesEnabled;
    values.turkish = ui.translations.turkish;
    const InputManager& input = InputManager::getInstance();
    values.mouseSensitivity = input.getMouseLookSensitivity();
    values.gamepadSensitivity = input.getGamepadLookSensitivity();
    values.mouseInvertY = input.getMouseInvertY();
    values.gamepadInvertY = input.getGamepadInvertY();
    return values;
}

// The list entry nearest to `value`, moved by `step` and kept in the list.
template <class List, class Value> Value uiSettingsListStep(const List& list, Value value, int step)
{
    // The list must not be empty, or the upper clamp bound becomes -1. With {1, 2, 4}, value 2 and
    // step 1 the index goes from 1 to 2 and gives 4; a further step stays at 4, as the ends do not
    // wrap.
    const int index = static_cast<int>(runtimeSettingsNearest(list.data(), list.size(), value)) + step;
    return list[static_cast<size_t>(std::clamp(index, 0, static_cast<int>(list.size()) - 1))];
}

} // namespace

// Runtime settings store ----------------------------------------------------------------------------------------

std::filesystem::path SettingsScreen::runtimeSettingsPath() const
{
    // Without an open project an empty name is passed on. The namespace qualifier on the call
    // below is needed because this member hides the free function of the same name.
    const ProjectView view = openProject();
    return Solvarin::runtimeSettingsPath(view.project ? view.project->name : std::string());
}

void SettingsScreen::saveRuntimeSettings()
{
    if (!runtimeScene)
        return;
    const std::filesystem::path path = runtimeSettingsPath();
    if (path.empty())
        return;
    // A failed write is only printed; the new values stay in force for the running session.
    std::string error;
    if (!saveRuntimeSettingsFile(path, runtimeSettingsText(uiSettingsGather(*this), runtimeScene->getSettings()), error))
        std::fprintf(stderr, "[RuntimeUI] Could not save runtime settings: %s\n", error.c_str());
}

void SettingsScreen::loadRuntimeSettings()
{
    const std::filesystem::path path = runtimeSettingsPath();
    std::error_code ec;
    // With no file the current values stand and language, input and volumes are left alone. The
    // output resolution is still pushed, since the renderer has not necessarily been given the
    // index yet.
    if (path.empty() || !std::filesystem::exists(path, ec)) {
        outputResolutionIndex = std::clamp(outputResolutionIndex, 0, 4);
        applyOutputResolution();
        updateSettingsValues();
        return;
    }
    // Both targets start from the live state, so a key absent from the file keeps its present
    // value. Without a scene a default SceneSettings takes the graphics keys and is dropped
    // afterwards.
    RuntimeSettingsValues values = uiSettingsGather(*this);
    SceneSettings graphics = runtimeScene ? runtimeScene->getSettings() : SceneSettings();
    std::string error;
    std::optional<std::string> problem;
    // If the file cannot be read at all, values and graphics stay untouched, and the assignments
    // below merely write the current state back.
    if (const std::optional<std::string> text = readRuntimeSettingsFile(path, error))
        problem = readRuntimeSettings(*text, values, graphics);
    else
        problem = error;
    if (problem) {
        // A read error names the file already; a field error is said of it.
        if (problem->find(path.string()) == std::string::npos)
            problem = path.string() + ": " + *problem;
        std::fprintf(stderr, "[RuntimeUI] Ignoring invalid runtime settings: %s\n", problem->c_str());
    }
    // The keys read before a fault keep their values; the keys not reached hold the current ones.
    graphicsPreset = values.preset;
    outputResolutionIndex = values.outputResolution;
    setBusVolume(kUISettingsMaster, values.master);
    setBusVolume(kUISettingsMusic, values.music);
    setBusVolume(kUISettingsSFX, values.sfx);
    subtitlesEnabled = values.subtitles;
    translations.turkish = values.turkish;
    InputManager& input = InputManager::getInstance();
    input.setMouseLookSensitivity(values.mouseSensitivity);
    input.setGamepadLookSensitivity(values.gamepadSensitivity);
    input.setMouseInvertY(values.mouseInvertY);
    input.setGamepadInvertY(values.gamepadInvertY);
    if (runtimeScene) {
        // Only a whole read is clamped and pushed to the renderer, which bounds what it is given itself.
        if (!problem)
            clampRuntimeSettings(graphics);
        runtimeScene->getSettings() = graphics;
        if (!problem)
            runtimeScene->applySettings();
    }
    // The index may come straight from the file, so it is brought into the table's range before it
    // is used and later saved.
    outputResolutionIndex = std::clamp(outputResolutionIndex, 0, 4);
    applyOutputResolution();
    updateSettingsValues();
    const bool turkish = translations.turkish;
    translations.translateTextNodes(document, turkish);
    ModuleUI::setLocale(turkish ? "tr" : "en");
    // The value texts and the dynamic screen are written again after the first translation pass
    // and the locale change, so the last pass below has to come after both.
    updateSettingsValues();
    refreshLocalizedDynamicScreen();
    translations.translateTextNodes(document, turkish);
}

// Steps through four presets without wrapping: at index 3 a step of 1 stays at 3.
void SettingsScreen::applyGraphicsPreset(int step)
{
    if (!runtimeScene)
        return;
    // A waiting texture change is dropped because the commit at the end of this method pushes the
    // whole settings object at once; a later countdown would only repeat it.
    pendingGraphicsApply = false;
    pendingGraphicsApplyDelay = 0.0f;
    const int preset = std::clamp(graphicsPresetIndex(graphicsPreset) + step, 0, 3);
    graphicsPreset = graphicsPresetName(preset);
    // Opened from gameplay, the texture tier stays: its reload waits for the main menu.
    writeGraphicsPreset(runtimeScene->getSettings(), preset, !settingsFromGameplay);
    // False keeps the preset name just set; true would replace it with "CUSTOM".
    applyRuntimeGraphics(false);
}

void SettingsScreen::applyRuntimeGraphics(bool markCustom)
{
    if (!runtimeScene)
        return;
    // The name is changed before the commit, which both shows and saves it.
    if (markCustom)
        graphicsPreset = "CUSTOM";
    commitRuntimeGraphics();
    playClick(1.0f);
}

// The order matters: clamping comes first, so the renderer, the value texts and the file all
// receive the same bounded settings. It plays no cue, which lets the countdown and the closing of
// the screen use it silently.
void SettingsScreen::commitRuntimeGraphics()
{
    if (!runtimeScene)
        return;
    clampRuntimeSettings(runtimeScene->getSettings());
    runtimeScene->applySettings();
    updateSettingsValues();
    saveRuntimeSettings();
}

// Does nothing while there is no renderer. Changing outputResolutionIndex has no effect by itself,
// so this must be called after each change to it.
void SettingsScreen::applyOutputResolution()
{
    const RuntimeOutputResolution& row = runtimeOutputResolutions()[static_cast<size_t>(std::clamp(outputResolutionIndex, 0, 4))];
    if (Renderer* renderer = engineRenderer())
        renderer->setGameOutputResolution(row.width, row.height);
}

// The text and the saved value are read back from the bus after the change, so they show what the
// bus holds and not the sum computed here.
void SettingsScreen::adjustBusVolume(AudioBus bus, float delta)
{
    setBusVolume(bus, busVolume(bus) + delta);
    updateSettingsValues();
    saveRuntimeSettings();
    playClick(1.0f);
}

// Runs from updateSceneWork and stands still while settings are open from gameplay. Once the delay
// has run out without a scene, the flag stays set and the commit happens when a scene is there.
void SettingsScreen::updatePendingGraphicsApply(float dt)
{
    if (!pendingGraphicsApply || settingsFromGameplay)
        return;
    // One update counts for at most 0.05 s, so a long frame cannot use up the wait: a delay of 0.3
    // s takes at least six updates. A negative or non-finite dt counts as zero.
    pendingGraphicsApplyDelay -= std::clamp(std::isfinite(dt) ? dt : 0.0f, 0.0f, 0.05f);
    if (pendingGraphicsApplyDelay > 0.0f || !runtimeScene)
        return;
    pendingGraphicsApply = false;
    pendingGraphicsApplyDelay = 0.0f;
    commitRuntimeGraphics();
}

// Commits a waiting texture change without the rest of its delay. closeFrontendSettings calls it
// first, so the change does not stay pending after the screen is left.
void SettingsScreen::applyPendingGraphicsNow()
{
    if (!pendingGraphicsApply || !runtimeScene)
        return;
    pendingGraphicsApply = false;
    pendingGraphicsApplyDelay = 0.0f;
    commitRuntimeGraphics();
}

// Expected once per frame, with null when there is no scene. Loading comes first, so the countdown
// and the work after it see the file's values.
void SettingsScreen::updateSceneWork(Scene* scene, float dt)
{
    // A scene reached again after another (or after none) is loaded into again.
    if (!scene) {
        // Forgetting the scene here makes the same pointer count as new when it returns, which
        // triggers the load again.
        runtimeScene = nullptr;
    } else if (scene != runtimeScene) {
        runtimeScene = scene;
        loadRuntimeSettings();
    }
    updatePendingGraphicsApply(dt);
    const auto screen = static_cast<RuntimeScreen>(currentScreen);
    // Settings count as a front screen only when opened from the main menu; opened from the pause
    // menu, texture reloads are not pumped.
    const bool frontScreen = screen == RuntimeScreen::MainMenu || screen == RuntimeScreen::LoadGame
        || (screen == RuntimeScreen::Settings && !settingsFromGameplay);
    if (frontScreen)
        pumpTextureReloads(4);
    // A new game waits until no texture is in flight and no settings change is pending.
    if (!pendingGraphicsApply)
        finishWaitingNewGame();
    bindPlayerInventory(scene);
}

// Settings screen -----------------------------------------------------------------------------------------------

const std::vector<std::string>& SettingsScreen::settingsControlsForPage(int page)
{
    static const std::vector<std::string> pages[5] = {
        {"resolution", "preset", "scale", "metalfx", "texture", "aniso", "msaa", "post"},
        {"shadow", "shadowres", "ssao", "ssr", "ssrq", "fog", "fogq", "bloom", "fxaa", "motionblur", "dof", "vignette",
            "filmgrain", "chromatic"},
        {"master", "music", "sfx"},
        {"mouse-sens", "gamepad-sens", "mouse-invert", "gamepad-invert"},
        {"subtitles", "language"},
    };
    return pages[std::clamp(page, 0, 4)];
}

// Finds some element of a row, whichever kind it is: for "preset" it tries "settings-preset", then
// "settings-preset-up", then "settings-preset-down". The focus code needs it just to reach the
// parent that carries the highlight.
Element* SettingsScreen::settingsControlElement(const std::string& id) const
{
    for (const char* suffix : {"", "-up", "-down"})
        if (Element* found = settingsElement("settings-" + id + suffix))
            return found;
    return nullptr;
}

// Arrows and toggles that element() does not know are found only after installSettingsListeners
// has filled the table; before that the result is null.
Element* SettingsScreen::settingsElement(const std::string& id) const
{
    if (Element* known = element(id))
        return known;
    const auto it = settingsElements.find(id);
    return it == settingsElements.end() ? nullptr : it->second;
}

// Writes from live state and changes none, so it can be called after any change. Audio, language
// and input rows are filled without a scene; the graphics rows need one and are left as they were
// otherwise.
void SettingsScreen::updateSettingsValues()
{
    // Takes the short control id, such as "mouse-sens", while element() takes the full element id,
    // such as "settings-master-value".
    const auto value = [this](const char* name) {
        const auto it = settingsValueElements.find(name);
        return it == settingsValueElements.end() ? nullptr : it->second;
    };
    uiSettingsPut(element("settings-master-value"), uiSettingsPercent(uiSettingsBus(kUISettingsMaster)));
    uiSettingsPut(element("settings-music-value"), uiSettingsPercent(uiSettingsBus(kUISettingsMusic)));
    uiSettingsPut(element("settings-sfx-value"), uiSettingsPercent(uiSettingsBus(kUISettingsSFX)));
    uiSettingsPut(element("settings-subtitles"), uiSettingsOnOff(subtitlesEnabled));
    uiSettingsPut(element("settings-language-value"), translations.turkish ? "T\u00dcRK\u00c7E" : "ENGLISH");
    const InputManager& input = InputManager::getInstance();
    uiSettingsPut(value("mouse-sens"), uiSettingsPercent(input.getMouseLookSensitivity()));
    uiSettingsPut(value("gamepad-sens"), uiSettingsPercent(input.getGamepadLookSensitivity()));
    uiSettingsPut(value("mouse-invert"), uiSettingsOnOff(input.getMouseInvertY()));
    uiSettingsPut(value("gamepad-invert"), uiSettingsOnOff(input.getGamepadInvertY()));
    if (!runtimeScene)
        return;
    const SceneSettings& s = runtimeScene->getSettings();
    const auto& q = s.quality;
    const auto& post = s.postProcess;
    const RuntimeOutputResolution& output
        = runtimeOutputResolutions()[static_cast<size_t>(std::clamp(outputResolutionIndex, 0, 4))];
    // The preset may be any text the file held.
    uiSettingsPut(value("preset"), textMarkup(graphicsPreset));
    uiSettingsPut(value("resolution"), output.label);
    uiSettingsPut(value("scale"), uiSettingsPercent(q.renderScale));
    if (Element* hint = element("settings-metalfx-hint"))
        uiSettingsPut(hint, q.upscaler == 1 ? "TEMPORAL RECONSTRUCTION ACTIVE \u00b7 DETAILS BELOW"
                                            : "TEMPORAL RECONSTRUCTION DISABLED");
    setElementClass(element("settings-metalfx-card"), "visible", q.upscaler == 1);
    if (Element* route = element("settings-metalfx-route")) {
        // The scale is multiplied and passed to lround below, so a non-finite one is replaced by
        // zero first.
        const float scale = std::isfinite(q.renderScale) ? q.renderScale : 0.0f;
        // A width of zero marks the row that follows the native output; it has no fixed size to
        // compute from, so a percentage is shown instead.
        if (output.width != 0) {
            // Gives the internal size before upscaling: scale 0.75 with a 1920 by 1080 output
            // shows 1440 × 810. The lower bound of 1 keeps a tiny scale from showing a side of
            // zero.
            const auto side = [scale](uint32_t v) { return std::to_string(std::max(std::lround(scale * v), 1L)); };
            uiSettingsPut(route, side(output.width) + " \u00d7 " + side(output.height) + "  &gt;  "
                    + std::to_string(output.width) + " \u00d7 " + std::to_string(output.height));
        } else {
            uiSettingsPut(route, std::to_string(std::lround(scale * 100.0f)) + "% INTERNAL  &gt;  NATIVE OUTPUT");
        }
    }
    uiSettingsPut(value("texture"), uiSettingsLevel(q.textureQuality));
    uiSettingsPut(value("aniso"), uiSettingsTimes(q.anisotropy));
    uiSettingsPut(value("msaa"), uiSettingsTimes(q.msaaSamples));
    uiSettingsPut(value("shadow"), uiSettingsLevel(q.shadowQuality));
    uiSettingsPut(value("shadowres"), std::to_string(q.shadowResolution));
    uiSettingsPut(value("ssrq"), uiSettingsLevel(post.ssrQuality));
    // Fog has three tiers where the other quality rows have four, so this row goes no higher than
    // "HIGH".
    uiSettingsPut(value("fogq"), uiSettingsLevel(std::clamp(s.fog.volumetricQuality, 0, 2)));
    uiSettingsPut(value("metalfx"), uiSettingsOnOff(q.upscaler == 1));
    const std::pair<const char*, bool> toggles[] = {{"post", post.enabled}, {"ssao", post.ssao}, {"ssr", post.ssr},
        {"fog", s.fog.enabled}, {"bloom", post.bloom}, {"fxaa", post.fxaa}, {"motionblur", post.motionBlur},
        {"dof", post.depthOfField}, {"vignette", post.vignette}, {"filmgrain", post.filmGrain},
        {"chromatic", post.chromaticAberration}};
    for (const auto& [name, on] : toggles)
        uiSettingsPut(value(name), uiSettingsOnOff(on));
}

// Marks the parent of the selected control, so the whole row is highlighted. It also repairs the
// selection, which may be out of range for the current page.
void SettingsScreen::updateSettingsControllerFocus()
{
    if (!document)
        return;
    // The mark is cleared on all pages, not just the current one, because the previously selected
    // row may belong to the page just left.
    for (int page = 0; page < 5; ++page)
        for (const std::string& id : settingsControlsForPage(page))
            if (Element* control = settingsControlElement(id))
                setElementClass(control->parent(), "controller-selected", false);
    const std::vector<std::string>& controls = settingsControlsForPage(settingsPage);
    if (controls.empty())
        return;
    settingsSelection = settingsSelection < 0 ? 0 : std::min(settingsSelection, static_cast<int32_t>(controls.size()) - 1);
    if (Element* control = settingsControlElement(controls[static_cast<size_t>(settingsSelection)]))
        setElementClass(control->parent(), "controller-selected", true);
}

void SettingsScreen::moveSettingsControllerSelection(int delta)
{
    const auto n = static_cast<int32_t>(settingsControlsForPage(settingsPage).size());
    if (n == 0)
        return;
    // Wraps at both ends. Adding n again before the second modulo handles the negative remainder
    // C++ gives: with n = 3, selection 0 and delta -1 the steps are -1, 2, 2, the last row.
    settingsSelection = ((settingsSelection + delta) % n + n) % n;
    updateSettingsControllerFocus();
    playClick(1.0f);
}

// A negative direction presses the down arrow; zero (confirm) and positive press the up arrow.
// Where the document has no such arrow the plain id is tried, so a toggle flips on left, right and
// confirm alike.
void SettingsScreen::activateSettingsControllerSelection(int direction)
{
    const std::vector<std::string>& controls = settingsControlsForPage(settingsPage);
    if (!document || controls.empty())
        return;
    const std::string& id
        = controls[static_cast<size_t>(std::clamp(settingsSelection, 0, static_cast<int32_t>(controls.size()) - 1))];
    Element* target = settingsElement("settings-" + id + (direction < 0 ? "-down" : "-up"));
    if (!target)
        target = settingsElement("settings-" + id);
    // A real click: the element's own listener does the work and plays the cue.
    if (target)
        target->dispatchEvent("click");
}

// Switches page with the click cue. Opening the screen calls applySettingsPage directly, since it
// plays a cue of its own.
void SettingsScreen::showSettingsPage(int page)
{
    settingsPage = std::clamp(page, 0, 4);
    applySettingsPage();
    playClick(1.0f);
}

// Makes the document match settingsPage, which must already be within 0 to 4. It can be repeated
// freely, as it derives everything from that member.
void SettingsScreen::applySettingsPage()
{
    for (size_t i = 0; i < 5; ++i) {
        const bool shown = static_cast<int>(i) == settingsPage;
        setElementClass(i < settingsTabs.size() ? settingsTabs[i] : nullptr, "active", shown);
        setElementClass(i < settingsPages.size() ? settingsPages[i] : nullptr, "visible", shown);
    }
    // Pages count from 0 but are shown from 1, so page 0 reads "/ 01".
    uiSettingsPut(element("settings-title-index"), "/ 0" + std::to_string(settingsPage + 1));
    const auto n = static_cast<int32_t>(settingsControlsForPage(settingsPage).size());
    // Pages differ in length: selection 7 on the eight-row first page becomes 2 on the three-row
    // audio page. Every page list has entries, so n - 1 is never negative.
    settingsSelection = settingsSelection < 0 ? 0 : std::min(settingsSelection, n - 1);
    updateSettingsControllerFocus();
}

namespace {

/// Shows the settings screen over the main menu or the pause menu; opened from gameplay, the texture row
/// is locked and Escape returns to the pause menu.
void openRuntimeSettingsScreen(SettingsScreen& ui, bool fromGameplay)
{
    // Two flags with separate uses: settingsFromGameplay blocks texture steps and holds the
    // countdown, while settingsReturnToPause picks the menu that closing leads to. Both are set on
    // every opening, so nothing is left over from the last one.
    ui.settingsFromGameplay = fromGameplay;
    ui.settingsReturnToPause = fromGameplay;
    setElementClass(ui.element("runtime-main-menu"), "visible", false);
    setElementClass(ui.element("runtime-pause"), "visible", false);
    setElementClass(ui.element("runtime-settings"), "visible", true);
    uiSettingsPut(ui.element("settings-controls"), fromGameplay
            ? "<span class=\"keycap\">ESC</span> RETURN TO PAUSE MENU"
            : "<span class=\"keycap\">ESC</span> RETURN TO MAIN MENU");
    ui.currentScreen = static_cast<int32_t>(RuntimeScreen::Settings);
    ui.hintMode = -1;
    ui.updateInputHints(InputManager::getInstance());
    ui.syncRuntimeCursorMode();
    // Volumes and sensitivities are owned outside this screen and may have changed while it was
    // hidden, so the texts are refreshed on opening.
    ui.updateSettingsValues();
    // The page the screen keeps is shown again: a scene change hides every element of the document.
    ui.applySettingsPage();
    ui.setTextureQualityControlLocked(fromGameplay);
    ui.playClick(1.0f);
}

} // namespace

void SettingsScreen::openFrontendSettings()
{
    openRuntimeSettingsScreen(*this, false);
}

void SettingsScreen::openGameplaySettings()
{
    openRuntimeSettingsScreen(*this, true);
}

void SettingsScreen::closeFrontendSettings()
{
    applyPendingGraphicsNow();
    setElementClass(element("runtime-settings"), "visible", false);
    // Going back to the pause menu clears both flags, which unblocks texture steps and the
    // countdown. The other branch has nothing to clear, because opening from the main menu set
    // them to false.
    if (settingsReturnToPause) {
        setElementClass(element("runtime-main-menu"), "visible", false);
        setElementClass(element("runtime-pause"), "visible", true);
        settingsFromGameplay = false;
        settingsReturnToPause = false;
        currentScreen = static_cast<int32_t>(RuntimeScreen::Pause);
        selectPauseItem(1);
    } else {
        setElementClass(element("runtime-main-menu"), "visible", true);
        currentScreen = static_cast<int32_t>(RuntimeScreen::MainMenu);
    }
    syncRuntimeCursorMode();
    playClick(1.0f);
}

// Handles one action per call, the first that matches: cancel or pause wins over tabs, tabs over
// movement, and confirm comes last. Tabs wrap, and adding 4 modulo 5 steps back without going
// negative: page 0 goes to 4.
void SettingsScreen::settingsInput(Scene*, const ScreenKeys& keys)
{
    if (keys.cancel || keys.pause)
        closeFrontendSettings();
    else if (keys.tabLeft)
        showSettingsPage((settingsPage + 4) % 5);
    else if (keys.tabRight)
        showSettingsPage((settingsPage + 1) % 5);
    else if (keys.up)
        moveSettingsControllerSelection(-1);
    else if (keys.down)
        moveSettingsControllerSelection(1);
    else if (keys.left)
        activateSettingsControllerSelection(-1);
    else if (keys.right)
        activateSettingsControllerSelection(1);
    else if (keys.confirm)
        activateSettingsControllerSelection(0);
}

// Changes only the look and the hint text. The steps themselves are refused in stepTextureQuality,
// which tests settingsFromGameplay.
void SettingsScreen::setTextureQualityControlLocked(bool locked)
{
    if (!document)
        return;
    setElementClass(settingsElement("settings-texture-down"), "locked", locked);
    setElementClass(settingsElement("settings-texture-up"), "locked", locked);
    if (Element* hint = settingsElement("settings-texture-hint")) {
        uiSettingsPut(hint, locked ? "CHANGE FROM MAIN MENU" : "STREAMING AND MIP DETAIL");
        hint->setClass("locked", locked);
    }
}

// While opened from gameplay a step changes nothing and just plays the cue. Otherwise the new tier
// is shown and saved at once, and only the push to the renderer waits.
void SettingsScreen::stepTextureQuality(int step)
{
    if (!runtimeScene)
        return;
    if (!settingsFromGameplay) {
        SceneSettings& settings = runtimeScene->getSettings();
        settings.quality.textureQuality = std::clamp(settings.quality.textureQuality + step, 0, 3);
        graphicsPreset = "CUSTOM";
        clampRuntimeSettings(settings);
        // A run of steps reaches the renderer once, 0.3 s after the last.
        pendingGraphicsApply = true;
        // Every step restarts the delay, so two clicks 0.2 s apart lead to one push, 0.3 s after
        // the second.
        pendingGraphicsApplyDelay = 0.3f;
        updateSettingsValues();
        saveRuntimeSettings();
    }
    playClick(1.0f);
}

// Does not save or play a cue; the click listener does both after it. The locale is switched
// before the refreshes so that they run under the new one.
void SettingsScreen::switchLanguage(bool turkish)
{
    translations.translateTextNodes(document, turkish);
    translations.turkish = turkish;
    ModuleUI::setLocale(turkish ? "tr" : "en");
    updateSettingsValues();
    refreshLocalizedDynamicScreen();
    // The refreshes wrote their texts in English.
    translations.translateTextNodes(document, turkish);
}

// Rewrites the texts that depend on the current screen: the input hints, and on the two save-slot
// screens the slot, by selecting the current one again. Both callers here run a translation pass
// afterwards, which must stay after it.
void SettingsScreen::refreshLocalizedDynamicScreen()
{
    hintMode = -1;
    updateInputHints(InputManager::getInstance());
    const auto screen = static_cast<RuntimeScreen>(currentScreen);
    if (screen == RuntimeScreen::LoadGame || screen == RuntimeScreen::SaveStation)
        selectRadioSaveSlot(radioSaveSelection);
}

// Connects both arrows of a row to one function, called with -1 or 1. It edits the scene's
// settings in place and the commit then clamps them, shows them and marks the preset custom. The
// function is copied into each listener, since the listeners outlive this call.
void SettingsScreen::bindGraphicsStep(const std::string& id, std::function<void(SceneSettings&, int)> step)
{
    for (const int direction : {-1, 1})
        listen(settingsElement("settings-" + id + (direction < 0 ? "-down" : "-up")), "click",
            [this, step, direction](Event&) {
                // Tested at click time and not at binding, because the scene can change or go away
                // while the listeners remain.
                if (!runtimeScene)
                    return;
                step(runtimeScene->getSettings(), direction);
                applyRuntimeGraphics(true);
            });
}

// The counterpart of bindGraphicsStep for rows with a single element: the plain id is bound,
// without an arrow suffix.
void SettingsScreen::bindGraphicsToggle(const std::string& id, std::function<void(SceneSettings&)> toggle)
{
    listen(settingsElement("settings-" + id), "click", [this, toggle](Event&) {
        if (!runtimeScene)
            return;
        toggle(runtimeScene->getSettings());
        applyRuntimeGraphics(true);
    });
}

// Needs the document and a filled settingsTabs, as the tab listeners are made from its size at
// this moment. The table is filled first because the bindings after it look up their elements
// there.
void SettingsScreen::installSettingsListeners()
{
    if (!document)
        return;
    // The arrows and toggles are looked up once; the focus and activation reach them through this table.
    for (int page = 0; page < 5; ++page)
        for (const std::string& id : settingsControlsForPage(page))
            for (const char* suffix : {"", "-up", "-down"}) {
                const std::string full = "settings-" + id + suffix;
                // Ids the document lacks get no entry, so a later lookup returns null for them.
                // Most rows have either a plain element or a pair of arrows, hence the three
                // tries.
                if (Element* found = document->elementById(full))
                    settingsElements.emplace(full, found);
            }
    if (Element* hint = document->elementById("settings-texture-hint"))
        settingsElements.emplace("settings-texture-hint", hint);

    // The common ending for changes that do not touch the scene's settings; graphics rows end in
    // applyRuntimeGraphics instead.
    const auto finish = [this] {
        updateSettingsValues();
        saveRuntimeSettings();
        playClick(1.0f);
    };
    listen(element("settings-back"), "click", [this](Event&) { closeFrontendSettings(); });
    for (int32_t i = 0; i < static_cast<int32_t>(settingsTabs.size()); ++i)
        listen(settingsTabs[static_cast<size_t>(i)], "click", [this, i](Event&) { showSettingsPage(i); });
    listen(element("settings-subtitles"), "click", [this, finish](Event&) {
        subtitlesEnabled = !subtitlesEnabled;
        finish();
    });
    // With two languages both arrows do the same and flip the current one. switchLanguage
    // refreshes the value texts itself, so only the save and the cue remain.
    for (const char* id : {"settings-language-down", "settings-language-up"})
        listen(settingsElement(id), "click", [this](Event&) {
            switchLanguage(!translations.turkish);
            saveRuntimeSettings();
            playClick(1.0f);
        });
    // Builds a listener for one device and step size; the values are captured by copy because the
    // listener runs long after this function has returned.
    const auto sensitivity = [this, finish](bool gamepad, float delta) {
        return [this, finish, gamepad, delta](Event&) {
            InputManager& input = InputManager::getInstance();
            float v = (gamepad ? input.getGamepadLookSensitivity() : input.getMouseLookSensitivity()) + delta;
            // Rounding to tenths stops float error from piling up over many clicks. The clamp
            // comes last, so 0.3 less 0.1 gives 0.2 and is raised to the minimum of 0.25.
            v = std::clamp(std::round(v * 10.0f) / 10.0f, 0.25f, 2.5f);
            if (gamepad)
                input.setGamepadLookSensitivity(v);
            else
                input.setMouseLookSensitivity(v);
            finish();
        };
    };
    listen(settingsElement("settings-mouse-sens-down"), "click", sensitivity(false, -0.1f));
    listen(settingsElement("settings-mouse-sens-up"), "click", sensitivity(false, 0.1f));
    listen(settingsElement("settings-gamepad-sens-down"), "click", sensitivity(true, -0.1f));
    listen(settingsElement("settings-gamepad-sens-up"), "click", sensitivity(true, 0.1f));
    listen(settingsElement("settings-mouse-invert"), "click", [finish](Event&) {
        InputManager& input = InputManager::getInstance();
        input.setMouseInvertY(!input.getMouseInvertY());
        finish();
    });
    listen(settingsElement("settings-gamepad-invert"), "click", [finish](Event&) {
        InputManager& input = InputManager::getInstance();
        input.setGamepadInvertY(!input.getGamepadInvertY());
        finish();
    });
    listen(settingsElement("settings-preset-down"), "click", [this](Event&) { applyGraphicsPreset(-1); });
    listen(settingsElement("settings-preset-up"), "click", [this](Event&) { applyGraphicsPreset(1); });
    // Stops at row 0 without wrapping. The new index goes to the renderer before finish shows and
    // saves it.
    listen(settingsElement("settings-resolution-down"), "click", [this, finish](Event&) {
        outputResolutionIndex = std::min(std::max(outputResolutionIndex - 1, 0), 4);
        applyOutputResolution();
        finish();
    });
    listen(settingsElement("settings-resolution-up"), "click", [this, finish](Event&) {
        // The index is bounded to -1 to 3 before 1 is added, so the result lies within 0 to 4: row
        // 3 goes to 4, and row 4 is cut to 3 and comes back to 4.
        outputResolutionIndex = std::min(std::max(outputResolutionIndex, -1), 3) + 1;
        applyOutputResolution();
        finish();
    });
    // Full scale leaves nothing to upscale, so reaching it turns the upscaler off. The test uses
    // 0.999 and not 1 to allow for float error.
    bindGraphicsStep("scale", [](SceneSettings& s, int step) {
        s.quality.renderScale = uiSettingsListStep(kRuntimeRenderScales, s.quality.renderScale, step);
        if (s.quality.renderScale >= 0.999f)
            s.quality.upscaler = 0;
    });
    // Turning the upscaler on also sets what it is kept apart from here: MSAA drops to 1 and a
    // full render scale to 0.75. Turning it off restores neither.
    bindGraphicsToggle("metalfx", [](SceneSettings& s) {
        s.quality.upscaler = s.quality.upscaler == 1 ? 0 : 1;
        if (s.quality.upscaler == 1) {
            s.quality.msaaSamples = 1;
            if (s.quality.renderScale >= 0.999f)
                s.quality.renderScale = 0.75f;
        }
    });
    // Texture quality skips bindGraphicsStep because it needs the gameplay lock and the delayed
    // push of stepTextureQuality.
    listen(settingsElement("settings-texture-down"), "click", [this](Event&) { stepTextureQuality(-1); });
    listen(settingsElement("settings-texture-up"), "click", [this](Event&) { stepTextureQuality(1); });
    bindGraphicsStep("aniso", [](SceneSettings& s, int step) {
        s.quality.anisotropy = uiSettingsListStep(kRuntimeAnisotropy, s.quality.anisotropy, step);
    });
    bindGraphicsStep("msaa", [](SceneSettings& s, int step) {
        s.quality.msaaSamples = uiSettingsListStep(kRuntimeMsaaSamples, s.quality.msaaSamples, step);
        // The other half of the rule in the upscaler toggle: choosing more than one sample
        // switches the upscaler off, so the last choice wins.
        if (s.quality.msaaSamples > 1)
            s.quality.upscaler = 0;
    });
    bindGraphicsToggle("post", [](SceneSettings& s) { s.postProcess.enabled = !s.postProcess.enabled; });
    bindGraphicsStep("shadow", [](SceneSettings& s, int step) {
        s.quality.shadowQuality = std::clamp(s.quality.shadowQuality + step, 0, 3);
    });
    bindGraphicsStep("shadowres", [](SceneSettings& s, int step) {
        s.quality.shadowResolution = uiSettingsListStep(kRuntimeShadowResolutions, s.quality.shadowResolution, step);
    });
    bindGraphicsToggle("ssao", [](SceneSettings& s) { s.postProcess.ssao = !s.postProcess.ssao; });
    bindGraphicsToggle("ssr", [](SceneSettings& s) { s.postProcess.ssr = !s.postProcess.ssr; });
    bindGraphicsStep("ssrq", [](SceneSettings& s, int step) {
        s.postProcess.ssrQuality = std::clamp(s.postProcess.ssrQuality + step, 0, 3);
    });
    bindGraphicsToggle("fog", [](SceneSettings& s) { s.fog.enabled = !s.fog.enabled; });
    bindGraphicsStep("fogq", [](SceneSettings& s, int step) {
        // The bound is 2, not 3, and matches the clamp used where the fog tier is shown.
        s.fog.volumetricQuality = std::clamp(s.fog.volumetricQuality + step, 0, 2);
    });
    bindGraphicsToggle("bloom", [](SceneSettings& s) { s.postProcess.bloom = !s.postProcess.bloom; });
    bindGraphicsToggle("fxaa", [](SceneSettings& s) { s.postProcess.fxaa = !s.postProcess.fxaa; });
    bindGraphicsToggle("motionblur", [](SceneSettings& s) { s.postProcess.motionBlur = !s.postProcess.motionBlur; });
    bindGraphicsToggle("dof", [](SceneSettings& s) { s.postProcess.depthOfField = !s.postProcess.depthOfField; });
    bindGraphicsToggle("vignette", [](SceneSettings& s) { s.postProcess.vignette = !s.postProcess.vignette; });
    bindGraphicsToggle("filmgrain", [](SceneSettings& s) { s.postProcess.filmGrain = !s.postProcess.filmGrain; });
    bindGraphicsToggle("chromatic", [](SceneSettings& s) {
        s.postProcess.chromaticAberration = !s.postProcess.chromaticAberration;
    });
    const std::pair<const char*, AudioBus> buses[] = {
        {"master", kUISettingsMaster}, {"music", kUISettingsMusic}, {"sfx", kUISettingsSFX}};
    for (const auto& [name, bus] : buses) {
        // A plain copy for the lambdas, because a structured binding cannot be captured before
        // C++20.
        const AudioBus which = bus;
        listen(settingsElement(std::string("settings-") + name + "-down"), "click",
            [this, which](Event&) { adjustBusVolume(which, -0.1f); });
        listen(settingsElement(std::string("settings-") + name + "-up"), "click",
            [this, which](Event&) { adjustBusVolume(which, 0.1f); });
    }
}

} // namespace Solvarin
