/*
 * Checks how the lighting system turns a scene's lights into cascade slices, shadow atlas tiles
 * and shadow records. The tests build a small scene through the fixture's helpers, run a frame and
 * read back the prepared lights, cascades, tiles and records. A prepared light's shadowIndex leads
 * to its record, and for spots and cascades the record leads to a place in the atlas, so the
 * checks follow that chain. Settings on lights, camera or system show up in the next frame, so a
 * test changes a value and runs a frame before reading. Two tests pass a slice or a light to the
 * system directly instead.
 */
#include "Rendering/LightingSystem.h"

#include "Core/Math/Matrix4x4.h"
#include "Core/Math/Quaternion.h"
#include "Scene/Components/Cameras/Camera.h"
#include "Scene/Components/Lights/Light.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/Transform.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

using namespace Solvarin;
using Math::Quaternion;
using Math::Vector3;

namespace {

/// A camera at the origin looking down -Z with near 0.1 and far 1000.
class ShadowAllocationTest : public ::testing::Test {
protected:
    // The camera component is created through the scene, and the raw pointer kept here relies on
    // its entity staying there. The field of view is passed in radians: 60 degrees is about 1.047.
    // The near plane, the 16:9 aspect and the 60 degrees return as literals in the expected splits
    // and texel sizes below, so changing them here breaks those numbers.
    void SetUp() override
    {
        Entity* cameraEntity = scene.createEntity("Camera");
        camera = cameraEntity->addComponent<Camera>();
        camera->setNearClip(0.1f);
        camera->setFarClip(1000.0f);
        camera->setAspectRatio(16.0f / 9.0f);
        camera->setFieldOfView(60.0f * std::numbers::pi_v<float> / 180.0f);
    }

    // The light is created in the scene and its raw pointer handed back, so a test can adjust it
    // before the next frame. Lights start with the same intensity, which leaves position,
    // direction, range and mounting to decide between them in the ranking tests.
    Light* addLight(Light::Type type, const Vector3& position = {}, const std::string& name = "Light")
    {
        Entity* entity = scene.createEntity(name);
        entity->getTransform()->setLocalPosition(position);
        Light* light = entity->addComponent<Light>();
        light->type = type;
        light->intensity = 10.0f;
        return light;
    }

    /// A sun looking down at 45 degrees.
    Light* addSun()
    {
        // The light shines along its local -Z, and a negative turn about +X tips that downwards;
        // -0.8 rad is about 45.8 degrees. The horizon test uses a positive turn, which points the
        // sun up and leaves it without cascades.
        Light* sun = addLight(Light::Type::Directional, {}, "Sun");
        sun->getEntity()->getTransform()->setLocalRotation(
            Quaternion::FromAxisAngle(Vector3(1.0f, 0.0f, 0.0f), -0.8f));
        return sun;
    }

    // Gathers the lights and allocates their shadows in one step. The getters describe the latest
    // call, so results to be compared across frames have to be copied first. The 640 x 360 view
    // has the camera's 16:9 shape.
    void frame() { system.beginFrame(&scene, camera, 640, 360, nullptr); }

    Scene scene {"Shadows"};
    Camera* camera = nullptr;
    LightingSystem system;
};

TEST(ShadowAtlas, ShelfPlacementClampsAndRefusesBelowTheBottom)
{
    // Tiles go left to right on a shelf as tall as its tallest tile. 1856 fits beside 2048 (3904
    // of 4096), 1408 does not (5312), so it opens a shelf at y = 2048, and 1024 follows it at x =
    // 1408.
    ShadowAtlas atlas(4096, 1);
    const uint32_t sizes[] = {2048, 1856, 1408, 1024};
    const uint32_t expected[][2] = {{0, 0}, {2048, 0}, {0, 2048}, {1408, 2048}};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const ShadowAtlasTile tile = atlas.allocate(sizes[i]);
        ASSERT_TRUE(tile.valid);
        EXPECT_EQ(tile.x, expected[i][0]);
        EXPECT_EQ(tile.y, expected[i][1]);
        EXPECT_EQ(tile.size, sizes[i]);
    }
    // The cursor now stands at x = 2432, y = 2048. A 2048 tile would end at x = 4480, so the
    // cursor wraps to the next shelf at 2048 + 1408 = 3456, where the tile would end at 5504, past
    // the bottom, and is refused. The wrap is kept although nothing was placed, so the 512 tile
    // starts at x = 0 on that shelf.
    EXPECT_FALSE(atlas.allocate(2048).valid);
    EXPECT_EQ(atlas.cursorY, 3456u);
    const ShadowAtlasTile small = atlas.allocate(512);
    ASSERT_TRUE(small.valid);
    EXPECT_EQ(small.x, 0u);
    EXPECT_EQ(small.y, 3456u);
    // Six requests were made and five placed: the refused one left no entry in the list.
    EXPECT_EQ(atlas.tiles.size(), 5u);
    EXPECT_FALSE(atlas.allocate(0).valid);

