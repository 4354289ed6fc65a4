// Water and scene refraction in the frame: the water stage before the main pass, and the split of the main
// pass around the opaque-scene snapshot (rain glass, water surfaces, module refraction).
#include "Rendering/Frame/FrameContext.h"
#include "Rendering/Frame/FrameStages.h"
#include "Rendering/Frame/MainPass/MainPassDraw.h"
#include "Rendering/Frame/Capture/SpatialCapture.h"
#include "Rendering/Frame/MainPass/WaterStage.h"

#include "Core/Math/MatrixFloats.h"
#include "Core/Time.h"
#include "Rendering/Environment/EnvironmentStage.h"
#include "Rendering/Frame/FrameDriver.h"
#include "Rendering/GPU/BlitCommandEncoder.h"
#include "Rendering/GPU/CommandBuffer.h"
#include "Rendering/GPU/DepthStencilState.h"
#include "Rendering/GPU/Device.h"
#include "Rendering/GPU/RenderCommandEncoder.h"
#include "Rendering/GPU/Texture.h"
#include "Rendering/Pipelines/RendererPipelines.h"
#include "Rendering/Renderer.h"
#include "Rendering/SceneRefractionExtensions.h"
#include "Rendering/Textures/Texture2D.h"
#include "Rendering/Water/OceanSimulation.h"
#include "Rendering/Water/WaveQueryState.h"
#include "Modules/Host/ModuleHost.h"
#include "Modules/Services/Rendering/ModuleWaterDisplacers.h"
#include "Modules/Services/Rendering/ModuleWaveQueries.h"
#include "Scene/Components/Meshes/MeshRenderer.h"
#include "Scene/Components/Effects/WaterBody.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/Transform.h"

#include <cmath>
#include <cstring>

