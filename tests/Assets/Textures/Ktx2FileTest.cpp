/*
 * Builds small KTX2 files in memory with Ktx2Writer, overwrites single fields at fixed byte
 * offsets and compares the exact text with which Ktx2File refuses them. The offsets follow the
 * container's layout: an 80-byte header, then one 24-byte index entry per level holding offset,
 * stored length and uncompressed length, 8 bytes each. Most tests go through buildFile and then
 * readAllLevels, which opens, validates and reads in that order and folds each refusal into one
 * error string. Each level is filled with a byte of its own, so a test can tell which level it was
 * given.
 */
#include "Assets/Textures/AstcCodec.h"
#include "Assets/Textures/Ktx2File.h"
#include "Assets/Textures/Ktx2Writer.h"
#include "Support/PakBuilder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <zstd.h>

using namespace Solvarin;

namespace {

// Copies instead of casting because the offset need not be aligned for a 64-bit read. KTX2 numbers
// are little-endian, so the result is right on a little-endian host, and the caller must leave 8
// bytes from the offset on.
uint64_t getU64(const Bytes& b, size_t at)
{
    uint64_t v = 0;
    std::memcpy(&v, b.data() + at, 8);
    return v;
}

// Levels of a w x h image whose every byte names its level.
std::vector<Bytes> levelsFor(uint32_t w, uint32_t h, uint32_t count, bool astc)
{
    // Level 0 is filled with 0x10, level 1 with 0x11 and so on; the checks on the first data byte
    // rely on this.
    std::vector<Bytes> levels;
    for (uint32_t l = 0; l < count; ++l) {
        const Ktx2Extent e = Ktx2File::levelExtent(w, h, l);
        // The ASTC size comes back as an optional and is dereferenced unchecked, so the extents
        // passed in must stay small enough for a size to exist. An RGBA16F texel takes 8 bytes,
        // four channels of two.
        const uint64_t n = astc ? *Ktx2File::astc4x4LevelBytes(e.width, e.height) : uint64_t(e.width) * e.height * 8;
        levels.emplace_back(n, uint8_t(0x10 + l));
    }
    return levels;
}

// Any format other than RGBA16F gets ASTC-sized levels. When the writer refuses, the test is
// marked failed with its message and an empty buffer is returned.
Bytes buildFile(uint32_t vkFormat, uint32_t w, uint32_t h, uint32_t count,
                Ktx2Supercompression scheme = Ktx2Supercompression::None)
{
    Ktx2WriteDescription d;
    d.vkFormat = vkFormat;
    d.width = w;
    d.height = h;
    d.supercompression = scheme;
    std::string error;
    auto bytes = Ktx2Writer::build(d, levelsFor(w, h, count, vkFormat != Ktx2VkFormat::Rgba16Sfloat), &error);
    EXPECT_TRUE(bytes) << error;
    return bytes ? *bytes : Bytes{};
}

// Follows the order a reader has to keep: the level index is used only after validateLayout has
// accepted the header. A file that does not open or validate yields no levels and its reason in
// error, so callers compare one string whichever step refused. Levels before first are left out of
// the result.
Ktx2ResidentLevels readAllLevels(const Bytes& bytes, uint32_t first = 0)
{
    auto file = Ktx2File::open(bytes);
    if (!file)
        return {{}, 0, "not a KTX2 file"};
    std::string layout = file->validateLayout("f.ktx2");
    if (!layout.empty())
        return {{}, 0, layout};
    return file->readResidentLevels(first, "f.ktx2");
}

} // namespace

