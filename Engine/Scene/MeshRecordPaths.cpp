/*
 * Turns asset paths into the forms that mesh records store and compare, hashes cook keys into
 * file-name text, and publishes files on disk. Project-relative forms are measured against a root
 * looked up afresh on each call, so the same path can give another result once a different project
 * is open. Path failures arrive as error codes and lead to a plainer form of the path instead of
 * an error for the caller, while the file writer reports failure as false.
 */
#include "Scene/MeshRecordPaths.h"

#include "Assets/AssetDatabase.h"
#include "Assets/Project.h"
#include "Assets/ProjectManager.h"

#include <atomic>
#include <chrono>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace Solvarin::MeshPaths {

namespace fs = std::filesystem;

std::string HashCookKey(const std::string& key)
{
    uint64_t h = 0xcbf29ce484222325ull;
    // Reading the key as unsigned char keeps bytes above 0x7f from being sign-extended into the
    // upper bits of the hash. An empty key skips the loop and returns the seed,
    // "cbf29ce484222325".
    for (unsigned char c : key) {
        h ^= c;
        h *= 0x100000001b3ull;
    }
    // Sixteen digits and the terminator; the zero padding in the format keeps small hashes at full
    // length.
    char text[17];
    std::snprintf(text, sizeof text, "%016" PRIx64, h);
    return text;
}

std::string NormalizePathString(const std::string& path)
{
    if (path.empty())
        return {};
    std::error_code ec;
    fs::path canonical = fs::weakly_canonical(path, ec);
    if (ec)
        return fs::path(path).lexically_normal().string();
    return canonical.string();
}

std::string GetProjectRootPath()
{
    if (auto project = ProjectManager::getInstance().getCurrentProject();
        project && !project->rootPath.empty())
        return NormalizePathString(project->rootPath);
    const AssetDatabase& assets = AssetDatabase::getInstance();
    if (!assets.getLibraryPath().empty())
        return NormalizePathString(fs::path(assets.getLibraryPath()).parent_path().string());
    if (!assets.getRootPath().empty())
        return NormalizePathString(fs::path(assets.getRootPath()).parent_path().string());
    return {};
}

std::string ResolveProjectPath(const std::string& path)
{
    if (path.empty())
        return {};
    if (fs::path(path).has_root_directory())
        return NormalizePathString(path);
    const std::string root = GetProjectRootPath();
    if (root.empty())
        return fs::path(path).lexically_normal().string();
    return NormalizePathString((fs::path(root) / path).string());
}

std::string MakeProjectRelativePath(const std::string& path)
{
    if (path.empty())
        return {};
    const std::string root = GetProjectRootPath();
    if (root.empty())
        return fs::path(path).lexically_normal().string();
    const std::string normalized = NormalizePathString(path);
    std::error_code ec;
    const fs::path relative = fs::relative(normalized, root, ec);
    const std::string text = relative.string();
    // With root "/p", "/p/a/b.mesh" becomes "a/b.mesh", while "/q/b.mesh" becomes "../q/b.mesh",
    // whose leading dot marks it as outside and returns it absolute. The root itself gives "." and
    // stays absolute too.
    if (ec || text.empty() || relative.has_root_directory() || text[0] == '.')
        return normalized;
    return text;
}

std::string NormalizeEmbeddedCookKey(const std::string& path)
{
    const size_t marker = path.find("#embedded:");
    if (marker == std::string::npos || marker == 0)
        return path;
    // Only the part before the marker is normalised; the marker and what follows are carried over
    // unchanged. With asset root "/p/Assets", "/p/Assets/m.fbx#embedded:3" gives
    // "m.fbx#embedded:3".
    std::string model = NormalizePathString(path.substr(0, marker));
    const std::string& root = AssetDatabase::getInstance().getRootPath();
    if (!root.empty()) {
        std::error_code ec;
        const std::string relative = fs::relative(model, root, ec).string();
        if (!ec && !relative.empty() && relative[0] != '.')
            model = relative;
    }
    return model + path.substr(marker);
}

bool WriteFileAtomically(const std::string& target, const void* data, size_t size)
{
    if (!data || size == 0 || target.empty())
        return false;
    std::error_code ec;
    const fs::path targetPath(target);
    if (targetPath.has_parent_path()) {
        fs::create_directories(targetPath.parent_path(), ec);
        if (ec)
            return false;
    }
    static std::atomic<uint64_t> s_sequence {0};
    // The clock value and the process-wide counter keep the names of concurrent writes apart. The
    // file lies beside the target so that the final rename stays within one directory.
    const fs::path temp = target + ".saving-"
        + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()) + "-"
        + std::to_string(s_sequence.fetch_add(1));
    {
        // The inner block closes the stream before the size is measured and the file renamed.
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (!out)
            return false;
        out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
        out.flush();
        if (!out) {
            out.close();
            fs::remove(temp, ec);
            return false;
        }
    }
    const auto written = fs::file_size(temp, ec);
    if (ec || written != size) {
        fs::remove(temp, ec);
        return false;
    }
    // An empty old target is not backed up, so it cannot replace a useful ".bak". The backup is a
    // copy, which leaves the target in place until the rename.
    if (fs::is_regular_file(targetPath, ec) && fs::file_size(targetPath, ec) > 0 && !ec) {
        fs::copy_file(targetPath, target + ".bak", fs::copy_options::overwrite_existing, ec);
        if (ec) {
            fs::remove(temp, ec);
            return false;
        }
    }
    fs::rename(temp, targetPath, ec);
    if (ec) {
        fs::remove(temp, ec);
        return false;
    }
    return true;
}

void StartupLog(const std::string& message)
{
    // Unset, empty and exactly "0" turn the log off; other values, "false" included, turn it on.
    const char* value = std::getenv("SOLVARIN_RUNTIME_STARTUP_LOG");
    if (!value || !*value || std::strcmp(value, "0") == 0)
        return;
    std::printf("[RuntimeStartup] %s\n", message.c_str());
    std::fflush(stdout);
}

} // namespace Solvarin::MeshPaths
