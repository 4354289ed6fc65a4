/*
 * Holds the Basis Universal transcoder to files written by the encoder itself. A KTX 2 fixture is
 * opened, its header facts are compared with a table, and its images are both decoded to RGBA8 and
 * transcoded to ASTC; the results are then measured against the encoder's own ETC1, ASTC or PNG
 * output for the same source. The ETC1 side has a small decoder here, so that comparison does not
 * lean on the code under test. The refusal tests patch single header fields or payload bytes in a
 * copy of a good file and check the stage that refuses it and the message it gives.
 */
#include "Assets/Images/Rgba8Image.h"
#include "Assets/Textures/AstcCodec.h"
#include "Assets/Textures/BasisTranscoder.h"
#include "Assets/Textures/BasisUastc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

using namespace Solvarin;
namespace fs = std::filesystem;

namespace {

// The directory comes from the build as a macro, so the tests do not depend on the working
// directory.
const fs::path s_Textures = fs::path(SOLVARIN_FIXTURES_DIR) / "textures";

// Reads a whole file in binary mode, so no byte is translated on the way. A file that cannot be
// opened gives an empty vector, which shows up later as a failed open or a wrong level count.
std::vector<uint8_t> fixture(const std::string& name)
{
    std::ifstream in(s_Textures / name, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Copies the bytes instead of casting the pointer, so the offset need not be aligned. The value is
// taken in the host's byte order and the range is not checked: the caller must know that four
// bytes are there.
uint32_t u32At(const std::vector<uint8_t>& b, size_t at)
{
    uint32_t v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}
uint64_t u64At(const std::vector<uint8_t>& b, size_t at)
{
    uint64_t v;
    std::memcpy(&v, b.data() + at, 8);
    return v;
}
void putU32At(std::vector<uint8_t>& b, size_t at, uint32_t v) { std::memcpy(b.data() + at, &v, 4); }

// The levels of a KTX 1 file as the encoder's unpack writes them.
std::vector<std::vector<uint8_t>> ktx1Levels(const std::vector<uint8_t>& b)
{
    // A file shorter than the 64-byte header yields no levels, which the callers catch by
    // asserting the level count before they index.
    std::vector<std::vector<uint8_t>> levels;
    if (b.size() < 64)
        return levels;
    // The images start after the header and the key/value data, whose length is the header's last
    // field, at 60.
    size_t at = 64 + u32At(b, 60);
    // The mip count at 56 may be 0, which still means one image.
    for (uint32_t i = 0; i < std::max<uint32_t>(u32At(b, 56), 1) && at + 4 <= b.size(); ++i) {
        const uint32_t size = u32At(b, at);
        at += 4;
        // A level that claims more than the file holds is cut at the end of the file.
        levels.emplace_back(b.begin() + long(at), b.begin() + long(std::min(b.size(), at + size)));
        // Each level is padded to four bytes before the next size field: 10 bytes take up 12.
        at += (size + 3) & ~3u;
    }
    return levels;
}

// ETC1 (individual and differential modes) decoded to RGBA8, for the
// encoder's ETC1 transcode: with ETC1S sources these are the blocks themselves.
std::vector<uint8_t> decodeEtc1(const std::vector<uint8_t>& blocks, uint32_t width, uint32_t height)
{
    // The small and the large step of each of the eight ETC1 intensity tables; the negative steps
    // are their mirror image, so they are not stored.
    static const int modifiers[8][2] = {{2, 8}, {5, 17}, {9, 29}, {13, 42}, {18, 60}, {24, 80}, {33, 106}, {47, 183}};
    // Filled with 255, so alpha stays opaque. ETC1 carries no alpha, and the callers compare only
    // the first three channels.
    std::vector<uint8_t> out(size_t(width) * height * 4, 255);
    const uint32_t bw = (width + 3) / 4;
    for (size_t b = 0; b * 8 + 8 <= blocks.size(); ++b) {
        const uint8_t* p = blocks.data() + b * 8;
        // The two low bits of byte 3 choose how the base colours are stored and how the block is
        // split into halves.
        const bool diff = p[3] & 2;
        const bool flip = p[3] & 1;
        int base[2][3];
        for (int c = 0; c < 3; ++c) {
            if (diff) {
                // Differential mode: five bits for the first half's colour and a signed three-bit
                // step to the second half's. A stored 6 is a step of -2.
                const int c5 = p[c] >> 3;
                int d = p[c] & 7;
                d = d >= 4 ? d - 8 : d;
                // Five bits widen to eight by repeating the top bits at the bottom, so 0 and 31
                // reach 0 and 255: 20 becomes 160 | 5 = 165.
                base[0][c] = (c5 << 3) | (c5 >> 2);
                base[1][c] = ((c5 + d) << 3) | ((c5 + d) >> 2);
            } else {
                // Individual mode gives each half its own four bits; times 17 repeats the nibble,
                // so 10 (0xA) becomes 170 (0xAA).
                base[0][c] = (p[c] >> 4) * 17;
                base[1][c] = (p[c] & 15) * 17;
            }
        }
        const int tables[2] = {p[3] >> 5, (p[3] >> 2) & 7};
        // Texel indices are split into two 16-bit planes, high bits first, stored with the most
        // significant byte in front.
        const uint32_t msb = (p[4] << 8) | p[5];
        const uint32_t lsb = (p[6] << 8) | p[7];
        for (uint32_t x = 0; x < 4; ++x)
            for (uint32_t y = 0; y < 4; ++y) {
                const uint32_t px = uint32_t(b % bw) * 4 + x;
                const uint32_t py = uint32_t(b / bw) * 4 + y;
                // Blocks at the right and bottom edges reach past an image whose size is not a
                // multiple of four; those texels have no place in the output.
                if (px >= width || py >= height)
                    continue;
                // Flipped blocks are split into top and bottom halves, the others into left and
                // right.
                const int sub = flip ? (y >= 2) : (x >= 2);
                // ETC1 numbers texels down the columns: x = 1, y = 2 is bit 6.
                const uint32_t bit = x * 4 + y;
                const uint32_t index = (((msb >> bit) & 1) << 1) | ((lsb >> bit) & 1);
                // The low index bit picks the small or large step and the high bit its sign: with
                // table 0, index 1 adds 8 and index 3 subtracts 8.
                const int m = modifiers[tables[sub]][index & 1];
                const int delta = index >= 2 ? -m : m;
                for (int c = 0; c < 3; ++c)
                    out[(size_t(py) * width + px) * 4 + size_t(c)] = uint8_t(std::clamp(base[sub][c] + delta, 0, 255));
            }
    }
    return out;
}

// The largest error in one channel, found by stepping four bytes at a time from that channel's
// offset. Only the length both images share is compared and empty input gives 0, so a caller that
// cares about the size must check it separately.
int maxDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int channel)
{
    int worst = 0;
    for (size_t i = size_t(channel); i < std::min(a.size(), b.size()); i += 4)
        worst = std::max(worst, std::abs(int(a[i]) - int(b[i])));
    return worst;
}

// Peak signal-to-noise ratio in decibels over all four channels; higher is closer. A mean squared
// error of 1 gives about 48. The second image must be at least as long as the first.
double psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
{
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i)
        sum += double(int(a[i]) - int(b[i])) * double(int(a[i]) - int(b[i]));
    // Identical images would divide by zero; 99 stands above the values the tests compare with.
    if (sum == 0)
        return 99;
    return 10 * std::log10(255.0 * 255.0 / (sum / double(a.size())));
}

// What one fixture must report once opened. The name is a stem: the tests add ".ktx2" for the
// source and endings such as ".astc.ktx" for the encoder's own output.
struct Reference {
    const char* name;
    bool srgb;
    bool alpha;
    uint32_t levels;
};

// Shared by the level test and the block test. The second one needs the set as a whole to contain
// one-colour blocks, blocks of colour alone and blocks with varying alpha.
const Reference s_Etc1s[] = {
    {"etc1s_opaque", true, false, 1},
    {"etc1s_alpha", true, true, 1},
    {"etc1s_mips", false, false, 6},
    {"etc1s_odd", true, true, 4},
    {"etc1s_flat", true, false, 1}, // runs of repeated endpoints and selectors
};

} // namespace

