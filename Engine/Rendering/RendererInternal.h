#pragma once

// Internal to the renderer: included by its own files and the frame code, never by callers.
#include <array>
#include <cstdint>
#include <memory>
#include <string>

namespace Solvarin {

namespace GPU {
class Buffer;
class CommandBuffer;
class CounterSampleBuffer;
} // namespace GPU

/// The renderer's state that no caller touches: the three frame slots' buffers, the command buffer each slot
/// last committed and its GPU timing sample buffer, the reason of a failed start and the last CPU frame time.
/// Owned by the `Renderer`; engine thread only.
struct RendererInternal {
    static constexpr uint32_t kSlots = 3;
    using BufferRef = std::shared_ptr<GPU::Buffer>;

    std::array<BufferRef, kSlots> cameraUniformBuffers {};
    std::array<BufferRef, kSlots> lightUniformBuffers {};
    std::array<BufferRef, kSlots> environmentUniformBuffers {};
    /// Kept until the slot is used again, so the frame waits only for its own slot's last buffer.
    std::array<std::shared_ptr<GPU::CommandBuffer>, kSlots> inFlightCommandBuffers {};
    std::array<std::shared_ptr<GPU::CounterSampleBuffer>, kSlots> gpuTimingSampleBuffers {};

    std::string startFailure;
    double lastCpuFrameMs = 0.0;
};

} // namespace Solvarin
