#pragma once

#include "Rendering/Frame/FrameDriverState.h"
#include "Rendering/GPU/GPUTypes.h"
#include "Rendering/ImpactScreenFeedback.h"
#include "Rendering/RendererFrameState.h"
#include "Rendering/Targets/RenderTargetPools.h"

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

namespace Solvarin {

namespace GPU {
class Buffer;
class CommandBuffer;
class Texture;
} // namespace GPU

class Renderer;

/// What the frame driver keeps between frames: the frame statistics, the counters and GPU monitor, the
/// dynamic-resolution controller, the view's temporal history, the impact feedback of each view and the
/// capture target. Owned by the `Renderer` (`frameDriver`), made on first use; engine thread only (the GPU
/// monitor is shared with the completion handlers of frames in flight).
class FrameDriver {
public:
    /// `renderer` owns this part and outlives it.
    explicit FrameDriver(Renderer& renderer);
    FrameDriver(const FrameDriver&) = delete;
    FrameDriver& operator=(const FrameDriver&) = delete;

    /// The last frame's statistics; every stage adds what it did.
    FrameStatistics& frameStatistics() { return m_frameStatistics; }
    const FrameStatistics& getFrameStatistics() const { return m_frameStatistics; }
    /// A copy of the pass timing record, taken under its mutex.
    GpuPassTimingRecord getGpuPassTiming() const;
    /// Set once a frame failed for a reason of its own; `renderScene` then returns at once.
    bool isSubmissionStopped() const;
    /// Set by a frame discarded by the system's GPU recovery; the next frame drains the slots.
    bool isRecoveryPending() const;
    /// Committed command buffers of every view; the frame slot is this modulo `Renderer::kFrameSlots`.
    uint32_t getSubmittedFrameCount() const { return m_state.submittedFrames; }
    /// Grows at the end of each frame with temporal history.
    uint32_t getFrameIndex() const { return m_state.frameIndex; }
    /// The command buffer a slot last committed (null when none is in flight).
    GPU::CommandBuffer* getInFlightCommandBuffer(uint32_t slot) const;
    /// The dynamic-resolution controller's memory; its scale also enters the sizing of the `Game` view.
    DynamicResolutionState& dynamicResolution() { return m_dynamicResolution; }
    /// The view's jitter sequence, history flags and previous camera.
    ViewTemporalState& viewTemporalState() { return m_viewTemporal; }
    const ViewTemporalState& viewTemporalState() const { return m_viewTemporal; }
    /// The impact-screen feedback kept for one view (render-target pool) between its frames.
    ImpactScreenFeedback& impactFeedback(RenderTargetPool view)
    {
        return m_impactFeedback[static_cast<size_t>(view) % m_impactFeedback.size()];
    }
    /// Whether the last view rendered into an RGBA16Float scene colour.
    bool isHdrInUse() const { return m_hdrInUse; }
    void setHdrInUse(bool hdr) { m_hdrInUse = hdr; }
    /// Clears the view's history flags and those of the current targets and of the temporal passes.
    void invalidateTemporalHistory();
    /// The texture a capture frame renders into (owned by the capture support; null without one).
    void setCaptureColorTexture(GPU::Ref<GPU::Texture> texture)
    {
        m_state.captureColorTexture = std::move(texture);
    }
    const GPU::Ref<GPU::Texture>& getCaptureColorTexture() const { return m_state.captureColorTexture; }
    /// Buffers to release once the frames that may use them completed (drained by the next frame).
    std::vector<GPU::Ref<GPU::Buffer>>& retiredBuffers() { return m_state.retiredBuffers; }

private:
    /// The frame entry points and the frame's stages keep the counters and the last view's record.
    friend class Renderer;
    friend class RendererFrameStages;

    Renderer& m_renderer;
    FrameDriverState m_state;
    FrameStatistics m_frameStatistics;
    DynamicResolutionState m_dynamicResolution;
    ViewTemporalState m_viewTemporal;
    std::array<ImpactScreenFeedback, RenderTargetPools::kViewCount> m_impactFeedback {};
    bool m_hdrInUse = false;
};

} // namespace Solvarin
