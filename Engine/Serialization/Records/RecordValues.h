#pragma once

// Internal to the component record readers: small value rules several records share. Not installed.

#include "Assets/AssetDatabase.h"
#include "Core/Json/DocumentValues.h"
#include "Core/Math/Vector2.h"
#include "Core/Math/Vector3.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <type_traits>

#include <nlohmann/json.hpp>

namespace Solvarin::SceneSerialization::RecordValues {

// fmax/fmin rather than std::max/clamp so a NaN read from a binary document
// lands on the lower bound instead of slipping through; infinity stops at the
// largest float, which a text document can hold.
inline float atLeastZero(float value)
{
    return std::fmin(std::fmax(value, 0.0f), std::numeric_limits<float>::max());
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

/// A key read by the records' rule: an integer field takes a number cut toward zero into its range
/// and a float field a value finite as a float; any other number keeps `current`. Other kinds
/// convert as `record.value` does (or raise its type error).
template<typename T> T readChecked(const nlohmann::json& record, const char* key, T current)
{
    return DocumentValues::readConverted(record, key, std::move(current));
}

/// A float key: absent, or not finite as a float, keeps `current`.
inline float readFloat(const nlohmann::json& record, const char* key, float current)
{
    const nlohmann::json* value = find(record, key);
    if (!value)
        return record.value(key, current);
    return DocumentValues::readFloat(*value, current);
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
    const auto x = DocumentValues::finiteFloat(value[0]);
    const auto y = DocumentValues::finiteFloat(value[1]);
    return x && y ? Math::Vector2(*x, *y) : current;
}

} // namespace Solvarin::SceneSerialization::RecordValues
