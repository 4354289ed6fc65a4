// The "Main Scene" render pass: clears the scene colour and depth, draws the sky, the opaque meshes, the
// ambient dust, then, split around the opaque-scene snapshot when anything refracts, the water surfaces, the
// transparent meshes (back to front) and the project-transparent ones, then the debug overlay.
#include "Rendering/Frame/FrameContext.h"
#include "Rendering/Frame/FrameStages.h"
#include "Rendering/Frame/Uploads/FrameUploads.h"
#include "Rendering/Frame/MainPass/MainPassDraw.h"

#include "Core/Log.h"
#include "Modules/Services/Views/LocalViewBody.h"
#include "Rendering/DebugRenderer.h"
#include "Rendering/Environment/EnvironmentStage.h"
#include "Rendering/Frame/FrameDriver.h"
#include "Rendering/GPU/CommandBuffer.h"
#include "Rendering/FrameLightBuffers.h"
#include "Rendering/GPU/CounterSampleBuffer.h"
#include "Rendering/GPU/Device.h"
#include "Rendering/GPU/RenderCommandEncoder.h"
#include "Rendering/GPU/Texture.h"
#include "Rendering/LightingSystem.h"
#include "Rendering/Lightmaps/StaticLightingStage.h"
#include "Rendering/Pipelines/RendererPipelines.h"
#include "Rendering/Renderer.h"
#include "Rendering/Resources/EnvironmentUniforms.h"
#include "Rendering/Resources/StaticLightmapEncoding.h"
#include "Rendering/Shadows/ShadowRenderPass.h"
#include "Rendering/Textures/Texture2D.h"
#include "Rendering/Visibility/EntityClassification.h"
#include "Rendering/Visibility/FrameGathering.h"
#include "Rendering/Visibility/GatheringCache.h"
#include "Rendering/Visibility/PortalVisibility.h"
#include "Scene/Components/Cameras/Camera.h"
#include "Scene/Components/Meshes/MeshRenderer.h"
#include "Scene/Components/Meshes/SkinnedMeshRenderer.h"
#include "Scene/Components/Effects/WaterBody.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/Transform.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

