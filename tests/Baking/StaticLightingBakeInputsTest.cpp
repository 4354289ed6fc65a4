/*
 * Checks the data gathered from a scene before a bake: shadowmask channels for stationary lights,
 * the clamped list of direct lights, and the mesh sections that belong to each atlas. The tests
 * change light or renderer state directly, run one collecting function, and compare its result
 * with hand-worked values. Channel assignment writes into the lights themselves, so the same
 * lights carry state from one call to the next.
 */
#include "BakeSceneFixture.h"

#include "Baking/StaticLightingBakeInputs.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Solvarin;
using BakeFixture::addLight;

namespace {

// Reads the channels in the order the lights were created, which need not be the order in which
// channels are handed out.
std::vector<int> channels(const std::vector<Light*>& lights)
{
    std::vector<int> out;
    for (const Light* l : lights)
        out.push_back(l->shadowmaskChannel);
    return out;
}

} // namespace

TEST(StaticLightingBakeInputs, ShadowmaskChannelsColourTheOverlaps)
{
    struct Case {
        const char* name;
        std::vector<std::pair<Light::Type, Math::Vector3>> lights;
        // Runs parallel to the lights: entry i is the range of light i.
        std::vector<float> ranges;
        std::vector<int> expected;
    };
    // Four channels exist, so the fifth directional light gets -1. Two spots conflict when their
    // distance is at most the sum of their ranges: 5 + 5 = 10 still conflicts, 10.001 does not and
    // lets both use channel 0. In the last case the ranges 6, 5 and 4 of the close spots take
    // channels 0, 1 and 2 in that order.
    const Case cases[] = {
        {"five directional lights", {{Light::Type::Directional, {}}, {Light::Type::Directional, {}},
             {Light::Type::Directional, {}}, {Light::Type::Directional, {}}, {Light::Type::Directional, {}}},
            {5, 5, 5, 5, 5}, {0, 1, 2, 3, -1}},
        {"spots touching at 10", {{Light::Type::Spot, {0, 0, 0}}, {Light::Type::Spot, {10, 0, 0}}}, {5, 5}, {0, 1}},
        {"spots apart at 10.001", {{Light::Type::Spot, {0, 0, 0}}, {Light::Type::Spot, {10.001f, 0, 0}}}, {5, 5},
            {0, 0}},
        {"points never", {{Light::Type::Point, {0, 0, 0}}}, {5}, {-1}},
        // Three overlapping spots go first (larger range first); the far one still takes channel 0.
        {"three close, one far", {{Light::Type::Spot, {0, 0, 0}}, {Light::Type::Spot, {1, 0, 0}},
             {Light::Type::Spot, {2, 0, 0}}, {Light::Type::Spot, {100, 0, 0}}},
            {4, 5, 6, 6}, {2, 1, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene scene("Mask");
        // Channels are only handed out while direct lighting is baked.
        scene.getSettings().staticLighting.bakeDirectLighting = true;
        std::vector<Light*> lights;
        for (size_t i = 0; i < c.lights.size(); ++i) {
            lights.push_back(addLight(scene, c.lights[i].first, 1, c.lights[i].second));
            lights.back()->range = c.ranges[i];
        }
        AssignShadowmaskChannels(&scene);
        EXPECT_EQ(channels(lights), c.expected);
    }
}

TEST(StaticLightingBakeInputs, ChannelsResetWhateverTheLightsState)
{
    Scene scene("Mask");
    Light* inactive = addLight(scene, Light::Type::Directional, 1);
    inactive->getEntity()->setActive(false);
    Light* editorOnly = addLight(scene, Light::Type::Directional, 1);
    editorOnly->getEntity()->setEditorOnly(true);
    Light* live = addLight(scene, Light::Type::Directional, 1);
    // Starts from a stale channel so that a light skipped by the assignment would be noticed: it
    // must be reset to -1, not left at 2.
    for (Light* l : {inactive, editorOnly, live})
        l->shadowmaskChannel = 2;

    scene.getSettings().staticLighting.bakeDirectLighting = false;
    // With direct baking off the reset still happens, but no light is returned.
    EXPECT_TRUE(AssignShadowmaskChannels(&scene).empty());
    EXPECT_EQ(channels({inactive, editorOnly, live}), (std::vector<int> {-1, -1, -1}));

    scene.getSettings().staticLighting.bakeDirectLighting = true;
    // Only the live light is returned and given a channel; the inactive and editor-only ones stay
    // at -1.
    EXPECT_EQ(AssignShadowmaskChannels(&scene).size(), 1u);
    EXPECT_EQ(channels({inactive, editorOnly, live}), (std::vector<int> {-1, -1, 0}));
    EXPECT_EQ(CollectBakedDirectLights(&scene).size(), 1u);
}

TEST(StaticLightingBakeInputs, GatheredLightsAreClamped)
{
    Scene scene("Lights");
    Light* hot = addLight(scene, Light::Type::Point, 2);
    hot->color = {10.0f, -1.0f, 3.0f};
    hot->intensity = -2.0f;
    hot->range = -4.0f;
    hot->shadowFarPlane = 50.0f;
    Light* off = addLight(scene, Light::Type::Spot, 0);
    // A suppressed light stays in the gathered list with intensity 0, which is why two lights are
    // expected below.
    off->runtimeSuppressed = true;
    const std::vector<BakedDirectLight> lights = CollectBakedDirectLights(&scene);
    ASSERT_EQ(lights.size(), 2u);
    // Colour components are limited to 0 through 8, so (10, -1, 3) becomes (8, 0, 3). Negative
    // intensity and range become 0.
    EXPECT_EQ(lights[0].color, Math::Vector3(8.0f, 0.0f, 3.0f));
    EXPECT_EQ(lights[0].intensity, 0.0f);
    EXPECT_EQ(lights[0].range, 0.0f);
    EXPECT_EQ(lights[0].shadowDistance, 50.0f);
    EXPECT_EQ(lights[1].intensity, 0.0f);
    EXPECT_NEAR(lights[1].direction.y, -1.0f, 1e-5f);
}

TEST(StaticLightingBakeInputs, CandidatesPerSectionAndRendererCounts)
{
    Scene scene("Candidates");
    Entity* sections = BakeFixture::addFloor(scene, 0);
    StaticLightingData data = sections->getComponent<MeshRenderer>()->getStaticLighting();
    // The first section lies in atlas 2 with its own scale and offset; the second has index -1 and
    // must yield no candidate.
    data.sections = {{0, 3, 2, {0.5f, 0.5f, 0.0f, 0.0f}, "", "", ""}, {3, 3, -1, {}, "", "", ""}};
    sections->getComponent<MeshRenderer>()->setStaticLighting(data);
    Entity* unmapped = BakeFixture::addFloor(scene, 0);
    data = unmapped->getComponent<MeshRenderer>()->getStaticLighting();
    data.sections = {{0, 6, -1, {}, "", "", ""}};
    unmapped->getComponent<MeshRenderer>()->setStaticLighting(data);
    Entity* channelZero = BakeFixture::addFloor(scene, 0);
    data = channelZero->getComponent<MeshRenderer>()->getStaticLighting();
    // This renderer takes its lightmap coordinates from channel 0, and none of its geometry may
    // appear in the map.
    data.lightmapUVChannel = 0;
    channelZero->getComponent<MeshRenderer>()->setStaticLighting(data);

    int32_t renderers = 0;
    const StaticLightingCandidateMap map = CollectStaticLightingBakeCandidates(&scene, 1, renderers);
    EXPECT_EQ(renderers, 2);
    ASSERT_EQ(map.size(), 1u);
    // The map is keyed by atlas index, so the section assigned to atlas 2 is found under 2.
    const auto& list = map.at(2);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].indexStart, 0u);
    EXPECT_EQ(list[0].indexCount, 3u);
    // The candidate carries its section's atlas and scale in place of the renderer-wide values.
    EXPECT_EQ(list[0].staticLighting.lightmapIndex, 2);
    EXPECT_EQ(list[0].staticLighting.lightmapScaleOffset.x, 0.5f);
    const BakeIndexRange range = CandidateIndexRange(list[0], 6);
    EXPECT_EQ(range.start, 0u);
    EXPECT_EQ(range.end, 3u);
    // A section from 3 with 6 indices would end at 9; the range is cut to the mesh's 6 indices so
    // that nothing past the buffer is read.
    StaticLightingBakeCandidate overrun = list[0];
    overrun.indexStart = 3;
    overrun.indexCount = 6;
    EXPECT_EQ(CandidateIndexRange(overrun, 6).end, 6u);
}
