/*
 * Makes GPU textures from image files, encoded bytes in memory and raw RGBA8 pixels, and holds the
 * CPU pixel helpers they need. File loads choose a decoder, by extension for EXR and by content
 * for the rest, and end in one of two builders: RGBA8, which can drop top levels to suit the
 * quality setting, or half float, which keeps full size. In-memory images pass through the raw
 * pixel entry, where embedded keys may be served by a cooked KTX2 instead. Finished textures with
 * a key go into the weak cache, which is checked before new ones are made.
 */
#include "Rendering/Textures/TextureLoader.h"

#include "Assets/Images/HdrImage.h"
#include "Assets/Images/Rgba8Image.h"
#include "Core/Files/FileBytes.h"
#include "Core/Log.h"
#include "Rendering/GPU/Device.h"
#include "Rendering/GPU/Texture.h"
#include "Rendering/Textures/Texture2D.h"
#include "Rendering/Textures/TextureLoaderDetail.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Solvarin {

namespace {

// Decodes may not outgrow what the device can hold in one texture.
ImageLimits deviceImageLimits(const GPU::Device* device)
{
    ImageLimits limits;
    if (device)
        limits.maxDimension = device->maxTextureSize();
    return limits;
}

uint64_t rgba8ChainBytes(uint32_t width, uint32_t height, uint32_t levels)
{
    uint64_t total = 0;
    // Sides are clamped to 1 because the shorter one reaches zero first: 4 x 2 with 3 levels is 32
    // + 8 + 4 = 44 bytes. The bound of 32 keeps the shifts defined, as shifting a 32-bit value by
    // 32 or more is not.
    for (uint32_t l = 0; l < levels && l < 32; ++l)
        total += uint64_t(std::max(width >> l, 1u)) * std::max(height >> l, 1u) * 4;
    return total;
}

// Maps -1..1 to 0..255 with rounding: -1 gives 0, 0 gives 127.5 and so 128, and 1 gives 255. The
// clamp keeps small float overshoots from leaving the byte range.
uint8_t normalComponent(float n)
{
    return static_cast<uint8_t>(std::clamp(std::round((n * 0.5f + 0.5f) * 255.0f), 0.0f, 255.0f));
}

} // namespace

uint32_t FullMipChainLevels(uint32_t width, uint32_t height)
{
    uint32_t largest = std::max(width, height);
    if (largest <= 1)
        return 1;
    uint32_t levels = 0;
    // Counts the bits of the larger side: 1024 x 512 has 11 levels, and 5 x 3 goes 5, 2, 1 for 3
    // levels.
    for (; largest; largest >>= 1)
        ++levels;
    return levels;
}

// The source must hold rowBytes * height bytes with no padding between rows. The result is a
// separate buffer, so the caller's pixels stay unchanged.
std::vector<uint8_t> FlipRows(const uint8_t* pixels, size_t rowBytes, uint32_t height)
{
    std::vector<uint8_t> out(rowBytes * height);
    for (uint32_t y = 0; y < height; ++y)
        std::memcpy(out.data() + size_t(height - 1 - y) * rowBytes, pixels + size_t(y) * rowBytes, rowBytes);
    return out;
}

// Each step halves the previous result, rounding down but never below 1, which matches shifting
// the source size by the number of steps. With levels at 0 it returns a plain copy.
std::vector<uint8_t> DownsampleRGBA8(
    const uint8_t* pixels, uint32_t width, uint32_t height, uint32_t levels, bool normalMap)
{
    if (width == 0 || height == 0 || !pixels)
        return {};
    std::vector<uint8_t> current(pixels, pixels + size_t(width) * height * 4);
    for (uint32_t step = 0; step < levels; ++step) {
        const uint32_t w = std::max(width >> 1, 1u);
        const uint32_t h = std::max(height >> 1, 1u);
        std::vector<uint8_t> next(size_t(w) * h * 4);
        for (uint32_t y = 0; y < h; ++y) {
            // The clamps matter when a side is 1: both samples then come from the same row or
            // column. For odd sizes the last one is left out, so a width of 5 gives 2 pixels made
            // from columns 0 to 3.
            const uint32_t y0 = std::min(2 * y, height - 1);
            const uint32_t y1 = std::min(2 * y + 1, height - 1);
            for (uint32_t x = 0; x < w; ++x) {
                const uint32_t x0 = std::min(2 * x, width - 1);
                const uint32_t x1 = std::min(2 * x + 1, width - 1);
                const uint8_t* p[4]
                    = {&current[(size_t(y0) * width + x0) * 4], &current[(size_t(y0) * width + x1) * 4],
                        &current[(size_t(y1) * width + x0) * 4], &current[(size_t(y1) * width + x1) * 4]};
                uint8_t* out = &next[(size_t(y) * w + x) * 4];
                uint16_t sum[4];
                for (int c = 0; c < 4; ++c)
                    sum[c] = uint16_t((p[0][c] + p[1][c] + p[2][c] + p[3][c]) >> 2);
                if (!normalMap) {
                    for (int c = 0; c < 4; ++c)
                        out[c] = uint8_t(sum[c]);
                    continue;
                }
                float v[3];
                // Averaging unit vectors shortens them, so the direction is scaled back to length
                // 1. An averaged (128, 128, 191) decodes to about (0.004, 0.004, 0.498) and is
                // stored as (129, 129, 255).
                for (int c = 0; c < 3; ++c)
                    v[c] = float(sum[c]) / 127.5f - 1.0f;
                const float length = std::sqrt(std::max(v[0] * v[0] + v[1] * v[1] + v[2] * v[2], 1e-8f));
                for (int c = 0; c < 3; ++c)
                    out[c] = normalComponent(v[c] / length);
                // Alpha is not part of the vector and keeps its plain average.
                out[3] = uint8_t(sum[3]);
            }
        }
        current.swap(next);
        // The next step reads from the reduced image, so the sizes must change together with the
        // swapped buffer; old sizes would index past its end.
        width = w;
        height = h;
    }
    return current;
}

