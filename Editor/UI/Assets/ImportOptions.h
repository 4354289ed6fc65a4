#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstdint>

namespace Solvarin {

/// A model's import options; the defaults are what a dictionary without the keys gives.
struct ModelImportOptions {
    double scale = 1.0;
    bool flipUVs = false;
    bool onlyLOD0 = false;
    bool mergeStaticMeshes = false;
    bool preserveNodeHierarchy = false;

    ModelImportOptions() = default;
    /// Each field from its key when the entry is a number or a flag; anything else keeps the default.
    explicit ModelImportOptions(const nlohmann::json& dictionary);
    /// "scale", "flipUVs", "onlyLOD0", "mergeStaticMeshes", "preserveNodeHierarchy".
    nlohmann::json toDictionary() const;
    bool operator==(const ModelImportOptions&) const = default;
};

/// A texture's import options.
struct TextureImportOptions {
    bool srgb = true;
    bool generateMipmaps = true;
    bool flipY = false;
    int64_t maxSize = 4096;
    bool normalMap = false;

    TextureImportOptions() = default;
    explicit TextureImportOptions(const nlohmann::json& dictionary);
    /// "srgb", "generateMipmaps", "flipY", "maxSize", "normalMap".
    nlohmann::json toDictionary() const;
    bool operator==(const TextureImportOptions&) const = default;
};

/// An HDRI's import options.
struct HdriImportOptions {
    bool flipY = false;
    int64_t maxSize = 2048;

    HdriImportOptions() = default;
    explicit HdriImportOptions(const nlohmann::json& dictionary);
    /// "flipY" and "maxSize".
    nlohmann::json toDictionary() const;
    bool operator==(const HdriImportOptions&) const = default;
};

} // namespace Solvarin
