#pragma once

// A renderer with an off-screen game view of its own scene, for timing some of the frame's late stages
// through the renderer's own stage code (its state and decisions included) beside the same passes issued
// straight through the GPU layer.
#include "BenchSupport.h"
#include "Core/Log.h"
#include "Rendering/Frame/FrameContext.h"
#include "Rendering/Frame/FrameDriver.h"
#include "Rendering/Frame/FrameStages.h"
#include "Rendering/GPU/CommandBuffer.h"
#include "Rendering/GPU/CommandQueue.h"
#include "Rendering/GPU/Device.h"
#include "Rendering/GPU/Texture.h"
#include "Rendering/Renderer.h"
#include "Rendering/Targets/RenderSurfaceLayer.h"
#include "Scene/Components/Cameras/Camera.h"
#include "Scene/Scene.h"

#include <memory>

namespace Solvarin::Bench {

struct StagedFrame {
    std::unique_ptr<Renderer> renderer;
    std::unique_ptr<Scene> scene;
    Camera* camera = nullptr;
    std::shared_ptr<RenderSurfaceLayer> layer;

    /// A started renderer drawing `scene` from `camera` at `width` x `height`; null renderer when it cannot
    /// start. Renders warm-up frames, so the view's targets, pipelines and temporal history exist.
    StagedFrame(const char* library, std::unique_ptr<Scene> viewScene, Camera* viewCamera, uint32_t width,
        uint32_t height)
        : renderer(std::make_unique<Renderer>())
        , scene(std::move(viewScene))
        , camera(viewCamera)
        , layer(std::make_shared<RenderSurfaceLayer>())
    {
        LogCapture quiet;
        if (!renderer->initialize(library)) {
            renderer.reset();
            return;
        }
        layer->setDrawableSize(width, height);
        renderer->renderTargets().setCurrent(Renderer::RenderTargetPool::Game);
        renderer->setMetalLayer(layer.get(), false);
        renderer->setViewportSize(float(width), float(height), true);
        warmUp([this] { frame(); });
        waitForSlots();
    }

    ~StagedFrame()
    {
        if (renderer) {
            waitForSlots();
            LogCapture quiet;
            renderer->shutdown();
        }
    }

    StagedFrame(const StagedFrame&) = delete;
    StagedFrame& operator=(const StagedFrame&) = delete;

    /// A private texture of the renderer's device that passes can draw into and sample.
    GPU::Ref<GPU::Texture> target(GPU::PixelFormat format, uint32_t width, uint32_t height) const
    {
        GPU::TextureDescriptor desc = GPU::TextureDescriptor::texture2D(format, width, height, false);
        desc.usage = GPU::TextureUsage::ShaderRead | GPU::TextureUsage::RenderTarget;
        desc.storageMode = GPU::StorageMode::Private;
        return renderer->getDevice()->newTexture(desc);
    }

    /// One whole frame.
    void frame() { renderer->renderScene(scene.get(), camera, RenderOptions::forGameView(false), nullptr); }

    void waitForSlots()
    {
        for (uint32_t slot = 0; slot < Renderer::kFrameSlots; ++slot) {
            if (GPU::CommandBuffer* inFlight = renderer->frameDriver().getInFlightCommandBuffer(slot))
                inFlight->waitUntilCompleted();
        }
    }

    /// The stages `renderScene` runs before its first pass (view, frame target, lighting), their work
    /// committed and waited for; then `frame` holds a fresh command buffer, and the depth prepass, velocity
    /// and main pass count as done, their results being the last whole frame's. False when a stage ends
    /// the frame.
    bool begin(FrameContext& frame)
    {
        frame.scene = scene.get();
        frame.camera = camera;
        frame.options = RenderOptions::forGameView(false);
        if (!RendererFrameStages::beginFrame(*renderer, frame))
            return false;
        RendererFrameStages::prepareSceneData(*renderer, frame);
        if (!RendererFrameStages::setupView(*renderer, frame))
            return false;
        RendererFrameStages::applyProjectionJitter(*renderer, frame);
        if (!RendererFrameStages::acquireFrameTarget(*renderer, frame)
            || !RendererFrameStages::createFrameCommandBuffer(*renderer, frame))
            return false;
        RendererFrameStages::prepareFrameLightingStage(*renderer, frame);
        // Commits without presenting and hands the drawable back.
        RendererFrameStages::abandonFrame(frame);
        frame.commandBuffer->waitUntilCompleted();
        frame.commandBuffer = renderer->getCommandQueue()->commandBuffer();
        frame.prepassRan = true;
        frame.velocityValid = true;
        frame.currentColor = renderer->renderTargets().live().colorTexture;
        return frame.commandBuffer && frame.currentColor;
    }
};

} // namespace Solvarin::Bench
