/*
 * Checks how texture files become an average emission colour and how they become a PNG. The tests
 * generate their own input: small helpers build rows of RGBA8 texels, encode them as ASTC inside a
 * KTX2 container, and write the bytes to disk, where the function being checked picks them up by
 * path. Results are compared with known colours or with the texels of the PNG that came out. One
 * fixture works in a fixed folder under the build tree. The other uses a temporary asset project,
 * because import cache paths and embedded keys resolve through it.
 */
#include "Rendering/Textures/TextureUtilities.h"

#include "Assets/Textures/AstcCodec.h"
#include "Assets/Textures/Ktx2Writer.h"
#include "Rendering/Textures/TextureLoaderDetail.h"
#include "Support/AssetProjectFixture.h"

#include <stb_image.h>
#include <stb_image_write.h>

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <vector>

using namespace Solvarin;

namespace {

// The folder is shared by the tests of this fixture and is not emptied between them, so a name
// that stands for an absent file, such as missing.png, must not be written by another test.
class EmissionColor : public testing::Test {
protected:
    void SetUp() override
    {
        m_Dir = std::filesystem::path(SOLVARIN_BINARY_DIR) / "test_tmp" / "emission";
        std::filesystem::create_directories(m_Dir);
    }

    std::string writePng(const std::string& name, int w, int h, std::array<uint8_t, 4> colour)
    {
        // Widening the width first makes the whole product size_t arithmetic instead of int.
        std::vector<uint8_t> pixels(static_cast<size_t>(w) * h * 4);
        for (size_t i = 0; i < pixels.size(); i += 4)
            std::copy(colour.begin(), colour.end(), pixels.begin() + static_cast<std::ptrdiff_t>(i));
        const std::string path = (m_Dir / name).string();
        // A non-fatal check is needed here, since gtest's ASSERT macros only work in functions
        // returning void.
        EXPECT_NE(stbi_write_png(path.c_str(), w, h, 4, pixels.data(), w * 4), 0);
        return path;
    }

