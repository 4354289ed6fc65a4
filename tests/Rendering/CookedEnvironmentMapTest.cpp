/*
 * Checks the cooked environment file, which stores an environment cube, a prefiltered specular
 * cube and an irradiance cube behind a 32-byte header. The format tests cover the size arithmetic,
 * the shape checks and the resolution setting without a renderer. The fixture then cooks a small
 * panorama, reads the bytes back, damages chosen header fields and feeds the results to the
 * loader. The last tests follow the fallback order of the environment stage: cooked file first,
 * then the source image, then the built-in sky. Expected file sizes and offsets are derived from
 * cubeByteSize, so a layout change shows up in several tests together.
 */
#include "Rendering/Resources/CookedEnvironmentMap.h"

#include "EnvironmentFixture.h"
#include "Core/Log.h"
#include "Rendering/Environment/EnvironmentStage.h"
#include "Rendering/GPU/Buffer.h"
#include "Rendering/GPU/Device.h"
#include "Rendering/GPU/Texture.h"
#include "Rendering/Environment/IBLGenerator.h"
#include "Rendering/Renderer.h"
#include "Rendering/Textures/Texture2D.h"
#include "Support/ScopedEnv.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

using namespace Solvarin;
namespace Senv = CookedEnvironmentMap;

namespace {

std::string readAll(const std::string& path)
{
    // Binary mode keeps the bytes unchanged. A file that cannot be opened yields an empty string,
    // so callers check for that before they index into the result.
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

void writeAll(const std::string& path, const std::string& bytes)
{
    // The temporary stream closes at the end of the statement, so the bytes can be read back
    // straight away. An existing file is replaced, but a missing folder is not created.
    std::ofstream(path, std::ios::binary) << bytes;
}

uint32_t u32At(const std::string& bytes, size_t offset)
{
    // Copying avoids an unaligned or wrongly typed read from the string. There is no bounds check:
    // offset + 4 must not exceed the size.
    uint32_t value = 0;
    std::memcpy(&value, bytes.data() + offset, 4);
    return value;
}

void setU32At(std::string& bytes, size_t offset, uint32_t value)
{
    std::memcpy(bytes.data() + offset, &value, 4);
}

TEST(CookedEnvironmentFormat, SizesAndShapeChecks)
{
    // The default cook: 1024 with 11 levels, 512 with 6, 32 with 1.
    EXPECT_EQ(Senv::kHeaderBytes + Senv::cubeByteSize(1024, 11) + Senv::cubeByteSize(512, 6)
            + Senv::cubeByteSize(32, 1),
        83931152u);
    // Six faces of 8-byte texels, with levels of 4 x 4, 2 x 2 and 1 x 1: 48 * 21 = 1008 bytes.
    EXPECT_EQ(Senv::cubeByteSize(4, 3), 6u * 8 * (16 + 4 + 1));
    EXPECT_EQ(Senv::cubeByteSize(0, 3), 0u);

    // A 64-texel edge halves down to 1 in seven levels (64, 32, 16, 8, 4, 2, 1), the longest chain
    // it can have.
    const uint64_t bytes = Senv::cubeByteSize(64, 7);
    EXPECT_TRUE(Senv::isReadableCube(64, 7, 64, bytes));
    EXPECT_FALSE(Senv::isReadableCube(64, 7, 64, bytes - 1));
    // UINT64_MAX bytes take the byte budget out of the question, so the shape alone must cause the
    // refusal: too many levels here, then an edge above the limit, a zero edge and zero levels.
    EXPECT_FALSE(Senv::isReadableCube(64, 8, 64, UINT64_MAX));
    EXPECT_FALSE(Senv::isReadableCube(65, 1, 64, UINT64_MAX));
    EXPECT_FALSE(Senv::isReadableCube(0, 1, 64, UINT64_MAX));
    EXPECT_FALSE(Senv::isReadableCube(64, 0, 64, UINT64_MAX));
    // The smallest cube is six single texels of 8 bytes, 48 in all, and exactly enough bytes count
    // as enough.
    EXPECT_TRUE(Senv::isReadableCube(1, 1, 64, 48));
}

TEST(CookedEnvironmentFormat, SpecularResolutionComesFromTheEnvironment)
{
    // Numbers are clamped to 64..1024 and need not be a power of two, as 600 shows. Text that is
    // not wholly a non-negative number gives the default of 512, so "12abc" does not count as 12.
    // A number too large for an integer still counts as large and gives 1024.
    const struct {
        const char* value;
        uint32_t resolution;
    } cases[] = {{nullptr, 512}, {"32", 64}, {"4096", 1024}, {"x", 512}, {"600", 600}, {"64", 64},
        {"1025", 1024}, {"", 512}, {"12abc", 512}, {"-5", 512}, {"99999999999999999999999", 1024}};
    for (const auto& c : cases) {
        // A null value stands for an unset variable and cannot be printed as a string.
        SCOPED_TRACE(c.value ? c.value : "unset");
        ScopedEnv env("SOLVARIN_IBL_SPECULAR_RESOLUTION", c.value);
        EXPECT_EQ(Senv::specularResolutionFromEnvironment(), c.resolution);
    }
}

/// A started renderer and a small panorama in a temporary folder.
class CookedEnvironmentTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        LogCapture log;
        ASSERT_TRUE(renderer.initialize(nullptr)) << log.errors();
        // The log from start-up is kept because one test looks for a message that is written only
        // during initialize.
        startOut = log.info();
        ASSERT_NE(renderer.environment().lighting().getIBLGenerator(), nullptr);
        // The two halves get different colours, so a test can tell which way up the panorama
        // landed in the cube.
        panorama = EnvironmentTest::writePanorama(folder / "sky.hdr", {3.0f, 3.5f, 4.0f}, {0.2f, 0.15f, 0.1f});
    }
    void TearDown() override
    {
        LogCapture quiet;
        renderer.shutdown();
    }

