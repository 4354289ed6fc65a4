/*
 * Implements the function table through which a module creates GPU objects and records GPU work,
 * naming everything by 64-bit handles. A CallScope marks the module call running on the current
 * thread, and the table functions refuse a context pointer that does not belong to it. In a create
 * scope, pipelines, samplers and depth states get handles that last as long as their owner. In an
 * encode scope, the module opens one encoder at a time, binds, records and ends it. Failed checks
 * and exceptions both come back as 0. Ending the scope closes an encoder left open and expires the
 * owner's frame handles.
 */
#include "Rendering/Resources/ModuleGpuTable.h"

#include "Core/Log.h"
#include "Modules/Host/ModuleCall.h"
#include "Modules/SDK/SolvarinModule.h"
#include "Rendering/GPU/BlitCommandEncoder.h"
#include "Rendering/GPU/Buffer.h"
#include "Rendering/GPU/CommandBuffer.h"
#include "Rendering/GPU/ComputeCommandEncoder.h"
#include "Rendering/GPU/ComputePipelineState.h"
#include "Rendering/GPU/DepthStencilState.h"
#include "Rendering/GPU/Device.h"
#include "Rendering/GPU/Library.h"
#include "Rendering/GPU/RenderCommandEncoder.h"
#include "Rendering/GPU/RenderPipelineState.h"
#include "Rendering/GPU/SamplerState.h"
#include "Rendering/GPU/Texture.h"
#include "Rendering/Resources/MetalResourceStorage.h"

#include <cmath>

namespace Solvarin {

namespace {

constexpr const char* LogComponent = "MetalExtension";

// The render encoder's limits are also applied to compute binds, because the bind functions test
// the slot before they look at the stage.
constexpr uint32_t kMaxBufferSlots = GPU::RenderCommandEncoder::MaxBuffers;
constexpr uint32_t kMaxTextureSlots = GPU::RenderCommandEncoder::MaxTextures;
constexpr uint32_t kMaxSamplerSlots = GPU::RenderCommandEncoder::MaxSamplers;
constexpr uint32_t kMaxTextureSide = 8192;
constexpr uint32_t kMaxGroups = 65535;

// The innermost scope on this thread. A table call made from a thread without a scope finds null
// and is refused.
thread_local ModuleGpuTable::CallScope* s_current = nullptr;

using Kind = ModuleGpuKind;
// Binds, passes and copies take both kinds; only releaseTransientTexture tells them apart, so a
// module cannot release a frame texture of the engine.
constexpr uint32_t kAnyTexture = Kind::Texture | Kind::TransientTexture;

// Raw pixel format values accepted for colour attachments, by pipelines and by render passes
// alike. Keeping one list means a format allowed for one is allowed for the other.
bool colorFormat(uint64_t format)
{
    switch (format) {
    case 10: case 55: case 65: case 70: case 71: case 80: case 81: case 115: case 125:
        return true;
    default:
        return false;
    }
}

// Narrower than colorFormat: 81 and 125 can be rendered to when the engine supplies the texture,
// but a module cannot create a transient texture with them.
bool transientFormat(uint64_t format) { return format == 252 || (colorFormat(format) && format != 81 && format != 125); }

// One mask says which constants are given and the other holds their values. With set 0b101 and
// values 0b100, constant 0 is false, constant 2 is true and constant 1 is left unspecified.
GPU::FunctionConstantValues constantsOf(uint32_t set, uint32_t values)
{
    GPU::FunctionConstantValues constants;
    for (uint32_t i = 0; i < 32; ++i)
        if (set & (1u << i))
            constants.setConstantValue((values >> i) & 1u, i);
    return constants;
}

GPU::Ref<GPU::Function> functionOf(const GPU::Library& library, const char* name,
    const GPU::FunctionConstantValues& constants, GPU::FunctionType type)
{
    std::string error;
    auto function = library.newFunction(name, constants, &error);
    // A function of the wrong type counts as missing, so a fragment function named as the vertex
    // function is refused here and never reaches pipeline creation.
    if (!function || function->functionType() != type)
        return nullptr;
    return function;
}

void setBlend(GPU::RenderPipelineColorAttachmentDescriptor& attachment, uint32_t blend)
{
    using GPU::BlendFactor;
    // Returns before blendingEnabled is touched, which leaves the attachment's blend settings at
    // their defaults.
    if (blend == SV_GPU_BLEND_NONE)
        return;
    attachment.blendingEnabled = true;
    switch (blend) {
    // At source alpha 0.25 the colour is a quarter source and three quarters target. Alpha uses a
    // source factor of One so coverage builds up: 0.25 over 0.5 gives 0.25 + 0.75 * 0.5 = 0.625.
    case SV_GPU_BLEND_ALPHA:
        attachment.sourceRGBBlendFactor = BlendFactor::SourceAlpha;
        attachment.destinationRGBBlendFactor = BlendFactor::OneMinusSourceAlpha;
        attachment.sourceAlphaBlendFactor = BlendFactor::One;
        attachment.destinationAlphaBlendFactor = BlendFactor::OneMinusSourceAlpha;
        break;
    // Differs from the case above only in the source colour factor: the colour already contains
    // its alpha, and multiplying again would darken it.
    case SV_GPU_BLEND_PREMULTIPLIED:
        attachment.sourceRGBBlendFactor = BlendFactor::One;
        attachment.destinationRGBBlendFactor = BlendFactor::OneMinusSourceAlpha;
        attachment.sourceAlphaBlendFactor = BlendFactor::One;
        attachment.destinationAlphaBlendFactor = BlendFactor::OneMinusSourceAlpha;
        break;
    // createRenderPipeline refuses values above SV_GPU_BLEND_ADDITIVE before this runs, so
    // out-of-range input does not end up here.
    default: // additive
        attachment.sourceRGBBlendFactor = BlendFactor::One;
        attachment.destinationRGBBlendFactor = BlendFactor::One;
        attachment.sourceAlphaBlendFactor = BlendFactor::One;
        attachment.destinationAlphaBlendFactor = BlendFactor::One;
        break;
    }
}

bool inRange(uint64_t offset, uint64_t length, const ModuleGpuBufferRange& range)
{
    // The offset counts from the start of the buffer, not of the range. The first two tests keep
    // the subtractions from wrapping. For a range at 256 with length 100, offset 300 leaves 56
    // bytes: length 56 passes (44 <= 44) and 57 fails (44 <= 43).
    return offset >= range.offset && length <= range.length && offset - range.offset <= range.length - length;
}

/// Runs one table function: the module's crash guard is off inside (a crash here is the engine's), and
/// nothing thrown leaves it.
template<class F> auto hostCall(F&& body) noexcept -> decltype(body())
{
    Modules::Host::HostSlot slot;
    try {
        return body();
    } catch (...) {
        // Zero fits both the handle and the status results, so the module sees an exception as an
        // ordinary refusal.
        return 0;
    }
}

} // namespace

/// The table's functions; a friend of the scope, reaching its encoder state.
struct ModuleGpuCalls {
    using Scope = ModuleGpuTable::CallScope;
    using EncoderKind = Scope::EncoderKind;