TEST(BasisTranscoder, Etc1sLevelsDecodeToTheEncodersBlocksAndTranscodeToAstc)
{
    for (const Reference& r : s_Etc1s) {
        SCOPED_TRACE(r.name);
        const std::vector<uint8_t> bytes = fixture(std::string(r.name) + ".ktx2");
        const auto file = BasisTranscoder::open(bytes);
        ASSERT_TRUE(file.ok()) << file.error();
        EXPECT_EQ(file->format(), BasisFormat::Etc1s);
        EXPECT_EQ(file->srgb(), r.srgb);
        EXPECT_EQ(file->hasAlpha(), r.alpha);
        ASSERT_EQ(file->levelCount(), r.levels);
        const auto etc1 = ktx1Levels(fixture(std::string(r.name) + ".etc1.ktx"));
        const auto theirAstc = ktx1Levels(fixture(std::string(r.name) + ".astc.ktx"));
        // Asserted, not just expected, because the loop below indexes both lists by level.
        ASSERT_EQ(etc1.size(), r.levels);
        ASSERT_EQ(theirAstc.size(), r.levels);
        // Both ASTC decodes must use the transfer the file declares, or the texels would not be
        // comparable.
        const AstcProfile profile = r.srgb ? AstcProfile::LdrSrgb : AstcProfile::Ldr;
        for (uint32_t level = 0; level < r.levels; ++level) {
            SCOPED_TRACE("level " + std::to_string(level));
            const Ktx2Extent size = file->levelExtent(level);
            const auto texels = file->decodeRgba8(level);
            ASSERT_TRUE(texels.ok()) << texels.error();
            ASSERT_EQ(texels->size(), size_t(size.width) * size.height * 4);
            const auto expected = decodeEtc1(etc1[level], size.width, size.height);
            // No tolerance: ETC1S blocks are also valid ETC1, so both decoders must reach the same
            // colours.
            for (int c = 0; c < 3; ++c)
                EXPECT_EQ(maxDifference(*texels, expected, c), 0) << "channel " << c;

            const auto blocks = file->transcodeAstc4x4(level);
            ASSERT_TRUE(blocks.ok()) << blocks.error();
            // Strict decoding turns one invalid block into a failure, so this also proves the
            // transcoder's output well formed.
            const auto ours = AstcCodec::decodeToRgba8(*blocks, size.width, size.height, profile, true);
            ASSERT_TRUE(ours.has_value()) << "a transcoded block is not valid ASTC";
            const auto theirs = AstcCodec::decodeToRgba8(theirAstc[level], size.width, size.height, profile);
            ASSERT_TRUE(theirs.has_value());
            // The alpha slice against the encoder's own ASTC transcode of it,
            // whose 8 alpha levels come within a few steps of the slice.
            EXPECT_LE(maxDifference(*texels, *theirs, 3), r.alpha ? 12 : 0);
            // ASTC cannot follow a palette bent by clamping everywhere; the
            // transcode stays within reach of the encoder's own.
            const double ourPsnr = psnr(*ours, *texels);
            const double theirPsnr = psnr(*theirs, *texels);
            // At most 3 dB behind the encoder, whose score counts only up to 45. If it reaches 40,
            // ours needs 37; if it is exact and scores 99, ours needs 42.
            EXPECT_GE(ourPsnr, std::min(theirPsnr, 45.0) - 3.0) << "encoder's own: " << theirPsnr;
        }
    }
}

