/*
 * Checks how a clustered light-binning pass sizes its grid, keeps its buffers for each frame slot
 * and encodes work, using the real kernels on a GPU device. The usual path is setGrid, initialize,
 * dispatch, then commit and wait, after which the header and index buffers are read back through
 * their contents. The grid in use is 16 x 9 x 24, so the literal 3456 recurs as the cluster count.
 * Failure paths are forced with a fault injector that refuses one exact allocation size, and
 * buffers are prefilled with a pattern so that untouched memory can be told from written memory.
 */
#include "Rendering/ClusteredLightingPass.h"

#include "Core/Math/Matrix4x4.h"
#include "Rendering/GPU/Buffer.h"
#include "Rendering/GPU/CommandBuffer.h"
#include "Rendering/GPU/CommandQueue.h"
#include "Rendering/GPU/Device.h"
#include "Rendering/GPU/Library.h"
#include "Rendering/LightingSystem.h"
#include "Scene/Components/Cameras/Camera.h"
#include "Support/GPUTestContext.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

using namespace Solvarin;

namespace {

TEST(ClusteredLightingPassGrid, CapacityIsClampedToOneToSixteen)
{
    for (auto [capacity, expected] :
        {std::pair {0u, 1u}, {1u, 1u}, {8u, 8u}, {16u, 16u}, {17u, 16u}, {40u, 16u}}) {
        // The pass is never initialised here, so setGrid must work out its sizes without a device.
        ClusteredLightingPass pass(false);
        pass.setGrid(16, 9, 24, capacity);
        EXPECT_EQ(pass.lightsPerCluster(), expected) << capacity;
        // 16 * 9 * 24 = 3456 clusters, whatever the capacity was clamped to.
        EXPECT_EQ(pass.clusterCount(), 3456u);
    }
}

/// A pass of either variant on the shared device with the engine's shader library.
class ClusteredLightingPassTest : public GPU::Test::GPUTest {
protected:
    void SetUp() override
    {
        GPUTest::SetUp();
        // A skip in the base SetUp returns from that function alone, so without this check the
        // code below would run without a usable device.
        if (IsSkipped())
            return;
        library = ctx.device->newDefaultLibrary();
        ASSERT_NE(library, nullptr);
        projection = Camera().getProjectionMatrix();
    }

    void TearDown() override
    {
        // The device outlives a single test, so an injector left installed would make allocations
        // fail in the tests that follow.
        if (ctx.device)
            ctx.device->setFaultInjector(GPU::FaultInjector {});
    }

    GPU::Ref<GPU::Buffer> lightBuffer(const std::vector<LightGPUData>& lights)
    {
        return ctx.device->newBuffer(
            lights.data(), lights.size() * sizeof(LightGPUData), GPU::ResourceOptions::StorageModeShared);
    }

