#pragma once

#include "Spatial/SpatialDecisionJSON.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace Solvarin {

/// The bound every reader of a run's decisions applies: 4 MiB.
inline constexpr uintmax_t kDecisionLimitBytes = 4194304;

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
