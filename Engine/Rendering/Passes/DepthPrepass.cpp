// The "Depth Normal Prepass": scene depth, and the view normals and capture labels when the frame asks for
// them, for every opaque draw of the view. Coverage draws go last; when GPU occlusion culling can run, the
// pass ends before them, the instances are culled against the solid depth, and the "Foliage Coverage
// Prepass" continues on the same attachments.
#include "Rendering/Passes/DepthPrepass.h"

#include "Core/SteadyClock.h"
#include "Modules/Services/Views/LocalViewBody.h"
#include "Rendering/Frame/FrameContext.h"
#include "Rendering/Frame/FrameDriver.h"
#include "Rendering/Frame/FrameStages.h"
#include "Rendering/Frame/Uploads/FrameUploads.h"
#include "Rendering/Frame/MainPass/MainPassRules.h"
#include "Rendering/Frame/MainPass/MaterialBinding.h"
#include "Rendering/Frame/Capture/SpatialCameraCapture.h"
#include "Rendering/Frame/Capture/SpatialCapture.h"
#include "Rendering/GPU/Buffer.h"
#include "Rendering/GPU/CommandBuffer.h"
#include "Rendering/GPU/CounterSampleBuffer.h"
#include "Rendering/GPU/RenderCommandEncoder.h"
#include "Rendering/GPU/Texture.h"
#include "Rendering/Materials/Material.h"
#include "Rendering/Materials/MaterialPipelines.h"
#include "Rendering/Meshes/Mesh.h"
#include "Rendering/Pipelines/RendererPipelines.h"
#include "Rendering/Renderer.h"
#include "Rendering/Visibility/EntityClassification.h"
#include "Rendering/Visibility/GatheringCache.h"
#include "Rendering/Visibility/MaterialClassification.h"
#include "Rendering/Visibility/PortalVisibility.h"
#include "Scene/Components/Meshes/MeshRenderer.h"
#include "Scene/Components/Meshes/SkinnedMeshRenderer.h"
#include "Scene/Components/Effects/WaterBody.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/Transform.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

