/*
 * Checks where reflection captures are placed, how a blocked capture point is moved, and how the
 * finished set is written as a JSON manifest. Placement is driven by visibility cells: explicit
 * points or an even spread inside each cell, with one capture for the whole bounds when the scene
 * has no cells. Relocation runs against the physics world, so its scene has to be flushed first.
 * The manifest tests need no scene and compare the output character for character.
 */
#include "BakeSceneFixture.h"

#include "Baking/ReflectionProbeCaptures.h"
#include "Physics/PhysicsWorld.h"
#include "Scene/Components/Visibility/VisibilityCell.h"
#include "Scene/SceneSettings.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace Solvarin;
using Math::Vector3;

namespace {

// The cell stays at the origin, so its bounds are plus and minus half the size: 20 by 4 by 4 gives
// (-10, -2, -2) to (10, 2, 2).
Entity* addCell(Scene& scene, Vector3 size, std::vector<Vector3> points = {})
{
    Entity* e = scene.createEntity("Cell");
    auto* cell = e->addComponent<VisibilityCell>();
    cell->size = size;
    cell->reflectionCapturePositions = std::move(points);
    return e;
}

SceneStaticLightingSettings reflections(float spacing, int perCell)
{
    SceneStaticLightingSettings s;
    s.localReflectionProbes = true;
    s.reflectionProbeMaxSpacing = spacing;
    s.reflectionProbeMaxPerCell = perCell;
    return s;
}

} // namespace

