#pragma once

#include "Assets/Textures/Ktx2File.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace Solvarin {

/// How `Ktx2Writer` places the parts of a file.
enum class Ktx2Layout {
    /// The lightmap cook's and the texture encoder's layout: key/value data
    /// allowed, uncompressed ASTC levels at 16-byte alignment.
    Standard,
    /// The native ASTC layout the GPU samples directly: no key/value data, the
    /// smallest level first at 128 + 24 x L, 8-byte gaps, zero fill. LDR and
    /// sRGB files are Zstandard-supercompressed and end right after level 0;
    /// HDR files are uncompressed and padded to a multiple of 8.
    NativeAstc,
};

/// What `Ktx2Writer` writes: a single 2D image with its mip chain.
struct Ktx2WriteDescription {
    /// Ktx2VkFormat::Rgba16Sfloat, Astc4x4Unorm, Astc4x4Srgb or Astc4x4Sfloat.
    uint32_t vkFormat = Ktx2VkFormat::Astc4x4Unorm;
    uint32_t width = 0;
    uint32_t height = 0;
    /// None, or Zstandard (ASTC formats only; each level compressed alone).
    Ktx2Supercompression supercompression = Ktx2Supercompression::None;
    /// Zstandard compression level (1 to 22).
    int zstdLevel = 6;
    /// Key/value pairs stored as NUL-terminated text, in this order.
    std::vector<std::pair<std::string, std::string>> keyValues;
    /// Placement of the parts; NativeAstc refuses key/value data and any
    /// other format/scheme pairing than LDR with Zstandard, HDR without.
    Ktx2Layout layout = Ktx2Layout::Standard;
};

/// Writes KTX 2.0 files of the kinds the runtime reads: RGBA16F lightmaps
/// (the layout of the lightmap cook: 92-byte descriptor, no key/value data,
/// levels smallest first at 8-byte alignment) and native ASTC 4x4 LDR, sRGB
/// or HDR files, optionally Zstandard-supercompressed per level. Stateless;
/// any thread; never throws.
class Ktx2Writer {
public:
    Ktx2Writer() = delete;

    /// The file bytes for `levels` (level 0 first, each exactly the size its
    /// format needs at that level). Null with a reason in `error` for an
    /// unsupported format or scheme, a zero size, more than 32 levels, a level
    /// of the wrong size or a failing compressor.
    static std::optional<std::vector<uint8_t>> build(const Ktx2WriteDescription& description,
                                                     const std::vector<std::vector<uint8_t>>& levels,
                                                     std::string* error = nullptr);

    /// build, then publish the bytes at `path` atomically (temporary file
    /// beside it, then rename). Creates no folders. False with a reason in
    /// `error` on any failure; an existing file is then left as it was.
    static bool write(const std::filesystem::path& path, const Ktx2WriteDescription& description,
                      const std::vector<std::vector<uint8_t>>& levels, std::string* error = nullptr);
};

} // namespace Solvarin
