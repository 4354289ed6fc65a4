#pragma once

#include "Assets/ProjectSettings.h"

#include <memory>
#include <string>

#include <nlohmann/json.hpp>

namespace Solvarin {

/// One project: its folders, its settings and its game-module list, read from
/// and written to `Project.sproj`. Held by shared ownership; used on the scene
/// execution thread.
class Project {
public:
    /// Builds the defaults. Only `Create` and `Load` construct projects.
    Project();
    ~Project();

    /// Lays out the folder `rootPath` (Assets, Scenes, Library, Settings) and
    /// saves its project file, merging into an existing one. An empty `name`
    /// takes the folder's name. Null for an empty root or a failed save.
    static std::shared_ptr<Project> Create(const std::string& rootPath, const std::string& name);

    /// Reads the project file at `projectFilePath`. Null when it cannot be
    /// read or is not a JSON object. Raises `DocumentValues::WrongKind` (naming
    /// the key and the kind expected) for a setting of the wrong kind; callers
    /// catch it. A list or group of the wrong kind falls back to its default
    /// with a warning naming the file and the key.
    static std::shared_ptr<Project> Load(const std::string& projectFilePath);

    /// Writes the project file atomically, keeping the previous text in
    /// ".bak" and every key this code does not write. False for a packaged
    /// project, no file path, an existing file that is not a JSON object, text
    /// that cannot be serialised, or a failed write; the file is then unchanged.
    bool save() const;

    /// Publishes `text` at `path` atomically, keeping a ".bak" of a non-empty
    /// previous file; false (file unchanged) on failure.
    using DocumentWriter = bool (*)(const std::string& path, const std::string& text);
    /// The writer `save` uses, installed by the serialization wing (the one the
    /// scene documents use). Without one `save` fails.
    static void setDocumentWriter(DocumentWriter writer);

    std::string name;
    std::string rootPath;
    /// The project's folders, always inside `rootPath`: a name in the project
    /// file that is absolute or leads out falls back to the default, and a
    /// default that leads out through a link leaves the path empty (nothing is
    /// made or written there).
    std::string assetsPath;
    std::string scenesPath;
    std::string libraryPath;
    std::string settingsPath;
    std::string projectFilePath;
    ProjectSettings settings;
    /// Kept exactly as the project file holds it; belongs to the module host.
    nlohmann::json gameModules = nlohmann::json::array();
    /// `Content.spak` lies beside the project file: never written back.
    bool packaged = false;

    Project(const Project&) = delete;
    Project& operator=(const Project&) = delete;
};

} // namespace Solvarin
