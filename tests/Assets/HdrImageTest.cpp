/*
 * Checks the conversion between floats and 16-bit halves, then the EXR and Radiance decoders,
 * which deliver their texels as halves in rgba16f. The fixture gives each test its own temporary
 * folder; the tests write small images there, decode them with or without a vertical flip and read
 * texels back through halfToFloat. The last test captures the log to check what a failed decode
 * reports.
 */
#include "Assets/HdrImage.h"
#include "Support/ExrFiles.h"
#include "Support/TempFolder.h"

#include "Core/Log.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <stb_image_write.h>

using namespace Solvarin;
namespace fs = std::filesystem;

namespace {

class HdrImageFiles : public ::testing::Test {
protected:
    // A 3 x 2 EXR whose red channel is the texel index.
    std::string writeExr(const std::string& name, int w, int h)
    {
        std::vector<float> rgba(size_t(w) * h * 4, 1.0f);
        // The index runs row by row, so in a 3 x 2 image the second row starts with red 3. Green,
        // blue and alpha stay 1.
        for (int i = 0; i < w * h; ++i)
            rgba[i * 4] = float(i);
        const std::string path = (m_Dir / name).string();
        EXPECT_NO_THROW(ExrFiles::write(path, {rgba.data(), w, h}));
        return path;
    }

    TempFolder m_Temp;
    // Initialised from m_Temp, which therefore has to stay declared first.
    fs::path m_Dir = m_Temp.path();
};

} // namespace

TEST(HdrImage, HalfConversion)
{
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float in;
        uint16_t out;
    };
    // Finite values beyond the half range clamp to 65504 with their sign, while infinities and NaN
    // become 0.
    const Case cases[] = {
        {1.0f, 0x3C00},      {-2.0f, 0xC000},        {65504.0f, 0x7BFF},  {1e6f, 0x7BFF},
        {-1e6f, 0xFBFF},     {inf, 0},               {-inf, 0},           {std::nanf(""), 0},
        {0.0f, 0},           {5.9604645e-08f, 0x0001}, // smallest subnormal
        {6.103515625e-05f, 0x0400},                    // smallest normal
        {1.0f + 1.0f / 2048, 0x3C00},                  // tie rounds to even
        {1.0f + 3.0f / 2048, 0x3C02},                  // tie rounds to even (up)
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(HdrImage::floatToHalf(c.in), c.out);
    }
    EXPECT_EQ(HdrImage::halfToFloat(0x3555), HdrImage::halfToFloat(HdrImage::floatToHalf(0.333251953125f)));
    // Stays below 0x7C00, the half for infinity, because infinity converts to 0 and would not
    // survive the round trip.
    for (uint32_t h = 0; h < 0x7C00; h += 7)
        EXPECT_EQ(HdrImage::floatToHalf(HdrImage::halfToFloat(uint16_t(h))), h);
}

TEST_F(HdrImageFiles, ExrDecodesWithMipsAndFlip)
{
    const std::string odd = writeExr("odd.exr", 3, 1);
    auto image = HdrImage::decodeEXR(odd, true);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->mipLevelCount(), 2u);
    // The levels 3 x 1 and 1 x 1 hold 4 texels of four 2-byte halves, so 4 * 8 = 32 bytes.
    EXPECT_EQ(image->payloadBytes(), 32u);
    EXPECT_EQ(HdrImage::halfToFloat(image->rgba16f[4]), 1.0f); // one row: unchanged by flip

    const std::string path = writeExr("two.exr", 3, 2);
    auto upright = HdrImage::decodeEXR(path, false);
    auto flipped = HdrImage::decodeEXR(path, true);
    ASSERT_TRUE(upright && flipped);
    EXPECT_EQ(HdrImage::halfToFloat(upright->rgba16f[0]), 0.0f);
    EXPECT_EQ(HdrImage::halfToFloat(flipped->rgba16f[0]), 3.0f); // first row is the file's last
}

TEST_F(HdrImageFiles, RadianceDecodesAndFlipsPerDecode)
{
    const std::string path = (m_Dir / "sky.hdr").string();
    const float rgb[] = {4.0f, 0.5f, 0.25f, 1.0f, 1.0f, 1.0f}; // 1 x 2
    ASSERT_TRUE(stbi_write_hdr(path.c_str(), 1, 2, 3, rgb));
    auto image = HdrImage::decodeHDR(path, true);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, 1u);
    EXPECT_EQ(image->height, 2u);
    // Flipped, the file's bottom row (1, 1, 1) comes first and the top row's red 4 moves to index
    // 4.
    EXPECT_EQ(HdrImage::halfToFloat(image->rgba16f[0]), 1.0f);
    EXPECT_EQ(HdrImage::halfToFloat(image->rgba16f[4]), 4.0f);
    EXPECT_EQ(HdrImage::halfToFloat(image->rgba16f[7]), 1.0f); // alpha added
    // The flip of the previous decode does not leak into the next one.
    auto again = HdrImage::decodeHDR(path, false);
    ASSERT_TRUE(again);
    EXPECT_EQ(HdrImage::halfToFloat(again->rgba16f[0]), 4.0f);
}

TEST_F(HdrImageFiles, FailuresLogTheirLines)
{
    const std::string missing = (m_Dir / "missing.hdr").string();
    Solvarin::LogCapture capture;
    EXPECT_FALSE(HdrImage::decodeHDR(missing, false));
    EXPECT_FALSE(HdrImage::decodeEXR((m_Dir / "missing.exr").string(), false));
    const std::string text = capture.errors();
    EXPECT_NE(text.find("[TextureLoader] Failed to load HDR texture: " + missing + " reason: can't fopen\n"),
              std::string::npos);
    EXPECT_NE(text.find("[TextureLoader] Failed to load EXR texture: " + (m_Dir / "missing.exr").string()),
              std::string::npos);
}
