#pragma once

// What the frame driver keeps between frames (Rendering/Frame/FrameDriver.cpp, ViewSetup.cpp).
#include "Rendering/GPU/GPUTypes.h"
#include "Rendering/Renderer.h"
#include "Rendering/RendererFrameState.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace Solvarin {

/// The GPU failure flags and the pass timing record, shared with the completion handlers of frames in
/// flight so that they stay valid whatever the renderer's lifetime.
struct GpuFrameMonitor {
    /// Set by a completion that failed for a reason of its own; `renderScene` then returns at once.
    std::atomic<bool> submissionStopped {false};
    /// Set by a completion discarded by the system's GPU recovery; the next frame drains the slots.
    std::atomic<bool> recoveryPending {false};
    /// The last completed frame's pass times, written by completion handlers under the mutex.
    std::mutex timingMutex;
    GpuPassTimingRecord timing;
};

/// The frame counters, the last view's record, the overlay, the GPU monitor, the capture target and the
/// buffers waiting for their frames.
struct FrameDriverState {
    /// Calls of `renderScene` since construction, and what the last one was given.
    uint64_t frameCount = 0;
    Renderer::RenderOptions lastOptions;
    Scene* lastScene = nullptr;
    Camera* lastCamera = nullptr;
    /// The runtime UI's overlay, called by frames that ask for it.
    Renderer::OverlayCallback overlayCallback;
    /// Shared with the completion handlers of frames in flight.
    std::shared_ptr<GpuFrameMonitor> gpuMonitor = std::make_shared<GpuFrameMonitor>();
    /// Committed command buffers of every view.
    uint32_t submittedFrames = 0;
    /// Grows at the end of each frame with temporal history.
    uint32_t frameIndex = 0;
    /// `frameIndex` as the last scene render found it while preparing (before its end-of-frame step).
    uint32_t frameSerial = 0;
    /// The texture a capture frame renders into instead of a drawable.
    GPU::Ref<GPU::Texture> captureColorTexture;
    /// Buffers released once the frames that may use them completed.
    std::vector<GPU::Ref<GPU::Buffer>> retiredBuffers;
};

} // namespace Solvarin
