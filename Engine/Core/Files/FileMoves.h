#pragma once

#include <filesystem>
#include <string>

namespace Solvarin {

/// File moves and copies that never replace what is at the target, also when something appears there
/// between the caller's check and the move. Any thread.
namespace FileMoves {

/// Renames `from` to `to` (a file or a folder) without replacing an existing `to`; false with the
/// system's description in `error`.
bool moveNoReplace(const std::filesystem::path& from, const std::filesystem::path& to, std::string& error);

/// Copies a file or a whole folder to `to`: first into a hidden temporary beside it, then published by
/// `moveNoReplace`, so a half-made copy never shows under the target's name. Links are copied as links.
bool copyNoReplace(const std::filesystem::path& from, const std::filesystem::path& to, std::string& error);

/// True when both are regular files with the same bytes.
bool sameContents(const std::filesystem::path& a, const std::filesystem::path& b);

} // namespace FileMoves

} // namespace Solvarin
