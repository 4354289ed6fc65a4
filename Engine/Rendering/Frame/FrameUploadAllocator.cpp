/*
 * Places bone matrices for skinned draws into a frame slot's upload buffers, one buffer for the
 * current pose and one for the previous pose. beginFrameUploads picks the slot, copies its entries
 * and zeroes the cursors; placeSkinnedDrawBones then reserves ranges through uploadBoneMatrices
 * and allocateUploadRange, which move a cursor along the buffer and replace the buffer when it is
 * full. The replacement is written back to the slot, so its next frame starts with the larger
 * buffer.
 */
#include "Rendering/Frame/FrameUploadAllocator.h"
#include "Rendering/Frame/FrameUploadState.h"

#include "Core/Math/Matrix4x4.h"
#include "Rendering/GPU/Buffer.h"
#include "Rendering/GPU/Device.h"
#include "Rendering/GPU/GPUTypes.h"
#include "Rendering/Renderer.h"

#include <algorithm>
#include <cstring>

namespace Solvarin {

// On failure the cursor and offset keep their values, while the buffer may already have been
// dropped and the capacity set to zero.
bool allocateUploadRange(GPU::Device* device, std::shared_ptr<GPU::Buffer>& buffer, uint64_t& capacity,
    uint64_t& cursor, uint64_t length, uint64_t& offset)
{
    // Rounds the cursor up to the next multiple: with an alignment of 256, cursor 300 would become
    // 512 and cursor 512 would stay.
    const uint64_t aligned
        = (cursor + kUploadRangeAlignment - 1) / kUploadRangeAlignment * kUploadRangeAlignment;
    const uint64_t end = aligned + length;
    if (buffer && end <= capacity) {
        offset = aligned;
        cursor = end;
        return true;
    }

    // At least doubles an existing buffer: capacity 1000 with end 1500 asks for 2000, with end
    // 2600 for 2600.
    const uint64_t grown = capacity == 0 ? end : std::max(end, capacity * 2);
    // Nothing is copied into the new buffer, so ranges placed earlier in the frame belong to the
    // old one; a range is meaningful only with the buffer it was returned with.
    buffer.reset();
    if (device)
        buffer = device->newBuffer(static_cast<size_t>(grown), GPU::ResourceOptions::StorageModeShared);
    capacity = buffer ? buffer->length() : 0;
    if (!buffer || capacity < length)
        return false;
    offset = 0;
    cursor = length;
    return true;
}

// Renderer upload buffers -----------------------------------------------------

namespace {

// The slot's entry of that kind.
FrameUploadState::BufferEntry& uploadSlotEntry(
    FrameUploadState& uploads, uint32_t slot, Renderer::UploadBufferKind kind)
{
    FrameUploadState::Slot& entries = uploads.slots[slot % Renderer::kFrameSlots];
    return kind == Renderer::UploadBufferKind::Skinning ? entries.skinning : entries.previousBones;
}

} // namespace

uint32_t Renderer::getFrameSlot() const
{
    return m_uploads->frameSlot;
}

const GPU::Ref<GPU::Buffer>& Renderer::currentUploadBuffer(UploadBufferKind kind) const
{
    return kind == UploadBufferKind::Skinning ? m_uploads->current.skinning.buffer
                                              : m_uploads->current.previousBones.buffer;
}

// Ranges restart at offset zero and overwrite the slot's previous frame, so the GPU must have
// finished with that frame before this call.
void Renderer::beginFrameUploads(uint32_t slot)
{
    m_uploads->frameSlot = slot % kFrameSlots;
    m_uploads->current = m_uploads->slots[m_uploads->frameSlot];
    m_uploads->skinningCursor = 0;
    m_uploads->previousBoneCursor = 0;
}

bool Renderer::allocateUploadRange(UploadBufferKind kind, uint64_t length, uint64_t& offset)
{
    const bool skinning = kind == UploadBufferKind::Skinning;
    FrameUploadState::BufferEntry& current
        = skinning ? m_uploads->current.skinning : m_uploads->current.previousBones;
    uint64_t& cursor = skinning ? m_uploads->skinningCursor : m_uploads->previousBoneCursor;
    const bool placed = Solvarin::allocateUploadRange(
        m_device.get(), current.buffer, current.capacity, cursor, length, offset);
    // A grown (or lost) buffer stays with the slot, so later frames on it start from the grown size. Written
    // back every time: a grown buffer may sit at the released one's address, so a pointer compare misleads.
    uploadSlotEntry(m_uploads.get(), m_uploads->frameSlot, kind) = current;
    return placed;
}

std::optional<Renderer::UploadRange> Renderer::uploadBoneMatrices(
    UploadBufferKind kind, const Math::Matrix4x4* matrices, size_t count)
{
    if (!matrices || count == 0)
        return std::nullopt;
    const uint64_t bytes = static_cast<uint64_t>(count) * sizeof(Math::Matrix4x4);
    uint64_t offset = 0;
    if (!allocateUploadRange(kind, bytes, offset))
        return std::nullopt;
    const FrameUploadState::BufferEntry& current
        = kind == UploadBufferKind::Skinning ? m_uploads->current.skinning : m_uploads->current.previousBones;
    // The buffer is read after the allocation because growing replaces it.
    auto* base = static_cast<uint8_t*>(current.buffer->contents());
    if (!base)
        return std::nullopt;
    std::memcpy(base + offset, matrices, static_cast<size_t>(bytes));
    return UploadRange {current.buffer.get(), offset};
}

std::optional<Renderer::SkinnedBoneRanges> Renderer::placeSkinnedDrawBones(
    const std::vector<Math::Matrix4x4>& current, const std::vector<Math::Matrix4x4>& previous,
    bool withPrevious)
{
    SkinnedBoneRanges ranges;
    const std::optional<UploadRange> placed
        = uploadBoneMatrices(UploadBufferKind::Skinning, current.data(), current.size());
    if (!placed)
        return std::nullopt;
    ranges.current = *placed;
    ranges.previous = *placed;
    if (withPrevious) {
        // Without a previous pose of the same bone count the current one stands in, which gives
        // the bones no motion.
        const std::vector<Math::Matrix4x4>& source = previous.size() == current.size() ? previous : current;
        // The previous pose lives in its own buffer, so growing that one cannot replace the buffer
        // of the range just placed. If it fails, the draw still goes ahead with the current range
        // for both poses.
        if (const auto placedPrevious
            = uploadBoneMatrices(UploadBufferKind::PreviousBones, source.data(), source.size()))
            ranges.previous = *placedPrevious;
    }
    return ranges;
}

GPU::Buffer* Renderer::getUploadBuffer(uint32_t slot, UploadBufferKind kind) const
{
    const FrameUploadState::Slot& entries = m_uploads->slots[slot % kFrameSlots];
    return (kind == UploadBufferKind::Skinning ? entries.skinning : entries.previousBones).buffer.get();
}

uint64_t Renderer::getUploadCapacity(uint32_t slot, UploadBufferKind kind) const
{
    const FrameUploadState::Slot& entries = m_uploads->slots[slot % kFrameSlots];
    return (kind == UploadBufferKind::Skinning ? entries.skinning : entries.previousBones).capacity;
}

uint64_t Renderer::getUploadCursor(UploadBufferKind kind) const
{
    return kind == UploadBufferKind::Skinning ? m_uploads->skinningCursor : m_uploads->previousBoneCursor;
}

// Leaves the chosen slot and the instance record storage as they are; buffers are made again on
// the next allocation.
void Renderer::releaseFrameUploads()
{
    m_uploads->slots = {};
    m_uploads->instanceBuffers = {};
    m_uploads->current = {};
    m_uploads->skinningCursor = 0;
    m_uploads->previousBoneCursor = 0;
}

} // namespace Solvarin