    static Scope* createScope(const void* info)
    {
        // The pointer must be the very one the scope was made with, so a create info kept from an
        // earlier call is refused, as is any create call made while encoding.
        Scope* scope = s_current;
        return scope && info && !scope->isEncode() && scope->m_call == info ? scope : nullptr;
    }
    static Scope* encodeScope(const void* context, EncoderKind encoder)
    {
        // The encoder kind has to match exactly. Passing None therefore demands that no encoder is
        // open, which is how the begin functions prevent nesting.
        Scope* scope = s_current;
        if (!scope || !context || !scope->isEncode() || !scope->m_commandBuffer || scope->m_call != context
            || scope->m_encoderKind != encoder)
            return nullptr;
        return scope;
    }
    template<class T> static std::shared_ptr<T> lookup(Scope& scope, uint64_t handle, uint32_t kinds)
    {
        // Goes to the table, and its mutex, on each call. The cast inside get is unchecked, so T
        // has to be the type that the given kinds stand for.
        return scope.m_handles.get<T>(handle, kinds, scope.m_owner);
    }

    /// The object of a live handle of one of `kinds`, through the call's recent lookups. The pointer is good
    /// until the next lookup into the same cache.
    template<class T, size_t N>
    static const std::shared_ptr<T>* recent(Scope& scope, Scope::Recent<T, N>& cache, uint64_t handle, uint32_t kinds)
    {
        // Empty cache entries are marked with handle 0, so a zero handle must be turned away
        // before the search or it could match one of them.
        if (handle == 0)
            return nullptr;
        // A hit avoids the table's lock and its liveness check, so a handle released during the
        // call must also be removed with forget. The kind is still tested, because the entry may
        // have been stored for another one.
        for (size_t i = 0; i < N; ++i)
            if (cache.handle[i] == handle)
                return (cache.kind[i] & kinds) ? &cache.object[i] : nullptr;
        ModuleGpuKind kind {};
        auto object = scope.m_handles.find(handle, kinds, scope.m_owner, &kind);
        if (!object)
            return nullptr;
        // Entries are replaced in turn: with N = 4, the fifth new handle takes the place of the
        // first. Failed lookups are not stored and push nothing out.
        const size_t slot = cache.next++ % N;
        cache.handle[slot] = handle;
        cache.kind[slot] = uint32_t(kind);
        cache.object[slot] = std::static_pointer_cast<T>(std::move(object));
        return &cache.object[slot];
    }
    template<class T, size_t N> static void forget(Scope::Recent<T, N>& cache, uint64_t handle)
    {
        for (size_t i = 0; i < N; ++i)
            if (cache.handle[i] == handle) {
                cache.handle[i] = 0;
                cache.object[i].reset();
            }
    }
    static std::shared_ptr<GPU::Texture> texture(Scope& scope, uint64_t handle)
    {
        // Returns its own reference instead of the cache pointer, so a caller can hold two
        // textures at once even if the second lookup replaces the first entry.
        const auto* found = recent(scope, scope.m_recentTextures, handle, kAnyTexture);
        return found ? *found : nullptr;
    }
    static std::shared_ptr<ModuleGpuBufferRange> buffer(Scope& scope, uint64_t handle)
    {
        const auto* found = recent(scope, scope.m_recentBuffers, handle, uint32_t(Kind::Buffer));
        return found ? *found : nullptr;
    }

    static void endEncoder(Scope& scope)
    {
        // The bound pipelines are cleared along with the encoder because a new encoder starts with
        // none. If they stayed, bindPipeline would skip the bind as already done, and draw would
        // accept a pass without a pipeline.
        if (scope.m_encoder)
            scope.m_encoder->endEncoding();
        scope.m_encoder = nullptr;
        scope.m_encoderKind = EncoderKind::None;
        scope.m_renderPipeline = nullptr;
        scope.m_computePipeline = nullptr;
        scope.m_passColorFormat = scope.m_passDepthFormat = 0;
        scope.m_passWidth = scope.m_passHeight = 0;
    }

    static GPU::RenderCommandEncoder* render(Scope& scope)
    {
        // An unchecked cast, as are the two below. Call it only after m_encoderKind has been
        // tested, which encodeScope and bindScope do.
        return static_cast<GPU::RenderCommandEncoder*>(scope.m_encoder);
    }
    static GPU::ComputeCommandEncoder* compute(Scope& scope)
    {
        return static_cast<GPU::ComputeCommandEncoder*>(scope.m_encoder);
    }
    static GPU::BlitCommandEncoder* blit(Scope& scope) { return static_cast<GPU::BlitCommandEncoder*>(scope.m_encoder); }