    std::filesystem::path m_Dir;
};

TEST_F(EmissionColor, UniformSrgbImageGivesItsLinearColour)
{
    const std::string path = writePng("orange.png", 300, 300, {255, 128, 0, 255});
    // No colour is negative, so a call that returns true without writing its result fails the
    // checks below.
    float out[3] = {-1, -1, -1};
    ASSERT_TRUE(ComputeTextureEmissionColor(path, true, out));
    EXPECT_NEAR(out[0], 1.0f, 1e-5);
    // 128 / 255 = 0.50196, and the sRGB curve gives ((0.50196 + 0.055) / 1.055)^2.4 = 0.21586. Red
    // and blue sit at the ends of the curve, which do not move.
    EXPECT_NEAR(out[1], 0.21586f, 1e-4);
    EXPECT_NEAR(out[2], 0.0f, 1e-6);

    ASSERT_TRUE(ComputeTextureEmissionColor(path, false, out));
    EXPECT_NEAR(out[1], 128.0f / 255.0f, 1e-5);
}

TEST_F(EmissionColor, TransparentImageIsBlackAndUnreadableLeavesOutput)
{
    // White with zero alpha shows that hidden colour does not count. The exact zeros below also
    // rule out a NaN from dividing by a zero weight.
    const std::string path = writePng("clear.png", 4, 4, {255, 255, 255, 0});
    float out[3] = {-1, -1, -1};
    ASSERT_TRUE(ComputeTextureEmissionColor(path, true, out));
    EXPECT_EQ(out[0], 0.0f);
    EXPECT_EQ(out[1], 0.0f);
    EXPECT_EQ(out[2], 0.0f);

    float untouched[3] = {7, 7, 7};
    EXPECT_FALSE(ComputeTextureEmissionColor("", true, untouched));
    EXPECT_FALSE(ComputeTextureEmissionColor((m_Dir / "missing.png").string(), true, untouched));
    // This file exists but cannot be decoded, which is a different failure from an empty or
    // missing path.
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
    // This paints 66,667 texels red and the next loop as many blue. A walk over every texel would
    // therefore let blue into the average.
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

using Rgba = std::array<uint8_t, 4>;

// Rows of `width` texels; each row one colour, top row first.
std::vector<uint8_t> rowsOf(uint32_t width, const std::vector<Rgba>& rows)
{
    std::vector<uint8_t> texels;
    for (const Rgba& row : rows)
        for (uint32_t x = 0; x < width; ++x)
            texels.insert(texels.end(), row.begin(), row.end());
    return texels;
}

// A native ASTC 4x4 KTX2 whose level l is one colour (`colours[l]`).
std::vector<uint8_t> astcKtx2(uint32_t vkFormat, uint32_t width, uint32_t height, const std::vector<Rgba>& colours,
    Ktx2Supercompression scheme = Ktx2Supercompression::None)
{
    // The encoder profile has to agree with the format written to the header. Each format other
    // than the sRGB one gets the linear profile.
    const AstcProfile profile = vkFormat == Ktx2VkFormat::Astc4x4Srgb ? AstcProfile::LdrSrgb : AstcProfile::Ldr;
    std::vector<std::vector<uint8_t>> levels;
    for (uint32_t l = 0; l < colours.size(); ++l) {
        // Each level is encoded at its own size: level 2 of a 1024 x 512 image is 256 x 128.
        const Ktx2Extent e = Ktx2File::levelExtent(width, height, l);
        const std::vector<uint8_t> texels = rowsOf(e.width, std::vector<Rgba>(e.height, colours[l]));
        auto blocks = AstcCodec::encodeRgba8(texels, e.width, e.height, profile, 60.0f);
        EXPECT_TRUE(blocks);
        // A failed encode still adds an entry, so the indices of later levels do not shift.
        levels.push_back(blocks ? *blocks : std::vector<uint8_t>());
    }
    Ktx2WriteDescription description;
    description.vkFormat = vkFormat;
    description.width = width;
    description.height = height;
    description.supercompression = scheme;
    auto bytes = Ktx2Writer::build(description, levels);
    EXPECT_TRUE(bytes);
    return bytes ? *bytes : std::vector<uint8_t>();
}

void writeFileBytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    // The string is built from an iterator range, so zero bytes inside the binary data are kept.
    writeFile(path, std::string(bytes.begin(), bytes.end()));
}

void putU32At(std::vector<uint8_t>& bytes, size_t at, uint32_t value)
{
    // Copies the value in host byte order, which matches KTX2's little-endian fields on a
    // little-endian machine. The caller must leave four bytes from `at` inside the vector.
    std::memcpy(bytes.data() + at, &value, 4);
}

// The PNG's texels, top row first, or empty.
std::vector<uint8_t> pngTexels(const std::string& path, int& width, int& height)
{
    int channels = 0;
    // Asking for four channels makes stb_image return RGBA whatever the file stores; `channels`
    // receives the file's own count and is not used.
    stbi_uc* data = stbi_load(path.c_str(), &width, &height, &channels, 4);
    if (!data)
        return {};
    std::vector<uint8_t> texels(data, data + size_t(width) * height * 4);
    stbi_image_free(data);
    return texels;
}

// Only the 128 in orange tells sRGB from linear. The other colours use 0 and 255, which are the
// same in both spaces.
constexpr Rgba kOrange = {255, 128, 0, 255};
constexpr Rgba kRed = {255, 0, 0, 255};
constexpr Rgba kBlue = {0, 0, 255, 255};
constexpr Rgba kGreen = {0, 255, 0, 255};

TEST_F(EmissionColor, NativeAstcIsAveragedInTheSpaceOfItsFormat)
{
    const std::string srgbFile = (m_Dir / "srgb.ktx2").string();
    writeFileBytes(srgbFile, astcKtx2(Ktx2VkFormat::Astc4x4Srgb, 8, 8, {kOrange}));
    const std::string linearFile = (m_Dir / "linear.ktx2").string();
    // Compressing only the linear file takes the Zstandard path through the reader as well.
    writeFileBytes(
        linearFile, astcKtx2(Ktx2VkFormat::Astc4x4Unorm, 8, 8, {kOrange}, Ktx2Supercompression::Zstandard));
    struct Case {
        std::string path;
        bool argument;
        float green;
    };
    // Each file is read with both values of the argument and must give the same green, so the
    // format in the file decides and the argument does not.
    const Case cases[] = {
        {srgbFile, false, 0.21586f}, {srgbFile, true, 0.21586f},
        {linearFile, true, 128.0f / 255.0f}, {linearFile, false, 128.0f / 255.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path + (c.argument ? " srgb" : " linear"));
        float out[3] = {-1, -1, -1};
        ASSERT_TRUE(ComputeTextureEmissionColor(c.path, c.argument, out));
        EXPECT_NEAR(out[0], 1.0f, 1e-5);
        // The tolerance is wider than for the PNG because ASTC is lossy.
        EXPECT_NEAR(out[1], c.green, 2e-3);
        EXPECT_NEAR(out[2], 0.0f, 1e-5);
    }
}

TEST_F(EmissionColor, NativeAstcUsesTheFirstLevelOfAtMost256Texels)
{
    // 1024 x 512 with 11 levels: level 2 (256 x 128) is the one averaged.
    std::vector<Rgba> colours(11, kRed);
    // One green level among red ones: averaging a different level would give red.
    colours[2] = kGreen;
    const std::string path = (m_Dir / "chain.ktx2").string();
    writeFileBytes(path, astcKtx2(Ktx2VkFormat::Astc4x4Unorm, 1024, 512, colours));
    float out[3] = {-1, -1, -1};
    ASSERT_TRUE(ComputeTextureEmissionColor(path, false, out));
    EXPECT_NEAR(out[0], 0.0f, 1e-5);
    EXPECT_NEAR(out[1], 1.0f, 1e-5);

    // With no level that small, the last one.
    const std::string big = (m_Dir / "big.ktx2").string();
    // The levels are 1024 x 8 and 512 x 4, both wider than 256, so the blue last level is
    // expected.
    writeFileBytes(big, astcKtx2(Ktx2VkFormat::Astc4x4Unorm, 1024, 8, {kRed, kBlue}));
    ASSERT_TRUE(ComputeTextureEmissionColor(big, false, out));
    EXPECT_NEAR(out[2], 1.0f, 1e-5);
}

TEST_F(EmissionColor, DamagedKtx2FilesGiveFalse)
{
    const std::vector<uint8_t> good = astcKtx2(Ktx2VkFormat::Astc4x4Unorm, 8, 8, {kRed});
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    std::vector<Case> cases;
    // Starts from a fresh copy of the valid file, so each case has exactly one bad field.
    auto edited = [&](const char* name, size_t at, uint32_t value) {
        std::vector<uint8_t> bytes = good;
        putU32At(bytes, at, value);
        cases.push_back({name, bytes});
    };
    // The offsets address the KTX2 header: format at 12, width at 20, height at 24, level count at
    // 40, supercompression at 44. The entry for level 0 starts at 80 with its offset, followed by
    // its length at 88.
    edited("absurd width", 20, 100000);
    edited("absurd height", 24, 0x40000000);
    edited("zero width", 20, 0);
    edited("no levels", 40, 0);
    edited("33 levels", 40, 33);
    edited("unknown scheme", 44, 3);
    edited("level past the end", 80, 1u << 30);
    // An 8 x 8 level has four 4x4 blocks of 16 bytes, 64 in total, so a length of 16 covers just
    // one.
    edited("short level", 88, 16);
    edited("Basis payload", 12, 0);
    edited("RGBA16F", 12, 97);
    // Byte 90 falls inside the entry for level 0, so the header is whole but the level index is
    // not.
    cases.push_back({"truncated", std::vector<uint8_t>(good.begin(), good.begin() + 90)});
    std::vector<uint8_t> garbage = good;
    // Only the 64 bytes of block data are cleared. The header stays valid, so the failure has to
    // come from decoding.
    std::fill(garbage.end() - 64, garbage.end(), 0x00);
    cases.push_back({"blocks that do not decode", garbage});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = (m_Dir / "damaged.ktx2").string();
        writeFileBytes(path, c.bytes);
        float out[3] = {7, 7, 7};
        EXPECT_FALSE(ComputeTextureEmissionColor(path, true, out));
        EXPECT_EQ(out[0], 7.0f);
        EXPECT_FALSE(MaterializeTextureForOfflineRenderer(path, (m_Dir / "damaged.png").string()));
        EXPECT_FALSE(std::filesystem::exists(m_Dir / "damaged.png"));
    }
}

