#pragma once

// Internal to the asset code: publishing small text files (meta files,
// import-cache records) so that a reader never sees a half-written one.

#include <string>

namespace Solvarin {

/// Writes `text` to a temporary file beside `path`, flushes it and renames it
/// over `path`. False (nothing replaced, temporary file removed) on any failure.
bool writeTextFileAtomically(const std::string& path, const std::string& text);

} // namespace Solvarin
