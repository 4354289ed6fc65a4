/*
 * Feeds the loader images that stress its decoders: TIFFs with alpha or float samples, and files
 * whose headers promise more than the device takes or the bytes deliver. Good files are checked
 * texel by texel or by format, bad ones by a null result and the exact error text. Images are
 * built in memory or by the TIFF helpers, put in the scratch folder and loaded through the same
 * entry points as ordinary textures.
 */
#include "Rendering/Textures/TextureLoader.h"

#include "Rendering/GPU/Device.h"
#include "Rendering/Textures/Texture2D.h"
#include "Support/CapturedLog.h"
#include "Support/TiffFiles.h"
#include "TextureLoaderFixture.h"

#include <gtest/gtest.h>

#include <stb_image_write.h>

#include <cmath>
#include <string>
#include <vector>

using namespace Solvarin;
using GPUContext = Solvarin::GPU::Test::GPUTestContext;

namespace {

// The loader fixture for images whose headers or pixel data cannot be trusted.
class TextureLoaderImages : public TextureLoaderFixture {
protected:
    // Returns the path exactly as it was used for writing, because the error lines quote the
    // string handed to the loader.
    std::string write(const std::string& name, const std::string& bytes)
    {
        const std::string path = (m_Dir / name).string();
        writeFile(path, bytes);
        return path;
    }
};

// Callback for stb's writers, which may deliver a file in several pieces. It appends to the string
// passed as context, so that string must start empty and outlive the write.
void appendBytes(void* context, void* data, int size)
{
    static_cast<std::string*>(context)->append(static_cast<const char*>(data), size_t(size));
}

TEST_F(TextureLoaderImages, TiffLoadsAsRgba8)
{
    const uint32_t w = 3, h = 2;
    std::vector<uint8_t> pixels(w * h * 4);
    // The values wrap at 256. With the two overrides below, the six alphas are 255, 0, 225, 49,
    // 129 and 209, so the texels cover opaque, clear and several steps between.
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = uint8_t(20 * i + 5);
    pixels[3] = 255;
    pixels[7] = 0; // fully transparent keeps its colour as libtiff gives it
    const std::string path = (m_Dir / "albedo.tif").string();
    ASSERT_FALSE(TiffFiles::write(path, pixels, w, h, 4, COMPRESSION_LZW).empty());

    for (bool flip : {false, true}) {
        SCOPED_TRACE(flip ? "flipped" : "upright");
        auto texture = m_Loader->loadTexture(path, false, flip, false);
        ASSERT_TRUE(texture);
        EXPECT_EQ(format(texture), 70u);
        EXPECT_EQ(texture->width, w);
        EXPECT_EQ(texture->height, h);
        // 3 x 2 halves, rounding down, to 1 x 1: two levels.
        EXPECT_EQ(texture->mipLevels, 2u);
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x) {
                // Straight alpha as written, within the rounding of libtiff's premultiplied output.
                const auto got = GPU::Test::readTexel(texture->handle, x, y);
                // Texture row y holds file row h - 1 - y when flipped, so with two rows, row 0 is
                // compared with file row 1.
                const uint8_t* want = &pixels[((flip ? h - 1 - y : y) * w + x) * 4];
                EXPECT_EQ(got[3], want[3]);
                // Rounding a premultiplied value is off by up to half a step, and dividing by
                // alpha scales that to 127.5 / alpha: 1 for alpha 255, 3 for alpha 49. At alpha 0
                // the colour cannot be recovered, so 255 accepts whatever comes; testing it first
                // also avoids the division by zero.
                const int tolerance = want[3] == 0 ? 255 : int(std::ceil(127.5 / want[3]));
                for (int c = 0; c < 3; ++c)
                    EXPECT_NEAR(got[c], want[c], tolerance) << x << "," << y << " channel " << c;
            }
    }
}

TEST_F(TextureLoaderImages, FloatTiffLoadsAsHalfFloat)
{
    // 32-bit float samples, which libtiff's RGBA reader refuses.
    const std::vector<float> values {0.5f, 2.0f, 16.0f, 1.0f, 1.0f, 1.0f};
    const std::string path = (m_Dir / "light.tif").string();
    // Two texels of three samples each, which is why six values are given.
    ASSERT_FALSE(TiffFiles::writeFloat(path, values, 2, 1, 3, 32, false).empty());
    LogCapture log;
    auto texture = m_Loader->loadTexture(path, false, false, false);
    ASSERT_TRUE(texture) << log.errors();
    EXPECT_EQ(format(texture), 115u) << "RGBA16Float";
    EXPECT_EQ(texture->width, 2u);
    EXPECT_EQ(texture->height, 1u);
    EXPECT_EQ(log.errors(), "");
}

TEST_F(TextureLoaderImages, HeadersAreCheckedBeforeDecoding)
{
    const uint32_t limit = GPUContext::get().device->maxTextureSize();
    // One row one texel wider than the device allows: a few hundred bytes of PNG.
    std::string wide;
    std::vector<uint8_t> row(size_t(limit + 1) * 4, 0);
    // The stride of 0 tells stb that rows are tightly packed. Zero pixels compress well, which
    // keeps the file small.
    stbi_write_png_to_func(appendBytes, &wide, int(limit + 1), 1, 4, row.data(), 0);
    const std::string widePath = write("wide.png", wide);

    // 91 bytes of Radiance promising 4000 x 4000.
    std::string claim = "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 4000 +X 4000\n\x02\x02\x0f\xa0";
    // The text and the four bytes after it take 55 bytes; eighteen pairs bring the string to
    // exactly 91.
    while (claim.size() < 91)
        claim += "\xff\x10";
    claim.resize(91);
    const std::string claimPath = write("claim.hdr", claim);

    // A 4 x 4 TGA whose last row is missing.
    std::string tga;
    const std::vector<uint8_t> pixels(4 * 4 * 4, 200);
    stbi_write_tga_with_rle = 0;
    stbi_write_tga_to_func(appendBytes, &tga, 4, 4, 4, pixels.data());
    // 16 bytes are one row of four RGBA texels. This count holds because run-length encoding is
    // off.
    tga.resize(tga.size() - 16);
    const std::string tgaPath = write("short.tga", tga);

    CapturedLog::beginErrors();
    EXPECT_EQ(m_Loader->loadTexture(widePath, true, false, false), nullptr);
    EXPECT_EQ(m_Loader->loadTexture(claimPath, false, false, false), nullptr);
    EXPECT_EQ(m_Loader->loadTexture(tgaPath, true, false, false), nullptr);
    // Decodes the same cut bytes from memory. No path is involved, so the message speaks of an
    // embedded texture.
    EXPECT_EQ(m_Loader->loadTextureFromMemory(
                  reinterpret_cast<const uint8_t*>(tga.data()), tga.size(), true, false, "", false, false),
        nullptr);
    // One line per call in call order, compared whole, so a second complaint about the same file
    // would fail the test.
    EXPECT_EQ(CapturedLog::endErrors(),
        "[TextureLoader] Failed to load texture: " + widePath + " reason: image of " + std::to_string(limit + 1)
            + " x 1 exceeds the device's texture limit of " + std::to_string(limit)
            + "\n[TextureLoader] Failed to load HDR texture: " + claimPath
            + " reason: pixel data ends early\n[TextureLoader] Failed to load texture: " + tgaPath
            + " reason: pixel data ends early\n[TextureLoader] Failed to decode embedded texture: pixel data ends "
              "early\n");
}

} // namespace
