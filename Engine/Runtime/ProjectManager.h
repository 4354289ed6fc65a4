#pragma once

#include "Core/Result.h"

#include <memory>
#include <string>

#include <nlohmann/json.hpp>

namespace Solvarin {

class Project;

/// Process-wide owner of the open project. Creating, opening and closing point
/// the asset registry, the game modules, the audio system and the quest system
/// at the project (or away from it). Used on the scene execution thread only;
/// no locks.
class ProjectManager {
public:
    /// The single instance, created on first use; destroying it at exit only
    /// releases the held project.
    static ProjectManager& getInstance();

    /// Creates (or re-saves) the project in `rootPath` and makes it current.
    /// Null on failure, after which no project is held.
    std::shared_ptr<Project> createProject(const std::string& rootPath, const std::string& name);

    /// Opens the project file at `projectFilePath` and makes it current. A
    /// failure (with a log line) when the file cannot be read as a project,
    /// holds a key of the wrong type, or its game modules refuse to load (as
    /// they do off the scene execution thread); the open project then stays
    /// current. The failure is one sentence a program can print after its own
    /// prefix: "cannot open <path>: <reason>" for the file, "cannot load game
    /// module <id>: <loader's reason>" for one module, "cannot load game
    /// modules: <loader's reason>" for the list. The file is read once, for
    /// the project and its modules alike; a caller that has read it already
    /// passes its `document` (`Project::ReadDocument`'s), and it is not read again.
    Result<std::shared_ptr<Project>> open(
        const std::string& projectFilePath, const nlohmann::json* document = nullptr);
    /// `open`'s project, or null on failure.
    std::shared_ptr<Project> openProject(const std::string& projectFilePath);

    /// Unloads the game modules, resets quests, drops the project and points
    /// the registry and audio at nothing. Never saves.
    void closeProject();

    /// A copy of the holder; it keeps the project alive after a close.
    std::shared_ptr<Project> getCurrentProject() const { return m_currentProject; }

    ProjectManager(const ProjectManager&) = delete;
    ProjectManager& operator=(const ProjectManager&) = delete;

private:
    ProjectManager() = default;
    ~ProjectManager() = default;

    void pointServicesAt(const Project& project, bool readOnly);

    std::shared_ptr<Project> m_currentProject;
};

} // namespace Solvarin
