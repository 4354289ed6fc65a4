#pragma once

#include "Baker/BakeCommon.h"
#include "Core/Json/JsonInteger.h"

#include <nlohmann/json.hpp>

#include <initializer_list>
#include <istream>
#include <limits>
#include <optional>
#include <string>
#include <type_traits>

namespace Solvarin::Baker {

/// The value of `key` in `object` as a T, or `fallback` when the key is absent.
template<typename T> T optionalValue(const nlohmann::json& object, const char* key, T fallback)
{
    static_assert(!std::is_integral_v<T> || std::is_same_v<T, bool>, "integers are read with integerMember");
    auto it = object.find(key);
    return it == object.end() ? fallback : it->get<T>();
}

/// The integer member `key` of `object`: a JSON integer within [low, high], or `fallback` when absent
/// (refused without one). Anything else fails with `where` + "<key> is missing" or "<key> must be an integer
/// ...".
template<typename Int>
Int integerMember(const nlohmann::json& object, const char* key, const std::string& where,
    std::optional<Int> fallback = std::nullopt, Int low = std::numeric_limits<Int>::lowest(),
    Int high = std::numeric_limits<Int>::max())
{
    const DocumentValues::IntegerField<Int> field
        = DocumentValues::integerField<Int>(object, key, low, high, fallback);
    if (!field.ok())
        fail(where + field.problem);
    return field.value;
}

/// The deepest nesting of arrays and objects the baker takes from a file, as the engine's readers.
constexpr int kMaxDepth = 512;

/// The JSON document in `in`: the library's parse, stopped at the first array or object past `kMaxDepth`
/// levels with `where` + "the document nests deeper than 512 levels". A syntax error raises the library's.
inline nlohmann::json parseDocument(std::istream& in, const std::string& where)
{
    const nlohmann::json::parser_callback_t limit = [&where](int depth, nlohmann::json::parse_event_t event,
                                                        nlohmann::json&) {
        // The depth given at a start is that of the value's parent.
        const bool start = event == nlohmann::json::parse_event_t::object_start
            || event == nlohmann::json::parse_event_t::array_start;
        if (start && depth >= kMaxDepth)
            fail(where + "the document nests deeper than " + std::to_string(kMaxDepth) + " levels");
        return true;
    };
    return nlohmann::json::parse(in, limit);
}

/// True when `value` equals one of the `allowed` spellings.
inline bool oneOf(const std::string& value, std::initializer_list<const char*> allowed)
{
    for (const char* a : allowed)
        if (value == a)
            return true;
    return false;
}

} // namespace Solvarin::Baker
