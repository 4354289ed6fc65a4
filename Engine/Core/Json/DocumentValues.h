#pragma once

// Number and text rules shared by every document reader: a value read from a file
// must be one its writer can write back, so a document that loads also saves.

#include "Core/Json/JsonInteger.h"
#include "Core/Result.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>

#include <nlohmann/json.hpp>

namespace Solvarin::DocumentValues {

/// A float field's value: a number (or a boolean, as the JSON library converts it) whose value
/// is finite as a float. Nullopt for magnitudes past float range, infinities and NaN (binary
/// documents can hold them, text cannot). Other kinds raise the library's type error.
inline std::optional<float> finiteFloat(const nlohmann::json& value)
{
    // The library converts booleans to float but not to double.
    const double number = value.is_boolean() ? double(value.get<bool>()) : value.get<double>();
    if (!std::isfinite(number) || std::fabs(number) > double(std::numeric_limits<float>::max()))
        return std::nullopt;
    return static_cast<float>(number);
}

/// `finiteFloat`, or `current` when the value is not finite as a float.
inline float readFloat(const nlohmann::json& value, float current)
{
    return finiteFloat(value).value_or(current);
}

/// An element of a list that has no value to keep (mesh data, keyframes): a number finite as a
/// float, or `std::runtime_error` naming `what`; other kinds raise the library's type error.
inline float requireFloat(const nlohmann::json& value, const char* what)
{
    if (const auto number = finiteFloat(value))
        return *number;
    throw std::runtime_error(std::string(what) + " is not a number finite as a float");
}

/// How an integer field takes a number with a fraction.
enum class Fractions {
    /// Refused, as any number outside the field's range is.
    Refused,
    /// Cut toward zero, then held to the field's range, a boolean read as 0 or 1 (`convertedInteger`): the
    /// ordinary conversion of documents whose integer keys take any number and booleans, such as scenes.
    /// `requireInteger` takes no booleans either way.
    Cut,
};

/// As `requireFloat`, for an integer element: a JSON integer within `Int`'s range (or a number cut
/// into it, with `Fractions::Cut`).
template<typename Int>
Int requireInteger(const nlohmann::json& value, const char* what, Fractions fractions = Fractions::Refused)
{
    if (const auto number = fractions == Fractions::Cut ? cutInteger<Int>(value) : exactInteger<Int>(value))
        return *number;
    throw std::runtime_error(std::string(what) + " is not an integer in range");
}

/// The member `key` of `object` read by the document rule: an integer field (or enum, through its
/// underlying type) takes only an integer value inside its range (a fraction, and a boolean, as `fractions`
/// says: refused, or cut and read as 0 or 1), a float or double field only a value finite as a float (as a
/// double for a double field); any other number, and a refused boolean in an integer field, keeps `current`.
/// An absent key keeps `current`; other kinds convert as `object.value` does or raise its type error.
template<typename T>
T readMember(
    const nlohmann::json& object, const char* key, T current, Fractions fractions = Fractions::Refused)
{
    const auto it = object.find(key);
    if (it == object.end())
        return object.value(key, std::move(current)); // the type error for a non-object
    const nlohmann::json& value = *it;
    if constexpr (std::is_same_v<T, float>) {
        if (value.is_number() || value.is_boolean())
            return readFloat(value, current);
    } else if constexpr (std::is_same_v<T, double>) {
        if (value.is_number() || value.is_boolean()) {
            const double number = value.is_boolean() ? double(value.get<bool>()) : value.get<double>();
            return std::isfinite(number) ? number : current;
        }
    } else if constexpr (std::is_enum_v<T>) {
        using Under = std::underlying_type_t<T>;
        if (value.is_number() || value.is_boolean()) {
            const auto number
                = fractions == Fractions::Cut ? convertedInteger<Under>(value) : exactInteger<Under>(value);
            return number ? static_cast<T>(*number) : current;
        }
    } else if constexpr (std::is_integral_v<T> && !std::is_same_v<T, bool>) {
        if (value.is_number() || value.is_boolean())
            return (fractions == Fractions::Cut ? convertedInteger<T>(value) : exactInteger<T>(value))
                .value_or(current);
    }
    return value.get<T>();
}

/// `readMember` with fractions cut: the rule of scene documents and their records, whose integer keys
/// take any number and booleans (2.5 reads as 2, 3.0 as 3, true as 1; a number outside the field's range
/// keeps `current`).
template<typename T> T readConverted(const nlohmann::json& object, const char* key, T current)
{
    return readMember(object, key, std::move(current), Fractions::Cut);
}

/// A required integer read by the rule of `readConverted`: nullopt for a number (or boolean) the field cannot
/// hold; a value of another kind raises the library's type error, as its lookup does.
template<typename Int> std::optional<Int> requireConverted(const nlohmann::json& value)
{
    if (!value.is_number() && !value.is_boolean())
        (void)value.get<Int>();
    return convertedInteger<Int>(value);
}

/// Replaces `value` with the member `key` of `object` as `readMember` reads it (absent or refused keeps it).
template<typename T> void readMemberInto(const nlohmann::json& object, const char* key, T& value)
{
    value = readMember(object, key, std::move(value));
}

/// The kind of `value` as a reader's message names it: "a string", "a number", "a boolean", "null",
/// "an array" or "an object".
inline std::string kindText(const nlohmann::json& value)
{
    return value.is_number() ? "a number" : IntegerDetail::describe(value);
}

/// What a field of type `T` holds, as `WrongKind` says it.
template<typename T> constexpr const char* expectedKind()
{
    if constexpr (std::is_same_v<T, bool>)
        return "a boolean";
    else if constexpr (std::is_same_v<T, std::string>)
        return "a string";
    else if constexpr (std::is_floating_point_v<T>)
        return "a number";
    else if constexpr (std::is_integral_v<T> || std::is_enum_v<T>)
        return "an integer";
    else
        return "another kind";
}

/// A member of a document that is not of the kind its field reads. The message names the member by its
/// path ("renderProfiles[1].quality.msaaSamples") and says what was expected and what it holds:
/// `"startupScene" must be a string, not a number`. Readers raise it where the library would raise its type
/// error, whose tag means nothing to a user; the entry point that knows the file adds its name.
struct WrongKind : std::runtime_error {
    WrongKind(const std::string& path, const char* expected, const nlohmann::json& value)
        : std::runtime_error("\"" + path + "\" must be " + expected + ", not " + kindText(value))
    {
    }
};

/// `readMemberInto` raising `WrongKind` for a member of the wrong kind; `where` is the path of `object`
/// ("" at the top, else ending in '.').
template<typename T>
void readFieldInto(const nlohmann::json& object, const char* key, T& value, const std::string& where = {})
{
    try {
        readMemberInto(object, key, value);
    } catch (const nlohmann::json::type_error&) {
        const auto it = object.find(key);
        throw WrongKind(where + key, expectedKind<T>(), it == object.end() ? object : *it);
    }
}

/// Where the first string (or object key) that is not UTF-8 sits, as a path of keys and
/// indices ("entities[3].name"); nullopt when every string is UTF-8. Walks with a stack.
std::optional<std::string> findNonUtf8String(const nlohmann::json& document);

/// Where the first number that is not finite sits, as `findNonUtf8String` spells paths; nullopt
/// when every number is finite. A text writer would print such a number as `null`, which no
/// reader takes back.
std::optional<std::string> findNonFiniteNumber(const nlohmann::json& document);

/// `document` as text (`indent` as the library's `dump` takes it), or a message naming the path of
/// the first non-finite number or the library's error (text that is not UTF-8). Writers of
/// documents serialise through this, so nothing they write is refused by its reader.
Result<std::string> dumpDocument(const nlohmann::json& document, int indent = -1);

} // namespace Solvarin::DocumentValues