// Each whole ETC1S block becomes the ASTC block its colours ask for: one colour a void-extent block, colour
// alone one weight plane of 12 levels (with 8-bit endpoints), alpha of its own a second plane of 4 levels.
// The block mode is read as the ASTC format lays it out (its low two bits not zero for a 4 x 4 grid).
TEST(BasisTranscoder, Etc1sBlocksBecomeTheAstcBlockTheirColoursAskFor)
{
    // Returns the number of weight levels and of weight planes. The range is gathered from bits 4,
    // 0 and 1, bit 9 picks the table row and bit 10 asks for a second plane. Mode 0x251 has range
    // 3 in the second row, so 12 levels in one plane; 0x442 has range 4 in the first row, so 4
    // levels in two planes. The zeros stand for ranges that are not in use.
    const auto levelsOf = [](const uint8_t* block) {
        const unsigned mode = block[0] | (unsigned(block[1] & 7u) << 8);
        const unsigned range = ((mode >> 4) & 1u) | ((mode & 1u) << 1) | (((mode >> 1) & 1u) << 2);
        static const unsigned levels[2][8] = {{0, 0, 2, 3, 4, 5, 6, 8}, {0, 0, 10, 12, 16, 20, 24, 32}};
        return std::pair<unsigned, unsigned>(levels[(mode >> 9) & 1u][range], (mode >> 10) & 1u ? 2u : 1u);
    };
    size_t solid = 0, colour = 0, dual = 0;
    for (const Reference& r : s_Etc1s) {
        SCOPED_TRACE(r.name);
        const auto file = BasisTranscoder::open(fixture(std::string(r.name) + ".ktx2"));
        ASSERT_TRUE(file.ok()) << file.error();
        const Ktx2Extent size = file->levelExtent(0);
        const auto texels = file->decodeRgba8(0);
        const auto blocks = file->transcodeAstc4x4(0);
        ASSERT_TRUE(texels.ok() && blocks.ok());
        // Blocks per row including a partial one, because the output has a block for it too. At
        // width 13 a row holds 4 blocks while the loop visits 3, and the second row starts at
        // block 4.
        const uint32_t across = (size.width + 3) / 4;
        // Only blocks lying wholly inside the image are visited: in a partial one the texels past
        // the edge are not in the decoded image, so the choice of block could not be judged from
        // it.
        for (uint32_t by = 0; by + 1 <= size.height / 4; ++by)
            for (uint32_t bx = 0; bx + 1 <= size.width / 4; ++bx) {
                bool oneColour = true, alphaVaries = false;
                const uint8_t* first = texels->data() + (size_t(by * 4) * size.width + bx * 4) * 4;
                for (uint32_t t = 0; t < 16; ++t) {
                    const uint8_t* texel = texels->data() + (size_t(by * 4 + t / 4) * size.width + bx * 4 + t % 4) * 4;
                    // All four bytes are compared, so a block of one colour with varying alpha
                    // does not count as solid.
                    oneColour = oneColour && std::memcmp(texel, first, 4) == 0;
                    alphaVaries = alphaVaries || texel[3] != first[3];
                }
                const uint8_t* block = blocks->data() + (size_t(by) * across + bx) * 16;
                SCOPED_TRACE(testing::Message() << "block " << bx << "," << by);
                // The order of the cases matters: a solid block would otherwise fall into the last
                // branch, where its bits would be read as an ordinary block mode.
                if (oneColour) {
                    // A void-extent block is marked by its low nine bits: eight from the first
                    // byte and one from the second.
                    EXPECT_EQ(block[0] | (unsigned(block[1] & 1u) << 8), 0x1FCu) << "not a void-extent block";
                    ++solid;
                } else if (alphaVaries) {
                    EXPECT_EQ(levelsOf(block), std::make_pair(4u, 2u));
                    ++dual;
                } else {
                    EXPECT_EQ(levelsOf(block), std::make_pair(12u, 1u));
                    ++colour;
                }
            }
    }
    // Without these counts the test would still pass if the fixtures never produced one of the
    // three kinds.
    EXPECT_GT(solid, 0u);
    EXPECT_GT(colour, 0u);
    EXPECT_GT(dual, 0u);
}

