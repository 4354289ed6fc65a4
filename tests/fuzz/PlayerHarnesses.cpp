// The player's own readers: the graphics settings it stores in the user defaults, and the bootstrap that
// reads a project file (through the engine's project reader, as the player's host does) and its startup
// scene.
#include "FuzzTargets.h"

#include "Assets/Project.h"
#include "Bridge/SettingsDictionaries.h"
#include "Player/GameRuntimeState.h"
#include "Player/RuntimeGraphicsSettings.h"
#include "Scene/Scene.h"
#include "Serialization/SceneSerializer.h"

#include <memory>
#include <sstream>

#include <nlohmann/json.hpp>

namespace fs = std::filesystem;
using nlohmann::json;

namespace Solvarin::Fuzz {
namespace {

int graphicsSettings(const uint8_t* data, size_t size)
{
    const json stored = json::parse(data, data + size, nullptr, false);
    if (stored.is_discarded())
        return 0;
    const std::optional<RuntimeGraphicsSettings> read = RuntimeGraphicsSettings::fromStoredJson(stored);
    if (!read)
        return 0;
    // What reads, stores and reads back the same; normalising twice changes nothing more.
    const std::optional<RuntimeGraphicsSettings> again = RuntimeGraphicsSettings::fromStoredJson(read->toStoredJson());
    require(again && *again == *read, "graphics_settings", "a stored record reads back differently");
    RuntimeGraphicsSettings normal = *read;
    normal.normalize();
    RuntimeGraphicsSettings twice = normal;
    twice.normalize();
    require(twice == normal, "graphics_settings", "normalising is not stable");
    const std::optional<RuntimeGraphicsSettings> stable = RuntimeGraphicsSettings::fromStoredJson(normal.toStoredJson());
    require(stable && *stable == normal, "graphics_settings", "a normalised record does not read back");
    inferPreset(normal);
    normal.toSceneSettingsPayload(PixelSize {1280, 720});
    return 0;
}

// The player's host over the engine's readers, without an engine: the project through `Project::Load`, the
// scene through the scene reader.
class ReaderHost final : public GameRuntimeState::Host {
public:
    explicit ReaderHost(fs::path root)
        : m_root(std::move(root))
    {
    }

    Result<void> openProjectAtPath(const std::string& path, const json& document) override
    {
        try {
            m_project = Project::FromDocument(path, document);
        } catch (const json::exception&) {
            m_project = nullptr; // documented: a mistyped key raises, and the host refuses the project
        }
        return m_project ? Result<void>() : Result<void>::failure("cannot open " + path);
    }
    json getProjectSettings() override
    {
        return m_project ? SettingsDictionaries::projectSettingsDictionary(m_project->settings) : json::object();
    }
    json getProjectInfo() override { return {{"rootPath", m_root.string()}}; }
    Result<void> loadSceneAtPath(const std::string& path) override
    {
        m_scene = std::make_unique<Scene>("Startup");
        // As the engine host: a record reader's error is the load's reason.
        try {
            return SceneSerializer::LoadScene(m_scene.get(), path) ? Result<void>() : Result<void>::failure("");
        } catch (const std::exception& e) {
            return Result<void>::failure(e.what());
        }
    }
    json getSceneSettings() override
    {
        return m_scene ? SettingsDictionaries::sceneSettingsDictionary(m_scene->getSettings()) : json::object();
    }
    void setSceneSettings(const json&) override {}
    void setViewMode(int32_t) override {}
    void enterPlayMode() override {}
    void exitPlayMode() override {}
    void shutdown() override {}

private:
    fs::path m_root;
    std::shared_ptr<Project> m_project;
    std::unique_ptr<Scene> m_scene;
};

class NoDefaults final : public GameRuntimeState::Defaults {
public:
    std::optional<std::string> data(const std::string&) const override { return std::nullopt; }
    void setData(const std::string&, const std::string&) override {}
};

constexpr const char* kCameraScene = R"({"entities":[{"name":"Camera","components":{"Camera":{}}}]})";

int playerBootstrap(const uint8_t* data, size_t size)
{
    const fs::path root = freshFolder("player");
    std::error_code ec;
    fs::create_directories(root / "Scenes", ec);
    if (!writeBytes(root / "Project.sproj", data, size) || !writeText(root / "Scenes" / "Main.sscene", kCameraScene))
        return 0;
    ReaderHost host(root);
    NoDefaults defaults;
    std::ostringstream log;
    GameRuntimeState::Services services;
    services.host = &host;
    services.defaults = &defaults;
    services.log = &log;
    services.clock = [] { return 0.0; };
    GameRuntimeState state(services, {"SolvarinPlayer", "--project", root.string()});
    state.bootstrapIfNeeded();
    // The bootstrap ends running or with a message, never both and never neither.
    require(!state.isLoading(), "player_bootstrap", "the bootstrap is still loading");
    require(state.isRunning() != state.errorMessage().has_value(), "player_bootstrap",
        "the bootstrap ends neither running nor with a message");
    if (state.isRunning()) {
        RuntimeGraphicsSettings normal = state.graphicsSettings();
        normal.normalize();
        require(normal == state.graphicsSettings(), "player_bootstrap", "the chosen graphics are not normalised");
    }
    state.usesRuntimeFrontend();
    state.shutdown();
    return 0;
}

SOLVARIN_FUZZ_TARGET("graphics_settings", graphicsSettings);
SOLVARIN_FUZZ_TARGET("player_bootstrap", playerBootstrap);

} // namespace
} // namespace Solvarin::Fuzz
