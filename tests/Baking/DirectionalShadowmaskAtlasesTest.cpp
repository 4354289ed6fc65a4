/*
 * Renders small directional lightmap and shadowmask atlases for a floor scene and checks single
 * texels of the PNG files that result. A test fills a manifest with the paths it expects, and the
 * pass gathers bake candidates and direct lights from the scene and writes the images. The tests
 * then decode each image from the path the pass recorded, not from the expected one. They also
 * read the floor's renderer again, because the pass stores the paths there too.
 */
#include "BakeSceneFixture.h"

#include "Assets/Images/Rgba8Image.h"
#include "Baking/DirectionalShadowmaskAtlases.h"
#include "Baking/ProbeVolumeBake.h"
#include "Core/Files/FileBytes.h"
#include "Serialization/StaticLighting/StaticLightingManifest.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

#include <array>

using namespace Solvarin;

namespace {

constexpr int kSize = 32;

// A file that can't be read or decoded gives four zeros, which is also the value of an uncovered
// directional texel. A zero therefore tells something only next to a covered texel of the same
// file.
std::array<uint8_t, 4> pixel(const std::string& path, int x, int y)
{
    std::vector<uint8_t> bytes;
    if (!ReadFileBytes(path, bytes))
        return {};
    Result<Rgba8Image> image = Rgba8Image::decode(bytes, false, {});
    if (!image)
        return {};
    // Rows are tightly packed at four bytes per texel: in a 32-wide image texel (4, 4) starts at
    // byte (4 * 32 + 4) * 4 = 528. Neither coordinate is range checked.
    const uint8_t* p = image->pixels() + (size_t(y) * image->width() + x) * 4;
    return {p[0], p[1], p[2], p[3]};
}

// Sets the expected paths alone; the paths of the files really written stay unset until the pass
// has run.
StaticLightingAtlasRecord atlas(const TempFolder& folder, int index)
{
    StaticLightingAtlasRecord a;
    a.index = index;
    a.width = a.height = kSize;
    a.expectedDirectionalLightmap = folder / ("a" + std::to_string(index) + "_dir.png");
    a.expectedShadowmask = folder / ("a" + std::to_string(index) + "_shadowmask.png");
    return a;
}

bool runPass(Scene& scene, StaticLightingManifest& manifest)
{
    int32_t renderers = 0;
    const auto candidates = CollectStaticLightingBakeCandidates(&scene, manifest.atlases.size(), renderers);
    return WriteDirectionalAndShadowmaskAtlases(
        &scene, manifest, candidates, CollectBakedDirectLights(&scene), true, true);
}

} // namespace

