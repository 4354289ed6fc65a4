/*
 * Turns materials and per-draw facts into the values that select a main-pass pipeline and its
 * fixed state. MakeMainPassKey gathers the frame's settings, the draw's flags and the two feature
 * masks into one key, and ResolveProjectShaderKey then adds the project shader's definition or
 * tells the caller to skip the draw. The depth-equal and cull choices are made from the material
 * alongside the key, and the depth-equal result feeds back into it. Apart from project shader
 * resolution, which may install a new binding on the material, these functions leave the material
 * unchanged.
 */
#include "Rendering/Frame/MainPass/MainPassRules.h"

#include "Rendering/Materials/Material.h"

#include "Rendering/Materials/MaterialPipelineJobs.h"
#include "Rendering/Materials/MaterialShaderBinding.h"
#include "Rendering/Materials/MaterialShaderDefinition.h"
#include "Rendering/Materials/MaterialShaders.h"
#include "Rendering/Visibility/MaterialClassification.h"
#include "Scene/Scene.h"

#include <cmath>
#include <cstring>

namespace Solvarin {

namespace {

constexpr float kFeatureEpsilon = 1e-5f;

bool anyEffectFlag(const Material& material)
{
    return material.effectFlag0 || material.effectFlag1 || material.effectFlag2 || material.effectFlag3;
}

void add(MainPassCategoryStatistics::Pair& pair, uint64_t triangles)
{
    pair.drawCalls += 1;
    pair.triangles += triangles;
}

} // namespace

// Returns nothing if any element of `world` is NaN or infinite, so such a transform never reaches
// a record. Normals take the inverse transpose because a non-uniform scale would tilt them: a
// scale of (2, 1, 1) gives normal factors (0.5, 1, 1).
std::optional<ObjectTransformGPU> MakeObjectTransformGPU(const Math::Matrix4x4& world)
{
    for (float value : world.m) {
        if (!std::isfinite(value))
            return std::nullopt;
    }
    const Math::Matrix4x4 inverse = world.isAffine() ? world.inversedAffine() : world.inversed();
    const Math::Matrix4x4 normal = inverse.transposed();
    ObjectTransformGPU record;
    std::memcpy(record.world, world.m, sizeof(record.world));
    std::memcpy(record.normalMatrix, normal.m, sizeof(record.normalMatrix));
    return record;
}

// Packs the fragment features into bits 0 to 6; bit 7 is left for the decal flag that
// MakeMainPassKey adds. Wounds and effect flags set bit 3 as well as their own bit, so a wounded
// draw of an otherwise plain material yields 8 + 32 = 40. A null material yields 0 even with
// wounds.
uint8_t MaterialFeatureMask(const Material* material, bool wounds)
{
    if (!material)
        return 0;
    const bool effects = anyEffectFlag(*material);
    uint8_t mask = 0;
    if (material->normalTexture)
        mask |= 1u << 0;
    // A height texture alone is not enough: with a scale of zero the feature stays off.
    if (material->heightTexture && material->heightScale > kFeatureEpsilon)
        mask |= 1u << 1;
    if (material->terrainEnabled)
        mask |= 1u << 2;
    if (material->clearcoat > kFeatureEpsilon || wounds || effects)
        mask |= 1u << 3;
    if (material->emissionTexture || material->emissionStrength > kFeatureEpsilon)
        mask |= 1u << 4;
    if (wounds)
        mask |= 1u << 5;
    if (effects)
        mask |= 1u << 6;
    return mask;
}

// Skinned draws get no wind, billboard or LOD-fade bits, whatever the material asks for.
uint8_t MaterialVertexFeatureMask(const Material* material, bool skinned)
{
    if (!material || skinned)
        return 0;
    return static_cast<uint8_t>(
        (material->windEnabled ? 1u : 0u) | (material->billboardEnabled ? 2u : 0u) | (material->lodFadeEnabled ? 4u : 0u));
}

bool IsProjectTransparentMaterial(const Material* material)
{
    return material && material->projectShader && material->renderMode == Material::kTransparent;
}

bool IsMainPassTransparent(const Material* material)
{
    return ShouldRenderMaterialTransparent(material);
}

// Tells whether the draw may test for depth equal to the prepass. Opaque materials qualify at
// once, even with parallax or terrain; other non-transparent draws qualify only without either. A
// null material never does.
bool IsDepthEqualEligible(const Material* material, bool transparent, bool prepassValid)
{
    if (!material || transparent || !prepassValid)
        return false;
    if (material->renderMode == Material::kOpaque)
        return true;
    if (HasParallax(*material))
        return false;
    return !material->terrainEnabled;
}

// `twoSided` wins over `cullMode`. Values other than 0 and 1 cull back faces.
GPU::CullMode MainPassCullMode(const Material* material)
{
    if (!material)
        return GPU::CullMode::Back;
    if (material->twoSided || material->cullMode == 0)
        return GPU::CullMode::None;
    if (material->cullMode == 1)
        return GPU::CullMode::Front;
    return GPU::CullMode::Back;
}

PipelineStateKey MakeMainPassKey(const MainPassKeyFrame& frame, const MainPassKeyDraw& draw)
{
    const Material* material = draw.material;
    PipelineStateKey key;
    key.baseFlags[0] = key.baseFlags[1] = key.baseFlags[2] = 1;
    key.transparent = draw.transparent ? 1 : 0;
    key.skinned = draw.skinned ? 1 : 0;
    key.instanced = draw.instanced ? 1 : 0;
    key.depthPrepassed = draw.depthEqual ? 1 : 0;
    key.alphaToCoverage = material && material->renderMode == Material::kCutout && material->alphaToCoverage ? 1 : 0;
    key.hdrTarget = frame.hdr ? 1 : 0;
    // Lightmaps are dropped for skinned draws here too, so the key stays consistent even if a
    // caller passes both flags.
    key.lightmapped = draw.lightmapped && !draw.skinned ? 1 : 0;
    key.sampleCount = frame.sampleCount;
    key.foliage = IsFoliageMaterial(material) ? 1 : 0;
    key.featureBits = static_cast<uint8_t>(
        draw.extraFeatureBits | MaterialFeatureMask(material, draw.wounds) | (frame.decalBuffer ? 0x80u : 0u));
    key.vertexEffects = MaterialVertexFeatureMask(material, draw.skinned);
    key.boundedFragment = frame.boundedLighting ? 1 : 0;
    key.fogEnabled = frame.skyLighting ? 1 : 0;
    key.shadowDebugView = frame.shadowDebug ? 1 : 0;
    return key;
}

// True with a null definition means the material has no project shader; false means it has one
// that cannot be used now. The definition is cleared first, so a failure leaves no stale one in
// the key.
bool ResolveProjectShaderKey(const Scene* scene, const std::shared_ptr<Material>& material, PipelineStateKey& key)
{
    key.definition.reset();
    if (!material || !material->projectShader)
        return true;
    const std::shared_ptr<const MaterialShaderBinding> binding = material->projectShader;
    const uint64_t sceneId = scene ? scene->getUUID().value() : 0;
    // Fast path for a binding already stamped for this scene, which avoids the catalog lookup.
    // Compatibility is tested again because the material may have changed since. A null scene
    // counts as id 0.
    if (binding->resolvedDefinition && binding->scene == sceneId
        && MaterialShaders::compatible(*material, *binding->resolvedDefinition)) {
        key.definition = binding->resolvedDefinition;
        return true;
    }
    const SceneMaterialShadersHook hook = sceneMaterialShadersHook();
    const auto catalog = hook ? hook(scene) : nullptr;
    if (!catalog)
        return false;
    const auto found = catalog->find(binding->id);
    if (found == catalog->end() || !found->second || !MaterialShaders::compatible(*material, *found->second))
        return false;
    const std::shared_ptr<const MaterialShaderBinding> resolved = MaterialShaders::resolve(binding, found->second);
    if (!resolved)
        return false;
    // Bindings are shared read-only: stamp a copy and install it.
    auto stamped = std::make_shared<MaterialShaderBinding>(*resolved);
    // The scene id and definition stored here are what the fast path compares, so the material's
    // next draw in the same scene can skip the lookup. Drawing one material in two scenes by turns
    // resolves it again at each switch.
    stamped->scene = sceneId;
    stamped->resolvedDefinition = found->second;
    material->setProjectShader(stamped);
    key.definition = found->second;
    return true;
}

// Opaque and transparent split the draws between them, while the other categories overlap. An
// opaque-pass cutout foliage draw of 200 triangles adds 200 to opaque, cutout and foliage alike,
// so the categories must not be summed into a total.
void RecordMainPassCategory(
    MainPassCategoryStatistics& statistics, const Material* material, uint64_t triangles, bool transparent,
    bool skinned)
{
    add(transparent ? statistics.transparent : statistics.opaque, triangles);
    if (skinned)
        add(statistics.skinned, triangles);
    if (!material)
        return;
    if (material->renderMode == Material::kCutout)
        add(statistics.cutout, triangles);
    if (IsFoliageMaterial(material))
        add(statistics.foliage, triangles);
    if (HasParallax(*material))
        add(statistics.parallax, triangles);
    if (material->terrainEnabled)
        add(statistics.terrain, triangles);
}

} // namespace Solvarin
