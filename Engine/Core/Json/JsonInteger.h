#pragma once

// Integers read from documents. A number converts only once it is known to be a JSON integer
// (or, where a reader allows it, a whole float) inside the field's range: converting first, as
// `get<int>()` on 1e300 does, is undefined behaviour. Header-only and needing nothing but the
// JSON library, so that the offline baker, which builds without the runtime, reads with it too.

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <type_traits>

#include <nlohmann/json.hpp>

namespace Solvarin::DocumentValues {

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

/// Why an integer field was refused.
enum class IntegerFault { None, Missing, NotInteger, OutOfRange };

/// Whether a whole floating-point number (2.0) counts as the integer it equals: refused, or
/// accepted by readers that follow a decoder which takes it.
enum class WholeFloats { Refused, Accepted };

/// An integer field as read: the value, or why it was refused and that reason in words.
template<typename Int> struct IntegerField {
    Int value {};
    IntegerFault fault = IntegerFault::None;
    /// "<key> is missing", "<key> must be an integer, not <what>" or "<key> must be an integer
    /// from <low> to <high>, not <value>"; empty when read.
    std::string problem;

    bool ok() const { return fault == IntegerFault::None; }
};

namespace IntegerDetail {

// What the value is, for a refusal: numbers as written, other kinds by name (no text of a string,
// which need not be UTF-8).
inline std::string describe(const nlohmann::json& value)
{
    switch (value.type()) {
    case nlohmann::json::value_t::number_float:
        // Only binary documents hold these; text would print them as null.
        return std::isfinite(value.get<double>()) ? value.dump() : "a number that is not finite";
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
        return value.dump();
    case nlohmann::json::value_t::string:
        return "a string";
    case nlohmann::json::value_t::boolean:
        return "a boolean";
    case nlohmann::json::value_t::null:
        return "null";
    case nlohmann::json::value_t::array:
        return "an array";
    case nlohmann::json::value_t::object:
        return "an object";
    default:
        return "binary data";
    }
}

// The whole float `number` as an Int within [low, high]. The type's own range is tested before
// the conversion; its bounds are powers of two (or one less, exact below 64 bits) as doubles.
template<typename Int> std::optional<Int> wholeFloat(double number, Int low, Int high)
{
    if (!std::isfinite(number) || std::trunc(number) != number)
        return std::nullopt;
    constexpr double half = static_cast<double>(uint64_t(1) << (8 * sizeof(Int) - 1));
    constexpr double below = std::is_signed_v<Int> ? -half : 0.0;
    constexpr double past = std::is_signed_v<Int> ? half : 2.0 * half;
    if (number < below || number >= past)
        return std::nullopt;
    const Int converted = static_cast<Int>(number);
    if (converted < low || converted > high)
        return std::nullopt;
    return converted;
}

} // namespace IntegerDetail

/// The value as `Int` by ordinary conversion, as readers whose integer fields take any number do: a
/// JSON integer within [low, high], or a finite floating-point number cut toward zero (2.7 is 2,
/// -0.5 and -0.0 are 0) whose whole part lies within [low, high]. Nullopt for booleans, other kinds,
/// numbers that are not finite and values outside the range (1e300 in a 32-bit field), whose
/// conversion would be undefined.
template<typename Int>
std::optional<Int> cutInteger(const nlohmann::json& value, Int low = std::numeric_limits<Int>::lowest(),
    Int high = std::numeric_limits<Int>::max())
{
    if (value.is_number_float()) {
        const double number = value.get<double>();
        if (!std::isfinite(number))
            return std::nullopt;
        return IntegerDetail::wholeFloat<Int>(std::trunc(number), low, high);
    }
    return exactInteger<Int>(value, low, high);
}

/// `cutInteger` with a boolean as 0 or 1 (true is 1), as the JSON library's own conversion reads it: the
/// rule of documents whose integer keys take any number and booleans, such as scenes.
template<typename Int>
std::optional<Int> convertedInteger(const nlohmann::json& value, Int low = std::numeric_limits<Int>::lowest(),
    Int high = std::numeric_limits<Int>::max())
{
    if (value.is_boolean())
        return exactInteger<Int>(nlohmann::json(value.get<bool>() ? 1 : 0), low, high);
    return cutInteger<Int>(value, low, high);
}

/// `value` read as the integer field `key` (the name its refusal gives): a JSON integer within
/// [low, high] (a whole float too with `WholeFloats::Accepted`), else the fault and its words.
/// Never throws a conversion error.
template<typename Int>
IntegerField<Int> integerValue(const nlohmann::json& value, const std::string& key, Int low, Int high,
    WholeFloats wholeFloats = WholeFloats::Refused)
{
    IntegerField<Int> field;
    if (value.is_number_integer()) {
        if (const auto number = exactInteger<Int>(value, low, high)) {
            field.value = *number;
            return field;
        }
        field.fault = IntegerFault::OutOfRange;
    } else if (value.is_number_float() && wholeFloats == WholeFloats::Accepted) {
        const double number = value.get<double>();
        if (const auto whole = IntegerDetail::wholeFloat<Int>(number, low, high)) {
            field.value = *whole;
            return field;
        }
        field.fault = std::isfinite(number) && std::trunc(number) == number ? IntegerFault::OutOfRange
                                                                            : IntegerFault::NotInteger;
    } else {
        field.fault = IntegerFault::NotInteger;
    }
    field.problem = key + " must be an integer"
        + (field.fault == IntegerFault::OutOfRange
                ? " from " + std::to_string(low) + " to " + std::to_string(high)
                : "")
        + ", not " + IntegerDetail::describe(value);
    return field;
}

/// The member `key` of `object` read by `integerValue`; an absent member (or any member of
/// something that is no object) is `fallback`, or the `Missing` fault without one.
template<typename Int>
IntegerField<Int> integerField(const nlohmann::json& object, const char* key, Int low, Int high,
    std::optional<Int> fallback = std::nullopt, WholeFloats wholeFloats = WholeFloats::Refused)
{
    const auto it = object.find(key);
    if (it == object.end()) {
        IntegerField<Int> field;
        if (fallback) {
            field.value = *fallback;
        } else {
            field.fault = IntegerFault::Missing;
            field.problem = std::string(key) + " is missing";
        }
        return field;
    }
    return integerValue<Int>(*it, key, low, high, wholeFloats);
}

/// `integerField` over the whole range of `Int`.
template<typename Int>
IntegerField<Int> integerField(
    const nlohmann::json& object, const char* key, std::optional<Int> fallback = std::nullopt)
{
    return integerField<Int>(
        object, key, std::numeric_limits<Int>::lowest(), std::numeric_limits<Int>::max(), fallback);
}

} // namespace Solvarin::DocumentValues
