/*
 * Finds, cooks and loads KTX2 files for images embedded in models, whose keys are a model path
 * followed by the marker and the image's name. The key is first made independent of the project
 * folder, then hashed into a cache file name. One loader method only looks for an existing cooked
 * file and needs no pixels; the other takes decoded pixels and can also encode them through a
 * temporary PNG. Both remember a loaded texture in the shared weak cache.
 */
#include "Rendering/Textures/TextureLoader.h"

#include "Assets/AssetDatabase.h"
#include "Assets/Textures/BasisuEncoder.h"
#include "Assets/Images/PngWriter.h"
#include "Core/Log.h"
#include "Rendering/Textures/Texture2D.h"
#include "Rendering/Textures/TextureCachePaths.h"
#include "Rendering/Textures/TextureLoaderDetail.h"

#include <filesystem>

namespace Solvarin {

namespace fs = std::filesystem;

namespace {

std::string importCacheFolder()
{
    // An empty library path gives an empty folder, and the path builders below pass that on as an
    // empty result, which the loader methods take as "no cooked file possible".
    const std::string& library = AssetDatabase::getInstance().getLibraryPath();
    return library.empty() ? std::string() : (fs::path(library) / "ImportCache").string();
}

std::string yesNo(bool value)
{
    return value ? "yes" : "no";
}

// Used for debug lines only. It looks at the disk alone, so a cache held in the content pak can be
// logged as cacheExists=no and valid=yes.
bool existsOnDisk(const std::string& path)
{
    std::error_code ec;
    return !path.empty() && fs::exists(path, ec);
}

} // namespace

// Only the part before the marker is rewritten. With root /proj, a model that canonicalizes to
// /proj/models/a.glb turns the key into models/a.glb#embedded:0. Keys without the marker, or with
// nothing before it, come back unchanged.
std::string NormalizeEmbeddedCacheKey(const std::string& key)
{
    const size_t marker = key.find(kEmbeddedMarker);
    if (marker == std::string::npos || marker == 0)
        return key;
    std::string model = CanonicalizePathIfPossible(key.substr(0, marker));
    const std::string& root = AssetDatabase::getInstance().getRootPath();
    if (!root.empty()) {
        // Relative to the project root, so the same project opened from
        // another folder cooks to the same names.
        std::error_code ec;
        const fs::path relative = fs::relative(model, root, ec);
        // When no relative path can be formed, the canonical path stays in the key.
        if (!ec && !relative.empty())
            model = relative.string();
    }
    return model + key.substr(marker);
}

std::string ExtractEmbeddedSourcePath(const std::string& key)
{
    const size_t marker = key.find(kEmbeddedMarker);
    if (marker == std::string::npos || marker == 0)
        return {};
    return CanonicalizePathIfPossible(key.substr(0, marker));
}

std::string GetEmbeddedKtx2CachePath(const std::string& key, bool srgb, bool normalMap)
{
    const std::string folder = importCacheFolder();
    if (folder.empty()) {
        LogKtx2Debug("LibraryPath empty, cannot cache embedded texture " + key);
        return {};
    }
    // The variant suffix is hashed with the key, so sRGB, linear and normal map uses of one image
    // get separate files. Changing the suffix or the normalization changes the names, and files
    // cooked earlier are no longer found.
    const std::string hash
        = HashPathStable(NormalizeEmbeddedCacheKey(key) + BuildTextureVariantSuffix(srgb, false, normalMap));
    return (fs::path(folder) / ("embedded_" + hash + "_v3a.ktx2")).string();
}

// The name depends on the key alone, so all variants of one image share this temporary file. Two
// cooks of the same key must therefore not overlap.
std::string GetEmbeddedTempSourcePath(const std::string& key)
{
    const std::string folder = importCacheFolder();
    if (folder.empty())
        return {};
    return (fs::path(folder) / "EmbeddedSources"
        / ("embedded_" + HashPathStable(NormalizeEmbeddedCacheKey(key)) + ".png"))
        .string();
}

// Lets a caller try for a texture before decoding any pixels. It never encodes; null means that no
// cooked texture could be loaded.
std::shared_ptr<Texture2D> TextureLoader::loadEmbeddedCookedTexture(
    const std::string& key, bool srgb, bool normalMap)
{
    if (!m_Device || key.empty() || key.find(kEmbeddedMarker) == std::string::npos)
        return nullptr;
    const std::string cacheKey = BuildTextureLoadCacheKey(key, srgb, false, normalMap);
    if (auto cached = cachedTexture(cacheKey))
        return cached;
    // The switch is tested after the memory cache, so a texture that is still alive is returned
    // even with KTX2 turned off.
    if (isKtx2Disabled())
        return nullptr;
    const std::string cachePath = GetEmbeddedKtx2CachePath(key, srgb, normalMap);
    if (cachePath.empty())
        return nullptr;
    std::string source = ExtractEmbeddedSourcePath(key);
    // The key then stands in as the source. If no file has that name, its time is unknown and
    // IsCacheValid accepts any cache file that exists.
    if (source.empty())
        source = key;
    const bool valid = IsCacheValid(source, cachePath);
    LogKtx2Debug("Embedded direct cache lookup key=" + NormalizeEmbeddedCacheKey(key) + " cache=" + cachePath
        + " source=" + source + " valid=" + yesNo(valid));
    if (valid) {
        auto texture = loadKTX2Texture(cachePath, srgb, key);
        if (texture)
            rememberTexture(cacheKey, texture);
        return texture;
    }
    if (requiresCookedTextures())
        Log::error(
            "TextureLoader", "Cooked embedded KTX2 texture required but missing or stale cache for: " + key);
    return nullptr;
}

// A null result has two meanings, told apart by failed: false lets createTextureFromRGBA8 go on to
// an uncompressed upload, true makes it give up. The pixels must hold width * height * 4 bytes.
std::shared_ptr<Texture2D> TextureLoader::loadOrCookEmbedded(const std::string& key, const uint8_t* pixels,
    int width, int height, bool srgb, bool flipY, bool normalMap, bool& failed)
{
    failed = false;
    const std::string cachePath = GetEmbeddedKtx2CachePath(key, srgb, normalMap);
    if (cachePath.empty())
        return nullptr;
    std::string source = ExtractEmbeddedSourcePath(key);
    if (source.empty())
        source = key;
    const bool valid = IsCacheValid(source, cachePath);
    LogKtx2Debug("Embedded cache lookup key=" + NormalizeEmbeddedCacheKey(key) + " cache=" + cachePath
        + " source=" + source + " cacheExists=" + yesNo(existsOnDisk(cachePath))
        + " sourceExists=" + yesNo(existsOnDisk(source)) + " valid=" + yesNo(valid));
    const std::string cacheKey = BuildTextureLoadCacheKey(key, srgb, flipY, normalMap);
    if (valid) {
        LogKtx2Debug("Using cached embedded KTX2 " + cachePath);
        // A cache file that is valid by time but does not load is not final: control falls through
        // and the image is cooked again, unless cooked textures are required.
        if (auto texture = loadKTX2Texture(cachePath, srgb, key)) {
            rememberTexture(cacheKey, texture);
            return texture;
        }
    }
    if (requiresCookedTextures()) {
        Log::error(
            "TextureLoader", "Cooked embedded KTX2 texture required but missing or stale cache for: " + key);
        failed = true;
        return nullptr;
    }
    const std::string temp = GetEmbeddedTempSourcePath(key);
    if (!temp.empty() && WriteRGBA8PNG(temp, pixels, width, height)) {
        // The pixels are already flipped: the encoder is never asked to flip.
        const bool ok = EncodeKtx2WithBasisuCLI(temp, cachePath, srgb, normalMap, false);
        std::error_code ec;
        // The PNG is removed whether or not the encode succeeded, and a failure to remove it is
        // ignored because the cooked file does not depend on it.
        fs::remove(temp, ec);
        LogKtx2Debug("Embedded encode result for " + key + " = " + (ok ? "ok" : "fail"));
        if (ok) {
            if (auto texture = loadKTX2Texture(cachePath, srgb, key)) {
                rememberTexture(cacheKey, texture);
                return texture;
            }
        }
    } else {
        LogKtx2Debug("Failed to write temporary embedded source for " + key);
    }
    return nullptr;
}

} // namespace Solvarin
