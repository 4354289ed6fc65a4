#pragma once

// Byte sizes and golden-picture reading that several rendering tests share.

#include <stb_image.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace Solvarin::Testing {

/// One kibibyte.
inline constexpr uint64_t kKiB = 1024;
/// One mebibyte.
inline constexpr uint64_t kMiB = 1024 * 1024;
/// One gibibyte.
inline constexpr uint64_t kGiB = uint64_t {1} << 30;

/// The size of the golden pictures that frame tests compare with.
inline constexpr uint32_t kGoldenWidth = 160, kGoldenHeight = 90;

/// An RGBA8 picture, top row first.
struct RgbaPicture {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> rgba;
};

/// The PNG at `path` as RGBA8, or nothing when it cannot be read.
inline std::optional<RgbaPicture> readRgbaPng(const std::filesystem::path& path)
{
    int w = 0, h = 0, n = 0;
    uint8_t* data = stbi_load(path.c_str(), &w, &h, &n, 4);
    if (!data)
        return std::nullopt;
    RgbaPicture picture {static_cast<uint32_t>(w), static_cast<uint32_t>(h),
        std::vector<uint8_t>(data, data + static_cast<size_t>(w) * h * 4)};
    stbi_image_free(data);
    return picture;
}

} // namespace Solvarin::Testing
