#pragma once

// The project path rules shared by the scene documents, the renderer and the bakes: the project root,
// normalised and project-relative paths, the scene stem and the confinement of paths named by documents.
// Defined in `SceneSerializerPaths.cpp`.

#include <string>

namespace Solvarin {

class Scene;

namespace SceneSerialization {

/// Empty stays empty; else the weakly canonical form, or the lexically normal
/// form when that fails.
std::string NormalizePathString(const std::string& path);
/// The open project's root, else the parent of the asset library folder, else
/// the parent of the asset root; empty when none is set.
std::string GetProjectRootPath();
/// Absolute paths normalised; relative ones joined to the project root
/// (lexically normal when there is no root).
std::string ResolveProjectPath(const std::string& path);
/// Relative to the project root for a file inside it (a relative form that
/// begins with "." does not count), else the normalised path.
std::string MakeProjectRelativePath(const std::string& path);
/// The same two rules with the project root given.
std::string ResolveProjectPathUnder(const std::string& root, const std::string& path);
std::string MakeProjectRelativePathUnder(const std::string& root, const std::string& path);
/// The stem of `scenePath`; else one made from the scene name (lower-case
/// letters and digits, "_" and "-" kept, "." and white space as "_", the rest
/// dropped, "_" trimmed); else "scene".
std::string SceneStemFromName(const std::string& sceneName, const std::string& scenePath);
std::string ResolveSceneStem(const Scene* scene, const std::string& scenePath);
/// True when `path` lies strictly inside `root` once both are normalised
/// (symbolic links resolved as far as they exist); a relative `path` is taken
/// under `root`. False for an empty root or path.
bool IsPathInsideRoot(const std::string& root, const std::string& path);
/// Whether a file path named by a scene document may be used: it must lie
/// inside the project root or the folder of the scene being read (either may
/// be empty). With neither, a relative text must not climb out. A refused path
/// logs one line naming `record` and the path.
bool ConfineDocumentPath(const std::string& path, const std::string& record, const std::string& root,
    const std::string& sceneFolder = {});
/// True when `folder` (normalised) is the open project's root or lies below it.
bool IsInsideOpenProject(const std::string& folder);

} // namespace SceneSerialization
} // namespace Solvarin
