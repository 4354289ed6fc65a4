#include "DemoSession.h"

#include "DemoArguments.h"

#include "Core/EnvironmentSwitches.h"
#include "Core/Json/JsonErrorText.h"
#include "Modules/Host/ModuleHost.h"
#include "Runtime/Engine.h"
#include "Runtime/ProjectManager.h"
#include "Scene/Scene.h"
#include "Scene/SceneManager.h"
#include "Serialization/SceneSerializer.h"

#include <cstdio>
#include <exception>
#include <utility>

using namespace Solvarin;

namespace SolvarinDemo {

LogRedirect::LogRedirect(std::shared_ptr<Solvarin::LogSink> sink)
    : m_sink(std::move(sink))
{
    Solvarin::Log::removeSink(Solvarin::Log::standardStreams());
    Solvarin::Log::addSink(m_sink);
}

LogRedirect::~LogRedirect()
{
    Solvarin::Log::removeSink(m_sink);
    Solvarin::Log::addSink(Solvarin::Log::standardStreams());
}

bool openDemoProject(const std::filesystem::path& project)
{
    // Said here once, as render says it: the project manager would name only the project file.
    std::error_code ec;
    if (!std::filesystem::is_directory(project, ec)) {
        std::fprintf(stderr, "SolvarinDemo: no project folder at %s\n", project.c_str());
        return false;
    }
    const auto opened = Solvarin::ProjectManager::getInstance().open((project / "Project.sproj").string());
    if (opened)
        return true;
    std::fprintf(stderr, "SolvarinDemo: %s\n", opened.error().c_str());
    return false;
}

void closeDemoProject()
{
    Solvarin::SceneManager::getInstance().destroyAllScenes();
    Solvarin::ProjectManager::getInstance().closeProject();
}

/// Loads the scene file into `scene`, or says why it cannot (one line).
bool loadDemoScene(Scene* scene, const std::filesystem::path& scenePath)
{
    std::error_code ec;
    const char* reason = std::filesystem::is_directory(scenePath, ec) ? "it is a folder"
        : !std::filesystem::exists(scenePath, ec)                     ? "the file does not exist"
                                                                      : nullptr;
    if (reason) {
        std::fprintf(stderr, "SolvarinDemo: cannot load %s: %s\n", scenePath.c_str(), reason);
        return false;
    }
    // A refused document: the serializer has said why on its own line. A record reader's error: said here.
    try {
        if (SceneSerializer::LoadScene(scene, scenePath.string())) {
            // What a story save names as the scene to continue in.
            scene->setFilePath(scenePath.string());
            return true;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "SolvarinDemo: cannot load %s: %s\n", scenePath.c_str(), jsonErrorText(e.what()).c_str());
        return false;
    }
    std::fprintf(stderr, "SolvarinDemo: cannot load %s\n", scenePath.c_str());
    return false;
}

Scene* startPlaying(const std::filesystem::path& project, const std::string& scene,
    const std::optional<std::string>& metallib, bool headless)
{
    const std::filesystem::path scenePath = project / scene;
    if (!openDemoProject(project))
        return nullptr;
    auto& engine = Solvarin::Engine::getInstance();
    if (!engine.initialize(metallib ? metallib->c_str() : nullptr, headless)) {
        closeDemoProject();
        return nullptr;
    }
    auto& scenes = Solvarin::SceneManager::getInstance();
    Scene* loaded = scenes.createScene(scenePath.stem().string());
    if (!loadDemoScene(loaded, scenePath)) {
        engine.shutdown();
        closeDemoProject();
        return nullptr;
    }
    scenes.setActiveScene(loaded);
    {
        // A cooked document plays from a cooked copy, as the player's cooked build plays it: the copy
        // carries its meshes and imports no model, so the scene needs no source file.
        const char* kCookedCopy = "SOLVARIN_PREFER_COOKED_SCENES";
        const Solvarin::EnvironmentSwitches::Value before = Solvarin::EnvironmentSwitches::valueOf(kCookedCopy);
        if (scenePath.extension() == ".scscene")
            Solvarin::EnvironmentSwitches::setValue(kCookedCopy, std::string("1"));
        scenes.enterPlayMode();
        Solvarin::EnvironmentSwitches::setValue(kCookedCopy, before);
    }
    Scene* played = scenes.getActiveScene();
    if (!scenes.isPlaying() || !played) {
        std::fprintf(stderr, "SolvarinDemo: cannot play %s\n", scenePath.c_str());
        scenes.exitPlayMode();
        engine.shutdown();
        closeDemoProject();
        return nullptr;
    }
    return played;
}

void stopPlaying()
{
    Solvarin::SceneManager::getInstance().exitPlayMode();
    Solvarin::Engine::getInstance().shutdown();
    closeDemoProject();
}

int playCounted(int argc, char** argv, const char* usage, PlayedRun body)
{
    const std::optional<int> count = parseFrameCount(argc, argv, usage);
    if (!count)
        return 2;
    ModuleHost::ExecutionScope scope;
    Scene* played = startPlaying(argv[2], argv[3], std::nullopt);
    if (!played)
        return 1;
    const int status = body(*played, *count, std::filesystem::path(argv[2]) / argv[3]);
    stopPlaying();
    return status;
}

Scene* openBakeScene(const std::filesystem::path& project, const char* relative, std::filesystem::path& scenePath)
{
    std::error_code ec;
    scenePath = std::filesystem::absolute(project / relative, ec).lexically_normal();
    if (!openDemoProject(project))
        return nullptr;
    Scene* scene = Solvarin::SceneManager::getInstance().createScene(scenePath.stem().string());
    if (!loadDemoScene(scene, scenePath)) {
        closeDemoProject();
        return nullptr;
    }
    return scene;
}

float shown(float v)
{
    return v + 0.0f == 0.0f ? 0.0f : v;
}

} // namespace SolvarinDemo
