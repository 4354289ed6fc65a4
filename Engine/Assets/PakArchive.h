#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace Solvarin {

/// Read-only access to the `Content.spak` archive of a "GameData" folder, by
/// the path a file would have on disk. Each pak is opened, mapped and indexed
/// once; a missing or unusable pak is remembered as such until `reset`.
/// All operations are thread-safe (one process-wide mutex) and never throw.
class PakArchive {
public:
    PakArchive() = delete;

    /// Replaces `out` with a copy of the entry's bytes and returns true when
    /// `path` names an entry of a usable pak; returns false and leaves `out`
    /// untouched otherwise.
    static bool readFile(const std::filesystem::path& path, std::vector<uint8_t>& out);

    /// True when `path` names an entry of a usable pak.
    static bool contains(const std::filesystem::path& path);

    /// Full paths of the entries below `directory` (subfolders included) whose
    /// names end with `suffix` (byte comparison; empty matches all), sorted by
    /// bytes. Only names that `readFile` serves are listed (never an empty
    /// name, one that leads outside the GameData folder or one under a nested
    /// GameData folder). Empty when there is no usable pak.
    static std::vector<std::string> listFiles(
        const std::filesystem::path& directory, const std::string& suffix);

    /// Forgets every cached archive and recorded failure. Waits for operations
    /// in progress.
    static void reset();
};

} // namespace Solvarin
