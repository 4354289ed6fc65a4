/*
 * Bakes a small lit scene into a 32 by 32 texel atlas and checks the written images texel by
 * texel. A record supplies the output paths, the scene struct collects candidates and lights and
 * runs the bake, and the files are then decoded from the paths the bake stored back in the record.
 * The floor's renderer carries state from one bake to the next within a test, so later checks
 * depend on which bake ran last. The remaining tests cover uncovered texels, an atlas without
 * renderers, and output that cannot be written.
 */
#include "BakeSceneFixture.h"

#include "Assets/Images/HdrImage.h"
#include "Assets/Images/Rgba8Image.h"
#include "Baking/ProbeVolumeBake.h"
#include "Baking/ProcessorLightmapBake.h"
#include "Baking/StaticLightingBakeResults.h"
#include "Core/Files/FileBytes.h"
#include "Scene/SceneSettings.h"
#include "Serialization/StaticLighting/StaticLightingManifest.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>

using namespace Solvarin;
using BakeFixture::addCrate;
using BakeFixture::addFloor;
using BakeFixture::addLight;

namespace {

constexpr int kAtlasSize = 32;

struct Atlas {
    std::vector<float> lightmap;
    std::vector<uint8_t> directional;
    std::vector<uint8_t> shadowmask;
};

// Returns four bytes per texel, row by row. A file that cannot be read or decoded gives an empty
// vector, so check the size before indexing where a failure is possible.
std::vector<uint8_t> png(const std::string& path)
{
    std::vector<uint8_t> bytes;
    if (!ReadFileBytes(path, bytes))
        return {};
    Result<Rgba8Image> image = Rgba8Image::decode(bytes, false, {});
    if (!image)
        return {};
    return {image->pixels(), image->pixels() + image->width() * image->height() * 4};
}

// Widens the stored half floats to floats, four per texel, and returns an empty vector when
// decoding fails.
std::vector<float> exr(const std::string& path)
{
    std::vector<float> out;
    if (auto image = HdrImage::decodeEXR(path, false))
        for (uint16_t h : image->rgba16f)
            out.push_back(HdrImage::halfToFloat(h));
    return out;
}

// Fills only the expected paths. The bake sets the actual paths on success, and the tests use that
// difference to tell a written atlas from a failed one.
StaticLightingAtlasRecord record(const TempFolder& folder, const std::string& sub, int index = 0)
{
    StaticLightingAtlasRecord atlas;
    atlas.index = index;
    atlas.width = atlas.height = kAtlasSize;
    atlas.expectedLightmap = folder / (sub + "/a_light.exr");
    atlas.expectedDirectionalLightmap = folder / (sub + "/a_dir.png");
    atlas.expectedShadowmask = folder / (sub + "/a_shadowmask.png");
    return atlas;
}

struct BakeRun {
    StaticLightmapBakeResult result;
    Atlas atlas;
};

// Floor, a crate over its centre, a static and a stationary directional light.
struct LitScene {
    // Must stay the first member: the initialisers below run in declaration order and add their
    // entities to this scene.
    Scene scene {"Lit"};
    Entity* floor = addFloor(scene);
    Entity* crate = addCrate(scene, {0.0f, 1.5f, 0.0f});
    Light* sun = addLight(scene, Light::Type::Directional, 0);
    Light* stationary = addLight(scene, Light::Type::Directional, 1);
    SceneSettings settings;

    LitScene()
    {
        // Set by hand because the channel assignment step is not run here; the tests read this
        // light's shadow from the first shadowmask component.
        stationary->shadowmaskChannel = 0;
        settings.staticLighting.samplesPerTexel = 64;
        settings.staticLighting.indirectBounces = 2;
        settings.staticLighting.bakeDirectLighting = true;
        // Runs in the constructor body, after the member initialisers have added the floor and
        // crate, so both exist when the physics for the shadow tests is prepared.
        PrepareBakePhysics(&scene);
    }

    // Takes the record by reference because the bake writes the resulting paths into it. Settings
    // are read at the time of the call, so a test can change them after constructing the scene.
    BakeRun bake(StaticLightingAtlasRecord& atlas)
    {
        int32_t renderers = 0;
        const StaticLightingCandidateMap candidates = CollectStaticLightingBakeCandidates(&scene, 1, renderers);
        const std::vector<BakedDirectLight> lights = CollectBakedDirectLights(&scene);
        BakeRun run;
        BakeAtlasOnProcessor(&scene, atlas, candidates, lights, {}, settings, run.result);
        run.atlas = {exr(atlas.lightmap), png(atlas.directionalLightmap), png(atlas.shadowmask)};
        return run;
    }
};

size_t texel(int x, int y)
{
    // Gives a texel number, not a component number: (2, 2) is 2 * 32 + 2 = 66, and its red value
    // sits at 66 * 4 = 264.
    return static_cast<size_t>(y) * kAtlasSize + x;
}

} // namespace

