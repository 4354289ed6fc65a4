#pragma once

#include "Rendering/GPU/GPUTypes.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace Solvarin {

namespace GPU {
class Buffer;
class Device;
} // namespace GPU

/// The frame's light inputs on the GPU: per frame slot the light, shadow and baked-fog light records, the
/// light count and the two cluster parameter blocks, plus the cluster buffers the frame's binning produced.
/// Every buffer has one copy per slot so a frame never rewrites what an earlier frame in flight still reads.
/// Owned by the renderer; frame-encoding thread only.
class FrameLightBuffers {
public:
    static constexpr uint32_t kSlots = 3;
    enum class Kind : uint32_t {
        LightRecords,
        ShadowRecords,
        BakedFogLightRecords,
        LightCount,
        ClusterParamsMain,
        ClusterParamsBaked,
        /// The main pass's block of the sun's cascades.
        SunCascades,
        Count
    };

    /// Makes slot `slot % kSlots` current.
    void selectSlot(uint32_t slot);
    uint32_t currentSlot() const { return m_slot; }
    /// Copies `length` bytes into the current slot's buffer of that kind, first growing it (a new
    /// shared-storage buffer of `max(length, capacity)` bytes replaces a missing or shorter one, also as the
    /// slot's copy). Null, with the slot's copy dropped, when the buffer cannot be made.
    GPU::Buffer* upload(GPU::Device& device, Kind kind, const void* bytes, size_t length, size_t capacity = 0);
    /// The current slot's buffer of that kind (null before its first upload).
    const GPU::Ref<GPU::Buffer>& current(Kind kind) const { return m_slots[m_slot][index(kind)]; }
    /// A slot's buffer of that kind.
    const GPU::Ref<GPU::Buffer>& slotBuffer(uint32_t slot, Kind kind) const
    {
        return m_slots[slot % kSlots][index(kind)];
    }
    /// Drops every slot's buffers and the cluster outputs (renderer shutdown).
    void release();

    /// Cluster light grid and light index list of the main binning this frame (null when it did not run).
    GPU::Ref<GPU::Buffer> clusterHeaders;
    GPU::Ref<GPU::Buffer> clusterLightIndices;
    /// The same for the baked volumetric lights (null without volumetric fog or baked-fog lights).
    GPU::Ref<GPU::Buffer> bakedClusterHeaders;
    GPU::Ref<GPU::Buffer> bakedClusterLightIndices;
    /// Some light record of this frame has an enabled direct-light box.
    bool anyLightBox = false;

private:
    static constexpr size_t index(Kind kind) { return static_cast<size_t>(kind); }
    static constexpr size_t kKinds = static_cast<size_t>(Kind::Count);
    std::array<std::array<GPU::Ref<GPU::Buffer>, kKinds>, kSlots> m_slots {};
    uint32_t m_slot = 0;
};

} // namespace Solvarin