namespace Solvarin {

// Encodes the frame's scene draws through one shared MainPassState. encodeMainScenePass chooses
// the attachments, then prepareMainPassDrawFrame gathers buffers, textures, pipeline key members
// and variant bits into state.draw, and bindMainPassFrameResources binds what stays fixed for the
// pass. drawEntityMeshes then filters and orders the entities for each phase, and drawEntityMesh
// encodes them one at a time. State goes through state.cache, so code that writes to the encoder
// directly has to reset, invalidate or inform the cache before the next cached draw. The block
// sizes compared here have to match because the shadow pass's inset buffer is bound directly as
// that uniform block.
static_assert(ShadowRenderPass::kInsetFrameBufferBytes == kMainPassInsetBlockBytes,
    "the main pass binds the inset block as a uniform block of this size");

namespace {

/// The texture of a shared default (empty when the default is missing).
GPU::Ref<GPU::Texture> handleOf(const std::shared_ptr<Texture2D>& texture)
{
    return texture ? texture->handle : nullptr;
}

/// Steps 1-3 of the entity selection: active, not skipped or drawn elsewhere, an enabled visible mesh renderer
/// with a mesh. Returns the renderer, or null.
MeshRenderer* drawableMeshRenderer(const FrameContext& frame, Entity* entity)
{
    if (!entity || !entity->isActiveInHierarchy())
        return nullptr;
    if (frame.gather.skipsEntity(entity) || frame.gather.autoInstancedEntities.count(entity))
        return nullptr;
    auto* renderer = entity->getComponent<MeshRenderer>();
    if (!renderer || !renderer->isEnabled() || !renderer->isVisibleInCamera() || !renderer->getMesh())
        return nullptr;
    return renderer;
}

// The squared distance is enough for sorting, since it orders points as the true distance does and
// saves the square root.
float distanceSquared(const Math::Vector3& a, const Math::Vector3& b)
{
    const float x = a.x - b.x, y = a.y - b.y, z = a.z - b.z;
    return x * x + y * y + z * z;
}

} // namespace

// Binds the resources that do not change from draw to draw. The encoder comes from the cache and
// the environment texture from state.draw.material, so the cache must be reset to the encoder and
// prepareMainPassDrawFrame must have run first. A missing sampler, buffer or environment texture
// is left unbound.
void RendererFrameStages::bindMainPassFrameResources(
    Renderer& self, FrameContext& frame, MainPassState& state, bool throughCache)
{
    GPU::RenderCommandEncoder* encoder = state.cache.encoder();
    const GPU::Ref<GPU::SamplerState>& sampler = self.m_defaults.materialSamplerRef();
    const GPU::Ref<GPU::Texture>& environment = state.draw.material.environment;
    // The cached path covers sampler 1, fragment buffer 3 and texture 7 and then returns. The
    // occlusion and decal textures, 17 to 20, are bound by the direct path alone.
    if (throughCache) {
        if (sampler)
            state.cache.setFragmentSamplerState(sampler, 1);
        if (self.m_environmentUniformBuffer)
            state.cache.setFragmentBuffer(self.m_environmentUniformBuffer, 0, 3);
        if (environment)
            state.cache.setFragmentTexture(environment, 7);
        return;
    }
    if (sampler)
        encoder->setFragmentSamplerState(sampler, 1);
    if (self.m_environmentUniformBuffer)
        encoder->setFragmentBuffer(self.m_environmentUniformBuffer, 0, 3);
    if (environment)
        encoder->setFragmentTexture(environment, 7);
    // No occlusion pass ran: white means "not occluded".
    const GPU::Ref<GPU::Texture> occlusion
        = frame.ambientOcclusionRan && self.m_targets.live().ssaoBlurTexture
        ? self.m_targets.live().ssaoBlurTexture
        : handleOf(self.m_defaults.whiteTexture());
    if (occlusion)
        encoder->setFragmentTexture(occlusion, 17);
    // The decal buffer where the decal pass wrote it; transparent black reads as "no decal".
    const RenderTargetState& targets = self.m_targets.live();
    const GPU::Ref<GPU::Texture> none = handleOf(self.m_defaults.transparentTexture());
    // Each decal slot has its own condition: albedo follows the active decal buffer, while normal
    // and ORM also need a decal that wrote them. A frame with colour decals alone thus binds the
    // real albedo texture at 18 and the empty one at 19 and 20, so stale contents are not read.
    encoder->setFragmentTexture(frame.decalBufferActive && targets.decalAlbedoTexture ? targets.decalAlbedoTexture : none, 18);
    encoder->setFragmentTexture(frame.anyNormalDecal && targets.decalNormalTexture ? targets.decalNormalTexture : none, 19);
    encoder->setFragmentTexture(frame.anyOrmDecal && targets.decalOrmTexture ? targets.decalOrmTexture : none, 20);
}

// Returns false when the depth texture is missing, an encoder cannot be made or the refraction
// split gives none back. In those cases the overlay, the closing counter sample and the CPU time
// are not reached.
bool RendererFrameStages::encodeMainScenePass(Renderer& self, FrameContext& frame)
{
    const auto cpuStart = std::chrono::steady_clock::now();
    const RenderTargetState& targets = self.m_targets.live();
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
        // A resolve copies pixel for pixel and cannot scale, so it goes straight to the output
        // only when the sizes agree. With a 1920x1080 target and a 1280x720 render size, it goes
        // to colorTexture instead.
        const bool resolveToOutput = !offscreen && frame.target && frame.target->width() == frame.renderWidth
            && frame.target->height() == frame.renderHeight;
        color.resolveTexture = resolveToOutput ? frame.target : targets.colorTexture;
    } else {
        color.texture = offscreen ? targets.colorTexture : frame.target;
        color.storeAction = GPU::StoreAction::Store;
    }
    // Records the single-sample image that holds the result. With MSAA this is the resolve
    // texture, because the multisample texture's own samples are not stored.
    frame.currentColor = msaa ? color.resolveTexture : color.texture;

    const GPU::Ref<GPU::Texture>& depth = msaa ? targets.msaaDepthTexture : targets.depthTexture;
    if (!depth) {
        Log::write(LogLevel::Error, "Failed to create depth texture!");
        return false;
    }
    pass.depthAttachment.texture = depth;
    // The prepass depth is loaded only without MSAA. The same condition reaches the draws as
    // prepassValid, which allows equality depth tests; if the two disagreed, such draws would be
    // compared with a cleared buffer and vanish.
    const bool reuseDepth = frame.prepassRan && !msaa;
    pass.depthAttachment.loadAction = reuseDepth ? GPU::LoadAction::Load : GPU::LoadAction::Clear;
    pass.depthAttachment.clearDepth = 1.0;
    // The glass pass after the split loads this depth; the after-scene extensions read it.
    pass.depthAttachment.storeAction = frame.isCapture() || frame.water.glassBreak() || frame.features.afterSceneExtension
        ? GPU::StoreAction::Store
        : GPU::StoreAction::DontCare;

    // The fog apply reads the aerial-perspective table, so it is computed whenever fog or volumetric lights
    // run.
    const bool shadowDebug = self.environment().prepareSceneEnvironment(
        frame.commandBuffer.get(), frame.ambientOcclusionRan, frame.features.volumetricFog);

