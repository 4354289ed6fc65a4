#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace Solvarin {

/// How a read of a whole file from disk ended.
enum class FileReadStatus {
    /// All bytes read.
    Read,
    /// The path does not open (missing, no permission).
    NotOpened,
    /// A regular file of no bytes.
    Empty,
    /// A folder or another kind of entry.
    NotRegular,
    /// Larger than the caller's limit; nothing allocated.
    TooLarge,
    /// Allocation or reading failed.
    Failed,
};

/// Reads a whole file from disk only, refusing files over `maxBytes` before
/// allocating. `bytes` holds the file only on `Read`. Any thread; never throws.
FileReadStatus ReadDiskFileBytes(const std::string& path, std::vector<uint8_t>& bytes,
    uint64_t maxBytes = std::numeric_limits<uint64_t>::max());

/// Reads a whole file into `bytes`. A file that opens is read from disk
/// (empty, unreadable, a folder or over `maxBytes`: false); a file that does
/// not open is asked of the fallback reader (the content pak once Assets is
/// loaded), whose answer is refused over `maxBytes` too. Any thread; never
/// throws.
bool ReadFileBytes(const std::string& path, std::vector<uint8_t>& bytes,
    uint64_t maxBytes = std::numeric_limits<uint64_t>::max());

/// `ReadFileBytes` with the way it ended: from disk, else from the fallback reader, whose whole answer is
/// held to `maxBytes` too (`TooLarge`), an empty one being `Empty` and none `NotOpened`. Any thread; never
/// throws.
FileReadStatus ReadFileBytesWithStatus(const std::string& path, std::vector<uint8_t>& bytes,
    uint64_t maxBytes = std::numeric_limits<uint64_t>::max());

/// Reader for paths that do not open on disk; true with the whole file in `bytes`.
using FileBytesFallback = bool (*)(const std::string& path, std::vector<uint8_t>& bytes);

/// Installs the fallback reader (null: none) and returns the previous one.
/// Assets installs the content pak's reader when the runtime loads; tests may
/// swap it for a scope. Any thread.
FileBytesFallback SetFileBytesFallback(FileBytesFallback reader);

} // namespace Solvarin
