// The module extension stages of the frame: frame begin (stage 3), after the main scene (stage 1) and frame
// end (stage 2). Each fills the engine-side context and hands it to the scene's render extensions.
#include "Rendering/Frame/FrameContext.h"
#include "Rendering/Frame/FrameStages.h"

#include "Rendering/Frame/FrameDriver.h"
#include "Rendering/GPU/Texture.h"
#include "Rendering/Renderer.h"
#include "Rendering/Resources/MetalExtensions.h"
#include "Rendering/SceneRefractionExtensions.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"

#include <cstring>

namespace Solvarin {

// Fills what the three stages have in common and leaves the textures to the caller. Width and
// height start as the render size; stages that draw into a texture overwrite them with that
// texture's size. The frame must have a scene, while a missing camera entity becomes id 0.
ExtensionFrameTargets RendererFrameStages::extensionTargets(const Renderer& self, const FrameContext& frame, uint32_t stage)
{
    ExtensionFrameTargets context;
    context.stage = stage;
    context.sceneId = frame.scene->getUUID().value();
    context.cameraEntity = frame.cameraEntity ? frame.cameraEntity->getUUID().value() : 0;
    context.frameIndex = frame.frameIndex;
    context.time = frame.time;
    context.deltaTime = frame.deltaTime;
    context.width = frame.renderWidth;
    context.height = frame.renderHeight;
    // This is the matrix without jitter; the byte count comes from the destination array.
    std::memcpy(context.viewProjection, frame.viewProjection.m, sizeof(context.viewProjection));
    context.commandBuffer = frame.commandBuffer.get();
    context.authoring = self.isAuthoringMode() ? 1 : 0;
    return context;
}

namespace {

// The scene depth the main pass drew into (the multisampled one when the frame multisamples).
GPU::Texture* sceneDepth(Renderer& self, const FrameContext& frame)
{
    // The pointer is borrowed from the live render targets, which keep ownership.
    const RenderTargetState& targets = self.renderTargets().live();
    return (frame.sampleCount >= 2 ? targets.msaaDepthTexture : targets.depthTexture).get();
}

} // namespace

void RendererFrameStages::encodeFrameStartExtensions(Renderer& self, FrameContext& frame)
{
    // Asking first whether the scene has an extension for this stage spares filling a context
    // nobody reads. No colour or depth is passed at this point of the frame.
    if (!frame.commandBuffer || !MetalExtensions::has(SV_METAL_STAGE_FRAME_START, frame.scene->getUUID().value()))
        return;
    frame.extensionCalls += MetalExtensions::encode(self.getDevice(), extensionTargets(self, frame, SV_METAL_STAGE_FRAME_START));
}

void RendererFrameStages::encodeAfterSceneExtensions(Renderer& self, FrameContext& frame)
{
    if (!frame.commandBuffer || !frame.currentColor
        || !MetalExtensions::has(SV_METAL_STAGE_OPAQUE, frame.scene->getUUID().value()))
        return;
    ExtensionFrameTargets context = extensionTargets(self, frame, SV_METAL_STAGE_OPAQUE);
    context.colorTexture = frame.currentColor.get();
    context.depthTexture = sceneDepth(self, frame);
    // The size must describe the texture being drawn into, not the render size set by
    // extensionTargets.
    context.width = frame.currentColor->width();
    context.height = frame.currentColor->height();
    frame.extensionCalls += MetalExtensions::encode(self.getDevice(), context);
}

void RendererFrameStages::encodeFrameEndExtensions(Renderer& self, FrameContext& frame)
{
    // The last extension stage of the frame publishes the frame's encode calls.
    struct PublishCalls {
        Renderer& self;
        FrameContext& frame;
        // Running in a destructor, this also covers the early return below: with two calls at
        // frame start, one after the scene and no final extension, 3 is still published. On the
        // full path it runs after the last addition.
        ~PublishCalls() { self.frameDriver().frameStatistics().extensionEncodeCalls = frame.extensionCalls; }
    } publish {self, frame};
    if (!frame.commandBuffer || !frame.target
        || !MetalExtensions::has(SV_METAL_STAGE_FINAL, frame.scene->getUUID().value()))
        return;
    ExtensionFrameTargets context = extensionTargets(self, frame, SV_METAL_STAGE_FINAL);
    context.colorTexture = frame.target.get();
    context.depthTexture = sceneDepth(self, frame);
    // The late colour is offered as a source only when it is a separate texture; in the other case
    // it is the very target being drawn into.
    if (frame.currentColor != frame.target)
        context.thirdTexture = frame.currentColor.get();
    context.width = frame.target->width();
    context.height = frame.target->height();
    frame.extensionCalls += MetalExtensions::encode(self.getDevice(), context);
}

} // namespace Solvarin