TEST_F(EmissionColor, MaterializingKeepsImageRowsAndReversesKtx2Rows)
{
    // Top half red, bottom half blue, so the row order shows.
    const std::vector<uint8_t> image = rowsOf(4, {kRed, kRed, kRed, kRed, kBlue, kBlue, kBlue, kBlue});
    const std::string png = (m_Dir / "halves.png").string();
    ASSERT_NE(stbi_write_png(png.c_str(), 4, 8, 4, image.data(), 16), 0);
    // The test does not create the `out` folder, so materializing has to cope with a missing
    // parent.
    const std::string out = (m_Dir / "out/materialized.png").string();
    ASSERT_TRUE(MaterializeTextureForOfflineRenderer(png, out));
    int width = 0, height = 0;
    EXPECT_EQ(pngTexels(out, width, height), image);

    // At 4 x 8 each ASTC block holds a single colour, which lets the comparison below be exact
    // despite the lossy format.
    auto blocks = AstcCodec::encodeRgba8(image, 4, 8, AstcProfile::Ldr, 60.0f);
    ASSERT_TRUE(blocks);
    Ktx2WriteDescription description;
    description.width = 4;
    description.height = 8;
    const std::string ktx2 = (m_Dir / "halves.ktx2").string();
    ASSERT_TRUE(Ktx2Writer::write(ktx2, description, {*blocks}));
    ASSERT_TRUE(MaterializeTextureForOfflineRenderer(ktx2, out));
    EXPECT_EQ(pngTexels(out, width, height), rowsOf(4, {kBlue, kBlue, kBlue, kBlue, kRed, kRed, kRed, kRed}));

    EXPECT_FALSE(MaterializeTextureForOfflineRenderer("", out));
    EXPECT_FALSE(MaterializeTextureForOfflineRenderer(png, ""));
    EXPECT_FALSE(MaterializeTextureForOfflineRenderer((m_Dir / "missing.png").string(), out));
}

