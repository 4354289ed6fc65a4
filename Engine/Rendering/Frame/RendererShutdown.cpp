// The renderer's shutdown, step by step: the compile worker first, then the passes and pipelines that hold
// the device's objects, then the buffers, targets and textures, and the device last.
#include "Rendering/Frame/RendererShutdown.h"

#include "Rendering/ClusteredLightingPass.h"
#include "Rendering/DebugRenderer.h"
#include "Rendering/DeviceReleaseHook.h"
#include "Rendering/Environment/EnvironmentStage.h"
#include "Rendering/Frame/Capture/SpatialCameraCapture.h"
#include "Rendering/Frame/Extensions/SortedTransparency.h"
#include "Rendering/Frame/FrameDriver.h"
#include "Rendering/Frame/MainPass/WaterStage.h"
#include "Rendering/Frame/Uploads/FrameUploads.h"
#include "Rendering/GPU/CommandBuffer.h"
#include "Rendering/GPU/CommandQueue.h"
#include "Rendering/GPU/CounterSampleBuffer.h"
#include "Rendering/GPU/Device.h"
#include "Rendering/GPU/Library.h"
#include "Rendering/Lightmaps/StaticLightingStage.h"
#include "Rendering/Materials/MaterialPipelines.h"
#include "Rendering/Passes/InstanceCulling.h"
#include "Rendering/Pipelines/RendererPipelines.h"
#include "Rendering/Renderer.h"
#include "Rendering/RendererInternal.h"
#include "Rendering/RendererQuality.h"
#include "Rendering/Shadows/ShadowRenderPass.h"
#include "Rendering/Textures/TextureLoader.h"
#include "Rendering/Textures/TextureResidency.h"
#include "Rendering/Textures/TextureStreaming.h"
#include "Rendering/Upscaling/TemporalUpscalerCache.h"
#include "Rendering/Volumes/VolumeRenderPass.h"

namespace Solvarin {

void Renderer::shutdown()
{
    RendererShutdown::run(*this, {});
}

void RendererShutdown::run(Renderer& self, const StepObserver& observer)
{
    const auto done = [&observer](int step) {
        if (observer)
            observer(step);
    };
    EnvironmentLighting& environment = self.m_environment->lighting();

    // 1. The compile worker holds the device and library: stop it before anything is released.
    self.m_materialPipelines->stopJobs();
    done(1);
    // 2. Module extensions and their GPU resources of this device go before the passes.
    if (self.m_device)
        runDeviceReleaseHook(self.m_device.get());
    done(2);
    // 3. The volume pass, the ocean and the foam wake.
    self.m_volumeRenderPass.reset();
    self.waterStage().releaseSimulations();
    done(3);
    // 4. The water pipelines, the opaque depth copy and the sorted-transparency copies.
    self.m_pipelines->releaseWaterPipelines();
    self.waterStage().releaseDepthCopy();
    self.sortedTransparency().release();
    done(4);
    // 5. The temporal scalers wait on the retirement list until the slots' last frames completed.
    self.temporalUpscalers().releaseMetalFXResources();
    done(5);
    // 6. The ambient dust pipeline, the IBL generator with its table and the IBL cubes.
    self.m_pipelines->releaseAmbientDustPipeline();
    environment.shutdownIBL();
    done(6);
    // 7. The debug renderer, the shadow pass and the two clustered passes.
    if (self.m_debugRenderer) {
        self.m_debugRenderer->shutdown();
        self.m_debugRenderer.reset();
    }
    if (self.m_shadowRenderPass) {
        self.m_shadowRenderPass->shutdown();
        self.m_shadowRenderPass.reset();
    }
    for (auto* pass : {&self.m_clusteredLightingPass, &self.m_bakedVolumetricClusterPass}) {
        if (*pass) {
            (*pass)->clearCurrentBuffers();
            (*pass)->shutdown();
            pass->reset();
        }
    }
    done(7);
    // 8. The built-in and debug pipelines, the sky's and the atmosphere's with its lookup tables.
    self.m_pipelines->releaseBuiltinPipelines();
    environment.releaseSkyPipelines();
    done(8);
    // 9. A failed start-up leaves its objects with `initialized` false; they are released all the same.
    done(9);
    if (!self.m_initialized && !self.m_device)
        return;

    // 10. The project and main-pass pipelines, then every depth-stencil state.
    self.m_materialPipelines->release();
    self.m_defaults.buildDepthStencilStates(nullptr);
    environment.pipelines().skyboxDepthState.reset();
    done(10);
    // 11. The four views' targets.
    self.m_targets.releaseAll();
    done(11);
    // 12. The capture targets, the long-lived uniform buffers and the probe and lookup fallbacks.
    self.spatialCameraCapture().release();
    self.frameDriver().setCaptureColorTexture(nullptr);
    self.m_modelUniformBuffer.reset();
    self.m_materialUniformBuffer.reset();
    environment.releaseAtmosphereBuffer();
    self.m_staticLighting->releaseProbeVolume();
    self.m_defaults.releaseProbeFallbacks();
    done(12);
    // 13. Each slot once its last frame completed, and the per-slot buffers the frame made.
    for (uint32_t slot = 0; slot < Renderer::kFrameSlots; ++slot) {
        if (auto& inFlight = self.m_internal->inFlightCommandBuffers[slot]) {
            inFlight->waitUntilCompleted();
            inFlight.reset();
        }
        self.m_internal->cameraUniformBuffers[slot].reset();
        self.m_internal->lightUniformBuffers[slot].reset();
        self.m_internal->environmentUniformBuffers[slot].reset();
        self.m_internal->gpuTimingSampleBuffers[slot].reset();
    }
    self.frameUploads().release();
    self.m_frameLightBuffers.release();
    self.instanceCulling().release();
    done(13);
    // 14. The deferred releases, the timing state and the current-slot buffers.
    self.m_targets.retiredTextures().clear();
    self.temporalUpscalers().releaseRetired();
    self.frameDriver().retiredBuffers().clear();
    self.m_gpuPassTimingEnabled = false;
    self.m_gpuTimestampFrequency = 0.0;
    self.m_cameraUniformBuffer.reset();
    self.m_lightUniformBuffer.reset();
    self.m_environmentUniformBuffer.reset();
    done(14);
    // 15. The samplers and the SSAO noise texture.
    self.m_defaults.releaseSamplers();
    self.m_pipelines->releaseSSAONoiseTexture();
    done(15);
    // 16. The default textures, the environment texture and colour grading, the cached lightmaps (the loader
    // forgets their files before it goes), the prewarm leases and the residency state.
    self.m_defaults.releaseTextures();
    environment.setTexture(nullptr);
    self.m_environment->releaseColorGrading();
    self.m_staticLighting->invalidate();
    self.m_quality->clearPrewarmLeases();
    self.m_textureStreaming->residency().reset();
    done(16);
    // 17. The texture loader, whose residency worker ends with it.
    self.m_textureLoader.reset();
    done(17);
    // 18. The library, the queue and the device.
    self.m_metalLayer = nullptr;
    self.m_targets.setDevice(nullptr);
    self.m_shaderLibrary.reset();
    self.m_commandQueue.reset();
    self.m_device.reset();
    self.m_initialized = false;
    done(18);
}

} // namespace Solvarin
