/*
 * Keeps upload buffers for bone matrices and instance records, one set per frame slot.
 * `beginFrame` selects the slot and rewinds both bone cursors, and each bone upload then takes the
 * next range and stores a regrown buffer back in the slot. It must run before the frame's first
 * bone upload, or the ranges would continue behind the previous frame's in that frame's slot.
 * Instance records take another path: `placeFrameInstances` writes them all at once from the start
 * of the slot's buffer, and trims the batches when the buffer cannot grow.
 */
#include "Rendering/Frame/Uploads/FrameUploads.h"

#include "Core/Math/Matrix4x4.h"
#include "Rendering/Frame/Uploads/FrameUploadAllocator.h"
#include "Rendering/GPU/Buffer.h"
#include "Rendering/GPU/Device.h"
#include "Core/Log.h"
#include "Rendering/Visibility/FrameInstancing.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace Solvarin {

FrameUploads& Renderer::frameUploads()
{
    return m_uploads.get();
}

FrameUploads::FrameUploads(Renderer& renderer)
    : m_renderer(renderer)
{
}

// Any kind other than skinning lands on the previous bones, so a new kind needs its own case here,
// in the const overload and wherever a cursor is chosen.
FrameUploads::BufferEntry& FrameUploads::entryOf(Slot& slot, UploadBufferKind kind)
{
    return kind == UploadBufferKind::Skinning ? slot.skinning : slot.previousBones;
}

const FrameUploads::BufferEntry& FrameUploads::entryOf(const Slot& slot, UploadBufferKind kind)
{
    return kind == UploadBufferKind::Skinning ? slot.skinning : slot.previousBones;
}

// Bone uploads ----------------------------------------------------------------

const GPU::Ref<GPU::Buffer>& FrameUploads::currentUploadBuffer(UploadBufferKind kind) const
{
    return entryOf(m_current, kind).buffer;
}

void FrameUploads::beginFrame(uint32_t slot)
{
    m_frameSlot = slot % Renderer::kFrameSlots;
    m_current = m_slots[m_frameSlot];
    // Rewinding means this frame overwrites what the slot's last use wrote, so the GPU must have
    // finished with that use before the first upload.
    m_skinningCursor = 0;
    m_previousBoneCursor = 0;
}

bool FrameUploads::allocateUploadRange(UploadBufferKind kind, uint64_t length, uint64_t& offset)
{
    BufferEntry& current = entryOf(m_current, kind);
    uint64_t& cursor = kind == UploadBufferKind::Skinning ? m_skinningCursor : m_previousBoneCursor;
    // The qualifier is needed: inside the class the plain name finds this member and hides the
    // free function.
    const bool placed = Solvarin::allocateUploadRange(
        m_renderer.getDevice(), current.buffer, current.capacity, cursor, length, offset);
    // A grown (or lost) buffer stays with the slot, so later frames on it start from the grown size. Written
    // back every time: a grown buffer may sit at the released one's address, so a pointer compare misleads.
    entryOf(m_slots[m_frameSlot % Renderer::kFrameSlots], kind) = current;
    return placed;
}

std::optional<FrameUploads::UploadRange> FrameUploads::uploadBoneMatrices(
    UploadBufferKind kind, const Math::Matrix4x4* matrices, size_t count)
{
    if (!matrices || count == 0)
        return std::nullopt;
    const uint64_t bytes = static_cast<uint64_t>(count) * sizeof(Math::Matrix4x4);
    uint64_t offset = 0;
    if (!allocateUploadRange(kind, bytes, offset))
        return std::nullopt;
    // Looked up only after the range is reserved, because reserving may have replaced the buffer.
    const BufferEntry& current = entryOf(m_current, kind);
    auto* base = static_cast<uint8_t*>(current.buffer->contents());
    if (!base)
        return std::nullopt;
    std::memcpy(base + offset, matrices, static_cast<size_t>(bytes));
    // The range holds a raw pointer and does not keep the buffer alive. A later upload of the same
    // kind may grow the buffer and drop this class's references to the old one, so bind the range
    // first.
    return UploadRange {current.buffer.get(), offset};
}

std::optional<FrameUploads::SkinnedBoneRanges> FrameUploads::placeSkinnedDrawBones(
    const std::vector<Math::Matrix4x4>& current, const std::vector<Math::Matrix4x4>& previous,
    bool withPrevious)
{
    SkinnedBoneRanges ranges;
    const std::optional<UploadRange> placed
        = uploadBoneMatrices(UploadBufferKind::Skinning, current.data(), current.size());
    if (!placed)
        return std::nullopt;
    ranges.current = *placed;
    // Previous starts as the current range. A draw without previous bones, or whose second upload
    // fails, then uses one pose for both and shows no bone motion.
    ranges.previous = *placed;
    if (withPrevious) {
        // A changed bone count means the old matrices no longer match the skeleton index by index,
        // so the current ones are used instead.
        const std::vector<Math::Matrix4x4>& source = previous.size() == current.size() ? previous : current;
        if (const auto placedPrevious
            = uploadBoneMatrices(UploadBufferKind::PreviousBones, source.data(), source.size()))
            ranges.previous = *placedPrevious;
    }
    return ranges;
}

GPU::Buffer* FrameUploads::getUploadBuffer(uint32_t slot, UploadBufferKind kind) const
{
    return entryOf(m_slots[slot % Renderer::kFrameSlots], kind).buffer.get();
}