// The pixels must be tightly packed, width * height * 4 bytes, and already flipped. The texture is
// neither given a path nor cached here, as the callers use different keys. A failed creation logs
// createFailure and returns null.
std::shared_ptr<Texture2D> TextureLoader::makeRgba8Texture(const uint8_t* pixels, uint32_t width,
    uint32_t height, bool srgb, bool normalMap, bool generateMips, const char* createFailure)
{
    const uint32_t sourceLevels = FullMipChainLevels(width, height);
    // The number of top levels to leave out. With 2 for a 1024 x 1024 image, a 256 x 256 version
    // is uploaded and its own full chain has 9 levels.
    const uint32_t first = ComputeFirstResidentMip(width, height, sourceLevels, m_TextureQuality);
    std::vector<uint8_t> reduced;
    uint32_t residentWidth = width;
    uint32_t residentHeight = height;
    if (first > 0) {
        reduced = DownsampleRGBA8(pixels, width, height, first, normalMap);
        residentWidth = std::max(width >> first, 1u);
        residentHeight = std::max(height >> first, 1u);
        // The pointer now refers to the local buffer, which must stay filled until replaceRegion
        // has taken the data.
        pixels = reduced.data();
    }
    const uint32_t levels = generateMips ? FullMipChainLevels(residentWidth, residentHeight) : 1;
    std::shared_ptr<GPU::Texture> gpu
        = newTexture2D(srgb ? kRgba8Srgb : kRgba8Unorm, residentWidth, residentHeight, levels);
    if (!gpu) {
        // Some callers' messages end in a line break, which is cut off before the line is logged.
        std::string_view line(createFailure);
        if (!line.empty() && line.back() == '\n')
            line.remove_suffix(1);
        Log::write(LogLevel::Error, line);
        return nullptr;
    }
    gpu->replaceRegion(
        GPU::Region::make2D(0, 0, residentWidth, residentHeight), 0, pixels, size_t(residentWidth) * 4);
    // From here on pixels may point into the emptied buffer and must not be read again.
    reduced = {};
    generateMipmaps(gpu);

    const uint64_t bytes = rgba8ChainBytes(residentWidth, residentHeight, levels);
    LogTextureMemory("RGBA8", residentWidth, residentHeight, levels, bytes);
    auto texture = std::make_shared<Texture2D>();
    texture->setHandle(std::move(gpu));
    // These are the resident sizes, which updateTextureFromRGBA8 compares with. The source size is
    // passed on separately through setSourceMipLayout.
    texture->width = residentWidth;
    texture->height = residentHeight;
    texture->mipLevels = levels;
    texture->payloadBytes = bytes;
    texture->srgb = srgb ? 1 : 0;
    texture->residentQuality = m_TextureQuality;
    texture->setSourceMipLayout(width, height, sourceLevels, first);
    return texture;
}

