/*
 * Turns bytes that tools leave on disk into checked values, in stages. A bounded read yields the
 * raw text, the parser turns it into a document, and the record helpers take typed members out of
 * that document. The read reports failure as an error result, while the parser and the helpers
 * throw; the decode template in the header turns the JSON exceptions back into an error result.
 * The text checks at the end stand apart and work on plain strings with no shared state.
 */
#include "Spatial/Tools/SpatialDecisionJSON.h"

#include "Core/Json/JsonDocument.h"

#include <fstream>
#include <limits>

namespace Solvarin {

namespace fs = std::filesystem;
using json = nlohmann::json;

SpatialFileResult<std::string> boundedDecisionJSON(const fs::path& path, uintmax_t maximum)
{
    std::error_code ec;
    // Follows links, unlike DadevudOzurumarkJSON::readBytes, and refuses only directories, so a
    // link to a file or a pipe is read.
    const auto state = fs::status(path, ec);
    if (ec || !fs::exists(state))
        return SpatialFileError::fromSystem(path, ec ? ec : std::make_error_code(std::errc::no_such_file_or_directory));
    if (fs::is_directory(state))
        return SpatialFileError::fromSystem(path, std::make_error_code(std::errc::is_a_directory));
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return SpatialFileError::fromSystem(path, std::make_error_code(std::errc::permission_denied));
    // Never more than one byte past the bound, whatever the file's size (a pipe or a growing file included).
    const uintmax_t want = maximum < std::numeric_limits<size_t>::max() - 1 ? maximum + 1 : maximum;
    std::string bytes;
    char block[65536];
    // A short read at the end of the file fails the stream and ends the loop, but its bytes are
    // still counted by gcount and appended first.
    while (bytes.size() < want && in) {
        const size_t chunk = static_cast<size_t>(std::min<uintmax_t>(sizeof block, want - bytes.size()));
        in.read(block, static_cast<std::streamsize>(chunk));
        bytes.append(block, static_cast<size_t>(in.gcount()));
    }
    if (in.bad())
        return SpatialFileError::fromSystem(path, std::make_error_code(std::errc::io_error));
    // With a maximum of 100, up to 101 bytes are read, and the 101st is what shows that the file
    // is too large.
    if (bytes.empty() || bytes.size() > maximum)
        return SpatialFileError::corrupt();
    return bytes;
}

json parseSpatialJSON(std::string_view bytes)
{
    JsonDocument::Parsed parsed = JsonDocument::parse(bytes);
    if (parsed)
        return std::move(parsed.document);
    // Rethrown as it is, so callers see the library's own message and position.
    if (parsed.syntaxError)
        std::rethrow_exception(parsed.syntaxError);
    // bad_alloc is not a JSON exception, so it passes through handlers that turn malformed input
    // into a Decode error.
    if (parsed.problem == JsonDocument::Problem::OutOfMemory)
        throw std::bad_alloc();
    throw json::other_error::create(598, parsed.message, nullptr);
}

namespace SpatialRecordJSON {

namespace {

[[noreturn]] void recordJSONFail(const char* key, const char* what)
{
    throw json::other_error::create(599, std::string("\"") + key + "\" " + what, nullptr);
}

} // namespace

const json& required(const json& object, const char* key)
{
    // Tested first because find on a non-object just returns end, which would be reported as a
    // missing key.
    if (!object.is_object())
        recordJSONFail(key, "is not inside an object");
    const auto found = object.find(key);
    if (found == object.end())
        recordJSONFail(key, "is missing");
    if (found->is_null())
        recordJSONFail(key, "is null");
    // The reference points into the caller's document, which must outlive its use.
    return *found;
}

const json* optional(const json& object, const char* key)
{
    // Without this test a value of the wrong type would look like an object whose optional key is
    // absent.
    if (!object.is_object())
        recordJSONFail(key, "is not inside an object");
    const auto found = object.find(key);
    return found == object.end() || found->is_null() ? nullptr : &*found;
}

const json& object(const json& value, const char* key)
{
    if (!value.is_object())
        recordJSONFail(key, "is not an object");
    return value;
}

const json& array(const json& value, const char* key)
{
    if (!value.is_array())
        recordJSONFail(key, "is not an array");
    return value;
}

std::string text(const json& value, const char* key)
{
    if (!value.is_string())
        recordJSONFail(key, "is not a string");
    return value.get<std::string>();
}

bool flag(const json& value, const char* key)
{
    if (!value.is_boolean())
        recordJSONFail(key, "is not a boolean");
    return value.get<bool>();
}

int64_t integer(const json& value, const char* key)
{
    // The parser stores negative integers as signed and the others as unsigned, and
    // is_number_integer is true for both, so this branch takes the negative ones.
    if (value.is_number_integer() && !value.is_number_unsigned())
        return value.get<int64_t>();
    // 9223372036854775807 passes and 9223372036854775808 is refused, as the cast would not keep
    // its value. A number written as 1.0 is a double and reaches the failure below.
    if (value.is_number_unsigned() && value.get<uint64_t>() <= uint64_t(std::numeric_limits<int64_t>::max()))
        return static_cast<int64_t>(value.get<uint64_t>());
    recordJSONFail(key, "is not a 64-bit integer");
}

uint64_t unsignedInteger(const json& value, const char* key)
{
    // The parser keeps integers above 2^64 - 1 as doubles and negative ones as signed: both are refused.
    if (!value.is_number_unsigned())
        recordJSONFail(key, "is not an unsigned 64-bit integer");
    return value.get<uint64_t>();
}

double number(const json& value, const char* key)
{
    // Integers count as numbers too, so 3 reads as 3.0; beyond 2^53 an integer may be rounded.
    if (!value.is_number())
        recordJSONFail(key, "is not a number");
    return value.get<double>();
}

std::optional<std::string> optionalText(const json& object, const char* key)
{
    const json* value = optional(object, key);
    if (!value)
        return std::nullopt;
    return text(*value, key);
}

} // namespace SpatialRecordJSON

bool isSpatialSeedText(const std::string& text)
{
    // 2^64 - 1 has 20 digits, so longer text cannot fit. A leading zero is allowed only for "0"
    // itself, which gives each value a single spelling.
    if (text.empty() || text.size() > 20 || (text.size() > 1 && text[0] == '0'))
        return false;
    uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return false;
        const uint64_t digit = static_cast<uint64_t>(c - '0');
        // Tests before multiplying, since unsigned overflow would wrap silently. After
        // 1844674407370955161 the digit 5 still fits and gives 2^64 - 1, while 6 lowers the limit
        // to 1844674407370955160 and is refused.
        if (value > (std::numeric_limits<uint64_t>::max() - digit) / 10)
            return false;
        value = value * 10 + digit;
    }
    return true;
}

