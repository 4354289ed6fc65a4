#pragma once

#include "UI/Inspector/InspectorReadback.h"
#include "UI/State/Published.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace Solvarin {

class EditorState;

/// One render-quality record; the model never clamps or validates.
struct QualitySettings {
    int64_t shadowQuality = 2;
    int64_t shadowResolution = 2048;
    int64_t msaaSamples = 4;
    int64_t anisotropy = 8;
    double renderScale = 1.0;
    double lodBias = 0.0;
    int64_t textureQuality = 2;
    int64_t upscaler = 0;

    /// Exactly the eight keys.
    nlohmann::json toDictionary() const;
    /// Each field from its key when it reads as the field's type, else the default.
    static QualitySettings from(const nlohmann::json& dictionary);
    bool operator==(const QualitySettings&) const = default;
};

/// A render profile or quality preset; `id` identifies it in views and is new for every item made.
struct RenderProfileItem {
    uint64_t id = 0;
    std::string name;
    QualitySettings quality;
    bool operator==(const RenderProfileItem&) const = default;
};
using QualityPresetItem = RenderProfileItem;

struct InputBindingItem {
    uint64_t id = 0;
    std::string action;
    std::string key;
    std::string mouseButton;
    double scale = 1.0;
    bool invert = false;
    bool operator==(const InputBindingItem&) const = default;
};

/// The editor's working copy of the open project's settings: read through the "projectSettings" inspector
/// section, written whole through `setProjectSettings`. Text edits may be held back for `kTextApplyDelay`
/// (`applySoon`); a held write is flushed when the model goes, a project opens or the editor closes.
/// Main thread; the editor model must outlive it.
class ProjectSettingsViewModel {
public:
    static constexpr double kTextApplyDelay = 0.5;

    /// Reads the settings at once.
    explicit ProjectSettingsViewModel(EditorState& editor);
    ~ProjectSettingsViewModel();
    ProjectSettingsViewModel(const ProjectSettingsViewModel&) = delete;
    ProjectSettingsViewModel& operator=(const ProjectSettingsViewModel&) = delete;

    Published<std::string> defaultRenderProfile {std::string("High")};
    Published<std::string> buildTarget {std::string("macOS")};
    Published<std::string> productName;
    Published<std::string> bundleIdentifier;
    Published<std::string> startupScene;
    Published<std::vector<std::string>> assetPaths;
    Published<std::vector<RenderProfileItem>> renderProfiles;
    Published<std::vector<QualityPresetItem>> qualityPresets;
    Published<std::vector<InputBindingItem>> inputBindings;

    void refresh();
    /// Sends the nine-key settings now (nothing while an answer is being applied); drops a held write.
    void apply();
    /// Holds the write until no further call came for `kTextApplyDelay`.
    void applySoon();
    /// Sends a held write now.
    void flushPendingApply();
    bool hasPendingApply() const { return m_pendingApply != 0; }
    /// True while a readback answer is applied (its property changes are not edits).
    bool isLoading() const { return m_loading; }

    /// Lets the user choose a folder; adds its project-relative path unless listed.
    void addAssetPath();
    void removeAssetPaths(const std::set<size_t>& positions);
    void addRenderProfile();
    void removeRenderProfile(ptrdiff_t index);
    void addQualityPreset();
    void removeQualityPreset(ptrdiff_t index);
    void addInputBinding();
    void removeInputBinding(ptrdiff_t index);
    void applySceneQuality(const QualitySettings& quality, bool overrideProject);
    void useCurrentSceneAsStartup();

    /// The folder relative to the project ("Art/Models"; the project folder's name for the folder
    /// itself), or its absolute path when it lies outside.
    std::string makeRelativePath(const std::filesystem::path& folder) const;
    /// The nine-key dictionary `apply` sends.
    nlohmann::json settingsDictionary() const;

    /// The build target this build packages players for: the platform it runs on.
    static constexpr const char* kPlatformBuildTarget = "Linux";
    /// The target a stored one stands for here: "macOS", the desktop target of the platform the editor
    /// was first made for, and an empty value are this build's desktop target; any other value stands
    /// for itself (shown as stored, never rewritten unless the user picks another).
    static std::string shownBuildTarget(const std::string& stored);
    static std::vector<RenderProfileItem> defaultRenderProfiles();
    static std::vector<InputBindingItem> defaultInputBindings();
    static uint64_t newItemId();

private:
    void applyAnswer(const nlohmann::json& answer);
    void normalizeDefaultProfile();

    EditorState& m_editor;
    InspectorReadback m_readback;
    bool m_loading = false;
    uint64_t m_pendingApply = 0;
    uint64_t m_applyGeneration = 0;
    uint64_t m_flushHook = 0;
    std::shared_ptr<ProjectSettingsViewModel*> m_self;
};

} // namespace Solvarin