TEST(ProcessorLightmapBake, TwoBakesWriteIdenticalFilesShadowedThroughThePhysicsWorld)
{
    TempFolder folder;
    LitScene lit;
    // Separate subfolders keep the second bake from overwriting the files it is compared with.
    StaticLightingAtlasRecord first = record(folder, "one"), second = record(folder, "two");
    const BakeRun a = lit.bake(first);
    const BakeRun b = lit.bake(second);

    for (auto [x, y] : {std::pair {first.lightmap, second.lightmap},
             {first.directionalLightmap, second.directionalLightmap}, {first.shadowmask, second.shadowmask}}) {
        SCOPED_TRACE(x);
        std::vector<uint8_t> bytesA, bytesB;
        ASSERT_TRUE(ReadFileBytes(x, bytesA));
        ASSERT_TRUE(ReadFileBytes(y, bytesB));
        EXPECT_EQ(bytesA, bytesB);
    }
    EXPECT_EQ(a.result.atlasCount, 1);
    // The floor's charts fill the atlas, so the count is 32 * 32 = 1024.
    EXPECT_EQ(a.result.bakedTexelCount, kAtlasSize * kAtlasSize);
    ASSERT_EQ(a.atlas.lightmap.size(), size_t(kAtlasSize * kAtlasSize * 4));
    ASSERT_EQ(a.atlas.shadowmask.size(), size_t(kAtlasSize * kAtlasSize * 4));

    // Under the crate the static sun is blocked and the stationary light's channel reads 0.
    const size_t shaded = texel(16, 16), open = texel(2, 2);
    // A ratio is used instead of a zero test because two indirect bounces are enabled and can
    // bring light under the crate.
    EXPECT_GT(a.atlas.lightmap[open * 4], 4.0f * a.atlas.lightmap[shaded * 4]);
    EXPECT_EQ(a.atlas.lightmap[open * 4 + 3], 1.0f);
    EXPECT_EQ(a.atlas.shadowmask[shaded * 4], 0);
    EXPECT_EQ(a.atlas.shadowmask[open * 4], 255);
    // No light uses channels 1 to 3, and an unused channel reads 255, meaning unshadowed, even
    // under the crate.
    for (int c = 1; c < 4; ++c)
        EXPECT_EQ(a.atlas.shadowmask[shaded * 4 + c], 255);
    // The open texel's light comes from straight above.
    EXPECT_EQ(a.atlas.directional[open * 4 + 1], 255);

    // Both bakes update the same renderer, so it must point at the files of the second one.
    const StaticLightingData& data = lit.floor->getComponent<MeshRenderer>()->getStaticLighting();
    EXPECT_EQ(data.lightmap, second.lightmap);
    EXPECT_EQ(data.directionalLightmap, second.directionalLightmap);
    EXPECT_EQ(data.shadowmask, second.shadowmask);
}