    /// The open render or compute encoder that takes binds of this stage, or None.
    static Scope* bindScope(const void* context, uint32_t stage)
    {
        // A blit encoder matches no stage. Vertex and fragment binds need an open render encoder,
        // compute binds an open compute encoder.
        Scope* scope = s_current;
        if (!scope || !context || !scope->isEncode() || scope->m_call != context)
            return nullptr;
        if (scope->m_encoderKind == EncoderKind::Render && (stage == SV_GPU_STAGE_VERTEX || stage == SV_GPU_STAGE_FRAGMENT))
            return scope;
        if (scope->m_encoderKind == EncoderKind::Compute && stage == SV_GPU_STAGE_COMPUTE)
            return scope;
        return nullptr;
    }

    // ---- create calls ----

    static uint64_t createRenderPipeline(
        const SVMetalExtensionCreateInfo* info, uint64_t library, const SVGpuRenderPipelineDesc* desc)
    {
        return hostCall([&]() -> uint64_t {
            Scope* scope = createScope(info);
            // The size is compared before any other field is read, so a module built with a
            // different layout of the struct is refused. The same test opens the other functions
            // that take a sized description.
            if (!scope || !desc || desc->size != sizeof(SVGpuRenderPipelineDesc) || desc->blend > SV_GPU_BLEND_ADDITIVE
                || !desc->vertexFunction)
                return 0;
            if (desc->colorPixelFormat != 0 && !colorFormat(desc->colorPixelFormat))
                return 0;
            if (desc->depthPixelFormat != 0 && desc->depthPixelFormat != uint64_t(GPU::PixelFormat::Depth32Float))
                return 0;
            // At least one attachment is needed; a pipeline for depth alone is allowed.
            if (desc->colorPixelFormat == 0 && desc->depthPixelFormat == 0)
                return 0;
            // The fragment function may be left out only when there is no colour attachment, as in
            // a pass that just fills depth.
            if (!desc->fragmentFunction && desc->colorPixelFormat != 0)
                return 0;
            // The lookup includes the owner, so a library handle that belongs to another instance
            // is not found.
            auto lib = lookup<GPU::Library>(*scope, library, uint32_t(Kind::Library));
            if (!lib)
                return 0;
            // One set of constants specialises both functions, so an index means the same value in
            // the vertex and the fragment function.
            const auto constants = constantsOf(desc->constantsSet, desc->constantValues);
            GPU::RenderPipelineDescriptor pipeline;
            pipeline.vertexFunction = functionOf(*lib, desc->vertexFunction, constants, GPU::FunctionType::Vertex);
            if (!pipeline.vertexFunction)
                return 0;
            if (desc->fragmentFunction) {
                pipeline.fragmentFunction
                    = functionOf(*lib, desc->fragmentFunction, constants, GPU::FunctionType::Fragment);
                if (!pipeline.fragmentFunction)
                    return 0;
            }
            // An absent attachment keeps format 0. bindPipeline later compares this with the pass,
            // which also records 0 for an attachment it lacks.
            pipeline.colorAttachments[0].pixelFormat = GPU::PixelFormat(desc->colorPixelFormat);
            if (desc->colorPixelFormat != 0)
                setBlend(pipeline.colorAttachments[0], desc->blend);
            pipeline.depthAttachmentPixelFormat = GPU::PixelFormat(desc->depthPixelFormat);
            // For a pipeline without a fragment function the label ends in the slash, for example
            // "depthVertex/".
            pipeline.label = std::string(desc->vertexFunction) + "/"
                + (desc->fragmentFunction ? desc->fragmentFunction : "");
            std::string error;
            auto state = scope->m_device.newRenderPipelineState(pipeline, &error);
            if (!state) {
                Log::error(LogComponent, "Module pipeline " + pipeline.label + " failed: " + error);
                return 0;
            }
            // If the table is full this returns 0 and the new state is dropped with the local
            // reference, so nothing is left behind.
            return scope->m_handles.add(Kind::RenderPipeline, scope->m_owner, ModuleGpuLifetime::Owner, state);
        });
    }

    static uint64_t createComputePipeline(
        const SVMetalExtensionCreateInfo* info, uint64_t library, const SVGpuComputePipelineDesc* desc)
    {
        return hostCall([&]() -> uint64_t {
            Scope* scope = createScope(info);
            if (!scope || !desc || desc->size != sizeof(SVGpuComputePipelineDesc) || desc->reserved != 0
                || !desc->function)
                return 0;
            auto lib = lookup<GPU::Library>(*scope, library, uint32_t(Kind::Library));
            if (!lib)
                return 0;
            // The type test makes sure that the named function is a kernel. Missing names and
            // wrong types are both refused without a log entry; only a failed pipeline creation is
            // logged.
            auto function = functionOf(*lib, desc->function, constantsOf(desc->constantsSet, desc->constantValues),
                GPU::FunctionType::Kernel);
            if (!function)
                return 0;
            std::string error;
            auto state = scope->m_device.newComputePipelineState(function, &error);
            if (!state) {
                Log::error(LogComponent, std::string("Module kernel ") + desc->function + " failed: " + error);
                return 0;
            }
            return scope->m_handles.add(Kind::ComputePipeline, scope->m_owner, ModuleGpuLifetime::Owner, state);
        });
    }

