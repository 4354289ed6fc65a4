/*
 * Loads textures from files, memory or raw pixels and hands out shared `Texture2D` objects.
 * Requests for the same source and options share one object through a cache that doesn't keep
 * textures alive. File loads look in that cache, then check for a cooked variant, and only then
 * read and decode the source image. `makeRGBA8Texture` is the common end of the file, memory and
 * pixel routes, where quality decides the resident size. Solid textures bypass the cache, and
 * failures return null without being cached, so a later call tries again.
 */
#include "Rendering/TextureLoader.h"

#include "Assets/AssetDatabase.h"
#include "Assets/FileBytes.h"
#include "Assets/PakArchive.h"
#include "Rendering/GPU/Device.h"
#include "Rendering/GPU/Texture.h"
#include "Rendering/Texture2D.h"
#include "Rendering/TextureCachePaths.h"

#include <nlohmann/json.hpp>
#include <stb_image.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <limits>
#include <vector>

namespace fs = std::filesystem;

namespace Solvarin {
namespace {

// Sidecar meta files are small; anything larger is not one.
constexpr size_t kMaxSidecarBytes = 1u << 20;
// Largest image decoded (16384 x 16384); checked from the header before the
// decoder allocates.
constexpr uint64_t kMaxDecodedTexels = 1ull << 28;

// `suffix` has to be in lower case, because only the text is folded, and only for ASCII letters:
// "A.PNG" matches ".png", but no text matches ".PNG".
bool endsWithIgnoreCase(const std::string& text, std::string_view suffix)
{
    if (text.size() < suffix.size())
        return false;
    for (size_t i = 0; i < suffix.size(); ++i) {
        char c = text[text.size() - suffix.size() + i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != suffix[i])
            return false;
    }
    return true;
}

bool isKTX2File(const std::string& path)
{
    return endsWithIgnoreCase(path, ".ktx2");
}

bool isEXRFile(const std::string& path)
{
    return endsWithIgnoreCase(path, ".exr");
}

// Goes by the extension alone; the content isn't looked at until decoding.
bool isLdrTextureFile(const std::string& path)
{
    for (const char* ext : {".png", ".jpg", ".jpeg", ".tga", ".bmp", ".gif", ".tif", ".tiff"})
        if (endsWithIgnoreCase(path, ext))
            return true;
    return false;
}

bool isKtx2Disabled()
{
    return IsTextureSwitchOn("SOLVARIN_DISABLE_KTX2");
}

bool requiresCookedTextures()
{
    return IsTextureSwitchOn("SOLVARIN_REQUIRE_COOKED_TEXTURES");
}

void ktx2Debug(const std::string& line)
{
    if (IsTextureSwitchOn("SOLVARIN_KTX2_DEBUG"))
        std::cerr << "[TextureLoader] KTX2 debug: " << line << '\n';
}

// Counts halvings of the larger side down to 1: 1920 takes 10 halvings and has 11 levels. A size
// of 0 or 1 gives 1.
uint32_t fullChainLevels(uint32_t width, uint32_t height)
{
    uint32_t levels = 1;
    for (uint32_t size = std::max(width, height); size > 1; size >>= 1)
        ++levels;
    return levels;
}

// The "guid" of the first readable sidecar of `path` (disk, then the content pak).
std::string sidecarGuid(const std::vector<std::string>& candidates)
{
    for (const std::string& candidate : candidates) {
        std::error_code ec;
        // Skips an oversized file before reading it into memory. If the size can't be read,
        // `file_size` returns the largest value, so that file is skipped too.
        if (fs::exists(candidate, ec) && fs::file_size(candidate, ec) > kMaxSidecarBytes)
            continue;
        std::vector<uint8_t> bytes;
        // The size is tested again after reading, which covers bytes that didn't come from a file
        // found on disk.
        if (!ReadFileBytes(candidate, bytes) || bytes.empty() || bytes.size() > kMaxSidecarBytes)
            continue;
        // Exceptions are turned off, so malformed JSON gives a discarded value that fails the
        // object test, and the next candidate is tried.
        const nlohmann::json meta = nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, false);
        if (!meta.is_object())
            continue;
        const auto it = meta.find("guid");
        if (it == meta.end() || !it->is_string() || it->get_ref<const std::string&>().empty())
            continue;
        return it->get<std::string>();
    }
    return {};
}

// Valid when the cached file is at least as new as its source; a cached file
// only in the content pak is valid (cooked builds ship without sources).
bool IsCacheValid(const std::string& sourcePath, const std::string& cachePath)
{
    std::error_code ec;
    if (!fs::exists(cachePath, ec) || ec)
        return PakArchive::contains(cachePath);
    // If either time can't be read, the cached file is accepted. That covers a source that isn't
    // on disk, where there is nothing to be older than.
    const auto cacheTime = fs::last_write_time(cachePath, ec);
    if (ec)
        return true;
    const auto sourceTime = fs::last_write_time(sourcePath, ec);
    if (ec)
        return true;
    return cacheTime >= sourceTime;
}

// Decodes 8-bit RGBA; false with the decoder's reason.
bool decodeRGBA8(const std::vector<uint8_t>& bytes, int& width, int& height, std::string& reason)
{
    // The decoder takes its length as an `int`, so a larger buffer would be cut off by the cast
    // below.
    if (bytes.empty() || bytes.size() > static_cast<size_t>(std::numeric_limits<int>::max())) {
        reason = "bad size";
        return false;
    }
    const int length = static_cast<int>(bytes.size());
    int channels = 0;
    // Reads only the header, so the dimensions can be checked before any pixel memory is
    // requested.
    if (!stbi_info_from_memory(bytes.data(), length, &width, &height, &channels)) {
        reason = stbi_failure_reason() ? stbi_failure_reason() : "unknown";
        return false;
    }
    // The product is formed in 64 bits, where two positive `int` sides can't overflow. Exactly
    // 16384 x 16384 still passes.
    if (width <= 0 || height <= 0
        || static_cast<uint64_t>(width) * static_cast<uint64_t>(height) > kMaxDecodedTexels) {
        reason = "too large";
        return false;
    }
    // The last argument asks for four channels whatever the file holds, so the largest accepted
    // image takes 2^28 x 4 bytes, or 1 GiB.
    stbi_uc* pixels = stbi_load_from_memory(bytes.data(), length, &width, &height, &channels, 4);
    if (!pixels) {
        reason = stbi_failure_reason() ? stbi_failure_reason() : "unknown";
        return false;
    }
    // The pixels reach the GPU with the GPU layer's upload; only the decode is
    // checked here.
    stbi_image_free(pixels);
    return true;
}

} // namespace