namespace Solvarin {

namespace {

/// Copies level 0, slice 0 of `source` over `size` from the origin to the origin of `destination`.
void copyRegion(GPU::BlitCommandEncoder& blit, const GPU::Ref<GPU::Texture>& source,
    const GPU::Ref<GPU::Texture>& destination, uint32_t width, uint32_t height)
{
    blit.copyFromTexture(source, 0, 0, {0, 0, 0}, {width, height, 1}, destination, 0, 0, {0, 0, 0});
}

/// A render pass that goes on drawing into the scene colour and depth.
GPU::RenderPassDescriptor continuingPass(
    const RenderTargetState& targets, GPU::StoreAction depthStore)
{
    // Load on colour and depth keeps the opaque scene that the ended pass stored; a clear here
    // would leave only what is drawn after the split. The depth store is the caller's choice,
    // since DontCare lets the contents be lost once the pass ends.
    GPU::RenderPassDescriptor pass;
    auto& color = pass.colorAttachments[0];
    color.texture = targets.colorTexture;
    color.loadAction = GPU::LoadAction::Load;
    color.storeAction = GPU::StoreAction::Store;
    pass.depthAttachment.texture = targets.depthTexture;
    pass.depthAttachment.loadAction = GPU::LoadAction::Load;
    pass.depthAttachment.storeAction = depthStore;
    return pass;
}

// Winding and viewport belong to one encoder and are not tracked by RenderBindingCache, so each
// encoder opened after the split has to go through here before it draws.
void setPassViewport(GPU::RenderCommandEncoder& encoder, const FrameContext& frame)
{
    encoder.setFrontFacingWinding(GPU::Winding::CounterClockwise);
    encoder.setViewport({0.0, 0.0, static_cast<double>(frame.renderWidth),
        static_cast<double>(frame.renderHeight), 0.0, 1.0});
}

} // namespace

WaterStage& Renderer::waterStage()
{
    return m_water.get();
}

// Reads the live targets at the time of the call. The post colour texture counts because the
// opaque snapshot is copied into it.
bool RendererFrameStages::waterSurfacesPossible(Renderer& self, const FrameContext& frame)
{
    const RenderTargetState& targets = self.m_targets.live();
    return WaterSurfacesPossible(frame.features.intermediateTarget, frame.sampleCount,
        targets.colorTexture != nullptr, targets.postColorTexture != nullptr);
}

// The order matters: the bodies are collected first because stepOceanFrame walks them, and the
// wake step reads the `oceanUpdated` and `displacers` that stepOceanFrame leaves behind. The depth
// copy comes last and is only allocated here; encodeRefractionSplit fills it.
void RendererFrameStages::prepareWaterFrame(Renderer& self, FrameContext& frame)
{
    WaterFrameState& water = frame.water;
    water.surfacesPossible = waterSurfacesPossible(self, frame);
    water.refractionData = water.surfacesPossible && frame.features.refractionExtensionData;
    CollectWaterFrame(*frame.scene, frame.gather, frame.frustumPlanes, water);

    stepOceanFrame(self, frame);

    // Cleared up front so that a skipped wake step leaves it false, in which case
    // drawWaterSurfaces binds the black texture instead of a wake texture.
    water.wakeAvailable = false;
    const bool spatialFrame = frame.capture && frame.capture->frame;
    // `count` is a float, so 0.5 separates zero displacers from one or more: 0.0 skips the wake,
    // 1.0 runs it. Captures that carry their own frame never advance the wake, which keeps its
    // state tied to the regular view.
    if (water.oceanUpdated && water.displacers.count > 0.5f && !spatialFrame && self.m_device) {
        if (!self.m_water->m_wake)
            self.m_water->m_wake = std::make_shared<WaterWakeSimulation>();
        // The wake runs on the unscaled clock, whereas the ocean is stepped with `frame.time`; the
        // two can advance at different rates.
        water.wakeAvailable = StepWaterWake(*self.m_water->m_wake, *self.m_device, self.m_shaderLibrary.get(),
            *frame.commandBuffer, water.displacers, Time::s_UnscaledTime);
    }

    // With neither water bodies nor refraction data nothing in this frame needs the depth copy.
    // One left from an earlier frame is kept for reuse, not released.
    if (water.bodies.empty() && !water.refractionData)
        return;
    const GPU::Ref<GPU::Texture>& depth = self.m_targets.live().depthTexture;
    if (!depth || !self.m_device)
        return;
    // The copy is reused while its size matches: a 1920x1080 copy survives until the depth target
    // becomes, say, 1280x720, and is then replaced.
    if (self.m_water->m_depthCopyTexture && self.m_water->m_depthCopyTexture->width() == depth->width()
        && self.m_water->m_depthCopyTexture->height() == depth->height())
        return;
    // A frame still in flight keeps the old copy alive through its command buffer.
    self.m_water->m_depthCopyTexture.reset();
    GPU::TextureDescriptor desc
        = GPU::TextureDescriptor::texture2D(GPU::PixelFormat::Depth32Float, depth->width(), depth->height(), false);
    // Shaders read this texture and blits write it; it is never a render attachment. It exists
    // because the water samples scene depth while the real depth texture is attached to the same
    // pass.
    desc.usage = GPU::TextureUsage::ShaderRead;
    desc.storageMode = GPU::StorageMode::Private;
    // The result may be null. The later stages test for that: PlanGlassBreak is told whether the
    // copy exists, and water surfaces are drawn only when it does.
    self.m_water->m_depthCopyTexture = self.m_device->newTexture(desc);
}

namespace {

/// y of the entity's world position (the parent's world matrix applied to the local position).
float oceanBodyHeight(const Entity& entity)
{
    // An entity without a transform counts as height 0. With a parent moved up by 10 and scaled by
    // 2, a local y of 2 gives 2 * 2 + 10 = 14; without a parent the local y is already the world
    // height.
    const Transform* transform = entity.getTransform();
    if (!transform)
        return 0.0f;
    const Transform* parent = transform->getParent();
    return parent ? parent->getWorldMatrix().transformPoint(transform->getLocalPosition()).y
                  : transform->getLocalPosition().y;
}

} // namespace

// Steps the one ocean simulation at most once successfully per frame and then answers the modules'
// wave queries from it. A visible ocean body drives it if there is one; otherwise the body named
// by the first query does, so queries work while no ocean is in view.
void RendererFrameStages::stepOceanFrame(Renderer& self, FrameContext& frame)
{
    WaterFrameState& water = frame.water;
    water.oceanUpdated = false;
    const float time = frame.time;
    GPU::CommandBuffer* commandBuffer = frame.commandBuffer.get();
    // Created on first use, so a scene with neither an ocean body nor a wave query never allocates
    // the simulation.
    const auto ocean = [&self]() -> OceanSimulation& {
        if (!self.m_water->m_ocean)
            self.m_water->m_ocean = std::make_shared<OceanSimulation>();
        return *self.m_water->m_ocean;
    };
    // The first body flagged as ocean decides the wave scale and height for all of them. For a
    // lake followed by oceans A and B, the lake is skipped, A is used, and the break leaves B's
    // settings unread, even if the update for A fails.
    for (Entity* entity : water.bodies) {
        const auto* body = entity->getComponent<WaterBody>();
        if (!body || !body->ocean)
            continue;
        water.oceanUpdated = ocean().update(self.m_device.get(), self.m_shaderLibrary.get(), commandBuffer, time,
            body->oceanWaveScale, body->oceanWaveHeight);
        break;
    }

    // Captured before the early returns below, because prepareWaterFrame and drawWaterSurfaces
    // read the displacers whether or not a module has queries.
    water.displacers = ModuleWaterDisplacers::capture(frame.scene);
    const std::vector<ModuleWaveQueries::ActiveQuery> queries = ModuleWaveQueries::capture(frame.scene);
    if (queries.empty())
        return;
    // Only the first query's body is resolved. Its wave settings and height then serve every query
    // in the list.
    Entity* bodyEntity = ModuleHost::resolve(queries.front().body);
    const auto* body = bodyEntity ? bodyEntity->getComponent<WaterBody>() : nullptr;
    if (!body)
        return;
    // The short circuit keeps a simulation already stepped by the loop from being stepped again
    // with this body's settings. If the loop did not succeed, the update runs here, and a failure
    // leaves the queries unanswered for this frame.
    if (!water.oceanUpdated
        && !ocean().update(self.m_device.get(), self.m_shaderLibrary.get(), commandBuffer, time,
            body->oceanWaveScale, body->oceanWaveHeight))
        return;
    std::vector<std::shared_ptr<WaveQueryState>> states;
    states.reserve(queries.size());
    for (const ModuleWaveQueries::ActiveQuery& query : queries)
        states.push_back(query.state);
    // `bodyEntity` cannot be null here, since `body` was found through it.
    ocean().querySurfacePoints(self.m_device.get(), self.m_shaderLibrary.get(), commandBuffer, states,
        oceanBodyHeight(*bodyEntity));
    // Also covers the case where only the query path ran the update: ocean bodies may then draw
    // with the simulated surface.
    water.oceanUpdated = true;
}

// Returns the encoder the main pass must continue with. Without a split that is the one passed in;
// otherwise the old one has been ended and must not be used again. Null means a continuing pass
// could not be opened, and no encoder is left open then.
GPU::RenderCommandEncoder* RendererFrameStages::encodeRefractionSplit(
    Renderer& self, FrameContext& frame, MainPassState& state, GPU::RenderCommandEncoder* encoder)
{
    const WaterFrameState& water = frame.water;
    const GlassBreakPlan plan
        = PlanGlassBreak(water, frame.isCapture(), self.m_water->m_depthCopyTexture != nullptr);
    // Without a split the open pass simply goes on, and only the frame resources are bound.
    if (!plan.split) {
        bindMainPassFrameResources(self, frame, state, true);
        return encoder;
    }
    const RenderTargetState& targets = self.m_targets.live();
    const GPU::Ref<GPU::Texture>& color = targets.colorTexture;
    const GPU::Ref<GPU::Texture>& depth = targets.depthTexture;
    const GPU::Ref<GPU::Texture>& snapshot = targets.postColorTexture;

    // A command buffer has one open encoder at a time, so the pass has to end before the blit can
    // begin. It also means the colour written so far can be copied.
    encoder->endEncoding();
    if (GPU::BlitCommandEncoder* blit = frame.commandBuffer->blitCommandEncoder()) {
        blit->setLabel("Rain Refraction Opaque Snapshot");
        copyRegion(*blit, color, snapshot, color->width(), color->height());
        if (plan.copyDepth)
            copyRegion(*blit, depth, self.m_water->m_depthCopyTexture, depth->width(), depth->height());
        blit->endEncoding();
        // Set only when a blit encoder was obtained. If it was not, this call leaves the flag
        // alone, and both the water surfaces and the extension step depend on it.
        frame.snapshotTaken = true;
        state.draw.material.sceneSnapshot = snapshot;
    }

    encoder = frame.commandBuffer->renderCommandEncoder(
        continuingPass(targets, plan.storeDepth ? GPU::StoreAction::Store : GPU::StoreAction::DontCare));
    if (!encoder)
        return nullptr;
    encoder->setLabel("Main Scene - Rain Glass");
    auto& cache = state.cache;
    // The entries describe the ended encoder. Without the reset, a bind equal to an old one would
    // be dropped and the new encoder would draw without it.
    cache.reset(encoder);
    const MainPassDrawFrame& draw = state.draw;
    // Prefers the read state and falls back to the write state when the former was not created.
    cache.setDepthStencilState(draw.lessEqualRead ? draw.lessEqualRead : draw.lessEqualWrite);
    setPassViewport(*encoder, frame);
    cache.setCullMode(GPU::CullMode::Back);
    bindMainPassFrameResources(self, frame, state, true);
    const auto textureOr = [](const std::shared_ptr<Texture2D>& texture) {
        return texture ? texture->handle : GPU::Ref<GPU::Texture>();
    };
    const GPU::Ref<GPU::Texture> none = textureOr(self.m_defaults.transparentTexture());
    const GPU::Ref<GPU::Texture> occlusion = frame.ambientOcclusionRan && targets.ssaoBlurTexture
        ? targets.ssaoBlurTexture
        : textureOr(self.m_defaults.whiteTexture());
    if (occlusion)
        cache.setFragmentTexture(occlusion, 17);
    // Each decal texture is bound only when this frame's flag says it is in use, and the
    // transparent default takes its slot otherwise. The default must therefore exist before these
    // slots are touched.
    if (none) {
        cache.setFragmentTexture(
            frame.decalBufferActive && targets.decalAlbedoTexture ? targets.decalAlbedoTexture : none, 18);
        cache.setFragmentTexture(
            frame.anyNormalDecal && targets.decalNormalTexture ? targets.decalNormalTexture : none, 19);
        cache.setFragmentTexture(frame.anyOrmDecal && targets.decalOrmTexture ? targets.decalOrmTexture : none, 20);
    }

    // The water samples both copies, so it needs a colour snapshot from this frame and an existing
    // depth copy.
    if (frame.snapshotTaken && !water.bodies.empty() && self.m_water->m_depthCopyTexture)
        drawWaterSurfaces(self, frame, state);
    // Water drawing replaces main pass bindings, such as fragment textures 0 to 6 and sampler 1,
    // so the frame resources are bound again before anything else draws.
    bindMainPassFrameResources(self, frame, state, true);

    if (!RunsRefractionExtensions(water, frame.snapshotTaken, self.m_water->m_depthCopyTexture != nullptr))
        return encoder;
    encoder->endEncoding();
    // The extensions see the water surfaces drawn since the split.
    if (GPU::BlitCommandEncoder* blit = frame.commandBuffer->blitCommandEncoder()) {
        // Refreshes just the rendered region, while the first snapshot copied the whole colour
        // texture. With a 1280x720 frame in a 1920x1080 target, the snapshot outside that region
        // keeps the earlier copy.
        copyRegion(*blit, color, snapshot, frame.renderWidth, frame.renderHeight);
        copyRegion(*blit, depth, self.m_water->m_depthCopyTexture, frame.renderWidth, frame.renderHeight);
        blit->endEncoding();
    }
    if (self.m_water->m_refractionExtensions && self.m_device) {
        SceneRefractionTargets record;
        ExtensionFrameTargets& context = record.context;
        // The general targets are filled in first and three textures are then overridden, so this
        // assignment must stay ahead of them. Extensions draw into the scene colour and read depth
        // and colour from the copies.
        context = extensionTargets(self, frame, 5);
        context.colorTexture = color.get();
        context.depthTexture = self.m_water->m_depthCopyTexture.get();
        context.thirdTexture = snapshot.get();
        Math::copyMatrix(record.view, frame.view);
        Math::copyMatrix(record.projection, frame.jitteredProjection);
        Math::copyMatrix(record.viewProjection, frame.jitteredViewProjection);
        Math::copyMatrix(record.inverseView, frame.view.inversed());
        // Inverted from the same jittered projection that is stored above, so unprojecting with
        // this matrix undoes `record.projection` exactly up to rounding.
        Math::copyMatrix(record.inverseProjection, frame.jitteredProjection.inversed());
        // The byte count comes from the destination, so `frameVector` must hold at least that many
        // bytes.
        std::memcpy(record.cameraPositionTime, state.project.frameVector.data(), sizeof(record.cameraPositionTime));
        // Exposure is given in stops: 0 EV gives a scale of 1, 1 EV gives 2 and -1 EV gives 0.5.
        record.exposureScale = std::exp2(self.environment().lighting().settings().exposureEV);
        record.hdr = frame.colorFormat == static_cast<int32_t>(GPU::PixelFormat::RGBA16Float) ? 1.0f : 0.0f;
        frame.extensionCalls += self.m_water->m_refractionExtensions->encodeRefraction(*self.m_device, record);
    }

    // Depth is stored regardless of the plan here; encodeOceanMotion is one pass that loads it
    // again.
    encoder = frame.commandBuffer->renderCommandEncoder(continuingPass(targets, GPU::StoreAction::Store));
    if (!encoder)
        return nullptr;
    // After this the pipeline, depth-stencil and cull mode are unknown too, so the next set of
    // each reaches the encoder.
    cache.reset(encoder);
    setPassViewport(*encoder, frame);
    bindMainPassFrameResources(self, frame, state, true);
    return encoder;
}

// Draws each collected body that has a mesh, a reflection and a pipeline, skipping the others one
// by one. The caller must have an open encoder in the cache, a snapshot in `sceneSnapshot` and a
// depth copy. Ocean draws are also recorded in `motionDraws`, which encodeOceanMotion replays.
void RendererFrameStages::drawWaterSurfaces(Renderer& self, FrameContext& frame, MainPassState& state)
{
    WaterFrameState& water = frame.water;
    water.motionDraws.clear();
    const MainPassDrawFrame& draw = state.draw;
    auto& cache = state.cache;
    const bool hdr = frame.colorFormat == static_cast<int32_t>(GPU::PixelFormat::RGBA16Float);
    const float exposureScale = std::exp2(self.environment().lighting().settings().exposureEV);
    const bool shadows = draw.shadowRecords && draw.shadowAtlas;
    const WaterDisplacerFrameGPU inert = WaterDisplacerFrameGPU::inert();
    const GPU::Ref<GPU::Buffer>& frameUniforms = draw.frameUniforms;
    // Stands the frame uniforms in for a missing buffer so that the slot is still bound. It
    // returns a reference, so no handle is copied, and the result can itself be null, which is why
    // callers test it.
    const auto orFrame = [&frameUniforms](const GPU::Ref<GPU::Buffer>& buffer) -> const GPU::Ref<GPU::Buffer>& {
        return buffer ? buffer : frameUniforms;
    };

    for (Entity* entity : water.bodies) {
        const auto* body = entity->getComponent<WaterBody>();
        const auto* renderer = entity->getComponent<MeshRenderer>();
        if (!body || !renderer)
            continue;
        // An ocean body whose simulation was not updated this frame is drawn as plain water:
        // pipeline, textures and displacers all follow this flag.
        const bool oceanActive = body->ocean && water.oceanUpdated;
        if (!self.pipelines().getWaterPipelineState(hdr, oceanActive, false))
            continue;
        // The getter above yields a raw pointer and serves as the availability test; the cache
        // needs the owning handle, which sits in this array. HDR adds 1 and ocean adds 2, so an
        // HDR ocean uses index 3 and plain water without HDR index 0.
        const GPU::Ref<GPU::RenderPipelineState>& pipeline
            = self.pipelines().builtin().waterPipelineStates[(hdr ? 1 : 0) + (oceanActive ? 2 : 0)];

        Mesh* mesh = renderer->getMesh().get();
        GPU::Ref<GPU::Texture> reflection = body->reflectionTexture ? body->reflectionTexture->handle : nullptr;
        if (!reflection) {
            // The open ocean mirrors the built-in sky; a custom sky gives it nothing to reflect.
            if (!body->ocean || self.environment().lighting().settings().skyMode != 0)
                continue;
            reflection = draw.material.environment;
        }
        if (!mesh || !reflection)
            continue;
        if (!mesh->uploaded)
            self.uploadMesh(mesh);
        // Tested after the upload, since an upload may leave the mesh without buffers.
        if (!mesh->vertexBuffer || !mesh->indexBuffer || mesh->indices.empty())
            continue;
        const Transform* transform = entity->getTransform();
        const Math::Matrix4x4 world = transform ? transform->getWorldMatrix() : Math::Matrix4x4::Identity;
        const std::optional<ObjectTransformGPU> objectTransform = MakeObjectTransformGPU(world);
        if (!objectTransform)
            continue;
        const WaterUniformsGPU uniforms = MakeWaterUniforms(*body, world, exposureScale, hdr, shadows);
        const OceanSimulation* ocean = self.m_water->m_ocean.get();
        // Keeps the exact transform and uniforms of this draw. The motion pass tests depth for
        // equality, so it has to reproduce the same vertex positions.
        if (oceanActive && frame.velocityValid) {
            WaterMotionDraw motion;
            motion.mesh = renderer->getMesh();
            std::memcpy(motion.transform.data(), &*objectTransform, sizeof(ObjectTransformGPU));
            motion.uniforms = uniforms;
            frame.water.motionDraws.push_back(std::move(motion));
        }

        cache.setRenderPipelineState(pipeline);
        cache.setDepthStencilState(draw.lessEqualWrite);
        cache.setCullMode(GPU::CullMode::None);
        cache.setVertexBuffer(mesh->vertexBuffer, 0, 0);
        // Inline data goes through the cache although it is never deduplicated: the call marks
        // slot 1 unknown, so a later buffer bind there is not mistaken for a repeat.
        cache.setVertexBytes(&*objectTransform, sizeof(ObjectTransformGPU), 1);
        if (frameUniforms)
            cache.setVertexBuffer(frameUniforms, 0, 2);
        cache.setVertexBytes(&uniforms, sizeof(uniforms), 3);
        if (oceanActive && ocean) {
            // The cache has no entries for vertex textures, so calling the encoder directly cannot
            // leave one out of date.
            cache.encoder()->setVertexTexture(ocean->displacement(), 0);
            cache.setFragmentTexture(ocean->surface(), 4);
            cache.setFragmentTexture(ocean->foamPattern(), 5);
        }

        if (frameUniforms)
            cache.setFragmentBuffer(frameUniforms, 0, 0);
        cache.setFragmentBytes(&uniforms, sizeof(uniforms), 1);
        if (orFrame(draw.lightRecords))
            cache.setFragmentBuffer(orFrame(draw.lightRecords), 0, 2);
        // A missing light count becomes 16 zero bytes and not the frame uniforms, whose contents
        // would be read as a number of lights.
        if (draw.lightCount) {
            cache.setFragmentBuffer(draw.lightCount, 0, 3);
        } else {
            const uint32_t zero[4] {};
            cache.setFragmentBytes(zero, sizeof(zero), 3);
        }
        if (draw.clusterParams)
            cache.setFragmentBuffer(draw.clusterParams, 0, 4);
        // The pairs hold pointers to the handles, so building the list copies no references.
        for (const auto& [buffer, slot] : {std::pair {&draw.clusterHeaders, 5u}, std::pair {&draw.clusterIndices, 6u},
                 std::pair {&draw.shadowRecords, 7u}}) {
            if (orFrame(*buffer))
                cache.setFragmentBuffer(orFrame(*buffer), 0, slot);
        }
        if (self.m_environmentUniformBuffer)
            cache.setFragmentBuffer(self.m_environmentUniformBuffer, 0, 8);
        const WaterDisplacerFrameGPU& displacers = oceanActive ? water.displacers : inert;
        cache.setFragmentBytes(&displacers, sizeof(displacers), 9);

        // The wake alternates between textures, and `currentIndex` picks the one to read.
        if (water.wakeAvailable) {
            if (self.m_water->m_wake && self.m_water->m_wake->state.valid)
                cache.setFragmentTexture(
                    self.m_water->m_wake->textures[self.m_water->m_wake->state.currentIndex], 6);
        } else if (draw.material.black) {
            cache.setFragmentTexture(draw.material.black, 6);
        }
        // The caller binds the material sampler again after the water.
        if (self.m_defaults.waterSamplerRef())
            cache.setFragmentSamplerState(self.m_defaults.waterSamplerRef(), 1);
        cache.setFragmentTexture(draw.material.sceneSnapshot, 0);
        cache.setFragmentTexture(self.m_water->m_depthCopyTexture, 1);
        cache.setFragmentTexture(reflection, 2);
        // Without a shadow atlas the depth copy fills the slot. `shadows` is false in that case,
        // and the uniforms were built with it.
        cache.setFragmentTexture(draw.shadowAtlas ? draw.shadowAtlas : self.m_water->m_depthCopyTexture, 3);

        const uint32_t indexCount = static_cast<uint32_t>(mesh->indices.size());
        cache.encoder()->drawIndexedPrimitives(
            GPU::PrimitiveType::Triangle, indexCount, GPU::IndexType::UInt32, mesh->indexBuffer, 0);
        FrameStatistics& statistics = self.frameDriver().frameStatistics();
        statistics.drawCalls += 1;
        // Three indices make one triangle: 600 indices count as 200.
        statistics.triangles += indexCount / 3;
        statistics.vertices += mesh->vertices.size();
    }
}

// Replays the recorded ocean draws into the velocity texture, with camera and wave movement taken
// from the current and previous matrices and displacement maps. It must run after
// drawWaterSurfaces has recorded them and the main pass has ended with its depth stored.
void RendererFrameStages::encodeOceanMotion(Renderer& self, FrameContext& frame)
{
    // The list is taken and emptied before any early return, so a frame's draws are consumed once
    // even if nothing can be encoded.
    std::vector<WaterMotionDraw> draws = std::move(frame.water.motionDraws);
    frame.water.motionDraws.clear();
    const OceanSimulation* ocean = self.m_water->m_ocean.get();
    const RenderTargetState& targets = self.m_targets.live();
    if (draws.empty() || !ocean || !targets.velocityTexture || !targets.depthTexture)
        return;
    const bool hdr = frame.colorFormat == static_cast<int32_t>(GPU::PixelFormat::RGBA16Float);
    GPU::RenderPipelineState* pipeline = self.pipelines().getWaterPipelineState(hdr, true, true);
    if (!pipeline)
        return;
    GPU::RenderPassDescriptor pass;
    pass.colorAttachments[0].texture = targets.velocityTexture;
    // Load keeps the velocity already written for other objects; only pixels covered by the ocean
    // are replaced.
    pass.colorAttachments[0].loadAction = GPU::LoadAction::Load;
    pass.colorAttachments[0].storeAction = GPU::StoreAction::Store;
    pass.depthAttachment.texture = targets.depthTexture;
    pass.depthAttachment.loadAction = GPU::LoadAction::Load;
    pass.depthAttachment.storeAction = GPU::StoreAction::Store;
    GPU::RenderCommandEncoder* encoder = frame.commandBuffer->renderCommandEncoder(pass);
    if (!encoder)
        return;
    encoder->setLabel("Ocean camera and wave motion");
    encoder->setRenderPipelineState(self.pipelines().builtin().waterVelocityPipelineState);
    if (!self.m_water->m_oceanMotionDepth) {
        GPU::DepthStencilDescriptor depth;
        // Equal without depth writes limits the pass to pixels where the ocean is the surface left
        // in the depth texture. Anything nearer that wrote depth keeps its own velocity. The state
        // is created once and reused by later frames.
        depth.depthCompareFunction = GPU::CompareFunction::Equal;
        depth.depthWriteEnabled = false;
        self.m_water->m_oceanMotionDepth = self.m_device->newDepthStencilState(depth);
    }
    if (self.m_water->m_oceanMotionDepth)
        encoder->setDepthStencilState(self.m_water->m_oceanMotionDepth);
    encoder->setCullMode(GPU::CullMode::None);
    encoder->setViewport({0.0, 0.0, static_cast<double>(frame.renderWidth), static_cast<double>(frame.renderHeight),
        0.0, 1.0});
    const ViewTemporalState& temporal = self.frameDriver().viewTemporalState();
    // Floats 0 to 15 hold the current view-projection and 16 to 31 the previous one. With no valid
    // previous frame both halves are the current matrix, so the camera contributes no motion.
    float motion[32];
    Math::copyMatrix(motion, frame.viewProjection);
    Math::copyMatrix(motion + 16, temporal.previousFrameValid ? temporal.previousViewProjection : frame.viewProjection);
    if (self.m_cameraUniformBuffer)
        encoder->setVertexBuffer(self.m_cameraUniformBuffer, 0, 2);
    encoder->setVertexTexture(ocean->displacement(), 0);
    encoder->setFragmentBytes(motion, sizeof(motion), 1);
    encoder->setFragmentTexture(ocean->displacement(), 0);
    // Follows the same rule as the matrices: without a previous frame the current displacement is
    // bound twice, and the waves show no movement either.
    encoder->setFragmentTexture(
        temporal.previousFrameValid ? ocean->previousDisplacement() : ocean->displacement(), 1);
    FrameStatistics& statistics = self.frameDriver().frameStatistics();
    for (const WaterMotionDraw& draw : draws) {
        if (!draw.mesh || !draw.mesh->vertexBuffer || !draw.mesh->indexBuffer || draw.mesh->indices.empty())
            continue;
        encoder->setVertexBuffer(draw.mesh->vertexBuffer, 0, 0);
        encoder->setVertexBytes(draw.transform.data(), sizeof(draw.transform), 1);
        encoder->setVertexBytes(&draw.uniforms, sizeof(draw.uniforms), 3);
        encoder->setFragmentBytes(&draw.uniforms, sizeof(draw.uniforms), 0);
        encoder->drawIndexedPrimitives(GPU::PrimitiveType::Triangle, static_cast<uint32_t>(draw.mesh->indices.size()),
            GPU::IndexType::UInt32, draw.mesh->indexBuffer, 0);
        // Adds the draw call alone, since drawWaterSurfaces has already counted the triangles and
        // vertices of these meshes.
        statistics.drawCalls += 1;
    }
    encoder->endEncoding();
}

} // namespace Solvarin
