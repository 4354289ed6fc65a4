#pragma once
// What the demo's commands share around a run: the project, the engine in play mode, the log.

#include "Core/Log.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace Solvarin {
class Scene;
}

namespace SolvarinDemo {

/// The standard log streams give way to `sink` for as long as this lives.
class LogRedirect {
public:
    explicit LogRedirect(std::shared_ptr<Solvarin::LogSink> sink);
    ~LogRedirect();
    LogRedirect(const LogRedirect&) = delete;
    LogRedirect& operator=(const LogRedirect&) = delete;

private:
    std::shared_ptr<Solvarin::LogSink> m_sink;
};

/// Opens the project's `Project.sproj`; false after the reason on standard error ("SolvarinDemo: cannot open
/// <file>: <why>" or "SolvarinDemo: cannot load game module <id>: <why>").
bool openDemoProject(const std::filesystem::path& project);
/// Destroys every scene, then closes the project: their game components go while the modules' code and statics
/// are there, never in the process's exit after a module's statics are gone. What every command closes with.
void closeDemoProject();

/// Loads the scene file into `scene`; false after the reason on standard error ("SolvarinDemo: cannot load
/// <path>: the file does not exist", ": it is a folder", ": " and a record reader's error, or the
/// serializer's line and "cannot load <path>").
bool loadDemoScene(Solvarin::Scene* scene, const std::filesystem::path& scenePath);

/// Opens the project, starts the engine headless, loads the scene and enters play mode on it. Null after
/// one line on standard error, with everything it started stopped again; `stopPlaying` ends a session.
Solvarin::Scene* startPlaying(const std::filesystem::path& project, const std::string& scene,
    const std::optional<std::string>& metallib, bool headless = true);
/// Leaves play mode, shuts the engine down and closes the project.
void stopPlaying();

/// What `playCounted` runs on the played scene: the count and the scene's path in, the exit status out.
using PlayedRun = int (*)(Solvarin::Scene& played, int count, const std::filesystem::path& scenePath);
/// `<command> <project folder> <scene path> <count>`: plays the scene (as `startPlaying` does), runs `body`
/// on it and stops playing; 2 after `usage` when the arguments do not fit (`parseFrameCount`), 1 when the
/// scene does not play, else what `body` returns.
int playCounted(int argc, char** argv, const char* usage, PlayedRun body);

/// Opens the project and loads `relative`, below it, into a new scene for the bake commands; null after
/// printing why, with the project closed again.
Solvarin::Scene* openBakeScene(const std::filesystem::path& project, const char* relative,
    std::filesystem::path& scenePath);

/// -0.000 prints as 0.000.
float shown(float v);

} // namespace SolvarinDemo