    static uint64_t createSampler(const SVMetalExtensionCreateInfo* info, const SVGpuSamplerDesc* desc)
    {
        return hostCall([&]() -> uint64_t {
            Scope* scope = createScope(info);
            // The module's numbers are cast straight to enums below and a cast checks nothing, so
            // these limits are the only range test. They have to follow the enums if those change.
            if (!scope || !desc || desc->size != sizeof(SVGpuSamplerDesc) || desc->minFilter > 1 || desc->magFilter > 1
                || desc->mipFilter > 2 || desc->addressMode > 4 || desc->compareFunction > 7)
                return 0;
            GPU::SamplerDescriptor sampler;
            sampler.minFilter = GPU::SamplerMinMagFilter(desc->minFilter);
            sampler.magFilter = GPU::SamplerMinMagFilter(desc->magFilter);
            sampler.mipFilter = GPU::SamplerMipFilter(desc->mipFilter);
            // The description holds a single address mode, which is used for all three axes.
            sampler.sAddressMode = sampler.tAddressMode = sampler.rAddressMode
                = GPU::SamplerAddressMode(desc->addressMode);
            sampler.compareFunction = GPU::CompareFunction(desc->compareFunction);
            auto state = scope->m_device.newSamplerState(sampler);
            // Creation failure needs no test of its own: add returns 0 for a null object.
            // createDepthState relies on this too.
            return scope->m_handles.add(Kind::Sampler, scope->m_owner, ModuleGpuLifetime::Owner, state);
        });
    }

    static uint64_t createDepthState(const SVMetalExtensionCreateInfo* info, uint32_t compare, uint32_t write)
    {
        return hostCall([&]() -> uint64_t {
            Scope* scope = createScope(info);
            // The write flag must be exactly 0 or 1; other nonzero values are refused instead of
            // being read as true.
            if (!scope || compare > 7 || write > 1)
                return 0;
            GPU::DepthStencilDescriptor depth;
            depth.depthCompareFunction = GPU::CompareFunction(compare);
            depth.depthWriteEnabled = write != 0;
            auto state = scope->m_device.newDepthStencilState(depth);
            return scope->m_handles.add(Kind::DepthState, scope->m_owner, ModuleGpuLifetime::Owner, state);
        });
    }

    // ---- encoders ----

    static uint32_t beginRender(const SVMetalFrameContext* context, const SVGpuRenderPassDesc* pass)
    {
        return hostCall([&]() -> uint32_t {
            // All checks run before the encoder is opened, so a refused pass leaves the command
            // buffer and the scope as they were, and the module can try again with other values.
            Scope* scope = encodeScope(context, EncoderKind::None);
            if (!scope || !pass || pass->size != sizeof(SVGpuRenderPassDesc) || pass->colorLoadAction > 2
                || pass->depthLoadAction > 2 || (pass->colorTexture == 0 && pass->depthTexture == 0))
                return 0;
            // Clear values are checked whatever the load actions are, so a module has to fill them
            // with valid numbers even when nothing is cleared.
            for (float v : pass->clearColor)
                if (!std::isfinite(v))
                    return 0;
            // Written as a negated range so that NaN is refused as well: every comparison with NaN
            // is false.
            if (!(pass->clearDepth >= 0.0f && pass->clearDepth <= 1.0f))
                return 0;
            GPU::RenderPassDescriptor desc;
            // Zero means that no colour attachment has set a size yet, which lets a depth-only
            // pass skip the size comparison below.
            uint32_t width = 0, height = 0;
            uint64_t colorFmt = 0, depthFmt = 0;
            if (pass->colorTexture) {
                auto color = texture(*scope, pass->colorTexture);
                // A texture made only for reading lacks RenderTarget usage and is refused here, as
                // is one whose format the pipelines could not target.
                if (!color || !(color->usage() & GPU::TextureUsage::RenderTarget)
                    || color->textureType() != GPU::TextureType::Type2D || !colorFormat(uint64_t(color->pixelFormat())))
                    return 0;
                auto& a = desc.colorAttachments[0];
                a.texture = color;
                a.loadAction = GPU::LoadAction(pass->colorLoadAction);
                // Both attachments are stored in every pass, so a later pass or copy in the same
                // frame can load or read what this one wrote.
                a.storeAction = GPU::StoreAction::Store;
                a.clearColor = {pass->clearColor[0], pass->clearColor[1], pass->clearColor[2], pass->clearColor[3]};
                width = color->width();
                height = color->height();
                colorFmt = uint64_t(color->pixelFormat());
            }
            if (pass->depthTexture) {
                auto depth = texture(*scope, pass->depthTexture);
                if (!depth || !(depth->usage() & GPU::TextureUsage::RenderTarget)
                    || depth->textureType() != GPU::TextureType::Type2D
                    || depth->pixelFormat() != GPU::PixelFormat::Depth32Float)
                    return 0;
                // With both attachments present the sizes must agree: a 1920x1080 colour texture
                // with a 960x540 depth texture is refused.
                if (width != 0 && (depth->width() != width || depth->height() != height))
                    return 0;
                auto& a = desc.depthAttachment;
                a.texture = depth;
                a.loadAction = GPU::LoadAction(pass->depthLoadAction);
                a.storeAction = GPU::StoreAction::Store;
                a.clearDepth = pass->clearDepth;
                width = depth->width();
                height = depth->height();
                depthFmt = uint64_t(depth->pixelFormat());
            }
            auto& commandBuffer = *scope->m_commandBuffer;
            // The scope knows only about encoders opened through this table. The command buffer is
            // asked too, because Metal allows one open encoder at a time on it.
            if (commandBuffer.hasOpenEncoder())
                return 0;
            auto* encoder = commandBuffer.renderCommandEncoder(desc);
            if (!encoder)
                return 0;
            // Recorded only once the encoder exists. bindPipeline checks against the formats, and
            // setScissor against the size.
            scope->m_encoder = encoder;
            scope->m_encoderKind = EncoderKind::Render;
            scope->m_passColorFormat = colorFmt;
            scope->m_passDepthFormat = depthFmt;
            scope->m_passWidth = width;
            scope->m_passHeight = height;
            return 1;
        });
    }

