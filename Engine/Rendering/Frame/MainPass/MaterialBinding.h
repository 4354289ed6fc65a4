#pragma once

// Per-draw material binding of the main scene pass, shared by entity and instanced-batch draws. The frame
// gathers `MaterialFrameBindings` once per encoder and keeps one `ProjectMaterialFrame` for the whole frame;
// each draw then calls `BindMaterial` (or `BindDefaultMaterial` when its material list is empty) and, after
// its other bindings and before the draw call, `bindProjectMaterial`, skipping the draw when that fails.
// Everything goes through the frame's `RenderBindingCache`, so the functions are templates over its encoder.
// Engine thread only.
#include "Rendering/Frame/MainPass/RenderBindingCache.h"
#include "Rendering/Materials/Material.h"
#include "Rendering/Materials/MaterialPipelines.h"
#include "Rendering/Materials/MaterialShaderBinding.h"
#include "Rendering/Materials/MaterialShaderDefinition.h"
#include "Rendering/Meshes/SkinWoundSet.h"
#include "Rendering/Renderer.h"
#include "Rendering/Textures/Texture2D.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace Solvarin {

namespace GPU {
class CommandBuffer;
} // namespace GPU

/// The 928-byte material block (fragment bytes 1, and vertex bytes 3 for draws that ask for it). Flags are
/// 1.0 or 0.0; every member not written for a draw stays zero.
struct MaterialUniformsGPU {
    float albedo[4] {};
    float metallic = 0.0f;
    float roughness = 0.0f;
    float ao = 0.0f;
    float normalScale = 0.0f;
    float emission[3] {};
    float emissionStrength = 0.0f;
    float uvTiling[2] {};
    float uvOffset[2] {};
    float hasAlbedoTexture = 0.0f;
    float hasNormalTexture = 0.0f;
    /// Present and not the ORM texture.
    float hasMetallicTexture = 0.0f;
    /// Present and not the ORM texture.
    float hasRoughnessTexture = 0.0f;
    float hasAOTexture = 0.0f;
    float hasEmissionTexture = 0.0f;
    float hasHeightTexture = 0.0f;
    float heightInvert = 0.0f;
    float hasORMTexture = 0.0f;
    float cutout = 0.0f;
    float alphaCutoff = 0.0f;
    float transmission = 0.0f;
    float heightScale = 0.0f;
    /// Constants the parallax code reads next to the height parameters (24 and 96).
    float heightConstantA = 0.0f;
    float heightConstantB = 0.0f;
    float receiveShadows = 0.0f;
    float windStrength = 0.0f;
    float windSpeed = 0.0f;
    float windScale = 0.0f;
    float windGust = 0.0f;
    float lodFadeStart = 0.0f;
    float lodFadeEnd = 0.0f;
    float billboardStart = 0.0f;
    float billboardEnd = 0.0f;
    float windEnabled = 0.0f;
    float lodFadeEnabled = 0.0f;
    float billboardEnabled = 0.0f;
    float ditherEnabled = 0.0f;
    float windDirection[3] {};
    float appearanceFlag = 0.0f;
    float impostorEnabled = 0.0f;
    float impostorRows = 0.0f;
    float impostorCols = 0.0f;
    float reserved204 = 0.0f;
    float terrainEnabled = 0.0f;
    float terrainBlendSharpness = 0.0f;
    float terrainHeightStart = 0.0f;
    float terrainHeightEnd = 0.0f;
    float terrainSlopeStart = 0.0f;
    float terrainSlopeEnd = 0.0f;
    float reserved232[2] {};
    /// x, y; z and w stay zero.
    float terrainLayer0Tiling[4] {};
    float terrainLayer1Tiling[4] {};
    float terrainLayer2Tiling[4] {};
    float hasTerrainControlTexture = 0.0f;
    float hasTerrainLayerTexture[3] {};
    float clearcoat = 0.0f;
    float clearcoatRoughness = 0.0f;
    float ior = 0.0f;
    float viewModel = 0.0f;
    // Effect and rain block (`PopulateRainMaterialUniforms`).
    float effectMode = 0.0f;
    float effectAmount = 0.0f;
    float rain[4] {};
    float rainRefraction = 0.0f;
    float refractionMode = 0.0f;
    /// x, y, z; w stays zero.
    float effectVector0[4] {};
    float effectVector1[4] {};
    // Wounds.
    float woundCount = 0.0f;
    float woundTime = 0.0f;
    float reserved392[2] {};
    uint8_t wounds[SkinWoundSet::kBytes] {};
    float reserved912[4] {};
};

