/*
 * Covers the decisions around loading a texture: the cache key and file type a path gets, whether
 * cooked files are required, how mips are counted and reduced, whether a cooked file is still
 * current, and how textures embedded in a model are named. The key, type and pixel tests are plain
 * computation, while the freshness and naming tests work in a temporary folder. Switches and the
 * AssetDatabase singleton outlive a single test, so the tests that change them clear them again at
 * their end.
 */
#include "Rendering/Textures/TextureLoaderDetail.h"

#include "Assets/AssetDatabase.h"
#include "Rendering/Textures/TextureCachePaths.h"
#include "Support/TempFolder.h"
#include "Support/ScopedEnv.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

using namespace Solvarin;
namespace fs = std::filesystem;

TEST(TextureLoadRules, CacheKeysAndFileTypes)
{
    // The flags are part of the key, so one image loaded as both colour and linear data gets two
    // separate entries.
    EXPECT_EQ(BuildTextureLoadCacheKey("a/b.png", true, false, false), "a/b.png#srgb#noflip#std");
    EXPECT_EQ(BuildTextureLoadCacheKey("a/b.png", false, true, true), "a/b.png#linear#flip#nrm");

    struct Case {
        const char* path;
        bool ktx2, exr, hdr, ldr;
    };
    // Extensions match in any letter case. An unlisted type such as webp belongs to no group, and
    // "png" without a dot has no extension to match.
    for (const Case& c : {Case {"x.KTX2", true, false, false, false},
             Case {"x.exr", false, true, false, false}, Case {"x.HdR", false, false, true, false},
             Case {"x.Png", false, false, false, true}, Case {"x.jpeg", false, false, false, true},
             Case {"x.tiff", false, false, false, true}, Case {"x.gif", false, false, false, true},
             Case {"x.webp", false, false, false, false}, Case {"png", false, false, false, false}}) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(isKTX2File(c.path), c.ktx2);
        EXPECT_EQ(isEXRFile(c.path), c.exr);
        EXPECT_EQ(isHDRFile(c.path), c.hdr);
        EXPECT_EQ(isLdrTextureFile(c.path), c.ldr);
    }
}

TEST(TextureLoadRules, SwitchesReadAnewAtEveryCall)
{
    struct Case {
        const char* value;
        bool on;
    };
    // Any non-empty value other than exactly "0" turns the switch on, so "00" counts as on.
    for (const Case& c : {Case {nullptr, false}, Case {"", false}, Case {"0", false}, Case {"1", true},
             Case {"yes", true}, Case {"00", true}}) {
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        if (c.value)
            SetSwitch("SOLVARIN_REQUIRE_COOKED_TEXTURES", c.value);
        else
            SetSwitch("SOLVARIN_REQUIRE_COOKED_TEXTURES", nullptr);
        EXPECT_EQ(requiresCookedTextures(), c.on);
    }
    SetSwitch("SOLVARIN_REQUIRE_COOKED_TEXTURES", nullptr);
}

TEST(TextureLoadRules, FullChainLevels)
{
    // The longer side sets the count: 8192 halves 13 times to reach 1, and the base level makes
    // 14. 3 goes straight to 1, giving 2 levels, and a zero size still counts as one.
    EXPECT_EQ(FullMipChainLevels(1, 1), 1u);
    EXPECT_EQ(FullMipChainLevels(0, 0), 1u);
    EXPECT_EQ(FullMipChainLevels(3, 1), 2u);
    EXPECT_EQ(FullMipChainLevels(4096, 4096), 13u);
    EXPECT_EQ(FullMipChainLevels(8192, 2), 14u);
}

TEST(TextureLoadRules, DownsampleColourAndNormals)
{
    // 3x3 reduced once samples only the top-left 2x2 block.
    std::vector<uint8_t> image(3 * 3 * 4, 0);
    // Writes the red channel only, at four bytes per pixel and three pixels per row.
    auto set = [&](int x, int y, uint8_t v) { image[(y * 3 + x) * 4] = v; };
    set(0, 0, 4);
    set(1, 0, 8);
    set(0, 1, 12);
    set(1, 1, 16);
    set(2, 0, 200);
    set(2, 2, 200);
    // 3 halves to 1, so one 2x2 block is read: (4 + 8 + 12 + 16) / 4 = 10. Reading either of the
    // 200s would raise the result.
    auto reduced = DownsampleRGBA8(image.data(), 3, 3, 1, false);
    ASSERT_EQ(reduced.size(), 4u);
    EXPECT_EQ(reduced[0], 10);

    // Truncating average: 255, 255, 255, 254 gives 254.
    const uint8_t quad[16] = {255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 254, 0, 0, 0};
    // The sum is 1019, and 1019 / 4 = 254.75; rounding would give 255.
    EXPECT_EQ(DownsampleRGBA8(quad, 2, 2, 1, false)[0], 254);

    // A flat normal stays flat after renormalizing.
    std::vector<uint8_t> normals;
    for (int i = 0; i < 4; ++i)
        normals.insert(normals.end(), {128, 128, 255, 77});
    // Only the first three channels form the vector, so the alpha of 77 must come through
    // unchanged.
    auto n = DownsampleRGBA8(normals.data(), 2, 2, 1, true);
    EXPECT_EQ(std::vector<uint8_t>(n.begin(), n.end()), (std::vector<uint8_t> {128, 128, 255, 77}));

    // A tilted average is renormalized to unit length.
    const uint8_t tilted[16]
        = {255, 128, 128, 255, 128, 128, 255, 255, 255, 128, 128, 255, 128, 128, 255, 255};
    // Two normals point along x and two along z. Their plain average is about (0.5, 0, 0.5), whose
    // squared length of about 0.5 would fail the check below. The tolerance of 0.02 leaves room
    // for 8-bit rounding.
    auto t = DownsampleRGBA8(tilted, 2, 2, 1, true);
    const float x = t[0] / 127.5f - 1, y = t[1] / 127.5f - 1, z = t[2] / 127.5f - 1;
    EXPECT_NEAR(x * x + y * y + z * z, 1.0f, 0.02f);

    // Several reductions of a 1-pixel-high strip keep height 1.
    std::vector<uint8_t> strip(8 * 1 * 4, 100);
    // The width goes 8, 4, 2, 1 while the height is held at 1, leaving one pixel of 4 bytes.
    EXPECT_EQ(DownsampleRGBA8(strip.data(), 8, 1, 3, false).size(), 4u);
    // A zero width yields an empty result even though a valid pointer is passed.
    EXPECT_TRUE(DownsampleRGBA8(strip.data(), 0, 1, 1, false).empty());
}

