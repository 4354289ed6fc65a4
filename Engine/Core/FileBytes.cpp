/*
 * Reads a whole file through POSIX calls, and turns to PakArchive::readFile only when the path
 * does not open.
 */
#include "Core/FileBytes.h"

#include "Assets/PakArchive.h"

#include <cerrno>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace Solvarin {

bool ReadFileBytes(const std::string& path, std::vector<uint8_t>& bytes)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return PakArchive::readFile(path, bytes);
    struct stat st{};
    // A folder can also be opened read-only, so the type is checked here.
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
    if (ok) {
        try {
            bytes.resize(static_cast<size_t>(st.st_size));
        } catch (const std::bad_alloc&) {
            ok = false;
        }
    }
    size_t done = 0;
    while (ok && done < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        // A result of 0 means the file ended before the size fstat reported, which counts as
        // failure.
        if (n <= 0)
            ok = false;
        else
            done += static_cast<size_t>(n);
    }
    ::close(fd);
    return ok;
}

} // namespace Solvarin
