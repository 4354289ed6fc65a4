/*
 * Exercises the per-frame GPU memory and resource calls offered to modules, on a no-op device that
 * needs no graphics hardware. A test opens a frame with begin, calls the service table with that
 * frame's context, and closes it with end, which finishes the frame's lease and gives its pages
 * back to the device's pool. What happened is read from the recorded handles, the returned slices
 * and the pool's counters. Calls succeed only while an encode scope for their context is the
 * current one, so the order of begin, scopes and end is part of what is tested.
 */
#include "Rendering/ModuleGpuFrame.h"

#include "Modules/Host/ModuleHost.h"
#include "Modules/Services/Rendering/ModuleTextures.h"
#include "Modules/SlotFrame.h"
#include "Rendering/Resources/ModuleGpuTable.h"
#include "Rendering/Textures/Texture2D.h"
#include "Support/RenderingTestHelpers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

using namespace Solvarin;
using Solvarin::Test::ModuleGpuFrame;

namespace {

using Solvarin::Testing::kKiB;
using Solvarin::Testing::kMiB;

// Each test gets a device of its own, so pools and budgets start empty; its release retires them.
class MetalFrameResourcesTest : public testing::Test {
protected:
    // The destructor body runs while the members still exist, so the device is valid for both
    // calls.
    ~MetalFrameResourcesTest() override
    {
        MetalResourceStorage::retire(*device);
        MetalFrameResources::retire(*device);
    }
    // Fills the data with 0x5A so that a test can recognise the copied bytes in the page. Without
    // an out pointer the slice is dropped and only the result, 1 or 0, is of interest.
    uint32_t reserve(uint64_t length, uint32_t alignment = 1, SVMetalBufferSlice* out = nullptr)
    {
        SVMetalBufferSlice slice;
        std::vector<uint8_t> data(length, 0x5A);
        return frame.api().reserveTransient(
            &frame.context, data.data(), length, alignment, out ? out : &slice);
    }
    uint64_t stat(size_t index) { return MetalFrameResources::statistics(*device)[index]; }
    // Indexes into the statistics array, so the order here has to follow the order of that array.
    enum { Reused, Created, Total, Free, Leases };

