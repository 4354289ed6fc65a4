/*
 * Replaces a file as a whole: the bytes go to a temporary file beside the target, are flushed, and
 * a rename then puts them in place, so a reader finds either the old content or the new.
 */
#include "Core/AtomicFile.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace Solvarin {

namespace fs = std::filesystem;

namespace {

// Only uniqueness within the process matters, so relaxed order is enough.
std::atomic<uint64_t> s_TemporaryCounter{0};

void setError(std::string* error, const std::string& text)
{
    if (error)
        *error = text;
}

} // namespace

fs::path AtomicFile::temporaryPathFor(const fs::path& target, const std::string& extension)
{
    const uint64_t n = s_TemporaryCounter.fetch_add(1, std::memory_order_relaxed);
    fs::path temporary = target;
    // With process 812, count 3 and extension .tmp, a.bin gives a.bin.812-3.tmp. The same folder
    // keeps the rename on one file system.
    temporary += "." + std::to_string(::getpid()) + "-" + std::to_string(n) + extension;
    return temporary;
}

bool AtomicFile::write(const fs::path& target, std::span<const uint8_t> bytes, std::string* error)
{
    if (target.empty()) {
        setError(error, "empty path");
        return false;
    }
    const fs::path temporary = temporaryPathFor(target);
    // O_EXCL refuses a name that already exists instead of overwriting it.
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        setError(error, std::string("cannot create temporary file: ") + std::strerror(errno));
        return false;
    }
    size_t written = 0;
    bool ok = true;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            setError(error, std::string("write failed: ") + std::strerror(errno));
            ok = false;
            break;
        }
        // A write may take fewer bytes than asked; the loop goes on from there.
        written += static_cast<size_t>(n);
    }
    // Flushed before the rename, so the target name never leads to unwritten data.
    if (ok && ::fsync(fd) != 0) {
        setError(error, std::string("flush failed: ") + std::strerror(errno));
        ok = false;
    }
    // A failing close can mean lost data on network file systems.
    if (::close(fd) != 0 && ok) {
        setError(error, std::string("close failed: ") + std::strerror(errno));
        ok = false;
    }
    std::error_code ec;
    if (ok) {
        fs::rename(temporary, target, ec);
        if (ec) {
            setError(error, "rename failed: " + ec.message());
            ok = false;
        }
    }
    if (!ok)
        fs::remove(temporary, ec);
    return ok;
}

} // namespace Solvarin
