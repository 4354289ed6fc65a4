// Pipeline warm-up: before the first frame that draws a new set of surfaces, every main-pass and prepass
// pipeline the scene's draws will ask for is built, so compilation does not stall the frames that show them.
#include "Core/Log.h"
#include "Rendering/Environment/EnvironmentStage.h"
#include "Rendering/Frame/FrameContext.h"
#include "Rendering/Frame/FrameStages.h"
#include "Rendering/Frame/MainPass/MainPassDraw.h"
#include "Rendering/Lightmaps/StaticLightingStage.h"
#include "Rendering/Visibility/FrameInstancing.h"
#include "Rendering/Materials/MaterialPipelines.h"
#include "Rendering/Passes/DepthPrepass.h"
#include "Rendering/Pipelines/RendererPipelines.h"
#include "Rendering/Renderer.h"
#include "Rendering/Visibility/EntityClassification.h"
#include "Rendering/Visibility/GatheringCache.h"
#include "Rendering/Visibility/MaterialClassification.h"
#include "Scene/Components/Meshes/InstancedMeshRenderer.h"
#include "Scene/Components/Meshes/MeshRenderer.h"
#include "Scene/Components/Meshes/SkinnedMeshRenderer.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"

#include <chrono>
#include <cstdio>
#include <string>

namespace Solvarin {

namespace {

/// Builds the requests of one view through the lookups its draws make: the main pass's key and surface
/// variant, and the prepass state.
class WarmupRequests {
public:
    WarmupRequests(Renderer& renderer, const MainPassDrawFrame& frame, const PipelineWarmupSignature& signature,
        bool prepassEnabled, bool shadowDebug)
        : m_renderer(renderer)
        , m_frame(frame)
        , m_signature(signature)
        , m_prepassEnabled(prepassEnabled)
        , m_shadowDebug(shadowDebug)
    {
    }

    /// The main-pass pipelines of (material, skinned, instanced, lightmapped) with decal variant 0 and, when
    /// decals may show, 1; plus, whenever the prepass runs, the prepass pipeline of an opaque material.
    /// `probe` is the draw's object probe record (zero for batches).
    void both(const std::shared_ptr<Material>& material, bool skinned, bool instanced, bool lightmapped,
        const ObjectProbeDataGPU& probe, uint8_t extra = 0)
    {
        request(material, skinned, instanced, lightmapped, false, extra, probe);
        if (m_signature.decalVariant)
            request(material, skinned, instanced, lightmapped, true, extra, probe);
    }

private:
    void request(const std::shared_ptr<Material>& material, bool skinned, bool instanced, bool lightmapped,
        bool decal, uint8_t extra, const ObjectProbeDataGPU& probe)
    {
        const Material* m = material.get();
        MainPassDraw draw;
        draw.material = material;
        draw.transparent = ShouldRenderMaterialTransparent(m);
        draw.skinned = skinned;
        draw.instanced = instanced;
        draw.lightmapped = lightmapped && !skinned;
        draw.extraFeatureBits = extra;
        draw.probe = probe;
        // A project shader is resolved into the key as the draw resolves it, so its pipeline is built too.
        m_frame.key.decalBuffer = decal;
        for (int debug = 0; debug < (m_shadowDebug ? 2 : 1); ++debug) {
            m_frame.key.shadowDebug = debug == 1;
            for (int bounded = 0; bounded < 2; ++bounded) {
                m_frame.key.boundedLighting = bounded == 1;
                MainPassPipelineChoice choice;
                if (ChooseMainPassPipeline(m_frame, draw, choice))
                    m_renderer.materialPipelines().getMainPassPipelineRef(choice.key, choice.variant);
            }
        }
        // The prepass runs under multisampling too; only the main pass's equal-depth test needs one sample.
        if (m_prepassEnabled && !draw.transparent)
            m_renderer.pipelines().getPrepassPipelineRef(skinned, instanced, m_signature.reflections,
                IsFoliageMaterial(m), !m_signature.normalOutput, PrepassCoverage(m),
                MaterialVertexFeatureMask(m, skinned), false);
    }

