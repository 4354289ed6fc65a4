#pragma once

#include "UI/Runtime/RuntimeUIState.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace Solvarin {

class Element;
struct SceneSettings;

/// The settings screen (five pages of graphics, audio, controls, language and accessibility controls) and the
/// runtime settings store behind it: the preset, the output resolution, a waiting texture-quality change and
/// the settings file.
struct SettingsScreen : virtual RuntimeUIState {
    // Runtime settings store.
    std::string graphicsPreset = "CUSTOM";
    /// Row of the output resolution table, 0 to 4.
    int32_t outputResolutionIndex = 1;
    /// A texture-quality change waits this long (s) before it reaches the renderer.
    bool pendingGraphicsApply = false;
    float pendingGraphicsApplyDelay = 0.0f;
    /// The settings file (`runtimeSettingsPath` of the open project's name); empty without a data folder.
    std::filesystem::path runtimeSettingsPath() const;
    /// Writes the file from the current state; nothing without a runtime scene or a path. A failure prints
    /// "[RuntimeUI] Could not save runtime settings: <reason>" and keeps the old file.
    void saveRuntimeSettings();
    /// Reads the file into the state, the runtime scene, the input manager and the audio buses, then applies
    /// the output resolution, the value texts and the language.
    void loadRuntimeSettings();
    /// Moves the preset by `step` and writes its values; only with a runtime scene.
    void applyGraphicsPreset(int step);
    /// Clamps, applies, refreshes and saves after a graphics change (marking the preset "CUSTOM" when
    /// `markCustom`), then the click cue; only with a runtime scene.
    void applyRuntimeGraphics(bool markCustom);
    /// Hands the output resolution of the index to the engine's renderer.
    void applyOutputResolution();
    void adjustBusVolume(AudioBus bus, float delta);
    /// The per-frame countdown of a waiting texture-quality change.
    void updatePendingGraphicsApply(float dt);
    /// The runtime scene's settings after a change: clamped, pushed to the renderer, shown and saved.
    void commitRuntimeGraphics();
    void applyPendingGraphicsNow() override;
    void updateSceneWork(Scene* scene, float dt) override;

    // Settings screen.
    /// The page shown, 0 to 4, and the controller-selected control within the page's list.
    int32_t settingsPage = 0;
    int32_t settingsSelection = 0;
    /// The tabs, pages and value texts of the document (null where it lacks one), looked up at initialization.
    std::vector<Element*> settingsTabs, settingsPages;
    std::map<std::string, Element*> settingsValueElements;
    /// Every control's element, arrows included, looked up once with the listeners.
    std::map<std::string, Element*> settingsElements;
    void openFrontendSettings() override;
    void openGameplaySettings() override;
    void closeFrontendSettings() override;
    virtual void showSettingsPage(int page);
    virtual void moveSettingsControllerSelection(int delta);
    virtual void activateSettingsControllerSelection(int direction);
    void settingsInput(Scene* scene, const ScreenKeys& keys) override;
    /// Refreshes every value text of the screen; missing elements are skipped.
    void updateSettingsValues();
    void updateSettingsControllerFocus();
    /// Shows `settingsPage`: its tab and page marked, the title index, the selection kept within the page.
    void applySettingsPage();
    /// The first of "settings-" + id, its "-up" and its "-down" element; null for none.
    Element* settingsControlElement(const std::string& id) const;
    /// A settings element by id: the screen elements, then the controls' arrows and toggles.
    Element* settingsElement(const std::string& id) const;
    /// The controls of page `page` (clamped to 0 to 4) in selection order.
    static const std::vector<std::string>& settingsControlsForPage(int page);
    void setTextureQualityControlLocked(bool locked);
    void stepTextureQuality(int step);
    /// Flips the language to `turkish`: texts, module locale and value texts follow.
    void switchLanguage(bool turkish);
    void refreshLocalizedDynamicScreen() override;
    void bindGraphicsStep(const std::string& id, std::function<void(SceneSettings&, int)> step);
    void bindGraphicsToggle(const std::string& id, std::function<void(SceneSettings&)> toggle);
    void installSettingsListeners() override;
};

} // namespace Solvarin
