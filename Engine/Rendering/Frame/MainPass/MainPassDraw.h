#pragma once

// One mesh draw of the main scene pass: the per-draw records, the pipeline key rules and the bindings that
// entity draws and instanced-batch draws share. The draw routines describe a draw with `MainPassDraw`, call
// `BindMainPassDraw` (false: skip the draw), then bind their own vertex inputs (mesh, transform or instance
// buffer, bones) and issue the draw call. Engine thread only.
#include "Rendering/Frame/MainPass/MainPassRules.h"
#include "Rendering/Frame/MainPass/MainPassVariants.h"
#include "Rendering/Frame/MainPass/MaterialBinding.h"
#include "Rendering/Frame/MainPass/RenderBindingCache.h"
#include "Rendering/Frame/MainPass/SunCascadeBlock.h"
#include "Rendering/GPU/Buffer.h"
#include "Rendering/GPU/RenderCommandEncoder.h"
#include "Rendering/GPU/RenderPipelineState.h"
#include "Rendering/GPU/Texture.h"
#include "Rendering/Materials/Material.h"
#include "Rendering/Materials/MaterialPipelineCache.h"
#include "Rendering/Materials/MaterialPipelines.h"
#include "Rendering/Meshes/Mesh.h"
#include "Rendering/Renderer.h"
#include "Rendering/RendererFrameState.h"

#include <array>
#include <cstdint>
#include <memory>

namespace Solvarin {

class Scene;

/// The size of the shadow pass's inset block (header and 16 records), as the fragment functions read it.
inline constexpr size_t kMainPassInsetBlockBytes = 2064;

/// Frame-wide inputs of the main pass's mesh draws, gathered once per encoder.
struct MainPassDrawFrame {
    Renderer* renderer = nullptr;
    const Scene* scene = nullptr;
    MainPassKeyFrame key;
    /// The surface variant bits every draw of the frame shares (see `MainPassFrameVariantBits`).
    uint32_t surfaceVariant = 0;
    bool prepassValid = false;
    bool staticLightingEnabled = false;
    /// The scene's static lighting bakes direct light (adds 10 to the lightmap encoding).
    bool bakeDirect = false;
    MaterialFrameBindings material;
    /// Borrowed; lives as long as the frame's encoding.
    ProjectMaterialFrame* project = nullptr;

