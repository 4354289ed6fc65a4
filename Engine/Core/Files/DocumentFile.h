#pragma once

#include "Core/Files/FileBytes.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Solvarin {

/// Reads a small document (a manifest, a table, a settings file) whole, from disk or else the fallback reader
/// (`ReadFileBytes`), refusing a disk file over `maxBytes` before allocating. `bytes` holds the file only on
/// `Read`; on anything else `problem` is one line naming the file and the reason: "<path> is larger than the
/// limit of <maxBytes> bytes", "<path> cannot be opened", "<path> is empty", "<path> is not a regular file" or
/// "<path> cannot be read". Any thread; never throws.
FileReadStatus ReadDocumentFile(const std::string& path, std::vector<uint8_t>& bytes, uint64_t maxBytes,
    std::string& problem);

} // namespace Solvarin