TEST(TextureLoadRules, CacheValidity)
{
    TempFolder temp;
    const fs::path& dir = temp.path();
    const std::string source = (dir / "a.png").string();
    const std::string cache = (dir / "a.ktx2").string();
    std::ofstream(source) << "s";

    EXPECT_FALSE(IsCacheValid(source, cache)) << "missing cache, not in a pak";
    std::ofstream(cache) << "c";
    EXPECT_TRUE(IsCacheValid(source, cache));
    // The new time is derived from the cache file, not the clock. Two files written in quick
    // succession can carry the same timestamp, and five seconds clears coarse file system
    // resolution.
    fs::last_write_time(source, fs::last_write_time(cache) + std::chrono::seconds(5));
    EXPECT_FALSE(IsCacheValid(source, cache)) << "source edited after the cook";
    EXPECT_TRUE(IsCacheValid((dir / "absent.png").string(), cache)) << "cooked builds have no sources";
}

TEST(TextureLoadRules, EmbeddedNames)
{
    AssetDatabase& assets = AssetDatabase::getInstance();
    TempFolder temp;
    const fs::path& dir = temp.path();
    fs::create_directories(dir / "Assets" / "Models");
    // Set before the first path change and cleared after the last one, so it covers every
    // setRootPath and setLibraryPath call here.
    SetSwitch("SOLVARIN_SKIP_ASSET_RESCAN", "1");
    assets.setRootPath((dir / "Assets").string());
    assets.setLibraryPath((dir / "Library").string());

    const std::string model = (dir / "Assets" / "Models" / "m.glb").string();
    // The model path becomes relative to the asset root, so the key and any hash of it stay the
    // same when the project folder moves. Names without a path before the marker, or without the
    // marker, are left alone.
    EXPECT_EQ(NormalizeEmbeddedCacheKey(model + "#embedded:2.png"), "Models/m.glb#embedded:2.png");
    EXPECT_EQ(NormalizeEmbeddedCacheKey("#embedded:3"), "#embedded:3");
    EXPECT_EQ(NormalizeEmbeddedCacheKey("plain.png"), "plain.png");
    EXPECT_EQ(ExtractEmbeddedSourcePath("#embedded:3"), "");
    // Unlike the key, the source path stays a full path, in canonical form.
    EXPECT_EQ(ExtractEmbeddedSourcePath(model + "#embedded:1"), CanonicalizePathIfPossible(model));

    const std::string key = model + "#embedded:0";
    // The variant suffix is hashed together with the key, so the sRGB and linear files differ in
    // their digest rather than in a visible tag.
    const std::string srgb = GetEmbeddedKtx2CachePath(key, true, false);
    EXPECT_NE(srgb, GetEmbeddedKtx2CachePath(key, false, false));
    EXPECT_EQ(srgb,
        (fs::path(assets.getLibraryPath()) / "ImportCache"
            / ("embedded_" + HashPathStable("Models/m.glb#embedded:0_srgb_noflip_std") + "_v3a.ktx2"))
            .string());
    // Here the key is hashed without a suffix, so all variants of one embedded image share a
    // single source file.
    EXPECT_EQ(GetEmbeddedTempSourcePath(key),
        (fs::path(assets.getLibraryPath()) / "ImportCache" / "EmbeddedSources"
            / ("embedded_" + HashPathStable("Models/m.glb#embedded:0") + ".png"))
            .string());

    assets.setRootPath("");
    assets.setLibraryPath("");
    // With both paths cleared, the two functions return an empty string instead of a path relative
    // to the working directory.
    EXPECT_EQ(GetEmbeddedKtx2CachePath(key, true, false), "");
    EXPECT_EQ(GetEmbeddedTempSourcePath(key), "");
    SetSwitch("SOLVARIN_SKIP_ASSET_RESCAN", nullptr);
}
