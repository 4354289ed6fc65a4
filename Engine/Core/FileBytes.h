#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace Solvarin {

/// How a read of a whole file from disk ended.
enum class FileReadStatus {
    Read,       ///< all bytes read
    NotOpened,  ///< the path does not open (missing, no permission)
    Empty,      ///< a regular file of no bytes
    NotRegular, ///< a folder or another kind of entry
    TooLarge,   ///< larger than the caller's limit; nothing allocated
    Failed,     ///< allocation or reading failed
};

/// Reads a whole file from disk only, refusing files over `maxBytes` before
/// allocating. `bytes` holds the file only on `Read`. Any thread; never throws.
FileReadStatus ReadDiskFileBytes(
    const std::string& path, std::vector<uint8_t>& bytes, uint64_t maxBytes = std::numeric_limits<uint64_t>::max());

/// Reads a whole file into `bytes`. A file that opens is read from disk
/// (empty, unreadable, a folder or over `maxBytes`: false); a file that does
/// not open is asked of the fallback reader (the content pak once Assets is
/// loaded), whose answer is refused over `maxBytes` too. Any thread; never
/// throws.
bool ReadFileBytes(const std::string& path, std::vector<uint8_t>& bytes,
                   uint64_t maxBytes = std::numeric_limits<uint64_t>::max());

/// Reader for paths that do not open on disk; true with the whole file in `bytes`.
using FileBytesFallback = bool (*)(const std::string& path, std::vector<uint8_t>& bytes);

/// Installs the fallback reader (null: none) and returns the previous one.
/// Assets installs the content pak's reader when the runtime loads; tests may
/// swap it for a scope. Any thread.
FileBytesFallback SetFileBytesFallback(FileBytesFallback reader);

} // namespace Solvarin
