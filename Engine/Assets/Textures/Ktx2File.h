#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace Solvarin {

/// vkFormat values the runtime reads and writes.
namespace Ktx2VkFormat {
constexpr uint32_t Undefined = 0;              ///< Basis Universal payloads
constexpr uint32_t Rgba16Sfloat = 97;          ///< half-float RGBA lightmaps
constexpr uint32_t Astc4x4Unorm = 157;         ///< native ASTC 4x4 LDR
constexpr uint32_t Astc4x4Srgb = 158;          ///< native ASTC 4x4 sRGB
constexpr uint32_t Astc4x4Sfloat = 1000066000; ///< native ASTC 4x4 HDR
constexpr uint32_t Astc6x6Sfloat = 1000066004; ///< ASTC 6x6 HDR, a Basis Universal HDR form
} // namespace Ktx2VkFormat

/// A Zstandard block of at least 4 bytes (3 header bytes and one RLE byte) expands to at most 128 KiB, so
/// no supercompressed level can grow beyond this ratio of its stored bytes.
inline constexpr uint64_t Ktx2MaxZstdExpansion = 32768;

/// The 12 bytes every KTX 2.0 file starts with.
inline constexpr uint8_t kKtx2Identifier[12]
    = {0xAB, 0x4B, 0x54, 0x58, 0x20, 0x32, 0x30, 0xBB, 0x0D, 0x0A, 0x1A, 0x0A};

/// Supercompression schemes of the KTX 2.0 header.
enum class Ktx2Supercompression : uint32_t { None = 0, BasisLZ = 1, Zstandard = 2, Zlib = 3 };

/// Which reader path a KTX2 file takes, chosen by its vkFormat alone.
enum class Ktx2PayloadKind { Rgba16F, NativeAstc, Basis };

/// The fixed 80-byte header (little-endian on disk).
struct Ktx2Header {
    uint32_t vkFormat = 0;
    uint32_t typeSize = 0;
    uint32_t pixelWidth = 0;
    uint32_t pixelHeight = 0;
    uint32_t pixelDepth = 0;
    uint32_t layerCount = 0;
    uint32_t faceCount = 0;
    uint32_t levelCount = 0;
    uint32_t supercompressionScheme = 0;
    uint32_t dfdByteOffset = 0;
    uint32_t dfdByteLength = 0;
    uint32_t kvdByteOffset = 0;
    uint32_t kvdByteLength = 0;
    uint64_t sgdByteOffset = 0;
    uint64_t sgdByteLength = 0;
};

/// One 24-byte entry of the level index; level 0 is the largest.
struct Ktx2LevelIndexEntry {
    uint64_t byteOffset = 0;
    uint64_t byteLength = 0;
    uint64_t uncompressedByteLength = 0;
};

/// The essentials of the first (basic) data format descriptor block.
struct Ktx2DataFormat {
    uint32_t vendorId = 0;
    uint32_t descriptorType = 0;
    uint16_t versionNumber = 0;
    uint8_t colorModel = 0;
    uint8_t colorPrimaries = 0;
    uint8_t transferFunction = 0;
    uint8_t flags = 0;
    uint8_t texelBlockDimension[4] = {0, 0, 0, 0};
    uint8_t bytesPlane0 = 0;
    uint32_t sampleCount = 0;
};

/// Size of one mip level in texels.
struct Ktx2Extent {
    uint32_t width = 0;
    uint32_t height = 0;
};

/// One resident level ready for upload: its bytes point into the file buffer,
/// or into `decoded` when the level was supercompressed.
struct Ktx2LevelData {
    uint32_t fileLevel = 0;   ///< level index in the file
    uint32_t width = 0;       ///< texels
    uint32_t height = 0;      ///< texels
    uint32_t bytesPerRow = 0; ///< row pitch of the upload (a row of 4x4 blocks for ASTC)
    std::span<const uint8_t> view;
    std::vector<uint8_t> decoded;

    /// The level's bytes (`size()` of them).
    const uint8_t* data() const { return decoded.empty() ? view.data() : decoded.data(); }
    size_t size() const { return decoded.empty() ? view.size() : decoded.size(); }
};

/// Resident levels of a file (the first resident level first), or the line
/// that was logged when the file was refused.
struct Ktx2ResidentLevels {
    std::vector<Ktx2LevelData> levels;
    uint64_t totalBytes = 0;
    std::string error;

    bool ok() const { return error.empty(); }
};

/// A parsed view of one KTX 2.0 file held in memory. The file bytes are not
/// copied: they must outlive the object and every level read from it. Every
/// offset and size taken from the file is checked against the file size with
/// overflow-safe arithmetic before it is used or anything is allocated.
/// Immutable after `open`; any thread.
class Ktx2File {
public:
    /// Size of the fixed header; the level index starts here.
    static constexpr size_t HeaderSize = 80;
    /// Size of one level index entry.
    static constexpr size_t LevelIndexEntrySize = 24;
    /// Most levels the reader accepts.
    static constexpr uint32_t MaxLevels = 32;

    /// True when `bytes` begin with the 12-byte KTX 2.0 identifier.
    static bool hasIdentifier(std::span<const uint8_t> bytes);

