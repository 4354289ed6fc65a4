/*
 * Checks a report file by kind and size before and after reading its bytes, and turns a failed
 * step into an error result that the header's read passes on without parsing.
 */
#include "Spatial/Tools/DadevudOzurumarkJSON.h"

#include <fstream>

namespace Solvarin {

namespace fs = std::filesystem;

SpatialFileResult<std::string> DadevudOzurumarkJSON::readBytes(const fs::path& path)
{
    std::error_code ec;
    // Queries a link itself, not its target, so a link fails the regular-file test below and comes
    // back as corrupt.
    const auto state = fs::symlink_status(path, ec);
    if (ec || !fs::exists(state))
        return SpatialFileError::fromSystem(path, ec ? ec : std::make_error_code(std::errc::no_such_file_or_directory));
    if (!fs::is_regular_file(state))
        return SpatialFileError::corrupt();
    const uintmax_t size = fs::file_size(path, ec);
    if (ec || size == 0 || size > kLimitBytes)
        return SpatialFileError::corrupt();
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return SpatialFileError::fromSystem(path, std::make_error_code(std::errc::permission_denied));
    // One byte past the size, so a file that grew past the bound after its size was taken is refused too.
    std::string bytes(static_cast<size_t>(size) + 1, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (in.bad())
        return SpatialFileError::fromSystem(path, std::make_error_code(std::errc::io_error));
    // Drops the padding the read did not fill: an unchanged 10-byte file gets an 11-byte buffer
    // and ends at 10 bytes.
    bytes.resize(static_cast<size_t>(in.gcount()));
    if (bytes.empty() || bytes.size() > kLimitBytes)
        return SpatialFileError::corrupt();
    return bytes;
}

} // namespace Solvarin
