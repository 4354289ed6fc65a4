#pragma once

#include "Assets/ProjectSettings.h"
#include "Core/Result.h"

#include <cstdint>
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

    /// The largest project file any reader takes (16 MiB): the save service refuses a larger one, so
    /// every reader holds the file to this one limit, before allocating anything for it.
    static constexpr uint64_t kMaxFileBytes = uint64_t(16) << 20;

    /// The project file at `projectFilePath` read once, whole, within `kMaxFileBytes`, as a JSON
    /// object; else why not, in words that do not repeat the path: "not a project file" (missing, not
    /// a regular file, empty, not JSON, not an object), "the file is <n> bytes, above the limit of
    /// 16777216 bytes", "the document nests deeper than 512 levels", "the document holds a NUL byte at
    /// byte <n>", "the file cannot be read" or "out of memory parsing the file". Never throws.
    static Result<nlohmann::json> ReadDocument(const std::string& projectFilePath);

    /// Reads the project file at `projectFilePath` through `ReadDocument`. Null when it cannot be
    /// read or is not a JSON object, with `ReadDocument`'s reason in `problem` when given. Raises
    /// `DocumentValues::WrongKind` (naming the key and the kind expected) for a setting of the
    /// wrong kind; callers catch it. A list or group of the wrong kind falls back to its default
    /// with a warning naming the file and the key.
    static std::shared_ptr<Project> Load(const std::string& projectFilePath, std::string* problem = nullptr);

    /// `Load` from the `document` already read from `projectFilePath` (by `ReadDocument`); null when it is
    /// no JSON object. Raises as `Load` does.
    static std::shared_ptr<Project> FromDocument(const std::string& projectFilePath, const nlohmann::json& doc);

    /// Writes the project file atomically, keeping the previous text in
    /// ".bak" and every key this code does not write. False for a packaged
    /// project, no file path, an existing file that is not a JSON object, text
    /// that cannot be serialised, text above `kMaxFileBytes` ("Cannot save <file>:
    /// the file would be <n> bytes, above the limit of 16777216 bytes"), or a
    /// failed write; the file is then unchanged.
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
