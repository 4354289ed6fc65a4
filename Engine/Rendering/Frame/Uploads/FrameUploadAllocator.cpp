/*
 * Hands out ranges of an upload buffer by advancing a cursor, and swaps in a larger buffer when
 * the next range does not fit.
 */
#include "Rendering/Frame/Uploads/FrameUploadAllocator.h"

#include "Rendering/GPU/Buffer.h"
#include "Rendering/GPU/Device.h"
#include "Rendering/GPU/GPUTypes.h"

#include <algorithm>

namespace Solvarin {

bool allocateUploadRange(GPU::Device* device, std::shared_ptr<GPU::Buffer>& buffer, uint64_t& capacity,
    uint64_t& cursor, uint64_t length, uint64_t& offset)
{
    // A cursor of 300 gives (300 + 255) / 256 * 256 = 512, while 256 stays 256.
    const uint64_t aligned
        = (cursor + kUploadRangeAlignment - 1) / kUploadRangeAlignment * kUploadRangeAlignment;
    const uint64_t end = aligned + length;
    if (buffer && end <= capacity) {
        offset = aligned;
        cursor = end;
        return true;
    }

    // With a capacity of 1024, an end of 1500 grows to 2048 and an end of 5000 to 5000.
    const uint64_t grown = capacity == 0 ? end : std::max(end, capacity * 2);
    buffer.reset();
    if (device)
        buffer = device->newBuffer(static_cast<size_t>(grown), GPU::ResourceOptions::StorageModeShared);
    capacity = buffer ? buffer->length() : 0;
    if (!buffer || capacity < length)
        return false;
    // Nothing is copied over from the old buffer, so the new one starts with this range.
    offset = 0;
    cursor = length;
    return true;
}

} // namespace Solvarin
