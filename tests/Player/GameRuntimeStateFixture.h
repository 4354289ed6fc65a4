/*
 * Writes a small project into a temporary folder and gives a GameRuntimeState a recording host, an
 * in-memory key-value store and a string log. A test first changes the host's answers or the
 * files, then calls make() and drives the state, and afterwards reads what the host and the log
 * captured. The state gets pointers to the fixture's members, so the fixture must outlive the
 * states made from it.
 */
#pragma once

#include "Core/EnvironmentSwitches.h"
#include "Player/GameRuntimeState.h"
#include "Support/ScopedEnv.h"
#include "Support/TempFolder.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

/// A project on disk and fake engine and defaults for the player's state, shared by the state's and the window's
/// tests.
namespace Solvarin::PlayerTesting {

using json = nlohmann::json;

class FakeHost final : public GameRuntimeState::Host {
public:
    bool openOk = true, loadOk = true;
    std::string openFailure, loadFailure;
    json projectSettings = {{"productName", "Demo"}, {"startupScene", "Scenes/Main.sscene"}};
    json projectInfo = json::object();
    json sceneSettings = json::object();
    std::vector<std::string> calls;
    std::vector<json> sentSettings;
    // Captured during the open, because a run may put its switches back before the test can look.
    // An empty optional stands for a switch that was not set at that moment.
    std::map<std::string, std::optional<std::string>> switchesAtOpen;
    json openedDocument;

    Result<void> openProjectAtPath(const std::string& path, const json& document) override
    {
        // Recorded before the result is chosen, so a refused open still leaves its entry; the load
        // does the same.
        calls.push_back("open " + path);
        openedDocument = document;
        for (const char* name : {"SOLVARIN_DIRECT_RUNTIME_PLAY", "SOLVARIN_RUNTIME_FRONTEND"})
            switchesAtOpen[name] = EnvironmentSwitches::valueOf(name);
        // With openOk false and openFailure left empty, the failure carries no reason, which lets
        // a test see the state's bare message.
        return openOk ? Result<void>() : Result<void>::failure(openFailure);
    }
    json getProjectSettings() override { return projectSettings; }
    json getProjectInfo() override { return projectInfo; }
    Result<void> loadSceneAtPath(const std::string& path) override
    {
        calls.push_back("load " + path);
        return loadOk ? Result<void>() : Result<void>::failure(loadFailure);
    }
    json getSceneSettings() override { return sceneSettings; }
    void setSceneSettings(const json& settings) override
    {
        calls.push_back("settings");
        sentSettings.push_back(settings);
    }
    void setViewMode(int32_t mode) override { calls.push_back("view " + std::to_string(mode)); }
    void enterPlayMode() override { calls.push_back("play"); }
    void exitPlayMode() override { calls.push_back("exit"); }
    void shutdown() override { calls.push_back("shutdown"); }
};

class MemoryDefaults final : public GameRuntimeState::Defaults {
public:
    std::map<std::string, std::string> values;
    std::optional<std::string> data(const std::string& key) const override
    {
        const auto it = values.find(key);
        return it == values.end() ? std::nullopt : std::optional<std::string>(it->second);
    }
    void setData(const std::string& key, const std::string& value) override { values[key] = value; }
};

// The camera is not marked as an editor camera and its entity is not inactive, so the startup
// check accepts it as a gameplay camera.
inline constexpr const char* kCameraScene = R"({"entities":[{"name":"Cam","components":{"Camera":{}}}]})";

struct Fixture {
    TempFolder folder;
    FakeHost host;
    MemoryDefaults defaults;
    std::ostringstream log;
    ScopedEnv frontend {"SOLVARIN_RUNTIME_FRONTEND", nullptr};
    ScopedEnv direct {"SOLVARIN_DIRECT_RUNTIME_PLAY", nullptr};
    ScopedEnv startup {"SOLVARIN_RUNTIME_STARTUP_LOG", nullptr};
    // Declared after folder because its initializer calls folder.path(), and members are built in
    // the order of their declaration.
    std::filesystem::path root;

    // The project lies in `folder`, or in its subfolder `sub`.
    Fixture(const std::string& projectText = "{}", const char* scene = kCameraScene, const std::string& sub = {})
        : root(sub.empty() ? folder.path() : folder.path() / sub)
    {
        writeFile((root / "Project.sproj").string(), projectText);
        // A null scene leaves the project without its startup scene file.
        if (scene)
            writeFile((root / "Scenes/Main.sscene").string(), scene);
        host.projectInfo = {{"rootPath", root.string()}};
    }
    GameRuntimeState make(std::vector<std::string> extra = {})
    {
        GameRuntimeState::Services services;
        services.host = &host;
        services.defaults = &defaults;
        services.log = &log;
        std::vector<std::string> args {"SolvarinPlayer", "--project", root.string()};
        args.insert(args.end(), extra.begin(), extra.end());
        return GameRuntimeState(services, args);
    }
};

} // namespace Solvarin::PlayerTesting