    static uint32_t beginCompute(const SVMetalFrameContext* context)
    {
        return hostCall([&]() -> uint32_t {
            Scope* scope = encodeScope(context, EncoderKind::None);
            // encodeScope has already refused a scope without a command buffer, so the pointer can
            // be used directly here and in beginBlit.
            if (!scope || scope->m_commandBuffer->hasOpenEncoder())
                return 0;
            auto* encoder = scope->m_commandBuffer->computeCommandEncoder();
            if (!encoder)
                return 0;
            scope->m_encoder = encoder;
            scope->m_encoderKind = EncoderKind::Compute;
            return 1;
        });
    }

    static uint32_t beginBlit(const SVMetalFrameContext* context)
    {
        return hostCall([&]() -> uint32_t {
            Scope* scope = encodeScope(context, EncoderKind::None);
            // Copies need this encoder of their own, so a module has to end its render or compute
            // encoder before it can copy.
            if (!scope || scope->m_commandBuffer->hasOpenEncoder())
                return 0;
            auto* encoder = scope->m_commandBuffer->blitCommandEncoder();
            if (!encoder)
                return 0;
            scope->m_encoder = encoder;
            scope->m_encoderKind = EncoderKind::Blit;
            return 1;
        });
    }

    static uint32_t endEncoderCall(const SVMetalFrameContext* context)
    {
        return hostCall([&]() -> uint32_t {
            Scope* scope = s_current;
            // encodeScope would demand one particular kind, whereas this ends whichever encoder is
            // open. With none open it returns 0, so ending twice reports the second call.
            if (!scope || !context || !scope->isEncode() || scope->m_call != context || !scope->m_encoder)
                return 0;
            endEncoder(*scope);
            return 1;
        });
    }

    // ---- state and binds ----

    static uint32_t bindPipeline(const SVMetalFrameContext* context, uint64_t pipeline)
    {
        return hostCall([&]() -> uint32_t {
            Scope* scope = s_current;
            // The open encoder decides which kind of pipeline is expected, so the scope is checked
            // by hand instead of through encodeScope.
            if (!scope || !context || !scope->isEncode() || scope->m_call != context)
                return 0;
            if (scope->m_encoderKind == EncoderKind::Render) {
                const auto* state = recent(
                    *scope, scope->m_recentRenderPipelines, pipeline, uint32_t(Kind::RenderPipeline));
                if (!state)
                    return 0;
                // Comes before the format test because a pipeline already bound in this pass has
                // passed that test.
                if (state->get() == scope->m_renderPipeline)
                    return 1; // bound already in this pass: the layer would ignore it too
                const auto& desc = (*state)->descriptor();
                // A pipeline fits only the formats it was built for. One without depth has 0 there
                // and is refused in a pass that has a depth attachment, and the reverse holds too.
                if (uint64_t(desc.colorAttachments[0].pixelFormat) != scope->m_passColorFormat
                    || uint64_t(desc.depthAttachmentPixelFormat) != scope->m_passDepthFormat)
                    return 0;
                render(*scope)->setRenderPipelineState(*state);
                scope->m_renderPipeline = state->get();
                return 1;
            }
            if (scope->m_encoderKind == EncoderKind::Compute) {
                const auto* state = recent(
                    *scope, scope->m_recentComputePipelines, pipeline, uint32_t(Kind::ComputePipeline));
                if (!state)
                    return 0;
                // Kernels have no attachments, so there is no format to compare, only the repeat
                // bind to skip.
                if (state->get() == scope->m_computePipeline)
                    return 1;
                compute(*scope)->setComputePipelineState(*state);
                scope->m_computePipeline = state->get();
                return 1;
            }
            return 0;
        });
    }

    static uint32_t bindDepthState(const SVMetalFrameContext* context, uint64_t depthState)
    {
        return hostCall([&]() -> uint32_t {
            Scope* scope = encodeScope(context, EncoderKind::Render);
            if (!scope)
                return 0;
            // Depth states, like samplers, are looked up in the table on each bind; only
            // pipelines, textures and buffers use the recent caches.
            auto state = lookup<GPU::DepthStencilState>(*scope, depthState, uint32_t(Kind::DepthState));
            if (!state)
                return 0;
            render(*scope)->setDepthStencilState(state);
            return 1;
        });
    }

    static uint32_t bindBuffer(
        const SVMetalFrameContext* context, uint32_t stage, uint32_t slot, uint64_t buffer, uint64_t offset)
    {
        return hostCall([&]() -> uint32_t {
            Scope* scope = bindScope(context, stage);
            if (!scope || slot >= kMaxBufferSlots)
                return 0;
            const auto* found = recent(*scope, scope->m_recentBuffers, buffer, uint32_t(Kind::Buffer));
            // A length of 1 asks that the bind starts inside the range. For a range at 256 with
            // length 64, offsets 256 to 319 are accepted and 320 is refused.
            if (!found || !inRange(offset, 1, **found))
                return 0;
            const auto& range = **found;
            if (stage == SV_GPU_STAGE_VERTEX)
                render(*scope)->setVertexBuffer(range.buffer, size_t(offset), slot);
            else if (stage == SV_GPU_STAGE_FRAGMENT)
                render(*scope)->setFragmentBuffer(range.buffer, size_t(offset), slot);
            else
                compute(*scope)->setBuffer(range.buffer, size_t(offset), slot);
            return 1;
        });
    }

    static uint32_t bindTexture(const SVMetalFrameContext* context, uint32_t stage, uint32_t slot, uint64_t texture)
    {
        return hostCall([&]() -> uint32_t {
            Scope* scope = bindScope(context, stage);
            if (!scope || slot >= kMaxTextureSlots)
                return 0;
            // The cached pointer is used without taking a reference because no other lookup
            // happens before the bind.
            const auto* object = recent(*scope, scope->m_recentTextures, texture, kAnyTexture);
            if (!object)
                return 0;
            if (stage == SV_GPU_STAGE_VERTEX)
                render(*scope)->setVertexTexture(*object, slot);
            else if (stage == SV_GPU_STAGE_FRAGMENT)
                render(*scope)->setFragmentTexture(*object, slot);
            else
                compute(*scope)->setTexture(*object, slot);
            return 1;
        });
    }

