#pragma once

#include "Rendering/GPU/GPUTypes.h"
#include "Rendering/Targets/RenderTargetState.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace Solvarin {

namespace GPU {
class Device;
class Texture;
} // namespace GPU

/// The four views that keep render targets of their own; any value outside 0..3 uses the `Scene` record.
enum class RenderTargetPool : int32_t { Scene = 0, Game = 1, Preview = 2, Sensor = 3 };

/// The render targets of the four views, one `RenderTargetState` record each, and which of them is live.
/// Makes, keeps and releases the targets of the live record. Owned by the `Renderer`; engine thread only.
class RenderTargetPools {
public:
    using View = RenderTargetPool;
    static constexpr size_t kViewCount = 4;
    using TextureRef = RenderTargetState::TextureRef;

    /// Every record starts empty in BGRA8Unorm; no device, so nothing is made yet.
    RenderTargetPools();

    /// The device targets are made on (not owned; it must outlive its use here). Null: nothing is made and
    /// sample counts only clamp.
    void setDevice(GPU::Device* device) { m_device = device; }

    /// The record of a view (the live set for the current view).
    RenderTargetState& record(View view);
    const RenderTargetState& record(View view) const;
    /// The live target set (the current view's record).
    RenderTargetState& live() { return record(m_current); }
    const RenderTargetState& live() const { return record(m_current); }
    /// Copies the live set, its size and sample count included, into `record` (both then share the textures).
    void storeLive(RenderTargetState& record);
    /// Copies `record` into the live set, its size and sample count included.
    void loadLive(const RenderTargetState& record);
    /// Releases the record's textures and resets its history and size (sample count 1).
    static void releaseRecord(RenderTargetState& record);
    /// Resets the record's history and size so that its targets are re-created with `sampleCount`.
    static void invalidateRecord(RenderTargetState& record, uint32_t sampleCount);
    /// Switches the live set to another view's record.
    void setCurrent(View view);
    View current() const { return m_current; }
    /// Releases one view's targets (the live size too when it is the current view).
    void discard(View view);
    /// Releases every record; the live size goes back to zero. Retired textures stay until drained.
    void releaseAll();

    /// The largest of 8, 4, 2 not above the request that the device supports; 1 when none.
    uint32_t resolveSampleCount(uint32_t requested) const;
    /// Creates the live set's targets for this size, sample count and colour format (nothing when they
    /// match). False, doing nothing, for a zero size or without a device.
    bool ensureRenderTargets(
        uint32_t width, uint32_t height, uint32_t requestedSampleCount, int32_t colorFormat);
    /// Creates, keeps or retires the depth-of-field and motion-blur outputs.
    void ensurePostEffectTargets(bool depthOfField, bool motionBlur);
    /// Sizes the three froxel fog volumes for a view and fog quality (clamped to 0..3).
    void ensureFogVolume(uint32_t width, uint32_t height, int fogQuality);

    /// Size, sample count and colour format of the live targets.
    uint32_t renderWidth() const { return m_renderWidth; }
    uint32_t renderHeight() const { return m_renderHeight; }
    uint32_t sampleCount() const { return m_sampleCount; }
    int32_t colorPixelFormat() const { return m_colorPixelFormat; }
    void setColorPixelFormat(int32_t format) { m_colorPixelFormat = format; }
    /// Sets the live size and sample count without touching a target; a size that no longer matches makes
    /// the next `ensureRenderTargets` re-create them.
    void setLiveSize(uint32_t width, uint32_t height, uint32_t sampleCount)
    {
        m_renderWidth = width;
        m_renderHeight = height;
        m_sampleCount = sampleCount;
    }
    /// Textures to release once the GPU is done with them (drained by the frame).
    std::vector<TextureRef>& retiredTextures() { return m_retiredTextures; }

private:
    static size_t recordIndex(View view);
    void ensurePostEffectTarget(TextureRef& slot, uint32_t requiredUsage, bool enabled, const char* label);
    TextureRef newTarget(GPU::TextureType type, GPU::PixelFormat format, uint32_t width, uint32_t height,
        uint32_t usage, uint32_t mipLevels = 1, uint32_t samples = 1, uint32_t depth = 1);

    GPU::Device* m_device = nullptr;
    std::array<RenderTargetState, kViewCount> m_records {};
    View m_current = View::Scene;
    uint32_t m_renderWidth = 0;
    uint32_t m_renderHeight = 0;
    uint32_t m_sampleCount = 1;
    int32_t m_colorPixelFormat = 80;
    std::vector<TextureRef> m_retiredTextures;
};

} // namespace Solvarin
