// Pipeline warm-up: before the first frame that draws a new set of surfaces, every main-pass and prepass
// pipeline the scene's draws will ask for is built, so compilation does not stall the frames that show them.
#include "Core/Log.h"
#include "Rendering/Environment/EnvironmentStage.h"
#include "Rendering/Frame/FrameContext.h"
#include "Rendering/Frame/FrameStages.h"
#include "Rendering/Frame/MainPass/MainPassDraw.h"
#include "Rendering/Materials/MaterialPipelines.h"
#include "Rendering/Passes/DepthPrepass.h"
#include "Rendering/Pipelines/RendererPipelines.h"
#include "Rendering/Renderer.h"
#include "Rendering/Visibility/EntityClassification.h"
#include "Rendering/Visibility/GatheringCache.h"
#include "Rendering/Visibility/MaterialClassification.h"
#include "Scene/Components/Effects/Decal.h"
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

/// Builds the requests of one view: the frame's key members and the prepass flags.
class WarmupRequests {
public:
    WarmupRequests(Renderer& renderer, const MainPassKeyFrame& key, const PipelineWarmupSignature& signature,
        bool shadowDebug)
        : m_renderer(renderer)
        , m_key(key)
        , m_signature(signature)
        , m_shadowDebug(shadowDebug)
    {
    }

    /// The main-pass variants of (material, skinned, instanced, lightmapped) with decal variant 0 and, when
    /// decals may show, 1; plus the prepass pipeline of an opaque material.
    void both(const Material* material, bool skinned, bool instanced, bool lightmapped, uint8_t extra = 0)
    {
        request(material, skinned, instanced, lightmapped, false, extra);
        if (m_signature.decalVariant)
            request(material, skinned, instanced, lightmapped, true, extra);
    }

private:
    void request(const Material* material, bool skinned, bool instanced, bool lightmapped, bool decal, uint8_t extra)
    {
        const bool transparent = ShouldRenderMaterialTransparent(material);
        MainPassKeyFrame frame = m_key;
        frame.decalBuffer = decal;
        MainPassKeyDraw draw;
        draw.material = material;
        draw.transparent = transparent;
        draw.skinned = skinned;
        draw.instanced = instanced;
        draw.depthEqual = m_signature.prepassUsable && !transparent && material && !HasParallax(*material)
            && !material->terrainEnabled;
        draw.lightmapped = lightmapped && !skinned;
        draw.extraFeatureBits = extra;
        for (int debug = 0; debug < (m_shadowDebug ? 2 : 1); ++debug) {
            frame.shadowDebug = debug == 1;
            for (int bounded = 0; bounded < 2; ++bounded) {
                frame.boundedLighting = bounded == 1;
                m_renderer.materialPipelines().getPipelineState(MakeMainPassKey(frame, draw));
            }
        }
        if (m_signature.prepassUsable && !transparent)
            m_renderer.pipelines().getPrepassPipeline(skinned, instanced, m_signature.reflections,
                IsFoliageMaterial(material), !m_signature.normalOutput, PrepassCoverage(material),
                MaterialVertexFeatureMask(material, skinned), false);
    }

    Renderer& m_renderer;
    MainPassKeyFrame m_key;
    PipelineWarmupSignature m_signature;
    bool m_shadowDebug;
};

bool viewShowsDecal(const Scene& scene)
{
    for (const auto& owned : scene.getEntities()) {
        const Entity* entity = owned.get();
        if (!entity || !entity->isActiveInHierarchy())
            continue;
        const auto* decal = entity->getComponent<Decal>();
        if (decal && decal->isEnabled() && decal->opacity > 1e-4f)
            return true;
    }
    return false;
}

} // namespace

void RendererFrameStages::warmUpMainPipelines(Renderer& self, FrameContext& frame)
{
    if (self.m_authoringMode || !frame.scene || !self.m_device || !self.m_shaderLibrary)
        return;
    Scene& scene = *frame.scene;
    PipelineWarmupSignature signature;
    signature.scene = &scene;
    signature.sampleCount = frame.sampleCount;
    signature.hdr = frame.colorFormat == 115;
    signature.prepassUsable = frame.prepassRan && frame.sampleCount < 2;
    signature.normalOutput = frame.features.normalOutput;
    signature.reflections = frame.features.screenSpaceReflections;
    signature.decalVariant = scene.projectedDecalsUsed || viewShowsDecal(scene);
    signature.skinnedMarkFeatureBits = scene.skinnedMarkFeatureBits;
    signature.valid = true;
    if (signature == self.materialPipelines().warmupSignature())
        return;

    const auto start = std::chrono::steady_clock::now();
    const size_t before = self.materialPipelines().pipelineCache().size();
    MainPassKeyFrame key;
    key.hdr = signature.hdr;
    key.sampleCount = static_cast<uint8_t>(frame.sampleCount < 1 ? 1 : frame.sampleCount);
    key.skyLighting = self.environment().lighting().settings().skyboxLighting;
    WarmupRequests requests(self, key, signature, self.environment().lighting().getShadowDebugMode() > 0);
    const bool staticLighting = scene.getSettings().staticLighting.enabled;
    const uint8_t markBits = scene.skinnedMarkFeatureBits;

    for (const auto& owned : scene.getEntities()) {
        Entity* entity = owned.get();
        if (!entity || entity->isEditorOnly())
            continue;
        if (const auto* instanced = entity->getComponent<InstancedMeshRenderer>()) {
            if (const auto& mesh = instanced->getMesh(); mesh && !mesh->uploaded)
                self.uploadMesh(mesh.get());
            requests.both(instanced->getMaterial(0).get(), false, true, false);
        }
        const auto* renderer = entity->getComponent<MeshRenderer>();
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
        const std::shared_ptr<Material> materialRef = renderer->getMaterial(0);
        const Material* material = materialRef.get();
        requests.both(material, skinned, false, lightmapped);
        if (skinned && markBits != 0 && material && material->renderMode != Material::kTransparent) {
            requests.both(material, true, false, false, markBits);
            requests.both(material, false, false, false, markBits);
        }
        if (skinned) {
            requests.both(material, false, false, false);
            continue;
        }
        if (material) {
            if (material->projectShader && material->renderMode == Material::kTransparent)
                continue;
            if (material->renderMode != Material::kCutout
                && (material->transmission > 1e-4f || material->albedo.w < 0.999f))
                continue;
            if (material->renderMode == Material::kTransparent
                && (material->opacityTexture || IsLikelyTrueTransparentMaterial(material)))
                continue;
        }
        // The automatic-instancing candidate.
        requests.both(material, false, true, lightmapped);
    }

    self.materialPipelines().warmupSignature() = signature;
    const size_t added = self.materialPipelines().pipelineCache().size() >= before
        ? self.materialPipelines().pipelineCache().size() - before
        : 0;
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    Log::write(LogLevel::Info, "[PSOWarmup] " + std::to_string(added) + " main pipeline(s) in " + std::to_string(ms)
            + " ms");
}

} // namespace Solvarin