// Beside the ".ktx2" and ".astc.ktx" files, each entry needs one PNG per level, named with
// ".level0.png" and so on.
const Reference s_Uastc[] = {
    {"uastc_raw", false, false, 1},
    {"uastc_zstd", true, true, 1},
    {"uastc_mips", true, false, 6},
    {"uastc_odd", true, true, 4},
    {"uastc_modes", true, true, 1}, // with the others, every one of the 19 block modes
    {"uastc_flat", true, false, 1},
};

// Every level rewritten to the very blocks of the encoder's own ASTC
// transcode, and decoded to the texels of its own unpack.
TEST(BasisTranscoder, UastcLevelsBecomeTheEncodersAstcBlocksAndTexels)
{
    for (const Reference& r : s_Uastc) {
        SCOPED_TRACE(r.name);
        const std::vector<uint8_t> bytes = fixture(std::string(r.name) + ".ktx2");
        const auto file = BasisTranscoder::open(bytes);
        ASSERT_TRUE(file.ok()) << file.error();
        EXPECT_EQ(file->format(), BasisFormat::Uastc);
        EXPECT_EQ(file->srgb(), r.srgb);
        EXPECT_EQ(file->hasAlpha(), r.alpha);
        ASSERT_EQ(file->levelCount(), r.levels);
        // The unpack decodes as linear data: the same file marked linear.
        std::vector<uint8_t> linearBytes = bytes;
        // The header field at 48 holds the offset of the data format descriptor, and byte 14 from
        // there is its transfer function, where 1 means linear. Only the copy is changed, so the
        // blocks are the same and the original still serves for the sRGB checks.
        linearBytes[u32At(bytes, 48) + 14] = 1;
        const auto linear = BasisTranscoder::open(linearBytes);
        ASSERT_TRUE(linear.ok()) << linear.error();
        const auto theirAstc = ktx1Levels(fixture(std::string(r.name) + ".astc.ktx"));
        ASSERT_EQ(theirAstc.size(), r.levels);
        const AstcProfile profile = r.srgb ? AstcProfile::LdrSrgb : AstcProfile::Ldr;
        for (uint32_t level = 0; level < r.levels; ++level) {
            SCOPED_TRACE("level " + std::to_string(level));
            const Ktx2Extent size = file->levelExtent(level);
            const auto blocks = file->transcodeAstc4x4(level);
            ASSERT_TRUE(blocks.ok()) << blocks.error();
            // UASTC maps onto ASTC without a search, so the bytes themselves must match, not
            // merely the texels they decode to.
            EXPECT_TRUE(*blocks == theirAstc[level]);

            const auto png = fixture(std::string(r.name) + ".level" + std::to_string(level) + ".png");
            const auto unpacked = Rgba8Image::decode(png, false, ImageLimits());
            ASSERT_TRUE(unpacked.ok()) << unpacked.error();
            ASSERT_EQ(unpacked->width(), size.width);
            // Taken as tightly packed RGBA8, the layout decodeRgba8 returns, so the two vectors
            // can be compared whole.
            const std::vector<uint8_t> expected(unpacked->pixels(), unpacked->pixels() + size_t(size.width) * size.height * 4);
            const auto texels = linear->decodeRgba8(level);
            ASSERT_TRUE(texels.ok()) << texels.error();
            EXPECT_TRUE(*texels == expected);

            // In the file's own transfer, against libastcenc's decode of the
            // encoder's blocks: sRGB colour exact, linear values within
            // libastcenc's own rounding.
            const auto own = file->decodeRgba8(level);
            ASSERT_TRUE(own.ok()) << own.error();
            const auto theirs = AstcCodec::decodeToRgba8(theirAstc[level], size.width, size.height, profile, true);
            ASSERT_TRUE(theirs.has_value());
            // Alpha is linear even in an sRGB file, so the fourth channel gets the tolerance of 1
            // in either case.
            for (int c = 0; c < 4; ++c)
                EXPECT_LE(maxDifference(*own, *theirs, c), r.srgb && c < 3 ? 0 : 1) << "channel " << c;
        }
    }
}

