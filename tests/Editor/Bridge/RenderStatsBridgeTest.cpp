/*
 * Checks the JSON the bridge returns for the renderer's statistics: its key count, the kinds of
 * its values and the width of its counters after a frame, and an empty object while no engine
 * runs.
 */
#include "BridgeFixture.h"

#include "Rendering/Renderer.h"

using namespace Solvarin;

TEST_F(BridgeEditingTest, RenderStatsHaveEightyFiveKeysWithCascadeArraysAndWideCounters)
{
    bridge.render();
    // This is 4294967303, which needs 33 bits: a counter narrowed to 32 bits on its way into the
    // JSON would read back as 7.
    const uint64_t wide = (uint64_t {1} << 32) + 7;
    bridge.performSync([&] {
        RenderStats& stats = Engine::getInstance().getRenderer()->renderStats();
        stats.gpuAllocatedBytes = wide;
        stats.shadowCascadeCaptured = {1, 2, 3, 4};
    });
    const nlohmann::json stats = bridge.getRenderStats();
    EXPECT_EQ(stats.size(), 85u);
    size_t arrays = 0;
    for (const auto& [key, value] : stats.items()) {
        if (!value.is_array())
            continue;
        ++arrays;
        EXPECT_EQ(value.size(), 4u) << key;
    }
    EXPECT_EQ(arrays, 12u);
    EXPECT_EQ(stats["gpuAllocatedBytes"].get<uint64_t>(), wide);
    EXPECT_EQ(stats["shadowCascadeCaptured"], nlohmann::json({1, 2, 3, 4}));
    EXPECT_TRUE(stats["metalFXActive"].is_boolean());
    EXPECT_TRUE(stats["frameTimeMs"].is_number_float());
}

TEST(RenderStatsWithoutEngine, AreEmptyBeforeTheEngineStarts)
{
    EXPECT_EQ(SolvarinEngineBridge::shared().getRenderStats(), nlohmann::json::object());
}
