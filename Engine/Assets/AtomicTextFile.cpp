/*
 * Publishes text by writing a uniquely named sibling file, syncing it and renaming it over the
 * target; one `ok` flag carries a failure after the open to the cleanup at the end.
 */
#include "Assets/AtomicTextFile.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace Solvarin {

bool writeTextFileAtomically(const std::string& path, const std::string& text)
{
    if (path.empty())
        return false;
    static std::atomic<unsigned> s_counter {0};
    const auto ticks = std::chrono::steady_clock::now().time_since_epoch().count();
    // Process id, clock and counter together keep concurrent writers, in other processes or on
    // other threads, off each other's temporary file.
    const std::string temp = path + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(ticks) + "-"
        + std::to_string(s_counter.fetch_add(1));

    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const char* data = text.data();
    size_t left = text.size();
    bool ok = true;
    // write may take part of the buffer: 10 of 25 bytes leaves 15 for the next pass.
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
    if (ok && std::rename(temp.c_str(), path.c_str()) != 0)
        ok = false;
    if (!ok)
        ::unlink(temp.c_str());
    return ok;
}

} // namespace Solvarin
