#pragma once

#include "Spatial/SpatialFileError.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace Solvarin {

/// The bound every reader of a run's decisions applies: 4 MiB.
inline constexpr uintmax_t kDecisionLimitBytes = 4194304;

/// Reads at most `maximum` + 1 bytes of the file at `path` (a link is followed, as opening it does): an
/// empty file or one over `maximum` is corrupt; the open's and read's own errors come back unchanged.
SpatialFileResult<std::string> boundedDecisionJSON(const std::filesystem::path& path, uintmax_t maximum);

/// A controller identifier: a lower-case letter, then at most 47 of lower-case letters, digits, "_" and "-".
bool isControllerIdentifier(const std::string& text);

/// The seed when `text` is an unsigned 64-bit decimal that prints back as exactly `text` (no sign, no
/// leading zeros, no blanks).
std::optional<uint64_t> canonicalSeed(const std::string& text);

/// A new random UUID in its standard text form: upper-case hexadecimal, five groups joined by "-".
std::string randomUUIDText();

/// One recorded decision of a Custom Tasks run, from which the alternate-action screen branches.
struct SpatialTaskDecisionSelection {
    std::string id;
    /// The run folder.
    std::filesystem::path archive;
    /// The folder through which the run's files are reached.
    std::filesystem::path access;
    std::string controller;
    std::string seed;
    /// Counted from 1.
    int64_t step = 0;
    bool isLastRecordedAction = false;
};

} // namespace Solvarin
