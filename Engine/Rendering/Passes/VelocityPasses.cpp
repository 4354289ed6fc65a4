// The velocity target: camera motion rebuilt from the prepass depth, then the renderers that carry motion of
// their own (moved, skinned, wind, billboard) drawn over it with their previous transforms.
#include "Rendering/Passes/VelocityPasses.h"

#include "Modules/Services/Views/LocalViewBody.h"
#include "Rendering/Frame/FrameContext.h"
#include "Rendering/Frame/FrameDriver.h"
#include "Rendering/Frame/FrameStages.h"
#include "Rendering/Frame/Uploads/FrameUploads.h"
#include "Rendering/Frame/MainPass/MainPassRules.h"
#include "Rendering/Frame/MainPass/MaterialBinding.h"
#include "Rendering/GPU/CommandBuffer.h"
#include "Rendering/GPU/RenderCommandEncoder.h"
#include "Rendering/GPU/Texture.h"
#include "Rendering/Materials/Material.h"
#include "Rendering/Materials/MaterialPipelines.h"
#include "Rendering/Meshes/Mesh.h"
#include "Rendering/Pipelines/RendererPipelines.h"
#include "Rendering/Renderer.h"
#include "Rendering/Visibility/EntityClassification.h"
#include "Rendering/Visibility/GatheringCache.h"
#include "Rendering/Visibility/PortalVisibility.h"
#include "Scene/Components/Meshes/MeshRenderer.h"
#include "Scene/Components/Meshes/SkinnedMeshRenderer.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/Transform.h"

#include <cmath>
#include <cstring>

