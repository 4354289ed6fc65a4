/*
 * Decides how a texture file gets loaded and where its cooked version lives. A load tries the live
 * texture cache, then a KTX2 file named by the request, then a cooked KTX2 for 8-bit images,
 * encoding one if needed, and last an uncompressed load. The cooked file's name rests on a cache
 * id, found through the asset registry or sidecar files, and its freshness on modification times.
 * The environment switches can turn off the KTX2 steps or forbid anything but cooked files for
 * 8-bit images.
 */
#include "Rendering/Textures/TextureLoader.h"

#include "Assets/AssetDatabase.h"
#include "Assets/Textures/BasisuEncoder.h"
#include "Assets/Images/HdrImage.h"
#include "Assets/PakArchive.h"
#include "Core/EnvironmentSwitches.h"
#include "Core/Files/FileBytes.h"
#include "Core/Log.h"
#include "Core/Json/JsonDocument.h"
#include "Rendering/Textures/Texture2D.h"
#include "Rendering/Textures/TextureCachePaths.h"
#include "Rendering/Textures/TextureLoaderDetail.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>

namespace Solvarin {

namespace fs = std::filesystem;

namespace {

// The length test must come first, since text.end() - n would otherwise point before the start.
// "A.PNG" matches ".png", while "ng" is too short.
bool endsWithNoCase(const std::string& text, const char* suffix)
{
    const size_t n = std::char_traits<char>::length(suffix);
    if (text.size() < n)
        return false;
    return std::equal(text.end() - n, text.end(), suffix, [](char a, char b) {
        // The casts matter for non-ASCII path bytes: where char is signed they are negative, and
        // std::tolower is undefined for such values.
        return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
    });
}

// The "guid" of one sidecar candidate: read from disk when the file exists,
// else from the content pak; anything unreadable counts as no GUID.
std::string sidecarGuid(const fs::path& candidate)
{
    // Sidecar meta files are small; anything larger is not one.
    constexpr size_t kMaxSidecarBytes = 1u << 20;
    std::vector<uint8_t> bytes;
    // A missing, empty or oversized candidate yields an empty string, which lets
    // ResolveTextureCacheId go on to the next one.
    if (!ReadFileBytes(candidate.string(), bytes) || bytes.empty() || bytes.size() > kMaxSidecarBytes)
        return {};
    const std::string text(bytes.begin(), bytes.end());
    const nlohmann::json meta = JsonDocument::parseOrDiscarded(text);
    if (meta.is_discarded() || !meta.is_object())
        return {};
    const auto it = meta.find("guid");
    // The type is checked first because get<std::string>() throws on a number or null, and these
    // helpers must not throw.
    if (it == meta.end() || !it->is_string())
        return {};
    return it->get<std::string>();
}

} // namespace

// For example, "wall.png" as flipped sRGB color gives "wall.png#srgb#flip#std". All three flags
// are in the key because each changes the resulting texture, so two variants of one file can be
// alive at once.
std::string BuildTextureLoadCacheKey(const std::string& path, bool srgb, bool flipY, bool normalMap)
{
    return path + (srgb ? "#srgb" : "#linear") + (flipY ? "#flip" : "#noflip")
        + (normalMap ? "#nrm" : "#std");
}

// Example: a cache written at 10:00 is valid for a source saved at 10:00 or 9:59, and stale for
// one saved at 10:01.
bool IsCacheValid(const std::string& sourcePath, const std::string& cachePath)
{
    std::error_code ec;
    const fs::file_status status = fs::status(cachePath, ec);
    if (ec || !fs::exists(status))
        return PakArchive::contains(cachePath);
    const auto cacheTime = fs::last_write_time(cachePath, ec);
    if (ec)
        return true;
    const auto sourceTime = fs::last_write_time(sourcePath, ec);
    if (ec)
        return true;
    return cacheTime >= sourceTime;
}

bool isKtx2Disabled()
{
    return EnvironmentSwitches::isOn(EnvironmentSwitches::get(&EnvironmentSwitches::disableKtx2));
}

bool isKtx2DebugEnabled()
{
    return EnvironmentSwitches::isOn(EnvironmentSwitches::get(&EnvironmentSwitches::ktx2Debug));
}

bool requiresCookedTextures()
{
    return EnvironmentSwitches::isOn(EnvironmentSwitches::get(&EnvironmentSwitches::requireCookedTextures));
}

void LogKtx2Debug(const std::string& message)
{
    if (isKtx2DebugEnabled())
        Log::error("TextureLoader", "KTX2 debug: " + message);
}

bool isKTX2File(const std::string& path)
{
    return endsWithNoCase(path, ".ktx2");
}

bool isEXRFile(const std::string& path)
{
    return endsWithNoCase(path, ".exr");
}

bool isHDRFile(const std::string& path)
{
    return endsWithNoCase(path, ".hdr");
}

bool isLdrTextureFile(const std::string& path)
{
    for (const char* extension : {".png", ".jpg", ".jpeg", ".tga", ".bmp", ".gif", ".tif", ".tiff"})
        if (endsWithNoCase(path, extension))
            return true;
    return false;
}

namespace {

// A TIFF of float samples is high dynamic range: loaded as half floats, never cooked to 8 bits.
bool isFloatTiffFile(const std::string& path)
{
    // The extension is tested first so that only TIFF files are read from storage here. A TIFF
    // that cannot be read counts as not float and stays on the cooked path.
    if (!endsWithNoCase(path, ".tif") && !endsWithNoCase(path, ".tiff"))
        return false;
    std::vector<uint8_t> bytes;
    return ReadFileBytes(path, bytes, kMaxDecodedImageBytes) && HdrImage::isFloatTiff(bytes);
}

} // namespace

// Gives the same path that loadTexture checks and encodes to, as both build it from
// ResolveTextureCacheId and the same flags. Empty when there is no library or no path can be
// built.
std::string TextureLoader::textureCachePath(const std::string& path, bool srgb, bool flipY, bool normalMap) const
{
    const std::string library = AssetDatabase::getInstance().getLibraryPath();
    if (library.empty())
        return {};
    return BuildTextureCachePath(library, ResolveTextureCacheId(path), srgb, flipY, normalMap).value_or(std::string());
}

// The sources are tried from most to least stable. A GUID keeps the cooked file's name when the
// image is moved, while the final path hash changes with the path. The call can change state, as
// it registers an image for which no GUID was found.
std::string ResolveTextureCacheId(const std::string& path)
{
    AssetDatabase& assets = AssetDatabase::getInstance();
    // Only a well-formed GUID may become part of a file name in the cache.
    std::string guid = assets.getGuidForPath(path);
    if (IsTextureCacheGuid(guid))
        return guid;
    if (!path.empty()) {
        const fs::path source(path);
        const std::string name = source.filename().string();
        const fs::path parent = source.parent_path();
        // The order is the priority: the first candidate with a well-formed GUID wins, so a .smeta
        // file goes before a .meta file beside the same image.
        for (const fs::path& candidate : {fs::path(path + ".smeta"), fs::path(path + ".meta"),
                 parent / (name + ".smeta"), parent / (name + ".meta")}) {
            guid = sidecarGuid(candidate);
            if (IsTextureCacheGuid(guid))
                return guid;
        }
    }
    guid = assets.registerAsset(path, "");
    if (IsTextureCacheGuid(guid))
        return guid;
    LogKtx2Debug("GUID missing, using hashed key for " + path);
    return "path_" + HashPathStable(CanonicalizePathIfPossible(path));
}

// Returns null on failure, with the device and missing-cooked-file cases logged here. Failed loads
// are not remembered, so the next request for the path tries again.
std::shared_ptr<Texture2D> TextureLoader::loadTexture(
    const std::string& path, bool srgb, bool flipY, bool normalMap)
{
    if (!m_Device) {
        Log::error("TextureLoader", "Invalid Metal device, cannot load texture");
        return nullptr;
    }
    const std::string library = AssetDatabase::getInstance().getLibraryPath();
    // The remapped path only decides whether a KTX2 file is loaded directly. The memory key keeps
    // the requested path, so repeated requests match whatever the remapping gives.
    const std::string cooked = RemapTextureCacheVariantPath(path, srgb, flipY, normalMap, library);
    const std::string key = BuildTextureLoadCacheKey(path, srgb, flipY, normalMap);
    if (auto cached = cachedTexture(key))
        return cached;
    // The texture must not be null here, as flipY is written through the pointer; each caller
    // checks first.
    const auto remember = [&](const std::shared_ptr<Texture2D>& texture) {
        texture->flipY = flipY;
        rememberTexture(key, texture);
    };

    const bool ktx2Disabled = isKtx2Disabled();
    if (!ktx2Disabled && isKTX2File(cooked)) {
        LogKtx2Debug("Loading KTX2 source " + cooked);
        auto texture = loadKTX2Texture(cooked, srgb, path);
        if (texture)
            remember(texture);
        // A KTX2 file asked for directly has no fallback.
        return texture;
    }

    // Float TIFFs are kept out because they share their extension with 8-bit ones. They go to
    // loadTextureUncompressed, which tests the content again and keeps the float range.
    if (!ktx2Disabled && isLdrTextureFile(path) && !isFloatTiffFile(path)) {
        std::string cachePath;
        if (library.empty()) {
            LogKtx2Debug("LibraryPath empty, cannot cache " + path);
        } else {
            const std::string id = ResolveTextureCacheId(path);
            cachePath = BuildTextureCachePath(library, id, srgb, flipY, normalMap).value_or(std::string());
        }
        LogKtx2Debug("Cache path for " + path + " = " + cachePath);
        if (!cachePath.empty()) {
            if (IsCacheValid(path, cachePath)) {
                LogKtx2Debug("Using cached KTX2 " + cachePath);
                // If a valid file fails to load, control goes on: an error when cooked textures
                // are required, otherwise a new encode over the same path.
                if (auto texture = loadKTX2Texture(cachePath, srgb, path)) {
                    remember(texture);
                    return texture;
                }
            }
            if (requiresCookedTextures()) {
                Log::error(
                    "TextureLoader", "Cooked KTX2 texture required but missing or stale cache for: " + path);
                return nullptr;
            }
            // A missing source is not sent to the encoder, which would only add its own failure lines to the
            // one the uncompressed load below gives.
            std::error_code missing;
            // The source file is unflipped, so flipY goes to the encoder, unlike embedded images,
            // whose pixels are flipped before they are written.
            const bool ok = fs::exists(path, missing) && EncodeKtx2WithBasisuCLI(path, cachePath, srgb, normalMap, flipY);
            LogKtx2Debug("Encode result for " + path + " = " + (ok ? "ok" : "fail"));
            if (ok) {
                if (auto texture = loadKTX2Texture(cachePath, srgb, path)) {
                    remember(texture);
                    return texture;
                }
            }
        }
    }

    // Reached by other file types, with KTX2 disabled, without a cache path, and after a failed
    // encode. The texture is also remembered under a raw key there, so remembering it here gives
    // the same object a second key.
    auto texture = loadTextureUncompressed(path, srgb, flipY);
    if (texture)
        remember(texture);
    return texture;
}

} // namespace Solvarin