    ShadowAtlas empty(1024, 1);
    // A size beyond the atlas is clamped to its side before placement, so the largest 32-bit value
    // becomes 1024 and fills the whole atlas. The 5000 after it is clamped as well and then finds
    // no room.
    const ShadowAtlasTile huge = empty.allocate(std::numeric_limits<uint32_t>::max());
    ASSERT_TRUE(huge.valid);
    EXPECT_EQ(huge.size, 1024u);
    EXPECT_FALSE(empty.allocate(5000).valid);
}

TEST_F(ShadowAllocationTest, CascadesSpotsAndRecordsShareTheAtlas)
{
    Light* sun = addSun();
    Light* big = addLight(Light::Type::Spot, {0.0f, 2.0f, -3.0f}, "Big");
    big->shadowResolution = 2048;
    big->mobility = 2;
    Light* small = addLight(Light::Type::Spot, {1.0f, 2.0f, -3.0f}, "Small");
    small->shadowResolution = 512;
    small->mobility = 0;
    frame();

    ASSERT_EQ(system.cascades().size(), 4u);
    const uint32_t resolutions[] = {2048, 1856, 1408, 1024};
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(system.cascades()[i].resolution, resolutions[i]);
    const auto& tiles = system.shadowAtlas().tiles;
    ASSERT_EQ(tiles.size(), 5u);
    EXPECT_EQ(tiles[3].x, 1408u);
    EXPECT_EQ(tiles[4].y, 3456u);

    const auto& lights = system.preparedLights();
    ASSERT_EQ(lights.size(), 3u);
    // Spots are placed after the cascades, the 2048 one first. Its failed attempt moves the cursor
    // to the shelf at y = 3456, which is why the 512 spot lands there and not beside the last
    // cascade at x = 2432, y = 2048.
    EXPECT_EQ(lights[1].shadowIndex, -1) << "the 2048 spot does not fit below the cascades";
    // Records and tiles are ordered differently. The spot's record comes first and the sun's four
    // follow from index 1, while in the atlas the cascades hold tiles 0 to 3 and the spot tile 4.
    EXPECT_EQ(lights[2].shadowIndex, 0);
    EXPECT_EQ(lights[0].shadowIndex, 1);
    EXPECT_EQ(lights[0].shadowCount, 4u);
    ASSERT_EQ(system.shadowData().size(), 5u);
    EXPECT_FLOAT_EQ(system.shadowData()[0].atlasRect[1], 3456.0f / 4096.0f);
    // This field holds a kind for a local light, 0 for a spot, but the depth range for a cascade,
    // so its meaning depends on the light the record belongs to.
    EXPECT_FLOAT_EQ(system.shadowData()[0].kindOrDepthRange, 0.0f);
    EXPECT_FLOAT_EQ(system.shadowData()[1].nearPlane, system.cascades()[0].splitNear);
    EXPECT_EQ(system.lightData()[0].shadowCountOrIes, 4.0f);
    (void)sun;
}