    static uint32_t bindSampler(const SVMetalFrameContext* context, uint32_t stage, uint32_t slot, uint64_t sampler)
    {
        return hostCall([&]() -> uint32_t {
            Scope* scope = bindScope(context, stage);
            if (!scope || slot >= kMaxSamplerSlots)
                return 0;
            // Found by owner like any other handle, so a sampler created by another extension
            // instance cannot be bound.
            auto object = lookup<GPU::SamplerState>(*scope, sampler, uint32_t(Kind::Sampler));
            if (!object)
                return 0;
            if (stage == SV_GPU_STAGE_VERTEX)
                render(*scope)->setVertexSamplerState(object, slot);
            else if (stage == SV_GPU_STAGE_FRAGMENT)
                render(*scope)->setFragmentSamplerState(object, slot);
            else
                compute(*scope)->setSamplerState(object, slot);
            return 1;
        });
    }

    static uint32_t setBytes(
        const SVMetalFrameContext* context, uint32_t stage, uint32_t slot, const void* bytes, uint64_t length)
    {
        return hostCall([&]() -> uint32_t {
            Scope* scope = bindScope(context, stage);
            // Inline bytes use the same slot numbers as buffers, so a later bindBuffer to this
            // slot replaces them, and the other way round.
            if (!scope || slot >= kMaxBufferSlots || !bytes || length == 0 || length > SV_GPU_MAX_SET_BYTES)
                return 0;
            if (stage == SV_GPU_STAGE_VERTEX)
                render(*scope)->setVertexBytes(bytes, size_t(length), slot);
            else if (stage == SV_GPU_STAGE_FRAGMENT)
                render(*scope)->setFragmentBytes(bytes, size_t(length), slot);
            else
                compute(*scope)->setBytes(bytes, size_t(length), slot);
            return 1;
        });
    }

    static uint32_t setViewport(const SVMetalFrameContext* context, float x, float y, float width, float height)
    {
        return hostCall([&]() -> uint32_t {
            Scope* scope = encodeScope(context, EncoderKind::Render);
            // The negated comparisons refuse NaN together with zero and negative sizes; infinity
            // passes them and is caught by isfinite. A negative x or y is allowed.
            if (!scope || !std::isfinite(x) || !std::isfinite(y) || !(width > 0.0f) || !(height > 0.0f)
                || !std::isfinite(width) || !std::isfinite(height))
                return 0;
            // The depth range is fixed at 0 to 1; the module has no argument for it.
            render(*scope)->setViewport({x, y, width, height, 0.0, 1.0});
            return 1;
        });
    }

    static uint32_t setScissor(const SVMetalFrameContext* context, uint32_t x, uint32_t y, uint32_t width, uint32_t height)
    {
        return hostCall([&]() -> uint32_t {
            Scope* scope = encodeScope(context, EncoderKind::Render);
            // x and y are tested first so the subtractions cannot wrap. In a pass 800 wide, x =
            // 700 allows a width of up to 100. Metal requires the scissor rectangle to lie inside
            // the render target.
            if (!scope || width == 0 || height == 0 || x >= scope->m_passWidth || y >= scope->m_passHeight
                || width > scope->m_passWidth - x || height > scope->m_passHeight - y)
                return 0;
            render(*scope)->setScissorRect({x, y, width, height});
            return 1;
        });
    }

    // ---- work ----

    static uint32_t draw(const SVMetalFrameContext* context, uint32_t primitive, uint32_t vertexStart,
        uint32_t vertexCount, uint32_t instanceCount)
    {
        return hostCall([&]() -> uint32_t {
            Scope* scope = encodeScope(context, EncoderKind::Render);
            // A pipeline must have been bound since this encoder was opened. Empty draws are
            // refused and not passed on, so the module gets 0 for them.
            if (!scope || !scope->m_renderPipeline || primitive > 4 || vertexCount == 0 || instanceCount == 0)
                return 0;
            render(*scope)->drawPrimitives(GPU::PrimitiveType(primitive), vertexStart, vertexCount, instanceCount);
            return 1;
        });
    }

    static uint32_t drawIndexed(const SVMetalFrameContext* context, uint32_t primitive, uint32_t indexCount,
        uint32_t indexType, uint64_t indexBuffer, uint64_t indexOffset, uint32_t instanceCount)
    {
        return hostCall([&]() -> uint32_t {
            Scope* scope = encodeScope(context, EncoderKind::Render);
            if (!scope || !scope->m_renderPipeline || primitive > 4 || indexCount == 0 || instanceCount == 0
                || indexType > 1)
                return 0;
            // Index type 0 has 2-byte indices and type 1 has 4-byte ones. The offset must be a
            // multiple of that size, as Metal requires.
            const uint64_t indexSize = indexType == 0 ? 2 : 4;
            if (indexOffset % indexSize != 0)
                return 0;
            auto range = buffer(*scope, indexBuffer);
            // The product is computed in 64 bits because a large count times 4 would not fit in
            // 32. For example, 36 two-byte indices need 72 bytes inside the range from the offset
            // on.
            if (!range || !inRange(indexOffset, uint64_t(indexCount) * indexSize, *range))
                return 0;
            render(*scope)->drawIndexedPrimitives(GPU::PrimitiveType(primitive), indexCount, GPU::IndexType(indexType),
                range->buffer, size_t(indexOffset), instanceCount);
            return 1;
        });
    }

