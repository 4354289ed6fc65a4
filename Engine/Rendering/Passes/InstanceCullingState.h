#pragma once

// What GPU instance culling keeps between frames (Rendering/Passes/InstanceCulling.cpp).
#include "Rendering/GPU/GPUTypes.h"
#include "Rendering/Renderer.h"

#include <array>
#include <cstdint>
#include <memory>

namespace Solvarin {

/// The per-slot buffers and texel views of GPU instance culling.
struct InstanceCullingState {
    /// A buffer and the capacity in bytes it was made with.
    struct BufferEntry {
        GPU::Ref<GPU::Buffer> buffer;
        uint64_t capacity = 0;
    };
    /// One frame slot's buffers.
    struct Slot {
        BufferEntry visible, counters, indirect, metadata;
        /// Batches the slot's last culled frame counted.
        uint32_t lastBatchCount = 0;
        /// Texel views the culling kernels read records through: of the instance buffer and of the visible
        /// buffer, each kept while its buffer is the one in use.
        std::array<GPU::Ref<GPU::Texture>, 2> recordViews;
        /// The buffer a view could not be made of (too many texels for the device): not asked again.
        std::array<std::weak_ptr<GPU::Buffer>, 2> recordViewFailures;
    };
    /// Indexed by frame slot.
    std::array<Slot, Renderer::kFrameSlots> slots {};
};

} // namespace Solvarin