std::optional<uint64_t> parseSpatialDecimalUInt64(const std::string& text)
{
    size_t start = 0;
    const bool negative = !text.empty() && text[0] == '-';
    if (!text.empty() && (text[0] == '+' || negative))
        start = 1;
    // Refuses empty text and a lone sign.
    if (start == text.size())
        return std::nullopt;
    uint64_t value = 0;
    for (size_t i = start; i < text.size(); ++i) {
        const char c = text[i];
        if (c < '0' || c > '9')
            return std::nullopt;
        const uint64_t digit = static_cast<uint64_t>(c - '0');
        if (value > (std::numeric_limits<uint64_t>::max() - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
    }
    // "-0" gives 0 and "-5" gives none. Leading zeros are accepted here, so "007" gives 7, though
    // isSpatialSeedText refuses it.
    if (negative && value != 0)
        return std::nullopt;
    return value;
}

bool isSpatialCaseIdentifier(const std::string& text)
{
    // The first character must be a letter, so a digit, "-" or "_" cannot lead; the loop then
    // keeps out dots, slashes and upper case.
    if (text.empty() || text.size() > 48 || text[0] < 'a' || text[0] > 'z')
        return false;
    for (const char c : text)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-'))
            return false;
    return true;
}

} // namespace Solvarin
