/*
 * Tests how per-frame upload memory is handed out, first through the free function
 * allocateUploadRange on a no-op device, then through a renderer's FrameUploads. The caller of the
 * free function holds the buffer, capacity and cursor, and each call updates them in place;
 * FrameUploads keeps that state per frame slot and buffer kind, and beginFrame picks the slot and
 * rewinds the cursor. Fault injectors refuse chosen allocations, so they are installed after the
 * buffers a test needs and removed before new ones are made.
 */
#include "Rendering/Frame/Uploads/FrameUploadAllocator.h"

#include "Core/Log.h"
#include "Core/Math/Matrix4x4.h"
#include "Rendering/Frame/Uploads/FrameUploads.h"
#include "Rendering/GPU/Buffer.h"
#include "Rendering/GPU/Device.h"
#include "Rendering/Renderer.h"

#include "Rendering/RendererFixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

using namespace Solvarin;
using Kind = FrameUploads::UploadBufferKind;

namespace {

std::shared_ptr<GPU::Buffer> makeBuffer(GPU::Device& device, size_t length)
{
    return device.newBuffer(length, GPU::ResourceOptions::StorageModeShared);
}

TEST(FrameUploadAllocator, RangesAlignTo256AndGrowGeometrically)
{
    auto device = GPU::Device::createNoopDevice();
    struct Case {
        const char* name;
        uint64_t capacity, cursor, length;
        // True when the call must replace the buffer object instead of returning a range in the
        // existing one.
        bool grows;
        uint64_t offset, cursorAfter, capacityAfter;
    };
    // The cursor is rounded up to 256 and the range must end within the capacity. Otherwise a new
    // buffer takes it at offset 0, sized to the larger of twice the old capacity and the end the
    // range would have had. Cursor 700 rounds to 768: 256 bytes end at 1024 and fit, while 257 end
    // at 1025 and double the buffer to 2048.
    const Case cases[] = {
        {"fits after the aligned cursor", 1024, 100, 100, false, 256, 356, 1024},
        {"ends exactly at the capacity", 1024, 700, 256, false, 768, 1024, 1024},
        {"one byte past the capacity", 1024, 700, 257, true, 0, 257, 2048},
        {"the cursor at 900 with 200 more", 1024, 900, 200, true, 0, 200, 2048},
        {"a range larger than twice the buffer", 1024, 0, 5000, true, 0, 5000, 5000},
        {"an aligned cursor stays put", 1024, 512, 10, false, 512, 522, 1024},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto buffer = makeBuffer(*device, c.capacity);
        // Held here so a new buffer cannot land at the released one's address.
        const auto before = buffer;
        // No case expects 12345, so an offset the call never wrote fails the comparison below.
        uint64_t capacity = c.capacity, cursor = c.cursor, offset = 12345;
        ASSERT_TRUE(allocateUploadRange(device.get(), buffer, capacity, cursor, c.length, offset));
        EXPECT_EQ(offset, c.offset);
        EXPECT_EQ(cursor, c.cursorAfter);
        EXPECT_EQ(capacity, c.capacityAfter);
        ASSERT_NE(buffer, nullptr);
        EXPECT_EQ(buffer->length(), c.capacityAfter);
        EXPECT_EQ(buffer != before, c.grows);
        EXPECT_EQ(buffer->storageMode(), GPU::StorageMode::Shared);
    }

    // Two allocations in one frame from nothing: the first makes a buffer of exactly its end.
    std::shared_ptr<GPU::Buffer> buffer;
    uint64_t capacity = 0, cursor = 0, offset = 0;
    ASSERT_TRUE(allocateUploadRange(device.get(), buffer, capacity, cursor, 100, offset));
    EXPECT_EQ(offset, 0u);
    EXPECT_EQ(capacity, 100u);
    // The cursor at 100 rounds to 256, so the range would end at 356. That exceeds both the
    // capacity of 100 and its double, 200, so the new buffer is 356 bytes long.
    ASSERT_TRUE(allocateUploadRange(device.get(), buffer, capacity, cursor, 100, offset));
    EXPECT_EQ(offset, 0u) << "the second range does not fit: the grown buffer takes it at 0";
    EXPECT_EQ(capacity, 356u);
    // The grown buffer restarted the cursor at 100, so this range runs from 256 to 356 and fills
    // the buffer exactly.
    ASSERT_TRUE(allocateUploadRange(device.get(), buffer, capacity, cursor, 100, offset));
    EXPECT_EQ(offset, 256u);
    EXPECT_EQ(cursor, 356u);
}

TEST(FrameUploadAllocator, NoBufferMeansFalseAndNothingKept)
{
    auto device = GPU::Device::createNoopDevice();
    GPU::FaultInjector faults;
    faults.failAllocation
        = [](GPU::AllocationKind kind, size_t) { return kind == GPU::AllocationKind::Buffer; };
    // Made before the injector is installed, as the injector refuses every buffer allocation.
    auto buffer = makeBuffer(*device, 1024);
    device->setFaultInjector(faults);
    uint64_t capacity = 1024, cursor = 900, offset = 77;
    // 900 rounds to 1024 and 200 more end at 1224, so this call has to ask for a new buffer and is
    // refused.
    EXPECT_FALSE(allocateUploadRange(device.get(), buffer, capacity, cursor, 200, offset));
    // A failed growth gives up the old buffer and zeroes the capacity with it, so the two still
    // agree; the offset and cursor keep their values.
    EXPECT_EQ(buffer, nullptr);
    EXPECT_EQ(capacity, 0u);
    EXPECT_EQ(offset, 77u);
    EXPECT_EQ(cursor, 900u);

    // The range that still fits needs no new buffer.
    device->setFaultInjector({});
    buffer = makeBuffer(*device, 1024);
    device->setFaultInjector(faults);
    capacity = 1024;
    cursor = 0;
    // Exactly 1024 bytes from cursor 0 fill the buffer, so the call succeeds although the injector
    // is active.
    EXPECT_TRUE(allocateUploadRange(device.get(), buffer, capacity, cursor, 1024, offset));

    std::shared_ptr<GPU::Buffer> none;
    capacity = cursor = 0;
    // A null device with no buffer to reuse gives false instead of a crash.
    EXPECT_FALSE(allocateUploadRange(nullptr, none, capacity, cursor, 64, offset));
    EXPECT_EQ(capacity, 0u);
}

std::vector<Math::Matrix4x4> bones(size_t count, float base)
{
    std::vector<Math::Matrix4x4> matrices(count);
    // Element 12 differs from matrix to matrix and between bases, so a list copied from the wrong
    // source or in the wrong order does not compare equal.
    for (size_t i = 0; i < count; ++i)
        matrices[i].m[12] = base + static_cast<float>(i);
    return matrices;
}

// Compares raw bytes at the range's offset, so the buffer must be CPU-readable and at least as
// long as offset plus list. The range's buffer must not be null.
bool holds(const FrameUploads::UploadRange& range, const std::vector<Math::Matrix4x4>& matrices)
{
    const auto* bytes = static_cast<const uint8_t*>(range.buffer->contents()) + range.offset;
    return std::memcmp(bytes, matrices.data(), matrices.size() * sizeof(Math::Matrix4x4)) == 0;
}

/// A renderer on the machine's device; the upload buffers need nothing else of it.
class RendererUploadTest : public RendererFixture {};

TEST_F(RendererUploadTest, GrownBuffersStayWithTheirSlotAndCursorsRestartEachFrame)
{
    FrameUploads& uploads = renderer.frameUploads();
    // Frame 4 maps to slot 1, as slots repeat every three frames.
    uploads.beginFrame(4);
    EXPECT_EQ(uploads.getFrameSlot(), 1u);
    uint64_t offset = 0;
    ASSERT_TRUE(uploads.allocateUploadRange(Kind::Skinning, 1000, offset));
    // 1000 rounds to 1024 and the range would end at 1124, past the capacity, so the buffer
    // doubles and the range starts over at 0.
    ASSERT_TRUE(uploads.allocateUploadRange(Kind::Skinning, 100, offset));
    EXPECT_EQ(offset, 0u) << "grown from 1000 to 2000 bytes";
    EXPECT_EQ(uploads.getUploadCapacity(1, Kind::Skinning), 2000u);
    EXPECT_EQ(uploads.getUploadCapacity(1, Kind::PreviousBones), 0u);
    EXPECT_EQ(uploads.getUploadCapacity(0, Kind::Skinning), 0u);
    GPU::Buffer* grown = uploads.getUploadBuffer(1, Kind::Skinning);

    // Another slot starts from nothing; coming back to slot 1 keeps the grown buffer and rewinds the cursor.
    uploads.beginFrame(2);
    EXPECT_EQ(uploads.getUploadCursor(Kind::Skinning), 0u);
    ASSERT_TRUE(uploads.allocateUploadRange(Kind::Skinning, 64, offset));
    EXPECT_EQ(uploads.getUploadCapacity(2, Kind::Skinning), 64u);
    uploads.beginFrame(1);
    EXPECT_EQ(uploads.getUploadCursor(Kind::Skinning), 0u);
    ASSERT_TRUE(uploads.allocateUploadRange(Kind::Skinning, 1500, offset));
    EXPECT_EQ(offset, 0u);
    // 1500 rounds to 1536 and the range ends at 1636, within the 2000 bytes, so the buffer pointer
    // stays the same.
    ASSERT_TRUE(uploads.allocateUploadRange(Kind::Skinning, 100, offset));
    EXPECT_EQ(offset, 1536u);
    EXPECT_EQ(uploads.getUploadBuffer(1, Kind::Skinning), grown);
    EXPECT_EQ(uploads.getUploadCursor(Kind::Skinning), 1636u);

    renderer.shutdown();
    EXPECT_EQ(uploads.getUploadBuffer(1, Kind::Skinning), nullptr);
}

TEST_F(RendererUploadTest, SkinnedDrawsGetTheirBonesOrAreSkipped)
{
    FrameUploads& uploads = renderer.frameUploads();
    uploads.beginFrame(0);
    const auto current = bones(3, 1.0f);
    const auto previous = bones(3, 10.0f);

    auto placed = uploads.placeSkinnedDrawBones(current, previous, true);
    ASSERT_TRUE(placed);
    EXPECT_TRUE(holds(placed->current, current));
    EXPECT_TRUE(holds(placed->previous, previous));
    EXPECT_EQ(placed->current.buffer, uploads.getUploadBuffer(0, Kind::Skinning));
    EXPECT_EQ(placed->previous.buffer, uploads.getUploadBuffer(0, Kind::PreviousBones));

    // A previous list of another length repeats the current bones; the second draw lands 256-aligned.
    placed = uploads.placeSkinnedDrawBones(current, bones(2, 20.0f), true);
    ASSERT_TRUE(placed);
    EXPECT_EQ(placed->previous.offset % 256, 0u);
    EXPECT_TRUE(holds(placed->previous, current));

    // No bones, or no range for them: the draw must not be encoded.
    EXPECT_FALSE(uploads.placeSkinnedDrawBones({}, {}, true));
    GPU::FaultInjector faults;
    faults.failAllocation
        = [](GPU::AllocationKind kind, size_t) { return kind == GPU::AllocationKind::Buffer; };
    renderer.getDevice()->setFaultInjector(faults);
    // 200 matrices of 64 bytes need 12800 bytes, more than the small draws above left room for, so
    // placing them requires the growth that the injector refuses.
    const auto many = bones(200, 0.0f);
    {
        LogCapture log;
        EXPECT_FALSE(uploads.placeSkinnedDrawBones(many, many, true));
    }
    EXPECT_EQ(uploads.getUploadBuffer(0, Kind::Skinning), nullptr)
        << "the failed growth left the slot empty";

    // Without a previous-bone range the draw keeps its current range for both bindings (no motion).
    renderer.getDevice()->setFaultInjector({});
    uploads.beginFrame(1);
    // Refuses only buffers of exactly 12800 bytes, the size a first allocation for 200 bones asks
    // for.
    faults.failAllocation = [](GPU::AllocationKind kind, size_t size) {
        return kind == GPU::AllocationKind::Buffer && size == 200 * sizeof(Math::Matrix4x4);
    };
    uint64_t offset = 0;
    // Gives the skinning kind its 12800-byte buffer while allocations still work; the
    // previous-bone kind of this slot stays empty and must allocate later, under the injector.
    ASSERT_TRUE(uploads.allocateUploadRange(Kind::Skinning, 200 * 64, offset));
    // Rewinds the cursor so the current bones reuse that buffer from 0; without it they would need
    // a growth to 25600 bytes.
    uploads.beginFrame(1);
    renderer.getDevice()->setFaultInjector(faults);
    {
        LogCapture log;
        placed = uploads.placeSkinnedDrawBones(many, many, true);
    }
    ASSERT_TRUE(placed);
    EXPECT_EQ(placed->previous.buffer, placed->current.buffer);
    EXPECT_EQ(placed->previous.offset, placed->current.offset);
    renderer.getDevice()->setFaultInjector({});
}

} // namespace