    /// Cooks the panorama at resolution 64 (32 is raised) into out/sky.senv, creating the folder.
    std::string cooked()
    {
        ScopedEnv env("SOLVARIN_IBL_SPECULAR_RESOLUTION", "32");
        LogCapture quiet;
        const std::string out = folder / "out/sky.senv";
        // Not an ASSERT, because a function that returns a value cannot use one. Callers therefore
        // check the returned bytes themselves.
        EXPECT_TRUE(renderer.environment().saveCookedEnvironmentMap(panorama, out));
        return readAll(out);
    }

    Renderer renderer;
    TempFolder folder;
    std::string panorama;
    std::string startOut;
};

TEST_F(CookedEnvironmentTest, StartUpMakesTheBRDFTableAndTheUniformsFollowTheEnvironment)
{
    EXPECT_NE(startOut.find("BRDF LUT generated (512x512)\n"), std::string::npos) << startOut;
    EXPECT_NE(renderer.environment().lighting().getIBLBRDFLUT(), nullptr);
    EXPECT_EQ(renderer.environment().lighting().getTexture(), renderer.defaults().defaultSkyTexture());

    // No main light: the sun counts as overhead.
    renderer.environment().lighting().setBlur(20.0f);
    renderer.environment().lighting().setContrast(0.0f);
    renderer.environment().updateEnvironmentUniforms();
    // A copy of the first 36 floats, so each later update has to be copied again before it can be
    // checked.
    float block[36];
    std::memcpy(block, renderer.getEnvironmentUniformBuffer()->contents(), sizeof(block));
    // The blur of 20 comes out as 12, and the contrast of 0 comes out as 0.1 below: both settings
    // are limited on their way into the block.
    EXPECT_FLOAT_EQ(block[3], 12.0f);
    EXPECT_FLOAT_EQ(block[16], 0.1f);
    EXPECT_NEAR(block[4], 0.48f, 1e-5f);
    EXPECT_NEAR(block[6], 0.72f, 1e-5f);
    // These three entries are zero while no image is loaded and become one after the load further
    // down.
    EXPECT_FLOAT_EQ(block[17], 0.0f);
    EXPECT_FLOAT_EQ(block[20], 0.0f);
    EXPECT_FLOAT_EQ(block[22], 0.0f);

    // A processed source image: sky mode 1 (no modulation), prefiltered mips and the source flag.
    {
        LogCapture quiet;
        ASSERT_TRUE(renderer.environment().loadEnvironmentMap(panorama, ""));
    }
    renderer.environment().updateEnvironmentUniforms();
    std::memcpy(block, renderer.getEnvironmentUniformBuffer()->contents(), sizeof(block));
    EXPECT_FLOAT_EQ(block[4], 1.0f);
    EXPECT_FLOAT_EQ(block[17], 1.0f);
    EXPECT_FLOAT_EQ(block[20], 1.0f);
    EXPECT_FLOAT_EQ(block[22], 1.0f);
}