    // Declared before the frame, which is built from it and must be destroyed first.
    GPU::Ref<GPU::Device> device = GPU::Device::createNoopDevice();
    ModuleGpuFrame frame {*device};
};

TEST_F(MetalFrameResourcesTest, AlignmentsBelow256ActAs256)
{
    // The second offset is 100 rounded up to the larger of 256 and the alignment: 256 for 1, 16
    // and 256, and 4096 for 4096. Not a power of two (3), zero, and anything past 4096 (8192) are
    // refused.
    struct Case {
        uint32_t alignment;
        bool done;
        uint64_t secondOffset;
    } const cases[] {{1, true, 256}, {16, true, 256}, {256, true, 256}, {4096, true, 4096}, {3, false, 0},
        {0, false, 0}, {8192, false, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.alignment);
        frame.begin();
        SVMetalBufferSlice first, second;
        EXPECT_EQ(reserve(100, c.alignment, &first), c.done ? 1u : 0u);
        EXPECT_EQ(reserve(100, c.alignment, &second), c.done ? 1u : 0u);
        // Holds for refused rows too, since a refused call leaves a zeroed slice. That is also why
        // the two buffers compare equal below in those rows.
        EXPECT_EQ(first.offset, 0u);
        EXPECT_EQ(second.offset, c.secondOffset);
        EXPECT_EQ(second.length, c.done ? 100u : 0u);
        // One page serves both, under one handle for the whole page.
        EXPECT_EQ(first.buffer, second.buffer);
        if (c.done) {
            const auto page = frame.handles.buffer(second.buffer);
            ASSERT_TRUE(page);
            // Handles count from 1, so the entry of a handle is at handle - 1.
            EXPECT_EQ(frame.handles.ranges[second.buffer - 1].offset, 0u);
            EXPECT_EQ(frame.handles.ranges[second.buffer - 1].length, page->length());
            EXPECT_EQ(page->length(), 256 * kKiB);
            // Looks at the last of the 100 bytes, which shows that the whole second reservation
            // was copied to its offset.
            EXPECT_EQ(static_cast<uint8_t*>(page->contents())[second.offset + 99], 0x5A);
        }
        frame.end();
    }
}

TEST_F(MetalFrameResourcesTest, PagesAreSizedByRequestAndReusedByBestFit)
{
    frame.begin();
    SVMetalBufferSlice small, large;
    ASSERT_EQ(reserve(100, 1, &small), 1u);
    ASSERT_EQ(reserve(300 * kKiB, 1, &large), 1u);
    // The large request does not fit the last page: a page of its own, 300 KiB rounded to 4096.
    EXPECT_EQ(large.offset, 0u);
    EXPECT_EQ(frame.handles.buffer(large.buffer)->length(), 300 * kKiB);
    EXPECT_EQ(stat(Created), 2u);
    // The small request opened a standard page of 256 KiB and the large one a page of 300 KiB,
    // together 556 KiB. Both belong to the one lease of this frame.
    EXPECT_EQ(stat(Total), 556 * kKiB);
    EXPECT_EQ(stat(Leases), 1u);
    frame.end();
    EXPECT_EQ(stat(Free), 556 * kKiB);
    EXPECT_EQ(stat(Leases), 0u);

    frame.begin();
    SVMetalBufferSlice reused;
    // 200 KiB would fit either free page. The smaller one, 256 KiB, is taken, which leaves the 300
    // KiB page for requests that need it.
    ASSERT_EQ(reserve(200 * kKiB, 1, &reused), 1u);
    EXPECT_EQ(frame.handles.buffer(reused.buffer)->length(), 256 * kKiB);
    EXPECT_EQ(stat(Reused), 1u);
    EXPECT_EQ(stat(Created), 2u);
    EXPECT_EQ(stat(Free), 300 * kKiB);
    frame.end();
}

TEST_F(MetalFrameResourcesTest, LeaseLimitsOfOneFrame)
{
    frame.begin();
    // Even at 256 bytes apiece, 4096 reservations take up only 1 MiB, so the refusal that follows
    // comes from the limit on their number and not from the 16 MiB limit.
    for (int i = 0; i < 4096; ++i)
        ASSERT_EQ(reserve(4), 1u) << i;
    EXPECT_EQ(reserve(4), 0u);
    frame.end();

    frame.begin();
    // A single request may use the whole 16 MiB of a frame; after that not even one byte is left.
    EXPECT_EQ(reserve(16 * kMiB), 1u);
    EXPECT_EQ(reserve(1), 0u);
    frame.end();
    frame.begin();
    EXPECT_EQ(reserve(16 * kMiB + 1), 0u);
    EXPECT_EQ(reserve(0), 0u);
    frame.end();

    // The 16 MiB hold on a page with room left: exactly 16 MiB passes, one byte more does not.
    frame.begin();
    EXPECT_EQ(reserve(7836), 1u);
    // This is 16769280 bytes, and 7836 + 16769280 + 100 = 16777216, exactly 16 MiB. Its page is
    // rounded up to 4096, which leaves 3840 bytes, so the next request is stopped by the limit and
    // not for lack of room.
    EXPECT_EQ(reserve(16 * kMiB - 8192 + 256), 1u);
    EXPECT_EQ(reserve(101), 0u);
    // Passing right after the refusal shows that a refused request is not charged to the frame.
    EXPECT_EQ(reserve(100), 1u);
    frame.end();
}

TEST_F(MetalFrameResourcesTest, EveryScopeNamesTheSharedPageWithItsOwnHandle)
{
    // Scopes of one frame share its lease and its last page; a handle is only good for the call that got it.
    // Issuers numbered apart tell the calls' handles apart.
    frame.handles.buffers.resize(10);
    frame.handles.ranges.resize(10);
    frame.begin();
    SVMetalBufferSlice before, inner, after, next;
    ASSERT_EQ(reserve(16, 1, &before), 1u);
    EXPECT_EQ(before.buffer, 11u);
    {
        Solvarin::Test::RecordingHandles nestedHandles;
        nestedHandles.buffers.resize(20);
        nestedHandles.ranges.resize(20);
        MetalFrameResources::FrameObjects objects;
        objects.commandBuffer = frame.commandBuffer.get();
        objects.handles = &nestedHandles;
        // A copy, because a scope belongs to the context it was opened with, and the nested call
        // must be told apart from the frame's own.
        SVMetalFrameContext nestedContext = frame.context;
        MetalFrameResources::EncodeScope nested(
            *device, &nestedContext, frame.lease, frame.owner, "fx.glow", objects);
        // Both reservations land on the same page, so the scope gets one handle, 21, and uses it
        // again for the second.
        for (int i = 0; i < 2; ++i) {
            ASSERT_EQ(frame.api().reserveTransient(&nestedContext, "abcd", 4, 1, &inner), 1u);
            EXPECT_EQ(inner.buffer, 21u);
        }
        EXPECT_EQ(nestedHandles.buffer(21), frame.handles.buffer(11));
        // The frame took offset 0 and the nested calls 256 and 512: the position in the page moves
        // on across scopes.
        EXPECT_EQ(inner.offset, 512u);
        // The frame's context is not the current one while the nested scope is open.
        EXPECT_EQ(reserve(16, 1, &after), 0u);
    }
    // Closing the nested scope makes the frame's context current again, with its earlier handle
    // 11. The refused call in between took no space, so the offset is 768, right after 512.
    ASSERT_EQ(reserve(16, 1, &after), 1u);
    EXPECT_EQ(after.buffer, 11u);
    EXPECT_EQ(after.offset, 768u);

    // A scope opened in the same place after the first closed is another call, with handles of its own.
    Solvarin::Test::RecordingHandles laterHandles;
    laterHandles.buffers.resize(30);
    laterHandles.ranges.resize(30);
    MetalFrameResources::FrameObjects objects;
    objects.commandBuffer = frame.commandBuffer.get();
    objects.handles = &laterHandles;
    frame.scope.reset();
    // Same context, lease and owner as before; only the recorder is new. The handle is therefore
    // 31, while the page and its next offset, 1024, carry on from the closed scope.
    frame.scope.emplace(*device, &frame.context, frame.lease, frame.owner, "fx.glow", objects);
    ASSERT_EQ(reserve(16, 1, &next), 1u);
    EXPECT_EQ(next.buffer, 31u);
    EXPECT_EQ(next.offset, 1024u);
    EXPECT_EQ(laterHandles.buffer(31), frame.handles.buffer(11));
    frame.end();
}

TEST_F(MetalFrameResourcesTest, DevicePoolStopsAt128MiBAndEvictsFreePages)
{
    // Eight frames in flight with 64 whole pages each fill the pool; a ninth gets no page.
    std::vector<std::unique_ptr<ModuleGpuFrame>> inFlight;
    // Exactly one standard page, so each reservation uses up a page of its own.
    std::vector<uint8_t> data(256 * kKiB);
    for (int i = 0; i < 9; ++i) {
        inFlight.push_back(std::make_unique<ModuleGpuFrame>(*device));
        ModuleGpuFrame& held = *inFlight.back();
        held.begin();
        SVMetalBufferSlice slice;
        // 64 pages of 256 KiB are 16 MiB, the most one frame may take, and eight such frames make
        // 128 MiB. The ninth frame has its own allowance untouched, so its refusal comes from the
        // pool.
        for (int page = 0; page < (i < 8 ? 64 : 1); ++page)
            EXPECT_EQ(held.api().reserveTransient(&held.context, data.data(), data.size(), 1, &slice),
                i < 8 ? 1u : 0u);
        // Closes the scope so that the next frame can open its own, but leaves the lease
        // unfinished. The pages stay in use until end is called further down.
        held.scope.reset();
    }
    EXPECT_EQ(stat(Total), 128 * kMiB);
    EXPECT_EQ(stat(Created), 512u);
    for (auto& held : inFlight)
        held->end();
    EXPECT_EQ(stat(Free), 128 * kMiB);
    // No free page is large enough: the newest free pages go to make room for a new one.
    frame.begin();
    EXPECT_EQ(reserve(300 * kKiB), 1u);
    // Two pages of 256 KiB have to go, because one would free less than the 300 KiB needed. The
    // total falls by 512 KiB and rises by 300 KiB.
    EXPECT_EQ(stat(Total), 128 * kMiB - 512 * kKiB + 300 * kKiB);
    EXPECT_EQ(stat(Free), 128 * kMiB - 512 * kKiB);
    frame.end();
}

TEST_F(MetalFrameResourcesTest, RetiredPoolKeepsOnlyTheLastPageOfALeaseInFlight)
{
    frame.begin();
    ASSERT_EQ(reserve(100), 1u);
    // Retired while the frame is still open, so its lease outlives the pool it was filled from.
    MetalFrameResources::retire(*device);
    EXPECT_EQ(reserve(100), 1u);
    // The 100 bytes before this still fit the page the lease already holds. This request would
    // need a new page, which a retired pool does not give.
    EXPECT_EQ(reserve(300 * kKiB), 0u);
    frame.end();
    // A first use afterwards makes a new pool, which has none of the old pages.
    EXPECT_EQ(stat(Total), 0u);
    frame.begin();
    EXPECT_EQ(reserve(300 * kKiB), 1u);
    EXPECT_EQ(stat(Created), 1u);
    EXPECT_EQ(stat(Reused), 0u);
    frame.end();
    EXPECT_EQ(stat(Free), 300 * kKiB);
}

TEST_F(MetalFrameResourcesTest, PinsHoldUpTo4096AllocationsOnce)
{
    frame.begin();
    MetalFrameResources::EncodeScope& scope = *frame.scope;
    std::vector<std::shared_ptr<MetalResourceStorage::Allocation>> held;
    // Fills the frame's pins to the limit. The vector keeps a reference to each allocation so that
    // they stay distinct objects.
    for (int i = 0; i < 4096; ++i) {
        held.push_back(std::make_shared<MetalResourceStorage::Allocation>());
        ASSERT_TRUE(MetalFrameResources::pin(scope, held.back()));
    }
    // An allocation that is already pinned takes no further place, so it passes at the limit,
    // while a new one is refused.
    EXPECT_TRUE(MetalFrameResources::pin(scope, held.front()));
    EXPECT_FALSE(MetalFrameResources::pin(scope, std::make_shared<MetalResourceStorage::Allocation>()));
    std::weak_ptr<MetalResourceStorage::Allocation> watched = held.front();
    // Drops the test's own references. From here only the pin keeps the first allocation alive,
    // until the frame ends.
    held.clear();
    EXPECT_FALSE(watched.expired());
    frame.end();
    EXPECT_TRUE(watched.expired());
    // A finished lease takes no more pins, although nearly all its places are free again: nothing
    // would be left to release them.
    EXPECT_FALSE(frame.lease->pin(std::make_shared<MetalResourceStorage::Allocation>()));
}

TEST_F(MetalFrameResourcesTest, UploadRowsPacksRowsAtThePitch)
{
    frame.begin();
    // Two rows of 3 bytes at a stride of 4; the 0xEE bytes are padding between the rows and not
    // part of them.
    const uint8_t rows[] {1, 2, 3, 0xEE, 4, 5, 6, 0xEE};
    SVMetalBufferSlice slice;
    GPU::Ref<GPU::Buffer> page;
    ASSERT_TRUE(MetalFrameResources::uploadRows(*frame.scope, rows, 3, 4, 2, 256, slice, &page));
    // Two rows at a pitch of 256 take 512 bytes. The second row is read from source byte 4 and
    // written at byte 256 of the slice.
    EXPECT_EQ(slice.length, 512u);
    const auto* staged = static_cast<const uint8_t*>(page->contents()) + slice.offset;
    EXPECT_EQ(std::memcmp(staged, rows, 3), 0);
    EXPECT_EQ(std::memcmp(staged + 256, rows + 4, 3), 0);
    // Refused because a row of 5 bytes is longer than the source stride of 4; the call after it
    // fails because a pitch of 2 cannot hold 3 bytes.
    EXPECT_FALSE(MetalFrameResources::uploadRows(*frame.scope, rows, 5, 4, 2, 256, slice));
    EXPECT_FALSE(MetalFrameResources::uploadRows(*frame.scope, rows, 3, 4, 2, 2, slice));
    frame.end();
}

TEST_F(MetalFrameResourcesTest, EverySlotFailsOutsideItsScope)
{
    const SVMetalResourceServices& api = frame.api();
    const uint8_t data[16] {};
    SVMetalTextureDesc desc {sizeof desc, 4, 4, 1, 1};
    const SVMetalTextureRegion region {0, 0, 1, 1};
    // Large enough for the biggest of the three out records, 40 bytes. The typed pointers below
    // all refer to this one buffer, which lets a single loop check how much each slot cleared.
    std::vector<uint8_t> out(40);
    auto* slice = reinterpret_cast<SVMetalBufferSlice*>(out.data());
    auto* view = reinterpret_cast<SVMetalTextureView*>(out.data());
    auto* sampled = reinterpret_cast<SVMetalSampledTextureView*>(out.data());
    struct Slot {
        const char* name;
        size_t cleared; // bytes of the out record the slot clears
        // The wide return type takes both the status results and the handles, and 0 means failure
        // for either.
        std::function<uint64_t(const SVMetalFrameContext*)> call;
    };
    const std::vector<Slot> slots {
        {"reserveTransient", 24, [&](auto* c) { return api.reserveTransient(c, data, 16, 4, slice); }},
        {"createBuffer", 0, [&](auto* c) { return api.createBuffer(c, 16); }},
        {"resolveBuffer", 24, [&](auto* c) { return api.resolveBuffer(c, 1, slice); }},
        {"writeBuffer", 0, [&](auto* c) { return api.writeBuffer(c, 1, 0, data, 4); }},
        {"releaseBuffer", 0, [&](auto* c) { return api.releaseBuffer(c, 1); }},
        {"createTexture", 0, [&](auto* c) { return api.createTexture(c, &desc); }},
        {"resolveTexture", 32, [&](auto* c) { return api.resolveTexture(c, 2, view); }},
        {"writeTexture", 0, [&](auto* c) { return api.writeTexture(c, 2, region, data, 4, 4); }},
        {"releaseTexture", 0, [&](auto* c) { return api.releaseTexture(c, 2); }},
        {"readBuffer", 0, [&](auto* c) { return api.readBuffer(c, 1, 0, 4, 0, 1); }},
        {"readTexture", 0, [&](auto* c) { return api.readTexture(c, 2, region, 0, 1); }},
        {"sampleTexture", 40, [&](auto* c) { return api.sampleTexture(c, 0, 1, sampled); }},
        {"publishTexture", 0, [&](auto* c) { return api.publishTexture(c, 2, 0, 1); }},
    };
    // A context with a proper size that no scope was opened for, so only its identity can cause
    // the refusal.
    SVMetalFrameContext other {};
    other.size = sizeof other;
    frame.begin();
    for (const Slot& slot : slots) {
        SCOPED_TRACE(slot.name);
        const SVMetalFrameContext* foreign[] {&other, nullptr};
        for (const SVMetalFrameContext* context : foreign) {
            // Starts from nonzero bytes so that clearing is visible. Slots with a count of 0 pass
            // the check on an empty range.
            std::fill(out.begin(), out.end(), 0xAB);
            EXPECT_EQ(slot.call(context), 0u);
            EXPECT_TRUE(
                std::all_of(out.begin(), out.begin() + slot.cleared, [](uint8_t b) { return b == 0; }));
        }
    }
    frame.end();
    // The context that was valid inside the frame is refused once the frame has ended.
    for (const Slot& slot : slots) {
        SCOPED_TRACE(slot.name);
        EXPECT_EQ(slot.call(&frame.context), 0u);
    }
    // None of the refused calls took a page from the pool.
    EXPECT_EQ(stat(Total), 0u);
}

TEST_F(MetalFrameResourcesTest, WithoutAnIssuerTheGpuTableScopeNamesTheObjects)
{
    ModuleGpuHandles& handles = ModuleGpuHandles::shared();
    // The handle table is shared, so a new owner keeps the count of live handles at the end
    // limited to this test.
    const uint64_t owner = handles.newOwner();
    const GPU::Ref<GPU::CommandBuffer> commandBuffer = frame.queue->commandBuffer();
    const auto color
        = device->newTexture(GPU::TextureDescriptor::texture2D(GPU::PixelFormat::RGBA8Unorm, 8, 8, false));
    SVMetalFrameContext context {};
    context.size = sizeof context;
    // Starts null and is filled in by the encode scope, which takes it by reference. It outlives
    // both scopes, as a real frame's lease lasts until the GPU is done.
    std::shared_ptr<MetalFrameResources::Lease> lease;
    {
        // Has to be open before the encode scope, which finds its command buffer and handle table
        // through it when no frame objects are given. Being declared first, it also closes last.
        ModuleGpuTable::CallScope call(handles, owner, *device, &context, commandBuffer);
        context.colorTexture = call.frameTexture(color);
        MetalFrameResources::EncodeScope scope(*device, &context, lease, nullptr, "fx.glow");
        EXPECT_EQ(scope.commandBuffer(), commandBuffer.get());
        EXPECT_TRUE(scope.frameTarget(color.get()));
        SVMetalBufferSlice first, second;
        ASSERT_EQ(frame.api().reserveTransient(&context, "abcd", 4, 1, &first), 1u);
        ASSERT_EQ(frame.api().reserveTransient(&context, "efgh", 4, 1, &second), 1u);
        // The handle names the page; the slices say where in it.
        const auto range = handles.get<ModuleGpuBufferRange>(second.buffer, ModuleGpuKind::Buffer, owner);
        ASSERT_TRUE(range);
        EXPECT_EQ(range->offset, 0u);
        EXPECT_EQ(range->length, 256 * kKiB);
        EXPECT_EQ(first.buffer, second.buffer);
        EXPECT_EQ(second.offset, 256u);
    }
    // Frame handles end with the call.
    EXPECT_EQ(handles.liveHandles(owner), 0u);
    // The handler is added before the commit and holds its own reference to the lease. Once the
    // wait below returns, the lease has been completed.
    commandBuffer->addCompletedHandler(
        [lease](GPU::CommandBuffer&) { MetalFrameResources::complete(lease); });
    commandBuffer->commit();
    commandBuffer->waitUntilCompleted();
    EXPECT_TRUE(lease->finished());
    handles.releaseOwner(owner);
}

// Engine textures a module registered, read through slot 12.
class SampleTextureTest : public testing::Test {
protected:
    ~SampleTextureTest() override
    {
        MetalResourceStorage::retire(*device);
        MetalFrameResources::retire(*device);
    }
    void SetUp() override
    {
        frame.sceneId = owner.scene.getUUID().value();
        // The frame's only packet, at index 0, names the owner entity. Sampling goes through a
        // packet, and that packet's owner decides which shared textures may be read.
        frame.packets.push_back({sizeof(SVRenderPacket), 1, owner.handle, 7, "x", 1});
        frame.colorTexture
            = newTexture(GPU::TextureDescriptor::texture2D(GPU::PixelFormat::RGBA8Unorm, 8, 8, false));
    }
    GPU::Ref<GPU::Texture> newTexture(GPU::TextureDescriptor desc) { return device->newTexture(desc); }
    // Registers a texture for the fixture's owner, or for another handle when one is given; 0
    // stands for the default. The result is the identifier passed to sample.
    uint64_t share(const GPU::Ref<GPU::Texture>& texture, uint64_t by = 0)
    {
        auto engine = std::make_shared<Texture2D>();
        engine->handle = texture;
        return ModuleRenderResources::shareTexture(by != 0 ? by : owner.handle, engine);
    }
    uint32_t sample(uint64_t id, SVMetalSampledTextureView* out)
    {
        // The 0 is the index of the packet on whose behalf the texture is read.
        return frame.api().sampleTexture(&frame.context, 0, id, out);
    }

