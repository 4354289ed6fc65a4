#pragma once

// Where the build puts the runtime UI fonts that the font and painter tests load.

#include <filesystem>

namespace Solvarin::Testing {

/// The runtime UI resources folder of the build, which holds its fonts.
inline const std::filesystem::path kFontFolder
    = std::filesystem::path(SOLVARIN_BINARY_DIR) / "Resources" / "RuntimeUI";

} // namespace Solvarin::Testing