// Unset, empty and exactly "0" mean off; anything else is on, including "false". The environment
// is read on each call, so a change takes effect without a restart.
bool IsTextureSwitchOn(const char* variable)
{
    const char* value = std::getenv(variable);
    return value && value[0] != '\0' && std::string(value) != "0";
}

void LogTextureMemory(
    const std::string& label, uint32_t width, uint32_t height, uint32_t mips, uint64_t bytes)
{
    if (!IsTextureSwitchOn("SOLVARIN_TEX_MEM_DEBUG"))
        return;
    char mb[64];
    // Divides by 1024 x 1024: a 1024 x 1024 RGBA8 texture with its full mip chain has 5592404
    // bytes and prints as 5.33.
    std::snprintf(mb, sizeof(mb), "%.2f", static_cast<double>(bytes) / 1048576.0);
    std::cerr << "[TextureMem] " << label << ' ' << width << 'x' << height << " mips=" << mips
              << " bytes=" << bytes << " (~" << mb << " MB)\n";
}

// Asynchronous residency is turned off when there is no device, whatever the caller asked for.
TextureLoader::TextureLoader(GPU::Device* device, GPU::CommandQueue* queue, bool asyncResidency)
    : m_Device(device)
    , m_CommandQueue(queue)
    , m_AsyncResidency(asyncResidency && device != nullptr)
{
}