TEST_F(CookedEnvironmentTest, CookWritesTheVersion3LayoutAndLoadsBack)
{
    const std::string bytes = cooked();
    // Guards the reads below, which take 28 bytes after the magic without checking the length.
    ASSERT_GE(bytes.size(), Senv::kHeaderBytes);
    EXPECT_EQ(bytes.substr(0, 4), "SENV");
    // Version, then edge and level count for the environment, specular and irradiance cubes. The
    // specular edge is 64, and the environment cube has twice that with a full chain of 8 levels.
    const uint32_t header[7] = {3, 128, 8, 64, 6, 32, 1};
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(u32At(bytes, 4 + 4 * i), header[i]) << i;
    EXPECT_EQ(bytes.size(),
        Senv::kHeaderBytes + Senv::cubeByteSize(128, 8) + Senv::cubeByteSize(64, 6) + Senv::cubeByteSize(32, 1));

    const std::string path = folder / "copy.senv";
    writeAll(path, bytes);
    LogCapture log;
    EXPECT_TRUE(renderer.environment().loadEnvironmentMap(path, ""));
    EXPECT_EQ(log.info(), "Loaded cooked IBL: " + path + "\n");
    const EnvironmentLighting& env = renderer.environment().lighting();
    ASSERT_TRUE(env.hasIBL());
    EXPECT_EQ(env.settings().skyMode, 1);
    // A cooked file brings cubes but no panorama, so the sky texture stays the default although
    // image-based lighting is active.
    EXPECT_EQ(renderer.environment().lighting().getTexture(), renderer.defaults().defaultSkyTexture());
    EXPECT_EQ(env.getIBLCubemap()->width(), 128u);
    EXPECT_EQ(env.getIBLPrefiltered()->mipmapLevelCount(), 6u);
    // The first face of the irradiance cube holds the bytes the file gave it.
    const size_t irradianceAt
        = Senv::kHeaderBytes + Senv::cubeByteSize(128, 8) + Senv::cubeByteSize(64, 6);
    // One 32 x 32 face at 8 bytes a texel is 8192 bytes, in rows of 256 bytes.
    std::string face(32 * 32 * 8, '\0');
    ASSERT_TRUE(env.getIBLIrradiance()->getBytes(face.data(), 32 * 8, face.size(), GPU::Region::make2D(0, 0, 32, 32), 0, 0));
    EXPECT_EQ(face, bytes.substr(irradianceAt, face.size()));
    // The sky half of the panorama lands on +Y (face 2) of the environment cube.
    EXPECT_NEAR(EnvironmentTest::faceMean(env.getIBLCubemap(), 2, 0)[2], 4.0f, 0.05f);
}

TEST_F(CookedEnvironmentTest, DamagedFilesAreRefusedWholeWithoutLargeAllocations)
{
    const std::string good = cooked();
    ASSERT_FALSE(good.empty());
    // The irradiance cube is last in the file: 32 + 1048560 + 262080 = 1310672 is its first byte.
    const size_t irradianceAt
        = Senv::kHeaderBytes + Senv::cubeByteSize(128, 8) + Senv::cubeByteSize(64, 6);
    struct Case {
        const char* name;
        std::string bytes;
    };
    std::vector<Case> cases;
    cases.push_back({"magic in lower case", "senv" + good.substr(4)});
    std::string v2 = good;
    // The seven header numbers start at byte 4, four bytes each: version 4, environment 8 and 12,
    // specular 16 and 20, irradiance 24 and 28.
    setU32At(v2, 4, 2);
    cases.push_back({"version 2", v2});
    // The first two cubes are complete here, so a loader that handed them out as it went would be
    // caught by the null checks below.
    cases.push_back({"cut inside the irradiance cube", good.substr(0, irradianceAt + 1000)});
    // One byte less than the 32-byte header.
    cases.push_back({"short header", good.substr(0, 31)});
    std::string huge = good;
    // An edge of 2^30 does have 31 levels, so the level check alone would let this pair through;
    // the edge limit or the byte count has to stop it.
    setU32At(huge, 8, 1u << 30);
    setU32At(huge, 12, 31);
    cases.push_back({"huge edge", huge});
    std::string tooManyMips = good;
    // A 64-texel edge allows seven levels at most.
    setU32At(tooManyMips, 20, 8);
    cases.push_back({"more mips than the edge has", tooManyMips});
    std::string bigIrradiance = good;
    // An edge of 64 needs 64 * 64 * 48 = 196608 bytes, but only the 49152 of the 32-texel cube are
    // left.
    setU32At(bigIrradiance, 24, 64);
    cases.push_back({"irradiance larger than the bytes left", bigIrradiance});
    std::string zeroMips = good;
    setU32At(zeroMips, 28, 0);
    cases.push_back({"no irradiance level", zeroMips});

    const std::string path = folder / "bad.senv";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeAll(path, c.bytes);
        std::shared_ptr<GPU::Texture> cube, prefiltered, irradiance;
        // Taken before the load and compared after it, so a texture created and then kept alive by
        // a refused file would show as growth.
        const size_t before = renderer.getDevice()->currentAllocatedSize();
        EXPECT_FALSE(LoadCookedEnvironmentBlob(path, renderer.getDevice(), cube, prefiltered, irradiance));
        EXPECT_EQ(cube, nullptr);
        EXPECT_EQ(prefiltered, nullptr);
        EXPECT_EQ(irradiance, nullptr);
        EXPECT_LE(renderer.getDevice()->currentAllocatedSize(), before);
    }
    std::shared_ptr<GPU::Texture> cube, prefiltered, irradiance;
    EXPECT_FALSE(LoadCookedEnvironmentBlob(folder / "missing.senv", renderer.getDevice(), cube, prefiltered, irradiance));
}

