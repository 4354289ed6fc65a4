#pragma once

// Internal to the static-lighting side files (manifest, lightmap UV payloads):
// the serializer's project path and reference rules with the project root
// passed in, and the confinement of document-supplied paths to the project.

#include <nlohmann/json_fwd.hpp>

#include <string>

namespace Solvarin {

/// Path helpers of the static-lighting side files. Pure functions; any thread.
class StaticLightingPaths {
public:
    /// Default folder of bake artefacts and manifests, relative to the project.
    static constexpr const char* kDefaultFolder = "Library/BakedLighting";

    /// Empty stays empty; else the weakly canonical form, or the lexically
    /// normal form when that fails.
    static std::string normalize(const std::string& path);
    /// Absolute paths normalised; relative ones joined to `root` (lexically
    /// normal when there is no root).
    static std::string resolve(const std::string& root, const std::string& path);
    /// Relative to `root` when the path lies inside it (and the relative form
    /// does not start with "."), else the normalised path.
    static std::string makeRelative(const std::string& root, const std::string& path);
    /// True when `path` resolves to a location strictly inside the project.
    /// Without a root only relative paths that do not climb out are accepted.
    static bool isInsideProject(const std::string& root, const std::string& path);
    /// `configured` resolved when it stays inside the project, else the
    /// default folder resolved; a refused value is logged with `what`. Empty
    /// (one line logged) when the default folder itself leads outside.
    static std::string confinedFolder(
        const std::string& root, const std::string& configured, const char* what);
    /// The scene stem: the stem of `scenePath`, else one made from the scene
    /// name (lower-case letters and digits, "_" and "-" kept, "." and white
    /// space as "_", the rest dropped, "_" trimmed), else "scene".
    static std::string sceneStem(const std::string& sceneName, const std::string& scenePath);
    /// {"path": relative path, "projectRelative": true}, or null for an empty path.
    static nlohmann::json pathRef(const std::string& root, const std::string& path);
    /// The path a reference names, in the serializer's order: cooked path,
    /// GUID, stored path (resolved under `root` when "projectRelative").
    /// A key of the wrong JSON type raises the library's type error.
    static std::string entryPath(const std::string& root, const nlohmann::json& entry);
};

} // namespace Solvarin