TEST_F(ShadowAllocationTest, BudgetsFollowQualityAndAuthoring)
{
    // Ten spots and ten points exceed the largest budgets, 8 and 3, so the record counts show the
    // budget and not the supply. With no sun in the scene, no cascade record is counted as a
    // projected one.
    for (int i = 0; i < 10; ++i) {
        addLight(Light::Type::Spot, {float(i), 1.0f, -2.0f})->shadowResolution = 256;
        addLight(Light::Type::Point, {float(i), 1.0f, -2.0f})->shadowResolution = 256;
    }
    struct Case {
        int quality;
        bool authoring;
        size_t projected, point;
    };
    // Each case gives quality, authoring mode and the expected projected and point shadows.
    // Quality 7 yields the counts of quality 3, and authoring mode at quality 0 yields those of
    // quality 2.
    for (const Case c : {Case {0, false, 1, 0}, Case {1, false, 2, 1}, Case {2, false, 4, 2},
             Case {3, false, 8, 3}, Case {0, true, 4, 2}, Case {7, false, 8, 3}}) {
        // The trace number packs the case: quality 3 without authoring prints 30, quality 0 with
        // authoring prints 1.
        SCOPED_TRACE(c.quality * 10 + c.authoring);
        system.setShadowQuality(c.quality);
        system.setAuthoringMode(c.authoring);
        frame();
        size_t projected = 0, point = 0;
        // Both counters are variables of the same type, so the conditional yields the variable
        // itself and the increment lands in the chosen one. Kind 3 marks a point light's record.
        for (const ShadowGPUData& r : system.shadowData())
            (r.kindOrDepthRange == 3.0f ? point : projected)++;
        EXPECT_EQ(projected, c.projected);
        EXPECT_EQ(point, c.point);
    }
}

TEST_F(ShadowAllocationTest, PointTiersAndSlots)
{
    system.setShadowQuality(3);
    Light* a = addLight(Light::Type::Point, {0.0f, 0.0f, -2.0f});
    a->shadowResolution = 600;
    Light* b = addLight(Light::Type::Point, {0.0f, 0.0f, -2.0f});
    b->shadowResolution = 256;
    Light* c = addLight(Light::Type::Point, {0.0f, 0.0f, -2.0f});
    c->shadowResolution = 1024;
    // Penumbrae from the source's size: 2.25 per metre of radius and 0.35 per metre of length, at most 5.
    a->sourceRadius = 1.0f;
    a->sourceLength = 2.0f;
    b->sourceRadius = 3.0f;
    c->sourceRadius = -1.0f;
    c->penumbra = 0.1f;
    frame();
    const auto& lights = system.preparedLights();
    ASSERT_EQ(system.shadowData().size(), 3u);
    // Records are reached through shadowIndex, so the checks don't depend on the order in which
    // the three lights were ranked.
    const ShadowGPUData& ra = system.shadowData()[size_t(lights[0].shadowIndex)];
    const ShadowGPUData& rb = system.shadowData()[size_t(lights[1].shadowIndex)];
    const ShadowGPUData& rc = system.shadowData()[size_t(lights[2].shadowIndex)];
    EXPECT_EQ(ra.layerOrTier, 2.0f);
    // For a point light atlasRect[0] is the face size in texels, not a fraction of the atlas. A
    // request for 600 is served by the 1024 faces of tier 2, while 256 fits tier 0 exactly.
    EXPECT_EQ(ra.atlasRect[0], 1024.0f);
    EXPECT_EQ(rb.layerOrTier, 0.0f);
    EXPECT_EQ(rb.atlasRect[0], 256.0f);
    EXPECT_EQ(rc.layerOrTier, 2.0f);
    EXPECT_EQ(ra.texelSizeOrSlot + rc.texelSizeOrSlot, 1.0f) << "slots 0 and 1 of tier 2";
    EXPECT_EQ(system.pointShadowSlotCounts()[2], 2u);
    EXPECT_EQ(ra.kindOrDepthRange, 3.0f);
    // For a, 1.0 x 2.25 + 2.0 x 0.35 = 2.95. For b, 3.0 x 2.25 = 6.75 is cut to 5. The negative
    // radius of c counts as no size, which leaves its own 0.1.
    EXPECT_NEAR(ra.penumbra, 2.95f, 1e-5f);
    EXPECT_EQ(rb.penumbra, 5.0f);
    EXPECT_EQ(rc.penumbra, 0.1f) << "the light's own, over a source of no size";
}