    // Opened after the environment has been prepared, since that step receives the command buffer
    // itself and a command buffer can have just one encoder open at a time.
    GPU::RenderCommandEncoder* encoder = frame.commandBuffer->renderCommandEncoder(pass);
    if (!encoder)
        return false;
    encoder->setLabel("Main Scene");
    // Sample 4 opens the pass's measured span and sample 5, taken just before endEncoding, closes
    // it. The refraction split may replace the encoder in between, so the two samples can land in
    // different encoders.
    if (frame.counters)
        encoder->sampleCountersInBuffer(frame.counters, 4, false);
    encoder->setDepthStencilState(self.m_defaults.depthStateLessEqualWriteRef());
    encoder->setFrontFacingWinding(GPU::Winding::CounterClockwise);
    encoder->setCullMode(GPU::CullMode::Back);
    encoder->setViewport({0.0, 0.0, static_cast<double>(frame.renderWidth),
        static_cast<double>(frame.renderHeight), 0.0, 1.0});

    MainPassState state;
    // The order of these three calls matters: the binding step takes its encoder from the cache
    // and its environment texture from the state that the preparation fills.
    state.cache.reset(encoder);
    prepareMainPassDrawFrame(self, frame, state, shadowDebug);
    bindMainPassFrameResources(self, frame, state, false);

    self.environment().renderSkybox(encoder, frame.camera);

    // The sky leaves its own depth state and no culling: put the pass's fixed state back before the cache
    // records it as known.
    encoder->setDepthStencilState(self.m_defaults.depthStateLessEqualWriteRef());
    encoder->setCullMode(GPU::CullMode::Back);
    state.cache.reset(encoder);
    // After the reset the cache knows nothing, and the two mark calls tell it what was just set on
    // the encoder directly. Mark only state that is really set, or the cache may drop a change
    // that a draw needs.
    state.cache.markDepthStencilStateKnown(self.m_defaults.depthStateLessEqualWrite());
    state.cache.markCullModeKnown(GPU::CullMode::Back);

    // The two flags are transparent and projectTransparent. This first walk also notes in
    // state.projectTransparentSeen whether an entity has a project-transparent material, which
    // decides later whether the last phase runs.
    drawEntityMeshes(self, frame, state, false, false);
    drawInstanceBatches(self, frame, state, false, false);

    // The return value is the number of particles, and zero means nothing was drawn. It is counted
    // as vertices of a single draw call.
    const uint32_t dust = frame.scene ? self.environment().renderAmbientDust(encoder,
                              frame.scene->getSettings().ambientDust, frame.renderWidth, frame.renderHeight)
                                      : 0;
    if (dust > 0) {
        FrameStatistics& statistics = self.frameDriver().frameStatistics();
        statistics.drawCalls += 1;
        statistics.vertices += dust;
        statistics.effectDraws += 1;
        statistics.ambientDustDrawn = true;
        statistics.ambientDustParticles = dust;
    }
    // The dust is encoded past the cache, so what the cache remembers may no longer match the
    // encoder. Without this call a following draw could inherit the dust's pipeline or bindings.
    state.cache.invalidateAll();
    // The split can end the current encoder and hand back another one, so the old pointer must not
    // be used after this call. Everything below encodes into the returned encoder.
    encoder = encodeRefractionSplit(self, frame, state, encoder);
    if (!encoder)
        return false;

    drawEntityMeshes(self, frame, state, true, false);
    drawInstanceBatches(self, frame, state, true, false);
    // The extra walk over the scene is made only when an earlier phase met such a material. These
    // draws keep scene order, as drawEntityMeshes sorts only the ordinary transparent ones.
    if (state.projectTransparentSeen) {
        drawEntityMeshes(self, frame, state, true, true);
        drawInstanceBatches(self, frame, state, true, true);
        // Depth bias is encoder state and would carry over into the debug overlay, so it is put
        // back to zero here.
        encoder->setDepthBias(0.0f, 0.0f, 0.0f);
    }

    // Set directly on the encoder, which is fine at this point because no cached draw follows. The
    // overlay starts from the pass's normal depth state, whatever the transparent draws left.
    encoder->setDepthStencilState(self.m_defaults.depthStateLessEqualWriteRef());
    // A capture records what the scene shows, never the editor's overlay.
    if (!frame.isCapture() && self.m_debugRenderer && frame.camera) {
        const DebugRenderer::Pipelines pipelines {
            self.pipelines().builtin().debugLinePipeline, self.pipelines().builtin().gridPipeline};
        self.m_debugRenderer->render(
            encoder, pipelines, frame.slot, frame.view, frame.jitteredProjection, frame.cameraPosition);
    }

