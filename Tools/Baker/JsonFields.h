#pragma once

#include <nlohmann/json.hpp>

#include <initializer_list>
#include <string>

namespace Solvarin::Baker {

/// The value of `key` in `object` as a T, or `fallback` when the key is absent.
template<typename T> T optionalValue(const nlohmann::json& object, const char* key, T fallback)
{
    auto it = object.find(key);
    return it == object.end() ? fallback : it->get<T>();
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
