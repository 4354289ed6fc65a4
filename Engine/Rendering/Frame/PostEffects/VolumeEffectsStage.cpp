// Stage 32: the scene's volume effects over the current colour, between the upscale and sorted transparency.
#include "Rendering/Frame/FrameContext.h"
#include "Rendering/Frame/FrameDriver.h"
#include "Rendering/Frame/FrameStages.h"

#include "Rendering/GPU/CommandBuffer.h"
#include "Rendering/GPU/Texture.h"
#include "Rendering/LightingSystem.h"
#include "Rendering/Renderer.h"
#include "Rendering/Shadows/ShadowRenderPass.h"
#include "Rendering/Volumes/VolumeRenderPass.h"
#include "Scene/Components/Cameras/Camera.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/SceneSettings.h"

#include <unordered_set>

namespace Solvarin {

// Gathers the frame's camera, lights, shadow data and fog into one input record and hands it, with
// the current colour and depth, to the volume pass. The texture the pass returns becomes the
// frame's current colour, so the stages after this one build on it. The pass is created on first
// use and kept for later frames. Its figures are then copied into the frame statistics. The early
// returns leave the colour, the statistics and `volumesRan` as they were.
void RendererFrameStages::encodeVolumeEffects(Renderer& self, FrameContext& frame)
{
    // A pass that still holds cached frames runs even with the feature off. It then gets
    // `hasVolumes` false, so it is still called once the volumes are gone.
    const bool resident = self.m_volumeRenderPass && self.m_volumeRenderPass->hasCachedFrames();
    if (!frame.features.volumeEffects && !resident)
        return;
    const GPU::Ref<GPU::Texture> depth = self.m_targets.live().depthTexture;
    if (!frame.currentColor || !depth || !self.m_device || !self.m_shaderLibrary)
        return;
    if (!self.m_volumeRenderPass)
        self.m_volumeRenderPass = std::make_unique<VolumeRenderPass>(self.m_device, self.m_shaderLibrary);

    VolumeRenderInputs inputs;
    inputs.viewProjection = frame.viewProjection;
    inputs.projection = frame.projection;
    inputs.secondaryProjection = frame.jitteredProjection;
    inputs.view = frame.view;
    inputs.cameraPosition = frame.cameraPosition;
    // The offset becomes a fraction of the render size: 0.5 at a width of 1000 gives 0.0005. The
    // floor of 1 avoids a division by zero.
    inputs.jitter = {frame.jitterX / static_cast<float>(std::max(frame.renderWidth, 1u)),
        frame.jitterY / static_cast<float>(std::max(frame.renderHeight, 1u))};
    inputs.lights = self.m_lightingSystem.get();
    inputs.shadowData = self.m_frameLightBuffers.slotBuffer(frame.slot, FrameLightBuffers::Kind::ShadowRecords);
    if (self.m_shadowRenderPass)
        inputs.shadowAtlas = self.m_shadowRenderPass->atlasTextureRef();
    if (frame.features.volumetricFog) {
        inputs.fogVolume = self.m_targets.live().fogVolumeTexture;
        const SceneFogSettings& fog = frame.scene->getSettings().fog;
        // Without a camera the fog range starts at 0.1.
        inputs.fogRange = {frame.camera ? frame.camera->getNearClip() : 0.1f, fog.endDistance};
    }
    if (frame.counters)
        inputs.timestampBuffer = frame.counters;
    inputs.timestampIndices = {14, 15};
    inputs.pool = static_cast<uint32_t>(self.m_targets.current());
    inputs.hasVolumes = frame.features.volumeEffects;
    inputs.upscaled = frame.upscaleEncoded;
    // Declared outside the branch because the inputs keep only a pointer to it, which must stay
    // valid through the render call below.
    std::unordered_set<std::string> hidden;
    if (frame.portal.active) {
        for (UUID id : frame.portal.hiddenEntities)
            if (const Entity* entity = frame.scene->findEntity(id))
                hidden.insert(entity->getName());
        inputs.excludedNames = &hidden;
    }

    frame.currentColor
        = self.m_volumeRenderPass->render(frame.commandBuffer.get(), frame.scene, frame.currentColor, depth, inputs);
    const VolumeRenderPass::Stats& stats = self.m_volumeRenderPass->stats();
    FrameStatistics& statistics = self.frameDriver().frameStatistics();
    statistics.volumeVisible = stats.visibleVolumes;
    statistics.volumeDrawn = stats.drawnVolumes;
    statistics.volumePending = stats.pendingFrames;
    statistics.volumeResidentBytes = stats.residentBytes;
    statistics.volumeDecodedBytes = stats.decodedBytes;
    statistics.volumeUploadedBytes = stats.uploadedBytes;
    // Counts drawn volumes, not visible ones: three visible with none drawn leaves this false.
    frame.volumesRan = stats.drawnVolumes > 0;
}

} // namespace Solvarin
