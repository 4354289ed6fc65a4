/*
 * Cooks EXR and HDR images into KTX2 lightmaps inside a temporary folder and checks the written
 * bytes, the logged error lines and what is left on disk. The fixture builds a source image, runs
 * the cook while capturing the log, and keeps the captured errors for the test body. Small readers
 * then pick integers and half-float texels out of the file at fixed offsets, so the layout is
 * checked independently of the runtime's own reader, which serves once as a cross-check. The error
 * text belongs to the latest cook, so a test has to look at it before cooking again.
 */
#include "Rendering/Lightmaps/StaticLightmapCook.h"

#include "Assets/Images/HdrImage.h"
#include "Assets/Textures/Ktx2File.h"
#include "Core/Log.h"
#include "Support/ExrFiles.h"
#include "Support/TempFolder.h"

#include <stb_image_write.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <vector>

using namespace Solvarin;

namespace {

namespace fs = std::filesystem;

std::vector<uint8_t> readBytes(const std::string& path)
{
    const std::string text = readFile(path);
    return {text.begin(), text.end()};
}

// Reads through memcpy because nothing promises that the byte offset is aligned for the integer
// type. The value comes out in the host's byte order, which has to be little-endian for KTX2
// fields to read correctly. The caller makes sure that at + 4 does not pass the end of the buffer.
uint32_t u32(const std::vector<uint8_t>& b, size_t at)
{
    uint32_t v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

uint64_t u64(const std::vector<uint8_t>& b, size_t at)
{
    uint64_t v;
    std::memcpy(&v, b.data() + at, 8);
    return v;
}

// Texel (x, y) of `level` of a cooked file, as floats.
std::array<float, 4> texel(const std::vector<uint8_t>& file, uint32_t level, uint32_t x, uint32_t y)
{
    // Level entries start at byte 80 and take 24 bytes each, the first 8 holding the offset of the
    // level's texels; level 2 is therefore looked up at byte 128.
    const uint64_t offset = u64(file, 80 + 24 * level);
    // The base width at byte 20 is halved per level and held at 1: a width of 5 gives 5, 2 and 1.
    // Without the lower limit a narrow image could get a row length of 0, and its rows would all
    // read the same texels.
    const uint32_t width = std::max(u32(file, 20) >> level, 1u);
    std::array<float, 4> out {};
    for (int c = 0; c < 4; ++c) {
        uint16_t half;
        // A texel is four 2-byte halves, so rows are width * 8 bytes apart with no padding between
        // them.
        std::memcpy(&half, file.data() + offset + (size_t(y) * width + x) * 8 + 2 * c, 2);
        out[c] = HdrImage::halfToFloat(half);
    }
    return out;
}

class StaticLightmapCook : public testing::Test {
protected:
    // `rgba` holds four floats a texel, row by row. Just its pointer goes to the writer, so it
    // must have width * height * 4 values: 60 for a 5 x 3 image.
    std::string exr(const std::string& name, int width, int height, const std::vector<float>& rgba)
    {
        const std::string path = m_dir / name;
        ExrFiles::write(path, {rgba.data(), width, height});
        return path;
    }

    // Cooks quietly and keeps the failure lines.
    bool cook(const std::string& source, const std::string& destination)
    {
        // The capture has to exist before the cook starts and be read before it is destroyed at
        // the end of this function, which is why the text is kept in m_errors.
        LogCapture capture;
        const bool ok = CookStaticLightmapToKTX2(source, destination);
        m_errors = capture.errors();
        return ok;
    }

    TempFolder m_dir;
    std::string m_errors;
};

TEST_F(StaticLightmapCook, WritesTheHalfFloatLayoutSmallestLevelFirst)
{
    std::vector<float> rgba(5 * 3 * 4, 1.0f);
    // Neither Baked nor Deep exists yet, so success here also means that the cook makes missing
    // parent folders.
    const std::string out = m_dir / "Baked/Deep/lightmap.ktx2";
    ASSERT_TRUE(cook(exr("five.exr", 5, 3, rgba), out));
    EXPECT_EQ(m_errors, "");
    EXPECT_FALSE(fs::exists(out + ".tmp"));

    const std::vector<uint8_t> file = readBytes(out);
    // Guards the fixed-offset reads below, which do not check the size themselves.
    ASSERT_GE(file.size(), 80u);
    const uint8_t identifier[12] = {0xAB, 0x4B, 0x54, 0x58, 0x20, 0x32, 0x30, 0xBB, 0x0D, 0x0A, 0x1A, 0x0A};
    EXPECT_EQ(std::memcmp(file.data(), identifier, 12), 0);
    // Pairs of byte offset and expected value. The level count at byte 40 is 3 because 5 x 3
    // halves to 2 x 1 and 1 x 1. The three 24-byte level entries push the descriptor to 80 + 72 =
    // 152, where its 92 bytes are checked further down.
    const std::pair<size_t, uint32_t> header[] = {{12, 97}, {16, 2}, {20, 5}, {24, 3}, {28, 0}, {32, 0}, {36, 1},
        {40, 3}, {44, 0}, {48, 80 + 24 * 3}, {52, 92}, {56, 0}, {60, 0}};
    for (const auto& [at, value] : header) {
        SCOPED_TRACE(at);
        EXPECT_EQ(u32(file, at), value);
    }
    EXPECT_EQ(u64(file, 64), 0u);
    EXPECT_EQ(u64(file, 72), 0u);

    // Levels 5x3, 2x1, 1x1; the 1x1 level opens the data at 176 + 24 N.
    const uint64_t sizes[] = {5 * 3 * 8, 2 * 1 * 8, 1 * 1 * 8};
    // The descriptor ends at 152 + 92 = 244, and the data starts at the next multiple of 8, 248.
    // The 8-byte 1 x 1 level sits there, the 16-byte 2 x 1 level at 256 and the 120-byte base
    // level at 272, so the file ends at 392. The entries still list level 0 first although its
    // texels come last.
    const uint64_t offsets[] = {176 + 72 + 8 + 16, 176 + 72 + 8, 176 + 72};
    for (uint32_t level = 0; level < 3; ++level) {
        SCOPED_TRACE(level);
        EXPECT_EQ(u64(file, 80 + 24 * level), offsets[level]);
        EXPECT_EQ(u64(file, 88 + 24 * level), sizes[level]);
        // The stored and the uncompressed length are equal since the levels are not
        // supercompressed.
        EXPECT_EQ(u64(file, 96 + 24 * level), sizes[level]);
    }
    EXPECT_EQ(file.size(), offsets[0] + sizes[0]);

    // Descriptor: linear RGBSDA BT.709, 8 bytes a texel, four float samples.
    const size_t dfd = 152;
    EXPECT_EQ(u32(file, dfd), 92u);
    EXPECT_EQ(u32(file, dfd + 4), 0u);
    // The block size is 24 bytes of header plus 16 for each of four samples, 88; the leading
    // 4-byte total makes it 92.
    EXPECT_EQ(u32(file, dfd + 8), 2u | (88u << 16));
    EXPECT_EQ(u32(file, dfd + 12), 0x00010101u);
    EXPECT_EQ(file[dfd + 20], 8);
    const uint8_t channels[4] = {0xC0, 0xC1, 0xC2, 0xCF};
    for (int s = 0; s < 4; ++s) {
        SCOPED_TRACE(s);
        const size_t at = dfd + 28 + 16 * s;
        // KTX descriptors store a sample's bit length less one, so 15 means 16 bits. Sample 2, for
        // example, starts at bit 32 and carries channel byte 0xC2.
        EXPECT_EQ(u32(file, at), uint32_t(16 * s) | (15u << 16) | (uint32_t(channels[s]) << 24));
        EXPECT_EQ(u32(file, at + 4), 0u);
        // The bit patterns of -1.0f here and 1.0f below are the sample's lower and upper values.
        EXPECT_EQ(u32(file, at + 8), 0xBF800000u);
        EXPECT_EQ(u32(file, at + 12), 0x3F800000u);
    }

    // The runtime's reader takes the file as it is.
    const auto parsed = Ktx2File::open(file);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->validateLayout(out), "");

    // Cooking again to the same path replaces the file, and a 1 x 1 source yields a single level.
    ASSERT_TRUE(cook(exr("one.exr", 1, 1, {0.5f, 0.5f, 0.5f, 1.0f}), out));
    EXPECT_EQ(u32(readBytes(out), 40), 1u);
}

TEST_F(StaticLightmapCook, BakerAtlasesAreCookedWithTexelRowZeroFirst)
{
    // Red is the file row; the offline baker's atlas holds texel row height - 1 first, the panorama does not.
    const ExrFiles::Attributes baker = ExrFiles::bakerAtlasAttributes();
    const ExrFiles::Attributes panorama = ExrFiles::bakerPanoramaAttributes();
    struct Case {
        const char* name;
        ExrFiles::Attributes attributes;
        // Expected red in the first cooked row. The ramp's red runs from 0 to 2, so an unflipped
        // image starts with 0 and a flipped one with 2.
        float first;
    };
    for (const Case& c : {Case {"plain", {}, 0}, Case {"baker atlas", baker, 2}, Case {"panorama", panorama, 0}}) {
        SCOPED_TRACE(c.name);
        const std::string source = m_dir / (std::string(c.name) + ".exr");
        ExrFiles::writeRowRamp(source, c.attributes);
        const std::string out = m_dir / (std::string(c.name) + ".ktx2");
        ASSERT_TRUE(cook(source, out)) << m_errors;
        const std::vector<uint8_t> file = readBytes(out);
        EXPECT_EQ(texel(file, 0, 0, 0)[0], c.first);
        // The last row tells a real flip from a changed first row: the baker atlas must read 2 and
        // then 0, the others 0 and then 2.
        EXPECT_EQ(texel(file, 0, 0, 2)[0], 2.0f - c.first);
    }
}

TEST_F(StaticLightmapCook, MipsWeighColourByAlphaAndStoreSafeHalves)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        std::vector<float> level0; // 2 x 1 texels
        // What level 0 must hold: the input after clamping and clean-up, not blended. `stored1` is
        // the single texel of the 1 x 1 level.
        std::array<float, 4> stored0;
        std::array<float, 4> stored1;
    };
    // In the weighted case red is (4 * 0.25 + 0 * 0.75) / 1 = 1, while alpha is the plain mean of
    // 0.25 and 0.75. With no alpha at all the colour becomes 0 instead of the result of a division
    // by 0. The clamped case fixes the order: green averages -1e6 and 0 to -5e5 and then clamps to
    // -65504, whereas clamping first would give -32752.
    const Case cases[] = {
        // Weights 0.25 and 0.75 blend the colours 1 : 3 with alpha 0.5 (the
        // two other texels lie outside the image).
        {"weighted", {4, 0, 8, 0.25f, 0, 4, 0, 0.75f}, {4, 0, 8, 0.25f}, {1, 3, 2, 0.5f}},
        {"transparent", {5, 6, 7, 0, 1, 2, 3, 0}, {5, 6, 7, 0}, {0, 0, 0, 0}},
        // Colours that are not finite count as 0 and are stored as 0.
        {"non-finite colour", {inf, nan, 2, 1, 2, 2, -inf, 1}, {0, 0, 2, 1}, {1, 1, 1, 1}},
        // An alpha that is not finite weighs nothing; alpha clamps to 0..1.
        {"odd alpha", {9, 9, 9, inf, 1, 2, 3, 2}, {9, 9, 9, 0}, {1, 2, 3, 0.5f}},
        {"clamped", {1e6f, -1e6f, 65504, 1, 1e6f, 0, 0, 1}, {65504, -65504, 65504, 1}, {65504, -65504, 32752, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string out = m_dir / (std::string(c.name) + ".ktx2");
        ASSERT_TRUE(cook(exr("in.exr", 2, 1, c.level0), out));
        const std::vector<uint8_t> file = readBytes(out);
        ASSERT_EQ(u32(file, 40), 2u);
        const auto level0 = texel(file, 0, 0, 0);
        const auto level1 = texel(file, 1, 0, 0);
        for (int ch = 0; ch < 4; ++ch) {
            SCOPED_TRACE(ch);
            EXPECT_FLOAT_EQ(level0[ch], c.stored0[ch]);
            EXPECT_FLOAT_EQ(level1[ch], c.stored1[ch]);
        }
    }
}

TEST_F(StaticLightmapCook, ChoosesTheDecoderByExtension)
{
    const float rgb[3] = {0.5f, 1.0f, 2.0f};
    // The upper-case extension must still select the HDR decoder. With 2.0 as the largest channel,
    // the format's shared exponent still stores 1.0 exactly, so green comes back unchanged.
    const std::string radiance = m_dir / "Baked.HDR";
    ASSERT_NE(stbi_write_hdr(radiance.c_str(), 1, 1, 3, rgb), 0);
    const std::string out = m_dir / "radiance.ktx2";
    ASSERT_TRUE(cook(radiance, out));
    const auto stored = texel(readBytes(out), 0, 0, 0);
    EXPECT_FLOAT_EQ(stored[1], 1.0f);
    // A source with three channels is given an alpha of 1.
    EXPECT_FLOAT_EQ(stored[3], 1.0f);

    // Other kinds and empty paths fail without a word.
    const uint8_t pixel[4] = {1, 2, 3, 4};
    const std::string png = m_dir / "lightmap.png";
    ASSERT_NE(stbi_write_png(png.c_str(), 1, 1, 4, pixel, 4), 0);
    // The PNG is a valid image, so its kind alone rejects it. The absent x.hd logs no load
    // failure, which shows that a cut-off extension is turned away before the file is opened.
    const std::pair<std::string, std::string> silent[] = {
        {png, m_dir / "png.ktx2"}, {"", m_dir / "empty.ktx2"}, {radiance, ""}, {m_dir / "x.hd", m_dir / "x.ktx2"}};
    for (const auto& [source, destination] : silent) {
        SCOPED_TRACE(source);
        EXPECT_FALSE(cook(source, destination));
        EXPECT_EQ(m_errors, "");
        if (!destination.empty()) {
            EXPECT_FALSE(fs::exists(destination));
        }
    }
}

TEST_F(StaticLightmapCook, DamagedSourcesFailWithTheLoadLine)
{
    const std::string garbageExr = m_dir / "broken.exr";
    writeFile(garbageExr, "v/1\x01 this is not an image");
    const std::string garbageHdr = m_dir / "broken.hdr";
    // A valid 4 x 4 header followed by two bytes of pixel data, so the failure comes from the
    // texels and not from the header.
    writeFile(garbageHdr, "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 4 +X 4\n\x02\x02");
    const std::string hugeHdr = m_dir / "huge.hdr";
    // The header claims 10^12 texels and nothing follows; the cook has to report this as a load
    // failure like the others.
    writeFile(hugeHdr, "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 1000000 +X 1000000\n");
    const std::string missingHdr = m_dir / "missing.hdr";
    const std::vector<float> texels(4, 1.0f);
    const std::string multiPart = m_dir / "parts.exr";
    // Both parts are 1 x 1 images written from good texels; it is having more than one part that
    // the cook refuses.
    ExrFiles::writeMultiPart(multiPart, {{texels.data(), 1, 1}, {texels.data(), 1, 1}});
    const std::pair<std::string, std::string> cases[] = {
        {garbageExr, "[TextureLoader] Failed to load EXR for static lightmap cook: " + garbageExr + " reason: "},
        {garbageHdr, "[TextureLoader] Failed to load HDR for static lightmap cook: " + garbageHdr + " reason: "},
        {hugeHdr, "[TextureLoader] Failed to load HDR for static lightmap cook: " + hugeHdr + " reason: "},
        {multiPart, "[TextureLoader] Failed to load EXR for static lightmap cook: " + multiPart + " reason: "},
        {missingHdr,
            "[TextureLoader] Failed to load HDR for static lightmap cook: " + missingHdr + " reason: can't fopen\n"},
    };
    for (const auto& [source, line] : cases) {
        SCOPED_TRACE(source);
        const std::string out = m_dir / "never.ktx2";
        EXPECT_FALSE(cook(source, out));
        // rfind with position 0 is a starts-with test. The decoder's reason after the prefix is
        // left open, except for the missing file: its expected text ends in the line break, and
        // with exactly one line break allowed it has to match in full.
        EXPECT_EQ(m_errors.rfind(line, 0), 0u) << m_errors;
        EXPECT_EQ(std::count(m_errors.begin(), m_errors.end(), '\n'), 1);
        EXPECT_FALSE(fs::exists(out));
    }
}

TEST_F(StaticLightmapCook, FailedWritesKeepThePreviousFileAndLeaveNoTemporary)
{
    const std::string source = exr("src.exr", 2, 2, std::vector<float>(16, 1.0f));
    const std::string expectedPrefix = "[TextureLoader] Failed to write linear HDR RGBA16F KTX2 lightmap: \"";

    // A folder that cannot be made: a file stands where it would be.
    writeFile(m_dir / "blocker", "file");
    const std::string underFile = m_dir / "blocker/sub/out.ktx2";
    EXPECT_FALSE(cook(source, underFile));
    EXPECT_EQ(m_errors, expectedPrefix + underFile + "\"\n");

    // A temporary that cannot be opened: the old lightmap stays.
    const std::string kept = m_dir / "kept.ktx2";
    writeFile(kept, "previous lightmap");
    // A folder under the temporary's name makes opening it as a file fail, and the entry inside
    // keeps a plain remove from clearing it away.
    fs::create_directories(kept + ".tmp/occupied");
    EXPECT_FALSE(cook(source, kept));
    EXPECT_EQ(m_errors, expectedPrefix + kept + "\"\n");
    EXPECT_EQ(readFile(kept), "previous lightmap");

    // A rename that fails (a folder holds the name) removes the temporary.
    const std::string folder = m_dir / "folder.ktx2";
    // The entry inside makes the folder non-empty, so a rename cannot replace it and its survival
    // can be checked.
    fs::create_directories(folder + "/inside");
    EXPECT_FALSE(cook(source, folder));
    EXPECT_EQ(m_errors, expectedPrefix + folder + "\"\n");
    EXPECT_FALSE(fs::exists(folder + ".tmp"));
    EXPECT_TRUE(fs::is_directory(folder + "/inside"));

    // A good cook replaces the old file in one step.
    fs::remove_all(kept + ".tmp");
    EXPECT_TRUE(cook(source, kept));
    // Two levels, 2 x 2 and 1 x 1, show that the old text is gone and a real lightmap stands in
    // its place.
    EXPECT_EQ(u32(readBytes(kept), 40), 2u);
    EXPECT_FALSE(fs::exists(kept + ".tmp"));
}

} // namespace