// Unlike the RGBA8 builder it uploads full size at any quality setting. The vector must hold four
// half values per pixel, hence 8 bytes per pixel in the row stride and the byte count.
std::shared_ptr<Texture2D> TextureLoader::makeHalfFloatTexture(const std::string& path,
    const std::vector<uint16_t>& rgba16f, uint32_t width, uint32_t height, const char* createFailure)
{
    const uint32_t levels = FullMipChainLevels(width, height);
    std::shared_ptr<GPU::Texture> gpu = newTexture2D(kRgba16Float, width, height, levels);
    if (!gpu) {
        Log::write(LogLevel::Error, createFailure + path);
        return nullptr;
    }
    gpu->replaceRegion(GPU::Region::make2D(0, 0, width, height), 0, rgba16f.data(), size_t(width) * 8);
    generateMipmaps(gpu);

    uint64_t bytes = 0;
    for (uint32_t l = 0; l < levels; ++l)
        bytes += uint64_t(std::max(width >> l, 1u)) * std::max(height >> l, 1u) * 8;
    auto texture = std::make_shared<Texture2D>();
    texture->setHandle(std::move(gpu));
    texture->width = width;
    texture->height = height;
    texture->mipLevels = levels;
    texture->payloadBytes = bytes;
    texture->srgb = 0;
    texture->residentQuality = m_TextureQuality;
    texture->setPath(path);
    // The bare path is the key that the EXR, HDR and float TIFF loads look up, so it has to stay
    // the same in all of them.
    rememberTexture(path, texture);
    return texture;
}

std::shared_ptr<Texture2D> TextureLoader::loadEXRTexture(const std::string& path, bool flipY)
{
    if (!m_Device)
        return nullptr;
    if (auto cached = cachedTexture(path))
        return cached;
    std::optional<HdrImage> image = HdrImage::decodeEXR(path, flipY, deviceImageLimits(m_Device));
    if (!image)
        return nullptr;
    return makeHalfFloatTexture(path, image->rgba16f, image->width, image->height,
        "[TextureLoader] Failed to create Metal texture for EXR: ");
}

std::shared_ptr<Texture2D> TextureLoader::loadHDRTexture(const std::string& path, bool flipY)
{
    if (!m_Device)
        return nullptr;
    if (auto cached = cachedTexture(path))
        return cached;
    std::optional<HdrImage> image = HdrImage::decodeHDR(path, flipY, deviceImageLimits(m_Device));
    if (!image)
        return nullptr;
    return makeHalfFloatTexture(path, image->rgba16f, image->width, image->height,
        "[TextureLoader] Failed to create Metal texture for HDR: ");
}

std::shared_ptr<Texture2D> TextureLoader::loadTextureUncompressed(
    const std::string& path, bool srgb, bool flipY)
{
    if (!m_Device) {
        Log::error("TextureLoader", "Invalid Metal device, cannot load texture");
        return nullptr;
    }
    // The suffix keeps this entry apart from the one loadTexture makes for the same path. The
    // normal map part is fixed to "std", because this load does not treat normal maps differently.
    const std::string rawKey = BuildTextureLoadCacheKey(path, srgb, flipY, false) + "#raw";
    if (auto cached = cachedTexture(rawKey))
        return cached;
    if (isEXRFile(path))
        return loadEXRTexture(path, flipY);

    // From disk, else from the content pak.
    std::vector<uint8_t> bytes;
    const bool read = ReadFileBytes(path, bytes, kMaxDecodedImageBytes);
    // Content decides here, not the extension: a Radiance image named .png still loads as HDR. The
    // bytes are not handed over; loadHDRTexture decodes from the path.
    if (read && HdrImage::isRadiance(bytes))
        return loadHDRTexture(path, flipY);
    // libtiff's RGBA reader takes 8-bit samples only; float and half samples are high dynamic range.
    if (read && HdrImage::isFloatTiff(bytes)) {
        // This lookup cannot come earlier, as only the content shows that the file belongs to the
        // group cached under its bare path.
        if (auto cached = cachedTexture(path))
            return cached;
        std::optional<HdrImage> hdr = HdrImage::decodeTIFF(path, bytes, flipY, deviceImageLimits(m_Device));
        if (!hdr)
            return nullptr;
        return makeHalfFloatTexture(path, hdr->rgba16f, hdr->width, hdr->height,
            "[TextureLoader] Failed to create Metal texture for TIFF: ");
    }
    // A failed read is turned into a failed result, so reading and decoding errors share the one
    // log line below.
    Result<Rgba8Image> image = read ? Rgba8Image::decode(bytes, flipY, deviceImageLimits(m_Device))
                                    : Result<Rgba8Image>::failure("can't fopen");
    bytes = {};
    if (!image) {
        Log::error("TextureLoader", "Failed to load texture: " + path + " reason: " + image.error());
        return nullptr;
    }
    const std::string failure = "[TextureLoader] Failed to create Metal texture for: " + path + "\n";
    auto texture
        = makeRgba8Texture(image->pixels(), image->width(), image->height(), srgb, false, true, failure.c_str());
    if (!texture)
        return nullptr;
    texture->setPath(path);
    rememberTexture(rawKey, texture);
    return texture;
}

