/*
 * Sends images through the ASTC codec and back, in 8 bits and in floating point, and bounds how
 * far a channel may drift, since the format is lossy. The encoder's blocks feed the decoders
 * directly, so a failed encode stops a round trip before its decode. Refusals are provoked with
 * sizes, a profile and a block that do not fit.
 */
#include "Assets/Textures/AstcCodec.h"
#include "Assets/Images/HdrImage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

using namespace Solvarin;

namespace {

// Red ramps across and green down, each from 0 to 255. The divisor is at least 1, so an image one
// texel wide or high does not divide by zero.
std::vector<uint8_t> gradient(uint32_t w, uint32_t h)
{
    std::vector<uint8_t> texels(size_t(w) * h * 4);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            uint8_t* p = &texels[(size_t(y) * w + x) * 4];
            p[0] = uint8_t(x * 255 / std::max(w - 1, 1u));
            p[1] = uint8_t(y * 255 / std::max(h - 1, 1u));
            p[2] = 90;
            p[3] = 255;
        }
    return texels;
}

} // namespace

TEST(AstcCodec, LdrRoundTripKeepsTheImage)
{
    // Odd sizes: partial blocks at the right and bottom edges.
    for (AstcProfile profile : {AstcProfile::Ldr, AstcProfile::LdrSrgb}) {
        SCOPED_TRACE(int(profile));
        const auto texels = gradient(13, 7);
        std::string error;
        auto blocks = AstcCodec::encodeRgba8(texels, 13, 7, profile, 60, &error);
        ASSERT_TRUE(blocks) << error;
        // 13 x 7 texels round up to 4 x 2 blocks of 16 bytes, 128 in all.
        EXPECT_EQ(blocks->size(), 4u * 2 * 16);
        auto decoded = AstcCodec::decodeToRgba8(*blocks, 13, 7, profile, true);
        ASSERT_TRUE(decoded);
        ASSERT_EQ(decoded->size(), texels.size());
        int worst = 0;
        for (size_t i = 0; i < texels.size(); ++i)
            worst = std::max(worst, std::abs(int(texels[i]) - int((*decoded)[i])));
        EXPECT_LE(worst, 12);
    }
}

TEST(AstcCodec, HdrRoundTripKeepsValuesAboveOne)
{
    const uint32_t w = 8;
    const uint32_t h = 4;
    std::vector<float> texels(w * h * 4);
    for (uint32_t i = 0; i < w * h; ++i) {
        texels[i * 4 + 0] = 10.0f + float(i);
        texels[i * 4 + 1] = 0.5f;
        texels[i * 4 + 2] = 200.0f;
        texels[i * 4 + 3] = 1.0f;
    }
    std::string error;
    auto blocks = AstcCodec::encodeRgbaFloat(texels, w, h, 60, &error);
    ASSERT_TRUE(blocks) << error;
    auto floats = AstcCodec::decodeToRgbaFloat(*blocks, w, h);
    auto halves = AstcCodec::decodeToRgba16F(*blocks, w, h);
    ASSERT_TRUE(floats);
    ASSERT_TRUE(halves);
    for (size_t i = 0; i < texels.size(); ++i) {
        // A tenth of the value plus 0.05: 200 may be off by 20.05, 0.5 by 0.1.
        EXPECT_NEAR((*floats)[i], texels[i], texels[i] * 0.1f + 0.05f) << i;
        EXPECT_NEAR(HdrImage::halfToFloat((*halves)[i]), (*floats)[i], std::fabs((*floats)[i]) * 0.002f + 1e-3f);
    }
}

TEST(AstcCodec, RefusesWrongSizesAndErrorBlocks)
{
    const auto texels = gradient(4, 4);
    // The 4 x 4 image holds 64 bytes where 5 x 4 needs 80.
    EXPECT_FALSE(AstcCodec::encodeRgba8(texels, 5, 4, AstcProfile::Ldr, 10));
    EXPECT_FALSE(AstcCodec::encodeRgba8(texels, 4, 4, AstcProfile::Hdr, 10));
    auto blocks = AstcCodec::encodeRgba8(texels, 4, 4, AstcProfile::Ldr, 10);
    ASSERT_TRUE(blocks);
    // One 16-byte block covers 4 x 4 texels; 8 x 4 needs two.
    EXPECT_FALSE(AstcCodec::decodeToRgba8(*blocks, 8, 4, AstcProfile::Ldr));
    EXPECT_FALSE(AstcCodec::decodeToRgba8(*blocks, 0, 4, AstcProfile::Ldr));

    // All-zero bits are a reserved block mode: an error block.
    const std::vector<uint8_t> reserved(16, 0);
    // The last argument decides whether an error block fails the whole decode.
    EXPECT_TRUE(AstcCodec::decodeToRgba8(reserved, 4, 4, AstcProfile::Ldr, false));
    EXPECT_FALSE(AstcCodec::decodeToRgba8(reserved, 4, 4, AstcProfile::Ldr, true));
}
