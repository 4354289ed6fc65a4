/*
 * Maps system error codes to the few kinds and sentences an operation shows, naming only the last
 * path component.
 */
#include "Spatial/Tools/SpatialFileError.h"

#include <cerrno>

namespace Solvarin {

SpatialFileError SpatialFileError::fromSystem(const std::filesystem::path& path, const std::error_code& code)
{
    const std::string name = path.filename().string();
    // not_a_directory means that a parent in the path is no folder, so nothing can exist there and
    // it counts as missing too.
    if (code == std::errc::no_such_file_or_directory || code == std::errc::not_a_directory)
        return {Kind::Missing, "The file \"" + name + "\" couldn't be opened because there is no such file."};
    if (code == std::errc::permission_denied)
        return {Kind::Unreadable,
            "The file \"" + name + "\" couldn't be opened because you don't have permission to view it."};
    return {Kind::Unreadable, "The file \"" + name + "\" couldn't be opened: " + code.message() + "."};
}

std::string SpatialFileError::description() const
{
    // corrupt() leaves the message empty, so the text comes from here.
    if (kind == Kind::Corrupt)
        return "The file couldn't be opened because it isn't in the correct format.";
    return message;
}

} // namespace Solvarin