static_assert(sizeof(MaterialUniformsGPU) == 928, "material block layout");

/// What one draw adds to its material's own values.
struct MaterialDrawInputs {
    /// The mesh renderer's flag (batches: the batch's copy).
    bool receiveShadows = true;
    /// A first-person view-model draw.
    bool viewModel = false;
    /// The skinned renderer's wounds (borrowed; null for none). Pass them only for skinned draws whose
    /// material is not transparent.
    const SkinWoundSet* wounds = nullptr;
    /// Also send the block as vertex bytes at slot 3 (entity draws that are not skinned, all batch draws).
    bool vertexBlock = false;
};

/// The textures and sampler that every material draw of one encoder falls back on or shares; gathered once
/// per encoder (or whenever the scene snapshot appears).
struct MaterialFrameBindings {
    GPU::Ref<GPU::Texture> white;
    GPU::Ref<GPU::Texture> black;
    /// The neutral grey height texture.
    GPU::Ref<GPU::Texture> grey;
    GPU::Ref<GPU::Texture> flatNormal;
    /// The current environment texture, else the default sky colour (slot 7).
    GPU::Ref<GPU::Texture> environment;
    /// Slots 8 and 9 are bound only when `iblReady` and all three exist; slot 10 whenever the BRDF table
    /// does.
    bool iblReady = false;
    GPU::Ref<GPU::Texture> iblIrradiance;
    GPU::Ref<GPU::Texture> iblPrefiltered;
    GPU::Ref<GPU::Texture> iblBRDFLUT;
    /// The frame's opaque-scene snapshot; null until it was taken (black is bound at slot 37 until then).
    GPU::Ref<GPU::Texture> sceneSnapshot;
    /// The material sampler for fragment sampler 0; not bound when null.
    GPU::Ref<GPU::SamplerState> materialSampler;

    bool sceneSnapshotAvailable() const { return sceneSnapshot != nullptr; }
};

/// The renderer's defaults, environment and IBL set, with `sceneSnapshot` (may be null).
MaterialFrameBindings MakeMaterialFrameBindings(
    const Renderer& renderer, GPU::Ref<GPU::Texture> sceneSnapshot);

/// Fills bytes 320-927: the effect and rain block from the material (zero without one) and the wounds (the
/// count, the frame clock `Time::s_Time` and the 512 bytes; zero without them).
void PopulateRainMaterialUniforms(MaterialUniformsGPU& block, const std::shared_ptr<Material>& material,
    bool sceneSnapshotAvailable, const SkinWoundSet* wounds);

/// The block's animation section (wind, LOD fade, billboard, dither), the part the vertex stage reads.
void FillMaterialAnimationSection(MaterialUniformsGPU& block, const Material& material);

/// The whole block of a draw. A null material stands for the default material (`Material::CreateDefault`
/// values, no textures, no effects), so a draw without one never shows the previous draw's block.
void FillMaterialUniforms(MaterialUniformsGPU& block, const std::shared_ptr<Material>& material,
    const MaterialDrawInputs& draw, bool sceneSnapshotAvailable);

/// The texture of a material slot when it has a GPU texture, else `fallback`.
inline const GPU::Ref<GPU::Texture>& MaterialTextureOr(
    const std::shared_ptr<Texture2D>& texture, const GPU::Ref<GPU::Texture>& fallback)
{
    return texture && texture->handle ? texture->handle : fallback;
}