namespace Solvarin {
namespace {

// One draw of the overlay pass, collected in a first walk over the entities so that the pass opens
// only when something needs it. The entity and renderer pointers are borrowed from the scene; the
// shared pointers keep the mesh and material alive until the draw is encoded.
struct DynamicVelocityDraw {
    Entity* entity = nullptr;
    MeshRenderer* meshRenderer = nullptr;
    std::shared_ptr<Mesh> mesh;
    std::shared_ptr<Material> material;
    SkinnedMeshRenderer* skinnedRenderer = nullptr;
    // Settled while gathering, and then picks the pipeline and the buffer slots. It can be false
    // while skinnedRenderer is set, for instance when there are no bone matrices.
    bool skinned = false;
};

/// The material block with only its animation section (bytes 128 to 187) filled.
MaterialUniformsGPU animationUniforms(const Material* material)
{
    MaterialUniformsGPU block;
    if (material)
        FillMaterialAnimationSection(block, *material);
    return block;
}

} // namespace

VelocityPassPlan PlanVelocityPasses(const FrameFeatures& features, int32_t ssrQuality, bool prepassRan)
{
    // Both passes lean on the prepass depth: the camera pass samples it and the overlay tests
    // against it.
    if (!prepassRan)
        return {};
    if (features.temporalUpscaling || features.motionBlur)
        return {true, true};
    // With reflections on, quality 0 gives {false, false}, and encodeVelocityPasses then returns
    // with velocityValid false; quality 1 gives {true, false}.
    return {features.screenSpaceReflections && ssrQuality >= 1, false};
}

CameraVelocityGPU BuildCameraVelocity(const Math::Matrix4x4& previousViewProjection,
    const Math::Matrix4x4& viewProjection, bool previousFrameValid, uint32_t renderWidth, uint32_t renderHeight)
{
    CameraVelocityGPU block;
    // After a history cut both matrices are the same, so a point projects to the same place twice
    // and shows no camera motion.
    block.previousViewProjection = previousFrameValid ? previousViewProjection : viewProjection;
    block.viewProjection = viewProjection;
    // A width of 0 counts as 1, which avoids a division by zero; 1920 gives about 0.00052.
    block.inverseWidth = 1.0f / static_cast<float>(std::max(renderWidth, 1u));
    block.inverseHeight = 1.0f / static_cast<float>(std::max(renderHeight, 1u));
    return block;
}

bool WorldMatrixMoved(const Math::Matrix4x4& current, const Math::Matrix4x4& previous)
{
    for (int i = 0; i < 16; ++i) {
        // The tolerance is absolute and applies to rotation, scale and translation elements alike:
        // a shift of 0.00002 counts as movement, one of 0.000005 does not.
        if (std::fabs(current.m[i] - previous.m[i]) > 1e-5f)
            return true;
    }
    return false;
}

void RendererFrameStages::encodeVelocityPasses(Renderer& self, FrameContext& frame)
{
    // Cleared before any early return, so a frame whose camera pass was not encoded never reports
    // a usable velocity target.
    frame.velocityValid = false;
    const VelocityPassPlan plan = PlanVelocityPasses(
        frame.features, frame.scene->getSettings().postProcess.ssrQuality, frame.prepassRan);
    const RenderTargetState& targets = self.m_targets.live();
    const auto& p = self.pipelines().builtin();
    if (!plan.camera || !p.cameraVelocityPipeline || !p.velocityPipeline || !targets.velocityTexture
        || !targets.depthTexture)
        return;

    const GPU::Viewport viewport {
        0.0, 0.0, static_cast<double>(frame.renderWidth), static_cast<double>(frame.renderHeight), 0.0, 1.0};
    const ViewTemporalState& temporal = self.frameDriver().viewTemporalState();
    const bool previousValid = temporal.previousFrameValid;
    // The same fallback BuildCameraVelocity applies, so overlay draws and the camera pass agree on
    // the previous camera after a history cut.
    const Math::Matrix4x4& previousViewProjection
        = previousValid ? temporal.previousViewProjection : frame.viewProjection;
    {
        GPU::RenderPassDescriptor pass;
        pass.colorAttachments[0].texture = targets.velocityTexture;
        pass.colorAttachments[0].loadAction = GPU::LoadAction::Clear;
        pass.colorAttachments[0].storeAction = GPU::StoreAction::Store;
        pass.colorAttachments[0].clearColor = {0.0, 0.0, 0.0, 1.0};
        GPU::RenderCommandEncoder* encoder = frame.commandBuffer->renderCommandEncoder(pass);
        if (!encoder)
            return;
        encoder->setLabel("Camera Velocity Reconstruction");
        encoder->setRenderPipelineState(p.cameraVelocityPipeline);
        encoder->setViewport(viewport);
        // The raw previous matrix goes in together with its validity flag; the callee swaps in the
        // current one when the flag is false.
        const CameraVelocityGPU block = BuildCameraVelocity(temporal.previousViewProjection,
            frame.viewProjection, previousValid, frame.renderWidth, frame.renderHeight);
        encoder->setFragmentBuffer(self.m_cameraUniformBuffer, 0, 0);
        encoder->setFragmentBytes(&block, sizeof(block), 1);
        encoder->setFragmentTexture(targets.depthTexture, 0);
        // Nearest sampling is preferred because blending depth across a silhouette gives a depth
        // that belongs to neither surface. The linear sampler is only the fallback.
        if (const auto& nearest = self.m_defaults.pointClampSamplerRef())
            encoder->setFragmentSamplerState(nearest, 0);
        else if (const auto& linear = self.m_defaults.linearClampSamplerRef())
            encoder->setFragmentSamplerState(linear, 0);
        // No vertex buffer is bound: three vertices make one triangle drawn over the whole
        // viewport.
        encoder->drawPrimitives(GPU::PrimitiveType::Triangle, 0, 3);
        encoder->endEncoding();
        // Set before the overlay is considered, so a frame without overlay draws, or whose overlay
        // encoder fails, still offers the camera motion.
        frame.velocityValid = true;
    }
    if (!plan.overlay)
        return;

    std::vector<DynamicVelocityDraw> draws;
    draws.reserve(32);
    for (const auto& owned : frame.scene->getEntities()) {
        Entity* entity = owned.get();
        if (!entity || !entity->isActiveInHierarchy() || frame.gather.skipsEntity(entity))
            continue;
        auto* renderer = entity->getComponent<MeshRenderer>();
        if (!renderer || !renderer->isEnabled() || !renderer->isVisibleInCamera())
            continue;
        const std::shared_ptr<Mesh>& mesh = renderer->getRenderMesh();
        if (!mesh)
            continue;
        // Skinned first-person meshes are exempt from the frustum test below, so their bounds
        // cannot drop them.
        const bool viewModel = mesh->hasSkinWeights
            && (IsFirstPersonViewmodelEntity(entity, &self.gatheringCache().firstPersonViewmodelCache())
                || isLocalViewBody(entity));
        Math::Vector3 center, size;
        ResolveRendererBounds(entity, renderer, center, size);
        if (!viewModel && !IsAABBInFrustum(frame.frustumPlanes, center, size))
            continue;
        // Only material slot 0 is consulted, and the draw later uses it for the whole index
        // buffer.
        std::shared_ptr<Material> material = renderer->getMaterial(0);
        if (IsProjectTransparentMaterial(material.get()))
            continue;
        auto* skinnedRenderer = entity->getComponent<SkinnedMeshRenderer>();
        // A mesh that fails one of these conditions is treated as static and reaches the overlay
        // only through wind, billboarding or a changed world matrix.
        const bool skinned = mesh->skinWeightBuffer && skinnedRenderer && skinnedRenderer->isEnabled()
            && mesh->hasSkinWeights && !skinnedRenderer->boneMatrices.empty();
        const Transform* transform = entity->getTransform();
        if (!transform)
            continue;
        // The absolute value lets negative strengths count, while a strength of nearly zero adds
        // no draw.
        const bool wind = material && material->windEnabled && std::fabs(material->windStrength) > 1e-5f;
        const bool billboard = material && material->billboardEnabled;
        const bool moved = WorldMatrixMoved(transform->getWorldMatrix(), transform->getPreviousWorldMatrix());
        // Wind, billboards and skinning can move vertices under an unchanged world matrix, so they
        // qualify without the matrix test. Everything else that stands still is already covered by
        // the camera pass.
        if (wind || billboard || skinned || moved)
            draws.push_back({entity, renderer, mesh, std::move(material), skinnedRenderer, skinned});
    }
    if (draws.empty())
        return;

    GPU::RenderPassDescriptor pass;
    pass.colorAttachments[0].texture = targets.velocityTexture;
    // Load keeps the camera motion under the overlay; a clear would erase it wherever no overlay
    // draw lands.
    pass.colorAttachments[0].loadAction = GPU::LoadAction::Load;
    pass.colorAttachments[0].storeAction = GPU::StoreAction::Store;
    pass.depthAttachment.texture = targets.depthTexture;
    // The prepass depth is kept so that the less-equal test rejects moving surfaces hidden behind
    // nearer ones.
    pass.depthAttachment.loadAction = GPU::LoadAction::Load;
    pass.depthAttachment.storeAction = GPU::StoreAction::Store;
    GPU::RenderCommandEncoder* encoder = frame.commandBuffer->renderCommandEncoder(pass);
    if (!encoder)
        return;
    encoder->setLabel("Dynamic Velocity Overlay");
    // The overlay only needs the comparison, so the state without depth writes comes first; the
    // fallback makes the same comparison but also writes.
    if (const auto& read = self.m_defaults.depthStateLessEqualReadRef())
        encoder->setDepthStencilState(read);
    else
        encoder->setDepthStencilState(self.m_defaults.depthStateLessEqualWriteRef());
    encoder->setFrontFacingWinding(GPU::Winding::CounterClockwise);
    encoder->setCullMode(GPU::CullMode::Back);
    encoder->setViewport(viewport);
    FrameUploads& uploads = self.frameUploads();
    for (const DynamicVelocityDraw& draw : draws) {
        Mesh* mesh = draw.mesh.get();
        // Uploading here spends the work only on meshes that passed gathering. The buffers are
        // checked afterwards, since they are needed whatever the upload did.
        if (!mesh->uploaded)
            self.uploadMesh(mesh);
        const auto& pipeline = draw.skinned ? p.velocitySkinnedPipeline : p.velocityPipeline;
        // The skinned pipeline is not among the conditions at the top, so its absence drops the
        // skinned draws alone.
        if (!mesh->vertexBuffer || !mesh->indexBuffer || mesh->indices.empty() || !pipeline)
            continue;
        const Transform* transform = draw.entity->getTransform();
        // An empty result skips this draw and leaves the others alone; the transform itself was
        // found non-null while gathering.
        const std::optional<ObjectTransformGPU> object = MakeObjectTransformGPU(transform->getWorldMatrix());
        if (!object)
            continue;
        // Skinned draws without their bone ranges would read unbound joints: they are left out.
        std::optional<FrameUploads::SkinnedBoneRanges> bones;
        if (draw.skinned) {
            bones = uploads.placeSkinnedDrawBones(
                draw.skinnedRenderer->boneMatrices, draw.skinnedRenderer->previousBoneMatrices, true);
            if (!bones)
                continue;
        }
        encoder->setRenderPipelineState(pipeline);
        // Replaces the pass-wide back-face culling set above, as each material may ask for another
        // mode.
        encoder->setCullMode(MainPassCullMode(draw.material.get()));
        encoder->setVertexBuffer(mesh->vertexBuffer, 0, 0);
        encoder->setVertexBuffer(self.m_cameraUniformBuffer, 0, 2);
        encoder->setVertexBytes(&*object, sizeof(ObjectTransformGPU), 1);
        const MaterialUniformsGPU material = animationUniforms(draw.material.get());
        if (draw.skinned) {
            encoder->setVertexBuffer(mesh->skinWeightBuffer, 0, 4);
            // Slot 3 holds the current bones in a skinned draw, so the material block moves to 7;
            // a static draw takes it at 3. Slot 4 likewise holds either skin weights or the bounds
            // block.
            encoder->setVertexBytes(&material, sizeof(material), 7);
            // A range names its buffer by raw pointer while the encoder takes a reference, so the
            // pointer is matched against the skinning buffer. Anything else is taken to lie in the
            // previous-bones buffer.
            const auto bufferOf
                = [&uploads](const FrameUploads::UploadRange& range) -> const GPU::Ref<GPU::Buffer>& {
                const auto& skinning = uploads.currentUploadBuffer(FrameUploads::UploadBufferKind::Skinning);
                return range.buffer == skinning.get()
                    ? skinning
                    : uploads.currentUploadBuffer(FrameUploads::UploadBufferKind::PreviousBones);
            };
            encoder->setVertexBuffer(bufferOf(bones->current), bones->current.offset, 3);
            encoder->setVertexBuffer(bufferOf(bones->previous), bones->previous.offset, 6);
        } else {
            encoder->setVertexBytes(&material, sizeof(material), 3);
            StaticLightingDrawGPU lighting;
            // Bounds stay in mesh space: min (-1, 0, -1) and max (1, 4, 1) give centre (0, 2, 0)
            // and size (2, 4, 2).
            const Math::Vector3 localCenter = (mesh->bounds.min + mesh->bounds.max) * 0.5f;
            const Math::Vector3 localSize = mesh->bounds.max - mesh->bounds.min;
            lighting.boundsCenter[0] = localCenter.x;
            lighting.boundsCenter[1] = localCenter.y;
            lighting.boundsCenter[2] = localCenter.z;
            lighting.boundsSize[0] = localSize.x;
            lighting.boundsSize[1] = localSize.y;
            lighting.boundsSize[2] = localSize.z;
            // In this pass the field carries the billboard switch: 1 for a billboard material,
            // otherwise 0.
            lighting.instanceStaticLighting = draw.material && draw.material->billboardEnabled ? 1.0f : 0.0f;
            encoder->setVertexBytes(&lighting, sizeof(lighting), 4);
        }
        // After a history cut both view-projections are equal, which leaves only the object's own
        // motion.
        const VelocityTransformGPU motion {transform->getPreviousWorldMatrix(), frame.viewProjection, previousViewProjection};
        encoder->setVertexBytes(&motion, sizeof(motion), 5);
        // A failed binding skips just this draw; the next one sets its own pipeline, buffers and
        // cull mode again.
        if (!self.materialPipelines().bindProjectCoverage(*encoder, draw.material, 0))
            continue;
        if (!self.materialPipelines().projectCoverageSampler())
            continue;
        encoder->setFragmentSamplerState(self.materialPipelines().projectCoverageSamplerRef(), 0);
        encoder->drawIndexedPrimitives(GPU::PrimitiveType::Triangle, static_cast<uint32_t>(mesh->indices.size()),
            GPU::IndexType::UInt32, mesh->indexBuffer, 0);
    }
    encoder->endEncoding();
}

} // namespace Solvarin