// An empty key makes a texture that is never cached and has no path set. Sizes below 1, null
// pixels or a missing device give null without a log line.
std::shared_ptr<Texture2D> TextureLoader::createTextureFromRGBA8(const std::string& key,
    const uint8_t* pixels, int width, int height, bool srgb, bool flipY, bool normalMap, bool generateMips)
{
    if (height < 1 || width < 1 || !pixels || !m_Device)
        return nullptr;
    const std::string cacheKey
        = key.empty() ? std::string() : BuildTextureLoadCacheKey(key, srgb, flipY, normalMap);
    if (!cacheKey.empty())
        if (auto cached = cachedTexture(cacheKey))
            return cached;

    // Declared outside the branch because pixels may point into it until the upload or cook below
    // is done.
    std::vector<uint8_t> flipped;
    if (flipY && height > 1) {
        flipped = FlipRows(pixels, size_t(width) * 4, uint32_t(height));
        pixels = flipped.data();
    }
    // The cooked path runs after the flip, since it writes these pixels out as they are. A null
    // result without failed means that the uncompressed texture is built instead.
    if (!isKtx2Disabled() && key.find("#embedded:") != std::string::npos) {
        bool failed = false;
        if (auto cooked = loadOrCookEmbedded(key, pixels, width, height, srgb, flipY, normalMap, failed))
            return cooked;
        if (failed)
            return nullptr;
    }
    auto texture = makeRgba8Texture(pixels, uint32_t(width), uint32_t(height), srgb, normalMap, generateMips,
        "[TextureLoader] Failed to create Metal texture from memory\n");
    if (!texture)
        return nullptr;
    if (!cacheKey.empty()) {
        texture->setPath(key);
        rememberTexture(cacheKey, texture);
    }
    return texture;
}

std::shared_ptr<Texture2D> TextureLoader::loadTextureFromMemory(const uint8_t* bytes, size_t length,
    bool srgb, bool flipY, const std::string& key, bool normalMap, bool reuseCached)
{
    if (!bytes || length == 0)
        return nullptr;
    // Looking up before decoding saves the decode. The key says unflipped because that is how the
    // call at the end stores the texture.
    if (reuseCached && !key.empty())
        if (auto cached = cachedTexture(BuildTextureLoadCacheKey(key, srgb, false, normalMap)))
            return cached;
    Result<Rgba8Image> image = Rgba8Image::decode({bytes, length}, flipY, deviceImageLimits(m_Device));
    if (!image) {
        Log::error("TextureLoader", "Failed to decode embedded texture: " + image.error());
        return nullptr;
    }
    // The decoder has already applied flipY, so false is passed on; passing it again would turn
    // the rows back.
    return createTextureFromRGBA8(
        key, image->pixels(), int(image->width()), int(image->height()), srgb, false, normalMap, true);
}

// Overwrites level 0 in place, so holders of the texture see the new content without a new handle.
// Apart from the format case, a refusal returns false without a log line.
bool TextureLoader::updateTextureFromRGBA8(
    const std::shared_ptr<Texture2D>& texture, const uint8_t* pixels, int width, int height, bool flipY)
{
    if (!texture || height < 1 || width < 1 || !pixels || !texture->handle)
        return false;
    // The size must equal the resident one. An image of 1024 pixels held at 512 because of the
    // quality setting takes only 512-pixel updates.
    if (uint32_t(width) != texture->width || uint32_t(height) != texture->height)
        return false;
    const std::shared_ptr<GPU::Texture>& gpu = texture->handle;
    const uint32_t format = static_cast<uint32_t>(gpu->pixelFormat());
    // The data is written as 4 bytes per pixel, which does not fit half-float or block-compressed
    // textures, so cooked ones in such a format are refused.
    if (format != kRgba8Unorm && format != kRgba8Srgb) {
        Log::error("TextureLoader",
            "Refusing RGBA8 update for non-editable texture format: " + std::to_string(format)
                + " path=" + texture->path);
        return false;
    }
    std::vector<uint8_t> flipped;
    if (flipY && height > 1) {
        flipped = FlipRows(pixels, size_t(width) * 4, uint32_t(height));
        pixels = flipped.data();
    }
    gpu->replaceRegion(
        GPU::Region::make2D(0, 0, uint32_t(width), uint32_t(height)), 0, pixels, size_t(width) * 4);
    // The smaller levels still show the old image until they are rebuilt from the new level 0.
    if (gpu->mipmapLevelCount() > 1)
        generateMipmaps(gpu);
    return true;
}

} // namespace Solvarin
