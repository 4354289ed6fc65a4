#pragma once

// What the frame slots' upload and instance buffers keep between frames
// (Rendering/Frame/FrameUploadAllocator.cpp, FrameInstanceBuffer.cpp).
#include "Rendering/Renderer.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace Solvarin {

struct InstanceDataGPU;

/// Every slot's bone and instance buffers, the current frame's copies and its cursors.
struct FrameUploadState {
    /// A buffer and the capacity in bytes it was made with.
    struct BufferEntry {
        std::shared_ptr<GPU::Buffer> buffer;
        uint64_t capacity = 0;
    };
    /// One frame slot's bone buffers.
    struct Slot {
        BufferEntry skinning;
        BufferEntry previousBones;
    };
    /// Indexed by frame slot.
    std::array<Slot, Renderer::kFrameSlots> slots {};
    /// The current frame's copy of its slot's entries.
    Slot current;
    /// This frame's cursors: the end of the last range reserved of each kind.
    uint64_t skinningCursor = 0;
    uint64_t previousBoneCursor = 0;
    /// The slot chosen by the last `beginFrameUploads`.
    uint32_t frameSlot = 0;
    /// Each slot's instance buffer.
    std::array<BufferEntry, Renderer::kFrameSlots> instanceBuffers {};
    /// The last frame's instance records once placed, kept for their storage (empty); made on first use.
    std::shared_ptr<std::vector<InstanceDataGPU>> instanceRecordStorage;
};

} // namespace Solvarin
