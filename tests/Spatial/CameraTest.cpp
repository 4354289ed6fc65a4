/*
 * Drives simulated cameras through the host's function table and checks which settings they
 * refuse, what their images hold and when they are rendered. A test puts a camera in a numbered
 * slot, or loads a scene that brings its own, and then reads a view; the read renders an image
 * only if the current one is out of date. Views carry pointers into image memory that is reused,
 * so a value needed for a later comparison is copied out first. Telemetry counters tell renders
 * and reads apart.
 */
#include "SpatialHost.h"

#include <cmath>
#include <functional>
#include <limits>

using namespace SpatialTest;

namespace {

// The view struct is returned by value, but its channel pointers still lead into the simulation's
// image memory. A failed read is recorded and the function still returns, because gtest's fatal
// assertions cannot be used where a value is returned.
SVSpatialCameraView readView(SVSpatialSimInstance* sim, uint32_t id)
{
    auto view = record<SVSpatialCameraView>();
    EXPECT_EQ(api().readCamera(sim, id, &view), 0) << api().lastError();
    return view;
}

// Fetching the counters is neither a read nor a render: the caching test still gets 0 renders from
// here after setting a camera.
SVSpatialCameraTelemetry cameraTelemetry(SVSpatialSimInstance* sim, uint32_t id)
{
    auto t = record<SVSpatialCameraTelemetry>();
    EXPECT_EQ(api().readCameraTelemetry(sim, id, &t), 0);
    return t;
}

TEST(SpatialCamera, ValidationRulesInOrder)
{
    Sim sim;
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* text;
        // Edits a copy of a valid config. It is a std::function because some of the edits capture
        // the local inf and nan.
        std::function<void(SVSpatialCameraConfig&)> edit;
    };
    // Several values sit just outside a limit: 1025 against 1024, mask 16 against the full mask
    // 15, near 0.0009 against 0.001. Near and far both at 5 show that near < far is strict.
    const Case cases[] = {
        {"Camera dimensions must be 1..1024", [](auto& c) { c.width = 0; }},
        {"Camera dimensions must be 1..1024", [](auto& c) { c.height = 1025; }},
        {"Invalid camera channel mask", [](auto& c) { c.channels = 0; }},
        {"Invalid camera channel mask", [](auto& c) { c.channels = 16; }},
        {"Invalid camera pose", [&](auto& c) { c.position[1] = inf; }},
        {"Invalid camera pose", [&](auto& c) { c.up[0] = nan; }},
        {"Invalid camera pose", [](auto& c) { c.forward[2] = -10001.0f; }},
        {"Vertical camera field of view must be 1..175 degrees",
            [](auto& c) { c.vertical_fov_degrees = 0.5f; }},
        {"Vertical camera field of view must be 1..175 degrees",
            [](auto& c) { c.vertical_fov_degrees = 176.0f; }},
        {"Camera planes must satisfy 0.001 <= near < far <= 10000 metres",
            [](auto& c) { c.near_m = 0.0009f; }},
        {"Camera planes must satisfy 0.001 <= near < far <= 10000 metres",
            [](auto& c) { c.near_m = c.far_m = 5.0f; }},
        {"Camera planes must satisfy 0.001 <= near < far <= 10000 metres",
            [](auto& c) { c.far_m = 10001.0f; }},
        {"Unknown camera anchor", [](auto& c) { c.anchor_entity_id = 99; }},
        {"Camera basis vectors are too small",
            [](auto& c) { c.forward[0] = c.forward[1] = c.forward[2] = 0.0f; }},
        {"Camera up and forward are parallel",
            [](auto& c) {
                // Forward (0, 0, -1) and up (0, 0, 2) point in opposite directions with different
                // lengths. Neither is too small, so the size rule lets them through, and opposite
                // counts as parallel because no sideways axis can be derived from the pair.
                c.forward[0] = 0, c.forward[1] = 0, c.forward[2] = -1;
                c.up[0] = 0, c.up[1] = 0, c.up[2] = 2;
            }},
        // The first failing rule wins: bad dimensions and a bad mask report dimensions.
        {"Camera dimensions must be 1..1024", [](auto& c) { c.width = 0, c.channels = 0; }},
    };
    // Looks straight down from y 5. It is stored before the loop so that a refused call has an
    // earlier camera to leave in place.
    const SVSpatialCameraConfig good = camera(8, 8, 0, 5, 0, 0, -1, 0, 0, 0, -1);
    ASSERT_EQ(api().setCamera(sim.get(), 1, &good), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        SVSpatialCameraConfig config = good;
        c.edit(config);
        EXPECT_EQ(api().setCamera(sim.get(), 1, &config), -1);
        EXPECT_STREQ(api().lastError(), c.text);
        // The slot keeps its previous camera.
        EXPECT_EQ(readView(sim.get(), 1).width, 8u);
    }
    // The lower near limit is inclusive, and a depth range of only 0.0001 m is enough for near <
    // far.
    SVSpatialCameraConfig tiny = good;
    tiny.near_m = 0.001f;
    tiny.far_m = 0.0011f;
    EXPECT_EQ(api().setCamera(sim.get(), 1, &tiny), 0) << api().lastError();
}