TEST_F(ShadowAllocationTest, ScoresCameraMountingAndOrder)
{
    system.setShadowQuality(0); // one projected shadow
    Light* first = addLight(Light::Type::Spot, {0.0f, 0.0f, -2.0f}, "First");
    Light* second = addLight(Light::Type::Spot, {0.0f, 0.0f, -2.0f}, "Second");
    (void)second;
    frame();
    EXPECT_EQ(system.preparedLights()[0].shadowIndex, 0) << "equal scores keep prepared order";
    EXPECT_EQ(system.preparedLights()[1].shadowIndex, -1);

    Light* mounted = addLight(Light::Type::Spot, {0.0f, 0.0f, -50.0f}, "Mounted");
    // With range 5 a spot stops being a candidate beyond 1.35 x 5 = 6.75 units, and this one
    // stands 50 away. Camera mounting lifts that limit and outranks the two nearer spots, so the
    // single shadow changes hands.
    mounted->range = 5.0f;
    mounted->cameraMounted = true;
    frame();
    EXPECT_EQ(system.preparedLights()[2].shadowIndex, 0) << "camera-mounted beyond range wins with +4000";
    mounted->cameraMounted = false;
    frame();
    EXPECT_EQ(system.preparedLights()[2].shadowIndex, -1) << "beyond 1.35 x range is no candidate";
    (void)first;
}

TEST_F(ShadowAllocationTest, TheSpotFacingTheCameraComesFirst)
{
    system.setShadowQuality(0); // one projected shadow
    // Equally far; the one added second turned to look back at the camera.
    addLight(Light::Type::Spot, {-1.0f, 0.0f, -4.0f}, "Away");
    // A half turn about Y points the light's -Z back at the camera. Both spots are sqrt(17) away,
    // so distance can't decide, and the facing one is added second so that prepared order can't
    // either.
    Light* facing = addLight(Light::Type::Spot, {1.0f, 0.0f, -4.0f}, "Facing");
    facing->getEntity()->getTransform()->setLocalRotation(
        Quaternion::FromAxisAngle(Vector3(0.0f, 1.0f, 0.0f), std::numbers::pi_v<float>));
    frame();
    EXPECT_EQ(system.preparedLights()[1].shadowIndex, 0);
    EXPECT_EQ(system.preparedLights()[0].shadowIndex, -1);
    // Its map spans the cone widened by a tenth at the far plane (the range, 10 m) across its tile.
    const ShadowGPUData& record = system.shadowData()[0];
    // atlasRect[2] is the tile's side as a fraction of the atlas, so multiplying by the atlas size
    // gives texels. The widened half cone is 45 x 1.1 / 2 = 24.75 degrees, and the map is 2 x 10 x
    // tan(24.75) = about 9.22 units wide at the far plane.
    const float tile = record.atlasRect[2] * float(system.shadowAtlas().size);
    const float halfAngle = 45.0f * 1.1f * 0.5f * std::numbers::pi_v<float> / 180.0f;
    EXPECT_NEAR(record.texelSizeOrSlot, 2.0f * 10.0f * std::tan(halfAngle) / tile, 1e-6f);

    // An area light's record says so.
    facing->type = Light::Type::RectArea;
    frame();
    ASSERT_EQ(system.preparedLights()[1].shadowIndex, 0);
    EXPECT_EQ(system.shadowData()[0].kindOrDepthRange, 2.0f);
}

