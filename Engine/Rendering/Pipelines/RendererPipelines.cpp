// The renderer's fixed pipeline states: one builder per pass group, run at start-up and, for those that
// follow the target colour format or sample count, again from `ensureTargetPipelines`.

#include "Rendering/Pipelines/RendererPipelines.h"

#include "Rendering/Renderer.h"
#include "Rendering/RendererLog.h"

#include "Core/Log.h"
#include "Rendering/Environment/EnvironmentStage.h"
#include "Rendering/GPU/ComputePipelineState.h"
#include "Rendering/GPU/Device.h"
#include "Rendering/GPU/Library.h"
#include "Rendering/GPU/RenderPipelineState.h"
#include "Rendering/GPU/Texture.h"
#include "Rendering/Pipelines/RendererPipelineDescriptors.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <random>

namespace Solvarin {

using namespace PipelineDescriptors;
using GPU::PixelFormat;

namespace {

using RenderRef = BuiltinPipelines::RenderRef;
using ComputeRef = BuiltinPipelines::ComputeRef;

/// Creates the state; on failure writes `failure` and then the "Error: " line when there is an error.
RenderRef createOrReport(
    GPU::Device& device, const GPU::RenderPipelineDescriptor& desc, const std::string& failure)
{
    // Both attempts and reports go through this helper for most render states. The error string is
    // filled by the device through the pointer and may stay empty even when creation fails, so it
    // gets its own check below.
    std::string error;
    RenderRef state = device.newRenderPipelineState(desc, &error);
    // The state decides what counts as a failure, not the text: an error string left beside a
    // valid state is not logged here. Callers store the returned null as it is, so a failed
    // pipeline shows up as an empty member.
    if (!state) {
        logErr(failure);
        if (!error.empty())
            logErr("Error: " + errorText(error));
    }
    return state;
}

/// Creates a compute state; on failure writes `failure` followed by the error, only when there is one.
ComputeRef createKernelOrReport(
    GPU::Device& device, const GPU::Ref<GPU::Function>& kernel, const char* failure)
{
    // A null result with text gives one line, because `failure` is joined directly to the error.
    // Callers therefore end `failure` with a colon and a space.
    std::string error;
    ComputeRef state = device.newComputePipelineState(kernel, &error);
    if (!state && !error.empty())
        logErr(failure + errorText(error));
    return state;
}

/// One colour attachment of `format` drawn by `vertex` and `fragment`.
RenderRef fullscreenPipeline(GPU::Device& device, const GPU::Ref<GPU::Function>& vertex,
    const GPU::Ref<GPU::Function>& fragment, PixelFormat format, Blend blend, const std::string& failure)
{
    // No vertex descriptor, depth format or sample count is set, so the vertex function has to
    // work without vertex attributes, and the pass has to match the descriptor's defaults for
    // depth and samples.
    GPU::RenderPipelineDescriptor desc;
    desc.vertexFunction = vertex;
    desc.fragmentFunction = fragment;
    desc.colorAttachments[0].pixelFormat = format;
    applyBlend(desc.colorAttachments[0], blend);
    return createOrReport(device, desc, failure);
}

/// A full-screen pass: the shared full-screen triangle and one fragment function.
RenderRef buildFullscreen(GPU::Device& device, const GPU::Library& library, const char* fragmentName,
    PixelFormat format, Blend blend, const std::string& missing, const std::string& failure)
{
    auto vertex = library.newFunction("blit_vertex");
    auto fragment = library.newFunction(fragmentName);
    // Both functions are looked up before this test, and one line covers either being absent, so
    // `missing` should name the pair. Returning here also keeps a null function out of the
    // descriptor.
    if (!vertex || !fragment) {
        logErr(missing);
        return nullptr;
    }
    return fullscreenPipeline(device, vertex, fragment, format, blend, failure);
}

/// A full-screen pipeline of `fragmentName` with the given function constants set (the others clear), behind
/// `vertexName`; null with one log line when it cannot be made.
RenderRef buildFullscreenVariant(GPU::Device& device, const GPU::Library& library, const char* fragmentName,
    PixelFormat format, Blend blend, std::initializer_list<uint32_t> constantsOn, const char* what,
    const char* vertexName = "blit_vertex")
{
    // Constants are set by index, and only for the fragment function; the vertex function is
    // looked up plain. With the list {0}, constant 0 is true and the shader sees the rest as not
    // set.
    GPU::FunctionConstantValues constants;
    for (uint32_t index : constantsOn)
        constants.setConstantValue(true, index);
    std::string error;
    auto vertex = library.newFunction(vertexName);
    auto fragment = library.newFunction(fragmentName, constants, &error);
    if (!vertex || !fragment) {
        // The error text comes from the specialised fragment lookup alone. If just the vertex
        // function is missing it is empty, and the line then ends after "shader variant" with no
        // trailing colon.
        logErr(std::string("Failed to specialize ") + what + " shader variant" + (error.empty() ? "" : ": " + error));
        return nullptr;
    }
    return fullscreenPipeline(device, vertex, fragment, format, blend,
        std::string("Failed to create ") + what + " pipeline variant");
}

// Plain cast with no range check, so the integer must already hold a valid PixelFormat value, as
// the renderer's colour format is expected to.
PixelFormat targetFormat(int32_t format)
{
    return static_cast<PixelFormat>(format);
}

} // namespace

// Stores the renderer and builds nothing; pipelines appear once a build method runs. The renderer
// must outlive this object, since the device, library and target settings are fetched from it on
// each use.
RendererPipelines::RendererPipelines(Renderer& renderer)
    : m_renderer(renderer)
{
}

// Asks the renderer each time instead of keeping a pointer, so a builder sees the current device.
// It can be null, which is why the builders test it before they touch any member.
GPU::Device* RendererPipelines::device() const
{
    return m_renderer.getDevice();
}

// May be null, like the device. A builder that needs shaders returns early in that case, without a
// log line and with its existing pipelines left in place.
GPU::Library* RendererPipelines::library() const
{
    return m_renderer.getShaderLibrary();
}

// Read when a pipeline is built, so a state keeps the format of that moment.
// `ensureTargetPipelines` compares this value with the last one it recorded to find out when those
// states are stale.
int32_t RendererPipelines::colorFormat() const
{
    return m_renderer.renderTargets().colorPixelFormat();
}

// The builders of this class don't read one another's results, so a failure in one leaves the
// others to run. The debug line and grid pipelines are not in this list; they are built through
// `rebuildTargetPipelines`.
void RendererPipelines::buildBuiltinPipelines()
{
    buildBlitPipeline();
    buildPrepassPipeline();
    buildInstanceCullingPipeline();
    buildHZBPipelines();
    buildVelocityPipelines();
    buildSSAOPipelines();
    buildSSAONoiseTexture();
    buildImpostorPipeline();
    buildSSRPipeline();
    buildDecalPipeline();
    buildMotionBlurPipeline();
    buildBloomPipelines();
    buildDOFPipeline();
    buildFogPipeline();
    buildLocalFogPipeline();
    buildFogVolumePipeline();
    buildAmbientDustPipeline();
    m_renderer.environment().buildEnvironmentPipeline();
}

void RendererPipelines::buildBlitPipeline()
{
    if (!device() || !library())
        return;
    auto& p = m_builtin;
    // Resetting before the shader lookup means a failed rebuild leaves the member null instead of
    // keeping a state made from an older library. The other builders follow the same order, so
    // users of a pipeline must expect null.
    p.blitPipeline.reset();
    auto vertex = library()->newFunction("blit_vertex");
    auto fragment = library()->newFunction("blit_fragment");
    if (!vertex || !fragment) {
        logErr("Blit shaders not found in library!");
        return;
    }
    GPU::RenderPipelineDescriptor desc;
    desc.vertexFunction = vertex;
    desc.fragmentFunction = fragment;
    // The format is fixed and does not follow the target colour format, so this pipeline has no
    // place in `rebuildTargetPipelines`.
    desc.colorAttachments[0].pixelFormat = PixelFormat::BGRA8Unorm;
    std::string error;
    p.blitPipeline = device()->newRenderPipelineState(desc, &error);
    if (!error.empty())
        logErr("Failed to create blit pipeline: " + errorText(error));
}

void RendererPipelines::buildPrepassPipeline()
{
    if (!device() || !library())
        return;
    auto& pipelines = m_builtin.fixedPrepassPipelines;
    for (auto& pipeline : pipelines)
        pipeline.reset();
    // One row of shader options. Each row is combined with the three vertex functions below,
    // giving 7 x 3 = 21 slots in `fixedPrepassPipelines`.
    struct FlagSet {
        bool reflections, foliage, depthOnly, alphaTested;
    };
    // Row order is part of the contract: the slot is row x 3 + vertex function, so moving or
    // inserting a row shifts the later slots, and code that picks a slot by number must change
    // with it. For example, row 6 (foliage, depth only, alpha tested) takes slots 18, 19 and 20.
    static constexpr FlagSet kSets[] = {{true, false, false, false}, {false, false, false, false},
        {true, true, false, false}, {false, true, false, false}, {false, false, true, false},
        {false, false, true, true}, {false, true, true, true}};
    // Order matters here too. The skinned function must stay second, because the loop derives
    // `skinned` from the position and not from the name.
    static constexpr const char* kVertexFunctions[]
        = {"vertex_prepass", "vertex_prepass_skinned", "vertex_prepass_instanced"};
    size_t index = 0;
    for (const FlagSet& set : kSets) {
        for (const char* vertex : kVertexFunctions) {
            // Slots 1, 4, 7 and so on are the skinned ones. Slot 4 is 4 % 3 == 1, meaning row 1
            // with `vertex_prepass_skinned`; slot 5 gives 2, the instanced function, which is
            // passed as not skinned.
            const bool skinned = index % 3 == 1;
            pipelines[index++] = createPrepassPipeline(
                vertex, skinned, set.reflections, set.foliage, set.depthOnly, set.alphaTested, 255, false);
        }
    }
}

// Builds the compute states for instance culling. The plain cull kernel and the indirect builder
// are required together, while the HZB cull kernel is optional.
void RendererPipelines::buildInstanceCullingPipeline()
{
    if (!device() || !library())
        return;
    auto& p = m_builtin;
    p.instanceCullPipeline.reset();
    p.instanceCullHzbPipeline.reset();
    p.instanceBuildIndirectPipeline.reset();
    auto cull = library()->newFunction("instance_cull");
    auto cullHzb = library()->newFunction("instance_cull_hzb");
    auto buildIndirect = library()->newFunction("instance_build_indirect");
    // `cullHzb` is left out of this test on purpose of the flow below: without it the other two
    // states are still built and `instanceCullHzbPipeline` stays null from the reset, so that
    // member needs its own check before use.
    if (!cull || !buildIndirect) {
        logErr("Missing instance culling shaders (instance_cull / instance_build_indirect)");
        return;
    }
    p.instanceCullPipeline
        = createKernelOrReport(*device(), cull, "Failed to create instance cull pipeline: ");
    if (cullHzb)
        p.instanceCullHzbPipeline
            = createKernelOrReport(*device(), cullHzb, "Failed to create instance HZB cull pipeline: ");
    p.instanceBuildIndirectPipeline
        = createKernelOrReport(*device(), buildIndirect, "Failed to create instance indirect pipeline: ");
}

void RendererPipelines::buildHZBPipelines()
{
    if (!device() || !library())
        return;
    auto& p = m_builtin;
    p.hzbInitPipeline.reset();
    p.hzbDownsamplePipeline.reset();
    auto init = library()->newFunction("hzb_init");
    auto downsample = library()->newFunction("hzb_downsample");
    // Both kernels must exist before either state is created. After that the two creations are
    // independent, so one member can still be null while the other is set.
    if (!init || !downsample) {
        logErr("Missing HZB shaders (hzb_init / hzb_downsample)");
        return;
    }
    p.hzbInitPipeline = createKernelOrReport(*device(), init, "Failed to create HZB init pipeline: ");
    p.hzbDownsamplePipeline
        = createKernelOrReport(*device(), downsample, "Failed to create HZB downsample pipeline: ");
}

void RendererPipelines::buildVelocityPipelines()
{
    if (!device() || !library())
        return;
    auto& p = m_builtin;
    p.cameraVelocityPipeline.reset();
    p.velocityPipeline.reset();
    p.velocitySkinnedPipeline.reset();

    // Both lookups live in the if statement's own scope, so the names can be reused in the lambda
    // below. A missing function is logged and the mesh velocity pipelines are still attempted.
    if (auto vertex = library()->newFunction("blit_vertex"),
        fragment = library()->newFunction("fragment_velocity_camera");
        vertex && fragment) {
        GPU::RenderPipelineDescriptor desc;
        desc.vertexFunction = vertex;
        desc.fragmentFunction = fragment;
        // The camera pass has the same RG16Float colour format as the mesh pipelines but sets no
        // depth format, so unlike them it belongs in a pass without a depth attachment.
        desc.colorAttachments[0].pixelFormat = PixelFormat::RG16Float;
        p.cameraVelocityPipeline = createOrReport(
            *device(), desc, "Failed to create camera velocity reconstruction pipeline state");
    } else {
        logErr("Missing camera velocity shader functions: blit_vertex / fragment_velocity_camera");
    }

    // Builds one mesh velocity state. `skinned` must agree with the vertex function: it adds
    // attributes 7 and 8 from buffer 4, which a skinned function reads for joints and weights.
    const auto meshVelocity = [&](const char* vertexName, bool skinned) -> RenderRef {
        auto vertex = library()->newFunction(vertexName);
        auto fragment = library()->newFunction("fragment_velocity");
        if (!vertex || !fragment) {
            logErr(std::string("Missing velocity shader functions: ") + vertexName + " / fragment_velocity");
            return nullptr;
        }
        GPU::RenderPipelineDescriptor desc;
        desc.vertexFunction = vertex;
        desc.fragmentFunction = fragment;
        desc.vertexDescriptor = meshVertexLayout(skinned, true);
        desc.colorAttachments[0].pixelFormat = PixelFormat::RG16Float;
        desc.depthAttachmentPixelFormat = PixelFormat::Depth32Float;
        return createOrReport(*device(), desc, "Failed to create velocity pipeline state");
    };
    p.velocityPipeline = meshVelocity("vertex_velocity", false);
    p.velocitySkinnedPipeline = meshVelocity("vertex_velocity_skinned", true);
}

void RendererPipelines::buildSSAOPipelines()
{
    if (!device() || !library())
        return;
    auto& p = m_builtin;
    p.ssaoPipeline.reset();
    p.ssaoBlurPipeline.reset();
    p.ssaoContactPipeline.reset();
    p.ssaoContactBlurPipeline.reset();
    // Pairs the address of each member with its fragment name, so one call fills all four. The
    // pairs must have the same type to form the list. A failure stores null in that member and the
    // loop goes on to the next.
    for (auto [member, fragment] : {std::pair {&p.ssaoPipeline, "ssao_fragment"},
             std::pair {&p.ssaoBlurPipeline, "ssao_blur_fragment"},
             std::pair {&p.ssaoContactPipeline, "ssao_contact_fragment"},
             std::pair {&p.ssaoContactBlurPipeline, "ssao_contact_blur_fragment"}}) {
        *member = buildFullscreen(*device(), *library(), fragment, PixelFormat::RG8Unorm, Blend::None,
            std::string("Missing SSAO shader functions: blit_vertex / ") + fragment,
            "Failed to create SSAO pipeline state");
    }
}

// 16 texels of unit (x, y) pairs packed into RGBA8; a fixed seed gives the same noise on every run and
// every device.
static std::array<uint8_t, 64> ssaoNoiseTexels()
{
    // The raw generator output is used instead of a standard distribution: the sequence of mt19937
    // is fixed by the C++ standard, while the results of the distributions may differ between
    // libraries.
    std::mt19937 random(1337);
    std::array<uint8_t, 64> texels {};
    for (size_t i = 0; i < 16; ++i) {
        // The two draws are separate statements, which fixes their order. Drawing both inside one
        // call's arguments would leave the order to the compiler and could swap x and y.
        const uint32_t u1 = random();
        const uint32_t u2 = random();
        // Dividing by 2^32 maps the draw to 0..1 and the rest stretches it to -1..1. A draw of
        // 3221225472 gives 0.75 and then x = 0.5; a draw of 2147483648 gives 0.5 and then 0. The
        // division is done in double to keep all 32 bits until the cast.
        float x = 2.0f * static_cast<float>(static_cast<double>(u1) / 4294967296.0) - 1.0f;
        float y = 2.0f * static_cast<float>(static_cast<double>(u2) / 4294967296.0) - 1.0f;
        const float lengthSquared = x * x + y * y;
        // Two draws of exactly 2147483648 would give a zero vector. Dividing by its length would
        // produce NaN, whose conversion to a byte is undefined, so the fallback below uses the
        // unit vector (1, 0).
        if (lengthSquared > 0.0f) {
            const float length = std::sqrt(lengthSquared);
            x /= length;
            y /= length;
        } else {
            x = 1.0f;
            y = 0.0f;
        }
        // Packs -1..1 into 0..255, cutting off the fraction: 1 becomes 255, -1 becomes 0, and 0
        // becomes 127 from 127.5. A shader has to undo this with value x 2 - 1, and gets 0 back
        // only approximately.
        texels[i * 4 + 0] = static_cast<uint8_t>((x * 0.5f + 0.5f) * 255.0f);
        texels[i * 4 + 1] = static_cast<uint8_t>((y * 0.5f + 0.5f) * 255.0f);
        texels[i * 4 + 2] = 0;
        texels[i * 4 + 3] = 255;
    }
    return texels;
}

void RendererPipelines::buildSSAONoiseTexture()
{
    // Only the device is needed, as the texels are computed on the CPU, so the texture can be made
    // even when no shader library is loaded.
    if (!device())
        return;
    m_builtin.ssaoNoiseTexture.reset();
    const std::array<uint8_t, 64> texels = ssaoNoiseTexels();
    GPU::TextureDescriptor desc = GPU::TextureDescriptor::texture2D(PixelFormat::RGBA8Unorm, 4, 4, false);
    desc.usage = GPU::TextureUsage::ShaderRead;
    // Shared storage lets the CPU write the texels directly with `replaceRegion`, with no staging
    // buffer or copy pass.
    desc.storageMode = GPU::StorageMode::Shared;
    auto texture = device()->newTexture(desc);
    if (!texture)
        return;
    // The last argument is the bytes per row: 4 texels of 4 bytes are 16, and four rows use up the
    // 64-byte array. Changing the texture size means changing the region, this stride and the
    // array together.
    texture->replaceRegion(GPU::Region::make2D(0, 0, 4, 4), 0, texels.data(), 16);
    // The member is set only after the upload, so a texture found there already holds its noise.
    // If creation failed, the member stays null.
    m_builtin.ssaoNoiseTexture = std::move(texture);
}

void RendererPipelines::buildImpostorPipeline()
{
    if (!device() || !library())
        return;
    auto& p = m_builtin;
    p.impostorBakePipeline.reset();
    auto vertex = library()->newFunction("impostor_bake_vertex");
    auto fragment = library()->newFunction("impostor_bake_fragment");
    if (!vertex || !fragment) {
        logErr("Missing impostor bake shader functions");
        return;
    }
    GPU::RenderPipelineDescriptor desc;
    desc.vertexFunction = vertex;
    desc.fragmentFunction = fragment;
    // Leaves out the second uv set, attribute 6. The other offsets and the 80-byte stride are
    // unchanged, so the same mesh vertex buffer can be bound.
    desc.vertexDescriptor = meshVertexLayout(false, false);
    desc.colorAttachments[0].pixelFormat = PixelFormat::RGBA8Unorm;
    desc.depthAttachmentPixelFormat = PixelFormat::Depth32Float;
    p.impostorBakePipeline = createOrReport(*device(), desc, "Failed to create impostor bake pipeline state");
}

void RendererPipelines::buildSSRPipeline()
{
    if (!device() || !library())
        return;
    auto& p = m_builtin;
    p.ssrPipeline.reset();
    for (auto& tier : p.ssrTierPipelines)
        tier.reset();
    p.ssrTemporalPipeline.reset();
    p.ssrResolvePipeline.reset();
    auto vertex = library()->newFunction("blit_vertex");
    auto trace = library()->newFunction("ssr_fragment");
    auto temporal = library()->newFunction("ssr_temporal_fragment");
    auto resolve = library()->newFunction("ssr_resolve_fragment");
    // All four functions are required up front: if one is missing, no SSR state is built,
    // including those whose shaders were found. Later creation failures, in contrast, affect only
    // their own member.
    if (!vertex || !trace || !temporal || !resolve) {
        logErr("Missing SSR shader functions: blit_vertex / ssr_fragment / ssr_temporal_fragment / "
               "ssr_resolve_fragment");
        return;
    }
    const PixelFormat format = targetFormat(colorFormat());
    // The trace, its tiers, the temporal pass and the resolve differ only in the fragment
    // function. They share the vertex function and the current target format, which is why a
    // format change has to rebuild the whole group.
    const auto build = [&](const GPU::Ref<GPU::Function>& fragment, const char* name) {
        GPU::RenderPipelineDescriptor desc;
        desc.vertexFunction = vertex;
        desc.fragmentFunction = fragment;
        desc.colorAttachments[0].pixelFormat = format;
        return createOrReport(*device(), desc, std::string("Failed to create ") + name + " pipeline state");
    };
    p.ssrPipeline = build(trace, "SSR");
    // The tiers specialise the same trace function, so they are skipped when the general state
    // failed, which avoids a run of repeated errors. The temporal and resolve states are built
    // either way.
    if (p.ssrPipeline) {
        for (size_t tier = 0; tier < p.ssrTierPipelines.size(); ++tier) {
            GPU::FunctionConstantValues constants;
            // Constants are selected by name with the tier number appended, so tier 2 turns on
            // "SV_SSR_TIER2" and sets no other. The shader must declare a constant for each slot
            // of `ssrTierPipelines`.
            constants.setConstantValue(true, "SV_SSR_TIER" + std::to_string(tier));
            std::string error;
            auto fragment = library()->newFunction("ssr_fragment", constants, &error);
            if (fragment)
                p.ssrTierPipelines[tier] = build(fragment, "SSR tier");
            else
                logErr("Missing SSR shader function: " + error);
        }
    }
    p.ssrTemporalPipeline = build(temporal, "SSR temporal");
    p.ssrResolvePipeline = build(resolve, "SSR resolve");
}

void RendererPipelines::buildDecalPipeline()
{
    if (!device() || !library())
        return;
    auto& pipelines = m_builtin.decalPipelines;
    for (auto& pipeline : pipelines)
        pipeline.reset();
    // The vertex function takes no constants, so a single lookup serves all variants. Without it
    // there is nothing to build, and the slots remain null from the reset above.
    auto vertex = library()->newFunction("blit_vertex");
    if (!vertex) {
        logErr("Missing Decal shader functions: blit_vertex / decal_fragment");
        return;
    }
    // The variant number is a bit mask: bit 0 drives constant 13, bit 1 constant 14 and bit 2
    // constant 15. For i = 5 (binary 101), constants 13 and 15 are true and 14 is false. Code
    // choosing a variant must compose its index the same way.
    for (uint32_t i = 0; i < BuiltinPipelines::kDecalVariantCount; ++i) {
        GPU::FunctionConstantValues constants;
        constants.setConstantValue((i & 1u) != 0, 13);
        constants.setConstantValue((i & 2u) != 0, 14);
        constants.setConstantValue((i & 4u) != 0, 15);
        std::string error;
        auto fragment = library()->newFunction("decal_fragment", constants, &error);
        if (!fragment) {
            logErr("Failed to specialize Decal shader variant " + std::to_string(i));
            if (!error.empty())
                logErr("Error: " + errorText(error));
            // One variant that fails to specialise leaves its own slot null and the remaining ones
            // are still built, so a slot has to be checked before use.
            continue;
        }
        GPU::RenderPipelineDescriptor desc;
        desc.label = "Decal DBuffer";
        desc.vertexFunction = vertex;
        desc.fragmentFunction = fragment;
        // All three attachments are declared in each variant, even where the mask below blocks
        // writes, so that the variants stay compatible with the same render pass.
        for (uint32_t attachment = 0; attachment < 3; ++attachment) {
            desc.colorAttachments[attachment].pixelFormat = PixelFormat::RGBA8Unorm;
            applyBlend(desc.colorAttachments[attachment], Blend::AlphaBoth);
        }
        // Bits 0 and 1 also gate attachments 1 and 2. For i = 5, attachment 1 is written and
        // attachment 2 keeps its contents. Bit 2 affects only the shader, and attachment 0 keeps
        // its default mask in all variants.
        desc.colorAttachments[1].writeMask = (i & 1u) ? GPU::ColorWriteMask::All : GPU::ColorWriteMask::None;
        desc.colorAttachments[2].writeMask = (i & 2u) ? GPU::ColorWriteMask::All : GPU::ColorWriteMask::None;
        pipelines[i]
            = createOrReport(*device(), desc, "Failed to create Decal pipeline variant " + std::to_string(i));
    }
}

void RendererPipelines::buildMotionBlurPipeline()
{
    if (!device() || !library())
        return;
    // Cleared before the build so the old state is let go first; `buildFullscreen` then returns
    // null on failure, leaving no state of the previous target format behind.
    m_builtin.motionBlurPipeline.reset();
    m_builtin.motionBlurPipeline
        = buildFullscreen(*device(), *library(), "motion_blur_fragment", targetFormat(colorFormat()),
            Blend::None, "Missing motion blur shader functions: blit_vertex / motion_blur_fragment",
            "Failed to create motion blur pipeline state");
}

void RendererPipelines::buildBloomPipelines()
{
    if (!device() || !library())
        return;
    auto& p = m_builtin;
    p.bloomPrefilterPipeline.reset();
    p.bloomDownsamplePipeline.reset();
    p.bloomUpsamplePipeline.reset();
    p.bloomCombinePipeline.reset();
    p.bloomPrefilterHalvesPipeline.reset();
    p.bloomUpsampleHalvesPipeline.reset();
    // Builds one bloom stage. Additive blending is one plus one, so the output is added to what
    // the attachment already holds, and an upsample pass must load its target's contents instead
    // of clearing them.
    const auto bloom = [&](const char* fragment, PixelFormat format, bool additive) {
        return buildFullscreen(*device(), *library(), fragment, format,
            additive ? Blend::Additive : Blend::None,
            std::string("Missing bloom shader functions: blit_vertex / ") + fragment,
            "Failed to create bloom pipeline state");
    };
    p.bloomPrefilterPipeline = bloom("bloom_prefilter_fragment", PixelFormat::RG11B10Float, false);
    p.bloomDownsamplePipeline = bloom("bloom_downsample_fragment", PixelFormat::RG11B10Float, false);
    p.bloomUpsamplePipeline = bloom("bloom_upsample_fragment", PixelFormat::RG11B10Float, true);
    // The combine stage writes BGRA8Unorm while the others use RG11B10Float. None of these formats
    // follows the target colour format, so a change of it does not call for a bloom rebuild.
    p.bloomCombinePipeline = bloom("bloom_combine_fragment", PixelFormat::BGRA8Unorm, false);
    // The variants come from the same functions: where those are missing the general builds said so.
    if (p.bloomPrefilterPipeline)
        p.bloomPrefilterHalvesPipeline = buildFullscreenVariant(*device(), *library(),
            "bloom_prefilter_fragment", PixelFormat::RG11B10Float, Blend::None, {0}, "bloom prefilter");
    if (p.bloomUpsamplePipeline)
        p.bloomUpsampleHalvesPipeline = buildFullscreenVariant(*device(), *library(),
            "bloom_upsample_fragment", PixelFormat::RG11B10Float, Blend::Additive, {0}, "bloom upsample");
}

void RendererPipelines::buildDOFPipeline()
{
    if (!device() || !library())
        return;
    m_builtin.dofPipeline.reset();
    m_builtin.dofDefaultFocusPipeline.reset();
    m_builtin.dofPipeline = buildFullscreen(*device(), *library(), "dof_fragment",
        targetFormat(colorFormat()), Blend::None, "Missing DOF shader functions: blit_vertex / dof_fragment",
        "Failed to create DOF pipeline state");
    // The variant differs in two ways: function constant 0 is on, and `dof_focus_vertex` replaces
    // the shared vertex function. The two belong together, so the specialised fragment should not
    // be paired with `blit_vertex`. A null here still leaves the general pipeline usable.
    if (m_builtin.dofPipeline)
        m_builtin.dofDefaultFocusPipeline = buildFullscreenVariant(*device(), *library(), "dof_fragment",
            targetFormat(colorFormat()), Blend::None, {0}, "DOF", "dof_focus_vertex");
}

void RendererPipelines::buildFogPipeline()
{
    if (!device() || !library())
        return;
    auto& p = m_builtin;
    p.fogPipeline.reset();
    p.fogWithoutHeightPipeline.reset();
    p.fogPipeline = buildFullscreen(*device(), *library(), "fog_fragment", targetFormat(colorFormat()),
        Blend::None, "Missing fog shader functions: blit_vertex / fog_fragment",
        "Failed to create fog pipeline state");
    // The variant is derived from the finished pipeline, so there must be one to read the
    // descriptor from. The failure has already been logged by `buildFullscreen`.
    if (!p.fogPipeline)
        return;
    GPU::FunctionConstantValues constants;
    constants.setConstantValue(false, "SV_FOG_HEIGHT");
    std::string error;
    // Works on a copy of the general pipeline's descriptor and swaps only the fragment function.
    // Vertex function, format and blending thus stay equal, and a change to the general build
    // carries over to the variant.
    GPU::RenderPipelineDescriptor desc = p.fogPipeline->descriptor();
    desc.fragmentFunction = library()->newFunction("fog_fragment", constants, &error);
    if (desc.fragmentFunction)
        p.fogWithoutHeightPipeline = createOrReport(*device(), desc, "Failed to create fog pipeline state");
    else
        logErr("Missing fog shader function: " + error);
}

void RendererPipelines::buildLocalFogPipeline()
{
    if (!device() || !library())
        return;
    auto& p = m_builtin;
    p.localFogPipeline.reset();
    auto vertex = library()->newFunction("local_fog_volume_vertex");
    auto fragment = library()->newFunction("local_fog_volume_fragment");
    if (!vertex || !fragment) {
        logErr("Missing local fog shader functions");
        return;
    }
    GPU::RenderPipelineDescriptor desc;
    desc.vertexFunction = vertex;
    desc.fragmentFunction = fragment;
    desc.colorAttachments[0].pixelFormat = targetFormat(colorFormat());
    // Premultiplied blending expects the fragment to output colour already multiplied by its
    // alpha. A source of 0.2 with alpha 0.5 over 0.8 gives 0.2 + 0.8 x 0.5 = 0.6.
    applyBlend(desc.colorAttachments[0], Blend::Premultiplied);
    p.localFogPipeline = createOrReport(*device(), desc, "Failed to create local fog pipeline state");
}

void RendererPipelines::buildFogVolumePipeline()
{
    if (!device() || !library())
        return;
    auto& p = m_builtin;
    p.fogVolumePipeline.reset();
    // The variants are cleared together with the general state, so none made before this rebuild
    // outlives it. Only the general kernel is created below.
    for (auto& variant : p.fogVolumeVariants)
        variant.reset();
    auto kernel = library()->newFunction("fog_volume_build");
    if (!kernel) {
        logErr("Missing fog volume shader function: fog_volume_build");
        return;
    }
    std::string error;
    p.fogVolumePipeline = device()->newComputePipelineState(kernel, &error);
    // Logs the failure even when the device gives no error text, unlike `createKernelOrReport`,
    // which stays silent in that case.
    if (!p.fogVolumePipeline) {
        logErr("Failed to create fog volume pipeline state");
        if (!error.empty())
            logErr("Error: " + errorText(error));
    }
}

void RendererPipelines::buildAmbientDustPipeline()
{
    if (!device() || !library())
        return;
    auto& p = m_builtin;
    p.ambientDustPipeline.reset();
    auto vertex = library()->newFunction("ambient_dust_vertex");
    auto fragment = library()->newFunction("ambient_dust_fragment");
    if (!vertex || !fragment) {
        logErr("Missing ambient dust shader functions");
        return;
    }
    GPU::RenderPipelineDescriptor desc;
    desc.label = "Stateless Ambient Dust";
    desc.vertexFunction = vertex;
    desc.fragmentFunction = fragment;
    desc.colorAttachments[0].pixelFormat = targetFormat(colorFormat());
    applyBlend(desc.colorAttachments[0], Blend::Premultiplied);
    // The depth format, the colour format and the sample count must all match the pass that draws
    // the dust. That makes this pipeline depend on the sample count too, so
    // `rebuildTargetPipelines` rebuilds it on either change.
    desc.depthAttachmentPixelFormat = PixelFormat::Depth32Float;
    // A sample count of 0 is raised to 1, since a render pipeline needs at least one sample; 4
    // stays 4.
    desc.rasterSampleCount = std::max(m_renderer.renderTargets().sampleCount(), 1u);
    p.ambientDustPipeline = createOrReport(*device(), desc, "Failed to create ambient dust pipeline state");
}

void RendererPipelines::buildDebugPipelines()
{
    if (!device() || !library())
        return;
    auto& p = m_builtin;
    logOut("Building debug pipelines...");
    p.debugLinePipeline.reset();
    p.gridPipeline.reset();
    // Keeps a reference to the library in the pipeline set, and the local reference below stays
    // valid through it while both pipelines are built.
    p.debugShaderLibrary = m_renderer.getShaderLibraryRef();
    const GPU::Library& debugLibrary = *p.debugShaderLibrary;

    const auto build
        = [&](const char* vertexName, const char* fragmentName, const char* failure) -> RenderRef {
        auto vertex = debugLibrary.newFunction(vertexName);
        auto fragment = debugLibrary.newFunction(fragmentName);
        // Each missing function gets its own line before the return, so one run shows both names
        // when both are absent.
        if (!vertex)
            logErr(std::string("ERROR: ") + vertexName + " NOT FOUND in library!");
        if (!fragment)
            logErr(std::string("ERROR: ") + fragmentName + " NOT FOUND in library!");
        if (!vertex || !fragment)
            return nullptr;
        GPU::RenderPipelineDescriptor desc;
        desc.vertexFunction = vertex;
        desc.fragmentFunction = fragment;
        // Lines and grid share this layout of 28-byte vertices, position then colour, so the
        // vertex shaders of both must read attributes 0 and 1 in that form.
        desc.vertexDescriptor = lineVertexLayout();
        desc.colorAttachments[0].pixelFormat = targetFormat(colorFormat());
        applyBlend(desc.colorAttachments[0], Blend::Alpha);
        desc.depthAttachmentPixelFormat = PixelFormat::Depth32Float;
        desc.rasterSampleCount = m_renderer.renderTargets().sampleCount();
        std::string error;
        RenderRef state = device()->newRenderPipelineState(desc, &error);
        if (!error.empty())
            logErr(failure + errorText(error));
        return state;
    };

    logOut("Loading debugLineVertexShader...");
    p.debugLinePipeline
        = build("debugLineVertexShader", "debugLineFragmentShader", "ERROR creating debug line pipeline: ");
    if (p.debugLinePipeline)
        logOut("Debug line pipeline created");
    logOut("Loading gridVertexShader...");
    p.gridPipeline = build("gridVertexShader", "gridFragmentShader", "ERROR creating grid pipeline: ");
    if (p.gridPipeline)
        logOut("Grid pipeline created");
}

void RendererPipelines::ensureTargetPipelines()
{
    const int32_t format = colorFormat();
    const uint32_t samples = m_renderer.renderTargets().sampleCount();
    // Format is tested first because a format change rebuilds everything a sample count change
    // does and more. When both change, the one full rebuild is enough; going from 1 to 4 samples
    // with the same format takes the smaller path.
    if (format != m_targetColorFormat)
        rebuildTargetPipelines(true);
    else if (samples != m_targetSampleCount)
        rebuildTargetPipelines(false);
    // Recorded whether or not the builds succeeded, so a failing pipeline is reported once per
    // change and not retried on each call. It stays null until the format or sample count changes
    // again or its builder is called directly.
    m_targetColorFormat = format;
    m_targetSampleCount = samples;
}

void RendererPipelines::rebuildTargetPipelines(bool formatChanged)
{
    // These three run for both kinds of change. The debug and dust states set the raster sample
    // count in their descriptors, and a state built for another count cannot be used in the new
    // pass.
    buildDebugPipelines();
    buildAmbientDustPipeline();
    m_renderer.environment().buildEnvironmentPipeline();
    // The single-sample passes below set no sample count of their own, so a change of it alone
    // leaves their states valid. A new pipeline that reads `sampleCount()` belongs above this
    // line.
    if (!formatChanged)
        return;
    buildSSRPipeline();
    buildDecalPipeline();
    buildMotionBlurPipeline();
    buildFogPipeline();
    buildLocalFogPipeline();
    buildFogVolumePipeline();
    buildDOFPipeline();
}

// Clears only the water states; the other built-in pipelines stay usable.
void RendererPipelines::releaseWaterPipelines()
{
    m_builtin.waterVelocityPipelineState.reset();
    for (auto& state : m_builtin.waterPipelineStates)
        state.reset();
}

// The member stays null until `buildAmbientDustPipeline` runs again, which also happens on the
// next format or sample count change seen by `ensureTargetPipelines`.
void RendererPipelines::releaseAmbientDustPipeline()
{
    m_builtin.ambientDustPipeline.reset();
}

void RendererPipelines::releaseBuiltinPipelines()
{
    // The noise texture is not a pipeline: shutdown releases it with the samplers.
    GPU::Ref<GPU::Texture> noise = std::move(m_builtin.ssaoNoiseTexture);
    // Assigning a fresh struct drops all members at once, including the debug library reference,
    // so a pipeline added to the struct later is released here without further code. A member that
    // has to survive must be moved out first, as the noise texture is.
    m_builtin = BuiltinPipelines {};
    m_builtin.ssaoNoiseTexture = std::move(noise);
    // Called separately because resetting the struct reaches only what `m_builtin` holds.
    clearPrepassPipelines();
}

// Counterpart to the texture kept by `releaseBuiltinPipelines`. Afterwards only
// `buildSSAONoiseTexture` brings it back, as the rebuild on target changes does not include it.
void RendererPipelines::releaseSSAONoiseTexture()
{
    m_builtin.ssaoNoiseTexture.reset();
}

} // namespace Solvarin
