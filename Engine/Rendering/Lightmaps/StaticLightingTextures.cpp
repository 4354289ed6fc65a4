/*
 * Hands out shared texture objects for baked lighting files and remembers which paths failed to
 * load. A request is refused on a missing loader, an empty path or an unreadable mark, then goes
 * through the redirect, the map of its encoding and the master cache; a texture is made only when
 * both miss. `resolve` adds a residency request on top of `entry`, so whoever calls `entry` alone
 * has to load the data. Unreadable marks use the path before the redirect, the maps the path after
 * it.
 */
#include "Rendering/Lightmaps/StaticLightingTextures.h"

#include "Rendering/Textures/Texture2D.h"
#include "Rendering/Textures/TextureLoader.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>

namespace Solvarin {

StaticLightingOverride StaticLightingOverride::make(const char* path, const char* match)
{
    StaticLightingOverride config;
    if (!path || !*path || !match || !*match)
        return config;
    // With an error code the query does not throw; a path that cannot be examined counts as no
    // file.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec))
        return config;
    config.overridePath = path;
    config.match = match;
    config.enabled = true;
    return config;
}

const StaticLightingOverride& StaticLightingOverride::process()
{
    static const StaticLightingOverride s_config
        = make(std::getenv("SOLVARIN_RAW_LIGHTMAP_OVERRIDE_PATH"), std::getenv("SOLVARIN_RAW_LIGHTMAP_OVERRIDE_MATCH"));
    return s_config;
}

const std::string& StaticLightingOverride::effectivePath(const std::string& path) const
{
    if (enabled && (match.empty() || path.find(match) != std::string::npos))
        return overridePath;
    return path;
}

int StaticLightingTextures::tierFor(int quality, int setting)
{
    // Tested before the clamp, which would turn -3 into -2. With a setting of 5, quality -3 gives
    // tier 3, while quality -7 gives -2.
    if (quality == -3)
        return std::clamp(setting, 0, 3);
    return std::clamp(quality, -2, 3);
}

std::shared_ptr<Texture2D> StaticLightingTextures::resolve(TextureLoader* loader,
    const StaticLightingOverride& redirect, const std::string& path, bool srgb, int quality, int setting)
{
    const std::shared_ptr<Texture2D> texture = entry(loader, redirect, path, srgb);
    // A still-loading texture follows the latest request's tier.
    if (texture && !texture->handle)
        loader->requestResidency(texture, tierFor(quality, setting), srgb, false, false, true);
    return texture;
}

std::shared_ptr<Texture2D> StaticLightingTextures::entry(
    TextureLoader* loader, const StaticLightingOverride& redirect, const std::string& path, bool srgb)
{
    if (!loader || path.empty() || unreadable.count(path))
        return nullptr;
    const std::string& effective = redirect.effectivePath(path);
    auto& byPath = srgb ? staticLightingSrgbTextures : staticLightingLinearTextures;
    if (const auto found = byPath.find(effective); found != byPath.end())
        return found->second;

    const std::string key = (srgb ? "srgb:" : "lin:") + effective;
    if (const auto cached = staticLightingTextureCache.find(key); cached != staticLightingTextureCache.end()) {
        byPath[effective] = cached->second;
        return cached->second;
    }
    auto texture = std::make_shared<Texture2D>();
    texture->setPath(effective);
    texture->srgb = srgb ? 1 : 0;
    texture->updateDebugRegistry();
    // No valid tier, so the first request always counts as new work.
    texture->residentQuality = -3;
    texture->updateDebugRegistry();
    staticLightingTextureCache.emplace(key, texture);
    byPath.emplace(effective, texture);
    return texture;
}

void StaticLightingTextures::invalidate(TextureLoader* loader)
{
    if (loader)
        for (const auto& entry : staticLightingTextureCache) {
            // Only the first colon ends the encoding prefix, so a path with its own colon stays
            // whole: "lin:C:/a.exr" gives "C:/a.exr".
            const size_t colon = entry.first.find(':');
            if (colon != std::string::npos && colon + 1 < entry.first.size())
                loader->invalidateTexture(entry.first.substr(colon + 1));
        }
    // This drops the cache's own references; a texture still held elsewhere lives until its last
    // holder lets go.
    staticLightingTextureCache.clear();
    staticLightingLinearTextures.clear();
    staticLightingSrgbTextures.clear();
    unreadable.clear();
}

} // namespace Solvarin