TEST(SpatialCamera, PixelBudgetCountsOtherSlots)
{
    Sim sim;
    // 1024 * 1024 = 1048576 pixels use up the whole budget, so even one more pixel in another slot
    // is refused.
    const SVSpatialCameraConfig big = camera(1024, 1024, 0, 5, 0, 0, -1, 0, 0, 0, -1);
    ASSERT_EQ(api().setCamera(sim.get(), 1, &big), 0);
    const SVSpatialCameraConfig one = camera(1, 1, 0, 5, 0, 0, -1, 0, 0, 0, -1);
    EXPECT_EQ(api().setCamera(sim.get(), 2, &one), -1);
    EXPECT_STREQ(api().lastError(), "Simulation camera pixel budget exceeded");
    const SVSpatialCameraConfig half = camera(512, 512, 0, 5, 0, 0, -1, 0, 0, 0, -1);
    // The old camera in slot 1 does not count against its replacement, or 1048576 + 262144 would
    // be over the budget. After the change 262144 + 1 fits, so slot 2 is accepted.
    EXPECT_EQ(api().setCamera(sim.get(), 1, &half), 0);
    EXPECT_EQ(api().setCamera(sim.get(), 2, &one), 0);
    // A null config removes the camera. The read below calls the API directly because readView
    // expects success.
    EXPECT_EQ(api().setCamera(sim.get(), 1, nullptr), 0);
    auto view = record<SVSpatialCameraView>();
    EXPECT_EQ(api().readCamera(sim.get(), 1, &view), -1);
}

