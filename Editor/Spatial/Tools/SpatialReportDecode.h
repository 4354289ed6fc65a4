#pragma once

// Decoding helpers shared by the readers of the outside tools' reports. A required key that is missing, null
// or of another JSON type throws `Fault` with the decoder's words; optional keys give nothing when missing or
// null. Internal to the spatial editor library.

#include "Core/Json/JsonInteger.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace Solvarin::SpatialReportDecode {

using Json = nlohmann::json;

/// A decoding failure, with the decoder's words.
struct Fault {
    std::string message;
};

[[noreturn]] inline void fail(const std::string& key, const char* what)
{
    throw Fault {"The data couldn't be read because " + std::string(what) + " for key \"" + key + "\"."};
}

/// The member, or null when missing or JSON null.
inline const Json* member(const Json& object, const char* key)
{
    const auto found = object.find(key);
    return found == object.end() || found->is_null() ? nullptr : &*found;
}

inline const Json& required(const Json& object, const char* key)
{
    const Json* value = member(object, key);
    if (!value)
        fail(key, "it is missing");
    return *value;
}

inline const Json& object(const Json& parent, const char* key)
{
    const Json& value = required(parent, key);
    if (!value.is_object())
        fail(key, "it is not an object");
    return value;
}

inline const Json& array(const Json& parent, const char* key)
{
    const Json& value = required(parent, key);
    if (!value.is_array())
        fail(key, "it is not an array");
    return value;
}

/// The record a JSON element must be: an object, else a failure naming `key`.
inline const Json& element(const Json& value, const char* key)
{
    if (!value.is_object())
        fail(key, "it is not an array of objects");
    return value;
}

inline std::string text(const Json& object, const char* key)
{
    const Json& value = required(object, key);
    if (!value.is_string())
        fail(key, "it is not a string");
    return value.get<std::string>();
}

inline std::optional<std::string> optionalText(const Json& object, const char* key)
{
    if (!member(object, key))
        return std::nullopt;
    return text(object, key);
}

inline int64_t integer(const Json& object, const char* key)
{
    const auto value = DocumentValues::exactInteger<int64_t>(required(object, key));
    if (!value)
        fail(key, "it is not a 64-bit integer");
    return *value;
}

inline std::optional<int64_t> optionalInteger(const Json& object, const char* key)
{
    if (!member(object, key))
        return std::nullopt;
    return integer(object, key);
}

inline uint64_t seed(const Json& object, const char* key)
{
    const auto value = DocumentValues::exactInteger<uint64_t>(required(object, key));
    if (!value)
        fail(key, "it is not an unsigned 64-bit integer");
    return *value;
}

inline double number(const Json& object, const char* key)
{
    const Json& value = required(object, key);
    if (!value.is_number())
        fail(key, "it is not a number");
    return value.get<double>();
}

inline bool flag(const Json& object, const char* key)
{
    const Json& value = required(object, key);
    if (!value.is_boolean())
        fail(key, "it is not a boolean");
    return value.get<bool>();
}

/// A JSON object keyed by text whose values decode through `decode`.
template <typename Decode>
auto keyed(const Json& parent, const char* key, Decode decode)
{
    using Value = decltype(decode(std::declval<const Json&>()));
    std::map<std::string, Value> result;
    for (const auto& [name, value] : object(parent, key).items())
        result.emplace(name, decode(element(value, key)));
    return result;
}

} // namespace Solvarin::SpatialReportDecode

#include <filesystem>

namespace Solvarin::SpatialReportDecode {

/// `relative` appended to `root` as path components (a leading "/" does not make it absolute), links
/// resolved and "."/".." folded; only when the result begins with `root` + `prefix` (which ends in "/") and
/// its extension is exactly `extension`, case and all. `root` must already be resolved.
inline std::optional<std::filesystem::path> confinedFile(const std::filesystem::path& root,
    const std::string& relative, const std::string& prefix, const std::string& extension)
{
    std::error_code ec;
    const std::filesystem::path joined = std::filesystem::path(root.string() + "/" + relative);
    const std::filesystem::path candidate = std::filesystem::weakly_canonical(joined, ec).lexically_normal();
    if (ec)
        return std::nullopt;
    const std::string base = root.string() + prefix;
    const std::string path = candidate.string();
    if (path.size() <= base.size() || path.compare(0, base.size(), base) != 0)
        return std::nullopt;
    if (candidate.extension().string() != "." + extension)
        return std::nullopt;
    return candidate;
}

/// The folder with links resolved and "."/".." folded; the folder as given, folded, when it cannot be resolved.
inline std::filesystem::path resolvedFolder(const std::filesystem::path& folder)
{
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(folder, ec);
    if (ec)
        return folder.lexically_normal();
    const std::filesystem::path resolved = std::filesystem::weakly_canonical(absolute, ec);
    return (ec ? absolute : resolved).lexically_normal();
}

} // namespace Solvarin::SpatialReportDecode
