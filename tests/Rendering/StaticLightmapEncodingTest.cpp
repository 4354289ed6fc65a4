/*
 * Pins down how a lightmap's path chooses its decoding flag and how floats are packed into 16-bit
 * halves. Flag 2 goes to RGBM KTX2 files, 1 to linear ones and 0 to the rest. Two environment
 * variables can override the path rule, so the tests set or clear both before asking for a flag.
 */
#include "Rendering/Resources/StaticLightmapEncoding.h"

#include "Support/ScopedEnv.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace Solvarin;

namespace {

constexpr const char* kPath = "SOLVARIN_RAW_LIGHTMAP_OVERRIDE_PATH";
constexpr const char* kMatch = "SOLVARIN_RAW_LIGHTMAP_OVERRIDE_MATCH";

} // namespace

TEST(StaticLightmapEncoding, PathsPickTheirDecoding)
{
    ScopedUnsetEnv unset({kPath, kMatch});
    // The extension is matched in either case, the name token in lower case only: .KTX2 with
    // _lightmap_rgbm_ gives 2, but _LIGHTMAP_RGBM_ gives 0.
    const std::pair<const char*, float> cases[] = {
        {"Baked/Scene_lightmap_rgbm_0.KTX2", 2.0f},
        {"Baked/Scene_lightmap_hdr16f_0.ktx2", 1.0f},
        {"Baked/Scene_lightmap_astchdr4x4_1.ktx2", 1.0f},
        {"Baked/Scene_LIGHTMAP_RGBM_0.ktx2", 0.0f},
        {"Baked/Scene_lightmap_rgbm_0.png", 0.0f},
        {"Baked/Scene_lightmap_0.ktx2", 0.0f},
        {"Baked/Lightmap.EXR", 1.0f},
        {"Baked/Lightmap.hdr", 1.0f},
        {"Baked/Lightmap.png", 0.0f},
        {"", 0.0f},
    };
    for (const auto& [path, flag] : cases) {
        SCOPED_TRACE(path);
        EXPECT_EQ(ResolveStaticLightmapEncodingFlag(path), flag);
    }
}

TEST(StaticLightmapEncoding, RawOverrideMakesMatchingPathsLinearOnlyWhenComplete)
{
    TempFolder folder;
    const std::string file = folder / "raw.exr";
    // The override counts only if its file exists, so one is really written. The checks below then
    // break one condition at a time: another name, a missing file, an empty match text, a folder
    // in place of a file.
    writeFile(file, "raw");
    const char* png = "Baked/Scene_Lightmap_0.png";
    {
        ScopedEnv path(kPath, file.c_str());
        ScopedEnv match(kMatch, "Scene_");
        EXPECT_EQ(ResolveStaticLightmapEncodingFlag(png), 1.0f);
        EXPECT_EQ(ResolveStaticLightmapEncodingFlag("Other/lightmap.png"), 0.0f);
    }
    {
        ScopedEnv path(kPath, (folder / "missing.exr").c_str());
        ScopedEnv match(kMatch, "Scene_");
        EXPECT_EQ(ResolveStaticLightmapEncodingFlag(png), 0.0f);
    }
    {
        ScopedEnv path(kPath, file.c_str());
        ScopedEnv match(kMatch, "");
        EXPECT_EQ(ResolveStaticLightmapEncodingFlag(png), 0.0f);
    }
    {
        ScopedEnv path(kPath, folder.path().c_str());
        ScopedEnv match(kMatch, "Scene_");
        EXPECT_EQ(ResolveStaticLightmapEncodingFlag(png), 0.0f);
    }
}

TEST(StaticLightmapEncoding, HalfPackingRoundsTiesAwayFromZero)
{
    const float inf = std::numeric_limits<float>::infinity();
    // Near 1 the halves are 2^-10 apart, so 1 + 2^-11 is a tie and goes up to 0x3C01, where
    // rounding to even would give 0x3C00. 65520 is the tie above the largest half and becomes
    // infinity. 2^-25 is half the smallest subnormal and becomes 0x0001.
    const std::pair<float, uint16_t> cases[] = {
        {1.0f, 0x3C00},
        {-2.0f, 0xC000},
        {65504.0f, 0x7BFF},
        {65519.0f, 0x7BFF},
        {65520.0f, 0x7C00},
        {1.0e6f, 0x7C00},
        {inf, 0x7C00},
        {-inf, 0xFC00},
        {1.0f + std::ldexp(1.0f, -11), 0x3C01},
        {1.0f + std::ldexp(1.0f, -12), 0x3C00},
        {std::ldexp(1.0f, -14), 0x0400},
        {std::ldexp(1.0f, -24), 0x0001},
        {std::ldexp(1.0f, -25), 0x0001},
        {std::ldexp(1.0f, -26), 0x0000},
        {-std::ldexp(1.0f, -26), 0x8000},
        {std::ldexp(1.5f, -15), 0x0300},
    };
    for (const auto& [value, half] : cases) {
        SCOPED_TRACE(value);
        EXPECT_EQ(PackHalfFloat(value), half);
    }
    // The mask tests the exponent and the top mantissa bit and leaves the sign and the lower
    // payload bits open.
    EXPECT_EQ(PackHalfFloat(std::numeric_limits<float>::quiet_NaN()) & 0x7E00, 0x7E00);
    // The first value lands in the lowest 16 bits and the fourth in the highest.
    EXPECT_EQ(PackProbeHalf4(1.0f, -2.0f, 0.0f, 65520.0f), 0x7C000000C0003C00ull);
}
