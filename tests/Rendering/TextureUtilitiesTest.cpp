#include "Rendering/TextureUtilities.h"

#include <stb_image_write.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

using namespace Solvarin;

namespace {

class EmissionColor : public testing::Test {
protected:
    void SetUp() override
    {
        m_Dir = std::filesystem::path(SOLVARIN_BINARY_DIR) / "test_tmp" / "emission";
        std::filesystem::create_directories(m_Dir);
    }

    std::string writePng(const std::string& name, int w, int h, std::array<uint8_t, 4> colour)
    {
        std::vector<uint8_t> pixels(static_cast<size_t>(w) * h * 4);
        for (size_t i = 0; i < pixels.size(); i += 4)
            std::copy(colour.begin(), colour.end(), pixels.begin() + static_cast<std::ptrdiff_t>(i));
        const std::string path = (m_Dir / name).string();
        EXPECT_NE(stbi_write_png(path.c_str(), w, h, 4, pixels.data(), w * 4), 0);
        return path;
    }

    std::filesystem::path m_Dir;
};

} // namespace

TEST_F(EmissionColor, UniformSrgbImageGivesItsLinearColour)
{
    const std::string path = writePng("orange.png", 300, 300, {255, 128, 0, 255});
    float out[3] = {-1, -1, -1};
    ASSERT_TRUE(ComputeTextureEmissionColor(path, true, out));
    EXPECT_NEAR(out[0], 1.0f, 1e-5);
    EXPECT_NEAR(out[1], 0.21586f, 1e-4);
    EXPECT_NEAR(out[2], 0.0f, 1e-6);

    ASSERT_TRUE(ComputeTextureEmissionColor(path, false, out));
    EXPECT_NEAR(out[1], 128.0f / 255.0f, 1e-5);
}

TEST_F(EmissionColor, TransparentImageIsBlackAndUnreadableLeavesOutput)
{
    const std::string path = writePng("clear.png", 4, 4, {255, 255, 255, 0});
    float out[3] = {-1, -1, -1};
    ASSERT_TRUE(ComputeTextureEmissionColor(path, true, out));
    EXPECT_EQ(out[0], 0.0f);
    EXPECT_EQ(out[1], 0.0f);
    EXPECT_EQ(out[2], 0.0f);

    float untouched[3] = {7, 7, 7};
    EXPECT_FALSE(ComputeTextureEmissionColor("", true, untouched));
    EXPECT_FALSE(ComputeTextureEmissionColor((m_Dir / "missing.png").string(), true, untouched));
    const std::string junk = (m_Dir / "junk.png").string();
    FILE* f = std::fopen(junk.c_str(), "wb");
    std::fputs("not an image", f);
    std::fclose(f);
    EXPECT_FALSE(ComputeTextureEmissionColor(junk, true, untouched));
    EXPECT_EQ(untouched[0], 7.0f);
}

TEST(EmissionColorAverage, SamplesEveryStepTexelOfLargeImages)
{
    // 1,000,000 texels: step 15; only texels at multiples of 15 are visited.
    const uint64_t n = 1000000;
    std::vector<uint8_t> texels(n * 4, 0);
    for (uint64_t i = 0; i < n; i += 15) {
        texels[i * 4 + 0] = 255;
        texels[i * 4 + 3] = 255;
    }
    for (uint64_t i = 1; i < n; i += 15) { // never visited
        texels[i * 4 + 2] = 255;
        texels[i * 4 + 3] = 255;
    }
    float out[3];
    AverageEmissionColorRGBA8(texels.data(), n, false, out);
    EXPECT_FLOAT_EQ(out[0], 1.0f);
    EXPECT_FLOAT_EQ(out[2], 0.0f);
}
