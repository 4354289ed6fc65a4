/*
 * Turns a material and per-draw settings into the float blocks that the templates in the header
 * send to the GPU, and gathers the textures those templates fall back on. FillMaterialUniforms
 * clears the standard block, writes the material's values, then lets FillMaterialAnimationSection
 * and PopulateRainMaterialUniforms write their own parts. Project shaders take a separate path:
 * bindProjectMaterial checks the image slots here first, then sends the smaller blocks, and
 * retains the binding last. Apart from the lazily made default material and the binding list of a
 * frame, the functions keep no state between draws.
 */
#include "Rendering/Frame/MainPass/MaterialBinding.h"

#include "Core/Time.h"
#include "Rendering/Environment/EnvironmentStage.h"
#include "Rendering/GPU/CommandBuffer.h"
#include "Rendering/GPU/Device.h"
#include "Rendering/GPU/SamplerState.h"
#include "Rendering/ShaderValues.h"

#include <cstring>

namespace Solvarin {

namespace {

const Material& defaultMaterial()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid and draws without a material share one object.
    static const std::shared_ptr<Material> material = Material::CreateDefault();
    return *material;
}

const GPU::Ref<GPU::Texture>& handleRefOf(const std::shared_ptr<Texture2D>& texture)
{
    // Static because the function returns a reference: a null texture yields this lasting empty
    // handle, where a local one would dangle.
    static const GPU::Ref<GPU::Texture> none;
    return texture ? texture->handle : none;
}

} // namespace

MaterialFrameBindings MakeMaterialFrameBindings(
    const Renderer& renderer, GPU::Ref<GPU::Texture> sceneSnapshot)
{
    const DefaultGPUObjects& defaults = renderer.defaults();
    const EnvironmentLighting& environment = renderer.environment().lighting();
    MaterialFrameBindings frame;
    frame.white = handleRefOf(defaults.whiteTexture());
    frame.black = handleRefOf(defaults.blackTexture());
    frame.grey = handleRefOf(defaults.defaultHeightTexture());
    frame.flatNormal = handleRefOf(defaults.flatNormalTexture());
    // A texture object whose GPU handle is still null also falls back to the default sky, not just
    // a missing object.
    frame.environment
        = MaterialTextureOr(environment.getTexture(), handleRefOf(defaults.defaultSkyTexture()));
    frame.iblReady = environment.hasIBL();
    frame.iblIrradiance = environment.getIBLIrradiance();
    frame.iblPrefiltered = environment.getIBLPrefiltered();
    frame.iblBRDFLUT = environment.getIBLBRDFLUT();
    frame.sceneSnapshot = std::move(sceneSnapshot);
    frame.materialSampler = defaults.materialSamplerRef();
    return frame;
}

void PopulateRainMaterialUniforms(MaterialUniformsGPU& block, const std::shared_ptr<Material>& material,
    bool sceneSnapshotAvailable, const SkinWoundSet* wounds)
{
    // Wounds are written before the material check below, so a draw without a material still gets
    // them. Clearing first also lets a reused block drop the wounds of an earlier draw.
    block.woundCount = 0.0f;
    block.woundTime = 0.0f;
    block.reserved392[0] = block.reserved392[1] = 0.0f;
    std::memset(block.wounds, 0, sizeof(block.wounds));
    std::memset(block.reserved912, 0, sizeof(block.reserved912));
    if (wounds) {
        block.woundCount = static_cast<float>(wounds->count);
        block.woundTime = Time::s_Time;
        // The full array is copied whatever the count says; bytes must hold at least
        // sizeof(block.wounds).
        std::memcpy(block.wounds, wounds->bytes.data(), sizeof(block.wounds));
    }

    block.effectMode = 0.0f;
    block.effectAmount = 0.0f;
    std::memset(block.rain, 0, sizeof(block.rain));
    block.rainRefraction = 0.0f;
    block.refractionMode = 0.0f;
    std::memset(block.effectVector0, 0, sizeof(block.effectVector0));
    std::memset(block.effectVector1, 0, sizeof(block.effectVector1));
    if (!material)
        return;
    const Material& m = *material;
    // effectFlag0 wins: with both flags set the mode is 2, with effectFlag3 alone it is 1.
    block.effectMode = m.effectFlag0 ? 2.0f : (m.effectFlag3 ? 1.0f : 0.0f);
    block.effectAmount = m.effectAmount;
    block.rain[0] = m.effectParam0;
    block.rain[1] = m.effectParam1;
    block.rain[2] = m.effectParam2;
    block.rain[3] = m.effectParam3;
    // Holds one of two things: effectParam4 when effectFlag1 is set, otherwise 1 or 0 for whether
    // the scene snapshot exists. refractionMode ranks the flags differently, so effectFlag1 and
    // effectFlag2 together give mode 2 while this value is still effectParam4.
    block.rainRefraction = m.effectFlag1 ? m.effectParam4 : flag(sceneSnapshotAvailable);
    block.refractionMode = m.effectFlag2 ? 2.0f : (m.effectFlag1 ? 1.0f : 0.0f);
    block.effectVector0[0] = m.effectVectorA.x;
    block.effectVector0[1] = m.effectVectorA.y;
    block.effectVector0[2] = m.effectVectorA.z;
    block.effectVector1[0] = m.effectVectorB.x;
    block.effectVector1[1] = m.effectVectorB.y;
    block.effectVector1[2] = m.effectVectorB.z;
}