namespace Solvarin {

// Orders the draws so that solid ones come first and coverage ones last, each group from near to
// far. The encoder relies on this partition: it splits the pass at the first coverage draw and
// expects no solid draw behind it. Draws of equal depth keep the order in which they were
// gathered.
void SortPrepassDraws(std::vector<PrepassDrawRef>& refs)
{
    // A NaN depth would break the strict ordering that the sort needs, so any non-finite depth
    // becomes the largest float and the draw goes to the end of its own group.
    for (PrepassDrawRef& ref : refs)
        if (!std::isfinite(ref.sortDepth))
            ref.sortDepth = std::numeric_limits<float>::max();
    std::stable_sort(refs.begin(), refs.end(), [](const PrepassDrawRef& a, const PrepassDrawRef& b) {
        if (a.coverage != b.coverage)
            return !a.coverage;
        return a.sortDepth < b.sortDepth;
    });
}

// True when the fragment stage can discard pixels, so depth cannot come from the triangles alone.
// Dithering by itself is not enough: it counts only together with LOD fade or billboarding. A null
// material is solid.
bool PrepassCoverage(const Material* material)
{
    return material
        && (material->renderMode == Material::kCutout
            || (material->ditherEnabled && (material->lodFadeEnabled || material->billboardEnabled)));
}

// Distance along the view direction to the nearest point of an axis-aligned box, which needs a
// unit-length forward vector. A box 4 deep whose centre lies 10 ahead gives 10 - 2 = 8. A box
// around or behind the camera is clamped to 0 and sorts first.
float PrepassSortDepth(const Math::Vector3& centre, const Math::Vector3& size, const Math::Vector3& cameraPosition,
    const Math::Vector3& forward)
{
    const float along = (centre - cameraPosition).dot(forward);
    // Half of the box's extent projected onto the view direction. The absolute values pick the
    // corner nearest to the camera whatever the signs of the direction.
    const float half = 0.5f
        * (std::fabs(size.x * forward.x) + std::fabs(size.y * forward.y) + std::fabs(size.z * forward.z));
    return std::max(0.0f, along - half);
}

// Decides whether culling between solid and coverage draws is worth a second render pass. The list
// must already be sorted, since everything from the first coverage draw onwards is taken as the
// second pass.
bool ShouldSplitPrepass(const std::vector<PrepassDrawRef>& sorted, bool occlusionCulling, bool msaa,
    bool hzbPossible, const std::vector<bool>& billboardBatch)
{
    if (!occlusionCulling || msaa || !hzbPossible)
        return false;
    const auto firstCoverage
        = std::find_if(sorted.begin(), sorted.end(), [](const PrepassDrawRef& ref) { return ref.coverage; });
    // With no coverage draw there is nothing to put in a second pass, and with no solid draw
    // before it there is no depth to cull against.
    if (firstCoverage == sorted.end() || firstCoverage == sorted.begin())
        return false;
    // Only GPU-culled batches that are not billboards justify the split. Regular and directly
    // instanced draws do not use the culled arguments, so a coverage group made up of those alone
    // stays in one pass. The size check treats a batch without a flag as no reason to split.
    return std::any_of(firstCoverage, sorted.end(), [&](const PrepassDrawRef& ref) {
        return ref.kind == PrepassDrawKind::CulledBatch && ref.index < billboardBatch.size()
            && !billboardBatch[ref.index];
    });
}

// Weighs the vertex work that culling could save against the cost of building the depth pyramid. A
// split frame always runs the phase. Otherwise the batches need at least
// kOcclusionCornersPerPyramidTexel corners per texel: at 1920 x 1080 that is 2,073,600 times the
// constant. The integer division rounds down, so a partial texel does not count.
bool ShouldRunLateOcclusionPhase(bool split, uint64_t culledCorners, uint64_t pyramidTexels)
{
    if (split)
        return true;
    return culledCorners / kOcclusionCornersPerPyramidTexel >= pyramidTexels;
}

// Flattens seven flag sets of three vertex kinds into indices 0 to 20. Vertex kinds are 0 static,
// 1 skinned and 2 instanced, with larger values clamped to 2. Foliage with normals but no
// reflections is set 3, so its instanced variant is 3 * 3 + 2 = 11. The order must match the one
// in which the pipelines are built.
size_t FallbackPrepassPipelineIndex(
    uint32_t vertexKind, bool normalOutput, bool reflections, bool foliage, bool coverage)
{
    // Flag sets of `RendererPipelines::buildPrepassPipeline`: reflections, plain, reflections +
    // foliage, foliage, then depth only: plain, cutout, foliage cutout.
    size_t set;
    // With normal output the coverage flag does not affect the choice. In the depth-only sets
    // reflections are ignored, and foliage matters only for coverage draws.
    if (normalOutput)
        set = foliage ? (reflections ? 2 : 3) : (reflections ? 0 : 1);
    else
        set = coverage ? (foliage ? 6 : 5) : 4;
    return set * 3 + std::min<uint32_t>(vertexKind, 2);
}

// The static solid variant of a set: 0 with normals and reflections, 3 with normals only, 12 for
// depth only.
size_t PlainPrepassPipelineIndex(bool normalOutput, bool reflections)
{
    return FallbackPrepassPipelineIndex(0, normalOutput, reflections, false, false);
}

namespace {

/// One accepted mesh renderer of the prepass.
struct RegularPrepassDraw {
    Entity* entity = nullptr;
    Mesh* mesh = nullptr;
    std::shared_ptr<Material> material;
    // Set only when `skinned` is true, so it may be dereferenced after testing that flag.
    SkinnedMeshRenderer* skinnedRenderer = nullptr;
    bool skinned = false;
};

/// Bits 16, 17 and 18 of the prepass pipeline key.
uint8_t vertexEffectFlags(const Material* material)
{
    // No material means no vertex effects. Otherwise wind adds 1, billboarding 2 and LOD fade 4,
    // so wind with LOD fade gives 5.
    if (!material)
        return 0;
    return static_cast<uint8_t>((material->windEnabled ? 1u : 0u) | (material->billboardEnabled ? 2u : 0u)
        | (material->lodFadeEnabled ? 4u : 0u));
}

// Packs a box as centre and full size, not half extents. The callers pass bounds in the mesh's
// local space, before the object or instance transform.
StaticLightingDrawGPU boundsRecord(const Math::Vector3& centre, const Math::Vector3& size, bool billboard)
{
    StaticLightingDrawGPU record;
    record.boundsCenter[0] = centre.x;
    record.boundsCenter[1] = centre.y;
    record.boundsCenter[2] = centre.z;
    record.boundsSize[0] = size.x;
    record.boundsSize[1] = size.y;
    record.boundsSize[2] = size.z;
    record.instanceStaticLighting = billboard ? 1.0f : 0.0f;
    record.billboard = billboard ? 1.0f : 0.0f;
    return record;
}

// Finds the capture label of an entity by walking up its parents, so the nearest labelled ancestor
// names a whole subtree and a child's own label overrides it. Returns 0 when nothing is labelled,
// the same value the label attachment is cleared to.
uint64_t entityLabel(const SpatialCapture* capture, const Entity* entity)
{
    if (!capture || !capture->frame)
        return 0;
    for (const Entity* e = entity; e; e = e->getParent()) {
        const auto found = capture->frame->labels.find(e->getUUID().value());
        if (found != capture->frame->labels.end())
            return found->second;
    }
    return 0;
}

} // namespace

// Tells whether the pass can run at all: the static solid fallback pipeline and a target for each
// requested output must exist. Other vertex kinds are not tested here; a draw that finds no
// pipeline is skipped on its own during encoding.
bool RendererFrameStages::depthPrepassPossible(Renderer& self, const FrameContext& frame)
{
    const RenderTargetState& targets = self.m_targets.live();
    const bool normalOutput = frame.features.normalOutput;
    const bool labelOutput = frame.capture && frame.capture->isLabelled();
    return self.pipelines().builtin().fixedPrepassPipelines[PlainPrepassPipelineIndex(
               normalOutput, frame.features.screenSpaceReflections)]
        && targets.depthTexture && (!normalOutput || targets.normalTexture)
        && (!labelOutput || self.spatialCameraCapture().labelTexture());
}

// Gathers the opaque draws into one sortable list, decides on the split, encodes the list in one
// or two render passes and then, if worthwhile, runs the late occlusion phase. It also sets the
// frame flags that tell other stages which outputs exist.
void RendererFrameStages::encodeDepthPrepass(Renderer& self, FrameContext& frame)
{
    const auto cpuStart = std::chrono::steady_clock::now();
    const RenderTargetState& targets = self.m_targets.live();
    const BuiltinPipelines& pipelines = self.pipelines().builtin();
    const bool normalOutput = frame.features.normalOutput;
    const bool reflections = frame.features.screenSpaceReflections;
    const bool labelOutput = frame.capture && frame.capture->isLabelled();
    const GPU::Ref<GPU::Texture>& labelTexture = self.spatialCameraCapture().labelTexture();
    const bool msaa = frame.sampleCount >= 2;

    // These flags are written before the early return, so they hold this frame's values even when
    // nothing is encoded. `prepassRan` is set only once an encoder has opened.
    frame.labelOutput = labelOutput;
    frame.spatialLabelValid = labelOutput && labelTexture;
    frame.prepassEnabled = depthPrepassPossible(self, frame);
    if (!frame.prepassEnabled || !frame.commandBuffer || !frame.scene)
        return;

    FrameCullingState& culling = frame.culling;
    // Occlusion culling needs the cull buffers, the pyramid texture with its mip views and all
    // three pipelines. If one is missing, both the split and the late phase are off, but batches
    // can still be drawn through their indirect arguments.
    culling.hzbPossible = culling.gpuCullingActive && pipelines.instanceCullHzbPipeline && culling.visibleBuffer
        && culling.counterBuffer && culling.indirectBuffer && targets.hzbTexture && pipelines.hzbInitPipeline
        && pipelines.hzbDownsamplePipeline && !targets.hzbMipViews.empty();

    // Gathering: regular draws, then batches.
    Scene& scene = *frame.scene;
    std::vector<RegularPrepassDraw> regular;
    // The refs hold a kind and an index into `regular`, the batches or the instanced draws.
    // Sorting moves only these small records, and the indices stay valid because the arrays
    // themselves are never reordered.
    std::vector<PrepassDrawRef> refs;
    regular.reserve(scene.getEntities().size());
    refs.reserve(scene.getEntities().size() + frame.instancing.batches.size());
    const bool waterSurfaces = waterSurfacesPossible(self, frame);
    for (const auto& owned : scene.getEntities()) {
        Entity* entity = owned.get();
        // Entities in `autoInstancedEntities` get no regular draw. Instanced geometry joins the
        // list further down, from `frame.instancing`.
        if (!entity || !entity->isActiveInHierarchy() || frame.gather.skipsEntity(entity)
            || frame.gather.autoInstancedEntities.count(entity))
            continue;
        auto* renderer = entity->getComponent<MeshRenderer>();
        if (!renderer || !renderer->isEnabled() || !renderer->isVisibleInCamera())
            continue;
        // Water drawn as a water surface writes its own depth after the opaque snapshot; water drawn as an
        // ordinary mesh belongs in the prepass like any other opaque mesh.
        if (const auto* water = entity->getComponent<WaterBody>(); water && water->isEnabled() && waterSurfaces)
            continue;
        Mesh* mesh = renderer->getRenderMesh().get();
        if (!mesh)
            continue;
        Math::Vector3 centre, size;
        ResolveRendererBounds(entity, renderer, centre, size);
        // First-person view models and the skinned local body skip the frustum test, so their
        // bounds cannot remove them from the depth.
        const bool viewModel
            = IsFirstPersonViewmodelEntity(entity, &self.gatheringCache().firstPersonViewmodelCache())
            || (mesh->hasSkinWeights && isLocalViewBody(entity));
        if (!viewModel && !IsAABBInFrustum(frame.frustumPlanes, centre, size))
            continue;
        // Only the material in slot 0 decides whether the mesh is opaque and how it is drawn. A
        // mesh without a material counts as opaque.
        std::shared_ptr<Material> material = renderer->getMaterial(0);
        if (material && ShouldRenderMaterialTransparent(material.get()))
            continue;
        if (!mesh->uploaded)
            self.uploadMesh(mesh);
        if (!mesh->vertexBuffer || !mesh->indexBuffer)
            continue;
        auto* skinnedRenderer = entity->getComponent<SkinnedMeshRenderer>();
        RegularPrepassDraw draw;
        draw.entity = entity;
        draw.mesh = mesh;
        // Skinning needs an enabled renderer, weights on the mesh, a non-empty bone array and a
        // weight buffer. If any is absent the mesh is drawn with the static vertex layout instead
        // of being dropped.
        draw.skinned = skinnedRenderer && skinnedRenderer->isEnabled() && mesh->hasSkinWeights
            && !skinnedRenderer->boneMatrices.empty() && mesh->skinWeightBuffer;
        draw.skinnedRenderer = draw.skinned ? skinnedRenderer : nullptr;
        // Coverage has to be read before the material is moved into the draw, because the
        // moved-from pointer is null and would classify every draw as solid.
        const bool coverage = PrepassCoverage(material.get());
        draw.material = std::move(material);
        // The ref is added before the draw, so the current size of `regular` is the index the draw
        // is about to take.
        refs.push_back({PrepassDrawKind::Regular, regular.size(), coverage,
            PrepassSortDepth(centre, size, frame.cameraPosition, frame.cameraForward)});
        regular.push_back(std::move(draw));
    }
    const FrameInstancing& instancing = frame.instancing;
    // Indexed by batch number, with one entry per batch, so the split test can look up a ref's
    // index directly.
    std::vector<bool> billboardBatch(instancing.batches.size(), false);
    const bool culledBatches = culling.gpuCullingActive && culling.visibleBuffer && culling.indirectBuffer;
    uint64_t culledCorners = 0;
    if (culledBatches) {
        for (size_t i = 0; i < instancing.batches.size(); ++i) {
            const InstanceBatchGPU& batch = instancing.batches[i];
            billboardBatch[i] = batch.isBillboard;
            // Transparent batches stay out of the depth, as transparent entities do.
            if (!batch.drawMesh || batch.instanceCount == 0 || batch.transparent)
                continue;
            // Index count times instance count, before any culling: 1,000 instances of a 300-index
            // mesh add 300,000. The cast makes the product 64-bit.
            culledCorners += uint64_t(batch.instanceCount) * batch.drawMesh->indices.size();
            refs.push_back(
                {PrepassDrawKind::CulledBatch, i, PrepassCoverage(batch.material.get()), batch.nearestDepth});
        }
    } else if (instancing.instanceBuffer) {
        // Without GPU culling the same kind of geometry is drawn directly from the instance
        // buffer. The two paths exclude each other, so instances are not drawn through both.
        for (size_t i = 0; i < instancing.draws.size(); ++i) {
            const InstancedDraw& draw = instancing.draws[i];
            if (!draw.drawMesh || draw.instanceCount == 0 || draw.transparent)
                continue;
            refs.push_back(
                {PrepassDrawKind::InstancedDraw, i, PrepassCoverage(draw.material.get()), draw.nearestDepth});
        }
    }
    SortPrepassDraws(refs);
    // Has to follow the sort, since the test looks for the first coverage draw and treats the rest
    // as the second pass.
    culling.occlusionSplit
        = ShouldSplitPrepass(refs, frame.options.occlusionCulling, msaa, culling.hzbPossible, billboardBatch);

    // The render pass.
    GPU::RenderPassDescriptor pass;
    uint32_t labelAttachment = 0;
    if (normalOutput) {
        auto& normal = pass.colorAttachments[0];
        normal.texture = targets.normalTexture;
        normal.loadAction = GPU::LoadAction::Clear;
        normal.storeAction = GPU::StoreAction::Store;
        // The clear colour stands for a normal of (0, 0, 1) in the usual encoding that maps -1..1
        // to 0..1.
        normal.clearColor = {0.5, 0.5, 1.0, 1.0};
        labelAttachment = 1;
    }
    if (labelOutput) {
        // Labels take the first free colour slot: 1 behind the normals, or 0 when no normals are
        // written.
        auto& label = pass.colorAttachments[labelAttachment];
        label.texture = labelTexture;
        label.loadAction = GPU::LoadAction::Clear;
        label.storeAction = GPU::StoreAction::Store;
        label.clearColor = {0.0, 0.0, 0.0, 0.0};
    }
    pass.depthAttachment.texture = targets.depthTexture;
    pass.depthAttachment.loadAction = GPU::LoadAction::Clear;
    pass.depthAttachment.storeAction = GPU::StoreAction::Store;
    pass.depthAttachment.clearDepth = 1.0;

    const GPU::Viewport viewport {
        0.0, 0.0, static_cast<double>(frame.renderWidth), static_cast<double>(frame.renderHeight), 0.0, 1.0};
    // A new encoder inherits no state from the previous one, so both passes open through this
    // helper to get the same depth state, winding, viewport and camera buffer. It captures `pass`
    // by reference and therefore sees the load actions changed before the second call.
    const auto openEncoder = [&](const char* label) -> GPU::RenderCommandEncoder* {
        GPU::RenderCommandEncoder* encoder = frame.commandBuffer->renderCommandEncoder(pass);
        if (!encoder)
            return nullptr;
        encoder->setLabel(label);
        encoder->setDepthStencilState(self.m_defaults.depthStateLessEqualWriteRef());
        encoder->setFrontFacingWinding(GPU::Winding::CounterClockwise);
        encoder->setCullMode(GPU::CullMode::Back);
        encoder->setViewport(viewport);
        if (self.m_cameraUniformBuffer)
            encoder->setVertexBuffer(self.m_cameraUniformBuffer, 0, 2);
        return encoder;
    };
    GPU::RenderCommandEncoder* encoder = openEncoder("Depth Normal Prepass");
    // Without an encoder no depth is written, so the flag is withdrawn for the stages that would
    // read it.
    if (!encoder) {
        frame.prepassEnabled = false;
        return;
    }
    frame.prepassRan = true;
    // Sample 2 marks the start and sample 3 the end of the prepass. When the pass is split, the
    // interval also covers the occlusion phase in between.
    if (frame.counters)
        encoder->sampleCountersInBuffer(frame.counters, 2, false);

    const MaterialFrameBindings defaults = MakeMaterialFrameBindings(self, nullptr);
    const GPU::Ref<GPU::Texture>& white = defaults.white;
    const GPU::Ref<GPU::Texture>& black = defaults.black;
    // Records that the split really took place, whereas `occlusionSplit` is only the plan. It also
    // keeps the switch from happening twice.
    bool split = false;
    FrameStatistics& statistics = self.frameDriver().frameStatistics();
    FrameUploads& uploads = self.frameUploads();
    for (const PrepassDrawRef& ref : refs) {
        if (culling.occlusionSplit && ref.coverage && !split) {
            split = true;
            // The open encoder must end first: a command buffer allows one active encoder at a
            // time, and the culling reads the depth that this pass stores.
            encoder->endEncoding();
            runInstanceOcclusionPhase(self, frame, true);
            // The second pass must load what the first one stored. Clearing again would erase the
            // solid depth, normals and labels.
            pass.depthAttachment.loadAction = GPU::LoadAction::Load;
            pass.colorAttachments[0].loadAction = GPU::LoadAction::Load;
            pass.colorAttachments[1].loadAction = GPU::LoadAction::Load;
            encoder = openEncoder("Foliage Coverage Prepass");
            // Leaves the loop with a null encoder, which the code after the loop checks before
            // sampling counters or ending it.
            if (!encoder)
                break;
        }

        // What the draw is.
        const RegularPrepassDraw* entityDraw = nullptr;
        const InstanceBatchGPU* batch = nullptr;
        const InstancedDraw* direct = nullptr;
        Mesh* mesh = nullptr;
        std::shared_ptr<Material> material;
        // For a culled batch this is the count before culling. It feeds the statistics only, as
        // the indirect arguments supply the number drawn.
        uint32_t instances = 1;
        if (ref.kind == PrepassDrawKind::Regular) {
            entityDraw = &regular[ref.index];
            mesh = entityDraw->mesh;
            material = entityDraw->material;
        } else if (ref.kind == PrepassDrawKind::CulledBatch) {
            batch = &instancing.batches[ref.index];
            mesh = batch->drawMesh;
            material = batch->material;
            instances = batch->instanceCount;
        } else {
            direct = &instancing.draws[ref.index];
            mesh = direct->drawMesh;
            material = direct->material;
            instances = direct->instanceCount;
        }
        if (!mesh)
            continue;
        // Meshes of batches and instanced draws were not uploaded while gathering, so they are
        // uploaded here before their first use.
        if (!mesh->uploaded)
            self.uploadMesh(mesh);
        if (!mesh->vertexBuffer || !mesh->indexBuffer)
            continue;
        const Material* m = material.get();
        const bool skinned = entityDraw && entityDraw->skinned;
        const bool instanced = !entityDraw;
        const bool foliage = IsFoliageMaterial(m);

        // Pipeline, or the prebuilt default of the vertex kind.
        GPU::Ref<GPU::RenderPipelineState> pipeline = self.pipelines().getPrepassPipelineRef(skinned,
            instanced, reflections, foliage, !normalOutput, ref.coverage, vertexEffectFlags(m), labelOutput);
        if (!pipeline) {
            // The fallback pipelines have no label variant. Drawing with one would leave pixels
            // without the right label, so the draw is skipped and the label image is marked
            // invalid for this frame.
            if (labelOutput) {
                frame.spatialLabelValid = false;
                continue;
            }
            pipeline = pipelines.fixedPrepassPipelines[FallbackPrepassPipelineIndex(
                instanced ? 2u : skinned ? 1u : 0u, normalOutput, reflections, foliage, ref.coverage)];
            if (!pipeline)
                continue;
        }

        // Bones before anything is bound: a skinned draw whose palette found no room is skipped, since its
        // vertex shader would read an unbound buffer.
        std::optional<FrameUploads::UploadRange> bones;
        if (skinned) {
            const auto& matrices = entityDraw->skinnedRenderer->boneMatrices;
            bones = uploads.uploadBoneMatrices(
                FrameUploads::UploadBufferKind::Skinning, matrices.data(), matrices.size());
            if (!bones || !uploads.currentUploadBuffer(FrameUploads::UploadBufferKind::Skinning))
                continue;
        }
        std::optional<ObjectTransformGPU> transform;
        if (entityDraw) {
            const Transform* t = entityDraw->entity->getTransform();
            // An entity without a transform is drawn at identity. A matrix that yields no
            // transform record drops the draw before anything is bound.
            transform = MakeObjectTransformGPU(t ? t->getWorldMatrix() : Math::Matrix4x4::Identity);
            if (!transform)
                continue;
        }

        encoder->setRenderPipelineState(pipeline);
        if (labelOutput) {
            // Entities look their label up through the hierarchy at draw time; batches and
            // instanced draws carry one label for all their instances.
            const uint64_t label = entityDraw ? entityLabel(frame.capture, entityDraw->entity)
                : batch                       ? batch->spatialLabel
                                              : direct->spatialLabel;
            encoder->setFragmentBytes(&label, sizeof(label), 29);
        }

        MaterialUniformsGPU block;
        MaterialDrawInputs inputs;
        // The skinned path does not bind the material block to the vertex stage, because its slot
        // 3 holds the bone palette.
        inputs.vertexBlock = !skinned;
        FillMaterialUniforms(block, material, inputs, false);
        // The rain and wound section stays zero in the prepass.
        std::memset(reinterpret_cast<uint8_t*>(&block) + 320, 0, sizeof(block) - 320);

        encoder->setVertexBuffer(mesh->vertexBuffer, 0, 0);
        if (entityDraw)
            encoder->setVertexBytes(&*transform, sizeof(ObjectTransformGPU), 1);
        // Vertex slots 3 and 4 depend on the vertex kind: bones and skin weights for skinned
        // draws, material block and bounds for all others. The bindings here must agree with the
        // pipeline chosen above, and slot 5 carries the joint count that goes with the palette.
        if (skinned) {
            encoder->setVertexBuffer(
                uploads.currentUploadBuffer(FrameUploads::UploadBufferKind::Skinning), bones->offset, 3);
            encoder->setVertexBuffer(mesh->skinWeightBuffer, 0, 4);
            SkinPaletteGPU palette;
            palette.jointCount[0] = static_cast<uint32_t>(entityDraw->skinnedRenderer->boneMatrices.size());
            encoder->setVertexBytes(&palette, sizeof(palette), 5);
        } else {
            StaticLightingDrawGPU bounds;
            // The mesh box is turned into centre and size: a range of -1 to 3 on one axis gives
            // centre 1 and size 4.
            if (entityDraw)
                bounds = boundsRecord((mesh->bounds.min + mesh->bounds.max) * 0.5f,
                    mesh->bounds.max - mesh->bounds.min, false);
            else if (batch)
                bounds = boundsRecord(batch->localBoundsCenter, batch->localBoundsSize, batch->isBillboard);
            else
                bounds = boundsRecord(direct->localBoundsCenter, direct->localBoundsSize, direct->isBillboard);
            encoder->setVertexBytes(&block, sizeof(block), 3);
            encoder->setVertexBytes(&bounds, sizeof(bounds), 4);
        }
        // Instance records share slot 1 with the entity transform. `firstInstance` counts records
        // and has to be scaled to bytes, while `instanceOffset` is passed as it is.
        if (batch)
            encoder->setVertexBuffer(culling.current, size_t(batch->firstInstance) * kInstanceRecordBytes, 1);
        else if (direct)
            encoder->setVertexBuffer(instancing.instanceBuffer, direct->instanceOffset, 1);

        // A solid draw with neither normals nor labels writes depth alone, so its fragment inputs
        // are not bound.
        if (normalOutput || labelOutput || ref.coverage) {
            encoder->setFragmentBytes(&block, sizeof(block), 0);
            // A static null pointer lets the helper return a reference for a missing material; a
            // temporary would be gone by the time it is used.
            static const std::shared_ptr<Texture2D> none;
            const auto slot = [&](std::shared_ptr<Texture2D> Material::*member) -> const std::shared_ptr<Texture2D>& {
                return m ? m->*member : none;
            };
            // Kept aside because it also replaces missing terrain layer textures, so an incomplete
            // terrain material falls back to its own albedo before white.
            const GPU::Ref<GPU::Texture>& albedo = MaterialTextureOr(slot(&Material::albedoTexture), white);
            encoder->setFragmentTexture(MaterialTextureOr(slot(&Material::roughnessTexture), white), 0);
            encoder->setFragmentTexture(MaterialTextureOr(slot(&Material::ormTexture), black), 1);
            encoder->setFragmentTexture(albedo, 2);
            encoder->setFragmentTexture(MaterialTextureOr(slot(&Material::terrainControlTexture), white), 3);
            encoder->setFragmentTexture(MaterialTextureOr(slot(&Material::terrainLayer0Texture), albedo), 4);
            encoder->setFragmentTexture(MaterialTextureOr(slot(&Material::terrainLayer1Texture), albedo), 5);
            encoder->setFragmentTexture(MaterialTextureOr(slot(&Material::terrainLayer2Texture), albedo), 6);
            encoder->setFragmentTexture(MaterialTextureOr(slot(&Material::terrainLayer0ORMTexture), white), 7);
            encoder->setFragmentTexture(MaterialTextureOr(slot(&Material::terrainLayer1ORMTexture), white), 8);
            encoder->setFragmentTexture(MaterialTextureOr(slot(&Material::terrainLayer2ORMTexture), white), 9);
            if (defaults.materialSampler)
                encoder->setFragmentSamplerState(defaults.materialSampler, 0);
        }
        // Replaces the back-face default set when the encoder was opened. It is set for each draw,
        // so one material's mode does not carry over to the next.
        encoder->setCullMode(MainPassCullMode(m));
        if (!self.materialPipelines().bindProjectCoverage(*encoder, material, 10))
            continue;

        // The length is in bytes and the indices are 32-bit: 144 bytes are 36 indices, or 12
        // triangles.
        const uint32_t indexCount = static_cast<uint32_t>(mesh->indexBuffer->length() / 4);
        // Each indirect record is five 32-bit values, 20 bytes, so batch 3 starts at byte 60. The
        // offset uses the batch's own number, not its place in the sorted list.
        if (batch)
            encoder->drawIndexedPrimitives(GPU::PrimitiveType::Triangle, GPU::IndexType::UInt32, mesh->indexBuffer,
                0, culling.indirectBuffer, size_t(ref.index) * 20);
        else
            encoder->drawIndexedPrimitives(GPU::PrimitiveType::Triangle, indexCount, GPU::IndexType::UInt32,
                mesh->indexBuffer, 0, instances);
        if (instances > 0 && indexCount > 0) {
            const uint64_t triangles = uint64_t(indexCount / 3) * instances;
            statistics.prepassDrawCalls += 1;
            statistics.prepassTriangles += triangles;
            // Dithered coverage draws are not counted here, so the cutout figures can be lower
            // than the number of coverage draws. `recordPrepassReasons` reads the draw count
            // later.
            if (m && m->renderMode == Material::kCutout) {
                statistics.prepassCutoutDrawCalls += 1;
                statistics.prepassCutoutTriangles += triangles;
            }
        }
    }
    if (encoder) {
        if (frame.counters)
            encoder->sampleCountersInBuffer(frame.counters, 3, true);
        encoder->endEncoding();
    }
    // Covers gathering, sorting, encoding and the phase between the passes, but not the late phase
    // below. With GPU pass timing on, the field is left alone here.
    if (!self.m_gpuPassTimingEnabled)
        statistics.prepassCpuMs = millisecondsSince(cpuStart);
    // Runs after the last encoder has ended, when the depth holds coverage draws too. It is given
    // the split that took place, not the planned one.
    if (culling.hzbPossible
        && ShouldRunLateOcclusionPhase(
            split, culledCorners, uint64_t(frame.renderWidth) * uint64_t(frame.renderHeight)))
        runInstanceOcclusionPhase(self, frame, false);
}

// Collects which stages read the prepass this frame. It has to run after those stages, since it
// relies on the flags they set, and after encoding, since it uses the cutout draw count.
void RendererFrameStages::recordPrepassReasons(Renderer& self, const FrameContext& frame)
{
    FrameStatistics& statistics = self.frameDriver().frameStatistics();
    // Both values are reset before the early return, so a frame without a prepass does not keep
    // the reasons of the previous one.
    statistics.prepassReasonMask = 0;
    statistics.prepassForcedByCutout = 0;
    if (!frame.prepassRan)
        return;
    // The main pass counts as a reader only when it is not multisampled.
    const bool mainPass = frame.sampleCount < 2;
    // Pairs each reader's flag with its bit. The depth bit has two sources: a depth pyramid that
    // was built, or a labelled capture whose export was encoded.
    const std::pair<bool, uint32_t> readers[] = {
        {frame.ambientOcclusionRan, PrepassReason::AmbientOcclusion},
        {frame.reflectionsRan, PrepassReason::Reflections},
        {frame.motionBlurRan, PrepassReason::MotionBlur},
        {frame.depthOfFieldRan, PrepassReason::DepthOfField},
        {frame.fogRan, PrepassReason::Fog},
        {frame.upscaleEncoded, PrepassReason::Upscaler},
        {frame.decalBufferActive, PrepassReason::Decals},
        {mainPass, PrepassReason::MainPass},
        {frame.depthPyramidBuilt || (frame.labelOutput && frame.captureExportEncoded), PrepassReason::Depth},
    };
    for (const auto& [read, bit] : readers)
        statistics.prepassReasonMask |= read ? bit : 0u;
    // Set to 1 only when the main pass is a reader and at least one cutout draw was encoded.
    statistics.prepassForcedByCutout = mainPass && statistics.prepassCutoutDrawCalls > 0 ? 1 : 0;
}

} // namespace Solvarin
