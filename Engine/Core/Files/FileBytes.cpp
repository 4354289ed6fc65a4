/*
 * Reads whole files into memory, from disk first and from an installable reader when the path does
 * not open. A file that opens but is empty, too large or not regular settles the result, so the
 * fallback never hides it. The reader is one process-wide atomic pointer, which can be swapped
 * while other threads read.
 */
#include "Core/Files/FileBytes.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace Solvarin {

namespace {

// Stored with release and loaded with acquire order, so a thread that sees a reader also sees what
// was set up before its installation.
std::atomic<FileBytesFallback> s_Fallback {nullptr};

} // namespace

FileReadStatus ReadDiskFileBytes(const std::string& path, std::vector<uint8_t>& bytes, uint64_t maxBytes)
{
    // Non-blocking open so a FIFO cannot hang the caller; only regular files
    // are read, and for them the flag changes nothing.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return FileReadStatus::NotOpened;
    struct stat st{};
    FileReadStatus status = FileReadStatus::Read;
    if (::fstat(fd, &st) != 0)
        status = FileReadStatus::Failed;
    else if (!S_ISREG(st.st_mode))
        status = FileReadStatus::NotRegular;
    else if (st.st_size <= 0)
        status = FileReadStatus::Empty;
    else if (static_cast<uint64_t>(st.st_size) > maxBytes)
        status = FileReadStatus::TooLarge;
    // The size taken from fstat fixes how much is read: bytes appended to the file later are left
    // out.
    if (status == FileReadStatus::Read) {
        try {
            bytes.resize(static_cast<size_t>(st.st_size));
        } catch (const std::bad_alloc&) {
            status = FileReadStatus::Failed;
        }
    }
    size_t done = 0;
    while (status == FileReadStatus::Read && done < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        // Zero means the file ended before the size seen earlier, so it shrank meanwhile; a
        // partial result counts as failed.
        if (n <= 0)
            status = FileReadStatus::Failed;
        else
            done += static_cast<size_t>(n);
    }
    ::close(fd);
    return status;
}

bool ReadFileBytes(const std::string& path, std::vector<uint8_t>& bytes, uint64_t maxBytes)
{
    const FileReadStatus status = ReadDiskFileBytes(path, bytes, maxBytes);
    if (status != FileReadStatus::NotOpened)
        return status == FileReadStatus::Read;
    const FileBytesFallback fallback = s_Fallback.load(std::memory_order_acquire);
    return fallback && fallback(path, bytes) && bytes.size() <= maxBytes;
}

FileReadStatus ReadFileBytesWithStatus(
    const std::string& path, std::vector<uint8_t>& bytes, uint64_t maxBytes)
{
    FileReadStatus status = ReadDiskFileBytes(path, bytes, maxBytes);
    if (status != FileReadStatus::NotOpened)
        return status;
    // The fallback (the content pak) hands over an entry whole, so its size is checked once it is read.
    const FileBytesFallback fallback = s_Fallback.load(std::memory_order_acquire);
    // A fallback that declines gives the same status as having none, so callers see a plain path
    // that does not open.
    if (!fallback || !fallback(path, bytes))
        return FileReadStatus::NotOpened;
    return bytes.size() > maxBytes ? FileReadStatus::TooLarge
        : bytes.empty()            ? FileReadStatus::Empty
                                   : FileReadStatus::Read;
}

FileBytesFallback SetFileBytesFallback(FileBytesFallback reader)
{
    // The exchange hands back the old reader in the same atomic step, so a caller can restore it
    // later.
    return s_Fallback.exchange(reader, std::memory_order_acq_rel);
}

} // namespace Solvarin