    GPU::Ref<GPU::Device> device = GPU::Device::createNoopDevice();
    ModuleHost::ExecutionScope execution;
    SlotFrame::Owner owner;
    ModuleGpuFrame frame {*device};
};

TEST_F(SampleTextureTest, OnlyPlainTexturesOfTheOwnerAreSampled)
{
    const auto plain
        = newTexture(GPU::TextureDescriptor::texture2D(GPU::PixelFormat::RGBA16Float, 16, 8, true));
    const uint64_t id = share(plain);
    GPU::TextureDescriptor multisampled
        = GPU::TextureDescriptor::texture2D(GPU::PixelFormat::RGBA8Unorm, 8, 8, false);
    multisampled.textureType = GPU::TextureType::Type2DMultisample;
    multisampled.sampleCount = 4;
    multisampled.usage = GPU::TextureUsage::RenderTarget;
    GPU::TextureDescriptor writeOnly
        = GPU::TextureDescriptor::texture2D(GPU::PixelFormat::RGBA8Unorm, 8, 8, false);
    writeOnly.usage = GPU::TextureUsage::ShaderWrite;
    const uint64_t second = handleFor(owner.scene.createEntity("Second"));
    struct Case {
        const char* what;
        uint64_t id;
        bool sampled;
    } const cases[] {
        {"a 2D texture of the owner", id, true},
        {"a cube",
            share(newTexture(GPU::TextureDescriptor::textureCube(GPU::PixelFormat::RGBA8Unorm, 8, false))),
            false},
        {"multisampled", share(newTexture(multisampled)), false},
        {"without shader read", share(newTexture(writeOnly)), false},
        {"the frame's colour target", share(frame.colorTexture), false},
        {"another owner's", share(plain, second), false},
        {"unknown", 999999, false},
    };
    frame.begin();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SVMetalSampledTextureView view;
        // The record starts nonzero, so a width of 0 after a refusal shows that the call cleared
        // it.
        std::memset(&view, 0xAB, sizeof view);
        EXPECT_EQ(sample(c.id, &view), c.sampled ? 1u : 0u);
        EXPECT_EQ(view.width, c.sampled ? 16u : 0u);
    }
    SVMetalSampledTextureView view;
    ASSERT_EQ(sample(id, &view), 1u);
    EXPECT_EQ(frame.handles.texture(view.texture), plain);
    EXPECT_EQ(view.height, 8u);
    EXPECT_EQ(view.mipLevelCount, plain->mipmapLevelCount());
    // The raw Metal value of RGBA16Float, the format the texture was made with.
    EXPECT_EQ(view.pixelFormat, 115u);
    EXPECT_EQ(view.allocatedBytes, plain->allocatedSize());
    // Sampled twice, held once.
    EXPECT_EQ(frame.lease->sampledCount(), 1u);
    EXPECT_EQ(frame.lease->sampledBytes(), plain->allocatedSize());
    // Index 1 lies past the frame's single packet. The next call has a valid packet and texture
    // but nowhere to write the result.
    EXPECT_EQ(frame.api().sampleTexture(&frame.context, 1, id, &view), 0u);
    EXPECT_EQ(frame.api().sampleTexture(&frame.context, 0, id, nullptr), 0u);
    frame.end();
    // Ending the frame releases the sampled textures, although the lease object itself is still
    // there.
    EXPECT_EQ(frame.lease->sampledCount(), 0u);
}

