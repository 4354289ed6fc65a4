/*
 * Converts static-lighting paths between the form stored in JSON and paths on disk, and keeps a
 * configured folder under the project root. pathRef and makeRelative serve writing; entryPath and
 * resolve turn a stored entry back into a usable path. No function here keeps state: the root
 * comes with each call, and with an empty root a relative path is only tidied lexically.
 * Converting an empty path gives an empty string or JSON null, not an error.
 */
#include "Scene/StaticLightingPaths.h"

#include <nlohmann/json.hpp>

#include <cctype>
#include <filesystem>
#include <iostream>

namespace fs = std::filesystem;

namespace Solvarin {

std::string StaticLightingPaths::normalize(const std::string& path)
{
    if (path.empty())
        return {};
    std::error_code ec;
    // Follows links in the part of the path that exists and keeps the rest, so a folder not
    // created yet still normalises. An error lands in `ec` and falls back to a purely lexical
    // result instead of throwing.
    fs::path canonical = fs::weakly_canonical(fs::path(path), ec);
    if (ec)
        return fs::path(path).lexically_normal().string();
    return canonical.string();
}

std::string StaticLightingPaths::resolve(const std::string& root, const std::string& path)
{
    if (path.empty())
        return {};
    const fs::path p(path);
    // A rooted path ignores the root; with root "/p", "baked/a.bin" becomes "/p/baked/a.bin".
    if (p.has_root_directory())
        return normalize(path);
    if (!root.empty())
        return normalize((fs::path(root) / p).string());
    return p.lexically_normal().string();
}

std::string StaticLightingPaths::makeRelative(const std::string& root, const std::string& path)
{
    if (path.empty())
        return {};
    if (root.empty())
        return fs::path(path).lexically_normal().string();
    const std::string normal = normalize(path);
    std::error_code ec;
    const fs::path rel = fs::relative(fs::path(normal), fs::path(normalize(root)), ec);
    const std::string text = rel.string();
    // Any leading dot rejects the relative form: "../x" outside the root, "." for the root itself,
    // and also a dot-named folder such as ".cache/x". The caller then gets the absolute path.
    if (ec || text.empty() || rel.has_root_directory() || text[0] == '.')
        return normal;
    return text;
}

bool StaticLightingPaths::isInsideProject(const std::string& root, const std::string& path)
{
    if (path.empty())
        return false;
    if (root.empty()) {
        const fs::path p = fs::path(path).lexically_normal();
        return !p.has_root_directory() && !p.empty() && *p.begin() != "..";
    }
    const fs::path base = fs::path(normalize(root));
    const fs::path target = fs::path(resolve(root, path));
    const fs::path rel = target.lexically_relative(base);
    // Compares whole path elements, so "../q" is outside while "..q/x" is inside. The root itself
    // (".") does not count as inside.
    return !rel.empty() && !rel.has_root_directory() && *rel.begin() != ".." && rel != ".";
}

std::string StaticLightingPaths::confinedFolder(
    const std::string& root, const std::string& configured, const char* what)
{
    if (!configured.empty()) {
        if (isInsideProject(root, configured))
            return resolve(root, configured);
        std::cerr << "[StaticLighting] " << what << " '" << configured
                  << "' lies outside the project; using the default location\n";
    }
    return resolve(root, kDefaultFolder);
}

std::string StaticLightingPaths::sceneStem(const std::string& sceneName, const std::string& scenePath)
{
    std::string stem = fs::path(scenePath).stem().string();
    if (!stem.empty())
        return stem;
    for (unsigned char c : sceneName) {
        // Only ASCII letters and digits survive, lowercased; bytes of multi-byte characters are
        // dropped. "Level 1.2" becomes "level_1_2".
        if (std::isalnum(c) && c < 0x80)
            stem += static_cast<char>(std::tolower(c));
        else if (c == '_' || c == '-')
            stem += static_cast<char>(c);
        else if (c == '.' || std::isspace(c))
            stem += '_';
    }
    const size_t first = stem.find_first_not_of('_');
    // Also true for an empty stem, so a name with nothing usable still yields a file name.
    if (first == std::string::npos)
        return "scene";
    stem = stem.substr(first, stem.find_last_not_of('_') - first + 1);
    return stem;
}

nlohmann::json StaticLightingPaths::pathRef(const std::string& root, const std::string& path)
{
    if (path.empty())
        return nullptr;
    const std::string rel = makeRelative(root, path);
    if (rel.empty())
        return nullptr;
    return nlohmann::json {{"path", rel}, {"projectRelative", true}};
}

std::string StaticLightingPaths::entryPath(const std::string& root, const nlohmann::json& entry)
{
    if (entry.is_string())
        return entry.get<std::string>();
    if (!entry.is_object())
        return {};
    auto text = [&](const char* key) {
        const auto it = entry.find(key);
        return it != entry.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    // A cooked path wins over "path" and is only tidied lexically, without touching the disk.
    if (const std::string cooked = text("cookedPath"); !cooked.empty()) {
        if (fs::path(cooked).has_root_directory())
            return cooked;
        return root.empty() ? fs::path(cooked).lexically_normal().string()
                            : (fs::path(root) / cooked).lexically_normal().string();
    }
    const std::string path = text("path");
    if (path.empty())
        return {};
    const auto rel = entry.find("projectRelative");
    // The type check comes before `get<bool>`, which throws on a non-boolean. The flag matters
    // only for rooted paths, which resolve also normalises against the disk; relative ones end up
    // the same either way.
    if (rel != entry.end() && rel->is_boolean() && rel->get<bool>())
        return resolve(root, path);
    return fs::path(path).has_root_directory() || root.empty() ? fs::path(path).lexically_normal().string()
                                                               : resolve(root, path);
}

} // namespace Solvarin