    /// Reads the header of `bytes`; null when they are shorter than the header
    /// or do not begin with the identifier. Nothing else is checked here.
    static std::optional<Ktx2File> open(std::span<const uint8_t> bytes);

    /// The header fields.
    const Ktx2Header& header() const { return m_Header; }
    /// Size of the file in bytes.
    size_t fileSize() const { return m_Bytes.size(); }

    /// The reader path of this file's vkFormat.
    Ktx2PayloadKind payloadKind() const;
    /// True for the ASTC HDR format.
    bool isAstcHdr() const { return m_Header.vkFormat == Ktx2VkFormat::Astc4x4Sfloat; }
    /// True for the sRGB ASTC format.
    bool isAstcSrgb() const { return m_Header.vkFormat == Ktx2VkFormat::Astc4x4Srgb; }

    /// True when the whole level index of `levelCount` entries lies in the file.
    bool levelIndexFits() const;
    /// The index entry of `level`; null when it lies outside the file.
    std::optional<Ktx2LevelIndexEntry> levelIndexEntry(uint32_t level) const;

    /// The basic descriptor block; null when absent or not inside the file.
    std::optional<Ktx2DataFormat> dataFormat() const;
    /// Key/value pairs in file order (value bytes without padding, a trailing
    /// NUL kept); null when the block is absent, outside the file or malformed.
    std::optional<std::vector<std::pair<std::string, std::vector<uint8_t>>>> keyValues() const;
    /// The value of `key` as text without its trailing NUL; null when absent.
    std::optional<std::string> keyValueText(const std::string& key) const;

    /// True when the payload is Basis Universal: BasisLZ supercompression, or
    /// a descriptor whose colour model is ETC1S or UASTC.
    bool isBasisEncoded() const;
    /// True for the Basis Universal HDR payloads (UASTC HDR 4x4, and ASTC HDR 6x6 direct or as
    /// its intermediate form), which the transcoder does not take.
    bool isBasisHdr() const;
    /// Why the descriptor contradicts a native vkFormat (97, 157, 158, 1000066000): it names a
    /// Basis Universal colour model, so the levels do not hold what the vkFormat says; empty
    /// when they agree or the file has no descriptor.
    std::string descriptorMismatch() const;

    /// Checks the header for the file's direct path (RGBA16F or native ASTC):
    /// sizes, depth, layers, faces, level count, supercompression and that the
    /// level index fits, and that the descriptor does not name a Basis payload.
    /// On failure logs and returns the layout line ("Invalid RGBA16F lightmap
    /// KTX2 layout" / "Invalid native ASTC KTX2 layout", or "Invalid KTX2 file"
    /// with `descriptorMismatch`'s reason); empty when valid. `path` only names the file in the message.
    std::string validateLayout(const std::string& path) const;

    /// Reads levels `firstMip` to the last of a file that passed
    /// `validateLayout`, checking every index entry, byte range and expected
    /// size, and decompressing Zstandard levels. Levels above `firstMip` are
    /// never touched. A refusal logs its line (mip, Zstd size, Zstd decode or
    /// payload size message + path) and returns it in `error`.
    Ktx2ResidentLevels readResidentLevels(uint32_t firstMip, const std::string& path) const;

    /// Size of level `level` of a `width` x `height` image (never below 1).
    static Ktx2Extent levelExtent(uint32_t width, uint32_t height, uint32_t level);
    /// Levels of a full chain down to 1 x 1: floor(log2(max(w, h))) + 1, and 1
    /// when both are at most 1.
    static uint32_t fullMipCount(uint32_t width, uint32_t height);
    /// Bytes of one ASTC 4x4 level: ceil(w / 4) x ceil(h / 4) x 16; null on overflow.
    static std::optional<uint64_t> astc4x4LevelBytes(uint32_t width, uint32_t height);
    /// Bytes of one RGBA16F level: w x h x 8; null on overflow.
    static std::optional<uint64_t> rgba16fLevelBytes(uint32_t width, uint32_t height);

    /// Metal pixel format number the file's texture is created with (Basis
    /// payloads follow `srgb`): 115, 204, 186 or 222.
    uint32_t metalPixelFormat(bool srgb) const;
    /// The "[TextureMem] " label of the file's kind ("KTX2/RGBA16F", ...).
    const char* memoryLabel() const;

    /// Why `bytes` hold nothing the Basis path takes ("the file is empty", "no KTX2 identifier", "the header
    /// ends after 79 of its 80 bytes", or what the descriptor names instead of a Basis payload); empty when
    /// they open and are Basis-encoded.
    static std::string basisRefusal(std::span<const uint8_t> bytes);

    /// The Basis path without a Basis transcoder: logs and returns the line
    /// the loader gives such a file. "Invalid KTX2 file: " + path + " (" +
    /// `basisRefusal` + ")" for bytes the transcoder could not open,
    /// "KTX2 transcoder init failed: " + path for a Basis-encoded payload.
    static std::string reportBasisPayload(std::span<const uint8_t> bytes, const std::string& path);

private:
    explicit Ktx2File(std::span<const uint8_t> bytes) : m_Bytes(bytes) {}
    // True when [offset, offset + length) lies inside the file.
    bool rangeInFile(uint64_t offset, uint64_t length) const;

    std::span<const uint8_t> m_Bytes;
    Ktx2Header m_Header;
};

} // namespace Solvarin
