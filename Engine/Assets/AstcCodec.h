#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace Solvarin {

/// How an ASTC image is encoded or decoded.
enum class AstcProfile {
    Ldr,     ///< linear 8-bit data
    LdrSrgb, ///< sRGB-encoded 8-bit data (bytes stay sRGB-encoded)
    Hdr,     ///< half-float data
};

/// ASTC 4x4 encoding and CPU decoding through libastcenc: encoding for the
/// texture cook and tools, decoding where the GPU lacks the format (ASTC HDR
/// or ASTC at all on llvmpipe). Stateless; any thread; never throws. Images
/// are tightly packed RGBA rows, top row first; blocks are 16 bytes each,
/// ceil(w / 4) per row.
class AstcCodec {
public:
    AstcCodec() = delete;

    /// Encodes `width` x `height` RGBA8 texels. `quality` is libastcenc's
    /// 0 (fastest) to 100 (exhaustive). Null with a reason in `error` on failure.
    static std::optional<std::vector<uint8_t>> encodeRgba8(std::span<const uint8_t> texels, uint32_t width,
                                                           uint32_t height, AstcProfile profile, float quality,
                                                           std::string* error = nullptr);

    /// Encodes RGBA float texels with the HDR profile (alpha stays HDR too).
    static std::optional<std::vector<uint8_t>> encodeRgbaFloat(std::span<const float> texels, uint32_t width,
                                                               uint32_t height, float quality,
                                                               std::string* error = nullptr);

    /// Decodes an LDR level to RGBA8 (`profile` Ldr or LdrSrgb). Null when the
    /// block data is not exactly the level's size, on a codec error, or, with
    /// `rejectErrorBlocks`, when any block is not a valid encoding.
    static std::optional<std::vector<uint8_t>> decodeToRgba8(std::span<const uint8_t> blocks, uint32_t width,
                                                             uint32_t height, AstcProfile profile,
                                                             bool rejectErrorBlocks = false);

    /// Decodes an HDR (or LDR) level to RGBA half floats (IEEE binary16 bits).
    static std::optional<std::vector<uint16_t>> decodeToRgba16F(std::span<const uint8_t> blocks, uint32_t width,
                                                                uint32_t height);

    /// Decodes an HDR (or LDR) level to RGBA 32-bit floats.
    static std::optional<std::vector<float>> decodeToRgbaFloat(std::span<const uint8_t> blocks, uint32_t width,
                                                               uint32_t height);
};

} // namespace Solvarin
