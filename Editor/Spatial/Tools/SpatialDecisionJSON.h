#pragma once

#include "Spatial/Tools/SpatialFileError.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace Solvarin {

/// The bound every reader of a run's decisions applies: 4 MiB.
inline constexpr uintmax_t kDecisionLimitBytes = 4194304;

/// The one reader of the decision and custom-task files that outside tools leave: the whole file when it
/// holds 1 to `maximum` bytes (never more than `maximum` + 1 bytes are read); an open failure as the
/// system's error, an empty or larger file as corrupt. Stateless; any thread.
SpatialFileResult<std::string> boundedDecisionJSON(const std::filesystem::path& path, uintmax_t maximum);

/// `bytes` parsed within the 512 levels of nesting every reader of a file on disk keeps, stopping at the first
/// bracket past them: a syntax error throws the library's own exception, a deeper document or a NUL byte
/// `nlohmann::json::other_error` with the reason ("the document nests deeper than 512 levels"), so readers
/// that catch `nlohmann::json::exception` refuse either alike. Any thread.
nlohmann::json parseSpatialJSON(std::string_view bytes);

/// The decoding rules every custom-task record shares: keys matched exactly, unknown keys ignored, a JSON
/// null is an absent optional key and an error for a required one, another JSON type is an error.
/// Failures throw `nlohmann::json::other_error` with a message naming the key.
namespace SpatialRecordJSON {
const nlohmann::json& required(const nlohmann::json& object, const char* key);
/// Null when the key is absent or null.
const nlohmann::json* optional(const nlohmann::json& object, const char* key);
const nlohmann::json& object(const nlohmann::json& value, const char* key);
const nlohmann::json& array(const nlohmann::json& value, const char* key);
std::string text(const nlohmann::json& value, const char* key);
bool flag(const nlohmann::json& value, const char* key);
/// A JSON integer (not a fraction) in the signed 64-bit range.
int64_t integer(const nlohmann::json& value, const char* key);
/// A JSON integer from 0 to 2^64 - 1.
uint64_t unsignedInteger(const nlohmann::json& value, const char* key);
double number(const nlohmann::json& value, const char* key);
std::optional<std::string> optionalText(const nlohmann::json& object, const char* key);

/// Parses `bytes` and runs `decode` on the document; a parse or decoding failure becomes a Decode error.
template <typename T, typename Decode>
SpatialFileResult<T> decode(const std::string& bytes, Decode&& decode)
{
    try {
        return decode(parseSpatialJSON(bytes));
    } catch (const nlohmann::json::exception& error) {
        return SpatialFileError {SpatialFileError::Kind::Decode, error.what()};
    }
}
} // namespace SpatialRecordJSON

/// True for the canonical decimal text of an unsigned 64-bit integer ("0", "42"; not "042", "+1" or 2^64).
bool isSpatialSeedText(const std::string& text);
/// The value of a decimal unsigned 64-bit text as the standard integer parser reads it: an optional "+",
/// digits and nothing else ("-" only before digits that are all 0); none above 18446744073709551615.
std::optional<uint64_t> parseSpatialDecimalUInt64(const std::string& text);
/// True for "^[a-z][a-z0-9_-]{0,47}$": an identifier that may be used as one path component.
bool isSpatialCaseIdentifier(const std::string& text);

} // namespace Solvarin
