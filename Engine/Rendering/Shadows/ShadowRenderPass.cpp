/*
 * Builds the GPU objects that shadow drawing needs and hands out per-frame scratch memory from
 * buffers kept for four frame slots. `initialize` makes the textures, buffers and states, then the
 * pipeline table, and marks the pass usable when the essential ones exist; `shutdown` drops them
 * and resets the cached state. At the start of a frame `setFrameSlot` swaps in that slot's
 * buffers, after which the skinning and arena allocators hand out 256-byte aligned ranges and
 * replace a buffer that is too small. The slot's buffers are reused in place, so the GPU must have
 * finished the frame that last used the slot. The remaining methods look up pipelines, attach
 * timing samples, count draws, hash caster lists and clear single atlas tiles.
 */
#include "Rendering/Shadows/ShadowRenderPass.h"

#include "Core/Log.h"
#include "Rendering/GPU/Buffer.h"
#include "Rendering/GPU/CommandBuffer.h"
#include "Rendering/GPU/ComputePipelineState.h"
#include "Rendering/GPU/CounterSampleBuffer.h"
#include "Rendering/GPU/DepthStencilState.h"
#include "Rendering/GPU/Device.h"
#include "Rendering/GPU/Library.h"
#include "Rendering/GPU/RenderCommandEncoder.h"
#include "Rendering/GPU/RenderPipelineState.h"
#include "Rendering/GPU/SamplerState.h"
#include "Rendering/GPU/Texture.h"

#include <cstring>
#include <vector>