TEST(Ktx2File, Rgba16fLightmapLayout)
{
    // 5 x 3 gives 5x3, 2x1, 1x1; the smallest level is stored first.
    const Bytes bytes = buildFile(Ktx2VkFormat::Rgba16Sfloat, 5, 3, 3);
    auto file = Ktx2File::open(bytes);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->header().typeSize, 2u);
    EXPECT_EQ(file->header().faceCount, 1u);
    // The descriptor follows the level index directly: 80 + 3 x 24 = 152.
    EXPECT_EQ(file->header().dfdByteOffset, 80u + 24 * 3);
    // 4 bytes of total size, a 24-byte block header and four samples of 16 bytes make 92.
    EXPECT_EQ(file->header().dfdByteLength, 92u);
    EXPECT_EQ(file->header().kvdByteLength, 0u);
    // The descriptor ends at 152 + 92 = 244, and the level data starts at the next multiple of 8,
    // which is 248.
    EXPECT_EQ(getU64(bytes, 80 + 24 * 2), 176u + 24 * 3); // level 2 comes first
    EXPECT_LT(getU64(bytes, 80 + 24 * 1), getU64(bytes, 80));
    // Each level begins on a whole texel of 8 bytes.
    for (int l = 0; l < 3; ++l)
        EXPECT_EQ(getU64(bytes, 80 + 24 * l) % 8, 0u);
    auto dfd = file->dataFormat();
    ASSERT_TRUE(dfd);
    EXPECT_EQ(dfd->colorModel, 1);
    EXPECT_EQ(dfd->transferFunction, 1);
    EXPECT_EQ(dfd->bytesPlane0, 8);
    EXPECT_EQ(dfd->sampleCount, 4u);
    EXPECT_FALSE(file->isBasisEncoded());
    EXPECT_EQ(file->metalPixelFormat(true), 115u);
    EXPECT_STREQ(file->memoryLabel(), "KTX2/RGBA16F");

    auto levels = readAllLevels(bytes);
    ASSERT_TRUE(levels.ok()) << levels.error;
    ASSERT_EQ(levels.levels.size(), 3u);
    EXPECT_EQ(levels.levels[1].width, 2u);
    EXPECT_EQ(levels.levels[1].height, 1u);
    EXPECT_EQ(levels.levels[1].bytesPerRow, 16u);
    // The three levels take 120, 16 and 8 bytes, 144 in all.
    EXPECT_EQ(levels.totalBytes, 5u * 3 * 8 + 16 + 8);
    EXPECT_EQ(levels.levels[2].data()[0], 0x12);
}

TEST(Ktx2File, OnlyResidentLevelsAreRead)
{
    // A 64 x 32 lightmap with 7 levels read from mip 1: the top level may even
    // be garbage, it is never looked at.
    Bytes bytes = buildFile(Ktx2VkFormat::Rgba16Sfloat, 64, 32, 7);
    // Index entry 0 starts at byte 80 and its stored length is 8 bytes into it.
    putU64(bytes, 80 + 8, 12345); // level 0 byteLength wrong
    auto levels = readAllLevels(bytes, 1);
    ASSERT_TRUE(levels.ok()) << levels.error;
    ASSERT_EQ(levels.levels.size(), 6u);
    // The result is numbered from the first level read, so entry 0 is level 1 of the file.
    EXPECT_EQ(levels.levels[0].fileLevel, 1u);
    EXPECT_EQ(levels.levels[0].width, 32u);
    EXPECT_EQ(levels.levels[0].height, 16u);
    EXPECT_EQ(levels.levels[0].data()[0], 0x11);
    // Reading from level 0 does look at the patched length, and 64 x 32 texels of 8 bytes ask for
    // 16384.
    EXPECT_EQ(readAllLevels(bytes, 0).error, "[TextureLoader] Invalid RGBA16F lightmap mip: f.ktx2 (level 0 "
                                              "byteLength is 12345 bytes where its size asks for 16384)");
}

