#pragma once

#include "Assets/Textures/Ktx2File.h"
#include "Core/Result.h"

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace Solvarin {

/// The Basis Universal payload of a KTX2 file.
enum class BasisFormat {
    Etc1s, ///< ETC1S blocks with BasisLZ supercompression (colour model 163)
    Uastc, ///< UASTC 4x4 blocks, raw or with Zstandard (colour model 166)
};

struct BasisEtc1sGlobal;

/// A KTX2 file whose levels hold Basis Universal payloads, opened for
/// transcoding to ASTC 4x4 LDR blocks or RGBA8 texels. `open` checks the
/// header, the level index and the descriptor and, for ETC1S, decodes the
/// whole global data (codebooks, Huffman tables, image descriptors); every
/// size is checked before anything is allocated. The file bytes are not
/// copied and must outlive the object. Immutable after `open`; any thread.
class BasisTranscoder {
public:
    /// Largest width or height accepted, in texels.
    static constexpr uint32_t MaxDimension = 16384;

    /// Opens `bytes`; the failure message says what is wrong with the file
    /// ("level 2 overruns the file", "endpoint codebook: Huffman table does
    /// not decode", ...), without naming it.
    static Result<BasisTranscoder> open(std::span<const uint8_t> bytes);

    /// The payload kind.
    BasisFormat format() const { return m_Format; }
    /// True when the descriptor's transfer function is sRGB.
    bool srgb() const { return m_Srgb; }
    /// True when the texels carry alpha (an ETC1S alpha slice, or UASTC with alpha).
    bool hasAlpha() const { return m_HasAlpha; }
    /// The file header.
    const Ktx2Header& header() const { return m_Header; }
    /// Levels the file holds (a level count of 0 in the header means 1).
    uint32_t levelCount() const { return m_Levels; }
    /// Array layers (at least 1).
    uint32_t layerCount() const { return m_Layers; }
    /// Faces (1 or 6).
    uint32_t faceCount() const { return m_Header.faceCount; }
    /// Size of `level` in texels.
    Ktx2Extent levelExtent(uint32_t level) const;

    /// One image of `level` as ASTC 4x4 blocks: ceil(w / 4) x ceil(h / 4)
    /// blocks of 16 bytes, rows top first. The message names the level and
    /// the fault (a truncated slice, a codebook index past the codebook, ...).
    Result<std::vector<uint8_t>> transcodeAstc4x4(uint32_t level, uint32_t layer = 0, uint32_t face = 0) const;
    /// The same image as RGBA8 texels, w x h, rows top first (bytes stay
    /// sRGB-encoded where the file is sRGB).
    Result<std::vector<uint8_t>> decodeRgba8(uint32_t level, uint32_t layer = 0, uint32_t face = 0) const;

private:
    BasisTranscoder() = default;
    enum class Output { Astc, Rgba8 };
    Result<std::vector<uint8_t>> transcode(uint32_t level, uint32_t layer, uint32_t face, Output output) const;
    Result<std::vector<uint8_t>> transcodeEtc1s(uint32_t level, uint32_t image, Output output) const;
    Result<std::vector<uint8_t>> transcodeUastc(uint32_t level, uint32_t image, Output output) const;

    std::span<const uint8_t> m_Bytes;
    Ktx2Header m_Header;
    BasisFormat m_Format = BasisFormat::Etc1s;
    bool m_Srgb = false;
    bool m_HasAlpha = false;
    uint32_t m_Levels = 1;
    uint32_t m_Layers = 1;
    std::vector<Ktx2LevelIndexEntry> m_Index;
    std::shared_ptr<const BasisEtc1sGlobal> m_Etc1s;
};

} // namespace Solvarin
