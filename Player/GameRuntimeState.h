#pragma once

#include "Core/Result.h"
#include "Player/RuntimeGraphicsSettings.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Solvarin {

/// The player's model: which project it plays, the bootstrap that takes a started engine to the startup
/// scene in play, and the loading, running and error state the window shows. Main thread only.
class GameRuntimeState {
public:
    /// The engine host operations the state uses; the program's go through `RuntimeBridge`.
    class Host {
    public:
        virtual ~Host() = default;
        /// The failure's text says why (empty when there is nothing to say). `document` is the project file as
        /// the state read it: the engine takes it instead of reading the file again.
        virtual Result<void> openProjectAtPath(const std::string& path, const nlohmann::json& document) = 0;
        virtual nlohmann::json getProjectSettings() = 0;
        virtual nlohmann::json getProjectInfo() = 0;
        /// The failure's text is the reader's reason (empty when there is nothing to say).
        virtual Result<void> loadSceneAtPath(const std::string& path) = 0;
        virtual nlohmann::json getSceneSettings() = 0;
        virtual void setSceneSettings(const nlohmann::json& settings) = 0;
        virtual void setViewMode(int32_t mode) = 0;
        virtual void enterPlayMode() = 0;
        virtual void exitPlayMode() = 0;
        virtual void shutdown() = 0;
    };
    /// The user defaults: one text value per key.
    class Defaults {
    public:
        virtual ~Defaults() = default;
        virtual std::optional<std::string> data(const std::string& key) const = 0;
        virtual void setData(const std::string& key, const std::string& value) = 0;
    };
    struct Services {
        Host* host = nullptr;
        Defaults* defaults = nullptr;
        /// "<resource folder>/GameData/Project.sproj" when it exists; empty otherwise.
        std::string resourceProjectPath;
        /// The application's bundle identifier ("solvarin.player").
        std::string bundleIdentifier = "solvarin.player";
        /// Start-up lines; standard output when null.
        std::ostream* log = nullptr;
        /// Seconds of a monotonic clock.
        std::function<double()> clock;
    };

    /// Reads the selected project from `arguments` (program path first).
    GameRuntimeState(Services services, const std::vector<std::string>& arguments);

    bool isLoading() const { return m_isLoading; }
    bool isRunning() const { return m_isRunning; }
    const std::optional<std::string>& errorMessage() const { return m_errorMessage; }
    /// True when the engine already wrote `errorMessage` to the log.
    bool errorLogged() const { return m_errorLogged; }
    /// The engine did not start for `reason`: the run ends with "Engine initialization failed: <reason>".
    void engineStartFailed(const std::string& reason);
    const std::string& gameTitle() const { return m_gameTitle; }
    const RuntimeGraphicsSettings& graphicsSettings() const { return m_graphicsSettings; }
    const std::optional<RuntimeGraphicsPreset>& selectedGraphicsPreset() const { return m_selectedPreset; }
    const std::string& graphicsSettingsStorageKey() const { return m_storageKey; }
    const std::optional<std::string>& selectedProjectPath() const { return m_selectedProject; }
    /// The project in effect: the resource project, else the selected one.
    std::optional<std::string> projectInEffect() const;
    bool didBootstrap() const { return m_didBootstrap; }

    /// Called after every change of the published state.
    void setChangeHandler(std::function<void()> handler) { m_onChange = std::move(handler); }

    /// No resource project and not running.
    bool canOpenProject() const;
    /// A project file the user picked; nothing unless `canOpenProject`.
    void openStandaloneProject(const std::string& projectFile);
    /// Runs the bootstrap once per project choice.
    void bootstrapIfNeeded();
    /// The project presents the runtime's own front end.
    bool usesRuntimeFrontend() const;
    /// Leaves play mode when running, then shuts the engine down.
    void shutdown();
    /// The game view's drawable in pixels; kept when both sides move by less than 2.
    void reportDrawableSize(double width, double height);
    const std::optional<PixelSize>& outputDrawableSize() const { return m_outputDrawableSize; }

    /// The startup scene named in the project settings: its path under `root`
    /// (links resolved), also when absent if `cooked` and it has the cooked-scene
    /// extension (the load reads it from the pak); empty when it is missing;
    /// nullopt when the name leads outside the project.
    static std::optional<std::string> startupScenePath(
        const std::string& root, const std::string& startupScene, bool cooked);
    /// What one read of a startup scene file tells: why it cannot be read (the reader's message, or
    /// out of memory), else whether it has a gameplay camera. Cooked scenes are left to the loader
    /// (no damage, a camera).
    struct SceneCheck {
        std::optional<std::string> damage;
        bool hasRuntimeCamera = false;
    };
    static SceneCheck checkStartupScene(const std::string& scenePath);
    /// `checkStartupScene`'s damage.
    static std::optional<std::string> startupSceneDamage(const std::string& scenePath);
    /// `checkStartupScene`'s gameplay-camera check.
    static bool sceneHasRuntimeCamera(const std::string& scenePath);
    /// The stored graphics record under the storage key, if readable.
    std::optional<RuntimeGraphicsSettings> loadStoredGraphicsSettings() const;
    void commitGraphicsSettings(const RuntimeGraphicsSettings& settings, bool persist);
    void persistGraphicsSettings(const RuntimeGraphicsSettings& settings);

private:
    /// What the player takes from the project file in effect, read once per project choice through
    /// the project reader: its reason when that refuses the file, else the two front-end keys.
    struct ProjectReading {
        std::string problem;
        bool uiDocument;
        bool frontendAllowed;
        /// The file's document, handed to the engine's open and dropped after it.
        nlohmann::json document;
    };
    const ProjectReading& projectReading() const;
    /// `logged`: the engine already wrote `message` to the log; observers learn it with the failure.
    void fail(const std::string& message, bool logged = false);
    void startupLog(const std::string& message);
    void changed();

    Services m_services;
    bool m_isLoading = true;
    bool m_isRunning = false;
    std::optional<std::string> m_errorMessage;
    bool m_errorLogged = false;
    std::string m_gameTitle = "Solvarin Game";
    RuntimeGraphicsSettings m_graphicsSettings;
    std::optional<RuntimeGraphicsPreset> m_selectedPreset;
    bool m_didBootstrap = false;
    std::optional<std::string> m_selectedProject;
    mutable std::optional<ProjectReading> m_projectReading;
    RuntimeGraphicsSettings m_sceneDefaultGraphicsSettings;
    std::string m_storageKey = "solvarin.runtime.graphics.default";
    std::optional<PixelSize> m_outputDrawableSize;
    std::function<void()> m_onChange;
};

} // namespace Solvarin
