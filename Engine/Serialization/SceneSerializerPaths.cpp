// Environment switches, start-up log, project path rules and the seams to the
// scene model and the asset registry, shared by the serializer's units.
#include "Assets/AssetDatabase.h"
#include "Core/Log.h"
#include "Rendering/Materials/MaterialPipelines.h"
#include "Rendering/Renderer.h"
#include "Scene/Scene.h"
#include "Serialization/SceneSerializerHooks.h"
#include "Serialization/SceneSerializerInternal.h"
#include "Serialization/Records/SceneSettingsRecords.h"

#include <cctype>
#include <chrono>
#include <filesystem>

namespace fs = std::filesystem;

namespace Solvarin::SceneSerialization {

// The switch is named by a pointer to member, so a misspelt one fails to compile instead of being
// looked up by text at run time.
bool EnvFlagSet(EnvironmentSwitches::Value EnvironmentSwitches::*field)
{
    return EnvironmentSwitches::isOn(EnvironmentSwitches::get(field));
}

// The switch is read on each call. Callers build the message before this test, so its cost is paid
// even when the log is off.
void StartupLog(const std::string& message)
{
    if (!EnvFlagSet(&EnvironmentSwitches::runtimeStartupLog))
        return;
    Log::info("RuntimeStartup", message);
}

// Steady time since an arbitrary epoch: only differences between two readings mean anything, and
// changing the system clock does not disturb them.
int64_t MonotonicNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// `startNs` must come from MonotonicNs. The division truncates, so 1999999 ns counts as 1 ms.
int64_t ElapsedMs(int64_t startNs)
{
    return (MonotonicNs() - startNs) / 1000000;
}

// Symbolic links are resolved along the part of the path that exists, and the rest is tidied as
// text. If the file system reports an error, the whole path is tidied as text only. Empty stays
// empty, which callers read as "not set".
std::string NormalizePathString(const std::string& path)
{
    if (path.empty())
        return {};
    std::error_code ec;
    const fs::path canonical = fs::weakly_canonical(path, ec);
    if (ec)
        return fs::path(path).lexically_normal().string();
    return canonical.string();
}

// The first source that answers wins: the open project, then the registry's library folder, then
// its asset root. The last two lie directly under the project, so their parent is taken:
// /game/Library gives /game. Empty means that no root is known.
std::string GetProjectRootPath()
{
    if (const std::string projectRoot = SceneSerializerHooks::openProjectRoot(); !projectRoot.empty())
        return NormalizePathString(projectRoot);
    const auto& registry = AssetDatabase::getInstance();
    if (!registry.getLibraryPath().empty())
        return NormalizePathString(fs::path(registry.getLibraryPath()).parent_path().string());
    if (!registry.getRootPath().empty())
        return NormalizePathString(fs::path(registry.getRootPath()).parent_path().string());
    return {};
}

// Joins and normalizes but does not confine: under /game, "../x" becomes /x. Callers that need
// containment ask IsPathInsideRoot.
std::string ResolveProjectPathUnder(const std::string& root, const std::string& path)
{
    if (path.empty())
        return {};
    const fs::path p(path);
    // Wider than is_absolute: on Windows a path such as \x has a root directory but no drive, and
    // must not be joined to the root.
    if (p.has_root_directory())
        return NormalizePathString(path);
    if (root.empty())
        return p.lexically_normal().string();
    return NormalizePathString((fs::path(root) / p).string());
}

std::string ResolveProjectPath(const std::string& path)
{
    return ResolveProjectPathUnder(GetProjectRootPath(), path);
}

// Gives the short form for a path below the root and the normalized full path otherwise. With root
// /game, /game/Scenes/a.json becomes Scenes/a.json, while /other/a.json stays as it is.
std::string MakeProjectRelativePathUnder(const std::string& root, const std::string& path)
{
    if (path.empty())
        return {};
    if (root.empty())
        return fs::path(path).lexically_normal().string();
    const std::string normalized = NormalizePathString(path);
    std::error_code ec;
    // Both sides are normalized, so a symbolic link in one of them does not make an inner path
    // look like an outer one.
    const fs::path relative = fs::relative(normalized, NormalizePathString(root), ec);
    if (ec)
        return normalized;
    const std::string text = relative.string();
    // The dot test catches "..", the root itself (".") and also inner names that begin with a dot,
    // such as .cache/x, which therefore keep their full path. An empty result means no relative
    // form exists, as between two drives.
    if (text.empty() || relative.has_root_directory() || text.front() == '.')
        return normalized;
    return text;
}

std::string MakeProjectRelativePath(const std::string& path)
{
    return MakeProjectRelativePathUnder(GetProjectRootPath(), path);
}

// The file's stem wins and is used unchanged; only without one is the name filtered. "My Level.2!"
// becomes my_level_2, and a name that leaves nothing becomes "scene", so the result is not empty.
std::string SceneStemFromName(const std::string& sceneName, const std::string& scenePath)
{
    std::string stem = fs::path(scenePath).stem().string();
    if (stem.empty()) {
        for (const char c : sceneName) {
            // The character functions are undefined for negative values, hence the cast. The 0x80
            // limit drops the bytes of non-ASCII letters whatever the locale.
            const auto u = static_cast<unsigned char>(c);
            if (u < 0x80 && std::isalnum(u))
                stem += static_cast<char>(std::tolower(u));
            else if (c == '_' || c == '-')
                stem += c;
            else if (c == '.' || (u < 0x80 && std::isspace(u)))
                stem += '_';
        }
        // Trims underscores at both ends but leaves hyphens: "__dock__" has first 2 and last 5, so
        // four characters are kept.
        const size_t first = stem.find_first_not_of('_');
        if (first == std::string::npos)
            stem.clear();
        else
            stem = stem.substr(first, stem.find_last_not_of('_') - first + 1);
    }
    return stem.empty() ? std::string("scene") : stem;
}

// A null scene counts as one without a name.
std::string ResolveSceneStem(const Scene* scene, const std::string& scenePath)
{
    return SceneStemFromName(scene ? scene->getName() : std::string(), scenePath);
}

// Strictly inside: the root itself does not count. Relative paths are read from the root, so under
// /game "Textures/a.png" passes and "../x" does not.
bool IsPathInsideRoot(const std::string& root, const std::string& path)
{
    if (root.empty() || path.empty())
        return false;
    // Absolute first: a relative folder that does not exist on disk (a scene
    // read from the content pak) would otherwise stay relative.
    std::error_code ec;
    const std::string absoluteRoot = fs::absolute(root, ec).string();
    fs::path base = NormalizePathString(ec ? root : absoluteRoot);
    // A trailing separator iterates as an empty last element; dropping it makes the base end in
    // its folder's name.
    if (base.filename().empty())
        base = base.parent_path();
    const fs::path target = ResolveProjectPathUnder(base.string(), path);
    const fs::path rel = target.lexically_relative(base);
    // Whole elements are compared, not text prefixes: /game2/x is "../game2/x" seen from /game and
    // fails, while a folder named "..data" passes.
    return !rel.empty() && !rel.has_root_directory() && *rel.begin() != ".." && rel != ".";
}

// An empty path means no reference and passes. Otherwise lying in either folder is enough; an
// empty folder simply matches nothing. A refusal is logged with the record's name, and the caller
// must then drop the path.
bool ConfineDocumentPath(
    const std::string& path, const std::string& record, const std::string& root, const std::string& sceneFolder)
{
    if (path.empty())
        return true;
    bool inside;
    if (root.empty() && sceneFolder.empty()) {
        // Nothing to measure against: only the text itself can be judged.
        const fs::path p = fs::path(path).lexically_normal();
        // Normalizing first exposes hidden climbs: a/../../b becomes ../b and is refused.
        inside = p.has_root_directory() || p.empty() || *p.begin() != "..";
    } else {
        inside = IsPathInsideRoot(root, path) || IsPathInsideRoot(sceneFolder, path);
    }
    if (!inside)
        Log::error("SceneSerializer", record + ": refusing a path outside the project: " + path);
    return inside;
}

// Unlike IsPathInsideRoot, the project root itself counts as inside. Without an open project the
// answer is false for every folder.
bool IsInsideOpenProject(const std::string& folder)
{
    const std::string projectRoot = SceneSerializerHooks::openProjectRoot();
    if (projectRoot.empty() || folder.empty())
        return false;
    const fs::path root = NormalizePathString(projectRoot);
    const fs::path target = NormalizePathString(folder);
    auto r = root.begin();
    auto t = target.begin();
    for (; r != root.end(); ++r, ++t) {
        // A trailing separator shows up as an empty last element.
        if (r->empty() && std::next(r) == root.end())
            break;
        // The end test must come first, because a target shorter than the root would otherwise be
        // read past its end.
        if (t == target.end() || *r != *t)
            return false;
    }
    return true;
}

// Seams ----------------------------------------------------------------------------

void SetSceneName(Scene& scene, const std::string& name)
{
    scene.setName(name);
}

json BuildSceneSettingsRecord(Scene* scene, const BuildSceneOptions& options)
{
    return SerializeSceneSettings(scene, options.scenePath, options);
}

void ApplySceneSettingsRecord(Scene& scene, const json& document, const std::string& scenePath)
{
    DeserializeSceneSettings(&scene, document, scenePath);
}

// False covers both a missing renderer and a failed preparation; the caller cannot tell them
// apart.
bool PrepareProjectMaterialPipeline(
    Scene* scene, const std::shared_ptr<Material>& material, bool skinned, bool instanced)
{
    // Project pipelines are built by the engine's renderer; a process without
    // one cannot prove that a project shader compiles.
    Renderer* renderer = SceneSerializerHooks::engineRenderer();
    return renderer
        && renderer->materialPipelines().prepareProjectMaterial(scene, material, skinned, instanced);
}

// Takes either a plain string, whose relativity is judged from its text, or an object that states
// it. A root that is absent, of another kind, not on disk or refused leaves the registry as it
// was.
void ApplyAssetRoot(const json& document, const std::string& scenePath)
{
    const auto it = document.find("assetRoot");
    if (it == document.end())
        return;
    std::string root;
    bool relative = false;
    if (it->is_string()) {
        root = it->get<std::string>();
        relative = !fs::path(root).is_absolute();
    } else if (it->is_object()) {
        root = it->value("path", std::string());
        relative = it->value("relativeToScene", false);
    } else {
        return;
    }
    // For /game/Scenes/a.json, "../Assets" becomes /game/Assets. Without a scene path the text is
    // left to the current directory.
    if (relative && !scenePath.empty())
        root = (fs::path(scenePath).parent_path() / root).lexically_normal().string();
    std::error_code ec;
    if (root.empty() || !fs::exists(root, ec))
        return;
    // A document must not point the registry (which writes sidecar files) at
    // arbitrary folders: only folders of the open project are taken.
    if (!fs::is_directory(root, ec) || !IsInsideOpenProject(root)) {
        Log::error("SceneSerializer", "Ignoring asset root outside the open project: " + root);
        return;
    }
    AssetDatabase::getInstance().setRootPath(root);
}

} // namespace Solvarin::SceneSerialization