TextureLoader::~TextureLoader() = default;

uint8_t TextureLoader::SolidChannelByte(float value)
{
    // NaN fails every comparison and converting it to an integer is undefined, so it is caught
    // here together with negative values.
    if (std::isnan(value) || value < 0.0f)
        return 0;
    // Limits to 1 before scaling and adds 0.5 to round to nearest: 0.5 gives 127.5 + 0.5 = 128,
    // and infinity gives 255.
    return static_cast<uint8_t>(std::min(value, 1.0f) * 255.0f + 0.5f);
}

std::array<uint8_t, 4> TextureLoader::SolidTexel(float r, float g, float b, float a)
{
    return {SolidChannelByte(r), SolidChannelByte(g), SolidChannelByte(b), SolidChannelByte(a)};
}

// Uses the device unchecked, so the caller must have tested it. `texel` is in red, green, blue,
// alpha order, matching both formats.
std::shared_ptr<GPU::Texture> TextureLoader::createTexelTexture(
    const std::array<uint8_t, 4>& texel, bool srgb)
{
    auto desc = GPU::TextureDescriptor::texture2D(
        srgb ? GPU::PixelFormat::RGBA8Unorm_sRGB : GPU::PixelFormat::RGBA8Unorm, 1, 1, false);
    desc.usage = GPU::TextureUsage::ShaderRead;
    // Shared storage lets the CPU write the texel directly, without a staging copy.
    desc.storageMode = GPU::StorageMode::Shared;
    std::shared_ptr<GPU::Texture> texture = m_Device->newTexture(desc);
    if (!texture)
        return nullptr;
    // One row of one texel, hence 4 bytes per row.
    texture->replaceRegion(GPU::Region::make2D(0, 0, 1, 1), 0, texel.data(), 4);
    texture->setLabel("builtin://solid");
    return texture;
}

// Each call makes a new texture, as nothing is looked up or stored in the cache. The channel
// values are stored as given; `srgb` only selects the format, and so whether sampling converts
// them to linear.
std::shared_ptr<Texture2D> TextureLoader::createSolidTexture(float r, float g, float b, float a, bool srgb)
{
    if (!m_Device)
        return nullptr;
    const std::array<uint8_t, 4> texel = SolidTexel(r, g, b, a);
    std::shared_ptr<GPU::Texture> gpuTexture = createTexelTexture(texel, srgb);
    if (!gpuTexture) {
        std::cerr << "[TextureLoader] Failed to create solid color texture\n";
        return nullptr;
    }
    LogTextureMemory("SolidRGBA8", 1, 1, 1, 4);

    auto texture = std::make_shared<Texture2D>();
    texture->handle = std::move(gpuTexture);
    texture->width = 1;
    texture->height = 1;
    texture->mipLevels = 1;
    texture->payloadBytes = 4;
    texture->srgb = srgb ? 1 : 0;
    texture->setPath("builtin://solid");
    texture->residentQuality = 3;
    texture->updateDebugRegistry();
    return texture;
}

// Encodes the direction (0, 0, 1) as bytes 128, 128, 255, 255. It has to be linear, since an sRGB
// conversion on sampling would tilt the normal.
std::shared_ptr<Texture2D> TextureLoader::createFlatNormalTexture()
{
    return createSolidTexture(0.5f, 0.5f, 1.0f, 1.0f, false);
}

// Every option is part of the key, so variants of one image don't replace each other: "a.png"
// loaded as sRGB without flip gives "a.png#srgb#noflip#std". `invalidateTexture` relies on the
// path coming first and being followed by '#'.
std::string TextureLoader::BuildTextureLoadCacheKey(
    const std::string& path, bool srgb, bool flipY, bool normalMap)
{
    return path + (srgb ? "#srgb" : "#linear") + (flipY ? "#flip" : "#noflip")
        + (normalMap ? "#nrm" : "#std");
}