TEST_F(ShadowAllocationTest, RecordLayoutAndWorldSpaceBias)
{
    // These numbers pin the record's memory layout: a field added, removed or reordered in front
    // of another moves its offset and fails here. layerOrTier at 108 leaves four bytes to the
    // total of 112.
    EXPECT_EQ(sizeof(ShadowGPUData), 112u);
    EXPECT_EQ(offsetof(ShadowGPUData, atlasRect), 64u);
    EXPECT_EQ(offsetof(ShadowGPUData, depthBias), 80u);
    EXPECT_EQ(offsetof(ShadowGPUData, layerOrTier), 108u);

    // The slice is handed over directly, with no frame run, so that its depth range and texel size
    // are round numbers. It keeps a pointer to this local light, which has to be alive while the
    // shadows are allocated.
    Light sun;
    sun.shadowBiasWorldSpace = true;
    sun.shadowBias = 0.05f;
    sun.shadowNormalBias = 0.2f;
    CascadedSlice slice;
    slice.light = &sun;
    slice.resolution = 512;
    slice.depthRange = 100.0f;
    slice.texelSize = 0.5f;
    system.addCascade(slice);
    system.allocateShadows();
    ASSERT_EQ(system.shadowData().size(), 1u);
    // World-space biases are divided by the depth range: 0.05 / 100 = 0.0005 for depth and 0.2 /
    // 100 = 0.002 for the normal. The depth bias is raised to at least the normal bias over one
    // texel, 0.2 x 0.5 / 100 = 0.001, which wins here.
    const float m = 0.2f * 0.5f / 100.0f;
    EXPECT_FLOAT_EQ(system.shadowData()[0].depthBias, std::max(0.0005f, m));
    EXPECT_FLOAT_EQ(system.shadowData()[0].normalBias, 0.002f);
    EXPECT_FLOAT_EQ(system.shadowData()[0].kindOrDepthRange, 100.0f);
}

TEST_F(ShadowAllocationTest, DefaultCascadeSplitsAndResolutions)
{
    Light* sun = addSun();
    frame();
    ASSERT_EQ(system.cascades().size(), 4u);
    // The ends are the default fractions 0.05, 0.16, 0.38 and 1 of the range from 0.1 to 500, for
    // example 0.1 + 499.9 x 0.05 = 25.095. The last one stops at 500 although the camera sees to
    // 1000.
    const float ends[] = {25.095f, 80.084f, 190.062f, 500.0f};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_NEAR(system.cascades()[i].splitFar, ends[i], 1e-3f);
        EXPECT_EQ(system.cascades()[i].cascadeIndex, i);
        EXPECT_EQ(system.cascades()[i].light, sun);
    }
    EXPECT_NEAR(system.cascades()[0].splitNear, 0.1f, 1e-6f);

    system.setAuthoringMode(true);
    frame();
    const uint32_t authoring[] = {2048, 1024, 1024, 1024};
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(system.cascades()[i].resolution, authoring[i]);
}

TEST_F(ShadowAllocationTest, SplitSanitisingAndCounts)
{
    Light* sun = addSun();
    // The second and third fractions run backwards. Each is raised to 0.01 past the one before it,
    // giving 0.51 and 0.52, so no slice ends before it starts.
    sun->cascadeSplits = {0.5f, 0.2f, 0.1f, 1.0f};
    frame();
    ASSERT_EQ(system.cascades().size(), 4u);
    const float fractions[] = {0.5f, 0.51f, 0.52f, 1.0f};
    for (size_t i = 0; i < 4; ++i)
        EXPECT_NEAR(system.cascades()[i].splitFar, 0.1f + 499.9f * fractions[i], 1e-3f);

    sun->cascadeSplits = {0.05f, 0.16f, 0.38f, 1.0f};
    // With fewer cascades the early splits are dropped and the late ones kept: two cascades divide
    // at 0.16, and with three the second ends at 0.38.
    sun->cascadeCount = 2;
    frame();
    ASSERT_EQ(system.cascades().size(), 2u);
    EXPECT_NEAR(system.cascades()[0].splitFar, 0.1f + 499.9f * 0.16f, 1e-3f);
    sun->cascadeCount = 3;
    frame();
    ASSERT_EQ(system.cascades().size(), 3u);
    EXPECT_NEAR(system.cascades()[1].splitFar, 0.1f + 499.9f * 0.38f, 1e-3f);

    camera->setFarClip(0.05f);
    frame();
    EXPECT_TRUE(system.cascades().empty()) << "a far plane before the near plane builds nothing";
    EXPECT_EQ(system.preparedLights()[0].shadowCount, 0u);
}

