#include "Scene/SceneSerializer.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace Solvarin {
namespace {

// Writes all of `text` to a new file (never an existing one or a link planted
// under that name) and flushes it to disk before the caller renames it.
bool writeNewFile(const std::string& path, const std::string& text, bool& nameTaken)
{
    nameTaken = false;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        nameTaken = errno == EEXIST;
        return false;
    }
    const char* data = text.data();
    size_t left = text.size();
    bool ok = true;
    while (left > 0) {
        const ssize_t n = ::write(fd, data, left);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            ok = false;
            break;
        }
        data += n;
        left -= static_cast<size_t>(n);
    }
    if (ok && ::fsync(fd) != 0)
        ok = false;
    if (::close(fd) != 0)
        ok = false;
    return ok;
}

std::string temporaryPathFor(const std::string& target, const char* tag)
{
    const auto ticks = std::chrono::steady_clock::now().time_since_epoch().count();
    return target + tag + std::to_string(ticks);
}

// Copies the current target to ".bak" through a temporary file, so a crash
// mid-copy never leaves a truncated backup behind.
bool backUp(const std::string& target)
{
    const std::string backup = target + ".bak";
    const std::string temp = temporaryPathFor(backup, ".saving-");
    std::error_code ec;
    if (!fs::copy_file(target, temp, fs::copy_options::overwrite_existing, ec)) {
        fs::remove(temp, ec);
        return false;
    }
    fs::rename(temp, backup, ec);
    if (ec) {
        std::error_code ignored;
        fs::remove(temp, ignored);
        return false;
    }
    return true;
}

} // namespace

bool SceneSerializer::WriteScenePayloadAtomically(const std::string& targetPath, const std::string& text)
{
    if (text.empty() || targetPath.empty())
        return false;
    const fs::path target(targetPath);
    std::error_code ec;
    if (target.has_parent_path()) {
        fs::create_directories(target.parent_path(), ec);
        if (ec || !fs::is_directory(target.parent_path(), ec)) {
            std::fprintf(stderr, "[SceneSerializer] Cannot create folder for %s\n", targetPath.c_str());
            return false;
        }
    }

    // Two writers in the same clock tick would share a name; try again with a
    // fresh reading rather than fail.
    std::string temp;
    bool written = false;
    for (int attempt = 0; attempt < 4 && !written; ++attempt) {
        temp = temporaryPathFor(targetPath, ".saving-");
        bool nameTaken = false;
        written = writeNewFile(temp, text, nameTaken);
        if (!written && !nameTaken) {
            fs::remove(temp, ec);
            break;
        }
    }
    if (!written) {
        std::fprintf(stderr, "[SceneSerializer] Failed to write %s\n", targetPath.c_str());
        return false;
    }
    if (fs::file_size(temp, ec) != text.size() || ec) {
        std::error_code ignored;
        fs::remove(temp, ignored);
        std::fprintf(stderr, "[SceneSerializer] Failed to write %s\n", targetPath.c_str());
        return false;
    }

    const auto status = fs::status(target, ec);
    if (!ec && fs::is_regular_file(status) && fs::file_size(target, ec) > 0 && !ec) {
        if (!backUp(targetPath)) {
            fs::remove(temp, ec);
            std::fprintf(stderr, "[SceneSerializer] Cannot keep backup of %s\n", targetPath.c_str());
            return false;
        }
    }

    fs::rename(temp, target, ec);
    if (ec) {
        std::error_code ignored;
        fs::remove(temp, ignored);
        std::fprintf(
            stderr, "[SceneSerializer] Cannot replace %s: %s\n", targetPath.c_str(), ec.message().c_str());
        return false;
    }
    return true;
}

} // namespace Solvarin