// The map holds weak references, so an entry whose last user is gone gives null, just like a
// missing one. The expired entry stays until it is overwritten or invalidated.
std::shared_ptr<Texture2D> TextureLoader::cached(const std::string& key) const
{
    const auto it = m_TextureCache.find(key);
    return it == m_TextureCache.end() ? nullptr : it->second.lock();
}

// Tries several ids in turn and keeps the first that yields a valid cache name: the registry's
// GUID, one from a sidecar file, one from registering the path, and last a hash of the path. The
// result is empty when no library path is set or no id is accepted.
std::string TextureLoader::textureCachePath(
    const std::string& path, bool srgb, bool flipY, bool normalMap) const
{
    auto& registry = AssetDatabase::getInstance();
    const std::string& library = registry.getLibraryPath();
    if (library.empty()) {
        ktx2Debug("LibraryPath empty, cannot cache " + path);
        return {};
    }
    // Each candidate passes the cache-name check: a GUID taken from a sidecar
    // or the registry that is not 16 hex digits is skipped, never joined into
    // a file name.
    auto build = [&](const std::string& id) -> std::string {
        if (id.empty())
            return {};
        return BuildTextureCachePath(library, id, srgb, flipY, normalMap).value_or(std::string());
    };
    std::string cachePath = build(registry.getGuidForPath(path));
    if (cachePath.empty() && !path.empty()) {
        const fs::path p(path);
        const std::string name = p.filename().string();
        // For each location the ".smeta" sidecar is tried before ".meta", and the first usable
        // GUID wins.
        const std::vector<std::string> candidates = {path + ".smeta", path + ".meta",
            (p.parent_path() / (name + ".smeta")).string(), (p.parent_path() / (name + ".meta")).string()};
        cachePath = build(sidecarGuid(candidates));
    }
    // Registration comes after the sidecar lookup, so a GUID already stored beside the file takes
    // precedence.
    if (cachePath.empty())
        cachePath = build(registry.registerAsset(path, ""));
    if (cachePath.empty()) {
        ktx2Debug("GUID missing, using hashed key for " + path);
        // Hashing the canonical path lets different spellings of one file share a cache name. If
        // it can't be resolved, the path is hashed as given.
        std::string canonical = CanonicalizePathIfPossible(path);
        cachePath = build("path_" + HashPathStable(canonical.empty() ? path : canonical));
    }
    return cachePath;
}

std::shared_ptr<Texture2D> TextureLoader::loadTexture(
    const std::string& path, bool srgb, bool flipY, bool normalMap)
{
    const std::string key = BuildTextureLoadCacheKey(path, srgb, flipY, normalMap);
    // The lookup comes first, so a texture still in use is returned without touching the disk,
    // whatever the switches say now.
    if (auto texture = cached(key))
        return texture;

    const std::string cooked = RemapTextureCacheVariantPath(
        path, srgb, flipY, normalMap, AssetDatabase::getInstance().getLibraryPath());
    if (!isKtx2Disabled() && isKTX2File(cooked)) {
        // Cooked payloads are read by the KTX2 upload path of the GPU layer.
        std::cerr << "[TextureLoader] KTX2 texture upload unavailable for: " << cooked << '\n';
        return nullptr;
    }

    if (!isKtx2Disabled() && isLdrTextureFile(path)) {
        const std::string cachePath = textureCachePath(path, srgb, flipY, normalMap);
        ktx2Debug("Cache path for " + path + " = " + cachePath);
        // A missing or outdated cached file stops the load only when cooked textures are required;
        // otherwise the source image is used.
        if (!cachePath.empty() && !IsCacheValid(path, cachePath) && requiresCookedTextures()) {
            std::cerr << "[TextureLoader] Cooked KTX2 texture required but missing or stale cache for: "
                      << path << '\n';
            return nullptr;
        }
    }

    // `normalMap` isn't passed on, so a standard and a normal-map load of one path share a single
    // decoded texture, stored under both keys.
    auto texture = loadTextureUncompressed(path, srgb, flipY);
    if (texture)
        m_TextureCache[key] = texture;
    return texture;
}

