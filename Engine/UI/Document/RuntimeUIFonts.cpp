/*
 * Finds the folder of the UI fonts by probing the disk and loads up to three font files from it
 * into a FontEngine. The finder without arguments supplies the running program's path and the
 * current folder to the one that does the probing. Nothing is remembered between calls.
 */
#include "UI/Document/RuntimeUIFonts.h"

#include "Core/Files/FileBytes.h"
#include "UI/Document/FontEngine.h"

#include <cstdint>
#include <system_error>
#include <vector>

namespace Solvarin {

namespace fs = std::filesystem;

namespace {

constexpr const char* kMarkerFont = "LatoLatin-Regular.ttf";
// Font files are a few hundred KB; anything far larger is not one of ours.
constexpr std::uint64_t kMaxFontBytes = 64ull << 20;

bool hasEntry(const fs::path& folder, const char* name)
{
    std::error_code ec;
    // The link itself is examined, so a dangling symbolic link still counts as an entry. Any
    // error, such as a folder that may not be searched, counts as no entry.
    return fs::symlink_status(folder / name, ec).type() != fs::file_type::not_found && !ec;
}

} // namespace

fs::path findRuntimeUIAssetFolder(const fs::path& executable, const fs::path& workingDirectory)
{
    const fs::path first = workingDirectory / "ThirdParty" / "RmlUiRuntime" / "assets";
    if (hasEntry(first, kMarkerFont))
        return first;
    if (executable.empty())
        return first;
    // Drops the file name, then the programs' folder: "/opt/game/bin/run" gives "/opt/game".
    const fs::path contents = executable.parent_path().parent_path();
    std::error_code ec;
    const fs::path gameData = contents / "Resources" / "GameData";
    if (fs::exists(gameData / "Content.spak", ec))
        return gameData / "RuntimeUI";
    const fs::path bundled = contents / "Resources" / "RuntimeUI";
    if (hasEntry(bundled, kMarkerFont))
        return bundled;
    return first;
}

fs::path findRuntimeUIAssetFolder()
{
    std::error_code ec;
    const fs::path cwd = fs::current_path(ec);
    // Linux's link to the running program. Where it can't be read, `ec` is set and an empty path
    // is passed on below; a success clears any error left by current_path.
    const fs::path executable = fs::read_symlink("/proc/self/exe", ec);
    return findRuntimeUIAssetFolder(ec ? fs::path() : executable, cwd);
}

int registerRuntimeUIFonts(FontEngine& fonts, const fs::path& folder)
{
    std::vector<std::uint8_t> regular, bold, fallback;
    // A missing file leaves its vector empty: ReadFileBytes answers false.
    ReadFileBytes((folder / "LatoLatin-Regular.ttf").string(), regular, kMaxFontBytes);
    ReadFileBytes((folder / "LatoLatin-Bold.ttf").string(), bold, kMaxFontBytes);
    // Read before the first registration, because whether this one has bytes decides the regular
    // face's fallback flag.
    ReadFileBytes((folder / "NotoSans-Regular.ttf").string(), fallback, kMaxFontBytes);

    int registered = 0;
    if (!regular.empty())
        registered += fonts.LoadFontFace(regular, kRuntimeUIFontFamily, FontStyle::Normal, 400, fallback.empty());
    if (!bold.empty())
        registered += fonts.LoadFontFace(bold, kRuntimeUIFontFamily, FontStyle::Normal, 700, false);
    if (!fallback.empty())
        registered += fonts.LoadFontFace(fallback, kRuntimeUIFallbackFamily, FontStyle::Normal, 400, true);
    return registered;
}

} // namespace Solvarin
