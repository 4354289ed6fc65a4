// Pipeline families made on demand and cached by a few flags: the depth prepass variants, the water
// pipelines, the fog build variants and the composite variants.

#include "Rendering/Pipelines/RendererPipelines.h"

#include "Rendering/Renderer.h"
#include "Rendering/RendererLog.h"

#include "Core/Log.h"
#include "Rendering/GPU/ComputePipelineState.h"
#include "Rendering/GPU/Device.h"
#include "Rendering/GPU/Library.h"
#include "Rendering/GPU/RenderPipelineState.h"
#include "Rendering/Pipelines/RendererPipelineDescriptors.h"
#include "Rendering/Volumes/FogVolumeVariants.h"

namespace Solvarin {

using namespace PipelineDescriptors;
using GPU::PixelFormat;

namespace {

// Sentinel for `vertexEffects`: constants 16 to 18 are then not set at all, which differs from 0,
// where all three are set to false.
constexpr uint8_t kVertexEffectsUnset = 255;
// Fragment constant: the draw never discards.
constexpr uint32_t kSolidPrepassConstant = 23;

} // namespace

// Builds one prepass state without caching it. The flags are taken as given, so
// `getPrepassPipelineRef` normalises them first. Returns null, after logging, when a function is
// missing or the state cannot be created.
std::shared_ptr<GPU::RenderPipelineState> RendererPipelines::createPrepassPipeline(
    const std::string& vertexFunctionName, bool skinned, bool reflections, bool foliage, bool depthOnly,
    bool alphaTested, uint8_t vertexEffects, bool spatial, bool solid)
{
    if (!device() || !library())
        return nullptr;
    // An opaque, depth-only, non-spatial draw writes nothing but depth, so it runs with no
    // fragment stage and the null fragment is not treated as an error below.
    const bool needsFragment = alphaTested || !depthOnly || spatial;
    const char* fragmentName = spatial && depthOnly ? "fragment_prepass_depth_spatial"
        : spatial                                   ? "fragment_prepass_spatial"
        : depthOnly                                 ? "fragment_prepass_depth_only"
                                                    : "fragment_prepass";

    GPU::FunctionConstantValues constants;
    constants.setConstantValue(reflections, 1);
    constants.setConstantValue(foliage, 3);
    if (vertexEffects != kVertexEffectsUnset) {
        constants.setConstantValue((vertexEffects & 1u) != 0, 16);
        constants.setConstantValue((vertexEffects & 2u) != 0, 17);
        constants.setConstantValue((vertexEffects & 4u) != 0, 18);
    }

    std::string error;
    auto vertex = library()->newFunction(vertexFunctionName, constants, &error);
    GPU::Ref<GPU::Function> fragment;
    if (vertex && needsFragment) {
        // The solid flag goes on a copy, so the vertex function is specialised without it. The
        // fragment lookup is skipped when the vertex one failed, which keeps the first error text.
        GPU::FunctionConstantValues fragmentConstants = constants;
        fragmentConstants.setConstantValue(solid, kSolidPrepassConstant);
        fragment = library()->newFunction(fragmentName, fragmentConstants, &error);
    }
    if (!vertex || (needsFragment && !fragment)) {
        logErr("Missing prepass shader functions: " + vertexFunctionName + " / fragment_prepass");
        if (!error.empty())
            logErr("Error: " + errorText(error));
        return nullptr;
    }

    GPU::RenderPipelineDescriptor desc;
    desc.vertexFunction = vertex;
    desc.fragmentFunction = fragment;
    desc.vertexDescriptor = vertexFunctionName == "vertex_prepass_instanced" ? instancedMeshVertexLayout()
                                                                              : meshVertexLayout(skinned, true);
    if (!depthOnly)
        desc.colorAttachments[0].pixelFormat = PixelFormat::RGBA8Unorm;
    // The spatial output takes the next free attachment: index 0 when depth-only leaves out the
    // RGBA8 target, otherwise index 1. It has to match the outputs of the fragment function chosen
    // above.
    if (spatial)
        desc.colorAttachments[depthOnly ? 0 : 1].pixelFormat = PixelFormat::RGBA32Uint;
    desc.depthAttachmentPixelFormat = PixelFormat::Depth32Float;

    auto state = device()->newRenderPipelineState(desc, &error);
    if (!state) {
        logErr("Failed to create prepass pipeline state");
        if (!error.empty())
            logErr("Error: " + errorText(error));
    }
    return state;
}

// Raw-pointer form of `getPrepassPipelineRef`; the cache keeps the reference, and a failed variant
// gives null.
GPU::RenderPipelineState* RendererPipelines::getPrepassPipeline(bool skinned, bool instanced,
    bool reflections, bool foliage, bool depthOnly, bool alphaTested, uint8_t vertexEffects, bool spatial)
{
    return getPrepassPipelineRef(
        skinned, instanced, reflections, foliage, depthOnly, alphaTested, vertexEffects, spatial)
        .get();
}

// Folds flags that make no difference into one value before forming the key, so equivalent
// requests share a single state. The returned reference points into the cache and ends with
// `clearPrepassPipelines`.
const GPU::Ref<GPU::RenderPipelineState>& RendererPipelines::getPrepassPipelineRef(bool skinned,
    bool instanced, bool reflections, bool foliage, bool depthOnly, bool alphaTested, uint8_t vertexEffects,
    bool spatial)
{
    // Skinned draws use none of the vertex effects, so any requested value, the unset sentinel
    // included, becomes 0 and shares one entry.
    if (skinned)
        vertexEffects = 0;
    reflections = reflections && !depthOnly;
    // Normals for a draw that cannot discard: a fragment function without the coverage test, whose depth
    // test runs before shading.
    const bool solid = !alphaTested && !depthOnly && !spatial;
    // Must come after `solid`, which needs the caller's value. Here the flag survives only where
    // it decides whether a fragment stage exists. An alpha-tested draw with normals ends with both
    // flags false, so its key still differs from the opaque one, which has `solid` set.
    alphaTested = alphaTested && depthOnly && !spatial;

    // Bits 0 to 5 hold flags, 6 to 13 the whole effects byte, 14 spatial and 15 solid, so no
    // fields overlap. For example, a depth-only, alpha-tested draw with effects 5 gives 16 + 32 +
    // 320 = 368.
    const uint32_t key = (skinned ? 1u : 0u) | (instanced ? 2u : 0u) | (reflections ? 4u : 0u)
        | (foliage ? 8u : 0u) | (depthOnly ? 16u : 0u) | (alphaTested ? 32u : 0u)
        | (static_cast<uint32_t>(vertexEffects) << 6) | (spatial ? 1u << 14 : 0u) | (solid ? 1u << 15 : 0u);
    if (auto it = m_prepassPipelines.find(key); it != m_prepassPipelines.end())
        return it->second;

    const char* vertexName = instanced ? "vertex_prepass_instanced"
        : skinned                      ? "vertex_prepass_skinned"
                                       : "vertex_prepass";
    // A failed variant is stored as null so it is not tried again every frame.
    ++m_builtPrepassPipelines;
    // The counter above rises once per attempt, failed ones included, since a cached null is
    // returned earlier on later requests.
    auto state = createPrepassPipeline(
        vertexName, skinned, reflections, foliage, depthOnly, alphaTested, vertexEffects, spatial, solid);
    return m_prepassPipelines.emplace(key, std::move(state)).first->second;
}

// Also forgets the variants that failed, so they are tried again on the next request. References
// handed out earlier must not be used after this.
void RendererPipelines::clearPrepassPipelines()
{
    m_prepassPipelines.clear();
}

// Returns the cached water state for the flags, building it on first use. Any failure leaves the
// slot empty, so unlike the prepass cache a later call tries again. The slot keeps ownership of
// the returned state.
GPU::RenderPipelineState* RendererPipelines::getWaterPipelineState(
    bool hdrTarget, bool oceanSurface, bool velocity)
{
    // The velocity target has a single format, so `hdrTarget` has no effect there. Otherwise an
    // HDR ocean surface takes slot 1 + 2 = 3 and a plain non-HDR one slot 0.
    auto& slot = velocity ? m_builtin.waterVelocityPipelineState
                          : m_builtin.waterPipelineStates[(hdrTarget ? 1 : 0) + (oceanSurface ? 2 : 0)];
    if (slot)
        return slot.get();
    if (!library() || !device())
        return nullptr;

    GPU::FunctionConstantValues constants;
    constants.setConstantValue(oceanSurface, 40);
    std::string error;
    auto vertex = library()->newFunction("water_vertex", constants, &error);
    // Text is logged whenever the library reports some, even if a function was returned, then
    // cleared so that it is not repeated as the error of the next step.
    if (!error.empty()) {
        logErr("[Water] " + errorText(error));
        error.clear();
    }
    auto fragment
        = library()->newFunction(velocity ? "water_velocity_fragment" : "water_fragment", constants, &error);
    if (!error.empty()) {
        logErr("[Water] " + errorText(error));
        error.clear();
    }
    if (!vertex || !fragment) {
        // Not cached: the next request tries again.
        logErr("[Water] Missing optical shader functions");
        return nullptr;
    }

    GPU::RenderPipelineDescriptor desc;
    desc.label = velocity ? "Ocean surface motion" : "Water optical composite";
    desc.vertexFunction = vertex;
    desc.fragmentFunction = fragment;
    GPU::VertexDescriptor layout;
    layout.attributes[0] = {GPU::VertexFormat::Float3, 0, 0};
    // The second attribute starts at byte 64 and its four floats end at 80, the stride. Bytes 12
    // to 63 of each vertex are not read, so this must follow the mesh vertex layout.
    layout.attributes[1] = {GPU::VertexFormat::Float4, 64, 0};
    layout.layouts[0] = {80, GPU::VertexStepFunction::PerVertex, 1};
    desc.vertexDescriptor = layout;
    desc.colorAttachments[0].pixelFormat = velocity ? PixelFormat::RG16Float
        : hdrTarget                                 ? PixelFormat::RGBA16Float
                                                    : PixelFormat::BGRA8Unorm;
    desc.depthAttachmentPixelFormat = PixelFormat::Depth32Float;
    slot = device()->newRenderPipelineState(desc, &error);
    if (!slot && !error.empty())
        logErr("[Water] " + errorText(error));
    return slot.get();
}

// Returns the fog build for a set of feature bits. Whenever the narrower variant is unavailable it
// falls back to the full build, so the result is null only if the full build is.
const GPU::Ref<GPU::ComputePipelineState>& RendererPipelines::fogVolumePipeline(uint32_t variant)
{
    static_assert(BuiltinPipelines::kFogVolumeVariantCount == kFogVolumeVariantCount);
    auto& p = m_builtin;
    variant &= kFogVolumeAllFeatures;
    // The full feature set is the base pipeline itself and needs no slot. Without a base there is
    // no fallback, so no variant is attempted either.
    if (variant == kFogVolumeAllFeatures || !p.fogVolumePipeline)
        return p.fogVolumePipeline;
    GPU::Ref<GPU::ComputePipelineState>& slot = p.fogVolumeVariants[variant];
    if (slot || !device() || !library())
        return slot ? slot : p.fogVolumePipeline;
    GPU::FunctionConstantValues constants;
    const auto& names = FogVolumeFeatureDefines();
    // Every feature constant gets an explicit value, with bit i matching entry i of the names.
    // Variant 5, for example, turns on entries 0 and 2 and turns off the rest.
    for (uint32_t bit = 0; bit < names.size(); ++bit)
        constants.setConstantValue((variant >> bit & 1u) != 0, names[bit]);
    std::string error;
    if (auto kernel = library()->newFunction("fog_volume_build", constants, &error))
        slot = device()->newComputePipelineState(kernel, &error);
    if (!slot) {
        // Kept in the slot so a failed variant is reported once and the frame still builds its fog.
        Log::write(
            LogLevel::Error, "Failed to create fog volume pipeline variant " + std::to_string(variant));
        if (!error.empty())
            Log::write(LogLevel::Error, "Error: " + errorText(error));
        slot = p.fogVolumePipeline;
    }
    return slot;
}

// Returns the composite state for a set of effects, with or without bloom, made on first use. The
// reference may hold null, either before a device and library exist or after a failed build, which
// a later call tries again.
const GPU::Ref<GPU::RenderPipelineState>& RendererPipelines::compositePipeline(bool bloom, uint32_t effects)
{
    effects &= BuiltinPipelines::kCompositeEffectVariants - 1;
    // Aberration reads around every pixel: the unfiltered own read does not apply.
    if (effects & 2u)
        effects &= ~64u;
    if (effects == 0)
        return bloom ? m_builtin.bloomCombinePipeline : m_builtin.blitPipeline;
    // The bloom half starts at 128, so bloom with effects 5 uses slot 133. Masking keeps `effects`
    // at 127 or below, and with it the index inside the array.
    GPU::Ref<GPU::RenderPipelineState>& slot
        = m_builtin.compositeVariants[(bloom ? BuiltinPipelines::kCompositeEffectVariants : 0u) + effects];
    if (slot || !device() || !library())
        return slot;
    GPU::FunctionConstantValues constants;
    // Bit numbers double as function constant indices, so the order of the effect bits must match
    // the indices declared in the shaders.
    for (uint32_t bit = 0; bit < BuiltinPipelines::kCompositeEffectBits; ++bit)
        constants.setConstantValue((effects >> bit & 1u) != 0, bit);
    std::string error;
    GPU::RenderPipelineDescriptor desc;
    desc.vertexFunction = library()->newFunction("blit_vertex");
    desc.fragmentFunction
        = library()->newFunction(bloom ? "bloom_combine_fragment" : "blit_fragment", constants, &error);
    desc.colorAttachments[0].pixelFormat = GPU::PixelFormat::BGRA8Unorm;
    // Either lookup may fail; the slot then stays null and the error is logged below.
    if (desc.vertexFunction && desc.fragmentFunction)
        slot = device()->newRenderPipelineState(desc, &error);
    if (!slot)
        Log::write(LogLevel::Error, "Failed to create composite pipeline variant: " + error);
    return slot;
}

} // namespace Solvarin
