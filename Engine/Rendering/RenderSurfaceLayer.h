#pragma once

#include <cstdint>

namespace Solvarin {

namespace GPU {
class Device;
}

/// What the engine and the renderer need of a presentation surface. The GPU
/// layer implements it over its presentation layer; hosts create one per view
/// and hand it to the engine, which keeps it alive (shared ownership) while it
/// is attached. Called on the scene execution thread.
class RenderSurfaceLayer {
public:
    /// BGRA 8-bit unsigned normalised, the value the engine asks for.
    static constexpr uint32_t kPixelFormatBGRA8Unorm = 80;

    virtual ~RenderSurfaceLayer() = default;
    /// Device whose drawables the layer hands out; null detaches it.
    virtual void setDevice(GPU::Device* device) = 0;
    /// Pixel format of the drawables (the GPU layer's numeric format value).
    virtual void setPixelFormat(uint32_t pixelFormat) = 0;
};

} // namespace Solvarin
