#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace Solvarin {

class Texture2D;
class TextureLoader;

/// The diagnostic redirect of matching lightmap paths to one raw lightmap file.
struct StaticLightingOverride {
    std::string overridePath;
    std::string match;
    bool enabled = false;

    /// Enabled only when both values are non-empty and `path` names an
    /// existing regular file; otherwise both strings stay empty.
    static StaticLightingOverride make(const char* path, const char* match);
    /// The process's configuration: SOLVARIN_RAW_LIGHTMAP_OVERRIDE_PATH and
    /// SOLVARIN_RAW_LIGHTMAP_OVERRIDE_MATCH read on first use, never again.
    static const StaticLightingOverride& process();
    /// `overridePath` for a matching path (case-sensitive substring; an empty
    /// match matches all) while enabled, else `path`.
    const std::string& effectivePath(const std::string& path) const;
};

/// The renderer's cache of baked lightmaps, directional lightmaps and
/// shadowmasks by path and encoding. A texture is handed out at once and its
/// data arrives through the loader's residency worker. Engine thread only.
class StaticLightingTextures {
public:
    /// The loader tier of a requested quality: -3 follows `setting` (clamped
    /// to 0..3), others are clamped to -2..3.
    static int tierFor(int quality, int setting);

    /// The shared texture of `path` in the given encoding, asking for
    /// residency at the quality's tier while it has no GPU texture. Null
    /// without a loader, for an empty path or for one marked unreadable.
    std::shared_ptr<Texture2D> resolve(TextureLoader* loader, const StaticLightingOverride& redirect,
        const std::string& path, bool srgb, int quality, int setting);
    /// The shared texture of `path` in the given encoding, made when missing, with no residency request (its
    /// caller loads it at once). Null as for `resolve`.
    std::shared_ptr<Texture2D> entry(
        TextureLoader* loader, const StaticLightingOverride& redirect, const std::string& path, bool srgb);
    /// Keeps `path` (as given, before any redirect) from being resolved again until `invalidate`: a file that
    /// failed to load is not asked for by every draw.
    void markUnreadable(const std::string& path) { unreadable.insert(path); }
    bool isUnreadable(const std::string& path) const { return unreadable.count(path) != 0; }
    /// Makes the loader forget every cached file, then drops all entries and the unreadable marks.
    void invalidate(TextureLoader* loader);

    /// Master cache by "lin:" or "srgb:" + effective path.
    std::unordered_map<std::string, std::shared_ptr<Texture2D>> staticLightingTextureCache;
    /// Lookups by effective path for each encoding.
    std::unordered_map<std::string, std::shared_ptr<Texture2D>> staticLightingLinearTextures;
    std::unordered_map<std::string, std::shared_ptr<Texture2D>> staticLightingSrgbTextures;
    /// Paths whose files failed to load.
    std::unordered_set<std::string> unreadable;
};

} // namespace Solvarin
