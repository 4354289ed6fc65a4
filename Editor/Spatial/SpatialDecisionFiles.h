#pragma once

#include "Spatial/SpatialDecisionArchive.h"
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

} // namespace Solvarin
