/*
 * Converts between JSON dictionaries and the import option structs. Each constructor starts from
 * the header's field defaults and passes its fields to the `read` overload chosen by the field's
 * type, which writes only when `numberEntry` finds a usable entry. `toDictionary` writes the same
 * keys the constructor reads, so a key must change in both.
 */
#include "UI/Assets/ImportOptions.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <limits>

namespace Solvarin {

namespace {

/// The entry when it is a number or a flag (what converts to a number object); none for text and others.
const nlohmann::json* numberEntry(const nlohmann::json& dictionary, const char* key)
{
    // Null, an array or any other non-object counts as having no keys, so every option keeps its
    // default.
    if (!dictionary.is_object())
        return nullptr;
    const auto it = dictionary.find(key);
    if (it == dictionary.end() || !(it->is_number() || it->is_boolean()))
        return nullptr;
    return &*it;
}

void read(const nlohmann::json& dictionary, const char* key, double& field)
{
    if (const nlohmann::json* entry = numberEntry(dictionary, key))
        field = entry->is_boolean() ? (entry->get<bool>() ? 1.0 : 0.0) : entry->get<double>();
}

void read(const nlohmann::json& dictionary, const char* key, bool& field)
{
    // Any number but zero is true: 0.5 and -1 set the flag, 0.0 clears it.
    if (const nlohmann::json* entry = numberEntry(dictionary, key))
        field = entry->is_boolean() ? entry->get<bool>() : entry->get<double>() != 0.0;
}

/// Integer value of the number, saturated: a double such as 1e300 has none of its own.
void read(const nlohmann::json& dictionary, const char* key, int64_t& field)
{
    const nlohmann::json* entry = numberEntry(dictionary, key);
    if (!entry)
        return;
    if (entry->is_boolean()) {
        field = entry->get<bool>() ? 1 : 0;
    } else if (entry->is_number_integer()) {
        // The library counts unsigned values as integers too. One above the signed maximum, such
        // as 9223372036854775808, becomes 9223372036854775807 rather than turning negative.
        field = entry->is_number_unsigned()
            ? static_cast<int64_t>(std::min<uint64_t>(entry->get<uint64_t>(), std::numeric_limits<int64_t>::max()))
            : entry->get<int64_t>();
    } else {
        const double value = entry->get<double>();
        // Just under 2^63 (about 9.223e18), so the cast stays in range; 1e300 gives
        // 9200000000000000000.
        constexpr double kLimit = 9.2e18;
        // NaN would pass through the clamp and has no integer value, hence the separate test.
        // Fractions are cut toward zero: 2048.9 gives 2048.
        field = std::isnan(value) ? 0 : static_cast<int64_t>(std::clamp(value, -kLimit, kLimit));
    }
}

} // namespace

ModelImportOptions::ModelImportOptions(const nlohmann::json& dictionary)
{
    read(dictionary, "scale", scale);
    read(dictionary, "flipUVs", flipUVs);
    read(dictionary, "onlyLOD0", onlyLOD0);
    read(dictionary, "mergeStaticMeshes", mergeStaticMeshes);
    read(dictionary, "preserveNodeHierarchy", preserveNodeHierarchy);
}

nlohmann::json ModelImportOptions::toDictionary() const
{
    return {{"scale", scale}, {"flipUVs", flipUVs}, {"onlyLOD0", onlyLOD0}, {"mergeStaticMeshes", mergeStaticMeshes},
        {"preserveNodeHierarchy", preserveNodeHierarchy}};
}

TextureImportOptions::TextureImportOptions(const nlohmann::json& dictionary)
{
    read(dictionary, "srgb", srgb);
    read(dictionary, "generateMipmaps", generateMipmaps);
    read(dictionary, "flipY", flipY);
    read(dictionary, "maxSize", maxSize);
    read(dictionary, "normalMap", normalMap);
}

nlohmann::json TextureImportOptions::toDictionary() const
{
    return {{"srgb", srgb}, {"generateMipmaps", generateMipmaps}, {"flipY", flipY}, {"maxSize", maxSize},
        {"normalMap", normalMap}};
}

HdriImportOptions::HdriImportOptions(const nlohmann::json& dictionary)
{
    read(dictionary, "flipY", flipY);
    read(dictionary, "maxSize", maxSize);
}

nlohmann::json HdriImportOptions::toDictionary() const
{
    return {{"flipY", flipY}, {"maxSize", maxSize}};
}

} // namespace Solvarin
