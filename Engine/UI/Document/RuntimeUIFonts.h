#pragma once

#include <filesystem>

namespace Solvarin {

class FontEngine;

/// The family of the runtime UI's Lato faces.
inline constexpr const char* kRuntimeUIFontFamily = "Solvarin UI";
/// The family of its Unicode fallback face.
inline constexpr const char* kRuntimeUIFallbackFamily = "Solvarin Unicode Fallback";

/// The UI asset folder that holds the runtime UI's fonts, in this order:
/// "ThirdParty/RmlUiRuntime/assets" under `workingDirectory` when it has an
/// entry "LatoLatin-Regular.ttf"; else, with C the parent of the programs'
/// folder (the folder of `executable`), C/Resources/GameData/RuntimeUI when
/// C/Resources/GameData/Content.spak exists (a packaged game, read from the
/// pak); else C/Resources/RuntimeUI when it has "LatoLatin-Regular.ttf";
/// else the first choice. An empty `executable` skips the middle two.
std::filesystem::path findRuntimeUIAssetFolder(const std::filesystem::path& executable,
                                               const std::filesystem::path& workingDirectory);

/// The same for the running program and the current folder.
std::filesystem::path findRuntimeUIAssetFolder();

/// Reads "LatoLatin-Regular.ttf", "LatoLatin-Bold.ttf" and
/// "NotoSans-Regular.ttf" of `folder` (all three before the first is
/// registered) and registers each that has bytes: the Lato faces as
/// "Solvarin UI" 400 and 700 (the regular one a fallback face when Noto gave
/// no bytes), Noto as "Solvarin Unicode Fallback" 400, a fallback face. A
/// missing font is skipped without a message. Returns how many were registered.
int registerRuntimeUIFonts(FontEngine& fonts, const std::filesystem::path& folder);

} // namespace Solvarin
