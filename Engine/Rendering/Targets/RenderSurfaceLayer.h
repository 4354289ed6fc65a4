#pragma once

#include "Rendering/GPU/GPUTypes.h"

#include <cstdint>
#include <memory>

namespace Solvarin {

namespace GPU {
class Device;
class PresentationLayer;
} // namespace GPU

/// A view's presentation surface: the engine's handle on a GPU presentation layer. Hosts make one per view
/// (scene, game, preview) and hand it to the engine, which keeps it alive (shared ownership) while it is
/// attached; the host reads finished pictures from the presentation layer. Any thread, like the layer.
class RenderSurfaceLayer {
public:
    /// BGRA 8-bit unsigned normalised, the value the engine asks for.
    static constexpr uint32_t kPixelFormatBGRA8Unorm = 80;

    /// A surface over a new presentation layer.
    RenderSurfaceLayer();
    /// A surface over `layer` (shared with the caller); a null layer is replaced by a new one.
    explicit RenderSurfaceLayer(std::shared_ptr<GPU::PresentationLayer> layer);
    ~RenderSurfaceLayer();
    RenderSurfaceLayer(const RenderSurfaceLayer&) = delete;
    RenderSurfaceLayer& operator=(const RenderSurfaceLayer&) = delete;

    /// Device whose drawables the layer hands out; null detaches it.
    void setDevice(const std::shared_ptr<GPU::Device>& device);
    GPU::Device* device() const;
    /// Pixel format of the drawables (Metal's numeric value; unsupported values are ignored by the layer).
    void setPixelFormat(uint32_t pixelFormat);
    uint32_t pixelFormat() const;
    /// Size of the drawables in pixels.
    void setDrawableSize(uint32_t width, uint32_t height);
    GPU::Size drawableSize() const;
    /// The presentation layer behind this surface (never null).
    const std::shared_ptr<GPU::PresentationLayer>& presentationLayer() const { return m_layer; }

private:
    std::shared_ptr<GPU::PresentationLayer> m_layer;
};

} // namespace Solvarin
