#pragma once

// The game view drawn into a surface layer and read back, as the pixel tests look at it.

#include "Rendering/Frame/FrameDriver.h"
#include "Rendering/GPU/CommandBuffer.h"
#include "Rendering/GPU/Presentation/PresentationLayer.h"
#include "Rendering/Renderer.h"
#include "Rendering/Targets/RenderSurfaceLayer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

namespace SolvarinTest {

/// The last picture `layer` presented, as BGRA rows, once every frame in flight has completed. When no
/// `size` x `size` picture was presented: a test failure and that many black pixels, so callers may
/// still index it.
inline std::vector<uint8_t> presentedPicture(
    Solvarin::Renderer& renderer, Solvarin::RenderSurfaceLayer& layer, uint32_t size)
{
    for (uint32_t slot = 0; slot < Solvarin::Renderer::kFrameSlots; ++slot) {
        if (Solvarin::GPU::CommandBuffer* inFlight = renderer.frameDriver().getInFlightCommandBuffer(slot))
            inFlight->waitUntilCompleted();
    }
    const auto image = layer.presentationLayer()->copyLastPresentedImage();
    if (!image || image->width != size || image->height != size) {
        ADD_FAILURE() << "no " << size << " x " << size << " picture was presented";
        return std::vector<uint8_t>(size_t(size) * size * 4);
    }
    return image->bytes;
}

/// Points the game view at `layer`, `size` x `size`, draws two frames of `scene` through `camera` and
/// returns `presentedPicture`. `beforeFrame`, when given, runs ahead of each frame.
inline std::vector<uint8_t> renderGameView(Solvarin::Renderer& renderer, Solvarin::RenderSurfaceLayer& layer,
    Solvarin::Scene& scene, Solvarin::Camera* camera, uint32_t size, const std::function<void()>& beforeFrame = {})
{
    renderer.renderTargets().setCurrent(Solvarin::Renderer::RenderTargetPool::Game);
    renderer.setMetalLayer(&layer, false);
    layer.setDrawableSize(size, size);
    renderer.setViewportSize(float(size), float(size), true);
    for (int i = 0; i < 2; ++i) {
        if (beforeFrame)
            beforeFrame();
        renderer.renderScene(&scene, camera, Solvarin::RenderOptions::forGameView(false), nullptr);
    }
    return presentedPicture(renderer, layer, size);
}

} // namespace SolvarinTest
