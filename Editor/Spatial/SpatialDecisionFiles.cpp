/*
 * Helpers for decision files: a file read with a size limit, two strict text checks and a
 * generator of random identifiers. They don't call one another, and the only state kept between
 * calls is the per-thread random generator.
 */
#include "Spatial/SpatialDecisionFiles.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <fcntl.h>
#include <random>
#include <unistd.h>

namespace Solvarin {

namespace fs = std::filesystem;

// Reads at most one byte more than the limit, which tells a file of exactly `maximum` bytes from a
// longer one. With a limit of 10, a 12-byte file stops at 11 bytes and is refused. An empty file
// is refused too.
SpatialFileResult<std::string> boundedDecisionJSON(const fs::path& path, uintmax_t maximum)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return SpatialFileError::fromSystem(path, std::error_code(errno, std::generic_category()));
    std::string bytes;
    char chunk[65536];
    for (;;) {
        const uintmax_t wanted = std::min<uintmax_t>(sizeof chunk, maximum + 1 - bytes.size());
        if (wanted == 0)
            break;
        const ssize_t got = ::read(fd, chunk, wanted);
        if (got < 0) {
            // A signal interrupted the call before it read data, so the same read is tried again.
            if (errno == EINTR)
                continue;
            // The error is saved before ::close, which may overwrite errno.
            const std::error_code code(errno, std::generic_category());
            ::close(fd);
            return SpatialFileError::fromSystem(path, code);
        }
        if (got == 0)
            break;
        bytes.append(chunk, static_cast<size_t>(got));
    }
    ::close(fd);
    if (bytes.empty() || bytes.size() > maximum)
        return SpatialFileError::corrupt();
    return bytes;
}

bool isControllerIdentifier(const std::string& text)
{
    if (text.empty() || text.size() > 48 || text[0] < 'a' || text[0] > 'z')
        return false;
    for (const char c : text)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-'))
            return false;
    return true;
}

// The text must be exactly what std::to_string prints for its value. "007" parses as 7 and is
// refused, as are "+7", "12x" and numbers beyond 64 bits.
std::optional<uint64_t> canonicalSeed(const std::string& text)
{
    uint64_t value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value, 10);
    if (text.empty() || error != std::errc() || stop != end || std::to_string(value) != text)
        return std::nullopt;
    return value;
}

std::string randomUUIDText()
{
    static thread_local std::mt19937_64 random {std::random_device {}()};
    // Fixes the version and variant bits and leaves the rest random. A third group of ABCD becomes
    // 4BCD, and a fourth group of FFFF becomes BFFF.
    const uint64_t high = (random() & ~0xF000ull) | 0x4000ull;
    const uint64_t low = (random() & ~(0xC000ull << 48)) | (0x8000ull << 48);
    // 32 digits, 4 hyphens and the terminating zero.
    char text[37];
    std::snprintf(text, sizeof text, "%08llX-%04llX-%04llX-%04llX-%012llX", (unsigned long long)(high >> 32),
        (unsigned long long)((high >> 16) & 0xFFFF), (unsigned long long)(high & 0xFFFF),
        (unsigned long long)(low >> 48), (unsigned long long)(low & 0xFFFFFFFFFFFFull));
    return text;
}

} // namespace Solvarin
