#pragma once

#include "Spatial/Tools/SpatialDecisionJSON.h"
#include "Spatial/Tools/SpatialFileError.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <string>

namespace Solvarin {

/// Reads one report file that an outside benchmark tool left: only a regular file (a link is not followed)
/// of 1 to 4 MiB is opened at all. Stateless; any thread.
struct DadevudOzurumarkJSON {
    static constexpr uintmax_t kLimitBytes = 4194304;

    /// The file's bytes under the bounds; the attribute query's own error when nothing is there.
    static SpatialFileResult<std::string> readBytes(const std::filesystem::path& path);

    /// The file decoded as `T` through its `from_json`: keys matched exactly, unknown keys ignored; a missing
    /// key, a wrong type or malformed JSON fails with the decoder's message.
    template <typename T>
    static SpatialFileResult<T> read(const std::filesystem::path& path)
    {
        auto bytes = readBytes(path);
        if (!bytes)
            return bytes.error();
        try {
            return parseSpatialJSON(bytes.value()).get<T>();
        } catch (const nlohmann::json::exception& error) {
            return SpatialFileError {SpatialFileError::Kind::Decode, error.what()};
        }
    }
};

} // namespace Solvarin