class MaterializeInProject : public AssetProjectTest {
protected:
    std::string library() const { return project / "Library"; }
};

TEST_F(MaterializeInProject, CacheVariantReadsItsSourceImage)
{
    const std::vector<uint8_t> image = rowsOf(2, {kRed, kBlue});
    const std::string source = asset("two.png");
    ASSERT_TRUE(WriteRGBA8PNG(source, image.data(), 2, 2));
    // The GUID in the cache file name is the only link back to two.png, so the source must be
    // registered before its path is built.
    const std::string guid = AssetDatabase::getInstance().registerAsset(source);
    ASSERT_FALSE(guid.empty());
    const std::string out = project / "out.png";
    // The cooked file itself need not exist; unflipped variants reverse the rows.
    const std::pair<const char*, std::vector<uint8_t>> cases[] = {
        {"_srgb_noflip_std_v3a.ktx2", rowsOf(2, {kBlue, kRed})},
        {"_linear_flip_nrm_v3a.ktx2", image},
    };
    for (const auto& [suffix, expected] : cases) {
        SCOPED_TRACE(suffix);
        ASSERT_TRUE(MaterializeTextureForOfflineRenderer(library() + "/ImportCache/" + guid + suffix, out));
        int width = 0, height = 0;
        EXPECT_EQ(pngTexels(out, width, height), expected);
    }
}

TEST_F(MaterializeInProject, EmbeddedKeyTriesTheFourCookedVariantsInOrder)
{
    const std::string key = asset("ship.glb") + "#embedded:0";
    const std::string out = project / "embedded.png";
    EXPECT_FALSE(MaterializeTextureForOfflineRenderer(key, out));

    // Only the linear normal-map variant exists: found on the third try.
    const std::string third = GetEmbeddedKtx2CachePath(key, false, true);
    writeFileBytes(third, astcKtx2(Ktx2VkFormat::Astc4x4Unorm, 4, 4, {kGreen}));
    ASSERT_TRUE(MaterializeTextureForOfflineRenderer(key, out));
    int width = 0, height = 0;
    EXPECT_EQ(pngTexels(out, width, height), rowsOf(4, std::vector<Rgba>(4, kGreen)));

    // An earlier variant wins once it exists.
    writeFileBytes(
        GetEmbeddedKtx2CachePath(key, false, false), astcKtx2(Ktx2VkFormat::Astc4x4Unorm, 4, 4, {kBlue}));
    ASSERT_TRUE(MaterializeTextureForOfflineRenderer(key, out));
    EXPECT_EQ(pngTexels(out, width, height), rowsOf(4, std::vector<Rgba>(4, kBlue)));

    // The emission colour of an embedded key reads its sRGB-flagged variant only.
    float colour[3] = {-1, -1, -1};
    // Both files on disk are linear variants, so the sRGB request fails. The linear one returns
    // blue, which shows that it read the plain variant and not the green normal map.
    EXPECT_FALSE(ComputeTextureEmissionColor(key, true, colour));
    ASSERT_TRUE(ComputeTextureEmissionColor(key, false, colour));
    EXPECT_NEAR(colour[2], 1.0f, 1e-5);
}

} // namespace
