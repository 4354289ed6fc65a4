#pragma once

#include <cstdint>
#include <memory>

namespace Solvarin {

namespace GPU {
class Buffer;
class Device;
} // namespace GPU

/// Alignment of every range reserved in an upload buffer.
constexpr uint64_t kUploadRangeAlignment = 256;

/// Reserves `length` bytes in an upload buffer: at the cursor rounded up to 256 when the range fits in
/// `capacity`, else in a new shared-storage buffer made on `device` of max(end, 2 x capacity) bytes (end when
/// the capacity is 0), which replaces `buffer` and `capacity` and takes the range at offset 0. The old
/// buffer is only released: draws already encoded against it keep it alive through their command buffer.
/// On success writes `offset` and moves `cursor` to the range's end. False, `offset` untouched, when no
/// buffer of that size can be had (null device, failed creation: then `buffer` is null and `capacity` 0).
/// Engine thread only.
bool allocateUploadRange(GPU::Device* device, std::shared_ptr<GPU::Buffer>& buffer, uint64_t& capacity,
    uint64_t& cursor, uint64_t length, uint64_t& offset);

} // namespace Solvarin
