#pragma once

// The renderer's spatial camera capture (Rendering/Frame/Capture/SpatialCameraCapture.cpp).
#include "Rendering/Frame/Capture/SpatialCapture.h"
#include "Rendering/Frame/Capture/SpatialCaptureResources.h"

#include <cstdint>
#include <memory>

namespace Solvarin {

namespace GPU {
class Buffer;
class CommandBuffer;
class Texture;
} // namespace GPU

namespace Math {
struct Matrix4x4;
}

class Camera;
class Renderer;
class Scene;
struct SpatialRenderFrame;
struct SVSpatialMetalColorView;

/// Renders captures of a scene from a camera into the renderer's capture objects and hands out the
/// exported channels. Owned by the `Renderer` (`spatialCameraCapture()`); engine thread only.
class SpatialCameraCapture {
public:
    /// Captures render through `renderer`'s frame, with its device and shader library.
    explicit SpatialCameraCapture(Renderer& renderer);

    /// Renders one frame of `scene` from `camera` at `width` x `height` into the Sensor pool, exports the
    /// channels of `flags` into the shared export buffer, waits for the GPU and fills `view`, `timing` and
    /// `colorView` (each may be null). `frame` (may be null) allows label channels. The pool, viewport,
    /// camera aspect, frame statistics and HDR flag are as before on return. False, without a message, for
    /// a refused request, missing resources, a frame that gave up or did not export, or a failed command
    /// buffer. Blocks until the GPU is done; the pointers in `view` stay valid until the next capture.
    bool capture(Scene* scene, Camera* camera, uint32_t width, uint32_t height, uint32_t flags,
        SVSpatialCameraView* view, SVRuntimeCameraTiming* timing, const SpatialRenderFrame* frame,
        SVSpatialMetalColorView* colorView);
    /// Makes the capture objects for this size and layout (see `SpatialCaptureResources::prepare`).
    bool prepare(uint32_t width, uint32_t height, bool labelled);
    /// Called by the frame of a capture once its image reached the capture colour texture: encodes the
    /// export against the current pool's depth target. False when nothing was encoded.
    bool encode(GPU::CommandBuffer* commandBuffer, const Math::Matrix4x4& inverseProjection, uint32_t flags);
    /// The target a capture frame renders into instead of a drawable; null before the first capture.
    const std::shared_ptr<GPU::Texture>& colorTexture() const { return m_resources.colorTexture(); }
    /// The label target of labelled captures; null when the last prepared capture was not labelled.
    const std::shared_ptr<GPU::Texture>& labelTexture() const { return m_resources.labelTexture(); }
    /// The shared buffer the channels are exported into; null before the first capture.
    GPU::Buffer* exportBuffer() const { return m_resources.exportBuffer().get(); }
    /// Drops the capture objects (renderer shutdown).
    void release() { m_resources.release(); }

private:
    Renderer& m_renderer;
    SpatialCaptureResources m_resources;
};

} // namespace Solvarin
