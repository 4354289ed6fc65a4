/*
 * Exercises buffers and textures that modules create through a table of service functions, which
 * deals in integer handles and returns 0 on refusal. A frame is begun before the services are
 * called, and ending it completes its work: released buffers then leave the device's account and
 * may wait in a cache, and read-backs become readable. The first fixture checks limits, budgets
 * and handle lifetimes on a no-op device through the account's statistics. The second runs on a
 * real GPU test device and follows bytes from a write to the result the module reads back. Tests
 * that use several module instances close one frame before opening the next, because budgets
 * belong partly to an instance and partly to the device.
 */
#include "Rendering/ModuleGpuFrame.h"

#include "Modules/Host/ModuleHost.h"
#include "Modules/Services/Rendering/ModuleRenderData.h"
#include "Modules/SlotFrame.h"
#include "Rendering/GPU/BlitCommandEncoder.h"
#include "Rendering/GPU/CommandBuffer.h"
#include "Rendering/Textures/Texture2D.h"
#include "Support/GPUTestContext.h"
#include "Support/RenderingTestHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

using namespace Solvarin;
using Solvarin::Test::ModuleGpuFrame;

namespace {

using Solvarin::Testing::kKiB;
using Solvarin::Testing::kMiB;

// Fills in the struct's own size, which creation checks, so a case that needs a wrong size has to
// spell out the whole initialiser. Format 1 is RGBA8 at 4 bytes a texel, and usage 1 is the
// shader-read bit.
SVMetalTextureDesc desc(uint32_t width, uint32_t height, uint32_t format = 1, uint32_t usage = 1)
{
    return {sizeof(SVMetalTextureDesc), width, height, format, usage};
}

// Budgets and handles on a device of the test's own (no GPU work is checked here).
class MetalResourceStorageTest : public testing::Test {
protected:
    void SetUp() override { frame.begin(); }
    // Several tests end the frame themselves to see what completion does, so it is ended here just
    // when its scope is still open.
    void TearDown() override
    {
        if (frame.scope)
            frame.end();
    }
    // The destructor body runs after TearDown but before the members are destroyed, so the device
    // is still valid while its per-device state is retired. The frame is destroyed after that.
    ~MetalResourceStorageTest() override
    {
        MetalResourceStorage::retire(*device);
        MetalFrameResources::retire(*device);
    }
    const SVMetalResourceServices& api() const { return frame.api(); }
    const SVMetalFrameContext* context() const { return &frame.context; }
    // Index 0 is the bytes held by live buffers and textures together, 1 the number of buffers and
    // 2 the number of textures. Bytes of cached buffers are not in index 0; cachedBufferBytes
    // reports them.
    std::array<uint64_t, 4> stats() const { return MetalResourceStorage::statistics(*device); }