// Removes every variant of a path. Textures in use live on with their owners, but the next load
// makes a new one.
void TextureLoader::invalidateTexture(const std::string& path)
{
    if (path.empty())
        return;
    for (auto it = m_TextureCache.begin(); it != m_TextureCache.end();) {
        const std::string& key = it->first;
        // The '#' test ends the match at the path boundary: "a.png" removes
        // "a.png#srgb#noflip#std" but not "a.png2#srgb#noflip#std". A key such as
        // "m.glb#embedded:0#srgb#noflip#std" goes with "m.glb".
        const bool match = key == path
            || (key.size() > path.size() && key.compare(0, path.size(), path) == 0
                && key[path.size()] == '#');
        it = match ? m_TextureCache.erase(it) : std::next(it);
    }
}

// Works from the dimensions alone and expects both to be positive, which its callers check before
// they get here.
std::shared_ptr<Texture2D> TextureLoader::makeRGBA8Texture(
    const std::string& path, int width, int height, bool srgb, bool generateMipmaps)
{
    const auto sourceWidth = static_cast<uint32_t>(width);
    const auto sourceHeight = static_cast<uint32_t>(height);
    const uint32_t sourceLevels = fullChainLevels(sourceWidth, sourceHeight);
    // Lower quality drops the largest mips. With `first` at 1, a 2048 x 1024 source becomes 1024 x
    // 512, with 11 of its 12 levels.
    const uint32_t first = ComputeFirstResidentMip(sourceWidth, sourceHeight, sourceLevels, m_TextureQuality);
    const uint32_t w = std::max(sourceWidth >> first, 1u);
    const uint32_t h = std::max(sourceHeight >> first, 1u);
    const uint32_t levels = generateMipmaps ? fullChainLevels(w, h) : 1;
    uint64_t bytes = 0;
    // Adds up the levels at 4 bytes per texel: 4 x 2, 2 x 1 and 1 x 1 make 11 texels, or 44 bytes.
    // The sum is 64-bit because a 32768 x 32768 level alone takes 2^32 bytes.
    for (uint32_t l = 0; l < levels; ++l)
        bytes += uint64_t(std::max(w >> l, 1u)) * std::max(h >> l, 1u) * 4;
    LogTextureMemory("RGBA8", w, h, levels, bytes);

    auto texture = std::make_shared<Texture2D>();
    texture->width = w;
    texture->height = h;
    texture->mipLevels = levels;
    texture->payloadBytes = bytes;
    texture->srgb = srgb ? 1 : 0;
    texture->residentQuality = m_TextureQuality;
    // Keeps the full source size and the number of skipped levels, which can't be worked out from
    // the reduced size.
    texture->setSourceMipLayout(sourceWidth, sourceHeight, sourceLevels, first);
    if (!path.empty())
        texture->setPath(path);
    texture->updateDebugRegistry();
    return texture;
}