    if (frame.counters)
        encoder->sampleCountersInBuffer(frame.counters, 5, true);
    encoder->endEncoding();
    // CPU time from the start of the function, including the environment preparation. It says
    // nothing about how long the GPU takes.
    self.frameDriver().frameStatistics().mainPassCpuMs
        = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - cpuStart).count();
    return true;
}

// Collects what the pass's draws share into state.draw, so that single draws need not look it up
// again. It has to run after the frame's light, shadow and environment resources are current,
// because it stores references to the buffers in use now.
void RendererFrameStages::prepareMainPassDrawFrame(
    Renderer& self, FrameContext& frame, MainPassState& state, bool shadowDebug)
{
    MainPassDrawFrame& draw = state.draw;
    draw.renderer = &self;
    draw.scene = frame.scene;
    draw.staticLightingEnabled = frame.staticLightingEnabled;
    draw.bakeDirect = frame.scene->getSettings().staticLighting.bakeDirectLighting;
    draw.material = MakeMaterialFrameBindings(self, nullptr);

    state.project.renderer = &self;
    state.project.commandBuffer = frame.commandBuffer.get();
    // The vector is the 16 bytes at offset 448, so the buffer must hold at least 448 + 16 = 464
    // bytes. When the buffer is missing, unmapped or shorter, frameVector keeps its earlier value.
    if (GPU::Buffer* uniforms = self.m_cameraUniformBuffer.get();
        uniforms && uniforms->contents() && uniforms->length() >= 464)
        std::memcpy(state.project.frameVector.data(), static_cast<const uint8_t*>(uniforms->contents()) + 448, 16);
    draw.project = &state.project;

    draw.lessEqualWrite = self.m_defaults.depthStateLessEqualWriteRef();
    draw.lessEqualRead = self.m_defaults.depthStateLessEqualReadRef();
    draw.equalRead = self.m_defaults.depthStateEqualReadRef();
    draw.frameUniforms = self.m_cameraUniformBuffer;
    draw.sun = self.m_lightUniformBuffer;
    const FrameLightBuffers& lights = self.m_frameLightBuffers;
    draw.lightRecords = lights.current(FrameLightBuffers::Kind::LightRecords);
    draw.clusterParams = lights.current(FrameLightBuffers::Kind::ClusterParamsMain);
    draw.lightCount = lights.current(FrameLightBuffers::Kind::LightCount);
    draw.clusterHeaders = lights.clusterHeaders;
    draw.clusterIndices = lights.clusterLightIndices;
    draw.shadowRecords = lights.current(FrameLightBuffers::Kind::ShadowRecords);
    // Without a shadow pass these members keep their defaults. A null shadowData is later read as
    // an inset block with no records.
    if (self.m_shadowRenderPass) {
        draw.shadowAtlas = self.m_shadowRenderPass->atlasTextureRef();
        draw.shadowSecond = self.m_shadowRenderPass->insetAtlasTextureRef();
        draw.shadowData = self.m_shadowRenderPass->currentInsetFrameBufferRef();
        const auto& tiers = self.m_shadowRenderPass->pointCubeTiers();
        // Bounded by the smaller of the two lists, so a difference in tier count cannot run past
        // either end.
        for (size_t i = 0; i < std::min<size_t>(tiers.size(), draw.pointTiers.size()); ++i)
            draw.pointTiers[i] = tiers[i];
        draw.shadowSampler = self.m_defaults.shadowCompareSamplerRef();
    }
    draw.skyView = self.environment().lighting().atmosphereLUTs().skyView;
    const ProbeVolumeResources& volume = self.staticLighting().probeVolume();
    // A scene without a baked probe volume gets the fallback buffer, so the draws still have a
    // buffer to bind in this slot.
    draw.probeBuffer = volume.probeVolumeBuffer ? volume.probeVolumeBuffer
                                                : self.m_defaults.probeVolumeFallbackBufferRef();
    if (volume.reflectionProbeTexture)
        draw.reflectionProbes = volume.reflectionProbeTexture;
    else if (GPU::Texture* probes = self.m_defaults.reflectionProbeFallbackTexture())
        draw.reflectionProbes = probes->shared_from_this();
    // As `bindMainPassFrameResources` binds texture 17.
    const bool screenTerms
        = frame.ambientOcclusionRan && self.m_targets.record(self.m_targets.current()).ssaoBlurTexture;
    // screenTerms has to agree with what is bound at texture 17. If it were false while a real
    // occlusion texture was bound, the chosen variant would leave out the lookup and the occlusion
    // would vanish from the picture.
    prepareMainPassPipelineFrame(
        self, frame, draw, shadowDebug, frame.prepassRan && frame.sampleCount < 2, screenTerms);
    // Comes after the pipeline step, which builds the sunCascadeBlock that is uploaded here.
    prepareSunCascades(self, frame, draw);
}