namespace Solvarin {

namespace {

// Indexed by `Kind`, so the order must stay Directional, Spot, Point, Area. The names become part
// of the shader function names that `buildPipelines` looks up.
constexpr const char* kKindNames[4] = {"dir", "spot", "point", "area"};

// Describes a depth texture that is both drawn into and sampled. The format must match the depth
// format in `makePipeline` and in the clear pipeline, or those pipelines cannot draw into it. A
// layer count of 0 or 1 gives a plain 2-D texture with one layer.
GPU::TextureDescriptor depthTarget(uint32_t size, uint32_t layers)
{
    GPU::TextureDescriptor desc;
    desc.textureType = layers > 1 ? GPU::TextureType::Type2DArray : GPU::TextureType::Type2D;
    desc.pixelFormat = GPU::PixelFormat::Depth16Unorm;
    desc.width = desc.height = size;
    desc.arrayLength = layers > 1 ? layers : 1;
    desc.usage = GPU::TextureUsage::ShaderRead | GPU::TextureUsage::RenderTarget;
    desc.storageMode = GPU::StorageMode::Private;
    return desc;
}

// Vertex input shared by the shadow pipelines; each attribute is given as format, byte offset and
// buffer index. The attribute numbers and strides must agree with the shader inputs and with the
// vertex data that is bound.
GPU::VertexDescriptor shadowVertexLayout(bool skinned, bool instanced, bool cutout)
{
    GPU::VertexDescriptor v;
    v.attributes[0] = {GPU::VertexFormat::Float3, 0, 0};
    v.attributes[5] = {GPU::VertexFormat::Float4, 64, 0};
    if (cutout)
        v.attributes[2] = {GPU::VertexFormat::Float2, 24, 0};
    // The last attribute starts at byte 64 and takes 16 bytes, which gives the 80-byte stride. The
    // stride stays the same without the cutout attribute, because the same mesh buffer is read
    // either way.
    v.layouts[0].stride = 80;
    // Skinning data comes from its own buffer 4: four 32-bit integers at byte 0 and four floats at
    // byte 16, 32 bytes per vertex.
    if (skinned) {
        v.attributes[7] = {GPU::VertexFormat::UInt4, 0, 4};
        v.attributes[8] = {GPU::VertexFormat::Float4, 16, 4};
        v.layouts[4].stride = 32;
    }
    if (instanced) {
        // The model matrix's four columns from the 144-byte instance records of buffer 2.
        for (uint32_t column = 0; column < 4; ++column)
            v.attributes[9 + column] = {GPU::VertexFormat::Float4, 16 * column, 2};
        // Advances one record per instance. The columns land in attributes 9 to 12 at offsets 0,
        // 16, 32 and 48; the other 80 bytes of a record are skipped by the stride.
        v.layouts[2] = {144, GPU::VertexStepFunction::PerInstance, 1};
    }
    return v;
}

} // namespace

ShadowRenderPass::~ShadowRenderPass()
{
    shutdown();
}

bool ShadowRenderPass::initialize(const GPU::Ref<GPU::Device>& device, uint32_t atlasSize,
    uint32_t layerCount, const GPU::Ref<GPU::Library>& library)
{
    // Cleared first, so that an early return leaves the pass unusable even when an earlier call
    // had succeeded. Objects made before the failure stay held until `shutdown` or the next call
    // replaces them.
    m_usable = false;
    m_device = device;
    m_atlasSize = atlasSize;
    m_atlasLayers = layerCount;
    if (!device)
        return false;

    m_atlasTexture = device->newTexture(depthTarget(atlasSize, layerCount));
    if (!m_atlasTexture) {
        Log::write(LogLevel::Error, "Failed to create shadow atlas texture");
        return false;
    }
    m_atlasTexture->setLabel("Shadow Atlas");
    m_insetAtlasTexture = device->newTexture(depthTarget(kInsetAtlasSize, 1));
    if (!m_insetAtlasTexture) {
        Log::write(LogLevel::Error, "Failed to create inset shadow atlas texture");
        return false;
    }
    m_insetAtlasTexture->setLabel("Inset Shadow Atlas");

    // Shared storage lets the CPU reach the bytes through `contents()`, which `setFrameSlot`
    // relies on to zero the buffer again each time its slot comes round.
    const std::vector<uint8_t> zeros(kInsetFrameBufferBytes, 0);
    for (auto& buffer : m_insetFrameBuffers) {
        buffer = device->newBuffer(zeros.data(), zeros.size(), GPU::ResourceOptions::StorageModeShared);
        if (!buffer) {
            Log::write(LogLevel::Error, "Failed to create inset shadow frame buffer");
            return false;
        }
    }
    m_currentInsetFrameBuffer = m_insetFrameBuffers[0];

    GPU::DepthStencilDescriptor depth;
    depth.depthCompareFunction = GPU::CompareFunction::LessEqual;
    depth.depthWriteEnabled = true;
    m_depthLessEqual = device->newDepthStencilState(depth);
    // Only the comparison changes; depth writes stay enabled from the first state, which
    // `clearAtlasTile` needs in order to overwrite whatever depth is there.
    depth.depthCompareFunction = GPU::CompareFunction::Always;
    m_depthAlways = device->newDepthStencilState(depth);

    GPU::SamplerDescriptor sampler;
    sampler.minFilter = sampler.magFilter = GPU::SamplerMinMagFilter::Linear;
    sampler.mipFilter = GPU::SamplerMipFilter::Linear;
    sampler.sAddressMode = sampler.tAddressMode = GPU::SamplerAddressMode::ClampToEdge;
    sampler.maxAnisotropy = 8;
    sampler.lodMinClamp = 0.0f;
    sampler.lodMaxClamp = 16.0f;
    m_shadowSampler.reset();
    m_shadowSampler = device->newSamplerState(sampler);

    buildPipelines(library);
    // Only the clear path and the four base pipelines decide usability. A skinned, instanced or
    // cutout pipeline or a compute kernel that failed to build leaves the pass usable, so users of
    // those must check for null or ask `hasInstanceKernels`.
    m_usable = m_depthAlways && m_clearPipeline && m_pipelines[Directional].base && m_pipelines[Spot].base
        && m_pipelines[Point].base && m_pipelines[Area].base;
    return m_usable;
}

// Safe to call repeatedly, since it only resets members. Beyond releasing objects it returns the
// bookkeeping to its starting state, so a later `initialize` cannot trust cache contents,
// capacities or offsets that belonged to released resources.
void ShadowRenderPass::shutdown()
{
    m_usable = false;
    m_currentInsetFrameBuffer.reset();
    for (auto& buffer : m_insetFrameBuffers)
        buffer.reset();
    m_atlasTexture.reset();
    m_insetAtlasTexture.reset();
    m_pointCubeTiers.clear();
    m_depthLessEqual.reset();
    m_depthAlways.reset();
    m_shadowSampler.reset();
    m_pipelines = {};
    m_clearPipeline.reset();
    m_cullKernel.reset();
    m_indirectKernel.reset();
    // Replacing the whole arena drops the current buffer, the per-slot references and the
    // capacities together. A capacity left behind without its buffer would distort the next growth
    // size in `reserveArena`.
    for (Arena* arena : {&m_cullArena, &m_countArena, &m_indirectArena})
        *arena = Arena {};
    for (auto& retired : m_retiredBuffers)
        retired.clear();
    m_skinningBuffer.reset();
    m_skinningCapacity = 0;
    m_skinningOffset = 0;
    m_slotSkinningBuffers = {};
    m_slotSkinningCapacity = {};
    m_cacheTexture = {};
    m_cacheSize = {};
    m_cacheValid = {};
    // With the caches gone no cascade has content to restore, so all four are marked for drawing.
    m_needsRender = {true, true, true, true};
    m_dynamicOverlay = {};
    m_cachedViewProj.fill(Math::Matrix4x4::Identity);
    m_lastViewProj.fill(Math::Matrix4x4::Identity);
    m_lastViewProjKnown = {};
    m_movingBefore = {};
    m_movingNow = {};
    m_cachedCasterHash = {};
    m_cacheGeneration = {};
    forgetHeldContent();
    m_timingStartPending = false;
    m_frameCounter = 0;
    m_casters = {};
    m_library.reset();
    m_device.reset();
}

// Builds one entry of the pipeline table, or logs the reason and returns null. An empty fragment
// name gives a depth-only pipeline without a fragment stage. `c0` and `c1` become boolean function
// constants 0 and 1 of the fragment function, and have no effect when there is no fragment.
// `m_device` must be set.
GPU::Ref<GPU::RenderPipelineState> ShadowRenderPass::makePipeline(const GPU::Ref<GPU::Library>& library,
    const std::string& vertex, const std::string& fragment, bool skinned, bool instanced, bool cutout, int c0,
    int c1)
{
    GPU::RenderPipelineDescriptor desc;
    desc.vertexFunction = library->newFunction(vertex);
    if (!desc.vertexFunction) {
        Log::write(LogLevel::Error, "ShadowRenderPass: missing shader " + vertex);
        return nullptr;
    }
    if (!fragment.empty()) {
        GPU::FunctionConstantValues constants;
        constants.setConstantValue(c0 != 0, 0);
        constants.setConstantValue(c1 != 0, 1);
        std::string error;
        desc.fragmentFunction = library->newFunction(fragment, constants, &error);
        if (!desc.fragmentFunction) {
            Log::write(LogLevel::Error,
                "ShadowRenderPass: missing shader " + fragment + (error.empty() ? "" : " (" + error + ")"));
            return nullptr;
        }
    }
    desc.vertexDescriptor = shadowVertexLayout(skinned, instanced, cutout);
    desc.depthAttachmentPixelFormat = GPU::PixelFormat::Depth16Unorm;
    desc.label = vertex + (fragment.empty() ? "" : "+" + fragment);
    std::string error;
    auto pipeline = m_device->newRenderPipelineState(desc, &error);
    if (!pipeline)
        Log::write(LogLevel::Error, "ShadowRenderPass: pipeline error " + error);
    return pipeline;
}

// Fills the pipeline table, the clear pipeline and the two compute kernels, using the given
// library or else the device's default one. A failed entry stays null and the remaining ones are
// still built; only a missing library stops everything. Names are put together from parts: kind
// Spot with suffix "_cutout" gives "shadow_spot_vertex_cutout".
void ShadowRenderPass::buildPipelines(const GPU::Ref<GPU::Library>& given)
{
    m_library = given ? given : (m_device ? m_device->newDefaultLibrary() : nullptr);
    if (!m_library) {
        Log::write(LogLevel::Error, "ShadowRenderPass: missing default Metal library");
        return;
    }
    const GPU::Ref<GPU::Library>& library = m_library;
    auto vertexName = [](int kind, const char* suffix) {
        return std::string("shadow_") + kKindNames[kind] + "_vertex" + suffix;
    };
    // Point lights have a cutout fragment function of their own; the other three kinds share one.
    auto fragmentName = [](int kind) {
        return std::string(kind == Point ? "shadow_point_fragment_cutout" : "shadow_alpha_fragment");
    };
    for (int k = 0; k < 4; ++k)
        m_pipelines[k].base = makePipeline(library, vertexName(k, ""), "", false, false, false, 0, 0);
    for (int k = 0; k < 4; ++k)
        m_pipelines[k].skinned
            = makePipeline(library, vertexName(k, "_skinned"), "", true, false, false, 0, 0);
    for (int k = 0; k < 4; ++k)
        m_pipelines[k].instanced
            = makePipeline(library, vertexName(k, "_instanced"), "", false, true, false, 0, 0);
    // Constants (c0, c1) in the order (0,0), (1,0), (0,1), (1,1); index c0 + 2 c1.
    for (int v = 0; v < 4; ++v)
        m_pipelines[Directional].cutout[v] = makePipeline(library, vertexName(Directional, "_cutout"),
            fragmentName(Directional), false, false, true, v & 1, v >> 1);
    // The other kinds get only the variant with both constants off, at index 0. Their entries 1 to
    // 3 stay null, so `pipeline` returns null when a cutout of such a kind is asked for with `c0`
    // or `c1` set.
    for (int k = 1; k < 4; ++k)
        m_pipelines[k].cutout[0]
            = makePipeline(library, vertexName(k, "_cutout"), fragmentName(k), false, false, true, 0, 0);
    for (int v = 0; v < 4; ++v)
        m_pipelines[Directional].cutoutSkinned[v]
            = makePipeline(library, vertexName(Directional, "_cutout_skinned"), fragmentName(Directional),
                true, false, true, v & 1, v >> 1);
    for (int k = 1; k < 4; ++k)
        m_pipelines[k].cutoutSkinned[0] = makePipeline(
            library, vertexName(k, "_cutout_skinned"), fragmentName(k), true, false, true, 0, 0);
    for (int v = 0; v < 4; ++v)
        m_pipelines[Directional].cutoutInstanced[v]
            = makePipeline(library, vertexName(Directional, "_cutout_instanced"), fragmentName(Directional),
                false, true, true, v & 1, v >> 1);
    for (int k = 1; k < 4; ++k)
        m_pipelines[k].cutoutInstanced[0] = makePipeline(
            library, vertexName(k, "_cutout_instanced"), fragmentName(k), false, true, true, 0, 0);

    // Has neither a vertex layout nor a fragment stage: `clearAtlasTile` draws three vertices
    // without binding a vertex buffer, and only depth is written.
    GPU::RenderPipelineDescriptor clear;
    clear.vertexFunction = library->newFunction("shadow_clear_vertex");
    if (!clear.vertexFunction) {
        Log::write(LogLevel::Error, "ShadowRenderPass: missing shader shadow_clear_vertex");
    } else {
        clear.depthAttachmentPixelFormat = GPU::PixelFormat::Depth16Unorm;
        clear.label = "shadow_clear_vertex";
        std::string error;
        m_clearPipeline = m_device->newRenderPipelineState(clear, &error);
        if (!m_clearPipeline)
            Log::write(LogLevel::Error, "ShadowRenderPass: clear pipeline error " + error);
    }

    auto cull = library->newFunction("instance_cull_shadow");
    auto indirect = library->newFunction("instance_build_indirect");
    // The two kernels work as a pair, so when either function is missing neither is built and
    // `hasInstanceKernels` stays false. This does not make `initialize` fail.
    if (!cull || !indirect) {
        Log::write(LogLevel::Error, "ShadowRenderPass: missing instance cull compute shaders");
        return;
    }
    std::string error;
    m_cullKernel = m_device->newComputePipelineState(cull, &error);
    if (!m_cullKernel)
        Log::write(LogLevel::Error, "ShadowRenderPass: instance cull compute error " + error);
    error.clear();
    m_indirectKernel = m_device->newComputePipelineState(indirect, &error);
    if (!m_indirectKernel)
        Log::write(LogLevel::Error, "ShadowRenderPass: instance indirect compute error " + error);
}

// Looks up a pipeline without building one; the result may be null and stays owned by the table.
// `skinned` wins when `instanced` is set too, and the constants matter only for cutouts. For
// example c0 = 0 and c1 = 1 give index 2, the same place where `buildPipelines` stored v = 2 (v &
// 1 = 0, v >> 1 = 1).
GPU::RenderPipelineState* ShadowRenderPass::pipeline(
    Kind kind, bool skinned, bool instanced, bool cutout, int c0, int c1) const
{
    const PipelineSet& set = m_pipelines[kind & 3];
    const int v = (c0 ? 1 : 0) + (c1 ? 2 : 0);
    if (cutout)
        return (skinned ? set.cutoutSkinned[v] : instanced ? set.cutoutInstanced[v] : set.cutout[v]).get();
    return (skinned ? set.skinned : instanced ? set.instanced : set.base).get();
}

void ShadowRenderPass::setFrameSlot(uint32_t slot)
{
    // The mask wraps any slot number into 0 to 3, so slot 5 uses the buffers of slot 1. It works
    // because `kFrameSlots` is a power of two.
    m_frameSlot = slot & 3;
    m_currentInsetFrameBuffer = m_insetFrameBuffers[m_frameSlot];
    // Zeroing removes the records of the frame that last used this slot, so a frame that writes
    // fewer of them, or none, leaves no stale ones behind.
    if (m_currentInsetFrameBuffer && m_currentInsetFrameBuffer->contents())
        std::memset(m_currentInsetFrameBuffer->contents(), 0, kInsetFrameBufferBytes);
    m_retiredBuffers[m_frameSlot].clear();
    m_skinningBuffer = m_slotSkinningBuffers[m_frameSlot];
    m_skinningCapacity = m_slotSkinningCapacity[m_frameSlot];
    // The buffers are kept and only the write position goes back to the start, so a slot that has
    // grown once serves later frames of the same size without allocating.
    for (Arena* arena : {&m_cullArena, &m_countArena, &m_indirectArena}) {
        arena->buffer = arena->slotBuffers[m_frameSlot];
        arena->capacity = arena->slotCapacity[m_frameSlot];
        arena->writeOffset = 0;
    }
}

void ShadowRenderPass::setGpuTiming(
    const GPU::Ref<GPU::CounterSampleBuffer>& buffer, uint32_t startIndex, uint32_t endIndex)
{
    m_counterSampleBuffer = buffer;
    m_startSampleIndex = startIndex;
    m_endSampleIndex = endIndex;
}

// Without a sample buffer this leaves the descriptor and the pending flag untouched. Otherwise the
// pending start sample is used up by the first pass that comes here, and later passes get the
// "don't sample" index unless forced. Each pass names the same end index, so the range reaches to
// the last pass that writes it.
void ShadowRenderPass::attachGpuTiming(GPU::RenderPassDescriptor& descriptor, bool forceStart)
{
    if (!m_counterSampleBuffer)
        return;
    constexpr uint32_t kDontSample = GPU::RenderPassSampleBufferAttachmentDescriptor::CounterDontSample;
    const uint32_t start = (forceStart || m_timingStartPending) ? m_startSampleIndex : kDontSample;
    m_timingStartPending = false;
    auto& attachment = descriptor.sampleBufferAttachments[0];
    attachment.sampleBuffer = m_counterSampleBuffer;
    attachment.startOfVertexSampleIndex = start;
    attachment.endOfVertexSampleIndex = kDontSample;
    attachment.startOfFragmentSampleIndex = kDontSample;
    attachment.endOfFragmentSampleIndex = m_endSampleIndex;
}

void ShadowRenderPass::setExtraHiddenEntities(std::unordered_set<std::string> entities)
{
    // Taken by value: the frame hands over the set it built (one UUID per automatically instanced renderer)
    // instead of a second copy of every string.
    m_extraHiddenEntities = std::move(entities);
}

// An instance count of 0 counts as one instance. For example 36 indices with 10 instances add one
// draw call and 12 * 10 = 120 triangles. A category outside 0 to 3, such as -1, adds to the totals
// only.
void ShadowRenderPass::recordDraw(uint32_t indexCount, uint32_t instanceCount, bool cutout, int category)
{
    const uint32_t t = std::max(instanceCount, 1u) * (indexCount / 3);
    m_stats.drawCalls += 1;
    m_stats.triangles += t;
    if (cutout) {
        m_stats.cutoutDrawCalls += 1;
        m_stats.cutoutTriangles += t;
    }
    if (category >= 0 && category < 4) {
        m_stats.categoryDrawCalls[category] += 1;
        m_stats.categoryTriangles[category] += t;
        if (cutout) {
            m_stats.categoryCutoutDrawCalls[category] += 1;
            m_stats.categoryCutoutTriangles[category] += t;
        }
    }
}

// Rounds the write position up to 256 before adding the request. With the position at 300, 1000
// bytes start at 512 and need 1512; a buffer of 1024 bytes is then replaced by one of max(1512,
// 2048) = 2048, and the slice starts at 0 in that new buffer. `offset` is written only on success
// and refers to the buffer current after the call, so fetch `m_skinningBuffer` afterwards.
bool ShadowRenderPass::allocateSkinningSlice(size_t bytes, size_t& offset)
{
    size_t aligned = (m_skinningOffset + 255) / 256 * 256;
    size_t need = aligned + bytes;
    if (!m_skinningBuffer || m_skinningCapacity < need) {
        const size_t length = m_skinningCapacity == 0 ? need : std::max(need, size_t(2) * m_skinningCapacity);
        m_skinningBuffer.reset();
        m_skinningBuffer
            = m_device && length > 0 ? m_device->newBuffer(length, GPU::ResourceOptions::StorageModeShared) : nullptr;
        if (!m_skinningBuffer) {
            // The slot's entries are cleared as well; otherwise the next `setFrameSlot` for this
            // slot would bring back the old buffer and its capacity.
            m_skinningCapacity = 0;
            m_slotSkinningBuffers[m_frameSlot].reset();
            m_slotSkinningCapacity[m_frameSlot] = 0;
            return false;
        }
        m_skinningBuffer->setLabel("Shadow skinning palettes");
        m_skinningCapacity = static_cast<uint32_t>(m_skinningBuffer->length());
        m_slotSkinningBuffers[m_frameSlot] = m_skinningBuffer;
        m_slotSkinningCapacity[m_frameSlot] = m_skinningCapacity;
        // The replacement buffer is empty, so the slice goes to its start and the need shrinks to
        // the request itself.
        aligned = 0;
        need = bytes;
    }
    if (m_skinningCapacity < need)
        return false;
    offset = aligned;
    m_skinningOffset = aligned + bytes;
    return true;
}

// Takes the next 256-byte aligned range of an arena, or moves to a larger buffer when the range
// does not fit. A request of 0 still takes 256 bytes, and 300 takes 512. When a full 4096-byte
// arena gets that request, the new buffer has max(4096, 2 * 4096) = 8192 bytes and the range
// starts at 0. On failure the arena and `offset` keep their values. Ranges handed out earlier stay
// in the previous buffer, so a caller must pair each offset with the buffer that was current when
// it was reserved.
bool ShadowRenderPass::reserveArena(Arena& arena, size_t bytes, size_t& offset, const char* label)
{
    const size_t size = (std::max<size_t>(bytes, 1) + 255) / 256 * 256;
    const size_t start = (arena.writeOffset + 255) / 256 * 256;
    // The two comparisons against `start` and `writeOffset` catch sums that wrapped round, which
    // would otherwise look as if they fit.
    if (arena.buffer && start >= arena.writeOffset && start + size >= start && start + size <= arena.capacity) {
        offset = start;
        arena.writeOffset = start + size;
        return true;
    }
    if (!m_device)
        return false;
    const size_t base = size > 4096 ? size : 4096;
    const size_t length = arena.capacity > 0 ? std::max(base, 2 * arena.capacity) : base;
    GPU::Ref<GPU::Buffer> buffer = m_device->newBuffer(length, GPU::ResourceOptions::StorageModeShared);
    if (!buffer)
        return false;
    buffer->setLabel(label);
    // The old buffer may still be read by this frame's earlier draws: kept until the slot comes round again.
    if (arena.buffer)
        m_retiredBuffers[m_frameSlot].push_back(arena.buffer);
    arena.buffer = buffer;
    arena.capacity = buffer->length();
    arena.slotBuffers[m_frameSlot] = buffer;
    arena.slotCapacity[m_frameSlot] = arena.capacity;
    offset = 0;
    arena.writeOffset = size;
    return true;
}

// Stops at the first arena that fails, leaving the later offsets unset. Space already taken in the
// earlier arenas is not given back until `setFrameSlot` rewinds them.
bool ShadowRenderPass::allocateInstanceScratch(size_t cullBytes, size_t countBytes, size_t indirectBytes,
    size_t& cullOffset, size_t& countOffset, size_t& indirectOffset)
{
    return reserveArena(m_cullArena, cullBytes, cullOffset, "Shadow instance cull arena")
        && reserveArena(m_countArena, countBytes, countOffset, "Shadow instance count arena")
        && reserveArena(m_indirectArena, indirectBytes, indirectOffset, "Shadow instance indirect arena");
}

// Mixes the indices one after another, so the same casters in another order normally give another
// hash. The length is folded in at the end, and an empty list returns the starting constant. Equal
// hashes make equal lists very likely but do not prove it.
uint64_t ShadowRenderPass::CasterListHash(const std::vector<uint32_t>& indices)
{
    uint64_t h = 0x14650fb0739d0383ull;
    for (uint32_t v : indices)
        h = (h ^ (uint64_t(v) + 0x9e3779b97f4a7c15ull)) * 0x100000001b3ull;
    return h ^ uint64_t(indices.size());
}

// Draws one triangle limited by the encoder's current viewport, which the caller must have set to
// the tile. Nothing is drawn or changed when the clear pipeline or the depth-always state is
// missing. The cull mode and pipeline are not put back, so the caller must set both before its
// next draw.
void ShadowRenderPass::clearAtlasTile(GPU::RenderCommandEncoder& encoder)
{
    if (!m_clearPipeline || !m_depthAlways)
        return;
    // Bias is turned off so that the cleared depth is written unshifted, and the depth-always
    // state lets it replace nearer depth left in the tile.
    encoder.setDepthBias(0.0f, 0.0f, 0.0f);
    encoder.setDepthStencilState(m_depthAlways);
    encoder.setCullMode(GPU::CullMode::None);
    encoder.setRenderPipelineState(m_clearPipeline);
    encoder.drawPrimitives(GPU::PrimitiveType::Triangle, 0, 3);
    // Puts back the comparison and the bias that caster draws use; without them the following
    // casters would overwrite each other regardless of depth.
    encoder.setDepthStencilState(m_depthLessEqual);
    encoder.setDepthBias(2.0f, 2.5f, 0.0f);
}

} // namespace Solvarin