/// Binds the material texture table (fragment textures 0-10, 16, 21-30, 36, 37) and sampler 0; a null
/// material binds every default. The terrain layers fall back to whatever slot 0 received.
template<class Encoder>
void BindMaterialTextures(
    RenderBindingCache<Encoder>& cache, const Material* material, const MaterialFrameBindings& frame)
{
    static const std::shared_ptr<Texture2D> none;
    auto slot = [&](std::shared_ptr<Texture2D> Material::*member) -> const std::shared_ptr<Texture2D>& {
        return material ? material->*member : none;
    };
    const std::shared_ptr<Texture2D>& orm = slot(&Material::ormTexture);
    const std::shared_ptr<Texture2D>& metallic = slot(&Material::metallicTexture);
    const std::shared_ptr<Texture2D>& roughness = slot(&Material::roughnessTexture);

    const GPU::Ref<GPU::Texture>& albedo = MaterialTextureOr(slot(&Material::albedoTexture), frame.white);
    cache.setFragmentTexture(albedo, 0);
    cache.setFragmentTexture(MaterialTextureOr(slot(&Material::normalTexture), frame.flatNormal), 1);
    cache.setFragmentTexture(
        metallic && metallic != orm ? MaterialTextureOr(metallic, frame.black) : frame.black, 2);
    cache.setFragmentTexture(
        roughness && roughness != orm ? MaterialTextureOr(roughness, frame.white) : frame.white, 3);
    cache.setFragmentTexture(MaterialTextureOr(slot(&Material::aoTexture), frame.white), 4);
    cache.setFragmentTexture(MaterialTextureOr(slot(&Material::emissionTexture), frame.black), 5);
    cache.setFragmentTexture(MaterialTextureOr(slot(&Material::heightTexture), frame.grey), 6);
    cache.setFragmentTexture(frame.environment, 7);
    if (frame.iblReady && frame.iblIrradiance && frame.iblPrefiltered && frame.iblBRDFLUT) {
        cache.setFragmentTexture(frame.iblIrradiance, 8);
        cache.setFragmentTexture(frame.iblPrefiltered, 9);
    }
    if (frame.iblBRDFLUT)
        cache.setFragmentTexture(frame.iblBRDFLUT, 10);
    cache.setFragmentTexture(MaterialTextureOr(orm, frame.black), 16);
    cache.setFragmentTexture(MaterialTextureOr(slot(&Material::terrainControlTexture), frame.white), 21);
    cache.setFragmentTexture(MaterialTextureOr(slot(&Material::terrainLayer0Texture), albedo), 22);
    cache.setFragmentTexture(MaterialTextureOr(slot(&Material::terrainLayer1Texture), albedo), 23);
    cache.setFragmentTexture(MaterialTextureOr(slot(&Material::terrainLayer2Texture), albedo), 24);
    cache.setFragmentTexture(
        MaterialTextureOr(slot(&Material::terrainLayer0NormalTexture), frame.flatNormal), 25);
    cache.setFragmentTexture(
        MaterialTextureOr(slot(&Material::terrainLayer1NormalTexture), frame.flatNormal), 26);
    cache.setFragmentTexture(
        MaterialTextureOr(slot(&Material::terrainLayer2NormalTexture), frame.flatNormal), 27);
    cache.setFragmentTexture(MaterialTextureOr(slot(&Material::terrainLayer0ORMTexture), frame.white), 28);
    cache.setFragmentTexture(MaterialTextureOr(slot(&Material::terrainLayer1ORMTexture), frame.white), 29);
    cache.setFragmentTexture(MaterialTextureOr(slot(&Material::terrainLayer2ORMTexture), frame.white), 30);
    cache.setFragmentTexture(MaterialTextureOr(slot(&Material::rainMaskTexture), frame.black), 36);
    cache.setFragmentTexture(frame.sceneSnapshot ? frame.sceneSnapshot : frame.black, 37);
    if (frame.materialSampler)
        cache.setFragmentSamplerState(frame.materialSampler, 0);
}