// Fills the members that choose a pipeline: the key, the sun cascades, the probe volume rows and
// the variant bits. It sets renderer and scene itself and fetches shadowData when that is empty,
// so it does not rely on prepareMainPassDrawFrame having filled them.
void RendererFrameStages::prepareMainPassPipelineFrame(Renderer& self, const FrameContext& frame,
    MainPassDrawFrame& draw, bool shadowDebug, bool prepassValid, bool screenTermsProduced)
{
    draw.renderer = &self;
    draw.scene = frame.scene;
    draw.key.hdr = frame.colorFormat == 115;
    // Clamped before it is narrowed to eight bits: a count of 0 becomes 1 and a count of 16
    // becomes 8.
    draw.key.sampleCount = static_cast<uint8_t>(std::clamp<uint32_t>(frame.sampleCount, 1, 8));
    draw.key.decalBuffer = frame.decalBufferActive;
    // Clamped lighting output goes with a target that is not HDR; an HDR target takes the
    // unbounded fragment function.
    draw.key.boundedLighting = !draw.key.hdr;
    draw.key.shadowDebug = shadowDebug;
    draw.key.skyLighting = self.environment().lighting().settings().skyboxLighting;
    draw.prepassValid = prepassValid;
    if (!draw.shadowData && self.m_shadowRenderPass)
        draw.shadowData = self.m_shadowRenderPass->currentInsetFrameBufferRef();
    // Stays all zero when the light buffer cannot be read. mainPassFrameVariant reads the same
    // bytes under the same test, so both see the same sun.
    std::array<float, 4> sun {};
    if (GPU::Buffer* block = self.m_lightUniformBuffer.get(); block && block->contents() && block->length() >= 16)
        std::memcpy(sun.data(), block->contents(), 16);
    static const std::vector<LightGPUData> kNoLights;
    static const std::vector<ShadowGPUData> kNoShadows;
    const LightingSystem* lighting = self.m_lightingSystem.get();
    draw.sunCascadeBlock = MakeSunCascadeBlock(lighting ? lighting->lightData() : kNoLights, frame.view, sun,
        lighting ? lighting->shadowData() : kNoShadows);
    const ProbeVolumeResources& volume = self.staticLighting().probeVolume();
    // Copies 6 rows of 4 floats, 24 in all. The variant test reads element 13 of this copy (row 3,
    // y), so the copy must be made before the next step.
    std::copy(&volume.probeVolumeUniforms.rows[0][0], &volume.probeVolumeUniforms.rows[0][0] + 24,
        draw.ambientCube.begin());
    // Last on purpose, since it reads the shadowData, sunCascadeBlock and ambientCube set above.
    // Run earlier, it could switch off shader code that the frame needs.
    draw.surfaceVariant = mainPassFrameVariant(self, frame, draw, screenTermsProduced);
}

void RendererFrameStages::prepareSunCascades(Renderer& self, const FrameContext&, MainPassDrawFrame& draw)
{
    // Cleared first, so that a missing device or a failed upload leaves no buffer rather than one
    // from an earlier frame.
    draw.sunCascades.reset();
    if (GPU::Device* device = self.getDevice()) {
        FrameLightBuffers& buffers = self.m_frameLightBuffers;
        if (buffers.upload(*device, FrameLightBuffers::Kind::SunCascades, &draw.sunCascadeBlock,
                sizeof(draw.sunCascadeBlock)))
            draw.sunCascades = buffers.current(FrameLightBuffers::Kind::SunCascades);
    }
}

// Collects the facts behind the frame's variant bits from the same buffers that the draws bind.
// The pointers in inputs lead into mapped buffer memory and are read before this function returns.
uint32_t RendererFrameStages::mainPassFrameVariant(
    const Renderer& self, const FrameContext& frame, const MainPassDrawFrame& draw, bool screenTermsProduced)
{
    MainPassVariantFrameInputs inputs;
    if (self.m_lightingSystem)
        inputs.lights = self.m_lightingSystem->lightData();
    inputs.view = frame.view;
    if (GPU::Buffer* sun = self.m_lightUniformBuffer.get(); sun && sun->contents() && sun->length() >= 16)
        std::memcpy(inputs.sunDirectionIntensity.data(), sun->contents(), 16);
    // Without a block the main pass binds zero bytes: no records.
    static const float kNoRecords = 0.0f;
    // Three cases: no buffer counts as zero records, which sets kNoInsetShadows; a readable buffer
    // gives its own count; a buffer that cannot be read leaves the pointer null, so the bit stays
    // clear and the full shader code is kept.
    if (!draw.shadowData)
        inputs.insetRecordsWritten = &kNoRecords;
    else if (draw.shadowData->contents() && draw.shadowData->length() >= 16)
        inputs.insetRecordsWritten = static_cast<const float*>(draw.shadowData->contents());
    inputs.probeVolume = draw.ambientCube;
    if (GPU::Buffer* environment = self.m_environmentUniformBuffer.get();
        environment && environment->contents() && environment->length() >= kEnvironmentUniformBytes)
        inputs.iblReadyFlag = static_cast<const float*>(environment->contents()) + 17;
    // The count comes from the block that prepareSunCascades uploads, so the variant and the
    // shader's data agree.
    inputs.sunCascadeCount = draw.sunCascadeBlock.count;
    inputs.screenTermsProduced = screenTermsProduced;
    return MainPassFrameVariantBits(inputs);
}

