/*
 * Decodes EXR and Radiance files into RGBA half-float texels, from disk when the path exists there
 * and otherwise from pak bytes. Each decoder receives a float buffer allocated by its library,
 * hands it to makeImage for conversion to halves, then releases it with the matching call.
 * Failures are logged and come back as nullopt. The mip functions work from width and height
 * alone, without touching the texels.
 */
#include "Assets/HdrImage.h"

#include "Core/FileBytes.h"
#include "Core/Log.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stb_image.h>
#include <tinyexr.h>

namespace Solvarin {

namespace {

void logLine(const std::string& line)
{
    Log::write(LogLevel::Error, line);
}

// Pak bytes of `path` when it is not on disk and the pak holds it.
bool readFromPak(const std::string& path, std::vector<uint8_t>& bytes)
{
    // The error_code form keeps exists from throwing; a failed query returns false, so the pak is
    // still tried.
    std::error_code ec;
    return !std::filesystem::exists(path, ec) && ReadFileBytes(path, bytes);
}

std::optional<HdrImage> makeImage(const float* rgba, int width, int height)
{
    HdrImage image;
    image.width = static_cast<uint32_t>(width);
    image.height = static_cast<uint32_t>(height);
    // The casts come before the products, so a large image does not overflow int.
    image.rgba16f = HdrImage::toHalf({rgba, size_t(width) * size_t(height) * 4});
    return image;
}

} // namespace

// Counts halvings of the larger side: 5x3 goes 5, 2, 1 and gives 3 levels. A 0x0 image still
// reports 1.
uint32_t HdrImage::mipLevelCount() const
{
    uint32_t largest = std::max(width, height);
    uint32_t levels = 1;
    while (largest > 1) {
        largest >>= 1;
        ++levels;
    }
    return levels;
}

uint64_t HdrImage::payloadBytes() const
{
    uint64_t total = 0;
    // A side that has shrunk to nothing counts as 1, and a texel takes 8 bytes: 4x1 gives 32 + 16
    // + 8 = 56.
    for (uint32_t l = 0; l < mipLevelCount(); ++l)
        total += uint64_t(std::max(width >> l, 1u)) * std::max(height >> l, 1u) * 8;
    return total;
}

uint16_t HdrImage::floatToHalf(float value)
{
    // NaN and both infinities become 0, while finite values beyond the half range clamp to its
    // ends.
    if (!std::isfinite(value))
        return 0;
    value = std::clamp(value, -65504.0f, 65504.0f);
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    const uint16_t sign = uint16_t((bits >> 16) & 0x8000u);
    const float magnitude = std::fabs(value);
    if (magnitude < 6.103515625e-05f) {
        // Subnormal half: a multiple of 2^-24; the scaling is exact and
        // nearbyint rounds to nearest even. 1024 lands on the smallest normal.
        return uint16_t(sign | uint16_t(std::nearbyint(magnitude * 16777216.0f)));
    }
    const uint32_t abs = bits & 0x7FFFFFFFu;
    // Moves the exponent from bias 127 to 15; the clamp and the subnormal branch keep the result
    // within 1 to 30. 1.0 gives 15 and packs to 0x3C00.
    const uint32_t exponent = (abs >> 23) - 127 + 15;
    const uint32_t mantissa = abs & 0x7FFFFFu;
    uint32_t half = (exponent << 10) | (mantissa >> 13);
    // The 13 dropped bits decide rounding, with 0x1000 the exact midpoint, where an odd result
    // goes up to even. The clamp limit 65504 has none of them set, so rounding cannot reach
    // infinity.
    const uint32_t rest = mantissa & 0x1FFFu;
    if (rest > 0x1000u || (rest == 0x1000u && (half & 1u)))
        ++half; // a carry into the exponent is the correct result
    return uint16_t(sign | half);
}

float HdrImage::halfToFloat(uint16_t half)
{
    const uint32_t sign = uint32_t(half & 0x8000u) << 16;
    const uint32_t exponent = (half >> 10) & 0x1Fu;
    const uint32_t mantissa = half & 0x3FFu;
    float magnitude;
    if (exponent == 0)
        magnitude = std::ldexp(float(mantissa), -24);
    else if (exponent == 31)
        magnitude = mantissa ? std::nanf("") : INFINITY;
    else
        magnitude = std::ldexp(float(mantissa | 0x400u), int(exponent) - 25);
    uint32_t bits;
    std::memcpy(&bits, &magnitude, 4);
    // The sign goes in as a bit so that 0x8000 comes back as negative zero.
    bits |= sign;
    float out;
    std::memcpy(&out, &bits, 4);
    return out;
}

std::vector<uint16_t> HdrImage::toHalf(std::span<const float> values)
{
    std::vector<uint16_t> out(values.size());
    const size_t groups = values.size() / 4 * 4;
    // One texel (four values) per step.
    for (size_t i = 0; i < groups; i += 4) {
        out[i] = floatToHalf(values[i]);
        out[i + 1] = floatToHalf(values[i + 1]);
        out[i + 2] = floatToHalf(values[i + 2]);
        out[i + 3] = floatToHalf(values[i + 3]);
    }
    for (size_t i = groups; i < values.size(); ++i)
        out[i] = floatToHalf(values[i]);
    return out;
}

bool HdrImage::isRadiance(std::span<const uint8_t> bytes)
{
    if (bytes.empty() || bytes.size() > size_t(INT32_MAX))
        return false;
    return stbi_is_hdr_from_memory(bytes.data(), int(bytes.size())) != 0;
}

std::optional<HdrImage> HdrImage::decodeEXR(const std::string& path, bool flipY)
{
    float* rgba = nullptr;
    int width = 0;
    int height = 0;
    const char* error = nullptr;
    std::vector<uint8_t> bytes;
    // A path found neither on disk nor in the pak goes to LoadEXR, whose error then reaches the
    // log.
    const int rc = readFromPak(path, bytes)
                       ? LoadEXRFromMemory(&rgba, &width, &height, bytes.data(), bytes.size(), &error)
                       : LoadEXR(&rgba, &width, &height, path.c_str(), &error);
    if (rc != TINYEXR_SUCCESS || !rgba || width <= 0 || height <= 0) {
        std::string line = "[TextureLoader] Failed to load EXR texture: " + path;
        if (error)
            line += std::string(" reason: ") + error;
        logLine(line);
        if (error)
            FreeEXRErrorMessage(error);
        std::free(rgba);
        return std::nullopt;
    }
    if (flipY && height > 1) {
        const size_t row = size_t(width) * 4;
        for (int top = 0, bottom = height - 1; top < bottom; ++top, --bottom)
            std::swap_ranges(rgba + size_t(top) * row, rgba + size_t(top + 1) * row, rgba + size_t(bottom) * row);
    }
    auto image = makeImage(rgba, width, height);
    std::free(rgba);
    return image;
}

std::optional<HdrImage> HdrImage::decodeHDR(const std::string& path, bool flipY)
{
    int width = 0;
    int height = 0;
    int channels = 0;
    std::vector<uint8_t> bytes;
    // The flip belongs to this decode on this thread only.
    stbi_set_flip_vertically_on_load_thread(flipY ? 1 : 0);
    float* rgba = nullptr;
    if (readFromPak(path, bytes) && bytes.size() <= size_t(INT32_MAX))
        rgba = stbi_loadf_from_memory(bytes.data(), int(bytes.size()), &width, &height, &channels, 4);
    else
        rgba = stbi_loadf(path.c_str(), &width, &height, &channels, 4);
    // Reset before the result is checked, so a failed decode leaves no flip for the next load on
    // this thread.
    stbi_set_flip_vertically_on_load_thread(0);
    if (!rgba || width <= 0 || height <= 0) {
        const char* reason = stbi_failure_reason();
        logLine("[TextureLoader] Failed to load HDR texture: " + path + " reason: " + (reason ? reason : "unknown"));
        stbi_image_free(rgba);
        return std::nullopt;
    }
    auto image = makeImage(rgba, width, height);
    stbi_image_free(rgba);
    return image;
}

} // namespace Solvarin