    GPU::Ref<GPU::DepthStencilState> lessEqualWrite, lessEqualRead, equalRead;
    GPU::Ref<GPU::Buffer> frameUniforms, sun;
    /// Fragment buffers 4, 5, 7, 8, 9 and the light count (6; 4 zero bytes when missing).
    GPU::Ref<GPU::Buffer> lightRecords, clusterParams, clusterHeaders, clusterIndices, shadowRecords, lightCount;
    /// Fragment buffer 14, the sun's cascades; without it the block below goes as bytes.
    GPU::Ref<GPU::Buffer> sunCascades;
    SunCascadeBlockGPU sunCascadeBlock;
    /// The shadow pass's resources (each bound only when present; without inset records 2064 zero bytes
    /// stand in at buffer 13): inset records, the atlas (11), the inset atlas (38), the point tiers (12-15).
    GPU::Ref<GPU::Buffer> shadowData;
    GPU::Ref<GPU::Texture> shadowAtlas, shadowSecond;
    std::array<GPU::Ref<GPU::Texture>, 4> pointTiers {};
    GPU::Ref<GPU::SamplerState> shadowSampler;
    GPU::Ref<GPU::Texture> skyView;
    GPU::Ref<GPU::Buffer> probeBuffer;
    GPU::Ref<GPU::Texture> reflectionProbes;
    /// The scene's 96-byte probe block (fragment bytes 10): the loaded grid's uniforms (bounds, counts and
    /// loaded marker, reflection settings), zero without a probe volume.
    std::array<float, 24> ambientCube {};
};

/// One mesh draw as both draw routines describe it.
struct MainPassDraw {
    const Mesh* mesh = nullptr;
    /// Null: the draw has no material and binds the defaults.
    std::shared_ptr<Material> material;
    bool transparent = false;
    bool skinned = false;
    bool instanced = false;
    bool lightmapped = false;
    bool receiveShadows = true;
    bool viewModel = false;
    /// Borrowed; only for skinned draws whose material is not transparent.
    const SkinWoundSet* wounds = nullptr;
    /// Vertex bytes 4 for draws that are not skinned.
    StaticLightingDrawGPU staticLighting;
    /// Resolved lightmap and shadowmask (may be null: black and white are bound instead).
    GPU::Ref<GPU::Texture> lightmap, shadowmask;
    /// Fragment bytes 12: the object's baked probe record (zero: no probe lighting).
    ObjectProbeDataGPU probe {};
    /// Feature bits OR-ed into the key (the warm-up's skinned-mark bits; draws use their wounds).
    uint8_t extraFeatureBits = 0;
};

/// The pipeline a main-pass draw takes, as the draw routines and the warm-up both find it.
struct MainPassPipelineChoice {
    PipelineStateKey key;
    /// The surface variant bits (see `MainPassSurfaceVariant`).
    uint32_t variant = 0;
    bool depthEqual = false;
    MaterialDrawInputs inputs;
    /// The material block the draw binds, which the variant bits were read from.
    MaterialUniformsGPU block;
};

/// The key (project shader resolved) and surface variant of the draw's pipeline; false when the project
/// shader cannot be resolved (the draw is skipped). May install a resolved project shader on the material.
inline bool ChooseMainPassPipeline(
    const MainPassDrawFrame& frame, const MainPassDraw& draw, MainPassPipelineChoice& choice)
{
    const Material* material = draw.material.get();
    choice.depthEqual = IsDepthEqualEligible(material, draw.transparent, frame.prepassValid);
    MainPassKeyDraw keyDraw;
    keyDraw.material = material;
    keyDraw.transparent = draw.transparent;
    keyDraw.skinned = draw.skinned;
    keyDraw.instanced = draw.instanced;
    keyDraw.depthEqual = choice.depthEqual;
    keyDraw.lightmapped = draw.lightmapped && !draw.skinned;
    keyDraw.wounds = draw.wounds && draw.wounds->count > 0;
    keyDraw.extraFeatureBits = draw.extraFeatureBits;
    choice.key = MakeMainPassKey(frame.key, keyDraw);
    if (!ResolveProjectShaderKey(frame.scene, draw.material, choice.key))
        return false;
    choice.inputs = MaterialDrawInputs {};
    choice.inputs.receiveShadows = draw.receiveShadows;
    choice.inputs.viewModel = draw.viewModel;
    choice.inputs.wounds = draw.skinned ? draw.wounds : nullptr;
    choice.inputs.vertexBlock = !draw.skinned;
    // A null material stands for the default block.
    FillMaterialUniforms(choice.block, draw.material, choice.inputs, frame.material.sceneSnapshotAvailable());
    choice.variant = MainPassDrawVariantBits(frame.surfaceVariant, choice.block, draw.probe);
    return true;
}

/// The main pass's per-frame drawing state: the binding cache over the encoder in use, the draw inputs of
/// the frame and the project-transparent flag the draw routines set.
struct MainPassState {
    RenderBindingCache<GPU::RenderCommandEncoder> cache;
    MainPassDrawFrame draw;
    ProjectMaterialFrame project;
    /// Some drawn or skipped entity's first material is project-transparent; starts false each frame.
    bool projectTransparentSeen = false;
};

/// Key and pipeline, depth state, object probe, material block and textures, static-lighting textures, sky
/// view, frame buffers, shadow and probe resources, cull mode and the project material, all through the
/// cache. False when the draw must be skipped (project shader unresolved, no pipeline, project binding
/// failed); nothing is drawn then.
template<class Encoder>
bool BindMainPassDraw(RenderBindingCache<Encoder>& cache, const MainPassDrawFrame& frame, const MainPassDraw& draw)
{
    const Material* material = draw.material.get();
    MainPassPipelineChoice choice;
    if (!ChooseMainPassPipeline(frame, draw, choice))
        return false;
    const bool depthEqual = choice.depthEqual;
    const MaterialDrawInputs& inputs = choice.inputs;
    const MaterialUniformsGPU& block = choice.block;
    const GPU::Ref<GPU::RenderPipelineState>& pipeline
        = frame.renderer->materialPipelines().getMainPassPipelineRef(choice.key, choice.variant);
    if (!pipeline)
        return false;
    cache.setRenderPipelineState(pipeline);

    if (!frame.prepassValid)
        cache.setDepthStencilState(frame.lessEqualWrite);
    else if (draw.transparent)
        cache.setDepthStencilState(frame.lessEqualRead ? frame.lessEqualRead : frame.lessEqualWrite);
    else if (depthEqual)
        cache.setDepthStencilState(frame.equalRead ? frame.equalRead
                : frame.lessEqualRead                ? frame.lessEqualRead
                                                     : frame.lessEqualWrite);
    else
        cache.setDepthStencilState(frame.lessEqualWrite);

    cache.setFragmentBytes(&draw.probe, sizeof(draw.probe), 12);

    BindMaterialBlock(cache, block, draw.material, inputs, frame.material);
    if (!draw.skinned)
        cache.setVertexBytes(&draw.staticLighting, sizeof(draw.staticLighting), 4);

    cache.setFragmentTexture(!draw.skinned && draw.lightmap ? draw.lightmap : frame.material.black, 31);
    cache.setFragmentTexture(frame.material.grey, 32);
    cache.setFragmentTexture(!draw.skinned && draw.shadowmask ? draw.shadowmask : frame.material.white, 33);
    if (frame.skyView)
        cache.setFragmentTexture(frame.skyView, 34);

    if (frame.frameUniforms)
        cache.setFragmentBuffer(frame.frameUniforms, 0, 0);
    if (frame.sun)
        cache.setFragmentBuffer(frame.sun, 0, 2);
    if (frame.lightRecords)
        cache.setFragmentBuffer(frame.lightRecords, 0, 4);
    if (frame.clusterParams)
        cache.setFragmentBuffer(frame.clusterParams, 0, 5);
    if (frame.lightCount) {
        cache.setFragmentBuffer(frame.lightCount, 0, 6);
    } else {
        const uint32_t zero[4] {};
        cache.setFragmentBytes(zero, sizeof(zero), 6);
    }
    if (frame.clusterHeaders)
        cache.setFragmentBuffer(frame.clusterHeaders, 0, 7);
    if (frame.clusterIndices)
        cache.setFragmentBuffer(frame.clusterIndices, 0, 8);
    if (frame.shadowRecords)
        cache.setFragmentBuffer(frame.shadowRecords, 0, 9);
    if (frame.sunCascades)
        cache.setFragmentBuffer(frame.sunCascades, 0, 14);
    else
        cache.setFragmentBytes(&frame.sunCascadeBlock, sizeof(frame.sunCascadeBlock), 14);

    if (frame.shadowData) {
        cache.setFragmentBuffer(frame.shadowData, 0, 13);
    } else {
        // The whole block, as the fragment functions read it as a uniform block.
        static const std::array<uint8_t, kMainPassInsetBlockBytes> kNoInsetRecords {};
        cache.setFragmentBytes(kNoInsetRecords.data(), kNoInsetRecords.size(), 13);
    }
    if (frame.shadowAtlas)
        cache.setFragmentTexture(frame.shadowAtlas, 11);
    if (frame.shadowSecond)
        cache.setFragmentTexture(frame.shadowSecond, 38);
    for (uint32_t i = 0; i < frame.pointTiers.size(); ++i) {
        if (frame.pointTiers[i])
            cache.setFragmentTexture(frame.pointTiers[i], 12 + i);
    }
    if (frame.shadowSampler)
        cache.setFragmentSamplerState(frame.shadowSampler, 2);

    cache.setFragmentBytes(frame.ambientCube.data(), sizeof(frame.ambientCube), 10);
    if (frame.probeBuffer)
        cache.setFragmentBuffer(frame.probeBuffer, 0, 11);
    if (frame.reflectionProbes)
        cache.setFragmentTexture(frame.reflectionProbes, 35);

    cache.setCullMode(MainPassCullMode(material));

    if (!frame.project)
        return !draw.material || !draw.material->projectShader;
    return bindProjectMaterial(cache, draw.material, *frame.project);
}

} // namespace Solvarin