TEST(ProcessorLightmapBake, StationaryLightsAndSwitchesShapeTheImages)
{
    struct Case {
        const char* name;
        bool bakeDirect;
        int bounces;
        bool stationaryOnly;
    };
    const Case cases[] = {
        {"direct off, no bounce: black lightmap, direction kept", false, 0, false},
        {"stationary light only: no direct light in the lightmap", true, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        LitScene lit;
        lit.settings.staticLighting.bakeDirectLighting = c.bakeDirect;
        lit.settings.staticLighting.indirectBounces = c.bounces;
        // The exact zeros and ones expected below must also hold with denoising switched on.
        lit.settings.staticLighting.denoise = true;
        // Leaves only the stationary light, whose direct light shows up in the shadowmask and not
        // in the lightmap.
        if (c.stationaryOnly)
            lit.sun->contributeToStaticBake = false;
        StaticLightingAtlasRecord atlas = record(folder, "x");
        const BakeRun run = lit.bake(atlas);
        ASSERT_EQ(run.atlas.lightmap.size(), size_t(kAtlasSize * kAtlasSize * 4));
        const size_t open = texel(2, 2);
        EXPECT_EQ(run.atlas.lightmap[open * 4], 0.0f);
        EXPECT_EQ(run.atlas.lightmap[open * 4 + 3], 1.0f);
        EXPECT_EQ(run.atlas.shadowmask[open * 4], 255);
        EXPECT_EQ(run.atlas.shadowmask[texel(16, 16) * 4], 0);
        const std::array<uint8_t, 4> direction {run.atlas.directional[open * 4], run.atlas.directional[open * 4 + 1],
            run.atlas.directional[open * 4 + 2], run.atlas.directional[open * 4 + 3]};
        // In the expected bytes 127 stands for a zero component and 255 for +1, so {127, 255, 127}
        // points straight up. The fourth byte is 0 when no static light supplies a direction.
        if (c.stationaryOnly)
            EXPECT_EQ(direction, (std::array<uint8_t, 4> {127, 127, 127, 0}));
        else
            EXPECT_EQ(direction, (std::array<uint8_t, 4> {127, 255, 127, 255}));
    }
}

TEST(ProcessorLightmapBake, UncoveredTexelsAndAtlasesWithoutCandidates)
{
    TempFolder folder;
    LitScene lit;
    // Half the atlas: the floor's charts cover u in [0, 0.5).
    StaticLightingData data = lit.floor->getComponent<MeshRenderer>()->getStaticLighting();
    // Scaling u by 0.5 with no offset leaves columns 0 to 15 covered, which is 16 * 32 = 512
    // texels.
    data.lightmapScaleOffset = {0.5f, 1.0f, 0.0f, 0.0f};
    lit.floor->getComponent<MeshRenderer>()->setStaticLighting(data);
    StaticLightingAtlasRecord atlas = record(folder, "half");
    const BakeRun run = lit.bake(atlas);
    EXPECT_EQ(run.result.bakedTexelCount, kAtlasSize * kAtlasSize / 2);
    const size_t uncovered = texel(kAtlasSize - 1, 3);
    // Alpha tells coverage apart from darkness: a covered texel has 1 even when black, an
    // uncovered one has 0.
    EXPECT_EQ(run.atlas.lightmap[uncovered * 4 + 3], 0.0f);
    for (int c = 0; c < 4; ++c) {
        // An uncovered texel counts as unshadowed in the shadowmask but has neither direction nor
        // weight in the directional image.
        EXPECT_EQ(run.atlas.shadowmask[uncovered * 4 + c], 255);
        EXPECT_EQ(run.atlas.directional[uncovered * 4 + c], 0);
    }

    // Atlas 7 has no renderer: an all-zero lightmap, counted, and nobody points at it.
    StaticLightingAtlasRecord empty = record(folder, "empty", 7);
    const BakeRun none = lit.bake(empty);
    EXPECT_EQ(none.result.atlasCount, 1);
    EXPECT_EQ(none.result.bakedTexelCount, 0);
    ASSERT_EQ(none.atlas.lightmap.size(), size_t(kAtlasSize * kAtlasSize * 4));
    for (float v : none.atlas.lightmap)
        ASSERT_EQ(v, 0.0f);
    // Baking an atlas without candidates must leave the floor attached to the atlas baked before
    // it.
    EXPECT_EQ(lit.floor->getComponent<MeshRenderer>()->getStaticLighting().lightmap, atlas.lightmap);
}

TEST(ProcessorLightmapBake, AnUnwritableLightmapIsReportedAndRecordsNothing)
{
    TempFolder folder;
    LitScene lit;
    // A plain file takes the name of the output folder, so that folder cannot be created and the
    // EXR write fails.
    writeFile(folder / "blocker", "a file where a folder should be");
    StaticLightingAtlasRecord atlas = record(folder, "blocker");
    // Only one stderr capture may be active at a time, so this one is read out before the second
    // begins below.
    testing::internal::CaptureStderr();
    const BakeRun run = lit.bake(atlas);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("[StaticLighting] Failed to write EXR: " + atlas.expectedLightmap), std::string::npos);
    EXPECT_EQ(run.result.atlasCount, 0);
    EXPECT_TRUE(atlas.lightmap.empty());
    EXPECT_TRUE(atlas.directionalLightmap.empty());
    EXPECT_TRUE(atlas.shadowmask.empty());
    // A failed write must not leave the renderer pointing at a lightmap that does not exist.
    EXPECT_TRUE(lit.floor->getComponent<MeshRenderer>()->getStaticLighting().lightmap.empty());

    // One texel past the largest atlas a layout makes: refused before anything is allocated.
    StaticLightingAtlasRecord huge = record(folder, "huge");
    // One side over the limit is enough for a refusal; the width stays at 32.
    huge.height = 16385;
    testing::internal::CaptureStderr();
    const BakeRun refused = lit.bake(huge);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("exceeds 16384 texels a side"), std::string::npos);
    EXPECT_EQ(refused.result.atlasCount, 0);
    EXPECT_FALSE(std::filesystem::exists(huge.expectedLightmap));
}