TEST(DirectionalShadowmaskAtlases, EncodingAndDilation)
{
    using Px = std::array<uint8_t, 4>;
    struct Case {
        const char* name;
        float pitch;
        bool staticLight;
        Px inside;
    };
    // A direction component d in [-1, 1] is stored near 127.5 + 127.5 * d, so 0 gives 127 and 1
    // gives 255. For the grazing light, sin(0.03) gives 131 in green and cos(0.03) gives 254 in
    // blue.
    const Case cases[] = {
        {"static light from above", -1.5707964f, true, {127, 255, 127, 255}},
        {"grazing static light", -0.03f, true, {127, 131, 254, 12}},
        {"no static light reaches", -1.5707964f, false, {127, 127, 127, 255}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        Scene scene("Atlas");
        Entity* floor = BakeFixture::addFloor(scene);
        // Charts cover u in [0, 0.5): texels 0..15 of every row.
        StaticLightingData data = floor->getComponent<MeshRenderer>()->getStaticLighting();
        data.lightmapScaleOffset = {0.5f, 1.0f, 0.0f, 0.0f};
        floor->getComponent<MeshRenderer>()->setStaticLighting(data);
        Light* light = BakeFixture::addLight(scene, Light::Type::Directional, c.staticLight ? 0 : 2);
        light->getEntity()->getTransform()->setLocalEulerAngles({c.pitch, 0.0f, 0.0f});
        light->shadowmaskChannel = -1;
        StaticLightingManifest manifest;
        manifest.atlases = {atlas(folder, 0)};
        ASSERT_TRUE(runPass(scene, manifest));
        const StaticLightingAtlasRecord& a = manifest.atlases[0];
        const Px inside = pixel(a.directionalLightmap, 4, 4);
        EXPECT_EQ(inside[0], c.inside[0]);
        EXPECT_NEAR(inside[1], c.inside[1], 1);
        EXPECT_NEAR(inside[2], c.inside[2], 1);
        EXPECT_EQ(inside[3], c.inside[3]);
        // Three texels past the edge take the edge's values; five past stay uncovered.
        EXPECT_EQ(pixel(a.directionalLightmap, 18, 4), pixel(a.directionalLightmap, 15, 4));
        EXPECT_EQ(pixel(a.directionalLightmap, 20, 4), (Px {0, 0, 0, 0}));
        EXPECT_EQ(pixel(a.shadowmask, 20, 4), (Px {255, 255, 255, 255}));
        EXPECT_EQ(floor->getComponent<MeshRenderer>()->getStaticLighting().directionalLightmap,
            a.expectedDirectionalLightmap);
    }
}

TEST(DirectionalShadowmaskAtlases, ShadowmaskChannelsAndSections)
{
    TempFolder folder;
    Scene scene("Atlas");
    Entity* floor = BakeFixture::addFloor(scene);
    StaticLightingData data = floor->getComponent<MeshRenderer>()->getStaticLighting();
    // The floor's first three indices go to atlas 0 and the next three to atlas 1, so one renderer
    // takes part in both images.
    data.sections = {{0, 3, 0, {1, 1, 0, 0}, "", "", ""}, {3, 3, 1, {1, 1, 0, 0}, "", "", ""}};
    floor->getComponent<MeshRenderer>()->setStaticLighting(data);
    BakeFixture::addCrate(scene, {0.0f, 1.5f, 0.0f});
    Light* stationary = BakeFixture::addLight(scene, Light::Type::Directional, 1);
    // Channel 2 is the third byte of a texel, which is why the hidden light shows up as a 0 in
    // blue.
    stationary->shadowmaskChannel = 2;
    PrepareBakePhysics(&scene);

    StaticLightingManifest manifest;
    manifest.atlases = {atlas(folder, 0), atlas(folder, 1)};
    // An empty expected path must not fail the pass: this atlas gets no directional image but
    // still gets its shadowmask.
    manifest.atlases[1].expectedDirectionalLightmap.clear();
    ASSERT_TRUE(runPass(scene, manifest));
    // Under the crate the stationary light is hidden; in the open it is seen; other channels stay 255.
    EXPECT_EQ(pixel(manifest.atlases[0].shadowmask, 14, 14), (std::array<uint8_t, 4> {255, 255, 0, 255}));
    EXPECT_EQ(pixel(manifest.atlases[1].shadowmask, 28, 28), (std::array<uint8_t, 4> {255, 255, 255, 255}));

    const StaticLightingData after = floor->getComponent<MeshRenderer>()->getStaticLighting();
    EXPECT_EQ(after.sections[0].shadowmask, manifest.atlases[0].expectedShadowmask);
    EXPECT_EQ(after.sections[0].directionalLightmap, manifest.atlases[0].expectedDirectionalLightmap);
    EXPECT_EQ(after.sections[1].shadowmask, manifest.atlases[1].expectedShadowmask);
    EXPECT_EQ(after.sections[1].directionalLightmap, "");
    EXPECT_EQ(after.lightmapIndex, 0);

    // A PNG that cannot be published ends the pass.
    writeFile(folder / "blocker", "x");
    // "blocker" is a plain file, so no path below it can be created.
    manifest.atlases[1].expectedShadowmask = folder / "blocker/a1_shadowmask.png";
    EXPECT_FALSE(runPass(scene, manifest));
    // The manifest is reused, so this path was already set by the first pass; a failing run must
    // not lose it.
    EXPECT_EQ(manifest.atlases[0].shadowmask, manifest.atlases[0].expectedShadowmask);
}