// Works in three steps: filter the scene's entities for this phase, sort them if they blend, then
// draw. The filter uses material slot 0, and an entity passes only when both of its flags equal
// the arguments, so one with unchanged state is not drawn in two phases.
void RendererFrameStages::drawEntityMeshes(
    Renderer& self, FrameContext& frame, MainPassState& state, bool transparent, bool projectTransparent)
{
    if (!frame.scene)
        return;
    std::vector<Entity*> candidates;
    for (const auto& owned : frame.scene->getEntities()) {
        Entity* entity = owned.get();
        MeshRenderer* renderer = drawableMeshRenderer(frame, entity);
        if (!renderer)
            continue;
        // Water bodies are drawn as water surfaces where those can be drawn, else as ordinary meshes.
        if (const auto* water = entity->getComponent<WaterBody>();
            water && water->isEnabled() && frame.water.surfacesPossible)
            continue;
        const std::shared_ptr<Material> material = renderer->getMaterial(0);
        const bool projectTransparentMaterial = IsProjectTransparentMaterial(material.get());
        // Noted before the phase filters below, so that even the opaque walk finds
        // project-transparent materials it does not draw itself.
        state.projectTransparentSeen = state.projectTransparentSeen || projectTransparentMaterial;
        if (projectTransparentMaterial != projectTransparent)
            continue;
        if (IsMainPassTransparent(material.get()) != transparent)
            continue;
        candidates.push_back(entity);
    }

    if (transparent && !projectTransparent && candidates.size() > 1) {
        // Farther first; equal distances keep the scene's order.
        std::vector<std::pair<float, Entity*>> keyed;
        keyed.reserve(candidates.size());
        for (Entity* entity : candidates) {
            Math::Vector3 center, size;
            // Sorts by the centre of the bounds rather than the entity's origin, which may lie far
            // from the visible geometry.
            ResolveRendererBounds(entity, entity->getComponent<MeshRenderer>(), center, size);
            keyed.emplace_back(distanceSquared(center, frame.cameraPosition), entity);
        }
        // For example, squared distances 9, 25, 9 give the order 25, 9, 9 with the two nines as
        // they stood in the scene. A plain sort could swap equal entries from frame to frame and
        // make overlapping surfaces flicker.
        std::stable_sort(keyed.begin(), keyed.end(),
            [](const auto& a, const auto& b) { return a.first > b.first; });
        for (size_t i = 0; i < keyed.size(); ++i)
            candidates[i] = keyed[i].second;
    }

    for (Entity* entity : candidates)
        drawEntityMesh(self, frame, state, entity, transparent);
}