    // Must be declared before the frame, which is built from a reference to it and has to be
    // destroyed first.
    GPU::Ref<GPU::Device> device = GPU::Device::createNoopDevice();
    ModuleGpuFrame frame {*device};
};

TEST_F(MetalResourceStorageTest, BufferLimits)
{
    // A length must be a non-zero multiple of 4 and at most 16 MiB: 6 fails on the multiple, and
    // 16 MiB + 4 on the maximum alone.
    struct Case {
        uint64_t length;
        bool made;
    } const cases[] {
        {4, true}, {1000, true}, {16 * kMiB, true}, {0, false}, {6, false}, {16 * kMiB + 4, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        // Read again for each case, because buffers released by earlier cases stay in the account
        // until the frame ends.
        const uint64_t before = stats()[0];
        const uint64_t handle = api().createBuffer(context(), c.length);
        EXPECT_EQ(handle != 0, c.made);
        // Accounted in whole 4096-byte units.
        EXPECT_EQ(stats()[0] - before, c.made ? (c.length + 4095) / 4096 * 4096 : 0);
        SVMetalBufferSlice slice;
        if (c.made) {
            ASSERT_EQ(api().resolveBuffer(context(), handle, &slice), 1u);
            EXPECT_EQ(slice.length, c.length);
            EXPECT_EQ(slice.offset, 0u);
            // The slice reports the length asked for, while the GPU buffer behind it has the
            // rounded one: 1000 bytes are backed by 4096.
            EXPECT_EQ(frame.handles.buffer(slice.buffer)->length(), (c.length + 4095) / 4096 * 4096);
            EXPECT_EQ(api().releaseBuffer(context(), handle), 1u);
        }
    }
}

TEST_F(MetalResourceStorageTest, AnOwnerHoldsAtMost256BuffersAnd32MiB)
{
    // 256 buffers of 4 bytes take 256 x 4096 bytes = 1 MiB, far below the 32 MiB budget, so the
    // refusal that follows comes from the count.
    for (int i = 0; i < 256; ++i)
        ASSERT_NE(api().createBuffer(context(), 4), 0u) << i;
    EXPECT_EQ(api().createBuffer(context(), 4), 0u);
    EXPECT_EQ(frame.owner->bufferCount(), 256u);
    EXPECT_EQ(stats()[1], 256u);

    // A second instance starts with an empty budget although the first still holds its 256
    // buffers, which shows that the count is kept per owner.
    ModuleGpuFrame other(*device);
    frame.end();
    other.begin();
    const SVMetalResourceServices& services = other.api();
    // 16 MiB, then 16 MiB - 4096, then 4096 add up to exactly 32 MiB. The next 4 bytes would need
    // a whole 4096-byte unit, so they are refused.
    EXPECT_NE(services.createBuffer(&other.context, 16 * kMiB), 0u);
    EXPECT_NE(services.createBuffer(&other.context, 16 * kMiB - 4096), 0u);
    EXPECT_NE(services.createBuffer(&other.context, 4096), 0u);
    EXPECT_EQ(services.createBuffer(&other.context, 4), 0u);
    other.end();
}

TEST_F(MetalResourceStorageTest, BufferWritesStayInsideTheRequestedLength)
{
    const uint64_t handle = api().createBuffer(context(), 12);
    // As long as the longest write, so that only the storage's bounds decide.
    const uint8_t data[12] {};
    // Offset and length must be multiples of 4, the length must not be 0, and the end must lie
    // within the 12 bytes requested, not the 4096 allocated: offset 8 with length 8 ends at 16 and
    // is refused. In the last case offset plus length wraps round to 4, which a plain sum would
    // take as in range, so the check has to hold without overflow.
    struct Case {
        uint64_t offset, length;
        bool written;
    } const cases[] {{4, 8, true}, {0, 12, true}, {8, 8, false}, {2, 8, false}, {4, 6, false}, {12, 0, false},
        {UINT64_MAX - 3, 8, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offset);
        EXPECT_EQ(api().writeBuffer(context(), handle, c.offset, data, c.length), c.written ? 1u : 0u);
    }
    // A null source and a handle that was not issued are both refused with 0, even though the
    // range itself would fit.
    EXPECT_EQ(api().writeBuffer(context(), handle, 0, nullptr, 4), 0u);
    EXPECT_EQ(api().writeBuffer(context(), handle + 1000, 0, data, 4), 0u);
}

TEST_F(MetalResourceStorageTest, TextureDescriptionsAndBudgets)
{
    // Format 1 takes 4 bytes a texel and format 3 takes 8, so 2048 x 2048 needs 16 or 32 MiB.
    // Usage is a set of bits: 3 adds shader writing to reading, which the sRGB format 2 refuses,
    // while 5 leaves the write bit out and passes. Usage 0 and the unknown bit 8 are refused, and
    // a side may be at most 8192.
    struct Case {
        const char* what;
        SVMetalTextureDesc desc;
        bool made;
    } const cases[] {
        {"RGBA8 2048 x 2048 (16 MiB)", desc(2048, 2048), true},
        {"RGBA16F 4096 x 4096 (128 MiB)", desc(4096, 4096, 3), false},
        {"RGBA16F 2048 x 2048 (32 MiB)", desc(2048, 2048, 3), true},
        {"sRGB written by shaders", desc(4, 4, 2, 3), false},
        {"sRGB read", desc(4, 4, 2, 5), true},
        {"size field 24", {24, 4, 4, 1, 1}, false},
        {"format 7", desc(4, 4, 7), false},
        {"format 0", desc(4, 4, 0), false},
        {"usage 0", desc(4, 4, 1, 0), false},
        {"usage 8", desc(4, 4, 1, 8), false},
        {"8192 wide", desc(8192, 1, 6), true},
        {"8193 wide", desc(8193, 1, 6), false},
        {"no height", desc(4, 0), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const uint64_t handle = api().createTexture(context(), &c.desc);
        EXPECT_EQ(handle != 0, c.made);
        // After a refused creation the handle is 0; resolving it must fail and leave a width of 0
        // in the view.
        SVMetalTextureView view;
        EXPECT_EQ(api().resolveTexture(context(), handle, &view), c.made ? 1u : 0u);
        EXPECT_EQ(view.width, c.made ? c.desc.width : 0u);
        if (c.made) {
            EXPECT_EQ(view.format, c.desc.format);
            EXPECT_EQ(view.usage, c.desc.usage);
            EXPECT_EQ(view.allocatedBytes % 4096, 0u);
            const auto texture = frame.handles.texture(view.texture);
            ASSERT_TRUE(texture);
            // The GPU texture can be a render target whatever usage the description asked for.
            EXPECT_NE(texture->usage() & GPU::TextureUsage::RenderTarget, 0u);
            EXPECT_EQ(api().releaseTexture(context(), handle), 1u);
        }
    }
    EXPECT_EQ(api().createTexture(context(), nullptr), 0u);

    // Four 16 MiB textures fill an owner's 64 MiB; the fifth is refused.
    const SVMetalTextureDesc large = desc(2048, 2048);
    // The textures released in the loop above no longer count for the owner, or these four would
    // not fit: the 16 MiB and 32 MiB ones alone would leave room for just one.
    for (int i = 0; i < 4; ++i)
        ASSERT_NE(api().createTexture(context(), &large), 0u) << i;
    EXPECT_EQ(api().createTexture(context(), &large), 0u);
    EXPECT_EQ(frame.owner->textureBytes(), 64 * kMiB);
}

TEST_F(MetalResourceStorageTest, AnOwnerHoldsAtMost64Textures)
{
    // Textures this small stay far from the 64 MiB budget, so the 65th is refused for the count.
    const SVMetalTextureDesc tiny = desc(1, 1, 6);
    for (int i = 0; i < 64; ++i)
        ASSERT_NE(api().createTexture(context(), &tiny), 0u) << i;
    EXPECT_EQ(api().createTexture(context(), &tiny), 0u);
}

TEST_F(MetalResourceStorageTest, DeviceAccountStopsAt128MiB)
{
    // Four owners of 32 MiB each fill the device; a fifth can allocate nothing.
    frame.end();
    std::vector<std::unique_ptr<ModuleGpuFrame>> owners;
    for (int i = 0; i < 5; ++i) {
        owners.push_back(std::make_unique<ModuleGpuFrame>(*device));
        ModuleGpuFrame& next = *owners.back();
        next.begin();
        const SVMetalTextureDesc small = desc(4, 4);
        const bool room = i < 4;
        // The two buffers take 32 MiB - 4096 and the 4 x 4 texture one 4096-byte unit, so each
        // owner uses exactly 32 MiB, split so that buffers and textures are seen to share one
        // device account.
        EXPECT_EQ(next.api().createBuffer(&next.context, 16 * kMiB) != 0, room);
        EXPECT_EQ(next.api().createBuffer(&next.context, 16 * kMiB - 4096) != 0, room);
        EXPECT_EQ(next.api().createTexture(&next.context, &small) != 0, room);
        next.end();
    }
    EXPECT_EQ(stats()[0], 128 * kMiB);
    EXPECT_EQ(stats()[2], 4u);
}

TEST_F(MetalResourceStorageTest, ReleasedBuffersWaitInsideTheAccountForTheNextOfTheirSize)
{
    const auto cached = [&] { return MetalResourceStorage::cachedBufferBytes(*device); };
    const auto createAndRelease = [&](uint64_t length) {
        // The ASSERT sits in a lambda, so a failure leaves the lambda and not the whole test.
        ASSERT_EQ(api().releaseBuffer(context(), api().createBuffer(context(), length)), 1u) << length;
    };
    // Up to 32 MiB of released buffers wait once their frame completed; one 4096-byte buffer more does not.
    for (const uint64_t length : {16 * kMiB, 8 * kMiB, 8 * kMiB})
        createAndRelease(length);
    // Released buffers do not reach the cache while their frame is open, since its commands may
    // still use them.
    EXPECT_EQ(cached(), 0u);
    frame.end();
    EXPECT_EQ(stats()[0], 0u);
    EXPECT_EQ(stats()[1], 0u);
    EXPECT_EQ(cached(), 32 * kMiB);
    frame.begin();
    // The cache is full at 32 MiB, so this buffer is dropped when the frame completes instead of
    // pushing out an older one.
    createAndRelease(4096);
    frame.end();
    EXPECT_EQ(cached(), 32 * kMiB);

    // A buffer whose length rounds to a cached size takes one; another size makes a new buffer.
    frame.begin();
    // 8 MiB - 100 rounds up to 8 MiB and takes one of the two cached buffers of that size, leaving
    // 24 MiB. The 4096-byte request that follows finds no equal size and does not cut up a larger
    // one.
    const uint64_t same = api().createBuffer(context(), 8 * kMiB - 100);
    EXPECT_EQ(cached(), 24 * kMiB);
    const uint64_t other = api().createBuffer(context(), 4096);
    EXPECT_EQ(cached(), 24 * kMiB);
    EXPECT_EQ(stats()[0], 8 * kMiB + 4096);
    EXPECT_EQ(api().releaseBuffer(context(), same), 1u);
    frame.end();
    EXPECT_EQ(cached(), 32 * kMiB);
    frame.begin();
    EXPECT_EQ(api().releaseBuffer(context(), other), 1u);
    frame.end();

    // The cached bytes count against the device's 128 MiB and go first: four owners still fill it whole.
    std::vector<std::unique_ptr<ModuleGpuFrame>> owners;
    // The two cached 8 MiB buffers match neither size asked for here, so they can leave the cache
    // only by being dropped. Had they stayed, their 16 MiB would keep the fourth owner from
    // reaching the full 128 MiB.
    for (int i = 0; i < 4; ++i) {
        owners.push_back(std::make_unique<ModuleGpuFrame>(*device));
        ModuleGpuFrame& next = *owners.back();
        next.begin();
        const SVMetalTextureDesc small = desc(4, 4);
        EXPECT_NE(next.api().createBuffer(&next.context, 16 * kMiB), 0u) << i;
        EXPECT_NE(next.api().createBuffer(&next.context, 16 * kMiB - 4096), 0u) << i;
        EXPECT_NE(next.api().createTexture(&next.context, &small), 0u) << i;
        next.end();
    }
    EXPECT_EQ(stats()[0], 128 * kMiB);
    EXPECT_EQ(cached(), 0u);
    ModuleGpuFrame fifth(*device);
    fifth.begin();
    EXPECT_EQ(fifth.api().createBuffer(&fifth.context, 4), 0u);
    fifth.end();

    // Dropped owners' buffers wait too (as many as fit in 32 MiB), until the device is retired.
    owners.clear();
    EXPECT_EQ(stats()[0], 0u);
    // Which buffers are kept depends on the order they are dropped in. Two of 16 MiB give 32 MiB,
    // and two of 16 MiB - 4096 give 32 MiB - 8192, hence the range.
    EXPECT_GE(cached(), 32 * kMiB - 8192);
    EXPECT_LE(cached(), 32 * kMiB);
    MetalResourceStorage::retire(*device);
    EXPECT_EQ(cached(), 0u);
}

TEST_F(MetalResourceStorageTest, ACachedBufferStillHeldElsewhereIsNotReused)
{
    const auto cached = [&] { return MetalResourceStorage::cachedBufferBytes(*device); };
    // The frame's issuer keeps what it named, as a command buffer keeps what it binds.
    const uint64_t named = api().createBuffer(context(), 64);
    SVMetalBufferSlice slice;
    // Resolving is what makes the frame's handle table hold a reference to the buffer; that
    // reference outlasts the release and the end of the frame.
    ASSERT_EQ(api().resolveBuffer(context(), named, &slice), 1u);
    ASSERT_EQ(api().releaseBuffer(context(), named), 1u);
    frame.end();
    EXPECT_EQ(cached(), 4096u);
    frame.begin();
    // The size matches, but the cached buffer is still referenced, so a new one is made and the
    // cached bytes stay at 4096. Handing it out could let two users share one memory.
    ASSERT_NE(api().createBuffer(context(), 64), 0u);
    EXPECT_EQ(cached(), 4096u);
    // Dropping the last outside reference makes the cached buffer usable, and the next request of
    // its size takes it.
    frame.handles.buffers.clear();
    ASSERT_NE(api().createBuffer(context(), 64), 0u);
    EXPECT_EQ(cached(), 0u);
}

TEST_F(MetalResourceStorageTest, TextureWritesCheckRowsAndRegion)
{
    const SVMetalTextureDesc d = desc(4, 4);
    const uint64_t handle = api().createTexture(context(), &d);
    std::vector<uint8_t> pixels(1024);
    // Texels are 4 bytes here. The last row needs only its own texels, not a full pitch: 3 rows of
    // 2 texels at pitch 20 need 2 x 20 + 8 = 48 bytes, and 47 is refused. In the overflow case 3 x
    // (2^63 - 1) + 4 does not fit in 64 bits; wrapped, it would be 2^63 + 1, which is below the
    // length given and would pass.
    struct Case {
        const char* what;
        SVMetalTextureRegion region;
        uint64_t bytesPerRow, length;
        bool written;
    } const cases[] {
        {"whole texture", {0, 0, 4, 4}, 16, 64, true},
        {"padded rows, exact length", {1, 1, 2, 3}, 20, 2 * 20 + 8, true},
        {"length one byte short", {1, 1, 2, 3}, 20, 2 * 20 + 7, false},
        {"rows narrower than the region", {0, 0, 4, 1}, 15, 64, false},
        {"past the right edge", {3, 0, 2, 1}, 8, 8, false},
        {"past the bottom", {0, 3, 1, 2}, 4, 8, false},
        {"empty", {0, 0, 0, 1}, 4, 4, false},
        {"overflowing row pitch", {0, 0, 1, 4}, UINT64_MAX / 2, UINT64_MAX, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(api().writeTexture(context(), handle, c.region, pixels.data(), c.bytesPerRow, c.length),
            c.written ? 1u : 0u);
    }
}

TEST_F(MetalResourceStorageTest, RetiredDeviceOnlyReleases)
{
    const uint64_t buffer = api().createBuffer(context(), 64);
    const SVMetalTextureDesc d = desc(4, 4);
    const uint64_t texture = api().createTexture(context(), &d);
    // Retiring makes resolving and creating fail, but releasing must go on working so that owners
    // can still give back what they hold.
    MetalResourceStorage::retire(*device);
    SVMetalBufferSlice slice;
    EXPECT_EQ(api().resolveBuffer(context(), buffer, &slice), 0u);
    EXPECT_EQ(api().createBuffer(context(), 64), 0u);
    EXPECT_EQ(api().releaseBuffer(context(), buffer), 1u);
    EXPECT_EQ(api().releaseTexture(context(), texture), 1u);
    frame.end();
    // The device's account stays whole across the new budget.
    ModuleGpuFrame later(*device);
    later.begin();
    EXPECT_NE(later.api().createBuffer(&later.context, 64), 0u);
    later.end();
    EXPECT_EQ(stats()[0], 4096u);
    EXPECT_EQ(stats()[1], 1u);
}

TEST_F(MetalResourceStorageTest, HandlesAreNeverReused)
{
    const SVMetalTextureDesc d = desc(4, 4);
    const uint64_t texture = api().createTexture(context(), &d);
    ASSERT_EQ(api().releaseTexture(context(), texture), 1u);
    const uint64_t buffer = api().createBuffer(context(), 4);
    // Buffers and textures draw handles from one rising sequence, so a stale texture handle cannot
    // come to name a buffer made later.
    EXPECT_GT(buffer, texture);
    // Handles are the owner's: a second instance cannot use them.
    frame.end();
    ModuleGpuFrame other(*device);
    other.begin();
    SVMetalBufferSlice slice;
    EXPECT_EQ(other.api().resolveBuffer(&other.context, buffer, &slice), 0u);
    EXPECT_EQ(other.api().releaseBuffer(&other.context, buffer), 0u);
    other.end();
}

TEST_F(MetalResourceStorageTest, ReleasedBuffersLiveUntilTheirFrameCompletes)
{
    const uint64_t handle = api().createBuffer(context(), 64);
    SVMetalBufferSlice slice;
    ASSERT_EQ(api().resolveBuffer(context(), handle, &slice), 1u);
    ASSERT_EQ(api().releaseBuffer(context(), handle), 1u);
    // A release takes the buffer off the owner's count at once, but the device keeps counting its
    // 4096 bytes until the frame that may use it has completed.
    EXPECT_EQ(frame.owner->bufferCount(), 0u);
    EXPECT_EQ(stats()[0], 4096u);
    frame.end();
    EXPECT_EQ(stats()[0], 0u);
    EXPECT_EQ(stats()[1], 0u);
}

TEST_F(MetalResourceStorageTest, BuffersNeedACommandBufferThatTakesAnEncoder)
{
    // The zero fill is the frame's work: with another encoder open, nothing is made or counted.
    GPU::BlitCommandEncoder* open = frame.commandBuffer->blitCommandEncoder();
    ASSERT_NE(open, nullptr);
    EXPECT_EQ(api().createBuffer(context(), 64), 0u);
    EXPECT_EQ(stats()[0], 0u);
    EXPECT_EQ(frame.owner->bufferCount(), 0u);
    // The refusal leaves nothing behind: once the other encoder is closed, the same request
    // succeeds in the same frame.
    open->endEncoding();
    EXPECT_NE(api().createBuffer(context(), 64), 0u);
    EXPECT_EQ(stats()[0], 4096u);
}

// Read-backs and publications on the GL device, for the values of a module entity.
class ModuleReadBackTest : public GPU::Test::GPUTest {
protected:
    // Decides which data names ModuleRenderData takes while these tests run; all others are
    // refused.
    static bool acceptsGlow(const char* name, uint64_t) { return std::strcmp(name, "fx.glow") == 0; }

    void SetUp() override
    {
        GPUTest::SetUp();
        // Without a device the members below stay unset.
        if (!ctx.device)
            return;
        // The hook is shared by the whole process, so the one it replaces is kept and put back in
        // TearDown.
        previous = ModuleRenderData::setAcceptsData(&acceptsGlow);
        const uint8_t value = 1;
        // The owner handle, the name and the 7 together identify the value. The packet below and
        // read() use the same handle and 7, which is how a result published by the frame finds its
        // way back.
        ASSERT_TRUE(ModuleRenderData::api()->writeValue(owner.handle, "fx.glow", 7, 3, &value, 1));
        frame = std::make_unique<ModuleGpuFrame>(*ctx.device);
        frame->sceneId = owner.scene.getUUID().value();
        // The sole packet, so index 0 is the one valid packet number in the calls below.
        frame->packets.push_back({sizeof(SVRenderPacket), 3, owner.handle, 7, &value, 1});
        frame->begin();
    }
    void TearDown() override
    {
        frame.reset();
        ModuleRenderData::forgetScene(owner.scene.getUUID().value());
        ModuleRenderData::setAcceptsData(previous);
    }
    // Called without a destination it reports just the state. The info is zeroed first, so a
    // failed lookup reads as state 0.
    SVRenderResultInfo read(void* to = nullptr, size_t capacity = 0)
    {
        SVRenderResultInfo info {};
        ModuleRenderData::resultsAPI()->readResult(owner.handle, "fx.glow", 7, &info, to, capacity);
        return info;
    }

    ModuleRenderData::AcceptsData previous = nullptr;
    ModuleHost::ExecutionScope execution;
    SlotFrame::Owner owner;
    std::unique_ptr<ModuleGpuFrame> frame;
};

TEST_F(ModuleReadBackTest, BufferReadBackArrivesWhenTheFrameCompletes)
{
    const SVMetalResourceServices& api = frame->api();
    // 4 bytes more than the 256 KiB limit on a read-back, so that the case one step over the limit
    // still lies inside the buffer and fails for its length alone.
    const uint64_t buffer = api.createBuffer(&frame->context, 262148);
    const uint32_t values[4] {1, 2, 3, 4};
    ASSERT_EQ(api.writeBuffer(&frame->context, buffer, 8, values, sizeof values), 1u);
    // A refused read-back returns ticket 0. Key 0 is not allowed, the packet must be in the
    // frame's list, and the offset must be a multiple of 4. Offset 262144 plus 8 ends at 262152,
    // past the 262148 bytes of the buffer.
    struct Case {
        const char* what;
        uint64_t offset, length;
        uint32_t packet, key;
        bool ticket;
    } const cases[] {
        {"256 KiB", 0, 262144, 0, 9, true},
        {"256 KiB and 4 bytes", 0, 262148, 0, 9, false},
        {"key 0", 0, 16, 0, 0, false},
        {"packet past the list", 0, 16, 1, 9, false},
        {"past the buffer", 262144, 8, 0, 9, false},
        {"unaligned", 2, 16, 0, 9, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(
            api.readBuffer(&frame->context, buffer, c.offset, c.length, c.packet, c.key) != 0, c.ticket);
    }
    // The first case above already asked for a result under packet 0 and key 9. This later request
    // replaces it, as the ticket compared below shows. It reads the 16 bytes written at offset 8.
    const uint64_t ticket = api.readBuffer(&frame->context, buffer, 8, 16, 0, 9);
    ASSERT_NE(ticket, 0u);
    // Pending from the moment it is published; read by the module outside the encode scope.
    frame->scope.reset();
    EXPECT_EQ(read().state, 1u);
    frame->end();
    uint32_t back[4] {};
    const SVRenderResultInfo info = read(back, sizeof back);
    EXPECT_EQ(info.state, 2u);
    EXPECT_EQ(info.ticket, ticket);
    // For a read-back the format field carries the key that was passed in, here 9.
    EXPECT_EQ(info.format, 9u);
    EXPECT_EQ(std::memcmp(back, values, sizeof back), 0);
}

TEST_F(ModuleReadBackTest, NewBuffersReadAsZerosWhereAnOldOneWas)
{
    // The released buffer's memory is free for the next one of its size once its frame completed.
    const SVMetalResourceServices& api = frame->api();
    const uint64_t old = api.createBuffer(&frame->context, 4096);
    const std::vector<uint32_t> pattern(1024, 0xabababab);
    ASSERT_EQ(api.writeBuffer(&frame->context, old, 0, pattern.data(), 4096), 1u);
    ASSERT_EQ(api.releaseBuffer(&frame->context, old), 1u);
    // The device is not this test's own, so the cached bytes are compared with a starting value
    // and not with fixed numbers.
    const uint64_t cachedBefore = MetalResourceStorage::cachedBufferBytes(*ctx.device);
    frame->end();
    // The account kept the old buffer, and the new one is that very buffer.
    EXPECT_EQ(MetalResourceStorage::cachedBufferBytes(*ctx.device), cachedBefore + 4096);
    frame->begin();
    const uint64_t fresh = api.createBuffer(&frame->context, 4096);
    EXPECT_EQ(MetalResourceStorage::cachedBufferBytes(*ctx.device), cachedBefore);
    // Nothing is written to the new buffer, so whatever comes back is what creation left there:
    // zeros, or the old 0xabababab if the fill were skipped.
    ASSERT_NE(api.readBuffer(&frame->context, fresh, 0, 4096, 0, 9), 0u);
    frame->end();
    // Filled with ones so that a read-back that delivers nothing cannot pass for zeros.
    std::vector<uint32_t> back(1024, 1);
    EXPECT_EQ(read(back.data(), 4096).state, 2u);
    EXPECT_EQ(std::count(back.begin(), back.end(), 0u), 1024);
}

TEST_F(ModuleReadBackTest, TextureReadBackAndPublication)
{
    const SVMetalResourceServices& api = frame->api();
    // One column wider than 256, so that a region inside the texture can still exceed the 256 KiB
    // limit: 256 x 256 x 4 is exactly 262144 bytes, while 257 x 256 x 4 is 263168 and is refused.
    // The region at x = 200 with width 64 ends at 264, past the edge.
    const SVMetalTextureDesc d = desc(257, 256, 1, 1);
    const uint64_t texture = api.createTexture(&frame->context, &d);
    ASSERT_NE(texture, 0u);
    std::vector<uint8_t> pixels(4 * 4 * 4);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = uint8_t(i);
    ASSERT_EQ(api.writeTexture(&frame->context, texture, {1, 2, 4, 4}, pixels.data(), 16, pixels.size()), 1u);
    EXPECT_NE(api.readTexture(&frame->context, texture, {0, 0, 256, 256}, 0, 9), 0u);
    EXPECT_EQ(api.readTexture(&frame->context, texture, {0, 0, 257, 256}, 0, 9), 0u);
    EXPECT_EQ(api.readTexture(&frame->context, texture, {200, 0, 64, 1}, 0, 9), 0u);
    // Same packet and key as the large region above, so this result is the one read() returns.
    const uint64_t ticket = api.readTexture(&frame->context, texture, {1, 2, 4, 4}, 0, 9);
    ASSERT_NE(ticket, 0u);
    frame->end();
    std::vector<uint8_t> back(pixels.size());
    const SVRenderResultInfo info = read(back.data(), back.size());
    EXPECT_EQ(info.state, 2u);
    EXPECT_EQ(info.byteSize, 64u);
    EXPECT_EQ(back, pixels);

    // Publishing copies the texture into an engine texture that outlives the module's release.
    frame->begin();
    const uint64_t published = api.publishTexture(&frame->context, texture, 0, 12);
    ASSERT_NE(published, 0u);
    ASSERT_EQ(api.releaseTexture(&frame->context, texture), 1u);
    SVTexturePublicationInfo publication {};
    // While the encode scope is open the publication is not visible and its state is 0. Closing
    // the scope makes it pending with state 1, still without a texture, and completing the frame
    // delivers the texture.
    EXPECT_FALSE(ModuleRenderData::textureResult(owner.handle, "fx.glow", 7, 12, &publication));
    EXPECT_EQ(publication.state, 0u);
    frame->scope.reset();
    EXPECT_FALSE(ModuleRenderData::textureResult(owner.handle, "fx.glow", 7, 12, &publication));
    EXPECT_EQ(publication.state, 1u);
    frame->end();
    const auto engine = ModuleRenderData::textureResult(owner.handle, "fx.glow", 7, 12, &publication);
    ASSERT_TRUE(engine);
    EXPECT_EQ(publication.ticket, published);
    EXPECT_EQ(publication.textureFormat, 1u);
    EXPECT_EQ(publication.width, 257u);
    EXPECT_EQ(publication.height, 256u);
    EXPECT_EQ(publication.allocationBytes % 4096, 0u);
    EXPECT_EQ(engine->srgb, 0);
    // The pixels were written from x = 1, y = 2, so texel (2, 2) is the second of the first row,
    // and its first byte is pixels[4], which is 4.
    EXPECT_EQ(GPU::Test::readTexel(engine->handle, 2, 2)[0], pixels[4]);
    const auto account = MetalResourceStorage::statistics(*ctx.device);
    EXPECT_GE(account[2], 1u);
}

TEST_F(ModuleReadBackTest, PublishingNeedsShaderRead)
{
    // Usage 2 lacks the shader-read bit. Such a texture can be created, but publishing it returns
    // 0.
    const SVMetalTextureDesc d = desc(4, 4, 1, 2);
    const uint64_t texture = frame->api().createTexture(&frame->context, &d);
    ASSERT_NE(texture, 0u);
    EXPECT_EQ(frame->api().publishTexture(&frame->context, texture, 0, 12), 0u);
}

} // namespace
