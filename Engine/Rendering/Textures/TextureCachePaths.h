#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace Solvarin {

/// The parts of a cooked texture variant name: KEY_colour_flip_normal_VERSION.ktx2.
struct TextureCacheVariant {
    /// Asset GUID, or "path_" followed by a path hash.
    std::string key;
    /// Cache version tag after the last underscore ("v3a" for current files).
    std::string version;
    bool srgb = false;
    bool flip = false;
    bool normalMap = false;
};

/// "_" + ("srgb"|"linear") + ("_flip"|"_noflip") + ("_nrm"|"_std").
std::string BuildTextureVariantSuffix(bool srgb, bool flip, bool normalMap);

/// Recognises a cooked variant name in the file-name component of `path`.
/// Returns false for anything else (out is then unspecified).
bool ParseTextureCacheVariantPath(const std::string& path, TextureCacheVariant& out);

/// Re-targets a cooked texture path into `libraryPath`/ImportCache (or the
/// folder of `path` when the library path is empty) and to the requested
/// variant; legacy "_v2b" names become "_v3a". Returns `path` unchanged when it
/// is not a cooked texture name.
std::string RemapTextureCacheVariantPath(
    const std::string& path, bool srgb, bool flip, bool normalMap, const std::string& libraryPath);

/// FNV-1a 64-bit of the bytes of `text`, as 16 lower-case hex digits.
std::string HashPathStable(std::string_view text);

/// Weakly canonical form of `path`; `path` itself when the file system fails;
/// empty for an empty input. Never throws.
std::string CanonicalizePathIfPossible(const std::string& path);

/// True for exactly 16 hexadecimal digits (either case): the text form of an
/// asset GUID, the only GUID form allowed into a cache file name.
bool IsTextureCacheGuid(std::string_view text);

/// True for a cache key that may name a file in the import cache: an asset
/// GUID (see IsTextureCacheGuid) or "path_" followed by 16 lower-case hex digits.
bool IsTextureCacheKey(std::string_view key);

/// Cache file name KEY + suffix + "_" + tail + ".ktx2" for a cooked variant
/// ("_v3a" for current files); empty when the key is not a valid cache key or
/// the tail is not 1 to 16 letters and digits, so content can never name a
/// file outside the cache folder.
std::optional<std::string> BuildTextureCacheFileName(
    std::string_view key, bool srgb, bool flip, bool normalMap, std::string_view tail = "v3a");

/// `libraryPath`/ImportCache/ + BuildTextureCacheFileName(...); empty when the
/// library path is empty or the key is refused.
std::optional<std::string> BuildTextureCachePath(
    const std::string& libraryPath, std::string_view key, bool srgb, bool flip, bool normalMap);

} // namespace Solvarin