// Draws one entity and returns true if at least one draw call was encoded. The cheap rejections
// come first, then the mesh upload, the bone upload and the bindings, so a culled entity costs no
// GPU memory here. Statistics change only after a successful draw.
bool RendererFrameStages::drawEntityMesh(
    Renderer& self, FrameContext& frame, MainPassState& state, Entity* entity, bool transparent)
{
    MeshRenderer* renderer = drawableMeshRenderer(frame, entity);
    if (!renderer)
        return false;
    const std::shared_ptr<Mesh>& meshRef = renderer->getRenderMesh();
    Mesh* mesh = meshRef.get();
    // Tested again because the earlier check looked at getMesh, while the mesh drawn here comes
    // from getRenderMesh.
    if (!mesh)
        return false;
    const StaticLightingData& staticLighting = renderer->getRenderStaticLighting();

    const bool viewModel
        = IsFirstPersonViewmodelEntity(entity, &self.gatheringCache().firstPersonViewmodelCache())
        || (mesh->hasSkinWeights && isLocalViewBody(entity));
    Math::Vector3 center, size;
    ResolveRendererBounds(entity, renderer, center, size);
    // View models skip the frustum test, so their bounds cannot cull them. Other entities outside
    // the frustum stop here.
    if (!viewModel && !IsAABBInFrustum(frame.frustumPlanes, center, size))
        return false;

    const Transform* transform = entity->getTransform();
    const std::optional<ObjectTransformGPU> objectTransform
        = MakeObjectTransformGPU(transform ? transform->getWorldMatrix() : Math::Matrix4x4::Identity);
    if (!objectTransform)
        return false;

    // Uploaded on first visible use. The buffers are tested afterwards, so a mesh that still has
    // none is skipped instead of drawn.
    if (!mesh->uploaded)
        self.uploadMesh(mesh);
    if (!mesh->vertexBuffer || !mesh->indexBuffer || mesh->indices.empty())
        return false;

    auto* skinnedRenderer = entity->getComponent<SkinnedMeshRenderer>();
    // All conditions must hold; a skinned renderer with an empty bone list, for instance, is drawn
    // as an ordinary mesh with its object transform.
    const bool skinned = skinnedRenderer && skinnedRenderer->isEnabled() && mesh->hasSkinWeights
        && !skinnedRenderer->boneMatrices.empty() && mesh->skinWeightBuffer;

    const bool staticLightingOn = state.draw.staticLightingEnabled;
    const bool bakeDirect = state.draw.bakeDirect;
    MainPassDraw draw;
    draw.mesh = mesh;
    draw.material = renderer->getMaterial(0);
    draw.transparent = transparent;
    draw.skinned = skinned;
    draw.wounds = skinned ? skinnedRenderer->woundSet.get() : nullptr;
    draw.receiveShadows = renderer->getReceiveShadows();
    draw.viewModel = viewModel;
    draw.lightmapped = !skinned && staticLightingOn && staticLighting.staticGeometry
        && staticLighting.lightmapIndex >= 0 && !staticLighting.lightmap.empty();
    // Needs draw.lightmapped, so it follows that assignment. The lookup point is the centre of the
    // bounds.
    draw.probe
        = self.staticLighting().resolveObjectProbe(center, !draw.lightmapped, draw.material != nullptr);
    StaticLightingDrawGPU& lighting = draw.staticLighting;
    // Taken from the mesh's own bounds, unlike center above, which serves culling, sorting
    // distance and the probe lookup.
    const Math::Vector3 localCenter = (mesh->bounds.min + mesh->bounds.max) * 0.5f;
    const Math::Vector3 localSize = mesh->bounds.max - mesh->bounds.min;
    lighting.boundsCenter[0] = localCenter.x;
    lighting.boundsCenter[1] = localCenter.y;
    lighting.boundsCenter[2] = localCenter.z;
    lighting.boundsSize[0] = localSize.x;
    lighting.boundsSize[1] = localSize.y;
    lighting.boundsSize[2] = localSize.z;
    lighting.bakedVertexLighting = renderer->getUseBakedVertexLighting() ? 1.0f : 0.0f;
    // Two facts share one float: a path flag f is sent as f when direct light is not baked and as
    // f + 10 when it is.
    lighting.lightmapEncoding
        = ResolveStaticLightmapEncodingFlag(staticLighting.lightmap) + (bakeDirect ? 10.0f : 0.0f);
    // Lightmaps are read only while static lighting is on: a scene lit in real time asks for none.
    if (!skinned && staticLightingOn) {
        draw.lightmap = self.staticLighting().resolveTexture(staticLighting.lightmap);
        draw.shadowmask = self.staticLighting().resolveTexture(staticLighting.shadowmask);
        // Without a resolved lightmap, lightmapBound stays 0 and the scale and offset keep their
        // identity value (1, 1, 0, 0).
        if (draw.lightmap) {
            lighting.lightmapBound = 1.0f;
            const Math::Vector4& so = staticLighting.lightmapScaleOffset;
            lighting.lightmapScaleOffset[0] = so.x;
            lighting.lightmapScaleOffset[1] = so.y;
            lighting.lightmapScaleOffset[2] = so.z;
            lighting.lightmapScaleOffset[3] = so.w;
        }
    }

    // Bones first: a draw whose palette found no room is skipped before anything is bound for it.
    FrameUploads& uploads = self.frameUploads();
    std::optional<FrameUploads::UploadRange> bones;
    if (skinned) {
        bones = uploads.uploadBoneMatrices(FrameUploads::UploadBufferKind::Skinning,
            skinnedRenderer->boneMatrices.data(), skinnedRenderer->boneMatrices.size());
        if (!bones || !uploads.currentUploadBuffer(FrameUploads::UploadBufferKind::Skinning))
            return false;
    }

    auto& cache = state.cache;
    // A false result drops the draw before its vertex buffers are set. The geometry bindings below
    // add to what this call has bound.
    if (!BindMainPassDraw(cache, state.draw, draw))
        return false;

    cache.setVertexBuffer(mesh->vertexBuffer, 0, 0);
    // Vertex slot 4 has two uses: skin weights for skinned draws and the StaticLightingDrawGPU
    // bytes for the others. The section loop below writes those bytes, so it must stay closed to
    // skinned draws.
    if (skinned)
        cache.setVertexBuffer(mesh->skinWeightBuffer, 0, 4);
    cache.setVertexBytes(&*objectTransform, sizeof(ObjectTransformGPU), 1);
    if (self.m_cameraUniformBuffer)
        cache.setVertexBuffer(self.m_cameraUniformBuffer, 0, 2);
    if (skinned) {
        cache.setVertexBuffer(
            uploads.currentUploadBuffer(FrameUploads::UploadBufferKind::Skinning), bones->offset, 3);
        SkinPaletteGPU palette;
        // The same count that was uploaded, so the shader's clamp keeps joint indices inside this
        // draw's palette.
        palette.jointCount[0] = static_cast<uint32_t>(skinnedRenderer->boneMatrices.size());
        cache.setVertexBytes(&palette, sizeof(palette), 5);
    }

    const uint32_t indexCount = static_cast<uint32_t>(mesh->indices.size());
    uint32_t drawCalls = 0;
    // A mesh with baked sections gets one draw call per valid section, because each can have its
    // own lightmap. Otherwise the whole index range goes out in a single call.
    if (!skinned && staticLightingOn && !staticLighting.sections.empty()) {
        for (const StaticLightingSection& section : staticLighting.sections) {
            // Compares by subtraction, as start + count could wrap in 32 bits. The start is tested
            // first, so the subtraction cannot go below zero. With 100 indices, start 90 and count
            // 20, 20 is more than the 10 left and the section is skipped.
            if (section.indexCount == 0 || section.indexStart > indexCount
                || section.indexCount > indexCount - section.indexStart)
                continue;
            // Starts from the draw's record and replaces just the lightmap members, so one
            // section's values do not leak into the next.
            StaticLightingDrawGPU sectionLighting = draw.staticLighting;
            const GPU::Ref<GPU::Texture> lightmap = self.staticLighting().resolveTexture(section.lightmap);
            const GPU::Ref<GPU::Texture> shadowmask
                = self.staticLighting().resolveTexture(section.shadowmask);
            sectionLighting.lightmapBound = lightmap ? 1.0f : 0.0f;
            sectionLighting.lightmapEncoding
                = ResolveStaticLightmapEncodingFlag(section.lightmap) + (bakeDirect ? 10.0f : 0.0f);
            const Math::Vector4 so = lightmap ? section.lightmapScaleOffset : Math::Vector4 {1.0f, 1.0f, 0.0f, 0.0f};
            sectionLighting.lightmapScaleOffset[0] = so.x;
            sectionLighting.lightmapScaleOffset[1] = so.y;
            sectionLighting.lightmapScaleOffset[2] = so.z;
            sectionLighting.lightmapScaleOffset[3] = so.w;
            cache.setVertexBytes(&sectionLighting, sizeof(sectionLighting), 4);
            // The three slots are written for each drawn section, with a default where a map is
            // missing; otherwise the section would sample the map of the one before it.
            cache.setFragmentTexture(lightmap ? lightmap : state.draw.material.black, 31);
            cache.setFragmentTexture(state.draw.material.grey, 32);
            cache.setFragmentTexture(shadowmask ? shadowmask : state.draw.material.white, 33);
            // The offset is in bytes: indexStart 300 gives 1200 with 4-byte indices. The widening
            // to size_t comes before the multiplication, so a large start does not overflow 32
            // bits.
            cache.encoder()->drawIndexedPrimitives(GPU::PrimitiveType::Triangle, section.indexCount,
                GPU::IndexType::UInt32, mesh->indexBuffer, static_cast<size_t>(section.indexStart) * 4);
            ++drawCalls;
        }
    } else {
        cache.encoder()->drawIndexedPrimitives(
            GPU::PrimitiveType::Triangle, indexCount, GPU::IndexType::UInt32, mesh->indexBuffer, 0);
        drawCalls = 1;
    }
    // Reached with zero when no section was valid. The entity is then left out of the statistics.
    if (drawCalls == 0)
        return false;

    FrameStatistics& statistics = self.frameDriver().frameStatistics();
    statistics.drawnObjects += 1;
    statistics.drawCalls += drawCalls;
    statistics.triangles += indexCount / 3;
    statistics.vertices += mesh->vertices.size();
    const Material* material = draw.material.get();
    // Each call is counted in the category, but the triangles go to the first alone. A mesh of 900
    // indices drawn in three sections records 300, 0 and 0 triangles, so the mesh is not counted
    // three times.
    for (uint32_t i = 0; i < drawCalls; ++i)
        RecordMainPassCategory(statistics.categories, material, i == 0 ? indexCount / 3 : 0, transparent, skinned);
    return true;
}

} // namespace Solvarin