TEST(Ktx2File, LayoutRefusals)
{
    struct Case {
        const char* name;
        uint32_t vkFormat;
        size_t offset;
        uint32_t value;
        const char* message;
    };
    const char* lightmap = "[TextureLoader] Invalid RGBA16F lightmap KTX2 layout: f.ktx2";
    const char* astc = "[TextureLoader] Invalid native ASTC KTX2 layout: f.ktx2";
    // Header fields by offset: 16 typeSize, 20 width, 28 depth, 32 layers, 36 faces, 40 level
    // count, 44 supercompression. A count of 30 would need an index up to byte 80 + 30 x 24 = 800,
    // past the end of these tiny files, and is reported as an overrun. A count of 33 would overrun
    // too but gets the plain message, so the limit on the count is judged first.
    const Case cases[] = {
        {"typeSize", Ktx2VkFormat::Rgba16Sfloat, 16, 1, lightmap},
        {"zero width", Ktx2VkFormat::Rgba16Sfloat, 20, 0, lightmap},
        {"depth", Ktx2VkFormat::Rgba16Sfloat, 28, 1, lightmap},
        {"layers", Ktx2VkFormat::Rgba16Sfloat, 32, 1, lightmap},
        {"cube", Ktx2VkFormat::Rgba16Sfloat, 36, 6, lightmap},
        {"no levels", Ktx2VkFormat::Rgba16Sfloat, 40, 0, lightmap},
        {"33 levels", Ktx2VkFormat::Rgba16Sfloat, 40, 33, lightmap},
        {"zstd lightmap", Ktx2VkFormat::Rgba16Sfloat, 44, 2, lightmap},
        {"index past end", Ktx2VkFormat::Rgba16Sfloat, 40, 30,
         "[TextureLoader] Invalid RGBA16F lightmap KTX2 layout: f.ktx2 (level index overruns the file)"},
        {"astc index past end", Ktx2VkFormat::Astc4x4Unorm, 40, 30,
         "[TextureLoader] Invalid native ASTC KTX2 layout: f.ktx2 (level index overruns the file)"},
        {"astc typeSize", Ktx2VkFormat::Astc4x4Srgb, 16, 2, astc},
        {"astc zlib", Ktx2VkFormat::Astc4x4Unorm, 44, 3, astc},
        {"astc hdr layers", Ktx2VkFormat::Astc4x4Sfloat, 32, 2, astc},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Built anew for each case, so exactly one field is wrong at a time.
        Bytes bytes = buildFile(c.vkFormat, 2, 2, 2);
        putU32(bytes, c.offset, c.value);
        EXPECT_EQ(readAllLevels(bytes).error, c.message);
    }
}

