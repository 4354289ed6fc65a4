/*
 * Replaces a file in one step by completing a temporary and renaming it over the target. Both ways
 * in settle the temporary path first and share the last stage: write fills the temporary itself,
 * while publish hands its path to a callback. That last stage runs the caller's hook, renames,
 * then may flush the folder, in that order, since the folder flush has to cover the new name. The
 * one piece of shared state is an atomic counter that keeps temporary names apart.
 */
#include "Core/Files/AtomicFile.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace Solvarin {

namespace fs = std::filesystem;

namespace {

std::atomic<uint64_t> s_TemporaryCounter{0};

void setError(std::string* error, const std::string& text)
{
    if (error)
        *error = text;
}

} // namespace

fs::path AtomicFile::temporaryPathFor(const fs::path& target, const std::string& extension)
{
    // Process id and counter together keep names apart between running processes and between
    // calls: for level.json, process 4242 and count 7 give level.json.4242-7.tmp. Relaxed order is
    // enough, as just the uniqueness of the number matters.
    const uint64_t n = s_TemporaryCounter.fetch_add(1, std::memory_order_relaxed);
    fs::path temporary = target;
    temporary += "." + std::to_string(::getpid()) + "-" + std::to_string(n) + extension;
    return temporary;
}

namespace {

bool fail(AtomicFile::Failure* failure, AtomicFile::Step step, std::string message, std::error_code code = {})
{
    if (failure)
        *failure = {step, std::move(message), code};
    return false;
}

std::error_code lastError()
{
    return {errno, std::generic_category()};
}

void syncFolderOf(const fs::path& target)
{
    // A bare name such as save.json has an empty parent path, which cannot be opened, so the
    // current folder stands in for it.
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

// Renames the finished temporary over the target; removes it on any failure,
// including an exception from the caller's last step.
bool finish(const fs::path& target, const fs::path& temporary, const AtomicFile::Options& options,
    AtomicFile::Failure* failure)
{
    std::error_code ec;
    try {
        if (options.beforeRename && !options.beforeRename()) {
            fs::remove(temporary, ec);
            return fail(failure, AtomicFile::Step::BeforeRename, "stopped before rename");
        }
    } catch (...) {
        fs::remove(temporary, ec);
        throw;
    }
    fs::rename(temporary, target, ec);
    if (ec) {
        // The removal below overwrites ec, so the rename's own error is kept first for the report.
        const std::error_code renameError = ec;
        fs::remove(temporary, ec);
        return fail(
            failure, AtomicFile::Step::Rename, "rename failed: " + renameError.message(), renameError);
    }
    if (options.syncFolder)
        syncFolderOf(target);
    return true;
}

} // namespace

bool AtomicFile::write(const fs::path& target, std::span<const uint8_t> bytes, std::string* error)
{
    Failure failure;
    const bool ok = write(target, bytes, Options {}, &failure);
    if (!ok)
        setError(error, failure.message);
    return ok;
}

bool AtomicFile::write(
    const fs::path& target, std::span<const uint8_t> bytes, const Options& options, Failure* failure)
{
    if (target.empty())
        return fail(failure, Step::Create, "empty path");
    const fs::path temporary
        = options.temporary.empty() ? temporaryPathFor(target, options.extension) : options.temporary;
    const int flags
        = O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | (options.reuseTemporary ? O_TRUNC : O_EXCL);
    const int fd = ::open(temporary.c_str(), flags, static_cast<mode_t>(options.mode));
    // The temporary is not removed here: under O_EXCL the open also fails when the path already
    // exists, and that file may belong to another writer.
    if (fd < 0) {
        const std::error_code code = lastError();
        return fail(failure, Step::Create,
            std::string("cannot create temporary file: ") + std::strerror(errno), code);
    }
    size_t written = 0;
    bool ok = true;
    // A write may take fewer bytes than asked: if 4096 of 10000 are taken, the next call starts at
    // offset 4096 with 5904 left. Empty input skips the loop and still publishes an empty file.
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            const std::error_code code = lastError();
            fail(failure, Step::Write, std::string("write failed: ") + std::strerror(errno), code);
            ok = false;
            break;
        }
        written += static_cast<size_t>(n);
    }
    if (ok && options.syncFile && ::fsync(fd) != 0) {
        const std::error_code code = lastError();
        fail(failure, Step::Flush, std::string("flush failed: ") + std::strerror(errno), code);
        ok = false;
    }
    // A failing close can mean lost data on network file systems.
    if (::close(fd) != 0 && ok) {
        const std::error_code code = lastError();
        fail(failure, Step::Close, std::string("close failed: ") + std::strerror(errno), code);
        ok = false;
    }
    // The descriptor is closed by now whether or not a step failed, and the first failure is the
    // one reported.
    if (!ok) {
        std::error_code ec;
        fs::remove(temporary, ec);
        return false;
    }
    return finish(target, temporary, options, failure);
}

bool AtomicFile::publish(const fs::path& target, const std::function<bool(const fs::path&)>& produce,
    const Options& options, Failure* failure)
{
    if (target.empty())
        return fail(failure, Step::Create, "empty path");
    // The mode, reuseTemporary and syncFile options have no effect here, because the callback
    // creates the file. If it returns true without creating one, the rename fails and Step::Rename
    // is reported.
    const fs::path temporary
        = options.temporary.empty() ? temporaryPathFor(target, options.extension) : options.temporary;
    std::error_code ec;
    bool produced = false;
    try {
        produced = produce(temporary);
    } catch (...) {
        fs::remove(temporary, ec);
        throw;
    }
    if (!produced) {
        fs::remove(temporary, ec);
        return fail(failure, Step::Produce, "the temporary file was not produced");
    }
    return finish(target, temporary, options, failure);
}

} // namespace Solvarin
