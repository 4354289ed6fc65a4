#pragma once

#include "Core/Result.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

struct astcenc_context;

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

/// One libastcenc context for ASTC HDR 4x4 lightmaps, kept across the levels
/// of a file: HDR colour with LDR alpha, alpha error weight 0 and alpha read as
/// a constant 1, compressed by `threads` threads per level. Owns the context;
/// one level at a time from one thread; movable; never throws.
class AstcHdrLightmapEncoder {
public:
    /// The context for `quality` (libastcenc's 0 to 100) and `threads` (at
    /// least 1); on failure the message is libastcenc's error string, such as
    /// "ASTCENC_ERR_BAD_QUALITY".
    static Result<AstcHdrLightmapEncoder> create(float quality, unsigned threads);

    /// Compresses one level of RGBA half floats (8 bytes a texel, rows top
    /// first), read in place: ceil(w / 4) x ceil(h / 4) blocks of 16 bytes. On
    /// failure the message is libastcenc's error string, or why a thread did
    /// not start. The context is reset for the next level either way.
    Result<std::vector<uint8_t>> compress(std::span<const uint8_t> texels, uint32_t width, uint32_t height);

    /// Threads that share each level.
    unsigned threads() const { return m_Threads; }

private:
    struct ContextDeleter {
        void operator()(astcenc_context* context) const;
    };
    AstcHdrLightmapEncoder(astcenc_context* context, unsigned threads) : m_Context(context), m_Threads(threads) {}

    std::unique_ptr<astcenc_context, ContextDeleter> m_Context;
    unsigned m_Threads = 1;
};

} // namespace Solvarin