std::shared_ptr<Texture2D> TextureLoader::loadTextureUncompressed(
    const std::string& path, bool srgb, bool flipY)
{
    // The "#raw" suffix keeps this entry apart from those of `loadTexture`, and the normal-map
    // part is fixed so that both kinds of load meet here.
    const std::string rawKey = BuildTextureLoadCacheKey(path, srgb, flipY, false) + "#raw";
    if (auto texture = cached(rawKey))
        return texture;
    // Rejected by name before the file is read, since this path decodes to 8 bits per channel.
    if (isEXRFile(path)) {
        std::cerr << "[TextureLoader] Failed to load texture: " << path
                  << " reason: EXR images need the HDR loader\n";
        return nullptr;
    }
    std::vector<uint8_t> bytes;
    if (!ReadFileBytes(path, bytes)) {
        std::cerr << "[TextureLoader] Failed to load texture: " << path << " reason: can't fopen\n";
        return nullptr;
    }
    int width = 0;
    int height = 0;
    std::string reason;
    if (!decodeRGBA8(bytes, width, height, reason)) {
        std::cerr << "[TextureLoader] Failed to load texture: " << path << " reason: " << reason << '\n';
        return nullptr;
    }
    auto texture = makeRGBA8Texture(path, width, height, srgb, true);
    m_TextureCache[rawKey] = texture;
    return texture;
}

std::shared_ptr<Texture2D> TextureLoader::loadTextureFromMemory(
    const unsigned char* data, size_t size, bool srgb, bool flipY, const std::string& key, bool normalMap)
{
    if (!data || size == 0)
        return nullptr;
    // Copies the input, so the caller's buffer is needed only during the call.
    const std::vector<uint8_t> bytes(data, data + size);
    int width = 0;
    int height = 0;
    std::string reason;
    // Decoding comes before the cache lookup, so bad data returns null even if a texture is cached
    // under `key`.
    if (!decodeRGBA8(bytes, width, height, reason)) {
        std::cerr << "[TextureLoader] Failed to decode embedded texture: " << reason << '\n';
        return nullptr;
    }
    (void)flipY;
    // An empty key means the image has no identity: it is neither looked up nor stored, so unnamed
    // images can't be mistaken for each other.
    if (!key.empty())
        if (auto texture = cached(BuildTextureLoadCacheKey(key, srgb, false, normalMap)))
            return texture;
    auto texture = makeRGBA8Texture(key, width, height, srgb, true);
    // Uses the same key form as `loadEmbeddedCookedTexture`, which can therefore return a texture
    // that was decoded here.
    if (!key.empty())
        m_TextureCache[BuildTextureLoadCacheKey(key, srgb, false, normalMap)] = texture;
    return texture;
}

std::shared_ptr<Texture2D> TextureLoader::createTextureFromRGBA8(const std::string& key,
    const unsigned char* pixels, int width, int height, bool srgb, bool flipY, bool normalMap,
    bool generateMipmaps)
{
    if (width < 1 || height < 1 || !pixels)
        return nullptr;
    const std::string cacheKey = BuildTextureLoadCacheKey(key, srgb, flipY, normalMap);
    // As with embedded images, an empty key bypasses the cache. For a key already cached, the
    // existing texture is returned and the new pixels and size are ignored.
    if (!key.empty())
        if (auto texture = cached(cacheKey))
            return texture;
    auto texture = makeRGBA8Texture(key, width, height, srgb, generateMipmaps);
    if (!key.empty())
        m_TextureCache[cacheKey] = texture;
    return texture;
}

// Returns a texture only if one is already cached for the key; in all other cases the result is
// null.
std::shared_ptr<Texture2D> TextureLoader::loadEmbeddedCookedTexture(
    const std::string& key, bool srgb, bool normalMap)
{
    // Accepts only keys with the embedded marker, so an ordinary file path gives null before the
    // cache is searched.
    if (key.empty() || key.find("#embedded:") == std::string::npos)
        return nullptr;
    // Comes before the switch test, so a texture already in use is still shared when KTX2 is
    // disabled.
    if (auto texture = cached(BuildTextureLoadCacheKey(key, srgb, false, normalMap)))
        return texture;
    if (isKtx2Disabled())
        return nullptr;
    // Cooked embedded payloads load through the KTX2 upload path; without it
    // there is no valid cooked texture to hand out.
    if (requiresCookedTextures())
        std::cerr << "[TextureLoader] Cooked embedded KTX2 texture required but missing or stale cache for: "
                  << key << '\n';
    return nullptr;
}

} // namespace Solvarin
