#pragma once

#include <filesystem>
#include <string>
#include <system_error>

namespace Solvarin {

/// Creates `folder` and its missing parents, one at a time: empty when it is a folder at the end, else the
/// first folder that could not be made and why ("<path>: Permission denied"). Header-only, as the offline
/// baker, which links no runtime, names its folders in the same words.
inline std::string MakeFolders(const std::filesystem::path& folder)
{
    namespace fs = std::filesystem;
    fs::path reached;
    for (const fs::path& name : folder) {
        reached /= name;
        std::error_code ec;
        if (fs::is_directory(reached, ec))
            continue;
        // The system's "File exists" would not say that the thing in the way is no folder.
        if (fs::exists(fs::symlink_status(reached, ec)))
            return reached.string() + ": a file that is not a folder stands there";
        // False without an error when another process made it meanwhile.
        fs::create_directory(reached, ec);
        if (ec)
            return reached.string() + ": " + ec.message();
    }
    return {};
}

} // namespace Solvarin
