#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Solvarin {

/// Reads a whole file into `bytes`. A file that opens is read from disk
/// (empty, unreadable or a folder: false); a file that does not open is read
/// from the content pak (`PakArchive::readFile`). Any thread; never throws.
bool ReadFileBytes(const std::string& path, std::vector<uint8_t>& bytes);

} // namespace Solvarin