TEST_F(CookedEnvironmentTest, LoadingFallsBackFromABadCookedFileToTheSource)
{
    const std::string bad = folder / "bad.senv";
    // The magic is right but nothing follows it, so the header is too short.
    writeAll(bad, "SENV");
    // A ".senv" name with no cooked path is the cooked file itself: no source image, so false.
    {
        LogCapture log;
        EXPECT_FALSE(renderer.environment().loadEnvironmentMap(bad, ""));
        EXPECT_EQ(log.info(), "Failed to load cooked IBL: " + bad + "\n");
        EXPECT_EQ(renderer.environment().lighting().getTexture(), renderer.defaults().defaultSkyTexture());
        // The sky mode stays 1 for a file that failed to load, while the built-in sky's name below
        // sets it to 0 and logs nothing.
        EXPECT_EQ(renderer.environment().lighting().settings().skyMode, 1);
        EXPECT_FALSE(renderer.environment().lighting().hasIBL());
    }
    {
        LogCapture log;
        EXPECT_FALSE(renderer.environment().loadEnvironmentMap("Builtin Sky", ""));
        EXPECT_EQ(log.all(), "");
        EXPECT_EQ(renderer.environment().lighting().settings().skyMode, 0);
        EXPECT_EQ(renderer.environment().lighting().getTexture(), renderer.defaults().defaultSkyTexture());
    }
    // With a source image the bad cooked file gives way to processing the source.
    LogCapture log;
    EXPECT_TRUE(renderer.environment().loadEnvironmentMap(panorama, bad));
    const std::string out = log.info();
    // Position 0 means that the failure is the first thing logged, so the cooked file was tried
    // before the source was processed.
    EXPECT_EQ(out.find("Failed to load cooked IBL: " + bad + "\n"), 0u) << out;
    EXPECT_NE(out.find("Processing IBL for: " + panorama + "\n"), std::string::npos);
    EXPECT_NE(out.find("IBL processing complete - high quality IBL enabled\n"), std::string::npos);
    EXPECT_TRUE(renderer.environment().lighting().hasIBL());
    // 512 is the default resolution: the smaller setting used by cooked() does not apply here.
    EXPECT_EQ(renderer.environment().lighting().getIBLPrefiltered()->width(), 512u);
    EXPECT_EQ(renderer.environment().lighting().getTexture()->path, panorama);
    EXPECT_EQ(renderer.environment().lighting().getSource(), panorama);
    // The cooked path is remembered even though its file could not be used.
    EXPECT_EQ(renderer.environment().lighting().getCookedPath(), bad);

    // Back to the built-in sky releases the cubes.
    renderer.environment().reset();
    // Reset has to drop the cubes as well as the panorama, or surfaces would still be lit by the
    // old environment.
    EXPECT_FALSE(renderer.environment().lighting().hasIBL());
    EXPECT_EQ(renderer.environment().lighting().getIBLCubemap(), nullptr);
    EXPECT_EQ(renderer.environment().lighting().getTexture(), renderer.defaults().defaultSkyTexture());
}

TEST_F(CookedEnvironmentTest, AFailedCookLeavesTheOldFileAlone)
{
    const std::string out = folder / "keep.senv";
    writeAll(out, "old");
    LogCapture quiet;
    // The missing source makes the cook fail, and the existing target must not be truncated on the
    // way.
    EXPECT_FALSE(renderer.environment().saveCookedEnvironmentMap(folder / "missing.hdr", out));
    EXPECT_EQ(readAll(out), "old");
    // A successful cook into its own "out" folder, which therefore should hold the result and
    // nothing else.
    ASSERT_FALSE(cooked().empty());
    // A cook leaves no temporary file behind.
    for (const auto& entry : std::filesystem::directory_iterator(folder.path() / "out"))
        EXPECT_EQ(entry.path().filename(), "sky.senv");
}

} // namespace