/// Sends `block`, filled by `FillMaterialUniforms` for the same inputs (fragment bytes 1, and vertex bytes 3
/// when asked), and binds the material's texture table; a null material binds the defaults.
template<class Encoder>
void BindMaterialBlock(RenderBindingCache<Encoder>& cache, const MaterialUniformsGPU& block,
    const std::shared_ptr<Material>& material, const MaterialDrawInputs& draw, const MaterialFrameBindings& frame)
{
    cache.setFragmentBytes(&block, sizeof(block), 1);
    if (draw.vertexBlock)
        cache.setVertexBytes(&block, sizeof(block), 3);
    BindMaterialTextures(cache, material.get(), frame);
}

/// Fills the draw's block and binds it with the texture table (see `BindMaterialBlock`).
template<class Encoder>
void BindMaterial(RenderBindingCache<Encoder>& cache, const std::shared_ptr<Material>& material,
    const MaterialDrawInputs& draw, const MaterialFrameBindings& frame)
{
    MaterialUniformsGPU block;
    FillMaterialUniforms(block, material, draw, frame.sceneSnapshotAvailable());
    BindMaterialBlock(cache, block, material, draw, frame);
}

/// For a draw whose material list is empty: the default block and every default texture, so nothing of
/// the previous draw's material shows through.
template<class Encoder>
void BindDefaultMaterial(
    RenderBindingCache<Encoder>& cache, const MaterialDrawInputs& draw, const MaterialFrameBindings& frame)
{
    BindMaterial(cache, std::shared_ptr<Material> {}, draw, frame);
}

/// Project shader bindings a frame keeps alive until its command buffer completes.
using ProjectBindingList = std::vector<std::shared_ptr<const MaterialShaderBinding>>;

/// What the project binding step needs for one frame; lives as long as the frame's encoding.
struct ProjectMaterialFrame {
    /// White texture, additive depth state and the lazily made samplers (borrowed; null: every step that
    /// needs one of them fails).
    Renderer* renderer = nullptr;
    /// Gets the completion handler that holds `bindings` (borrowed; null: no handler).
    GPU::CommandBuffer* commandBuffer = nullptr;
    /// Bytes 448-463 of the frame's 480-byte uniform block (camera position and time).
    std::array<float, 4> frameVector {};
    /// Made on the frame's first project binding.
    std::shared_ptr<ProjectBindingList> bindings;
};

/// Fixed slots of a project material shader.
struct ProjectMaterialSlots {
    static constexpr uint32_t kMaterialBytes = 29;
    static constexpr uint32_t kParameterBytes = 30;
    static constexpr uint32_t kCoverageBytes = 28;
    static constexpr uint32_t kCoverageTexture = 8;
    static constexpr uint32_t kCoverageSampler = 0;
    /// A declared image's sampler sits this far above its texture slot.
    static constexpr uint32_t kSamplerOffset = 8;
    /// Declared image slots must stay inside the sampled-texture table of a program.
    static constexpr uint32_t kTextureTable = 32;
    static constexpr uint32_t kStageTextures = 64;
    static constexpr uint32_t kStageSamplers = 16;
};

/// True when every declared image of `definition` has a texture slot inside the stage's 64 textures and
/// the 32-entry sampled-texture table, a sampler slot (texture slot + 8) inside the stage's 16 samplers, and
/// a sampler kind 0-3.
bool ProjectImageSlotsValid(const MaterialShaderDefinition& definition);

/// The 80-byte block of a project shader draw (fragment bytes 29).
std::array<float, 20> ProjectMaterialBlock(const Material& material, const std::array<float, 4>& frameVector);

/// The 32-byte coverage block (fragment bytes 28): filled for a project-shader cutout material, else zero.
std::array<float, 8> ProjectCoverageBlock(const Material& material);

