#pragma once

// Internal to the component record readers: small value rules several records share. Not installed.

#include "Assets/AssetDatabase.h"
#include "Core/Math/Vector2.h"
#include "Core/Math/Vector3.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include <nlohmann/json.hpp>

namespace Solvarin::SceneSerialization::RecordValues {

// fmax/fmin rather than std::max/clamp so a NaN read from a binary document
// lands on the lower bound instead of slipping through.
inline float atLeastZero(float value)
{
    return std::fmax(value, 0.0f);
}

inline float clampTo(float value, float low, float high)
{
    return std::fmin(std::fmax(value, low), high);
}

/// The member `key` of an object; null when absent or when `object` is not an object (its first plain
/// read then raises the type error).
inline const nlohmann::json* find(const nlohmann::json& object, const char* key)
{
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

/// The member, or a null value when absent.
inline const nlohmann::json& memberOrNull(const nlohmann::json& record, const char* key)
{
    static const nlohmann::json s_null;
    const nlohmann::json* value = find(record, key);
    return value ? *value : s_null;
}

/// An integer key. Integers convert as the JSON library converts them; a
/// fractional or out-of-range number is clamped into the type's range first,
/// since converting it directly is undefined.
template<typename Int> Int readInteger(const nlohmann::json& record, const char* key, Int current)
{
    const nlohmann::json* value = find(record, key);
    if (!value || !value->is_number_float())
        return record.value(key, current);
    const double number = value->get<double>();
    if (std::isnan(number))
        return current;
    return Int(std::clamp(
        number, double(std::numeric_limits<Int>::lowest()), double(std::numeric_limits<Int>::max())));
}

inline Math::Vector3 atLeast(const Math::Vector3& v, float floor)
{
    return {std::max(v.x, floor), std::max(v.y, floor), std::max(v.z, floor)};
}

inline Math::Vector3 absAtLeast(const Math::Vector3& v, float floor)
{
    return {
        std::max(std::fabs(v.x), floor), std::max(std::fabs(v.y), floor), std::max(std::fabs(v.z), floor)};
}

/// An asset reference that says nothing: null, or an empty object or array.
inline bool emptyReference(const nlohmann::json& ref)
{
    return ref.is_null() || ((ref.is_object() || ref.is_array()) && ref.empty());
}

/// Resolved against the asset registry; empty stays empty.
inline std::string resolveAssetPath(const std::string& path)
{
    return AssetDatabase::getInstance().resolvePath(path);
}

/// Applies the record `key` of `components` to the entity's `T`, added when missing.
template<typename T, typename E, typename Apply>
void readRecord(E& entity, const nlohmann::json& components, const char* key, Apply&& apply)
{
    if (const nlohmann::json* record = find(components, key))
        apply(*entity.template addComponent<T>(), *record);
}

/// Records read two-element arrays themselves: shorter ones, or other kinds, keep `current`.
inline Math::Vector2 readVec2(const nlohmann::json& value, const Math::Vector2& current)
{
    if (!value.is_array() || value.size() < 2)
        return current;
    return {value[0].get<float>(), value[1].get<float>()};
}

} // namespace Solvarin::SceneSerialization::RecordValues