// Each cascade after the first also covers the last tenth of the slice before it, so the two blend across
// the seam: its texels are sized for the sphere around the camera's frustum from a tenth of the previous
// slice's length before its split to its far split.
TEST_F(ShadowAllocationTest, LaterCascadesReachBackATenthOfThePreviousSlice)
{
    Light* sun = addSun();
    // Half of the fixture camera's 60 degrees. The expected spheres are wrong if the two stop
    // agreeing.
    const float tanHalf = std::tan(30.0f * std::numbers::pi_v<float> / 180.0f);
    // Texel size of the sphere around the camera's frustum slice [from, to] (at the origin, looking down -Z).
    const auto texelFor = [&](float from, float to, uint32_t resolution) {
        Vector3 corners[8];
        for (int k = 0; k < 2; ++k) {
            const float d = k ? to : from, h = d * tanHalf, w = h * 16.0f / 9.0f;
            for (int c = 0; c < 4; ++c)
                corners[4 * k + c] = {c & 1 ? w : -w, c & 2 ? -h : h, -d};
        }
        Vector3 centre;
        for (const Vector3& corner : corners)
            centre = centre + corner / 8.0f;
        float radius = 0.0f;
        for (const Vector3& corner : corners)
            radius = std::max(radius, (corner - centre).length());
        // The radius is rounded up to a sixteenth, so 10.03 becomes 10.0625, and is at least 0.1.
        // The factor 1.03 pads the diameter. Rounding keeps the texel size steady under tiny
        // changes of the corners.
        const float q = std::max(std::ceil(radius * 16.0f) / 16.0f, 0.1f);
        return 2.0f * 1.03f * q / float(resolution);
    };
    for (const int count : {2, 3, 4}) {
        SCOPED_TRACE(testing::Message() << count << " cascades");
        sun->cascadeCount = count;
        frame();
        const std::vector<CascadedSlice>& slices = system.cascades();
        ASSERT_EQ(slices.size(), size_t(count));
        EXPECT_FLOAT_EQ(slices[0].texelSize, texelFor(0.1f, slices[0].splitFar, slices[0].resolution));
        for (size_t i = 1; i < slices.size(); ++i) {
            SCOPED_TRACE(i);
            const CascadedSlice& slice = slices[i];
            // With four cascades the first slice runs from 0.1 to 25.095, so the second reaches
            // back 2.4995 and its sphere is fitted from 22.5955 on.
            const float reach = 0.1f * (slices[i - 1].splitFar - slices[i - 1].splitNear);
            EXPECT_FLOAT_EQ(slice.splitNear, slices[i - 1].splitFar) << "the split itself stays";
            const float expected = texelFor(slice.splitNear - reach, slice.splitFar, slice.resolution);
            ASSERT_NE(expected, texelFor(slice.splitNear, slice.splitFar, slice.resolution))
                << "the reach must change the sphere for this case to tell";
            EXPECT_NEAR(slice.texelSize, expected, expected * 1e-5f);
        }
    }
}

TEST_F(ShadowAllocationTest, IdenticalInputsGiveBitIdenticalMatricesAndSnapToTexels)
{
    addSun();
    frame();
    // A copy, not a reference: the next frame refills the system's own list, and a reference would
    // compare it with itself.
    const std::vector<CascadedSlice> first = system.cascades();
    frame();
    ASSERT_EQ(system.cascades().size(), first.size());
    for (size_t i = 0; i < first.size(); ++i)
        EXPECT_EQ(std::memcmp(first[i].viewProjection.m, system.cascades()[i].viewProjection.m, 64), 0);

    // Sideways (perpendicular to the light): the light-space centre moves by whole texels.
    camera->getEntity()->getTransform()->setLocalPosition({0.37f, 0.0f, 0.0f});
    frame();
    for (size_t i = 0; i < first.size(); ++i) {
        SCOPED_TRACE(i);
        const CascadedSlice& a = first[i];
        const CascadedSlice& b = system.cascades()[i];
        // Exact equality holds because the size comes from the rounded radius, which a sideways
        // step of the camera leaves alone. Without it the shift below could not be counted in
        // texels of one size.
        ASSERT_EQ(a.texelSize, b.texelSize);
        // The light-space x of the world origin shifts by a whole number of texels.
        const float shift = b.view.transformPoint(Vector3()).x - a.view.transformPoint(Vector3()).x;
        const float texels = shift / a.texelSize;
        EXPECT_NEAR(texels, std::round(texels), 2e-2f);
    }
}

