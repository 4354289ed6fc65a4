/*
 * Lays out a complete KTX 2.0 file in one memory buffer. The build step first refuses any format,
 * layout or level size it cannot place, then settles the payloads, the descriptor and the
 * key/value block, because their sizes fix every offset. Only then is the buffer allocated at its
 * final size and filled by helpers that write in place at absolute offsets and do no bounds
 * checks. No state outlives a call, and the disk is touched only after a build has succeeded.
 */
#include "Assets/Textures/Ktx2Writer.h"

#include "Core/Files/AtomicFile.h"

#include <cstring>
#include <zstd.h>

namespace Solvarin {

namespace {

// Low byte first whatever the host's byte order: 0x1234 is stored as 34 12. The caller must have
// sized the buffer to reach at + 1.
void putU16(std::vector<uint8_t>& b, size_t at, uint16_t v)
{
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}

void putU32(std::vector<uint8_t>& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = uint8_t(v >> (8 * i));
}

void putU64(std::vector<uint8_t>& b, size_t at, uint64_t v)
{
    putU32(b, at, uint32_t(v));
    putU32(b, at + 4, uint32_t(v >> 32));
}

// Works by division, so `a` need not be a power of two but must not be zero. alignUp(13, 8) is 20
// / 8 * 8 = 16, and a value already on a multiple stays as it is.
size_t alignUp(size_t v, size_t a)
{
    return (v + a - 1) / a * a;
}

// The basic descriptor block of linear RGBA16 float: four 16-bit float samples.
std::vector<uint8_t> rgba16fDescriptor()
{
    std::vector<uint8_t> d(92, 0);
    // The first word counts itself: 4 bytes for it plus the 88-byte block, which is a 24-byte
    // header and four 16-byte samples. The two sizes must change together.
    putU32(d, 0, 92);
    putU16(d, 8, 2);
    putU16(d, 10, 88);
    d[12] = 1; // RGBSDA
    d[13] = 1; // BT.709
    d[14] = 1; // linear
    d[20] = 8; // bytesPlane0
    const uint8_t channels[4] = {0xC0, 0xC1, 0xC2, 0xCF};
    for (int s = 0; s < 4; ++s) {
        // Samples follow the 4-byte total and the 24-byte block header: the third starts at 28 +
        // 32 = 60, and the last ends at 92, the end of the vector.
        const size_t at = 28 + 16 * s;
        putU16(d, at, uint16_t(16 * s));
        // Bit lengths are stored minus one, so 15 means 16 bits.
        d[at + 2] = 15;
        d[at + 3] = channels[s];
        putU32(d, at + 8, 0xBF800000u);
        putU32(d, at + 12, 0x3F800000u);
    }
    return d;
}

// The basic descriptor block of ASTC 4x4: one 128-bit sample of ASTC data.
std::vector<uint8_t> astcDescriptor(uint32_t vkFormat)
{
    std::vector<uint8_t> d(44, 0);
    putU32(d, 0, 44);
    putU16(d, 8, 2);
    putU16(d, 10, 40);
    d[12] = 162; // ASTC
    d[13] = 1;   // BT.709
    d[14] = vkFormat == Ktx2VkFormat::Astc4x4Srgb ? 2 : 1;
    d[16] = 3; // block 4 x 4, stored minus one
    d[17] = 3;
    d[20] = 16; // bytesPlane0
    d[30] = 127;
    const bool hdr = vkFormat == Ktx2VkFormat::Astc4x4Sfloat;
    d[31] = hdr ? 0xC0 : 0x00;
    putU32(d, 36, hdr ? 0xBF800000u : 0u);
    putU32(d, 40, hdr ? 0x3F800000u : 0xFFFFFFFFu);
    return d;
}

std::vector<uint8_t> keyValueData(const std::vector<std::pair<std::string, std::string>>& pairs)
{
    std::vector<uint8_t> out;
    for (const auto& [key, value] : pairs) {
        // Counts both terminators but not the padding. Key "ab" with value "c" gives 2 + 1 + 1 + 1
        // = 5, and the entry then takes alignUp(4 + 5, 4) = 12 bytes.
        const uint32_t length = uint32_t(key.size() + 1 + value.size() + 1);
        const size_t at = out.size();
        // The zero fill supplies the terminators and the padding, so only the text itself is
        // copied below. Rounding the end up keeps the next entry's length word on a multiple of 4.
        out.resize(alignUp(at + 4 + length, 4), 0);
        putU32(out, at, length);
        std::memcpy(out.data() + at + 4, key.data(), key.size());
        std::memcpy(out.data() + at + 4 + key.size() + 1, value.data(), value.size());
    }
    return out;
}

bool fail(std::string* error, const std::string& text)
{
    if (error)
        *error = text;
    return false;
}

} // namespace

std::optional<std::vector<uint8_t>> Ktx2Writer::build(const Ktx2WriteDescription& desc,
                                                      const std::vector<std::vector<uint8_t>>& levels,
                                                      std::string* error)
{
    const bool rgba16f = desc.vkFormat == Ktx2VkFormat::Rgba16Sfloat;
    const bool astc = desc.vkFormat == Ktx2VkFormat::Astc4x4Unorm || desc.vkFormat == Ktx2VkFormat::Astc4x4Srgb
                      || desc.vkFormat == Ktx2VkFormat::Astc4x4Sfloat;
    const bool zstd = desc.supercompression == Ktx2Supercompression::Zstandard;
    if (!rgba16f && !astc) {
        fail(error, "unsupported vkFormat " + std::to_string(desc.vkFormat));
        return std::nullopt;
    }
    if (desc.supercompression != Ktx2Supercompression::None && !(zstd && astc)) {
        fail(error, "unsupported supercompression for this format");
        return std::nullopt;
    }
    if (desc.width == 0 || desc.height == 0 || levels.empty() || levels.size() > Ktx2File::MaxLevels) {
        fail(error, "empty image or bad level count");
        return std::nullopt;
    }
    const bool native = desc.layout == Ktx2Layout::NativeAstc;
    if (native) {
        const bool hdr = desc.vkFormat == Ktx2VkFormat::Astc4x4Sfloat;
        // zstd == hdr catches both wrong pairings at once: LDR without compression (false, false)
        // and HDR with it (true, true).
        if (!astc || zstd == hdr) {
            fail(error, "the native ASTC layout needs LDR with Zstandard or HDR without supercompression");
            return std::nullopt;
        }
        if (!desc.keyValues.empty()) {
            fail(error, "the native ASTC layout has no key/value data");
            return std::nullopt;
        }
    }
    const uint32_t levelCount = uint32_t(levels.size());
    for (uint32_t l = 0; l < levelCount; ++l) {
        const Ktx2Extent e = Ktx2File::levelExtent(desc.width, desc.height, l);
        // The size must match exactly, because the level index and the copies further down rely on
        // it. An empty `expected` is refused by the same test, before it could be dereferenced.
        const auto expected = rgba16f ? Ktx2File::rgba16fLevelBytes(e.width, e.height)
                                      : Ktx2File::astc4x4LevelBytes(e.width, e.height);
        if (!expected || levels[l].size() != *expected) {
            fail(error, "level " + std::to_string(l) + " has " + std::to_string(levels[l].size())
                            + " bytes, expected " + (expected ? std::to_string(*expected) : "too many"));
            return std::nullopt;
        }
    }

    // Stored payloads; Zstandard compresses every level on its own.
    std::vector<std::vector<uint8_t>> compressed;
    if (zstd) {
        compressed.resize(levelCount);
        for (uint32_t l = 0; l < levelCount; ++l) {
            // The bound is the compressor's worst case, so the destination cannot turn out too
            // small; the buffer is cut to the real length once that is known.
            compressed[l].resize(ZSTD_compressBound(levels[l].size()));
            const size_t n = ZSTD_compress(compressed[l].data(), compressed[l].size(), levels[l].data(),
                                           levels[l].size(), desc.zstdLevel);
            if (ZSTD_isError(n)) {
                fail(error, std::string("zstd: ") + ZSTD_getErrorName(n));
                return std::nullopt;
            }
            compressed[l].resize(n);
        }
    }
    // Binds to one of the two vectors without copying it. `levels` is still needed later for the
    // uncompressed sizes.
    const auto& stored = zstd ? compressed : levels;

    const std::vector<uint8_t> dfd = rgba16f ? rgba16fDescriptor() : astcDescriptor(desc.vkFormat);
    const std::vector<uint8_t> kvd = keyValueData(desc.keyValues);
    const size_t dfdOffset = Ktx2File::HeaderSize + Ktx2File::LevelIndexEntrySize * levelCount;
    const size_t kvdOffset = dfdOffset + dfd.size(); // the descriptor keeps 4-byte alignment
    const size_t levelAlign = (rgba16f || zstd || native) ? 8 : 16;

    // Level data: the smallest level first, each aligned.
    std::vector<uint64_t> offsets(levelCount);
    // Native example with one level, an 80-byte header and a 24-byte index entry: 80 + 24 + 44 =
    // 148, which rounds up to 152 for level 0.
    size_t end = kvdOffset + kvd.size();
    // Testing before the decrement lets an unsigned index run down to 0 and stop. `offsets` stays
    // indexed by level although level 0 comes last in the file.
    for (uint32_t i = levelCount; i-- > 0;) {
        end = alignUp(end, levelAlign);
        offsets[i] = end;
        end += stored[i].size();
    }
    if (native && !zstd)
        end = alignUp(end, 8); // the HDR file ends on a multiple of 8

    // `end` must be final here. The alignment gaps are never written, so they keep this zero fill.
    std::vector<uint8_t> out(end, 0);
    std::memcpy(out.data(), kKtx2Identifier, sizeof kKtx2Identifier);
    putU32(out, 12, desc.vkFormat);
    putU32(out, 16, rgba16f ? 2 : 1);
    putU32(out, 20, desc.width);
    putU32(out, 24, desc.height);
    // Depth 0, layer count 0 and face count 1 are how KTX 2.0 describes a plain 2D image.
    putU32(out, 28, 0);
    putU32(out, 32, 0);
    putU32(out, 36, 1);
    putU32(out, 40, levelCount);
    putU32(out, 44, uint32_t(desc.supercompression));
    putU32(out, 48, uint32_t(dfdOffset));
    putU32(out, 52, uint32_t(dfd.size()));
    putU32(out, 56, kvd.empty() ? 0 : uint32_t(kvdOffset));
    putU32(out, 60, uint32_t(kvd.size()));
    // Offset and length of the supercompression global data, which Zstandard does not use.
    putU64(out, 64, 0);
    putU64(out, 72, 0);
    for (uint32_t l = 0; l < levelCount; ++l) {
        const size_t at = Ktx2File::HeaderSize + Ktx2File::LevelIndexEntrySize * l;
        putU64(out, at, offsets[l]);
        // Stored length first, then the uncompressed one; without Zstandard the two are equal.
        putU64(out, at + 8, stored[l].size());
        putU64(out, at + 16, levels[l].size());
        std::memcpy(out.data() + offsets[l], stored[l].data(), stored[l].size());
    }
    std::memcpy(out.data() + dfdOffset, dfd.data(), dfd.size());
    if (!kvd.empty())
        std::memcpy(out.data() + kvdOffset, kvd.data(), kvd.size());
    return out;
}

bool Ktx2Writer::write(const std::filesystem::path& path, const Ktx2WriteDescription& description,
                       const std::vector<std::vector<uint8_t>>& levels, std::string* error)
{
    const auto bytes = build(description, levels, error);
    if (!bytes)
        return false;
    return AtomicFile::write(path, *bytes, error);
}

} // namespace Solvarin