TEST(ReflectionProbeCaptures, CapturesPerCell)
{
    struct Case {
        const char* name;
        float spacing;
        int perCell;
        size_t explicitPoints;
        // Holds the expected x positions in capture order; its length is also the expected number
        // of captures.
        std::vector<float> xs;
    };
    // A spread capture sits in the middle of an equal share of the 20 unit axis. Three shares are
    // 20/3 wide with centres at -20/3, 0 and 20/3; two shares have centres at -5 and 5. The
    // per-cell cap applies to explicit points as well, so of the five at x = -4 to 0 only the
    // first three remain.
    const Case cases[] = {
        {"spread along the long axis", 5.0f, 3, 0, {-20.0f / 3, 0.0f, 20.0f / 3}},
        {"no more than one per cell when asked for 0", 5.0f, 0, 0, {0.0f}},
        {"spacing 100 behaves as 30", 100.0f, 3, 0, {0.0f}},
        {"spacing 1 behaves as 3", 1.0f, 2, 0, {-5.0f, 5.0f}},
        {"the first explicit points", 5.0f, 3, 5, {-4.0f, -3.0f, -2.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene scene("Cells");
        std::vector<Vector3> points;
        for (size_t i = 0; i < c.explicitPoints; ++i)
            points.push_back({-4.0f + static_cast<float>(i), 1.0f, 0.0f});
        addCell(scene, {20.0f, 4.0f, 4.0f}, points);
        const auto captures = BuildReflectionProbeCaptures(&scene, reflections(c.spacing, c.perCell), {}, {});
        ASSERT_EQ(captures.size(), c.xs.size());
        for (size_t i = 0; i < captures.size(); ++i) {
            EXPECT_NEAR(captures[i].position.x, c.xs[i], 1e-4f);
            EXPECT_EQ(captures[i].boundsMin, Vector3(-10.0f, -2.0f, -2.0f));
            EXPECT_EQ(captures[i].boundsMax, Vector3(10.0f, 2.0f, 2.0f));
        }
    }
}

TEST(ReflectionProbeCaptures, GlobalCaptureAndTheSixtyFourLimit)
{
    Scene scene("Captures");
    SceneStaticLightingSettings off;
    off.localReflectionProbes = false;
    EXPECT_TRUE(BuildReflectionProbeCaptures(&scene, off, {}, {}).empty());
    // Without cells the given bounds yield one capture at their centre: (-2, 0, -2) to (2, 4, 2)
    // gives (0, 2, 0).
    const auto global = BuildReflectionProbeCaptures(&scene, reflections(12, 3), {-2, 0, -2}, {2, 4, 2});
    ASSERT_EQ(global.size(), 1u);
    EXPECT_EQ(global[0].position, Vector3(0, 2, 0));
    EXPECT_EQ(global[0].boundsMax, Vector3(2, 4, 2));
    // Each of the 65 cells would give at least one capture, so the total has to be cut to 64.
    for (int i = 0; i < 65; ++i)
        addCell(scene, {2.0f, 2.0f, 2.0f});
    EXPECT_EQ(BuildReflectionProbeCaptures(&scene, reflections(12, 3), {}, {}).size(), 64u);
}

TEST(ReflectionProbeCaptures, AnOverlapWithoutPushMovesTowardsPlusX)
{
    Scene scene("Relocate");
    // A small box beside the point: the sphere touches it while every axis ray misses.
    BakeFixture::addCrate(scene, {0.2f, 0.2f, 0.0f}, 0.1f);
    // The crate has to be in the physics world before the overlap and ray queries run, or the
    // point would look free and stay where it is.
    scene.getPhysicsWorld()->flushPending();
    float validity = 0.0f;
    const Vector3 moved = RelocateProbePosition(&scene, {0, 0, 0}, {-5, -5, -5}, {5, 5, 5}, 1.0f, 4.0f, validity);
    // No ray hit supplies a direction to push in, so the point takes the fallback step along +x
    // and keeps y and z exactly.
    EXPECT_NEAR(moved.x, 0.75f, 1e-5f);
    EXPECT_EQ(moved.y, 0.0f);
    EXPECT_EQ(moved.z, 0.0f);
    EXPECT_EQ(validity, 1.0f);
}

TEST(ReflectionProbeCaptures, ManifestPathAndDocument)
{
    // A trailing "_probes" is dropped from the file name before the new suffix is added. When
    // nothing is left the name becomes "Scene", and a name without that ending is kept whole. Dot
    // segments in the path are resolved.
    EXPECT_EQ(BuildReflectionProbeManifestPath("/p/F/Hall_probes.bin"), "/p/F/Hall_reflection_probes.json");
    EXPECT_EQ(BuildReflectionProbeManifestPath("/p/F/_probes.bin"), "/p/F/Scene_reflection_probes.json");
    EXPECT_EQ(BuildReflectionProbeManifestPath("/p/F/./x/../Yard.bin"), "/p/F/Yard_reflection_probes.json");

    TempFolder folder;
    const std::string manifest = folder / "Lit/Hall_reflection_probes.json";
    // 0.1f has no exact binary form, so the manifest shows it widened to a double as
    // 0.10000000149011612.
    const CyclesLightmapBaker::ReflectionProbeCapture capture {{0.1f, 2.0f, -3.5f}, {-1, 0, -1}, {1, 2, 1}};
    // Captures and sources are matched by position, so two captures with one source are refused,
    // as is an empty set. Neither attempt may leave a manifest behind.
    EXPECT_FALSE(WriteReflectionProbeManifest(manifest, {capture, capture}, {"a.hdr"}, 256));
    EXPECT_FALSE(WriteReflectionProbeManifest(manifest, {}, {}, 256));
    EXPECT_FALSE(std::filesystem::exists(manifest));

    // A source below the manifest's folder is stored relative to that folder, and one that is
    // already relative is kept as given.
    ASSERT_TRUE(WriteReflectionProbeManifest(
        manifest, {capture, capture}, {folder / "Lit/pano/0.hdr", "relative/1.hdr"}, 256));
    // The whole text is compared, so key order, two-space indentation, number format and the
    // absence of a final newline all matter.
    EXPECT_EQ(readFile(manifest),
        "{\n"
        "  \"captures\": [\n"
        "    {\n"
        "      \"boundsMax\": [\n        1.0,\n        2.0,\n        1.0\n      ],\n"
        "      \"boundsMin\": [\n        -1.0,\n        0.0,\n        -1.0\n      ],\n"
        "      \"position\": [\n        0.10000000149011612,\n        2.0,\n        -3.5\n      ],\n"
        "      \"source\": \"pano/0.hdr\"\n"
        "    },\n"
        "    {\n"
        "      \"boundsMax\": [\n        1.0,\n        2.0,\n        1.0\n      ],\n"
        "      \"boundsMin\": [\n        -1.0,\n        0.0,\n        -1.0\n      ],\n"
        "      \"position\": [\n        0.10000000149011612,\n        2.0,\n        -3.5\n      ],\n"
        "      \"source\": \"relative/1.hdr\"\n"
        "    }\n"
        "  ],\n"
        "  \"colorSpace\": \"linear_rec709\",\n"
        "  \"faceResolution\": 256,\n"
        "  \"magic\": \"SOLVARIN_REFLECTION_PROBES\",\n"
        "  \"projection\": \"equirectangular\",\n"
        "  \"version\": 1\n"
        "}");
    // Nothing is left beside the manifest.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder / "Lit"), {}), 1);
}