uint64_t FrameUploads::getUploadCapacity(uint32_t slot, UploadBufferKind kind) const
{
    return entryOf(m_slots[slot % Renderer::kFrameSlots], kind).capacity;
}

uint64_t FrameUploads::getUploadCursor(UploadBufferKind kind) const
{
    return kind == UploadBufferKind::Skinning ? m_skinningCursor : m_previousBoneCursor;
}

// Instance buffers ------------------------------------------------------------

namespace {

/// Cuts the batches and shadow draws to the first `records` instance records; empty ones go.
void cutToRecords(FrameInstancing& instancing, uint64_t records)
{
    // With 100 records, a batch at 90 of 20 instances keeps 10, and one starting at 100 keeps
    // none. Testing `first` before subtracting keeps the unsigned difference from wrapping.
    const auto fitting = [records](uint64_t first, uint32_t count) {
        return static_cast<uint32_t>(first >= records ? 0 : std::min<uint64_t>(count, records - first));
    };
    for (InstanceBatchGPU& batch : instancing.batches)
        batch.instanceCount = fitting(batch.firstInstance, batch.instanceCount);
    std::erase_if(instancing.batches, [](const InstanceBatchGPU& b) { return b.instanceCount == 0; });
    // Shadow draws store a byte offset, so it is divided by the record size to get a record index.
    for (InstancedShadowDraw& draw : instancing.shadowDraws)
        draw.instanceCount = fitting(draw.instanceOffset / kInstanceRecordBytes, draw.instanceCount);
    std::erase_if(instancing.shadowDraws, [](const InstancedShadowDraw& d) { return d.instanceCount == 0; });
    instancing.records.resize(static_cast<size_t>(records));
}

} // namespace

bool FrameUploads::placeFrameInstances(FrameInstancing& instancing, uint32_t slot)
{
    BufferEntry& entry = m_instanceBuffers[slot % Renderer::kFrameSlots];
    const uint64_t needed = instancing.neededBytes;
    if (needed > 0 && (!entry.buffer || entry.capacity < needed)) {
        // A capacity of 4096 and a need of 5000 gives 8192; an empty slot gets exactly what is
        // needed. The old contents need no copy, since the records are written afresh each frame.
        const uint64_t grown = std::max(entry.capacity * 2, needed);
        GPU::Ref<GPU::Buffer> buffer;
        if (GPU::Device* device = m_renderer.getDevice())
            buffer = device->newBuffer(static_cast<size_t>(grown), GPU::ResourceOptions::StorageModeShared);
        // Without the larger buffer the slot keeps the one it has, and the frame draws what fits in it.
        if (buffer) {
            entry.buffer = std::move(buffer);
            entry.capacity = entry.buffer->length();
        }
    }
    if (needed > 0 && !entry.buffer) {
        // Every batch would read records that were never written: nothing instanced is drawn this frame.
        instancing.instanceBuffer.reset();
        instancing.batches.clear();
        instancing.shadowDraws.clear();
        instancing.draws.clear();
        return false;
    }
    // A frame that needs no bytes may get here without a buffer, and that still counts as success.
    instancing.instanceBuffer = entry.buffer;
    const uint64_t fitting = entry.capacity / kInstanceRecordBytes;
    if (instancing.records.size() > fitting) {
        if (!m_instanceTrimReported)
            Log::write(LogLevel::Error,
                "[Renderer] Instance buffer cannot grow to " + std::to_string(needed) + " bytes: drawing "
                    + std::to_string(fitting) + " of " + std::to_string(instancing.records.size())
                    + " instance records");
        // The error is logged once, not every frame. The flag falls back when a later frame fits,
        // so a new shortage is logged again.
        m_instanceTrimReported = true;
        cutToRecords(instancing, fitting);
    } else if (needed <= entry.capacity) {
        m_instanceTrimReported = false;
    }
    // The check also keeps `contents()` from being called on a null buffer when there is nothing
    // to copy.
    if (!instancing.records.empty())
        std::memcpy(entry.buffer->contents(), instancing.records.data(),
            instancing.records.size() * sizeof(InstanceDataGPU));
    // Nothing reads the records once they are in the buffer: their storage serves the next frame.
    if (!m_instanceRecordStorage)
        m_instanceRecordStorage = std::make_shared<std::vector<InstanceDataGPU>>();
    *m_instanceRecordStorage = std::move(instancing.records);
    // Clearing keeps the allocation, which `buildFrameInstances` passes on as recycled storage.
    // The moved-from vector is cleared too, as its state after the move is unspecified.
    m_instanceRecordStorage->clear();
    instancing.records.clear();
    for (InstancedShadowDraw& draw : instancing.shadowDraws)
        draw.instanceBuffer = entry.buffer;
    return true;
}

GPU::Buffer* FrameUploads::getInstanceBuffer(uint32_t slot) const
{
    return m_instanceBuffers[slot % Renderer::kFrameSlots].buffer.get();
}

uint64_t FrameUploads::getInstanceBufferCapacity(uint32_t slot) const
{
    return m_instanceBuffers[slot % Renderer::kFrameSlots].capacity;
}

void FrameUploads::release()
{
    // `RendererShutdown` calls this only after waiting for each slot's last command buffer, so no
    // submitted frame still reads these buffers.
    m_slots = {};
    m_instanceBuffers = {};
    m_current = {};
    m_skinningCursor = 0;
    m_previousBoneCursor = 0;
}

} // namespace Solvarin
