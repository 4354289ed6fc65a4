/*
 * Applies the scene serializer's path rules to static-lighting side files, with the project root
 * passed in on each call and no state kept between calls. Most functions forward straight to the
 * serializer's helpers; the decisions made here are what counts as inside when there is no root,
 * and which folder is used when a configured one is refused.
 */
#include "Serialization/StaticLighting/StaticLightingPaths.h"

#include "Core/Log.h"
#include "Serialization/AssetReferences.h"
#include "Serialization/SceneSerializerInternal.h"

#include <nlohmann/json.hpp>

#include <filesystem>

namespace fs = std::filesystem;

namespace Solvarin {

std::string StaticLightingPaths::normalize(const std::string& path)
{
    return SceneSerialization::NormalizePathString(path);
}

std::string StaticLightingPaths::resolve(const std::string& root, const std::string& path)
{
    return SceneSerialization::ResolveProjectPathUnder(root, path);
}

std::string StaticLightingPaths::makeRelative(const std::string& root, const std::string& path)
{
    return SceneSerialization::MakeProjectRelativePathUnder(root, path);
}

bool StaticLightingPaths::isInsideProject(const std::string& root, const std::string& path)
{
    if (path.empty())
        return false;
    // With no root to compare against, the check is purely lexical and follows no links.
    // "a/../../b" normalises to "../b" and is refused, while "a/../b" becomes "b" and passes.
    if (root.empty()) {
        const fs::path p = fs::path(path).lexically_normal();
        return !p.has_root_directory() && !p.empty() && *p.begin() != "..";
    }
    return SceneSerialization::IsPathInsideRoot(root, path);
}

std::string StaticLightingPaths::confinedFolder(
    const std::string& root, const std::string& configured, const char* what)
{
    // A value spelled exactly like the default skips this branch, so it is judged once below and
    // not logged as a refused setting.
    if (!configured.empty() && configured != kDefaultFolder) {
        if (isInsideProject(root, configured))
            return resolve(root, configured);
        Log::error("StaticLighting",
            std::string(what) + " '" + configured + "' lies outside the project; using the default location");
    }
    // The default is judged too: `Library` may be a link to a folder elsewhere.
    if (isInsideProject(root, kDefaultFolder))
        return resolve(root, kDefaultFolder);
    // Named as the project has it, not where its link leads.
    const std::string named = (fs::path(root) / kDefaultFolder).lexically_normal().string();
    // The empty result means there is no usable folder, so a caller must test for it before
    // appending a file name.
    Log::error("StaticLighting", "folder " + named + " leads outside the project; nothing is written there");
    return {};
}

std::string StaticLightingPaths::sceneStem(const std::string& sceneName, const std::string& scenePath)
{
    return SceneSerialization::SceneStemFromName(sceneName, scenePath);
}

nlohmann::json StaticLightingPaths::pathRef(const std::string& root, const std::string& path)
{
    return SceneSerialization::SerializeProjectPathRefUnder(root, path);
}

std::string StaticLightingPaths::entryPath(const std::string& root, const nlohmann::json& entry)
{
    return SceneSerialization::ResolveTextureEntryPathUnder(root, entry);
}

} // namespace Solvarin