/// Appends the binding to the frame's list unless it is the last entry; makes the list on first use and
/// registers the completion handler that empties it on the frame's command buffer.
void RetainProjectBinding(
    ProjectMaterialFrame& frame, const std::shared_ptr<const MaterialShaderBinding>& binding);

/// Binds a material's project shader inputs after the draw's standard bindings: resets the depth bias, and
/// for a material with a project shader binding sends its 80-byte block and parameters, the coverage inputs
/// of a masked definition, each declared image with its sampler kind, and keeps the binding alive for the
/// frame. True when the draw may go ahead (also for no material or no project shader); false, without a
/// message, when the definition is missing, the additive depth state or a sampler is missing, or a declared
/// image slot lies outside the stage limits.
template<class Encoder>
bool bindProjectMaterial(RenderBindingCache<Encoder>& cache, const std::shared_ptr<Material>& material,
    ProjectMaterialFrame& frame)
{
    using Slots = ProjectMaterialSlots;
    cache.encoder()->setDepthBias(0.0f, 0.0f, 0.0f);
    if (!material || !material->projectShader)
        return true;
    const std::shared_ptr<const MaterialShaderBinding>& binding = material->projectShader;
    const std::shared_ptr<const MaterialShaderDefinition>& definition = binding->resolvedDefinition;
    if (!definition)
        return false;
    if (!ProjectImageSlotsValid(*definition))
        return false;
    Renderer* renderer = frame.renderer;

    if (definition->blendMode == MaterialShaderDefinition::kTransparent) {
        if (!renderer || !renderer->defaults().depthStateLessEqualReadRef())
            return false;
        cache.setDepthStencilState(renderer->defaults().depthStateLessEqualReadRef());
        cache.encoder()->setDepthBias(
            binding->depthBias, binding->depthBiasSlopeScale, binding->depthBiasClamp);
    }

    const std::array<float, 20> block = ProjectMaterialBlock(*material, frame.frameVector);
    cache.setFragmentBytes(block.data(), sizeof(block), Slots::kMaterialBytes);
    if (!binding->block.empty())
        cache.setFragmentBytes(
            binding->block.data(), binding->block.size() * sizeof(binding->block[0]), Slots::kParameterBytes);

    static const GPU::Ref<GPU::Texture> noTexture;
    const GPU::Ref<GPU::Texture>& white = renderer && renderer->defaults().whiteTexture()
        ? renderer->defaults().whiteTexture()->handle
        : noTexture;

    if (definition->blendMode == MaterialShaderDefinition::kMasked) {
        const std::array<float, 8> coverage = ProjectCoverageBlock(*material);
        cache.setFragmentBytes(coverage.data(), sizeof(coverage), Slots::kCoverageBytes);
        if (!renderer || !renderer->materialPipelines().projectCoverageSamplerRef())
            return false;
        cache.setFragmentTexture(MaterialTextureOr(material->albedoTexture, white), Slots::kCoverageTexture);
        cache.setFragmentSamplerState(
            renderer->materialPipelines().projectCoverageSamplerRef(), Slots::kCoverageSampler);
    }

    for (const MaterialShaderDefinition::Texture& image : definition->textures) {
        // Published render images win over the material's own textures of the same name.
        const GPU::Ref<GPU::Texture>* texture = &white;
        if (const auto published = binding->renderImages.find(image.name);
            published != binding->renderImages.end())
            texture = &MaterialTextureOr(published->second, white);
        else if (const auto own = binding->textures.find(image.name); own != binding->textures.end())
            texture = &MaterialTextureOr(own->second.texture, white);
        cache.setFragmentTexture(*texture, image.index);
        if (!renderer)
            return false;
        const GPU::Ref<GPU::SamplerState>& sampler
            = renderer->materialPipelines().projectImageSampler(image.sampler);
        if (!sampler)
            return false;
        cache.setFragmentSamplerState(sampler, image.index + Slots::kSamplerOffset);
    }

    RetainProjectBinding(frame, binding);
    return true;
}

} // namespace Solvarin