    static uint32_t dispatch(const SVMetalFrameContext* context, uint32_t x, uint32_t y, uint32_t z)
    {
        return hostCall([&]() -> uint32_t {
            Scope* scope = encodeScope(context, EncoderKind::Compute);
            // The limits count threadgroups along each axis, not threads.
            if (!scope || !scope->m_computePipeline || x == 0 || y == 0 || z == 0 || x > kMaxGroups || y > kMaxGroups
                || z > kMaxGroups)
                return 0;
            // The threadgroup size comes from the bound pipeline, so the total number of threads
            // is the group count times that size on each axis.
            compute(*scope)->dispatchThreadgroups({x, y, z}, scope->m_computePipeline->threadgroupSize());
            return 1;
        });
    }

    static uint32_t copyBuffer(const SVMetalFrameContext* context, uint64_t source, uint64_t sourceOffset,
        uint64_t destination, uint64_t destinationOffset, uint64_t length)
    {
        return hostCall([&]() -> uint32_t {
            Scope* scope = encodeScope(context, EncoderKind::Blit);
            if (!scope || length == 0)
                return 0;
            // buffer returns references of its own, so the second lookup may replace the first
            // one's cache entry without harm.
            auto from = buffer(*scope, source);
            auto to = buffer(*scope, destination);
            if (!from || !to || !inRange(sourceOffset, length, *from) || !inRange(destinationOffset, length, *to))
                return 0;
            // Two handles can name parts of one buffer, so the buffers are compared and not the
            // handles. Copying 64 bytes from 0 to 32 overlaps and is refused; from 0 to 64 the
            // ranges only touch, which is allowed.
            if (from->buffer == to->buffer && sourceOffset < destinationOffset + length
                && destinationOffset < sourceOffset + length)
                return 0;
            blit(*scope)->copyFromBuffer(from->buffer, size_t(sourceOffset), to->buffer, size_t(destinationOffset),
                size_t(length));
            return 1;
        });
    }

    static uint32_t copyTexture(const SVMetalFrameContext* context, uint64_t source, uint64_t destination)
    {
        return hostCall([&]() -> uint32_t {
            Scope* scope = encodeScope(context, EncoderKind::Blit);
            if (!scope)
                return 0;
            auto from = texture(*scope, source);
            auto to = texture(*scope, destination);
            // Comparing the objects also catches two different handles to one texture. Nothing is
            // scaled or converted, so size and format must be equal.
            if (!from || !to || from == to || from->pixelFormat() != to->pixelFormat() || from->width() != to->width()
                || from->height() != to->height() || from->textureType() != GPU::TextureType::Type2D
                || to->textureType() != GPU::TextureType::Type2D || from->sampleCount() != 1 || to->sampleCount() != 1)
                return 0;
            // Copies the full width and height at slice 0 and level 0 of both textures.
            blit(*scope)->copyFromTexture(
                from, 0, 0, {0, 0, 0}, {from->width(), from->height(), 1}, to, 0, 0, {0, 0, 0});
            return 1;
        });
    }

    // ---- transient textures ----

    static uint64_t createTransientTexture(const SVMetalFrameContext* context, const SVGpuTextureDesc* desc)
    {
        return hostCall([&]() -> uint64_t {
            // Needs a moment without an open encoder, so a module must create its textures before
            // beginning the pass that uses them.
            Scope* scope = encodeScope(context, EncoderKind::None);
            // The usage may hold only the lowest three bits and at least one of them. The cap
            // applies to textures not yet released, because each release lowers the count again.
            if (!scope || !desc || desc->size != sizeof(SVGpuTextureDesc) || desc->width == 0 || desc->height == 0
                || desc->width > kMaxTextureSide || desc->height > kMaxTextureSide || desc->usage == 0 || desc->usage > 7
                || !transientFormat(desc->pixelFormat) || scope->m_transientTextures >= SV_GPU_MAX_TRANSIENT_TEXTURES)
                return 0;
            const auto format = GPU::PixelFormat(desc->pixelFormat);
            // This format and the depth format below are refused only in combination with
            // ShaderWrite; with other usage they can be created.
            if (format == GPU::PixelFormat::RGBA8Unorm_sRGB && (desc->usage & GPU::TextureUsage::ShaderWrite))
                return 0;
            if (format == GPU::PixelFormat::Depth32Float && (desc->usage & GPU::TextureUsage::ShaderWrite))
                return 0;
            auto textureDesc = GPU::TextureDescriptor::texture2D(format, desc->width, desc->height, false);
            textureDesc.usage = desc->usage;
            // Private memory cannot be reached by the CPU, so the contents have to come from a
            // pass, a kernel or a copy.
            textureDesc.storageMode = GPU::StorageMode::Private;
            // Counted in the device's module account, which the persistent resources share.
            auto allocation = MetalResourceStorage::accountTransientTexture(scope->m_device, textureDesc);
            if (!allocation)
                return 0;
            // The handle's pointer aims at the texture but shares ownership of the allocation, so
            // a live handle keeps the whole accounted allocation and not just the texture. It
            // stays usable for this module call only.
            const uint64_t handle = scope->m_handles.add(Kind::TransientTexture, scope->m_owner,
                ModuleGpuLifetime::Frame, std::shared_ptr<GPU::Texture>(allocation, allocation->texture.get()));
            // Returning here drops the last reference to the allocation, and the scope's count has
            // not been raised yet.
            if (handle == 0)
                return 0;
            ++scope->m_transientTextures;
            // The memory stays counted until the GPU is done with the frame, whenever the module releases it.
            scope->m_commandBuffer->addCompletedHandler(
                [allocation = std::move(allocation)](GPU::CommandBuffer&) mutable { allocation.reset(); });
            return handle;
        });
    }