// A native vkFormat whose descriptor names a Basis Universal model is a disagreement, whichever model.
TEST(Ktx2File, NativeFormatUnderABasisDescriptorIsRefused)
{
    struct Case {
        uint32_t vkFormat;
        uint8_t colourModel;
        const char* names;
    };
    const Case cases[] = {
        {Ktx2VkFormat::Astc4x4Unorm, 163, "an ETC1S payload (colour model 163)"},
        {Ktx2VkFormat::Astc4x4Srgb, 163, "an ETC1S payload (colour model 163)"},
        {Ktx2VkFormat::Rgba16Sfloat, 163, "an ETC1S payload (colour model 163)"},
        {Ktx2VkFormat::Astc4x4Unorm, 166, "a UASTC payload (colour model 166)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.vkFormat) + " under model " + std::to_string(c.colourModel));
        Bytes bytes = buildFile(c.vkFormat, 4, 4, 1);
        // The colour model is byte 12 of the descriptor: 4 bytes of total size and the first 8
        // bytes of the block header come before it.
        bytes[Ktx2File::open(bytes)->header().dfdByteOffset + 12] = c.colourModel;
        const std::string line = "[TextureLoader] Invalid KTX2 file: f.ktx2 (vkFormat " + std::to_string(c.vkFormat)
                                 + " disagrees with its descriptor, which names " + c.names + ")";
        // The refusal belongs to validateLayout, and the read path has to pass the same text on
        // unchanged.
        EXPECT_EQ(Ktx2File::open(bytes)->validateLayout("f.ktx2"), line);
        EXPECT_EQ(readAllLevels(bytes).error, line);
    }
}

TEST(Ktx2File, LevelRefusals)
{
    struct Case {
        const char* name;
        uint32_t vkFormat;
        size_t offset; // into the level index entry of level 0
        uint64_t value;
        const char* message;
    };
    // In the wrapping case the offset plus the 512-byte length would come to 503 in 64 bits and
    // look as if it lay inside the file, so the range has to be checked without that sum. Offset
    // 24 is the start of the next entry, which is how the level 1 case reaches its level.
    const Case cases[] = {
        {"lightmap short", Ktx2VkFormat::Rgba16Sfloat, 8, 8 * 8 * 8 - 1,
         "[TextureLoader] Invalid RGBA16F lightmap mip: f.ktx2 (level 0 byteLength is 511 bytes where its size "
         "asks for 512)"},
        {"lightmap uncompressed", Ktx2VkFormat::Rgba16Sfloat, 16, 1,
         "[TextureLoader] Invalid RGBA16F lightmap mip: f.ktx2 (level 0 uncompressedByteLength is 1 bytes where "
         "its size asks for 512)"},
        {"offset wraps", Ktx2VkFormat::Rgba16Sfloat, 0, UINT64_MAX - 8,
         "[TextureLoader] Invalid RGBA16F lightmap mip: f.ktx2 (level 0 overruns the file)"},
        {"lightmap offset past end", Ktx2VkFormat::Rgba16Sfloat, 0, 1 << 20,
         "[TextureLoader] Invalid RGBA16F lightmap mip: f.ktx2 (level 0 overruns the file)"},
        {"astc offset past end", Ktx2VkFormat::Astc4x4Unorm, 0, 1 << 20,
         "[TextureLoader] Invalid native ASTC mip range: f.ktx2 (level 0 overruns the file)"},
        {"astc level 1 past end", Ktx2VkFormat::Astc4x4Unorm, 24, 1 << 20,
         "[TextureLoader] Invalid native ASTC mip range: f.ktx2 (level 1 overruns the file)"},
        {"astc length wraps", Ktx2VkFormat::Astc4x4Unorm, 8, UINT64_MAX,
         "[TextureLoader] Invalid native ASTC mip range: f.ktx2 (level 0 overruns the file)"},
        {"astc short", Ktx2VkFormat::Astc4x4Srgb, 8, 16 * 3,
         "[TextureLoader] Native ASTC mip payload size mismatch: f.ktx2 (level 0 byteLength is 48 bytes where "
         "its size asks for 64)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Level 0 is 8 x 8: 512 bytes as RGBA16F, or 2 x 2 blocks of 16 bytes, 64 in all, as ASTC.
        // The short ASTC case claims three blocks, 48 bytes.
        Bytes bytes = buildFile(c.vkFormat, 8, 8, 2);
        putU64(bytes, 80 + c.offset, c.value);
        EXPECT_EQ(readAllLevels(bytes).error, c.message);
    }
}

TEST(Ktx2File, HugeSizesAreRefusedBeforeAllocating)
{
    // 2^31 x 2^31 texels in a tiny file: the expected sizes overflow 64 bits
    // and must be refused, not wrapped into small numbers.
    for (uint32_t vkFormat : {Ktx2VkFormat::Rgba16Sfloat, Ktx2VkFormat::Astc4x4Unorm}) {
        SCOPED_TRACE(vkFormat);
        Bytes bytes = buildFile(vkFormat, 4, 4, 1);
        // Width and height are patched after the build, so the writer never has to produce such a
        // size. As RGBA16F the level would take 2^65 bytes, past 64 bits; as ASTC it would take
        // 2^62, which still fits and is refused all the same.
        putU32(bytes, 20, 0x80000000u);
        putU32(bytes, 24, 0x80000000u);
        auto levels = readAllLevels(bytes);
        EXPECT_FALSE(levels.ok());
        EXPECT_TRUE(levels.levels.empty());
    }
    // A size that does not fit in 64 bits comes back as no value.
    EXPECT_FALSE(Ktx2File::rgba16fLevelBytes(0xFFFFFFFFu, 0xFFFFFFFFu));
    // Partial blocks count as whole ones: 5 x 3 texels need 2 x 1 blocks of 16 bytes.
    EXPECT_EQ(*Ktx2File::astc4x4LevelBytes(5, 3), 32u);
}

TEST(Ktx2File, ZstandardAstcLevels)
{
    const Bytes bytes = buildFile(Ktx2VkFormat::Astc4x4Sfloat, 20, 12, 5, Ktx2Supercompression::Zstandard);
    auto file = Ktx2File::open(bytes);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->header().supercompressionScheme, 2u);
    EXPECT_TRUE(file->isAstcHdr());
    EXPECT_STREQ(file->memoryLabel(), "KTX2/NativeASTC-HDR4x4");
    EXPECT_EQ(file->metalPixelFormat(false), 222u);
    auto levels = readAllLevels(bytes, 1);
    ASSERT_TRUE(levels.ok()) << levels.error;
    ASSERT_EQ(levels.levels.size(), 4u);
    EXPECT_EQ(levels.levels[0].width, 10u);
    EXPECT_EQ(levels.levels[0].size(), 3u * 2 * 16); // ceil(10/4) x ceil(6/4) blocks
    // A row here is a row of blocks, three of 16 bytes, and not a row of texels.
    EXPECT_EQ(levels.levels[0].bytesPerRow, 48u);
    EXPECT_EQ(levels.levels[0].data()[0], 0x11);

    // A level that decompresses to fewer bytes than its size.
    Bytes shorter = bytes;
    const Bytes small(16, 7);
    Bytes packed(ZSTD_compressBound(small.size()));
    // ZSTD_compressBound made the buffer large enough for any outcome; the return value is the
    // size actually used, and the rest is cut off.
    packed.resize(ZSTD_compress(packed.data(), packed.size(), small.data(), small.size(), 1));
    // The new offset is the file's present end, so it must be taken before the packed bytes are
    // appended there. The entry's uncompressed length is left at the right 96, so the size check
    // passes and only decoding shows that the stream holds 16 bytes.
    putU64(shorter, 80 + 24, shorter.size());
    putU64(shorter, 80 + 24 + 8, packed.size());
    shorter.insert(shorter.end(), packed.begin(), packed.end());
    EXPECT_EQ(readAllLevels(shorter, 1).error, "[TextureLoader] Native ASTC Zstd decode failed: f.ktx2 (level 1: "
                                                "Zstandard data does not hold the 96 bytes its size asks for)");

    Bytes wrongSize = bytes;
    // The third field of level 1's entry. It is compared with the size computed from the extent,
    // so this case is refused under the size message and not the decode message.
    putU64(wrongSize, 80 + 24 + 16, 1);
    EXPECT_EQ(readAllLevels(wrongSize, 1).error, "[TextureLoader] Invalid native ASTC Zstd mip size: f.ktx2 "
                                                  "(level 1 uncompressedByteLength is 1 bytes where its size asks "
                                                  "for 96)");

    // A 65536 x 65536 level claimed from a handful of bytes is refused
    // without a 4 GiB allocation.
    Bytes bomb = bytes;
    putU32(bomb, 20, 65536);
    putU32(bomb, 24, 65536);
    // The claimed size has to agree with the new extent to get past the size check: 16384 x 16384
    // blocks of 16 bytes are 4294967296. What is left to refuse it is the stored stream itself.
    putU64(bomb, 80 + 16, *Ktx2File::astc4x4LevelBytes(65536, 65536));
    EXPECT_EQ(readAllLevels(bomb).error, "[TextureLoader] Native ASTC Zstd decode failed: f.ktx2 (level 0: "
                                          "Zstandard data does not hold the 4294967296 bytes its size asks for)");
}

TEST(Ktx2File, EveryTruncationIsRefused)
{
    const Bytes full = buildFile(Ktx2VkFormat::Astc4x4Srgb, 9, 7, 4, Ktx2Supercompression::Zstandard);
    // The whole file has to read first, or the refusals below would prove nothing about the cuts.
    ASSERT_TRUE(readAllLevels(full).ok());
    // Smaller levels are stored first and level 0 last, so even the loss of the final byte must be
    // noticed.
    for (size_t size = 0; size < full.size(); ++size) {
        const Bytes cut(full.begin(), full.begin() + size);
        EXPECT_FALSE(readAllLevels(cut).ok()) << size;
    }
}

TEST(Ktx2File, BasisPayloadsGetTheTranscoderMessages)
{
    const std::string invalid = "[TextureLoader] Invalid KTX2 file: b.ktx2";
    const std::string init = "[TextureLoader] KTX2 transcoder init failed: b.ktx2";
    // One byte short of a header, yet the answer is about the identifier: that is compared before
    // the length is judged.
    EXPECT_EQ(Ktx2File::reportBasisPayload(Bytes(79, 0), "b.ktx2"), invalid + " (no KTX2 identifier)");

    Bytes bytes = buildFile(Ktx2VkFormat::Astc4x4Unorm, 8, 8, 1);
    putU32(bytes, 12, 37); // RGBA8: not Basis, and not a kind the reader takes
    EXPECT_EQ(Ktx2File::open(bytes)->payloadKind(), Ktx2PayloadKind::Basis);
    EXPECT_EQ(Ktx2File::open(bytes)->validateLayout("b.ktx2"),
        invalid + " (vkFormat 37 is neither RGBA16F, native ASTC nor a Basis Universal payload (colour model 162))");

    Bytes etc1s = bytes;
    // Format 0 means undefined in Vulkan. Together with the BasisLZ scheme it is enough to count
    // as Basis, although the descriptor still names the ASTC model.
    putU32(etc1s, 12, 0);
    putU32(etc1s, 44, 1); // BasisLZ
    EXPECT_TRUE(Ktx2File::open(etc1s)->isBasisEncoded());
    EXPECT_EQ(Ktx2File::reportBasisPayload(etc1s, "b.ktx2"), init);

    Bytes uastc = bytes;
    putU32(uastc, 12, 0);
    // Kept for the case further down that clears the colour model; the copies share the same
    // layout.
    const uint32_t dfd = Ktx2File::open(uastc)->header().dfdByteOffset;
    uastc[dfd + 12] = 166; // UASTC colour model
    EXPECT_TRUE(Ktx2File::open(uastc)->isBasisEncoded());
    EXPECT_EQ(Ktx2File::reportBasisPayload(uastc, "b.ktx2"), init);

    Bytes identifier = bytes;
    // Byte 5 is the '2' of "KTX 20" in the identifier.
    identifier[5] = '1';
    EXPECT_FALSE(Ktx2File::open(identifier));
    EXPECT_EQ(Ktx2File::reportBasisPayload(identifier, "b.ktx2"), invalid + " (no KTX2 identifier)");

    // Every file the Basis path refuses says why, the header's last byte and a descriptor of no model included.
    Bytes noModel = uastc;
    noModel[dfd + 12] = 0;
    Bytes noDescriptor = uastc;
    // Offset 52 holds the descriptor's length, so the descriptor counts as missing although its
    // bytes are still there.
    putU32(noDescriptor, 52, 0);
    // Cut files that keep the first bytes of the identifier are told how far the header reaches,
    // while four bytes that do not match it get the identifier message. The last pair, with an
    // empty reason, is the accepted file; it moves on to the transcoder message.
    const std::pair<Bytes, std::string> refusals[] = {
        {Bytes(), "the file is empty"},
        {Bytes {'K', 'T', 'X', '1'}, "no KTX2 identifier"},
        {Bytes(uastc.begin(), uastc.begin() + 5), "the header ends after 5 of its 80 bytes"},
        {Bytes(uastc.begin(), uastc.begin() + 12), "the header ends after 12 of its 80 bytes"},
        {Bytes(uastc.begin(), uastc.begin() + 79), "the header ends after 79 of its 80 bytes"},
        {noModel, "data format descriptor names neither ETC1S nor UASTC (colour model 0)"},
        {noDescriptor, "data format descriptor is missing or outside the file"},
        {uastc, ""},
    };
    for (const auto& [file, reason] : refusals) {
        SCOPED_TRACE(reason);
        EXPECT_EQ(Ktx2File::basisRefusal(file), reason);
        EXPECT_EQ(Ktx2File::reportBasisPayload(file, "b.ktx2"), reason.empty() ? init : invalid + " (" + reason + ")");
    }
}

TEST(Ktx2File, AstcDescriptorAndKeyValues)
{
    Ktx2WriteDescription d;
    d.vkFormat = Ktx2VkFormat::Astc4x4Srgb;
    d.width = 4;
    d.height = 4;
    d.keyValues = {{"KTXwriter", "test"}, {"KTXorientation", "rd"}};
    auto bytes = Ktx2Writer::build(d, levelsFor(4, 4, 1, true));
    ASSERT_TRUE(bytes);
    auto file = Ktx2File::open(*bytes);
    ASSERT_TRUE(file);
    auto dfd = file->dataFormat();
    ASSERT_TRUE(dfd);
    EXPECT_EQ(dfd->colorModel, 162);
    EXPECT_EQ(dfd->transferFunction, 2);
    // Block dimensions are stored less one, so 3 stands for 4 texels.
    EXPECT_EQ(dfd->texelBlockDimension[0], 3);
    EXPECT_EQ(dfd->bytesPlane0, 16);
    EXPECT_EQ(file->keyValueText("KTXwriter"), "test");
    EXPECT_EQ(file->keyValueText("KTXorientation"), "rd");
    // A key that is absent gives no value, which callers can tell apart from an empty text.
    EXPECT_FALSE(file->keyValueText("missing"));
    // Uncompressed ASTC levels start on a whole 16-byte block.
    EXPECT_EQ(getU64(*bytes, 80) % 16, 0u);

    // A key/value entry that claims more bytes than the block holds.
    Bytes broken = *bytes;
    // The block opens with the byte length of its first entry. One bad length makes the whole list
    // unavailable, not just that entry.
    putU32(broken, file->header().kvdByteOffset, 1000);
    EXPECT_FALSE(Ktx2File::open(broken)->keyValues());
}

TEST(Ktx2Writer, RefusesWhatTheReaderCannotTake)
{
    std::string error;
    Ktx2WriteDescription d;
    d.vkFormat = Ktx2VkFormat::Rgba16Sfloat;
    d.width = 4;
    d.height = 4;
    d.supercompression = Ktx2Supercompression::Zstandard;
    // The same pairing of RGBA16F and Zstandard that validateLayout turns down, so the writer
    // cannot produce a file its reader rejects.
    EXPECT_FALSE(Ktx2Writer::build(d, levelsFor(4, 4, 1, false), &error));
    d.supercompression = Ktx2Supercompression::None;
    // A 4 x 4 level needs 128 bytes; the message has to name the level that came with 10.
    EXPECT_FALSE(Ktx2Writer::build(d, {Bytes(10)}, &error));
    EXPECT_NE(error.find("level 0"), std::string::npos);
    d.vkFormat = 37;
    EXPECT_FALSE(Ktx2Writer::build(d, levelsFor(4, 4, 1, false), &error));
}