    GPU::Ref<GPU::Library> library;
    Math::Matrix4x4 projection;
};

TEST_F(ClusteredLightingPassTest, SurfaceIndexBufferGrowsOnceForManyLightsAndKeepsItsSlot)
{
    ClusteredLightingPass pass(true);
    ASSERT_TRUE(pass.initialize(ctx.device, library, 16, 9, 24));
    // 221184 / 3456 clusters = 64 bytes, or 16 four-byte words, for each cluster.
    EXPECT_EQ(pass.lightIndexBuffer()->length(), 221184u);
    pass.setFrameSlot(5);
    // Slot numbers wrap, so 5 selects slot 1 and the growth below belongs to that slot.
    EXPECT_EQ(pass.frameSlot(), 1u);

    const GPU::Ref<GPU::Buffer> lights = lightBuffer(std::vector<LightGPUData>(100));
    GPU::Buffer* original = pass.lightIndexBuffer();
    auto cmd = ctx.queue->commandBuffer();
    pass.dispatch(cmd.get(), 100, projection, 0.1f, 1000.0f, 640, 360, lights);
    // 276480 / 3456 = 80 bytes, or 20 words, for each cluster. The surface variant also stores one
    // mask bit per light, and 100 lights take four 32-bit words.
    EXPECT_EQ(pass.lightIndexBuffer()->length(), 276480u);
    GPU::Buffer* grown = pass.lightIndexBuffer();
    EXPECT_NE(grown, original);
    pass.dispatch(cmd.get(), 100, projection, 0.1f, 1000.0f, 640, 360, lights);
    // Fewer lights need less room, but the buffer must not shrink or be replaced: the dispatches
    // already encoded in this command buffer use it.
    pass.dispatch(cmd.get(), 32, projection, 0.1f, 1000.0f, 640, 360, lights);
    EXPECT_EQ(pass.lightIndexBuffer(), grown) << "reused, not reallocated";
    cmd->commit();
    cmd->waitUntilCompleted();
    EXPECT_EQ(cmd->status(), GPU::CommandBufferStatus::Completed);

    // The grown buffer stays with slot 1; slot 0 keeps its own.
    pass.setFrameSlot(0);
    EXPECT_EQ(pass.lightIndexBuffer()->length(), 221184u);
    pass.setFrameSlot(1);
    EXPECT_EQ(pass.lightIndexBuffer(), grown);
}

TEST_F(ClusteredLightingPassTest, AFailedGrowthZeroesTheHeadersAndEncodesNothing)
{
    ClusteredLightingPass pass(true);
    ASSERT_TRUE(pass.initialize(ctx.device, library, 16, 9, 24));
    // A non-zero fill, so that zeros found later can only have been written by dispatch.
    std::memset(pass.headerBuffer()->contents(), 0xab, pass.headerBuffer()->length());
    GPU::FaultInjector injector;
    injector.failAllocation = [](GPU::AllocationKind kind, size_t size) {
        // The size is matched exactly because the light buffer is created while the injector is
        // active and still has to succeed.
        return kind == GPU::AllocationKind::Buffer && size == 276480;
    };
    ctx.device->setFaultInjector(injector);
    GPU::Buffer* original = pass.lightIndexBuffer();
    auto cmd = ctx.queue->commandBuffer();
    pass.dispatch(
        cmd.get(), 100, projection, 0.1f, 1000.0f, 640, 360, lightBuffer(std::vector<LightGPUData>(100)));
    EXPECT_TRUE(cmd->commands().empty());
    EXPECT_EQ(pass.lightIndexBuffer(), original);
    const auto* headers = static_cast<const uint8_t*>(pass.headerBuffer()->contents());
    // Four 32-bit words for each header, all zero, make every cluster report no lights, so a
    // shader reading them finds an empty list and not last frame's data.
    EXPECT_EQ(std::count(headers, headers + pass.headerBuffer()->length(), 0), 3456 * 16);
}

TEST_F(ClusteredLightingPassTest, NothingIsEncodedWithoutALightBufferOrCommandBuffer)
{
    ClusteredLightingPass pass(false);
    pass.setGrid(16, 9, 24, 8);
    ASSERT_TRUE(pass.initialize(ctx.device, library, 16, 9, 24));
    *static_cast<uint32_t*>(pass.overflowBuffer()->contents()) = 7;
    auto cmd = ctx.queue->commandBuffer();
    pass.dispatch(cmd.get(), 1, projection, 0.1f, 1000.0f, 640, 360, nullptr);
    pass.dispatch(nullptr, 1, projection, 0.1f, 1000.0f, 640, 360, lightBuffer(std::vector<LightGPUData>(1)));
    EXPECT_TRUE(cmd->commands().empty());
    // The 7 survives, which shows that dispatch returned before it touched the overflow counter.
    EXPECT_EQ(*static_cast<uint32_t*>(pass.overflowBuffer()->contents()), 7u);

    // Without initialize there are no pipelines or buffers, and dispatch must return without
    // encoding.
    ClusteredLightingPass uninitialised(true);
    uninitialised.dispatch(
        cmd.get(), 1, projection, 0.1f, 1000.0f, 640, 360, lightBuffer(std::vector<LightGPUData>(1)));
    EXPECT_TRUE(cmd->commands().empty());
}

TEST_F(ClusteredLightingPassTest, TheKernelsBinEveryClusterOfTheGrid)
{
    // An unbounded light reaches every cluster; a small one only the clusters around it.
    std::vector<LightGPUData> lights(2);
    lights[0].invRange = 0.0f;
    lights[1].viewPosition = Math::Vector3(0.0f, 0.0f, -5.0f);
    // The inverse range is stored: 1 / 0.5 = 2 stands for a reach of 0.5 units, while 0 above
    // means no limit.
    lights[1].invRange = 1.0f / 0.5f;
    const GPU::Ref<GPU::Buffer> buffer = lightBuffer(lights);
    for (bool surface : {true, false}) {
        SCOPED_TRACE(surface ? "surface" : "plain");
        ClusteredLightingPass pass(surface);
        pass.setGrid(16, 9, 24, 8);
        ASSERT_TRUE(pass.initialize(ctx.device, library, 16, 9, 24));
        // A cluster the kernel misses keeps a count of 0xffffffff and fails the check on
        // header[1].
        std::memset(pass.headerBuffer()->contents(), 0xff, pass.headerBuffer()->length());
        auto cmd = ctx.queue->commandBuffer();
        pass.dispatch(cmd.get(), 2, projection, 0.1f, 1000.0f, 640, 360, buffer);
        cmd->commit();
        cmd->waitUntilCompleted();
        ASSERT_EQ(cmd->status(), GPU::CommandBufferStatus::Completed);

        // Header words as read here: 0 is the start of the light indices, 1 their count, 2 the
        // start of the mask words and 3 the number of mask words.
        const auto* headers = static_cast<const std::array<uint32_t, 4>*>(pass.headerBuffer()->contents());
        const auto* indices = static_cast<const uint32_t*>(pass.lightIndexBuffer()->contents());
        uint32_t withBoth = 0;
        for (uint32_t cluster = 0; cluster < 3456; ++cluster) {
            const auto& header = headers[cluster];
            // This has to be an ASSERT: an unwritten header would otherwise be used as an offset
            // far outside the index buffer.
            ASSERT_TRUE(header[1] == 1 || header[1] == 2) << cluster;
            EXPECT_EQ(indices[header[0]], 0u) << cluster;
            if (header[1] == 2) {
                ++withBoth;
                EXPECT_EQ(indices[header[0] + 1], 1u);
            }
            if (surface) {
                EXPECT_EQ(header[3], 1u);
                // The mask has one bit per light: lights 0 and 1 give binary 11 = 3, light 0 alone
                // gives 1.
                EXPECT_EQ(indices[header[2]], header[1] == 2 ? 3u : 1u);
            }
        }
        EXPECT_GT(withBoth, 0u);
        // The bound of 100 out of 3456 clusters catches a test that lets the small light into far
        // too many clusters.
        EXPECT_LT(withBoth, 100u);
        EXPECT_EQ(*static_cast<uint32_t*>(pass.overflowBuffer()->contents()), 0u);
    }
}

} // namespace