TEST(SpatialCamera, SingleRayHitsAndMisses)
{
    Sim sim;
    // Straight down onto the agent, whose top is at 1.75: 3.25 m along forward.
    const SVSpatialCameraConfig down = camera(1, 1, 0, 5, 0, 0, -1, 0, 0, 0, -1);
    const SVSpatialCameraConfig up = camera(1, 1, 0, 5, 0, 0, 1, 0, 0, 0, -1);
    ASSERT_EQ(api().setCamera(sim.get(), 1, &down), 0);
    ASSERT_EQ(api().setCamera(sim.get(), 16, &up), 0);
    // The agent spawns slightly off the ray, near x 0.096 and z -0.017, but its top is flat, so
    // the depth is still 5 - 1.75 = 3.25.
    const SVSpatialCameraView hit = readView(sim.get(), 1);
    EXPECT_EQ(hit.producer, 1u);
    EXPECT_EQ(hit.camera_id, 1u);
    EXPECT_NEAR(hit.depth[0], 3.25f, 1e-4f);
    EXPECT_EQ(hit.entity[0], 2u);
    EXPECT_EQ(hit.semantic[0], 2u);
    EXPECT_EQ(hit.color[0], 52);
    EXPECT_EQ(hit.color[1], 188);
    EXPECT_EQ(hit.color[2], 173);
    EXPECT_EQ(hit.color[3], 255);
    EXPECT_EQ(hit.state_hash, entities(sim.get()).state_hash);

    const SVSpatialCameraView miss = readView(sim.get(), 16);
    // A ray that hits nothing gives infinite depth, not the far plane distance, and id 0 in both
    // id channels. Code that averages or scales depth has to deal with infinity first.
    EXPECT_TRUE(std::isinf(miss.depth[0]));
    EXPECT_EQ(miss.entity[0], 0u);
    EXPECT_EQ(miss.semantic[0], 0u);
    EXPECT_EQ(miss.color[0], 20);
    EXPECT_EQ(miss.color[1], 24);
    EXPECT_EQ(miss.color[2], 32);
    EXPECT_EQ(miss.color[3], 255);
}

TEST(SpatialCamera, PaletteByClassModuloEight)
{
    Sim sim(fixture("cameras.spatial.json"));
    ASSERT_TRUE(sim) << api().lastError();
    const SVSpatialCameraView view = readView(sim.get(), 1);
    ASSERT_EQ(view.width, 128u);
    // -1 means not found yet. The scan keeps the first pixel of each entity, and the assertions
    // after the loop end the test before a negative index could be used.
    int seen2 = -1;
    int seen3 = -1;
    for (int p = 0; p < 128 * 128; ++p) {
        if (view.entity[p] == 2 && seen2 < 0) {
            seen2 = p;
        }
        if (view.entity[p] == 3 && seen3 < 0) {
            seen3 = p;
        }
    }
    ASSERT_GE(seen2, 0);
    ASSERT_GE(seen3, 0);
    EXPECT_EQ(view.entity[64 * 128 + 64], 2u);
    // Classes 11 and 3 share a colour because 11 % 8 = 3, while the semantic channel still reports
    // the full class number.
    EXPECT_EQ(view.semantic[seen2], 11u);
    EXPECT_EQ(view.semantic[seen3], 3u);
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(view.color[seen2 * 4 + k], view.color[seen3 * 4 + k]);
    }
    EXPECT_EQ(view.color[seen3 * 4 + 0], 226);
    EXPECT_EQ(view.color[seen3 * 4 + 1], 167);
    EXPECT_EQ(view.color[seen3 * 4 + 2], 76);
    // Row 0 is the top: the top-left corner looks up and left past everything.
    EXPECT_EQ(view.entity[0], 0u);
}

TEST(SpatialCamera, ChannelMaskSelectsBuffers)
{
    Sim sim;
    for (uint32_t channels : {1u, 2u, 4u, 8u, 15u}) {
        SCOPED_TRACE(channels);
        // Width and height differ so that swapping them would show: 6 pixels of 4 bytes make 24
        // bytes a row for every mask tried.
        SVSpatialCameraConfig config = camera(6, 3, 0, 5, 0, 0, -1, 0, 0, 0, -1);
        config.channels = channels;
        ASSERT_EQ(api().setCamera(sim.get(), 2, &config), 0);
        const SVSpatialCameraView view = readView(sim.get(), 2);
        EXPECT_EQ(view.row_bytes, 24u);
        EXPECT_EQ(view.channels, channels);
        EXPECT_EQ(view.color != nullptr, (channels & 1) != 0);
        EXPECT_EQ(view.depth != nullptr, (channels & 2) != 0);
        EXPECT_EQ(view.semantic != nullptr, (channels & 4) != 0);
        EXPECT_EQ(view.entity != nullptr, (channels & 8) != 0);
        const uint64_t perChannel = 6 * 3 * 4;
        // One channel takes 6 * 3 * 4 = 72 bytes, so mask 15 with its four bits gives 288. Slot 2
        // is reused on each pass, so the match also shows that setting a camera restarts its byte
        // count.
        EXPECT_EQ(cameraTelemetry(sim.get(), 2).bytes_rendered,
            perChannel * uint64_t(__builtin_popcount(channels)));
    }
}

