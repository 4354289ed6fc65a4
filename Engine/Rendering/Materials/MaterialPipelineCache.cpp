/*
 * Turns a pipeline key into a GPU render pipeline and gives keys the equality and hash that the
 * pipeline maps rely on. A build picks shader functions by name, specialises them with constants
 * derived from the key, fills a descriptor from the same key and asks the device for the pipeline.
 * Keys with a definition take their fragment function from that definition's own library, and
 * their resource layout is checked after creation. Failures come back as a status and message with
 * an empty pipeline.
 */
#include "Rendering/Materials/MaterialPipelineCache.h"

#include "Core/Log.h"
#include "Rendering/GPU/Device.h"
#include "Rendering/GPU/Library.h"
#include "Rendering/GPU/RenderPipelineState.h"
#include "Rendering/Materials/MaterialShaderDefinition.h"
#include "Rendering/Materials/MaterialShaders.h"
#include "Rendering/Pipelines/RendererPipelineDescriptors.h"
#include "Rendering/RendererLog.h"

#include <cstring>
#include <functional>
#include <iterator>

namespace Solvarin {
namespace {

// Must equal the end of the last attribute in buffer 0: offset 64 plus a 16-byte Float4.
constexpr uint32_t kVertexStride = 80;
constexpr uint32_t kSkinWeightStride = 32;
constexpr uint32_t kSkinWeightBuffer = 4;

// The same set specialises the vertex function and the built-in fragment function, so both see
// matching switches. The indices are a contract with the shader source.
GPU::FunctionConstantValues materialConstants(const PipelineStateKey& key, uint32_t surfaceVariant)
{
    GPU::FunctionConstantValues constants;
    constants.setConstantValue(key.depthPrepassed && !key.transparent, 0);
    constants.setConstantValue(key.foliage == 1, 2);
    constants.setConstantValue(key.lightmapped != 0, 4);
    // Bit n drives constant 5 + n: feature bits 0x41 turn on constants 5 and 11. Bit 7 is handled
    // apart because it is also held off for skinned keys.
    for (uint32_t bit = 0; bit < 7; ++bit)
        constants.setConstantValue(((key.featureBits >> bit) & 1u) != 0, 5 + bit);
    constants.setConstantValue((key.featureBits & 0x80u) != 0 && !key.skinned, 12);
    for (uint32_t bit = 0; bit < 3; ++bit)
        constants.setConstantValue(((key.vertexEffects >> bit) & 1u) != 0, 16 + bit);
    constants.setConstantValue(key.boundedFragment != 0, 19);
    constants.setConstantValue(key.shadowDebugView != 0, 20);
    constants.setConstantValue(key.fogEnabled != 0, 21);
    // Surface variants draw what the full function draws; the full function is variant 0. Bits 8 to 16 take
    // constants no other function of the main pass uses.
    static constexpr uint32_t kSurfaceConstants[]
        = {24, 25, 26, 27, 28, 29, 30, 31, 22, 23, 13, 14, 15, 32, 33, 34, 35};
    // A clear bit leaves its constant unset instead of setting it to false. Variant 0x101 has bits
    // 0 and 8, so it sets constants 24 and 22.
    for (uint32_t bit = 0; bit < std::size(kSurfaceConstants); ++bit) {
        if ((surfaceVariant >> bit) & 1u)
            constants.setConstantValue(true, kSurfaceConstants[bit]);
    }
    return constants;
}

} // namespace

// Key ---------------------------------------------------------------------------

uint64_t PipelineStateKey::packed() const
{
    // Each field has its own bit position: an HDR key with 4 samples and all else 0 packs to 0x100
    // + 0x1000 = 0x1100. The masks drop higher bits, which can only cause hash collisions, because
    // equality compares the full bytes.
    uint64_t v = 0;
    v |= uint64_t(baseFlags[0] & 1u) << 0;
    v |= uint64_t(baseFlags[1] & 1u) << 1;
    v |= uint64_t(baseFlags[2] & 1u) << 2;
    v |= uint64_t(transparent & 1u) << 3;
    v |= uint64_t(skinned & 1u) << 4;
    v |= uint64_t(instanced & 1u) << 5;
    v |= uint64_t(depthPrepassed & 1u) << 6;
    v |= uint64_t(alphaToCoverage & 1u) << 7;
    v |= uint64_t(hdrTarget & 1u) << 8;
    v |= uint64_t(lightmapped & 1u) << 9;
    v |= uint64_t(sampleCount & 0xFu) << 10;
    v |= uint64_t(foliage & 1u) << 14;
    v |= uint64_t(featureBits) << 16;
    v |= uint64_t(vertexEffects & 7u) << 24;
    v |= uint64_t(boundedFragment & 1u) << 27;
    v |= uint64_t(shadowDebugView & 1u) << 28;
    v |= uint64_t(fogEnabled & 1u) << 29;
    return v;
}

void PipelineStateKey::normalize()
{
    if (!definition)
        return;
    // Forces ignored fields to fixed values, so project keys that differ only in them compare
    // equal and share one pipeline. Transparency, skinning, instancing, sample count, target
    // format and vertex effects stay, as they still shape the build.
    baseFlags[0] = baseFlags[1] = baseFlags[2] = 1;
    depthPrepassed = 0;
    alphaToCoverage = 0;
    lightmapped = 0;
    foliage = 0;
    boundedFragment = 0;
    fogEnabled = 0;
    shadowDebugView = 0;
    // Keeps bit 6 alone: 0xC5 becomes 0x40.
    featureBits &= 0x40u;
}

bool PipelineStateKey::operator==(const PipelineStateKey& other) const
{
    // The seventeen bytes lie together at the start; the definition compares by identity.
    static_assert(offsetof(PipelineStateKey, shadowDebugView) == 16);
    // The fields are single bytes with no gaps, so a raw compare works; it stops at 17 to leave
    // out the padding before the pointer. A field added or moved must keep this count and the
    // assertion in step.
    return std::memcmp(this, &other, 17) == 0 && definition.get() == other.definition.get();
}

size_t PipelineStateKeyHash::operator()(const PipelineStateKey& key) const
{
    return static_cast<size_t>(key.packed())
        ^ std::hash<const MaterialShaderDefinition*> {}(key.definition.get());
}

GPU::Ref<GPU::RenderPipelineState> sharePipeline(GPU::Ref<GPU::RenderPipelineState>& state, bool retain)
{
    if (retain)
        return state;
    // Leaves the caller's reference empty.
    return std::move(state);
}

// Build -------------------------------------------------------------------------

GPU::RenderPipelineDescriptor materialPipelineDescriptor(const PipelineStateKey& key)
{
    GPU::RenderPipelineDescriptor desc;
    desc.rasterSampleCount = key.sampleCount == 0 ? 1u : key.sampleCount;

    GPU::VertexDescriptor vertex;
    const auto attribute = [&](uint32_t index, GPU::VertexFormat format, uint32_t offset, uint32_t buffer) {
        vertex.attributes[index] = {format, offset, buffer};
    };
    attribute(0, GPU::VertexFormat::Float3, 0, 0);
    attribute(1, GPU::VertexFormat::Float3, 12, 0);
    attribute(2, GPU::VertexFormat::Float2, 24, 0);
    // Listed by memory offset, not by index: attribute 6 is the second Float2 and sits at offset
    // 32, between attributes 2 and 3.
    attribute(6, GPU::VertexFormat::Float2, 32, 0);
    attribute(3, GPU::VertexFormat::Float3, 40, 0);
    attribute(4, GPU::VertexFormat::Float3, 52, 0);
    attribute(5, GPU::VertexFormat::Float4, 64, 0);
    vertex.layouts[0] = {kVertexStride, GPU::VertexStepFunction::PerVertex, 1};
    // Skin data comes from a separate buffer, four integers followed by four floats per vertex, so
    // unskinned keys need not bind it.
    if (key.skinned) {
        attribute(7, GPU::VertexFormat::UInt4, 0, kSkinWeightBuffer);
        attribute(8, GPU::VertexFormat::Float4, 16, kSkinWeightBuffer);
        vertex.layouts[kSkinWeightBuffer] = {kSkinWeightStride, GPU::VertexStepFunction::PerVertex, 1};
    }
    if (key.instanced)
        PipelineDescriptors::addInstanceRecordAttributes(vertex);
    desc.vertexDescriptor = vertex;

    // Coverage needs several samples to spread alpha over, so a single-sample key gets it switched
    // off without an error.
    desc.alphaToCoverageEnabled = key.alphaToCoverage && desc.rasterSampleCount >= 2;
    auto& colour = desc.colorAttachments[0];
    colour.pixelFormat = key.hdrTarget ? GPU::PixelFormat::RGBA16Float : GPU::PixelFormat::BGRA8Unorm;
    desc.depthAttachmentPixelFormat = GPU::PixelFormat::Depth32Float;
    desc.stencilAttachmentPixelFormat = GPU::PixelFormat::Invalid;

    if (key.transparent) {
        colour.blendingEnabled = true;
        colour.sourceRGBBlendFactor = GPU::BlendFactor::SourceAlpha;
        colour.rgbBlendOperation = GPU::BlendOperation::Add;
        colour.alphaBlendOperation = GPU::BlendOperation::Add;
        // Additive case: colour 0.8 at alpha 0.5 over 0.4 gives 0.4 + 0.4 = 0.8, and the target's
        // alpha is left untouched. The other branch is ordinary alpha blending, where the same
        // input gives 0.4 + 0.2 = 0.6.
        if (key.definition && key.definition->blendMode == MaterialShaderDefinition::kTransparent) {
            colour.destinationRGBBlendFactor = GPU::BlendFactor::One;
            colour.sourceAlphaBlendFactor = GPU::BlendFactor::Zero;
            colour.destinationAlphaBlendFactor = GPU::BlendFactor::One;
        } else {
            colour.destinationRGBBlendFactor = GPU::BlendFactor::OneMinusSourceAlpha;
            colour.sourceAlphaBlendFactor = GPU::BlendFactor::One;
            colour.destinationAlphaBlendFactor = GPU::BlendFactor::OneMinusSourceAlpha;
        }
    }
    return desc;
}

MaterialPipelineBuild buildMaterialPipeline(
    GPU::Device& device, const GPU::Library& library, const PipelineStateKey& key)
{
    // Variant 0 sets none of the surface constants, which selects the full function.
    return buildMaterialPipelineVariant(device, library, key, 0);
}

MaterialPipelineBuild buildMaterialPipelineVariant(
    GPU::Device& device, const GPU::Library& library, const PipelineStateKey& key, uint32_t surfaceVariant)
{
    // Checked first because the name choice below would otherwise take the instanced function and
    // silently ignore skinning.
    if (key.skinned && key.instanced) {
        logErr("Invalid pipeline key: instanced + skinned not supported");
        return {nullptr, MaterialPipelineBuild::kCreationFailed,
            "Unsupported combined skinned/instanced variant."};
    }
    const char* vertexName = key.instanced ? "vertex_main_instanced"
        : key.skinned                      ? "vertex_skinned"
                                           : "vertex_main";
    const char* fragmentName = key.boundedFragment ? "fragment_main" : "fragment_main_unbounded";
    // A project key drops the surface variant, so its vertex function is specialised the same way
    // whatever the caller passes.
    const GPU::FunctionConstantValues constants = materialConstants(key, key.definition ? 0 : surfaceVariant);

    std::string error;
    GPU::Ref<GPU::Function> vertexFunction = library.newFunction(vertexName, constants, &error);
    GPU::Ref<GPU::Function> fragmentFunction;
    if (key.definition) {
        std::string libraryError;
        // The library is opened anew on each build. The entry lookup passes no error string, so if
        // the library loads but the entry is missing, the general message below is reported unless
        // the vertex function left an error.
        if (auto own = device.newLibraryWithFile(key.definition->library, &libraryError))
            fragmentFunction = own->newFunction(key.definition->entry);
        else if (error.empty())
            error = libraryError;
    } else {
        std::string fragmentError;
        fragmentFunction = library.newFunction(fragmentName, constants, &fragmentError);
        // An earlier vertex error is kept, so the message names the first failure.
        if (!fragmentFunction && error.empty())
            error = fragmentError;
    }
    if (!vertexFunction || !fragmentFunction) {
        logErr("Failed to load main pipeline shader functions");
        if (!error.empty())
            logErr("Error: " + error);
        return {nullptr, MaterialPipelineBuild::kFunctionsMissing,
            error.empty() ? std::string("Shader entry or native vertex specialization not found.") : error};
    }

    GPU::RenderPipelineDescriptor desc = materialPipelineDescriptor(key);
    desc.vertexFunction = std::move(vertexFunction);
    desc.fragmentFunction = std::move(fragmentFunction);

    std::string createError;
    GPU::RenderPipelineReflection reflection;
    // Reflection is requested just for project keys, since the layout check is its sole reader.
    GPU::Ref<GPU::RenderPipelineState> pipeline
        = device.newRenderPipelineState(desc, &createError, key.definition ? &reflection : nullptr);
    uint32_t status = MaterialPipelineBuild::kBuilt;
    std::string message;
    // A pipeline can compile and still be refused here; it is released, and the status tells a
    // layout rejection apart from a creation failure.
    if (pipeline && key.definition && !MaterialShaders::validateReflection(&reflection, *key.definition)) {
        logErr("Material shader resource layout rejected: " + key.definition->id);
        pipeline.reset();
        status = MaterialPipelineBuild::kLayoutRejected;
        message = "Project fragment resource layout violates the public material contract.";
    } else if (!pipeline) {
        status = MaterialPipelineBuild::kCreationFailed;
        message = createError.empty() ? std::string("Metal pipeline creation failed.") : createError;
    }
    if (!pipeline) {
        logErr("Failed to create pipeline state!");
        if (!createError.empty())
            logErr("Error: " + createError);
        return {nullptr, status, std::move(message)};
    }
    // Passing false hands over the local reference, making the result the owner of the new
    // pipeline.
    return {sharePipeline(pipeline, false), MaterialPipelineBuild::kBuilt, {}};
}

} // namespace Solvarin