TEST_F(SampleTextureTest, AFrameSamplesAtMost256Textures)
{
    std::vector<uint64_t> ids;
    // One more than the limit, and each a separate texture, because a repeated one would not count
    // again.
    for (int i = 0; i < 257; ++i)
        ids.push_back(
            share(newTexture(GPU::TextureDescriptor::texture2D(GPU::PixelFormat::R8Unorm, 4, 4, false))));
    frame.begin();
    SVMetalSampledTextureView view;
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(sample(ids[i], &view), 1u) << i;
    EXPECT_EQ(sample(ids[256], &view), 0u);
    // Already held by the frame, so it is still answered when the limit is reached.
    EXPECT_EQ(sample(ids[3], &view), 1u);
    frame.end();
}

TEST_F(SampleTextureTest, ContextsWithoutPacketsSampleNothing)
{
    const uint64_t id
        = share(newTexture(GPU::TextureDescriptor::texture2D(GPU::PixelFormat::R8Unorm, 4, 4, false)));
    frame.begin();
    SVMetalSampledTextureView view;
    // The context states its own size, and at 152 bytes it is too short to be read as carrying
    // packets, even though the pointer is set.
    frame.context.size = 152;
    EXPECT_EQ(sample(id, &view), 0u);
    // The full size is restored so that the null packet pointer alone causes the second refusal.
    frame.context.size = 168;
    frame.context.packets = nullptr;
    EXPECT_EQ(sample(id, &view), 0u);
    frame.end();
}

} // namespace