TEST(SpatialCamera, ImagesAreCachedUntilTheStateChanges)
{
    Sim sim;
    const SVSpatialCameraConfig config = camera(16, 16, 0, 5, 0, 0, -1, 0, 0, 0, -1);
    ASSERT_EQ(api().setCamera(sim.get(), 1, &config), 0);
    EXPECT_EQ(cameraTelemetry(sim.get(), 1).renders, 0u);
    readView(sim.get(), 1);
    readView(sim.get(), 1);
    SVSpatialCameraTelemetry t = cameraTelemetry(sim.get(), 1);
    EXPECT_EQ(t.renders, 1u);
    EXPECT_EQ(t.reads, 2u);
    EXPECT_GE(t.last_render_ms, 0.0);
    ASSERT_EQ(api().step(sim.get(), 1, 0, nullptr), 0);
    const SVSpatialCameraView view = readView(sim.get(), 1);
    EXPECT_EQ(view.tick, 1u);
    EXPECT_EQ(cameraTelemetry(sim.get(), 1).renders, 2u);
    // A sensor step renders every camera once; reading afterwards does not render again.
    ASSERT_EQ(api().step(sim.get(), 2, 1, nullptr), 0);
    // The call ran two substeps but added one render: the cost is per step call, not per substep.
    EXPECT_EQ(cameraTelemetry(sim.get(), 1).renders, 3u);
    readView(sim.get(), 1);
    EXPECT_EQ(cameraTelemetry(sim.get(), 1).renders, 3u);
    // A reset zeroes the counters and keeps the camera.
    ASSERT_EQ(api().reset(sim.get(), 1), 0);
    t = cameraTelemetry(sim.get(), 1);
    EXPECT_EQ(t.renders, 0u);
    EXPECT_EQ(t.reads, 0u);
    EXPECT_EQ(t.bytes_rendered, 0u);
}

TEST(SpatialCamera, AnchoredCameraFollowsItsBoxAndSeesOutOfIt)
{
    Sim sim(fixture("cameras.spatial.json"));
    ASSERT_TRUE(sim) << api().lastError();
    // Camera 2 sits at the agent's centre, inside its box, looking at the wall at x 9.75.
    const SVSpatialCameraView before = readView(sim.get(), 2);
    ASSERT_NE(before.depth, nullptr);
    EXPECT_EQ(before.color, nullptr);
    // Image memory is rewritten by every render: keep the value, not the view.
    const float depthBefore = before.depth[0];
    EXPECT_NEAR(depthBefore, 9.75f, 1e-4f);
    // The states array is indexed by position, not by id: the agent has id 2 but sits at index 0.
    const float x0 = entities(sim.get()).states[0].position[0];
    const SVSpatialAction push = impulse(2, 2.0f, 0.0f, 0.0f);
    ASSERT_EQ(api().applyAction(sim.get(), &push), 0);
    for (int i = 0; i < 8; ++i) {
        ASSERT_EQ(api().step(sim.get(), 4, 0, nullptr), 0);
    }
    const float x1 = entities(sim.get()).states[0].position[0];
    EXPECT_GT(x1 - x0, 0.5f);
    const SVSpatialCameraView after = readView(sim.get(), 2);
    // The new render went to the same address, so before.depth[0] now holds the later value too.
    EXPECT_EQ(after.depth, before.depth);
    // The wall stands still, so each metre travelled takes one metre off the depth: after 1 m it
    // would read 8.75.
    EXPECT_NEAR(depthBefore - after.depth[0], x1 - x0, 1e-3f);
}

} // namespace