// Writes only its own fields and clears nothing, so it can refresh this section of a block that is
// already filled.
void FillMaterialAnimationSection(MaterialUniformsGPU& block, const Material& m)
{
    block.windStrength = m.windStrength;
    block.windSpeed = m.windSpeed;
    block.windScale = m.windScale;
    block.windGust = m.windGust;
    block.lodFadeStart = m.lodFadeStart;
    block.lodFadeEnd = m.lodFadeEnd;
    block.billboardStart = m.billboardStart;
    block.billboardEnd = m.billboardEnd;
    block.windEnabled = flag(m.windEnabled);
    block.lodFadeEnabled = flag(m.lodFadeEnabled);
    block.billboardEnabled = flag(m.billboardEnabled);
    block.ditherEnabled = flag(m.ditherEnabled);
    block.windDirection[0] = m.windDirection.x;
    block.windDirection[1] = m.windDirection.y;
    block.windDirection[2] = m.windDirection.z;
}

void FillMaterialUniforms(MaterialUniformsGPU& block, const std::shared_ptr<Material>& material,
    const MaterialDrawInputs& draw, bool sceneSnapshotAvailable)
{
    // Must come first: reserved fields and unused vector components are not assigned below and get
    // their zeros here.
    block = MaterialUniformsGPU {};
    const Material& m = material ? *material : defaultMaterial();
    block.albedo[0] = m.albedo.x;
    block.albedo[1] = m.albedo.y;
    block.albedo[2] = m.albedo.z;
    block.albedo[3] = m.albedo.w;
    block.metallic = m.metallic;
    block.roughness = m.roughness;
    block.ao = m.ao;
    block.normalScale = m.normalScale;
    block.emission[0] = m.emission.x;
    block.emission[1] = m.emission.y;
    block.emission[2] = m.emission.z;
    block.emissionStrength = m.emissionStrength;
    block.uvTiling[0] = m.uvTiling.x;
    block.uvTiling[1] = m.uvTiling.y;
    block.uvOffset[0] = m.uvOffset.x;
    block.uvOffset[1] = m.uvOffset.y;
    block.hasAlbedoTexture = flag(m.albedoTexture != nullptr);
    block.hasNormalTexture = flag(m.normalTexture != nullptr);
    // Compares object identity, as BindMaterialTextures does for slots 2 and 3, so flag and bound
    // texture agree. One texture used as ORM, metallic and roughness gives hasORMTexture 1 and the
    // other two flags 0.
    block.hasMetallicTexture = flag(m.metallicTexture && m.metallicTexture != m.ormTexture);
    block.hasRoughnessTexture = flag(m.roughnessTexture && m.roughnessTexture != m.ormTexture);
    block.hasAOTexture = flag(m.aoTexture != nullptr);
    block.hasEmissionTexture = flag(m.emissionTexture != nullptr);
    block.hasHeightTexture = flag(m.heightTexture != nullptr);
    block.heightInvert = flag(m.heightInvert);
    block.hasORMTexture = flag(m.ormTexture != nullptr);
    block.cutout = flag(m.renderMode == Material::kCutout);
    block.alphaCutoff = m.alphaCutoff;
    block.transmission = m.transmission;
    block.heightScale = m.heightScale;
    block.heightConstantA = 24.0f;
    block.heightConstantB = 96.0f;
    block.receiveShadows = flag(draw.receiveShadows);
    FillMaterialAnimationSection(block, m);
    block.appearanceFlag = flag(m.appearanceFlag);
    block.impostorEnabled = flag(m.impostorEnabled);
    block.impostorRows = static_cast<float>(m.impostorRows);
    block.impostorCols = static_cast<float>(m.impostorCols);
    block.terrainEnabled = flag(m.terrainEnabled);
    block.terrainBlendSharpness = m.terrainBlendSharpness;
    block.terrainHeightStart = m.terrainHeightStart;
    block.terrainHeightEnd = m.terrainHeightEnd;
    block.terrainSlopeStart = m.terrainSlopeStart;
    block.terrainSlopeEnd = m.terrainSlopeEnd;
    block.terrainLayer0Tiling[0] = m.terrainLayer0Tiling.x;
    block.terrainLayer0Tiling[1] = m.terrainLayer0Tiling.y;
    block.terrainLayer1Tiling[0] = m.terrainLayer1Tiling.x;
    block.terrainLayer1Tiling[1] = m.terrainLayer1Tiling.y;
    block.terrainLayer2Tiling[0] = m.terrainLayer2Tiling.x;
    block.terrainLayer2Tiling[1] = m.terrainLayer2Tiling.y;
    block.hasTerrainControlTexture = flag(m.terrainControlTexture != nullptr);
    block.hasTerrainLayerTexture[0] = flag(m.terrainLayer0Texture != nullptr);
    block.hasTerrainLayerTexture[1] = flag(m.terrainLayer1Texture != nullptr);
    block.hasTerrainLayerTexture[2] = flag(m.terrainLayer2Texture != nullptr);
    block.clearcoat = m.clearcoat;
    block.clearcoatRoughness = m.clearcoatRoughness;
    block.ior = m.ior;
    block.viewModel = flag(draw.viewModel);
    // Passes the original pointer rather than m, so a null material gets a zero effect section
    // instead of the default material's effect values.
    PopulateRainMaterialUniforms(block, material, sceneSnapshotAvailable, draw.wounds);
}