    Renderer& m_renderer;
    MainPassDrawFrame m_frame;
    PipelineWarmupSignature m_signature;
    bool m_prepassEnabled;
    bool m_shadowDebug;
};

} // namespace

void RendererFrameStages::warmUpMainPipelines(Renderer& self, FrameContext& frame)
{
    if (self.m_authoringMode || !frame.scene || !self.m_device || !self.m_shaderLibrary)
        return;
    Scene& scene = *frame.scene;
    // The prepass runs after this stage; whether it can run is known now.
    const bool prepassEnabled = depthPrepassPossible(self, frame);
    PipelineWarmupSignature signature;
    signature.scene = &scene;
    signature.sampleCount = frame.sampleCount;
    signature.hdr = frame.colorFormat == 115;
    signature.prepassUsable = prepassEnabled && frame.sampleCount < 2;
    signature.normalOutput = frame.features.normalOutput;
    signature.reflections = frame.features.screenSpaceReflections;
    signature.decalVariant = scene.projectedDecalsUsed || frame.features.decals;
    signature.skinnedMarkFeatureBits = scene.skinnedMarkFeatureBits;
    signature.valid = true;
    if (signature == self.materialPipelines().warmupSignature())
        return;

    const auto start = std::chrono::steady_clock::now();
    const size_t before = self.materialPipelines().pipelineCache().size()
        + self.materialPipelines().surfaceVariantPipelines().size();
    // The surface variant reads this frame's environment block, which the main pass writes again.
    self.environment().updateEnvironmentUniforms();
    MainPassDrawFrame pipelineFrame;
    pipelineFrame.material = MakeMaterialFrameBindings(self, nullptr);
    prepareMainPassPipelineFrame(self, frame, pipelineFrame, false, signature.prepassUsable,
        ambientOcclusionPossible(self, frame, prepassEnabled));
    const bool shadowDebug = self.environment().lighting().getShadowDebugMode() > 0;
    WarmupRequests requests(self, pipelineFrame, signature, prepassEnabled, shadowDebug);
    const bool staticLighting = frame.staticLightingEnabled;
    const uint8_t markBits = scene.skinnedMarkFeatureBits;
    const ObjectProbeDataGPU noProbe {};

    for (const auto& owned : scene.getEntities()) {
        Entity* entity = owned.get();
        if (!entity || entity->isEditorOnly())
            continue;
        if (const auto* instanced = entity->getComponent<InstancedMeshRenderer>()) {
            if (const auto& mesh = instanced->getMesh(); mesh && !mesh->uploaded)
                self.uploadMesh(mesh.get());
            requests.both(instanced->getMaterial(0), false, true, false, noProbe);
        }
        auto* renderer = entity->getComponent<MeshRenderer>();
        if (!renderer || !renderer->isVisibleInCamera())
            continue;
        const std::shared_ptr<Mesh>& mesh = renderer->getRenderMesh();
        if (!mesh)
            continue;
        if (!mesh->uploaded
            && (mesh->uploadOnDraw
                || IsFirstPersonViewmodelEntity(
                    entity, &self.gatheringCache().firstPersonViewmodelCache())))
            self.uploadMesh(mesh.get());
        const auto* skinnedRenderer = entity->getComponent<SkinnedMeshRenderer>();
        const bool skinned = skinnedRenderer && skinnedRenderer->isEnabled() && !skinnedRenderer->boneMatrices.empty()
            && mesh->hasSkinWeights;
        const StaticLightingData& lighting = renderer->getRenderStaticLighting();
        const bool lightmapped = staticLighting && !skinned && lighting.staticGeometry && lighting.lightmapIndex >= 0
            && !lighting.lightmap.empty();
        const std::shared_ptr<Material> material = renderer->getMaterial(0);
        // The entity's own draw reads its probe record, as the main pass resolves it.
        Math::Vector3 center, size;
        ResolveRendererBounds(entity, renderer, center, size);
        const ObjectProbeDataGPU probe = self.staticLighting().resolveObjectProbe(center, !lightmapped, material != nullptr);
        requests.both(material, skinned, false, lightmapped, probe);
        if (skinned && markBits != 0 && material && material->renderMode != Material::kTransparent) {
            requests.both(material, true, false, false, probe, markBits);
            requests.both(material, false, false, false, probe, markBits);
        }
        if (skinned) {
            requests.both(material, false, false, false, probe);
            continue;
        }
        if (material) {
            if (material->projectShader && material->renderMode == Material::kTransparent)
                continue;
            if (material->renderMode != Material::kCutout
                && (material->transmission > 1e-4f || material->albedo.w < 0.999f))
                continue;
            if (material->renderMode == Material::kTransparent
                && (material->opacityTexture || IsLikelyTrueTransparentMaterial(material.get())))
                continue;
        }
        // The automatic-instancing candidate.
        requests.both(material, false, true, lightmapped, noProbe);
    }
    for (const InstanceBatchGPU& batch : frame.instancing.batches)
        requests.both(batch.material, false, true, batch.usesLightmap != 0, noProbe);

    self.materialPipelines().warmupSignature() = signature;
    const size_t after = self.materialPipelines().pipelineCache().size()
        + self.materialPipelines().surfaceVariantPipelines().size();
    const size_t added = after >= before ? after - before : 0;
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    Log::write(LogLevel::Info, "[PSOWarmup] " + std::to_string(added) + " main pipeline(s) in " + std::to_string(ms)
            + " ms");
}

} // namespace Solvarin
