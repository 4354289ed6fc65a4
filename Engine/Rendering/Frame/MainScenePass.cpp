// The "Main Scene" render pass: clears the scene colour and depth and draws what exists of the scene so far,
// then the debug overlay. Sky, meshes, dust, water and transparency join it with their passes.
#include "Rendering/Frame/FrameContext.h"

#include "Core/Log.h"
#include "Rendering/DebugRenderer.h"
#include "Rendering/GPU/CommandBuffer.h"
#include "Rendering/GPU/CounterSampleBuffer.h"
#include "Rendering/GPU/RenderCommandEncoder.h"
#include "Rendering/GPU/Texture.h"
#include "Rendering/Renderer.h"
#include "Scene/Components/Camera.h"
#include "Scene/Scene.h"

namespace Solvarin {

// Chooses the attachments first, then prepares the environment, opens the encoder and draws sky,
// dust and debug overlay in that order. Returns false when there is no depth texture or the
// encoder cannot be opened; frame.currentColor has already been set by then.
bool Renderer::encodeMainScenePass(FrameContext& frame)
{
    const RenderTargetState& targets = m_targets.live();
    const bool msaa = frame.sampleCount >= 2;
    const bool offscreen = frame.features.intermediateTarget;

    GPU::RenderPassDescriptor pass;
    auto& color = pass.colorAttachments[0];
    color.loadAction = GPU::LoadAction::Clear;
    const Math::Vector4& clear = frame.camera->getClearColor();
    color.clearColor = {clear.x, clear.y, clear.z, clear.w};
    if (msaa) {
        color.texture = targets.msaaColorTexture;
        color.storeAction = GPU::StoreAction::MultisampleResolve;
        // A resolve cannot scale, so it goes straight to the output only when the sizes agree.
        // Rendering at 1280x720 for a 1920x1080 target resolves into the intermediate colour
        // texture instead.
        const bool resolveToOutput = !offscreen && frame.target && frame.target->width() == frame.renderWidth
            && frame.target->height() == frame.renderHeight;
        color.resolveTexture = resolveToOutput ? frame.target : targets.colorTexture;
    } else {
        color.texture = offscreen ? targets.colorTexture : frame.target;
        color.storeAction = GPU::StoreAction::Store;
    }
    // With multisampling the samples themselves are not stored, so the resolved texture is the one
    // that holds the picture after this pass.
    frame.currentColor = msaa ? color.resolveTexture : color.texture;

    const GPU::Ref<GPU::Texture>& depth = msaa ? targets.msaaDepthTexture : targets.depthTexture;
    if (!depth) {
        Log::write(LogLevel::Error, "Failed to create depth texture!");
        return false;
    }
    pass.depthAttachment.texture = depth;
    // The prepass depth is single-sampled, while a multisampled pass attaches a different depth
    // texture that has to start cleared. When depth is loaded, the clear value below has no
    // effect.
    const bool reuseDepth = frame.prepassRan && !msaa;
    pass.depthAttachment.loadAction = reuseDepth ? GPU::LoadAction::Load : GPU::LoadAction::Clear;
    pass.depthAttachment.clearDepth = 1.0;
    // Outside captures the depth contents are undefined once the pass ends, so nothing later may
    // read them from this attachment.
    pass.depthAttachment.storeAction = frame.isCapture() ? GPU::StoreAction::Store : GPU::StoreAction::DontCare;

    // No fog or volumetric lights run yet, so the aerial-perspective table is never asked for.
    prepareSceneEnvironment(frame.commandBuffer.get(), frame.ambientOcclusionRan, false);

    GPU::RenderCommandEncoder* encoder = frame.commandBuffer->renderCommandEncoder(pass);
    if (!encoder)
        return false;
    encoder->setLabel("Main Scene");
    if (frame.counters)
        encoder->sampleCountersInBuffer(frame.counters, 4, false);
    // Less-equal lets a surface pass at the very depth already loaded from the prepass; a strict
    // less test would reject it.
    encoder->setDepthStencilState(m_defaults.depthStateLessEqualWriteRef());
    encoder->setFrontFacingWinding(GPU::Winding::CounterClockwise);
    encoder->setCullMode(GPU::CullMode::Back);
    encoder->setViewport({0.0, 0.0, static_cast<double>(frame.renderWidth),
        static_cast<double>(frame.renderHeight), 0.0, 1.0});

    renderSkybox(encoder, frame.camera);
    const uint32_t dust = frame.scene ? renderAmbientDust(encoder, frame.scene->getSettings().ambientDust,
                                            frame.renderWidth, frame.renderHeight)
                                      : 0;
    // Zero means no dust was drawn and leaves the statistics alone. Otherwise the count serves
    // both as vertices and as particles, for a single draw call.
    if (dust > 0) {
        m_frameStatistics.drawCalls += 1;
        m_frameStatistics.vertices += dust;
        m_frameStatistics.effectDraws += 1;
        m_frameStatistics.ambientDustDrawn = true;
        m_frameStatistics.ambientDustParticles = dust;
    }
    // Sky and dust were given the same encoder and may have changed its depth state, so it is set
    // again before the overlay.
    encoder->setDepthStencilState(m_defaults.depthStateLessEqualWriteRef());

    // A capture records what the scene shows, never the editor's overlay.
    if (!frame.isCapture() && m_debugRenderer && frame.camera) {
        const DebugRenderer::Pipelines pipelines {
            m_builtinPipelines.debugLinePipeline, m_builtinPipelines.gridPipeline};
        m_debugRenderer->render(
            encoder, pipelines, frame.slot, frame.view, frame.jitteredProjection, frame.cameraPosition);
    }

    // Closes the interval opened by sample 4. A pass whose encoder failed to open writes neither
    // sample.
    if (frame.counters)
        encoder->sampleCountersInBuffer(frame.counters, 5, true);
    encoder->endEncoding();
    return true;
}

} // namespace Solvarin