bool ProjectImageSlotsValid(const MaterialShaderDefinition& definition)
{
    using Slots = ProjectMaterialSlots;
    // One bad image rejects the whole definition, before bindProjectMaterial has sent any block or
    // texture for it.
    for (const MaterialShaderDefinition::Texture& image : definition.textures) {
        // Module data: a slot past these limits would reach the GPU layer unchecked.
        if (image.index >= Slots::kStageTextures || image.index >= Slots::kTextureTable)
            return false;
        // This is the tightest limit: slot 7 needs sampler 15 and passes, slot 8 would need
        // sampler 16 and fails. Accepted images therefore stay clear of coverage texture slot 8,
        // and their samplers start above coverage sampler 0. The test above bounds the index, so
        // the sum cannot overflow.
        if (image.index + Slots::kSamplerOffset >= Slots::kStageSamplers || image.sampler > 3)
            return false;
    }
    return true;
}

std::array<float, 20> ProjectMaterialBlock(const Material& m, const std::array<float, 4>& frameVector)
{
    // Five groups of four floats whose order the shader relies on. Emission is already multiplied
    // by its strength, so 0.5 at strength 4 is sent as 2.0, and albedo.w appears twice, at indices
    // 3 and 19.
    return {m.albedo.x, m.albedo.y, m.albedo.z, m.albedo.w, m.emission.x * m.emissionStrength,
        m.emission.y * m.emissionStrength, m.emission.z * m.emissionStrength, 0.0f, m.uvTiling.x,
        m.uvTiling.y, m.uvOffset.x, m.uvOffset.y, frameVector[0], frameVector[1], frameVector[2],
        frameVector[3], m.metallic, m.roughness, m.ao, m.albedo.w};
}

std::array<float, 8> ProjectCoverageBlock(const Material& m)
{
    // A masked definition can be used by a material that is not cutout; bindProjectMaterial still
    // sends the block then, as eight zeros.
    if (!m.projectShader || m.renderMode != Material::kCutout)
        return {};
    // The closing 1.0 tells a filled block from the all-zero one.
    return {m.uvTiling.x, m.uvTiling.y, m.uvOffset.x, m.uvOffset.y, m.albedo.w, m.alphaCutoff,
        flag(m.albedoTexture != nullptr), 1.0f};
}

void RetainProjectBinding(
    ProjectMaterialFrame& frame, const std::shared_ptr<const MaterialShaderBinding>& binding)
{
    if (!frame.bindings) {
        frame.bindings = std::make_shared<ProjectBindingList>();
        // Registered only when the list is created, so commandBuffer must be set before the
        // frame's first project binding. The handler captures its own shared pointer, which keeps
        // the list and its bindings alive even after the frame struct is gone.
        if (frame.commandBuffer) {
            // Runs after encoding ended, so nothing else touches the list any more.
            frame.commandBuffer->addCompletedHandler(
                [list = frame.bindings](GPU::CommandBuffer&) { list->clear(); });
        }
    }
    // Only the last entry is compared, which keeps the check cheap for runs of draws with one
    // binding. A, A, B, A is stored as A, B, A; the repeat merely holds one more reference.
    if (frame.bindings->empty() || frame.bindings->back() != binding)
        frame.bindings->push_back(binding);
}

} // namespace Solvarin