    static uint32_t releaseTransientTexture(const SVMetalFrameContext* context, uint64_t texture)
    {
        return hostCall([&]() -> uint32_t {
            // Requires no open encoder, so it yields null inside a pass; the lines below then
            // accept the same module call with an encoder of any kind.
            Scope* scope = encodeScope(context, EncoderKind::None);
            Scope* any = s_current;
            if (!scope && any && any->isEncode() && any->m_call == context)
                scope = any; // a release is harmless while an encoder is open
            // The kind must be exactly TransientTexture. A second release of the same handle fails
            // in the table, so the count below is lowered once per texture.
            if (!scope || !scope->m_handles.release(texture, Kind::TransientTexture, scope->m_owner))
                return 0;
            // Without this the recent cache would go on answering for the released handle and
            // would keep the texture referenced.
            forget(scope->m_recentTextures, texture);
            --scope->m_transientTextures;
            return 1;
        });
    }
};

const SVGpuTable* ModuleGpuTable::api()
{
    // Entries are matched to the struct's fields by position, so the order here must follow the
    // declaration of SVGpuTable. The table is static and constant, so each call returns the same
    // address.
    static const SVGpuTable table {
        sizeof(SVGpuTable),
        SV_GPU_TABLE_VERSION,
        &ModuleGpuCalls::createRenderPipeline,
        &ModuleGpuCalls::createComputePipeline,
        &ModuleGpuCalls::createSampler,
        &ModuleGpuCalls::createDepthState,
        &ModuleGpuCalls::beginRender,
        &ModuleGpuCalls::beginCompute,
        &ModuleGpuCalls::beginBlit,
        &ModuleGpuCalls::endEncoderCall,
        &ModuleGpuCalls::bindPipeline,
        &ModuleGpuCalls::bindDepthState,
        &ModuleGpuCalls::bindBuffer,
        &ModuleGpuCalls::bindTexture,
        &ModuleGpuCalls::bindSampler,
        &ModuleGpuCalls::setBytes,
        &ModuleGpuCalls::setViewport,
        &ModuleGpuCalls::setScissor,
        &ModuleGpuCalls::draw,
        &ModuleGpuCalls::drawIndexed,
        &ModuleGpuCalls::dispatch,
        &ModuleGpuCalls::copyBuffer,
        &ModuleGpuCalls::copyTexture,
        &ModuleGpuCalls::createTransientTexture,
        &ModuleGpuCalls::releaseTransientTexture,
    };
    return &table;
}

// For a create call. It has no command buffer and m_encode is false, so encoding functions are
// refused while it is current.
ModuleGpuTable::CallScope::CallScope(
    ModuleGpuHandles& handles, uint64_t owner, GPU::Device& device, const void* createInfo)
    : m_handles(handles)
    , m_owner(owner)
    , m_device(device)
    , m_call(createInfo)
    , m_encode(false)
    , m_previous(s_current)
{
    // The scope found before is kept in m_previous, so a module call made inside another one hides
    // the outer scope until it ends.
    s_current = this;
}

// For an encode call. The scope shares ownership of the command buffer, and the context pointer is
// what the module must pass back on each call.
ModuleGpuTable::CallScope::CallScope(ModuleGpuHandles& handles, uint64_t owner, GPU::Device& device,
    const void* context, std::shared_ptr<GPU::CommandBuffer> commandBuffer)
    : m_handles(handles)
    , m_owner(owner)
    , m_device(device)
    , m_call(context)
    , m_commandBuffer(std::move(commandBuffer))
    , m_encode(true)
    , m_previous(s_current)
{
    s_current = this;
}

ModuleGpuTable::CallScope::~CallScope()
{
    // The encoder is closed while the scope is still current and before the handles expire. Scopes
    // must end in the reverse order of their creation, on the thread that made them, or the wrong
    // one would become current.
    finish();
    m_handles.expireFrame(m_owner);
    s_current = m_previous;
}

ModuleGpuTable::CallScope* ModuleGpuTable::CallScope::current() { return s_current; }

uint64_t ModuleGpuTable::CallScope::frameCommandBuffer()
{
    // A create scope has no command buffer and so reports 0.
    if (!m_commandBuffer)
        return 0;
    return m_handles.add(Kind::CommandBuffer, m_owner, ModuleGpuLifetime::Frame, m_commandBuffer);
}

uint64_t ModuleGpuTable::CallScope::frameTexture(const std::shared_ptr<GPU::Texture>& texture)
{
    // A null texture needs no check, since add turns it into handle 0. The kind is Texture, so the
    // module can use it but not release it.
    return m_handles.add(Kind::Texture, m_owner, ModuleGpuLifetime::Frame, texture);
}

uint64_t ModuleGpuTable::CallScope::frameBuffer(
    const std::shared_ptr<GPU::Buffer>& buffer, uint64_t offset, uint64_t length)
{
    // The offset is tested first so the subtraction cannot wrap. In a buffer of 1024 bytes, offset
    // 1000 leaves room for at most 24.
    if (!buffer || length == 0 || offset > buffer->length() || length > buffer->length() - offset)
        return 0;
    // Ranges are taken from a shared block, which saves an allocation for each handle. A full
    // block is replaced and not reused, and handles made from it keep it alive.
    if (!m_rangeBlock || m_rangesUsed == m_rangeBlock->ranges.size()) {
        m_rangeBlock = std::make_shared<RangeBlock>();
        m_rangesUsed = 0;
    }
    ModuleGpuBufferRange& range = m_rangeBlock->ranges[m_rangesUsed++];
    range = {buffer, offset, length};
    // The pointer names one range but owns the block, so the range's address holds as long as its
    // handle. The buffers of a block are let go together, when the block itself dies.
    return m_handles.add(Kind::Buffer, m_owner, ModuleGpuLifetime::Frame,
        std::shared_ptr<ModuleGpuBufferRange>(m_rangeBlock, &range));
}

bool ModuleGpuTable::CallScope::finish()
{
    // Returns true when the module ended its own encoder, so a caller can notice one left open. A
    // second call finds nothing open and returns true, which lets the destructor call it again.
    if (!m_encoder)
        return true;
    // The encoder has to be ended here because the command buffer accepts no other encoder until
    // it is.
    ModuleGpuCalls::endEncoder(*this);
    return false;
}

} // namespace Solvarin