TEST(BasisTranscoder, BadUastcFilesNameTheirFault)
{
    const std::vector<uint8_t> raw = fixture("uastc_raw.ktx2");
    const std::vector<uint8_t> zstd = fixture("uastc_zstd.ktx2");
    // The level index starts at byte 80. Each entry holds three 64-bit values: file offset, stored
    // length at +8 and uncompressed length at +16.
    const size_t rawLevel = size_t(u64At(raw, 80));
    // One way to spoil a file. The flag tells which stage must refuse: false means open itself,
    // true means that open succeeds and decoding or transcoding the level fails.
    struct Case {
        const char* what;
        const std::vector<uint8_t>* base;
        std::function<void(std::vector<uint8_t>&)> change;
        bool opens;
        const char* message;
    };
    // Offsets 20 and 24 are width and height, 44 the supercompression scheme. The 32 x 32 source
    // has 8 x 8 blocks of 16 bytes, hence 1024; a height of 28 leaves 7 block rows, hence 896. The
    // patches write the low half of 64-bit lengths, which is enough for sizes that fit 32 bits.
    // Cases that alter the size also adjust the uncompressed length when the check they aim at
    // comes after that one.
    const Case cases[] = {
        {"raw level size", &raw, [&](auto& b) { putU32At(b, 80 + 8, 16 * 64 - 16); }, false,
         "level 0 byteLength is 1008 bytes where its size asks for 1024"},
        {"truncated level", &raw, [&](auto& b) { b.resize(rawLevel + 100); }, false, "level 0 overruns the file"},
        // A few hundred compressed bytes claiming the largest size are refused before inflating.
        {"huge claim", &zstd,
         [&](auto& b) {
             // The claim has to be consistent to get as far as the Zstandard check: 4096 x 4096
             // blocks of 16 bytes are 268435456.
             putU32At(b, 20, 16384);
             putU32At(b, 24, 16384);
             putU32At(b, 80 + 16, 16384u / 4 * 16384 / 4 * 16);
         },
         false, "Zstandard data does not hold the 268435456 bytes its size asks for"},
        // The frame says it holds the 32 x 32 level's bytes.
        {"frame size", &zstd, [&](auto& b) { putU32At(b, 24, 28); putU32At(b, 80 + 16, 8 * 7 * 16); }, false,
         "Zstandard data does not hold the 896 bytes its size asks for"},
        {"reserved mode", &raw, [&](auto& b) { b[rawLevel + 5 * 16] = 0x45; }, true,
         "block 5 is not a valid UASTC block"},
        {"cut frame", &zstd, [&](auto& b) { putU32At(b, 80 + 8, uint32_t(u64At(b, 80 + 8) - 8)); }, true,
         "Zstandard data does not decode to the level's size"},
        // Each side alone at zero and just past the largest size.
        {"zero width", &raw, [&](auto& b) { putU32At(b, 20, 0); }, false, "size 0x32 is zero or above 16384"},
        {"zero height", &raw, [&](auto& b) { putU32At(b, 24, 0); }, false, "size 32x0 is zero or above 16384"},
        {"width past the limit", &raw, [&](auto& b) { putU32At(b, 20, 16385); }, false,
         "size 16385x32 is zero or above 16384"},
        {"height past the limit", &raw, [&](auto& b) { putU32At(b, 24, 16385); }, false,
         "size 32x16385 is zero or above 16384"},
        // BasisLZ goes with ETC1S alone: accepted, the reader would go on to global data that is not there.
        {"BasisLZ", &raw, [&](auto& b) { putU32At(b, 44, 1); }, false,
         "supercompression scheme 1 does not go with UASTC"},
        {"scheme past Zstandard", &zstd, [&](auto& b) { putU32At(b, 44, 3); }, false,
         "supercompression scheme 3 does not go with UASTC"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh copy for each case, so that the changes do not add up.
        std::vector<uint8_t> bytes = *c.base;
        c.change(bytes);
        const auto file = BasisTranscoder::open(bytes);
        if (!c.opens) {
            ASSERT_FALSE(file.ok());
            EXPECT_NE(file.error().find(c.message), std::string::npos) << file.error();
            // A file that was refused has no level to try.
            continue;
        }
        ASSERT_TRUE(file.ok()) << file.error();
        // Both ways out of a level must refuse it with the same words, since a caller may use
        // either one alone.
        for (const auto& result : {file->decodeRgba8(0), file->transcodeAstc4x4(0)}) {
            ASSERT_FALSE(result.ok());
            EXPECT_EQ(result.error(), std::string("level 0: ") + c.message);
        }
    }
}

// The refusal names the index field or header value that is wrong, so a file from elsewhere can be mended.
TEST(BasisTranscoder, RefusalsNameTheFieldThatIsWrong)
{
    const std::vector<uint8_t> raw = fixture("uastc_raw.ktx2");
    const std::vector<uint8_t> zstd = fixture("uastc_zstd.ktx2");
    // These cases all fail in open, so there is no flag for the stage.
    struct Case {
        const char* what;
        const std::vector<uint8_t>* base;
        std::function<void(std::vector<uint8_t>&)> change;
        const char* message;
    };
    const Case cases[] = {
        // byteLength stays right: only the uncompressed length is off.
        {"raw uncompressed length", &raw, [&](auto& b) { putU32At(b, 80 + 16, 1024 + 16); },
         "level 0 uncompressedByteLength is 1040 bytes where its size asks for 1024"},
        {"zstd uncompressed length", &zstd, [&](auto& b) { putU32At(b, 80 + 16, 1024 - 16); },
         "level 0 uncompressedByteLength is 1008 bytes where its size asks for 1024"},
        {"native vkFormat over a UASTC descriptor", &raw, [&](auto& b) { putU32At(b, 12, 157); },
         "vkFormat 157 is not 0 for a Basis Universal payload"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> bytes = *c.base;
        c.change(bytes);
        const auto file = BasisTranscoder::open(bytes);
        ASSERT_FALSE(file.ok());
        // The whole message is compared, not a part of it: rewording the transcoder's text means
        // changing the table here.
        EXPECT_EQ(file.error(), c.message);
    }
}

// Blocks no UASTC encoder writes: the reserved mode, a partition pattern just
// past each table, trits that do not fit their bits.
TEST(BasisTranscoder, InvalidUastcBlocksAreRefused)
{
    struct Case {
        const char* what;
        std::vector<std::pair<unsigned, unsigned>> fields; // (bit, value) written from bit 0 up, 8 bits each
        bool valid;
    };
    // Each rule is tried on both sides of its limit: the last valid value must pass and the next
    // one fail. The two-subset patterns run from 0 to 29, the three-subset ones to 10 and those of
    // mode 7 to 18. Five trits have 3^5 = 243 combinations, so 242 is the largest packed value
    // that means anything, although eight bits could hold 255.
    const Case cases[] = {
        {"reserved mode", {{0, 0x45}}, false},
        {"two subsets, last pattern", {{0, 0x1D}, {20, 29}}, true},
        {"two subsets, pattern 30", {{0, 0x1D}, {20, 30}}, false},
        {"three subsets, last pattern", {{0, 0x03}, {20, 10}}, true},
        {"three subsets, pattern 11", {{0, 0x03}, {20, 11}}, false},
        {"mode 7, last pattern", {{0, 0x07}, {20, 18}}, true},
        {"mode 7, pattern 19", {{0, 0x07}, {20, 19}}, false},
        {"trits of 242", {{0, 0x01}, {19, 242}}, true},
        {"trits of 243", {{0, 0x01}, {19, 243}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Starts at zero because the fields are only OR-ed in; bits that no field names stay 0.
        uint8_t block[16] = {};
        for (const auto& [bit, value] : c.fields)
            for (unsigned i = 0; i < 8; ++i)
                if ((value >> i) & 1u)
                    block[(bit + i) >> 3] |= uint8_t(1u << ((bit + i) & 7u));
        uint8_t astc[16];
        uint8_t texels[16][4];
        // Rewriting and decoding must agree on what is valid, or a block could be shown one way
        // and refused the other.
        EXPECT_EQ(BasisUastc::toAstc(block, astc), c.valid);
        EXPECT_EQ(BasisUastc::decode(block, texels, false), c.valid);
        // An accepted block must also give ASTC that the strict decoder takes; after a refusal the
        // output is not looked at.
        if (c.valid) {
            EXPECT_TRUE(AstcCodec::decodeToRgba8(std::vector<uint8_t>(astc, astc + 16), 4, 4, AstcProfile::Ldr, true));
        }
    }
}

TEST(BasisTranscoder, BadEtc1sFilesNameTheirFault)
{
    const std::vector<uint8_t> good = fixture("etc1s_alpha.ktx2");
    // The header field at 64 is the offset of the global data: the codebooks and Huffman tables
    // that the ETC1S slices draw on.
    const size_t sgd = size_t(u64At(good, 64));
    // Skips the 20-byte global header, the 20-byte description of the file's single image, then
    // the endpoint and selector data, whose lengths stand at +4 and +8 of that header.
    const size_t tables = sgd + 20 + 20 + u32At(good, sgd + 4) + u32At(good, sgd + 8);
    const size_t levelLength = size_t(u64At(good, 80 + 8));
    const size_t dfd = u32At(good, 48);
    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> change;
        bool opens;
        const char* message;
    };
    // In the image description after the global header, +8 is the length of the colour slice and
    // +12 the offset of the alpha slice. An alpha slice that starts at the level's very end has no
    // room for its bytes. A 32 x 32 image has at most 6 levels (32, 16, 8, 4, 2, 1), so 7 cannot
    // match. The first two global bytes are the endpoint count: cut to 1, the tables still load,
    // and the fault shows only when a slice refers to a higher endpoint.
    const Case cases[] = {
        {"truncated level", [&](auto& b) { b.resize(size_t(u64At(b, 80)) + levelLength - 1); }, false,
         "level 0 overruns the file"},
        {"slice past its level", [&](auto& b) { putU32At(b, sgd + 20 + 8, uint32_t(levelLength + 1)); }, false,
         "a slice of level 0 overruns its level"},
        {"alpha slice past its level", [&](auto& b) { putU32At(b, sgd + 20 + 12, uint32_t(levelLength)); }, false,
         "a slice of level 0 overruns its level"},
        {"Huffman table", [&](auto& b) { b[tables] = 0; b[tables + 1] = 0; }, false,
         "slice tables: Huffman table does not decode"},
        {"level count", [&](auto& b) { putU32At(b, 40, 7); }, false, "level count 7 does not match the size 32x32"},
        {"colour model", [&](auto& b) { b[dfd + 12] = 162; }, false, "names neither ETC1S nor UASTC"},
        {"too wide", [&](auto& b) { putU32At(b, 20, BasisTranscoder::MaxDimension + 1); }, false,
         "is zero or above 16384"},
        {"global data size", [&](auto& b) { putU32At(b, sgd + 16, 4); }, false, "global data size does not match"},
        {"endpoint index", [&](auto& b) { b[sgd] = 1; b[sgd + 1] = 0; }, true, "past the endpoint codebook (1)"},
        {"truncated slice", [&](auto& b) { putU32At(b, sgd + 20 + 8, 3); }, true, "colour slice: slice is truncated"},
        // A few hundred bytes claiming the largest size: the slice ends long before.
        {"huge claim", [&](auto& b) { putU32At(b, 20, 16384); putU32At(b, 24, 16384); }, true, "slice is truncated"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> bytes = good;
        c.change(bytes);
        const auto file = BasisTranscoder::open(bytes);
        if (!c.opens) {
            ASSERT_FALSE(file.ok());
            EXPECT_NE(file.error().find(c.message), std::string::npos) << file.error();
            continue;
        }
        ASSERT_TRUE(file.ok()) << file.error();
        for (const auto& result : {file->decodeRgba8(0), file->transcodeAstc4x4(0)}) {
            ASSERT_FALSE(result.ok());
            // Searching backwards from position 0 can match only at the start, so this checks the
            // prefix.
            EXPECT_EQ(result.error().rfind("level 0: ", 0), 0u) << result.error();
            // A part is enough here: the transcoder puts more detail around it, such as the slice
            // concerned.
            EXPECT_NE(result.error().find(c.message), std::string::npos) << result.error();
        }
    }
}

// A cube map's six images come out face by face, each its own colour at two brightnesses.
TEST(BasisTranscoder, CubeMapFacesDecodeInFileOrder)
{
    const std::vector<uint8_t> bytes = fixture("etc1s_cube.ktx2");
    const auto file = BasisTranscoder::open(bytes);
    ASSERT_TRUE(file.ok()) << file.error();
    ASSERT_EQ(file->faceCount(), 6u);
    EXPECT_EQ(file->layerCount(), 1u);
    // The colours the six faces were painted in, in file order. They lie far enough apart that a
    // swapped face would break the tolerance below.
    const uint8_t tints[6][3] = {{220, 30, 30}, {30, 200, 40}, {40, 60, 220}, {230, 220, 30}, {30, 210, 210},
                                 {210, 40, 200}};
    for (uint32_t face = 0; face < 6; ++face) {
        SCOPED_TRACE(face);
        // The arguments are level, layer and face.
        const auto texels = file->decodeRgba8(0, 0, face);
        ASSERT_TRUE(texels.ok()) << texels.error();
        const auto blocks = file->transcodeAstc4x4(0, 0, face);
        ASSERT_TRUE(blocks.ok()) << blocks.error();
        const auto astc = AstcCodec::decodeToRgba8(*blocks, 8, 8, AstcProfile::LdrSrgb, true);
        ASSERT_TRUE(astc.has_value());
        for (uint32_t y = 0; y < 8; ++y)
            for (uint32_t x = 0; x < 8; ++x) {
                // Diagonal stripes two texels wide: the full tint where (x + y) % 4 is 0 or 1,
                // half of it elsewhere. Red on face 0 alternates between 220 and 110.
                const bool first = (x + y) % 4 < 2;
                const uint8_t* t = tints[face];
                const uint8_t expected[3] = {uint8_t(first ? t[0] : t[0] / 2), uint8_t(first ? t[1] : t[1] / 2),
                                             uint8_t(first ? t[2] : t[2] / 2)};
                for (int c = 0; c < 3; ++c) {
                    const size_t i = (size_t(y) * 8 + x) * 4 + size_t(c);
                    EXPECT_NEAR((*texels)[i], expected[c], 48) << x << "," << y; // ETC1S is lossy; faces differ by more
                    // The ASTC is held against our own decoded texels, not the painted colour, so
                    // the loss of ETC1S is not counted twice and the limit can be tighter.
                    EXPECT_NEAR((*astc)[i], (*texels)[i], 12) << x << "," << y;
                }
            }
    }
    const auto etc1 = ktx1Levels(fixture("etc1s_cube.etc1.ktx"));
    ASSERT_EQ(etc1.size(), 1u);
    // The encoder's unpack writes every face to one file name: the last face is what stays.
    const auto lastFace = decodeEtc1(etc1[0], 8, 8);
    for (int c = 0; c < 3; ++c)
        EXPECT_EQ(maxDifference(*file->decodeRgba8(0, 0, 5), lastFace, c), 0);
    // One past the last face and one past the last layer: both must come back as errors, not as
    // some other image's texels.
    EXPECT_FALSE(file->decodeRgba8(0, 0, 6).ok());
    EXPECT_FALSE(file->decodeRgba8(0, 1, 0).ok());
}
