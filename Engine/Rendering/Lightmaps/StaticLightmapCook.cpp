/*
 * Turns one baked EXR or Radiance image into a half-float KTX2 texture with mips. The source is
 * decoded into 32-bit RGBA floats, halved level by level, converted to half floats and written
 * through a temporary file. The loaders judge the size in the header before decoding and log their
 * own refusals, so the entry point returns without a second line when they give nothing. Failed
 * writes and exceptions from any step share the one line at its end.
 */
#include "Rendering/Lightmaps/StaticLightmapCook.h"

#include "Assets/Images/HdrImage.h"
#include "Assets/Images/ImageDataChecks.h"
#include "Assets/Images/ImageLimits.h"
#include "Assets/Textures/Ktx2File.h"
#include "Assets/Textures/Ktx2Writer.h"
#include "Core/Files/AtomicFile.h"
#include "Core/Files/FileBytes.h"
#include "Core/Log.h"
#include "Core/Math/Finite.h"
#include "Rendering/Textures/TextureLoaderDetail.h"

#include <stb_image.h>
#include <tinyexr.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string_view>
#include <vector>

namespace Solvarin {

namespace {

namespace fs = std::filesystem;

// One level of the chain in 32-bit floats, RGBA, rows top first.
struct FloatLevel {
    uint32_t width = 0;
    uint32_t height = 0;
    // Holds width * height * 4 floats; texel (x, y) starts at (y * width + x) * 4.
    std::vector<float> rgba;
};

// Source files are read whole; the decoded floats are bounded by the limits.
constexpr uint64_t kMaxSourceFileBytes = kMaxDecodedImageBytes;

void logLoadFailure(const char* kind, const std::string& source, const std::string& reason)
{
    std::string line = std::string("Failed to load ") + kind + " for static lightmap cook: " + source;
    if (!reason.empty())
        line += " reason: " + reason;
    Log::error("TextureLoader", line);
}

// Copies the decoder's buffer, which stays the caller's to free. Both sizes must be positive,
// because a negative int would become a huge unsigned edge.
std::optional<FloatLevel> takeImage(float* rgba, int width, int height)
{
    FloatLevel level;
    level.width = uint32_t(width);
    level.height = uint32_t(height);
    level.rgba.assign(rgba, rgba + size_t(level.width) * level.height * 4);
    return level;
}

// The default RGBA layer of an OpenEXR file through tinyexr. The header's data
// window is checked before tinyexr allocates the image.
std::optional<FloatLevel> loadExr(const std::string& source)
{
    std::vector<uint8_t> bytes;
    if (ReadDiskFileBytes(source, bytes, kMaxSourceFileBytes) != FileReadStatus::Read) {
        logLoadFailure("EXR", source, "cannot read the file");
        return std::nullopt;
    }
    EXRVersion version;
    if (ParseEXRVersionFromMemory(&version, bytes.data(), bytes.size()) != TINYEXR_SUCCESS) {
        logLoadFailure("EXR", source, "not an OpenEXR file");
        return std::nullopt;
    }
    // The decode call further down takes single-part flat images only, so both other kinds are
    // turned away before the header is parsed.
    if (version.multipart || version.non_image) {
        logLoadFailure("EXR", source, "Loading multipart or DeepImage is not supported in LoadEXR() API");
        return std::nullopt;
    }
    // Decided from the header's attributes, which are freed before the pixels are decoded, and
    // applied to the decoded rows at the end.
    bool bottomUp = false;
    {
        EXRHeader header;
        InitEXRHeader(&header);
        const char* error = nullptr;
        if (ParseEXRHeaderFromMemory(&header, &version, bytes.data(), bytes.size(), &error) != TINYEXR_SUCCESS) {
            logLoadFailure("EXR", source, error ? error : "");
            FreeEXRErrorMessage(error);
            return std::nullopt;
        }
        // The window's bounds are inclusive, hence the + 1: 0 to 1023 is 1024 texels. Widening to
        // 64 bits first keeps extreme header values from overflowing the subtraction.
        const int64_t width = int64_t(header.data_window.max_x) - header.data_window.min_x + 1;
        const int64_t height = int64_t(header.data_window.max_y) - header.data_window.min_y + 1;
        bool stamped = false, artifact = false;
        // Both marks are gathered over the whole list before the decision, so the order of the
        // attributes does not matter.
        for (int i = 0; i < header.num_custom_attributes; ++i) {
            const std::string_view name = header.custom_attributes[i].name;
            stamped = stamped || name == HdrImage::kBakerAttribute;
            artifact = artifact || name == HdrImage::kArtifactAttribute;
        }
        bottomUp = HdrImage::isBottomUpBakerAtlas(stamped, artifact);
        // The names viewed above point into the header, so it is freed only after they have been
        // compared, and ahead of the two returns below.
        FreeEXRHeader(&header);
        if (width <= 0 || height <= 0)
            return std::nullopt;
        if (std::string refusal = ImageLimits {}.refusal(uint64_t(width), uint64_t(height), 16); !refusal.empty()) {
            logLoadFailure("EXR", source, refusal);
            return std::nullopt;
        }
    }
    float* rgba = nullptr;
    int width = 0;
    int height = 0;
    const char* error = nullptr;
    if (LoadEXRFromMemory(&rgba, &width, &height, bytes.data(), bytes.size(), &error) != TINYEXR_SUCCESS) {
        logLoadFailure("EXR", source, error ? error : "");
        FreeEXRErrorMessage(error);
        // `rgba` starts null and freeing null does nothing, so this holds whether or not the
        // decoder had allocated.
        std::free(rgba);
        return std::nullopt;
    }
    std::optional<FloatLevel> image;
    if (width > 0 && height > 0)
        image = takeImage(rgba, width, height);
    std::free(rgba);
    // The cooked file keeps texel row 0 first, as the runtime reads an atlas of the offline baker.
    if (image && bottomUp) {
        // Swaps whole rows from the outside in: with 5 rows, 0 and 4, then 1 and 3, while row 2
        // stays. The height is at least 1 here, so `height - 1` cannot wrap.
        const size_t row = size_t(image->width) * 4;
        for (size_t top = 0, bottom = image->height - 1; top < bottom; ++top, --bottom)
            std::swap_ranges(image->rgba.begin() + std::ptrdiff_t(top * row),
                image->rgba.begin() + std::ptrdiff_t((top + 1) * row), image->rgba.begin() + std::ptrdiff_t(bottom * row));
    }
    return image;
}

// A Radiance file through stb_image, alpha 1. The header's size and the
// presence of every scanline are settled before the decoder allocates.
std::optional<FloatLevel> loadRadiance(const std::string& source)
{
    std::vector<uint8_t> bytes;
    // stb_image takes the length as an int, so a larger file is refused here, before the cast
    // below.
    if (ReadDiskFileBytes(source, bytes, kMaxSourceFileBytes) != FileReadStatus::Read
        || bytes.size() > size_t(INT32_MAX)) {
        logLoadFailure("HDR", source, "can't fopen");
        return std::nullopt;
    }
    const int length = int(bytes.size());
    int width = 0;
    int height = 0;
    int channels = 0;
    // A header that stb_image cannot read falls through to the decode call, whose failure reason
    // then goes into the log.
    if (stbi_info_from_memory(bytes.data(), length, &width, &height, &channels)) {
        if (width <= 0 || height <= 0)
            return std::nullopt;
        // The pixel data is searched only once the size has been accepted; the first refusal found
        // is the one logged.
        std::string refusal = ImageLimits {}.refusal(uint64_t(width), uint64_t(height), 16);
        if (refusal.empty())
            refusal = FindMissingPixelData(bytes, uint32_t(width), uint32_t(height));
        if (!refusal.empty()) {
            logLoadFailure("HDR", source, refusal);
            return std::nullopt;
        }
    }
    // stb_image keeps this setting per thread, so it is switched off here in case earlier work on
    // the same thread had turned it on.
    stbi_set_flip_vertically_on_load_thread(0);
    float* rgba = stbi_loadf_from_memory(bytes.data(), length, &width, &height, &channels, 4);
    if (!rgba) {
        const char* reason = stbi_failure_reason();
        logLoadFailure("HDR", source, reason ? reason : "unknown");
        return std::nullopt;
    }
    std::optional<FloatLevel> image;
    if (width > 0 && height > 0)
        image = takeImage(rgba, width, height);
    stbi_image_free(rgba);
    return image;
}

// Alpha-weighted 2x2 reduction: transparent texels add no colour, and an
// odd edge averages only the texels that exist.
FloatLevel halve(const FloatLevel& source)
{
    FloatLevel next;
    next.width = std::max(source.width / 2, 1u);
    next.height = std::max(source.height / 2, 1u);
    next.rgba.assign(size_t(next.width) * next.height * 4, 0.0f);
    for (uint32_t y = 0; y < next.height; ++y) {
        for (uint32_t x = 0; x < next.width; ++x) {
            float colour[3] = {0.0f, 0.0f, 0.0f};
            float weightSum = 0.0f;
            int taken = 0;
            for (uint32_t dy = 0; dy < 2; ++dy) {
                for (uint32_t dx = 0; dx < 2; ++dx) {
                    const uint32_t sx = 2 * x + dx;
                    const uint32_t sy = 2 * y + dy;
                    // Skips happen only where an edge is already 1: a 4 x 1 level becomes 2 x 1,
                    // row 1 does not exist, and two texels are averaged instead of four.
                    if (sx >= source.width || sy >= source.height)
                        continue;
                    const float* t = &source.rgba[(size_t(sy) * source.width + sx) * 4];
                    // A NaN or infinite alpha counts as transparent and a non-finite colour
                    // channel as 0, so one bad texel does not spread into the smaller levels.
                    const float weight = std::isfinite(t[3]) ? std::clamp(t[3], 0.0f, 1.0f) : 0.0f;
                    for (int c = 0; c < 3; ++c)
                        colour[c] += weight * Math::finiteOr(t[c], 0.0f);
                    weightSum += weight;
                    ++taken;
                }
            }
            float* out = &next.rgba[(size_t(y) * next.width + x) * 4];
            // Alphas 1, 1, 0, 0 with reds 2, 4, 9, 9 give red (2 + 4) / 2 = 3 and alpha 2 / 4 =
            // 0.5. Without any weight the colour keeps the 0 it was filled with, which avoids a
            // division by zero.
            if (weightSum > 1e-8f)
                for (int c = 0; c < 3; ++c)
                    out[c] = colour[c] / weightSum;
            // `taken` is at least 1, since texel (2x, 2y) lies inside the source for every output
            // texel.
            out[3] = weightSum / float(taken);
        }
    }
    return next;
}

// Writes the low byte first whatever the host's byte order, as KTX2 expects: 1.0 is 0x3C00 and
// becomes the bytes 00 3C.
std::vector<uint8_t> toHalfBytes(const FloatLevel& level)
{
    const std::vector<uint16_t> halves = HdrImage::toHalf(level.rgba);
    std::vector<uint8_t> bytes(halves.size() * 2);
    for (size_t i = 0; i < halves.size(); ++i) {
        bytes[2 * i] = uint8_t(halves[i]);
        bytes[2 * i + 1] = uint8_t(halves[i] >> 8);
    }
    return bytes;
}

// Level 0 first, down to 1 x 1, each already in half floats.
std::vector<std::vector<uint8_t>> buildMipChain(FloatLevel level)
{
    const uint32_t count = Ktx2File::fullMipCount(level.width, level.height);
    std::vector<std::vector<uint8_t>> levels;
    levels.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        levels.push_back(toHalfBytes(level));
        // The next level comes from the floats, not from the half-float bytes just stored, so
        // rounding does not build up down the chain. Nothing follows the last level, so it is not
        // halved.
        if (i + 1 < count)
            level = halve(level);
    }
    return levels;
}

std::optional<FloatLevel> loadSource(const std::string& source)
{
    if (isEXRFile(source))
        return loadExr(source);
    if (source.size() >= 4 && isHDRFile(source))
        return loadRadiance(source);
    return std::nullopt;
}

bool writeKtx2(const FloatLevel& image, const fs::path& output)
{
    Ktx2WriteDescription description;
    description.vkFormat = Ktx2VkFormat::Rgba16Sfloat;
    description.width = image.width;
    description.height = image.height;
    // The whole file is built in memory before the disk is touched; an empty result makes the
    // caller log a failed write.
    const auto bytes = Ktx2Writer::build(description, buildMipChain(image));
    if (!bytes)
        return false;
    // The finished file is renamed over the old one, so a failure at any step
    // keeps the previous lightmap; a failed close counts as a failed write.
    AtomicFile::Options options;
    // The temporary file sits beside the target, "a.ktx2.tmp" for "a.ktx2", so the rename stays
    // within one folder.
    options.temporary = fs::path(output.string() + ".tmp");
    options.reuseTemporary = true;
    return AtomicFile::write(output, *bytes, options, nullptr);
}

} // namespace

bool CookStaticLightmapToKTX2(const std::string& source, const std::string& destination)
{
    if (source.empty() || destination.empty())
        return false;
    try {
        const std::optional<FloatLevel> image = loadSource(source);
        if (!image || image->width == 0 || image->height == 0)
            return false;

        const fs::path output = fs::path(destination).lexically_normal();
        // The folder error is not examined: if the folder is really missing, the write below fails
        // and gets the log line.
        std::error_code ec;
        if (output.has_parent_path())
            fs::create_directories(output.parent_path(), ec);
        if (writeKtx2(*image, output))
            return true;
    } catch (const std::exception&) {
        // Out of memory on a huge image; reported as a failed write below.
    }
    // Reached after a failed write or a caught exception, so running out of memory while decoding
    // is also logged with this line.
    std::ostringstream line;
    line << "Failed to write linear HDR RGBA16F KTX2 lightmap: " << fs::path(destination);
    Log::error("TextureLoader", line.str());
    return false;
}

} // namespace Solvarin
