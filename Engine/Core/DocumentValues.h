#pragma once

// Number and text rules shared by every document reader: a value read from a file
// must be one its writer can write back, so a document that loads also saves.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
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

/// The value as `Int` when it is a JSON integer within [low, high]; nullopt for fractions,
/// floating-point values, booleans, other kinds and integers outside the range.
template<typename Int>
std::optional<Int> exactInteger(const nlohmann::json& value, Int low = std::numeric_limits<Int>::lowest(),
    Int high = std::numeric_limits<Int>::max())
{
    static_assert(std::is_integral_v<Int> && sizeof(Int) <= 8);
    if (value.is_number_unsigned()) {
        const uint64_t number = value.get<uint64_t>();
        if (high < 0 || number > static_cast<uint64_t>(high)
            || (low > 0 && number < static_cast<uint64_t>(low)))
            return std::nullopt;
        return static_cast<Int>(number);
    }
    if (value.is_number_integer()) {
        const int64_t number = value.get<int64_t>();
        if constexpr (std::is_unsigned_v<Int>) {
            if (number < 0 || static_cast<uint64_t>(number) < static_cast<uint64_t>(low)
                || static_cast<uint64_t>(number) > static_cast<uint64_t>(high))
                return std::nullopt;
        } else if (number < static_cast<int64_t>(low) || number > static_cast<int64_t>(high)) {
            return std::nullopt;
        }
        return static_cast<Int>(number);
    }
    return std::nullopt;
}

/// The rule of readers that saturate: any number truncated toward zero and saturated into
/// `Int`'s range (converting an out-of-range double directly is undefined); booleans convert.
/// Nullopt for NaN. Other kinds raise the library's type error.
template<typename Int> std::optional<Int> saturatedInteger(const nlohmann::json& value)
{
    static_assert(std::is_integral_v<Int> && sizeof(Int) <= 4);
    constexpr int64_t lo = std::numeric_limits<Int>::lowest();
    constexpr int64_t hi = std::numeric_limits<Int>::max();
    if (value.is_number_float()) {
        const double number = std::trunc(value.get<double>());
        if (std::isnan(number))
            return std::nullopt;
        return static_cast<Int>(std::fmin(std::fmax(number, double(lo)), double(hi)));
    }
    if (value.is_number_unsigned())
        return static_cast<Int>(std::min<uint64_t>(value.get<uint64_t>(), static_cast<uint64_t>(hi)));
    if (value.is_number_integer())
        return static_cast<Int>(std::clamp<int64_t>(value.get<int64_t>(), lo, hi));
    return value.get<Int>();
}

/// Where the first string (or object key) that is not UTF-8 sits, as a path of keys and
/// indices ("entities[3].name"); nullopt when every string is UTF-8. Walks with a stack.
std::optional<std::string> findNonUtf8String(const nlohmann::json& document);

} // namespace Solvarin::DocumentValues
