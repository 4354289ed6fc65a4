/*
 * Keeps the light inputs of frames in flight in a ring of three slots: selecting a slot redirects
 * later uploads and lookups to it, and an upload reuses the slot's buffer for that kind unless it
 * is missing or too small.
 */
#include "Rendering/FrameLightBuffers.h"

#include "Rendering/GPU/Buffer.h"
#include "Rendering/GPU/Device.h"

#include <algorithm>
#include <cstring>

namespace Solvarin {

void FrameLightBuffers::selectSlot(uint32_t slot)
{
    m_slot = slot % kSlots;
}

GPU::Buffer* FrameLightBuffers::upload(
    GPU::Device& device, Kind kind, const void* bytes, size_t length, size_t capacity)
{
    GPU::Ref<GPU::Buffer>& buffer = m_slots[m_slot][index(kind)];
    const size_t wanted = std::max(length, capacity);
    // Buffers never shrink: 100 bytes uploaded after 400 reuse the 400-byte buffer, and only the
    // first 100 bytes are rewritten.
    if (!buffer || buffer->length() < wanted) {
        buffer.reset();
        buffer = device.newBuffer(wanted, GPU::ResourceOptions::StorageModeShared);
        if (!buffer)
            return nullptr;
    }
    void* contents = buffer->contents();
    if (!contents)
        return nullptr;
    if (bytes)
        std::memcpy(contents, bytes, length);
    else
        std::memset(contents, 0, length);
    return buffer.get();
}

void FrameLightBuffers::release()
{
    for (auto& slot : m_slots) {
        for (GPU::Ref<GPU::Buffer>& buffer : slot)
            buffer.reset();
    }
    clusterHeaders.reset();
    clusterLightIndices.reset();
    bakedClusterHeaders.reset();
    bakedClusterLightIndices.reset();
    anyLightBox = false;
}

} // namespace Solvarin
