#pragma once

#include "Rendering/GPU/GPUTypes.h"

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

namespace Solvarin::GPU {

class Device;
class Drawable;
class Texture;

/// An off-screen stand-in for a display layer: a ring of up to three drawable textures, one of which is "on
/// screen" (the last presented) while the others are free or being drawn. Any thread.
class PresentationLayer : public std::enable_shared_from_this<PresentationLayer> {
public:
    /// A presented picture copied to CPU memory (tightly packed rows, top row first).
    struct Image {
        uint32_t width = 0, height = 0;
        PixelFormat pixelFormat = PixelFormat::Invalid;
        std::vector<uint8_t> bytes;
        /// How many presentations the layer had when this one was shown.
        uint64_t presentationIndex = 0;
    };
    /// Called on the GL thread right after a presentation, with the shown texture (it stays unchanged until
    /// the next presentation).
    using PresentHandler = std::function<void(const Ref<Texture>& texture, uint64_t presentationIndex)>;

    static Ref<PresentationLayer> create();
    ~PresentationLayer();

    void setDevice(const Ref<Device>& device);
    Ref<Device> device() const;
    /// BGRA8Unorm (80) by default; BGRA8Unorm_sRGB, RGBA16Float and RGB10A2Unorm are accepted too.
    void setPixelFormat(PixelFormat format);
    PixelFormat pixelFormat() const;
    void setDrawableSize(uint32_t width, uint32_t height);
    /// Width and height of the drawables (depth 1).
    Size drawableSize() const;
    /// 2 or 3 (clamped).
    void setMaximumDrawableCount(uint32_t count);
    uint32_t maximumDrawableCount() const;
    void setFramebufferOnly(bool) { }

    /// A free drawable; waits up to one second for one. Null without a device, with a zero size, or on
    /// timeout.
    Ref<Drawable> nextDrawable();
    /// The last presented picture read back from the GPU, or nothing before the first presentation.
    std::optional<Image> copyLastPresentedImage();
    /// Number of presentations so far.
    uint64_t presentationCount() const;
    /// Seconds the latest presentation kept after the one before it at the least; 0 when it asked for none.
    double lastMinimumDuration() const;
    void setPresentHandler(PresentHandler handler);

    // Layer internals: called on the GL thread by a presentation.
    void markPresented(
        uint32_t slot, uint64_t generation, double minimumDuration, const Ref<Texture>& texture);
    // Called when a drawable that was never presented goes away.
    void releaseUnpresented(uint32_t slot, uint64_t generation);

private:
    PresentationLayer() = default;
    enum class SlotState { Free, Acquired, Queued, OnScreen };
    struct Slot {
        Ref<Texture> texture;
        SlotState state = SlotState::Free;
    };
    void rebuildLocked();

    mutable std::mutex m_mutex;
    std::condition_variable m_freed;
    Ref<Device> m_device;
    PixelFormat m_format = PixelFormat::BGRA8Unorm;
    uint32_t m_width = 0, m_height = 0;
    uint32_t m_maxDrawables = 3;
    std::vector<Slot> m_slots;
    uint64_t m_generation = 1;
    std::optional<uint32_t> m_onScreen;
    Ref<Texture> m_shown;
    uint64_t m_presentations = 0;
    double m_lastPresentTime = 0;
    double m_lastMinimumDuration = 0;
    PresentHandler m_presentHandler;
};

} // namespace Solvarin::GPU
