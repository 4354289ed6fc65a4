/*
 * Pins down the CPU side of instance culling: the layout of the metadata buffer, the bytes of the
 * per-batch parameters, the split into work items and the summing of counters. No GPU device is
 * needed, as each test calls a free function and compares its result with numbers worked out by
 * hand.
 */
#include "Rendering/Passes/InstanceCulling.h"

#include "Rendering/Materials/Material.h"
#include "Rendering/Visibility/FrameInstancing.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>

using namespace Solvarin;

namespace {

// Reads by byte offset and not by field name, so moving a field fails the test even if the code
// still compiles. memcpy avoids alignment and aliasing trouble.
template <class T>
T at(const InstanceCullParams& params, size_t offset)
{
    T value {};
    std::memcpy(&value, reinterpret_cast<const uint8_t*>(&params) + offset, sizeof(T));
    return value;
}

} // namespace

TEST(InstanceCullingTest, MetadataSectionsStartOn256ByteBoundaries)
{
    struct Case {
        size_t batches, work;
        uint64_t workOffset, snapshotOffset, needed;
    };
    // The numbers fit 160 bytes per batch, 8 per work item and 4 per snapshot counter. For 16
    // batches and 100 items: 16 x 160 = 2560, already aligned; 2560 + 800 = 3360 rounds up to
    // 3584; 3584 + 64 = 3648.
    const Case cases[] = {
        {0, 0, 0, 0, 0},
        {1, 1, 256, 512, 516},
        {2, 3, 512, 768, 776},
        {16, 100, 2560, 3584, 3648},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.batches) + " batches, " + std::to_string(c.work) + " work items");
        const InstanceCullMetadataLayout layout = ComputeInstanceCullLayout(c.batches, c.work);
        EXPECT_EQ(layout.workOffset, c.workOffset);
        EXPECT_EQ(layout.snapshotOffset, c.snapshotOffset);
        EXPECT_EQ(layout.neededBytes, c.needed);
    }
}

TEST(InstanceCullingTest, ParamsCarryTheBatchAtTheirOffsets)
{
    InstanceBatchGPU batch;
    batch.firstInstance = 64;
    batch.outputBase = 64;
    batch.instanceCount = 65;
    batch.localBoundsCenter = {1.0f, 2.0f, 3.0f};
    batch.localBoundsSize = {-4.0f, 0.0f, 2.0f};
    batch.isBillboard = true;
    auto material = Material::CreateDefault();
    material->windEnabled = true;
    material->windStrength = 0.5f;
    material->windGust = 0.2f;
    batch.material = material;
    std::array<Math::Vector4, 6> planes {};
    for (size_t p = 0; p < 6; ++p)
        planes[p] = {float(p), 0.5f, -1.0f, 7.0f};

    const InstanceCullParams params = MakeInstanceCullParams(batch, 3, planes, 640, 360, 0);
    EXPECT_FLOAT_EQ(at<float>(params, 80), 5.0f) << "plane 5 starts at byte 80";
    EXPECT_FLOAT_EQ(at<float>(params, 92), 7.0f);
    EXPECT_FLOAT_EQ(at<float>(params, 96), 1.0f);
    EXPECT_FLOAT_EQ(at<float>(params, 104), 3.0f);
    EXPECT_FLOAT_EQ(at<float>(params, 108), 2.0f) << "billboards turn: twice the bounds";
    // Extents are half the size with the sign dropped: -4 becomes 2.
    EXPECT_FLOAT_EQ(at<float>(params, 112), 2.0f);
    EXPECT_FLOAT_EQ(at<float>(params, 116), 0.001f) << "flat axes keep a minimum extent";
    EXPECT_FLOAT_EQ(at<float>(params, 120), 1.0f);
    EXPECT_NEAR(at<float>(params, 124), 1.05f, 1e-6f);
    EXPECT_EQ(at<uint32_t>(params, 128), 64u);
    EXPECT_EQ(at<uint32_t>(params, 132), 64u);
    EXPECT_EQ(at<uint32_t>(params, 136), 65u);
    EXPECT_EQ(at<uint32_t>(params, 140), 3u);
    EXPECT_FLOAT_EQ(at<float>(params, 144), 640.0f);
    EXPECT_FLOAT_EQ(at<float>(params, 148), 360.0f);
    // The mip count passed in was 0.
    EXPECT_EQ(at<uint32_t>(params, 152), 1u) << "at least one mip";
    // The last word is zero and brings the block to 160 bytes.
    EXPECT_EQ(at<uint32_t>(params, 156), 0u);

    // Wind pads only above the threshold, and a negative gust adds nothing.
    material->windStrength = 0.0001f;
    // The threshold itself still counts as no wind. `batch` refers to the same material, so edits
    // made here reach it.
    EXPECT_EQ(MakeInstanceCullParams(batch, 0, planes, 1, 1, 1).windPadding, 0.0f);
    material->windStrength = 0.0002f;
    material->windGust = -3.0f;
    // With the gust held at 0 the padding is 1.5 x the strength.
    EXPECT_NEAR(MakeInstanceCullParams(batch, 0, planes, 1, 1, 1).windPadding, 0.0003f, 1e-9f);
    batch.isBillboard = false;
    EXPECT_EQ(MakeInstanceCullParams(batch, 0, planes, 1, 1, 1).boundsScale, 1.0f);
}

TEST(InstanceCullingTest, OneWorkItemPerStartedGroupOf64)
{
    std::vector<InstanceBatchGPU> batches(4);
    batches[0].instanceCount = 65;
    batches[1].instanceCount = 0;
    batches[2].instanceCount = 64;
    batches[3].instanceCount = 1;
    const std::vector<InstanceCullWorkItem> items = BuildInstanceCullWorkItems(batches);
    ASSERT_EQ(items.size(), 4u);
    // Pairs of batch index and first instance within that batch. 65 instances need a second group
    // starting at 64, exactly 64 need one, and an empty batch gets none.
    const uint32_t expected[4][2] = {{0, 0}, {0, 64}, {2, 0}, {3, 0}};
    for (size_t i = 0; i < items.size(); ++i) {
        EXPECT_EQ(items[i].batchIndex, expected[i][0]) << i;
        EXPECT_EQ(items[i].firstInstance, expected[i][1]) << i;
    }
}

TEST(InstanceCullingTest, CounterSumSaturates)
{
    const uint32_t small[] = {1, 2, 3};
    EXPECT_EQ(SumInstanceCounters(small, 3), 6u);
    // The first two add up to 0x100000010, which would wrap to 0x10 in 32 bits. The third checks
    // that the sum stays at the maximum once reached.
    const uint32_t large[] = {0xFFFFFFF0u, 0x20u, 5u};
    EXPECT_EQ(SumInstanceCounters(large, 3), std::numeric_limits<uint32_t>::max());
    EXPECT_EQ(SumInstanceCounters(nullptr, 0), 0u);
}