// A sun straight down over a camera looking along the ground: the slice is flat in the light's depth, so its
// nearest corner lies deeper than the margin and the near plane shows the margin itself. The margin is 0.85 of
// the quantised radius, at least 8 units: a short slice takes the 8, a longer one the 0.85.
TEST_F(ShadowAllocationTest, CascadeNearDepthKeepsAMarginOfEightUnitsAtLeast)
{
    Light* sun = addLight(Light::Type::Directional, {}, "Sun");
    sun->cascadeCount = 1;
    sun->getEntity()->getTransform()->setLocalRotation(
        Quaternion::FromAxisAngle(Vector3(1.0f, 0.0f, 0.0f), -std::numbers::pi_v<float> / 2.0f));
    camera->setFieldOfView(10.0f * std::numbers::pi_v<float> / 180.0f);
    struct Case {
        float far;
        bool minimumRules;
    };
    for (const Case c : {Case {10.0f, true}, Case {24.0f, false}}) {
        SCOPED_TRACE(c.far);
        camera->setFarClip(c.far);
        frame();
        ASSERT_EQ(system.cascades().size(), 1u);
        const CascadedSlice& slice = system.cascades()[0];
        float nearest = INFINITY;
        for (const Vector3& corner : system.computeFrustumCornersWS(camera, 0.1f, c.far))
            nearest = std::min(nearest, -slice.view.transformPoint(corner).z);
        // Undoes the texel size formula, 2 x 1.03 x radius / resolution, to get the rounded radius
        // back. The margin changes sides at a radius of 8 / 0.85, about 9.41: the slice to 10
        // stays below it, the one to 24 lies above.
        const float quantisedRadius = slice.texelSize * float(slice.resolution) / 2.06f;
        const float margin = std::max(0.85f * quantisedRadius, 8.0f);
        ASSERT_EQ(margin == 8.0f, c.minimumRules) << "the case no longer reaches its side of the margin";
        // Depth in the map is m[10] x z + m[14] and is zero on the near plane. Solving for -z, the
        // distance along the view, gives m[14] / m[10].
        const float nearDepth = slice.projection.m[14] / slice.projection.m[10];
        // The near plane is floored to the depth step (a quarter unit here).
        EXPECT_LE(nearDepth, nearest - margin + 1e-3f);
        EXPECT_GT(nearDepth, nearest - margin - 0.25f - 1e-3f);
        EXPECT_GT(nearDepth, 0.25f) << "the margin must not reach past the light";
    }
}

TEST_F(ShadowAllocationTest, SunBelowHorizonStraightDownAndNaN)
{
    Light* sun = addLight(Light::Type::Directional, {}, "Sun");
    sun->getEntity()->getTransform()->setLocalRotation(
        Quaternion::FromAxisAngle(Vector3(1.0f, 0.0f, 0.0f), 0.3f)); // looking up
    frame();
    EXPECT_TRUE(system.cascades().empty());

    sun->getEntity()->getTransform()->setLocalRotation(
        Quaternion::FromAxisAngle(Vector3(1.0f, 0.0f, 0.0f), -std::numbers::pi_v<float> / 2.0f));
    frame();
    ASSERT_FALSE(system.cascades().empty());
    // Straight down: the look-at uses (1, 0, 0) as up, so the view's up row is +-X.
    EXPECT_NEAR(std::abs(system.cascades()[0].view(1, 0)), 1.0f, 1e-4f);

    // A NaN in the direction must stop the build before it adds a slice. The cascades of the frame
    // before are still in the list, so the count is compared with its earlier value and not with
    // zero.
    PreparedLight broken;
    broken.light = sun;
    broken.direction = {std::numeric_limits<float>::quiet_NaN(), -1.0f, 0.0f};
    const size_t before = system.cascades().size();
    system.buildDirectionalCascades(broken, camera);
    EXPECT_EQ(system.cascades().size(), before);
}

} // namespace
