/*
 * Computes the average colour of an emissive texture and writes textures out as PNG files for an
 * offline renderer. Both jobs read the whole file, then either decode one native ASTC level of a
 * KTX2 file or pass the bytes to the general image decoder, and both routes end in tightly packed
 * RGBA8 pixels. Embedded textures are reached through their cached KTX2 files. Unreadable input
 * and standard exceptions are reported as false.
 */
#include "Rendering/Textures/TextureUtilities.h"

#include "Assets/AssetDatabase.h"
#include "Assets/Textures/AstcCodec.h"
#include "Assets/Textures/Ktx2File.h"
#include "Assets/Images/PngWriter.h"
#include "Assets/Images/Rgba8Image.h"
#include "Core/Files/FileBytes.h"
#include "Rendering/Textures/TextureCachePaths.h"
#include "Rendering/Textures/TextureLoaderDetail.h"

#include <zstd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <optional>
#include <vector>

namespace Solvarin {
namespace {

// Files larger than this are not images we average; refusing them keeps a
// stray path from pulling gigabytes into memory.
constexpr uint64_t kMaxImageFileBytes = 1ull << 30;
// Largest image decoded for averaging (16384 x 16384 texels of any shape);
// the header is checked before the decoder allocates the pixels.
constexpr uint64_t kMaxDecodedTexels = 1ull << 28;

// Largest level read from a KTX2 file: 4096 x 4096 texels, 1,048,576 ASTC blocks.
constexpr uint64_t kMaxKtx2LevelTexels = 16777216;
// The emission average reads the first level no larger than this a side.
constexpr uint32_t kEmissionLevelSide = 256;

namespace fs = std::filesystem;

// An image of tightly packed RGBA8 rows.
struct Pixels {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> rgba;
};

bool readFileBytes(const std::string& path, std::vector<uint8_t>& bytes)
{
    return ReadFileBytes(path, bytes, kMaxImageFileBytes);
}

bool isNativeAstcLdr(const Ktx2File& file)
{
    return file.header().vkFormat == Ktx2VkFormat::Astc4x4Unorm
        || file.header().vkFormat == Ktx2VkFormat::Astc4x4Srgb;
}

// Level `level` of a native ASTC 4x4 LDR file decoded to RGBA8, every offset
// and size checked against the file before anything is allocated. The bytes
// stay sRGB-encoded for the sRGB format.
std::optional<Pixels> decodeNativeAstcLevel(
    std::span<const uint8_t> fileBytes, const Ktx2File& file, uint32_t level)
{
    const Ktx2Header& header = file.header();
    // Checked before the level index is read. A level count of 0 is refused as well.
    if (header.pixelWidth == 0 || header.pixelHeight == 0 || header.levelCount == 0
        || header.levelCount > Ktx2File::MaxLevels || !file.levelIndexFits() || level >= header.levelCount)
        return std::nullopt;
    const Ktx2Extent extent = Ktx2File::levelExtent(header.pixelWidth, header.pixelHeight, level);
    // Partial blocks count as whole ones: 10 x 6 texels take 3 x 2 blocks, or 96 bytes. The 64-bit
    // arithmetic keeps the rounding and the product from overflowing for 32-bit sizes.
    const uint64_t blocks = ((uint64_t(extent.width) + 3) / 4) * ((uint64_t(extent.height) + 3) / 4);
    // The limit is on area, not on a side, so 8192 x 2048 still passes.
    if (blocks > kMaxKtx2LevelTexels / 16)
        return std::nullopt;
    const std::optional<Ktx2LevelIndexEntry> entry = file.levelIndexEntry(level);
    if (!entry)
        return std::nullopt;
    const uint64_t expected = blocks * 16;
    // Declared outside the switch because the byte view may point into it and is read after the
    // switch ends.
    std::vector<uint8_t> payload;
    std::span<const uint8_t> bytes;
    // Comparing the length with what remains after the offset avoids adding the two, which could
    // wrap around. The first test keeps the subtraction from wrapping.
    if (entry->byteOffset > fileBytes.size() || entry->byteLength > fileBytes.size() - entry->byteOffset)
        return std::nullopt;
    const std::span<const uint8_t> stored = fileBytes.subspan(entry->byteOffset, entry->byteLength);
    switch (Ktx2Supercompression(header.supercompressionScheme)) {
    case Ktx2Supercompression::None:
        if (entry->byteLength != expected)
            return std::nullopt;
        bytes = stored;
        break;
    case Ktx2Supercompression::Zstandard: {
        // The buffer has exactly the size the level must have, so data that expands further fails
        // to decompress; the check below refuses data that comes out shorter.
        payload.resize(expected);
        const size_t n = ZSTD_decompress(payload.data(), payload.size(), stored.data(), stored.size());
        if (ZSTD_isError(n) || n != expected)
            return std::nullopt;
        bytes = payload;
        break;
    }
    default:
        return std::nullopt;
    }
    const AstcProfile profile = file.isAstcSrgb() ? AstcProfile::LdrSrgb : AstcProfile::Ldr;
    std::optional<std::vector<uint8_t>> rgba
        = AstcCodec::decodeToRgba8(bytes, extent.width, extent.height, profile, true);
    if (!rgba)
        return std::nullopt;
    return Pixels {extent.width, extent.height, std::move(*rgba)};
}

// The first level whose larger side is at most 256 texels, else the last.
uint32_t emissionLevel(const Ktx2Header& header)
{
    // The lower bound of 1 keeps the final count - 1 from wrapping when the header says 0.
    const uint32_t count = std::clamp(header.levelCount, 1u, Ktx2File::MaxLevels);
    for (uint32_t level = 0; level < count; ++level) {
        const Ktx2Extent e = Ktx2File::levelExtent(header.pixelWidth, header.pixelHeight, level);
        // A 2048 x 1024 texture gives level 3, which is 256 x 128. With only two levels stored,
        // the result is level 1.
        if (std::max(e.width, e.height) <= kEmissionLevelSide)
            return level;
    }
    return count - 1;
}

std::optional<Pixels> decodeImage(const std::vector<uint8_t>& bytes, bool flipY)
{
    if (bytes.size() > static_cast<size_t>(std::numeric_limits<int>::max()))
        return std::nullopt;
    ImageLimits limits;
    // Only the total size is bounded, so a long narrow image such as 65536 x 4096 passes.
    limits.maxDimension = std::numeric_limits<uint32_t>::max();
    limits.maxDecodedBytes = kMaxDecodedTexels * 4;
    Result<Rgba8Image> image = Rgba8Image::decode(bytes, flipY, limits);
    if (!image || image->width() == 0 || image->height() == 0)
        return std::nullopt;
    Pixels pixels {image->width(), image->height(), {}};
    // Copied because the decoded image ends with this function. The cast makes the product 64-bit
    // on 64-bit platforms.
    pixels.rgba.assign(image->pixels(), image->pixels() + size_t(pixels.width) * pixels.height * 4);
    return pixels;
}

// Used for KTX2 levels, whose rows are written last to first; other images are written in the
// order the decoder returns them.
bool writeReversedRows(const Pixels& pixels, const std::string& destination)
{
    const std::vector<uint8_t> flipped = FlipRows(pixels.rgba.data(), size_t(pixels.width) * 4, pixels.height);
    return WriteRGBA8PNG(destination, flipped.data(), int(pixels.width), int(pixels.height));
}

bool isRegularFile(const std::string& path)
{
    std::error_code ec;
    // With the error code overload a missing or inaccessible file gives false instead of an
    // exception.
    return !path.empty() && fs::is_regular_file(path, ec);
}

// The standard sRGB decoding curve, for values from 0 to 1; 0.5 becomes about 0.214.
double srgbToLinear(double c)
{
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

} // namespace

// Each texel is weighted by its brightness times its alpha, so dark or transparent areas do not
// dim the result: half opaque white and half black gives full white. The output needs room for
// three floats and is always linear when the sRGB flag matches the texels.
void AverageEmissionColorRGBA8(const uint8_t* texels, uint64_t texelCount, bool srgb, float* out)
{
    // Bounds the work on large images: 1,048,576 texels are read in steps of 16. The division
    // rounds down, so the number of samples stays below 131,072.
    const uint64_t step = texelCount <= 65536 ? 1 : texelCount / 65536;
    double sumR = 0.0, sumG = 0.0, sumB = 0.0, sumW = 0.0;
    for (uint64_t i = 0; i < texelCount; i += step) {
        const uint8_t* t = texels + i * 4;
        double r = t[0] / 255.0;
        double g = t[1] / 255.0;
        double b = t[2] / 255.0;
        if (srgb) {
            r = srgbToLinear(r);
            g = srgbToLinear(g);
            b = srgbToLinear(b);
        }
        // Rec. 709 luminance weights, applied after the conversion because they are meant for
        // linear values.
        const double w = (0.2126 * r + 0.7152 * g + 0.0722 * b) * t[3] / 255.0;
        sumR += w * r;
        sumG += w * g;
        sumB += w * b;
        sumW += w;
    }
    // Black, fully transparent or empty input has no weight to divide by and gives black.
    if (sumW <= 1e-9) {
        out[0] = out[1] = out[2] = 0.0f;
        return;
    }
    out[0] = static_cast<float>(sumR / sumW);
    out[1] = static_cast<float>(sumG / sumW);
    out[2] = static_cast<float>(sumB / sumW);
}

// The output is written only on success, so after false it still holds what the caller put there.
bool ComputeTextureEmissionColor(const std::string& path, bool srgb, float* out)
{
    if (path.empty() || !out)
        return false;
    try {
        const std::string file
            = path.find(kEmbeddedMarker) != std::string::npos ? GetEmbeddedKtx2CachePath(path, srgb, false) : path;
        std::vector<uint8_t> bytes;
        if (file.empty() || !readFileBytes(file, bytes))
            return false;

        std::optional<Pixels> pixels;
        bool srgbTexels = srgb;
        if (isKTX2File(file)) {
            // Only native ASTC is decoded here; Basis payloads have no transcoder.
            const std::optional<Ktx2File> ktx2 = Ktx2File::open(bytes);
            if (!ktx2 || !isNativeAstcLdr(*ktx2))
                return false;
            // A small level is enough for an average and much cheaper: level 3 has 1/64 of the
            // texels of level 0.
            pixels = decodeNativeAstcLevel(bytes, *ktx2, emissionLevel(ktx2->header()));
            // For KTX2 the stored format decides whether the texels are sRGB, overriding the
            // caller's flag.
            srgbTexels = ktx2->isAstcSrgb();
        } else {
            pixels = decodeImage(bytes, false);
        }
        if (!pixels)
            return false;
        AverageEmissionColorRGBA8(pixels->rgba.data(), uint64_t(pixels->width) * pixels->height, srgbTexels, out);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool MaterializeTextureForOfflineRenderer(const std::string& source, const std::string& destination)
{
    if (source.empty() || destination.empty())
        return false;
    try {
        std::error_code ec;
        const fs::path parent = fs::path(destination).parent_path();
        // A bare file name has no parent folder to create. A failure here is not checked, as
        // writing the PNG would then fail and report it.
        if (!parent.empty())
            fs::create_directories(parent, ec);

        // A cooked cache variant stands for its source image, which is exact.
        TextureCacheVariant variant;
        // If the source image is missing, unreadable or cannot be written, control falls through
        // and the cache file itself is decoded.
        if (ParseTextureCacheVariantPath(source, variant)) {
            const std::string original = AssetDatabase::getInstance().getPathForGuid(variant.key);
            std::vector<uint8_t> bytes;
            // The negated flip stands for the row reversal that the KTX2 branch below applies, so
            // both routes produce the same row order.
            if (isRegularFile(original) && readFileBytes(original, bytes))
                if (const std::optional<Pixels> pixels = decodeImage(bytes, !variant.flip))
                    if (WriteRGBA8PNG(destination, pixels->rgba.data(), int(pixels->width), int(pixels->height)))
                        return true;
        }

        if (source.find(kEmbeddedMarker) != std::string::npos) {
            // Tried in this order, colour variants before normal maps; the first cached file that
            // can be converted wins, and a failed one moves on to the next.
            const std::pair<bool, bool> flags[] = {{true, false}, {false, false}, {false, true}, {true, true}};
            for (const auto& [srgb, normalMap] : flags) {
                const std::string cached = GetEmbeddedKtx2CachePath(source, srgb, normalMap);
                if (isRegularFile(cached) && MaterializeTextureForOfflineRenderer(cached, destination))
                    return true;
            }
            // The embedded path itself is not tried as a file.
            return false;
        }

        std::vector<uint8_t> bytes;
        if (!readFileBytes(source, bytes))
            return false;
        if (isKTX2File(source)) {
            const std::optional<Ktx2File> ktx2 = Ktx2File::open(bytes);
            if (!ktx2 || !isNativeAstcLdr(*ktx2))
                return false;
            // Level 0 is the full size, so a texture above the level limit is refused rather than
            // exported smaller.
            const std::optional<Pixels> pixels = decodeNativeAstcLevel(bytes, *ktx2, 0);
            return pixels && writeReversedRows(*pixels, destination);
        }
        const std::optional<Pixels> pixels = decodeImage(bytes, false);
        return pixels && WriteRGBA8PNG(destination, pixels->rgba.data(), int(pixels->width), int(pixels->height));
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace Solvarin
