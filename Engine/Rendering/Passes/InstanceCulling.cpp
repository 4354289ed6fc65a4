// GPU culling of the frame's instanced batches: the frustum phase after the shadow pass, the two occlusion
// phases against the depth pyramid (run by the prepass), and the pyramid build.
#include "Rendering/Passes/InstanceCulling.h"
#include "Rendering/Frame/FrameStages.h"

#include "Core/SteadyClock.h"
#include "Rendering/Frame/FrameContext.h"
#include "Rendering/Frame/FrameDriver.h"
#include "Rendering/GPU/BlitCommandEncoder.h"
#include "Rendering/GPU/Buffer.h"
#include "Rendering/GPU/CommandBuffer.h"
#include "Rendering/GPU/ComputeCommandEncoder.h"
#include "Rendering/GPU/ComputePipelineState.h"
#include "Rendering/GPU/Device.h"
#include "Rendering/GPU/Texture.h"
#include "Rendering/Materials/Material.h"
#include "Rendering/Meshes/Mesh.h"
#include "Rendering/Pipelines/RendererPipelines.h"
#include "Rendering/Renderer.h"
#include "Rendering/Visibility/FrameInstancing.h"
#include "Scene/Scene.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>

namespace Solvarin {

namespace {

// Rounds up with integer division, so the alignment need not be a power of two but must not be
// zero. With 256, a value of 300 becomes 555 / 256 * 256 = 512, while 512 itself stays 512.
uint64_t alignUp(uint64_t value, uint64_t alignment)
{
    return (value + alignment - 1) / alignment * alignment;
}

// Replaces a buffer smaller than `needed` by one of max(needed, 2 x capacity); false (entry empty) when that
// fails.
bool growCullBuffer(GPU::Device* device, InstanceCulling::BufferEntry& entry, uint64_t needed)
{
    // A buffer that is large enough is kept as it is, so an entry never shrinks between frames.
    if (entry.buffer && entry.capacity >= needed)
        return true;
    // Doubling keeps a slowly growing scene from reallocating every frame: a capacity of 65536 and
    // a need of 70000 give 131072. An empty entry has capacity 0 and gets exactly what is needed.
    const uint64_t grown = std::max(needed, entry.capacity * 2);
    // The old contents are not carried over, so callers must write the buffer again after a
    // growth. Clearing the capacity along with the buffer means that a failed allocation is tried
    // again on the next call.
    entry.buffer.reset();
    entry.capacity = 0;
    if (device)
        entry.buffer = device->newBuffer(static_cast<size_t>(grown), GPU::ResourceOptions::StorageModeShared);
    // The capacity is taken from the buffer's real length and not from the request, so later
    // comparisons match what was allocated.
    if (entry.buffer)
        entry.capacity = entry.buffer->length();
    return entry.buffer != nullptr;
}

// The slot's texel view of `records` (RGBA32Uint, the whole buffer); null when none can be made.
const GPU::Ref<GPU::Texture>& instanceRecordView(
    InstanceCulling::Slot& slot, const GPU::Ref<GPU::Buffer>& records, bool visible)
{
    // Role 0 is the instance buffer and role 1 the visible buffer. Each has its own view, so
    // phases that alternate between the two do not rebuild a view every time.
    const size_t role = visible ? 1 : 0;
    GPU::Ref<GPU::Texture>& view = slot.recordViews[role];
    if (view && view->buffer() == records)
        return view;
    // A view keeps its buffer alive: the old one goes before the new one is made.
    view.reset();
    // An expired weak pointer locks to null and so never equals a live buffer. A replacement
    // buffer therefore gets its own attempt, and only the very buffer that was refused is skipped.
    if (!records || slot.recordViewFailures[role].lock() == records)
        return view;
    // One RGBA32Uint texel covers 16 bytes; a tail shorter than that is left out of the view. The
    // clamp keeps the cast to 32 bits from wrapping.
    const uint32_t texels = static_cast<uint32_t>(std::min<size_t>(records->length() / 16, UINT32_MAX));
    view = records->newTexture(GPU::TextureDescriptor::textureBuffer(
                                   GPU::PixelFormat::RGBA32Uint, texels, GPU::TextureUsage::ShaderRead),
        0, 0);
    // The refusal is logged once; the frames go the CPU path until the buffer is replaced.
    slot.recordViewFailures[role] = view ? std::weak_ptr<GPU::Buffer>() : std::weak_ptr<GPU::Buffer>(records);
    return view;
}

} // namespace

// For 3 batches and 10 work items the params take 480 bytes, so work starts at 512; its 80 bytes
// end at 592, so the snapshot starts at 768, and 780 bytes are needed in all. The CPU writes and
// the kernel bindings both take their offsets from this result, so they cannot drift apart.
InstanceCullMetadataLayout ComputeInstanceCullLayout(size_t batchCount, size_t workItemCount)
{
    InstanceCullMetadataLayout layout;
    layout.workOffset = alignUp(uint64_t(batchCount) * sizeof(InstanceCullParams), 256);
    layout.snapshotOffset = alignUp(layout.workOffset + uint64_t(workItemCount) * sizeof(InstanceCullWorkItem), 256);
    layout.neededBytes = layout.snapshotOffset + uint64_t(batchCount) * 4;
    return layout;
}

InstanceCullParams MakeInstanceCullParams(const InstanceBatchGPU& batch, uint32_t batchIndex,
    const std::array<Math::Vector4, 6>& planes, uint32_t renderWidth, uint32_t renderHeight, uint32_t hzbMipCount)
{
    InstanceCullParams params;
    for (size_t p = 0; p < 6; ++p) {
        params.planes[p][0] = planes[p].x;
        params.planes[p][1] = planes[p].y;
        params.planes[p][2] = planes[p].z;
        params.planes[p][3] = planes[p].w;
    }
    params.localBoundsCentre[0] = batch.localBoundsCenter.x;
    params.localBoundsCentre[1] = batch.localBoundsCenter.y;
    params.localBoundsCentre[2] = batch.localBoundsCenter.z;
    params.boundsScale = batch.isBillboard ? 2.0f : 1.0f;
    // The floor of 0.001 keeps a flat mesh, such as a quad with zero depth, from having a box
    // without thickness, and the absolute value makes a negative size harmless.
    params.halfExtents[0] = std::max(std::fabs(batch.localBoundsSize.x) * 0.5f, 0.001f);
    params.halfExtents[1] = std::max(std::fabs(batch.localBoundsSize.y) * 0.5f, 0.001f);
    params.halfExtents[2] = std::max(std::fabs(batch.localBoundsSize.z) * 0.5f, 0.001f);
    const Material* material = batch.material.get();
    // The padding widens the bounds for vertices that wind moves. A strength of 0.4 with a gust of
    // 0.2 gives 0.9; a negative gust counts as zero, and without wind the padding keeps its
    // default of 0.
    if (material && material->windEnabled && material->windStrength > 0.0001f)
        params.windPadding = (material->windStrength + std::max(material->windGust, 0.0f)) * 1.5f;
    params.sourceBase = batch.firstInstance;
    params.outputBase = batch.outputBase;
    params.instanceCount = batch.instanceCount;
    params.batchIndex = batchIndex;
    params.viewportSize[0] = static_cast<float>(renderWidth);
    params.viewportSize[1] = static_cast<float>(renderHeight);
    // The kernels are told of at least one level even when no pyramid exists.
    params.hzbMipCount = std::max(hzbMipCount, 1u);
    return params;
}

// A batch of 130 instances yields items starting at 0, 64 and 128; the last covers only two
// instances, which the kernel can tell from the batch's instance count. An empty batch yields
// none, though its index stays taken, so batch indices still match the params array.
std::vector<InstanceCullWorkItem> BuildInstanceCullWorkItems(const std::vector<InstanceBatchGPU>& batches)
{
    std::vector<InstanceCullWorkItem> items;
    for (size_t b = 0; b < batches.size(); ++b)
        for (uint32_t first = 0; first < batches[b].instanceCount; first += kInstanceCullGroupSize)
            items.push_back({static_cast<uint32_t>(b), first});
    return items;
}

// Clamping after each addition keeps the running sum within 32 bits, so the 64-bit addition cannot
// overflow however many counters there are.
uint32_t SumInstanceCounters(const uint32_t* counters, size_t count)
{
    uint64_t sum = 0;
    for (size_t i = 0; i < count; ++i)
        sum = std::min<uint64_t>(sum + counters[i], std::numeric_limits<uint32_t>::max());
    return static_cast<uint32_t>(sum);
}

InstanceCulling& Renderer::instanceCulling()
{
    return m_instanceCulling.get();
}

// The slot number wraps around, so a running frame number works as well as a slot index. The
// default branch serves Metadata.
GPU::Buffer* InstanceCulling::getBuffer(uint32_t slot, BufferKind kind) const
{
    const Slot& entries = m_slots[slot % Renderer::kFrameSlots];
    switch (kind) {
    case BufferKind::Visible:
        return entries.visible.buffer.get();
    case BufferKind::Counters:
        return entries.counters.buffer.get();
    case BufferKind::Indirect:
        return entries.indirect.buffer.get();
    default:
        return entries.metadata.buffer.get();
    }
}

// Uploads the batch params and work items, prepares the slot's buffers and encodes the first
// culling phase. An early return leaves `gpuCullingActive` false and the direct draws untouched,
// so the batches are then drawn unculled from the instance buffer.
void RendererFrameStages::encodeInstanceFrustumCulling(Renderer& self, FrameContext& frame)
{
    FrameCullingState& culling = frame.culling;
    FrameInstancing& instancing = frame.instancing;
    culling = FrameCullingState {};
    // Set before any early return, so that the draws have a buffer to read even when culling does
    // not run.
    culling.instanceBuffer = instancing.instanceBuffer;
    culling.current = instancing.instanceBuffer;
    // Without a readable count from an earlier frame, everything submitted is reported as visible.
    self.frameDriver().frameStatistics().instanceVisible = self.frameDriver().frameStatistics().instanceInput;

    const BuiltinPipelines& p = self.pipelines().builtin();
    uint64_t total = 0;
    for (const InstanceBatchGPU& batch : instancing.batches)
        total += batch.instanceCount;
    if (frame.options.authoringView || !p.instanceCullPipeline || !p.instanceBuildIndirectPipeline || total == 0
        || !instancing.instanceBuffer)
        return;
    const auto start = std::chrono::steady_clock::now();
    InstanceCulling::Slot& slot = self.m_instanceCulling->m_slots[frame.slot % Renderer::kFrameSlots];

    // Parameters and work items.
    const uint32_t batchCount = static_cast<uint32_t>(instancing.batches.size());
    const std::vector<InstanceCullWorkItem> work = BuildInstanceCullWorkItems(instancing.batches);
    const InstanceCullMetadataLayout layout = ComputeInstanceCullLayout(batchCount, work.size());
    const uint32_t mips = std::max<uint32_t>(self.m_targets.live().hzbMipCount, 1);
    // The metadata buffer starts at 64 KiB or more, so small changes in the batch count do not
    // reallocate it. It is written through its mapped contents, so an unmapped buffer also ends
    // the attempt.
    if (work.empty()
        || !growCullBuffer(self.m_device.get(), slot.metadata, std::max<uint64_t>(layout.neededBytes, 65536))
        || !slot.metadata.buffer->contents())
        return;
    auto* metadata = static_cast<uint8_t*>(slot.metadata.buffer->contents());
    // A batch's params sit at its own index, which is the index the work items carry.
    for (uint32_t b = 0; b < batchCount; ++b) {
        const InstanceCullParams params = MakeInstanceCullParams(
            instancing.batches[b], b, frame.frustumPlanes, frame.renderWidth, frame.renderHeight, mips);
        std::memcpy(metadata + size_t(b) * sizeof(InstanceCullParams), &params, sizeof(params));
    }
    std::memcpy(metadata + layout.workOffset, work.data(), work.size() * sizeof(InstanceCullWorkItem));
    // Set ahead of the dispatch below and taken back if that dispatch fails.
    culling.gpuCullingActive = true;
    culling.metadataBuffer = slot.metadata.buffer;
    culling.layout = layout;
    culling.batchCount = batchCount;
    culling.workItemCount = static_cast<uint32_t>(work.size());

    // The counters still hold what the last frame of this slot culled.
    if (slot.counters.buffer && slot.counters.buffer->contents() && slot.lastBatchCount > 0) {
        // This must happen before the counters may be replaced by a larger buffer below and before
        // the new dispatch clears them. The figure therefore belongs to an earlier frame and
        // counts what its last phase kept. The minimum keeps the read inside the buffer.
        const size_t entries = std::min<size_t>(slot.lastBatchCount, slot.counters.capacity / 4);
        self.frameDriver().frameStatistics().instanceVisible
            = SumInstanceCounters(static_cast<const uint32_t*>(slot.counters.buffer->contents()), entries);
    }

    uint64_t entryCount = std::max<uint64_t>(batchCount, 64);
    // Portal visibility may bring cells' batches in and out between frames: keep room for twice the entities.
    if (frame.gather.portalActive() && frame.scene)
        entryCount = std::max<uint64_t>(entryCount, 2 * uint64_t(frame.scene->getEntities().size()));
    // The results of these growths are not tested here: a failed one leaves a null buffer, which
    // `dispatchInstanceCulling` rejects, and the frame falls back to direct draws.
    growCullBuffer(self.m_device.get(), slot.visible,
        std::max<uint64_t>(instancing.viewInstanceBytes, total * kInstanceRecordBytes));
    growCullBuffer(self.m_device.get(), slot.counters, entryCount * 4);
    // An indirect record is five 32-bit values, hence 20 bytes per batch.
    growCullBuffer(self.m_device.get(), slot.indirect, entryCount * 20);
    culling.visibleBuffer = slot.visible.buffer;
    culling.counterBuffer = slot.counters.buffer;
    culling.indirectBuffer = slot.indirect.buffer;
    if (culling.indirectBuffer && culling.indirectBuffer->contents()) {
        auto* arguments = static_cast<uint8_t*>(culling.indirectBuffer->contents());
        for (uint32_t b = 0; b < batchCount; ++b) {
            // The CPU knows only the index count, so the other four fields start at zero. A batch
            // without a mesh gets an index count of zero and draws nothing.
            const Mesh* mesh = instancing.batches[b].drawMesh;
            const uint32_t record[5] = {mesh ? static_cast<uint32_t>(mesh->indices.size()) : 0u, 0, 0, 0, 0};
            std::memcpy(arguments + size_t(b) * 20, record, sizeof(record));
        }
    }

    if (dispatchInstanceCulling(self, frame, p.instanceCullPipeline, false, false)) {
        // Recorded only after a successful dispatch, because it tells the next use of this slot
        // how many counters hold real values.
        slot.lastBatchCount = batchCount;
        // The culled batches are drawn indirectly; the direct draws stay only as the fallback.
        instancing.draws.clear();
    } else {
        // A dispatch can fail after part of it was encoded, so the state is put back explicitly
        // and the direct draws are made anew from the batches.
        culling.gpuCullingActive = false;
        culling.current = instancing.instanceBuffer;
        instancing.draws = MakeInstancedDraws(instancing.batches);
    }
    self.frameDriver().frameStatistics().hzbCullingMs += millisecondsSince(start);
}

// Encodes one phase: counter reset, culling, then indirect arguments. Input and output alternate
// between two buffers: the frustum phase reads the instance buffer and writes the visible one, the
// next phase goes the other way, and a third returns to the visible buffer. The return value is
// false when a needed object is missing, and `current` is then unchanged.
bool RendererFrameStages::dispatchInstanceCulling(Renderer& self, FrameContext& frame,
    const GPU::Ref<GPU::ComputePipelineState>& pipeline, bool hzb, bool early)
{
    FrameCullingState& culling = frame.culling;
    if (!pipeline || !culling.visibleBuffer || !culling.counterBuffer || !culling.indirectBuffer
        || !culling.metadataBuffer || culling.workItemCount == 0 || !culling.current || !frame.commandBuffer)
        return false;
    const GPU::Ref<GPU::Buffer> input = culling.current;
    const GPU::Ref<GPU::Buffer> output
        = input == culling.instanceBuffer ? culling.visibleBuffer : culling.instanceBuffer;
    if (!output)
        return false;
    // The kernels read the input records through a texel view; without one the phase cannot run.
    const GPU::Ref<GPU::Texture>& inputRecords
        = instanceRecordView(self.m_instanceCulling->m_slots[frame.slot % Renderer::kFrameSlots], input,
            input != culling.instanceBuffer);
    if (!inputRecords)
        return false;
    const size_t counterBytes = size_t(culling.batchCount) * 4;

    GPU::BlitCommandEncoder* blit = frame.commandBuffer->blitCommandEncoder();
    if (!blit)
        return false;
    blit->setLabel("Instance Culling Counter Reset");
    // The copy must precede the fill, since it saves the previous phase's counts, which the
    // occlusion kernel gets at index 6 and which the fill would erase.
    if (hzb && counterBytes > 0)
        blit->copyFromBuffer(
            culling.counterBuffer, 0, culling.metadataBuffer, static_cast<size_t>(culling.layout.snapshotOffset),
            counterBytes);
    // Otherwise the phase would start from the counts of the previous phase or of an earlier
    // frame.
    if (counterBytes > 0)
        blit->fillBuffer(culling.counterBuffer, {0, counterBytes}, 0);
    blit->endEncoding();

    GPU::ComputeCommandEncoder* cull = frame.commandBuffer->computeCommandEncoder();
    if (!cull)
        return false;
    cull->setLabel(!hzb ? "Instance Frustum Culling" : early ? "Early Instance HZB Culling" : "Instance HZB Culling");
    cull->setComputePipelineState(pipeline);
    cull->setBuffer(input, 0, 0);
    cull->setTexture(inputRecords, 1);
    cull->setBuffer(output, 0, 1);
    cull->setBuffer(culling.counterBuffer, 0, 2);
    cull->setBuffer(culling.metadataBuffer, 0, 3);
    cull->setBuffer(culling.metadataBuffer, static_cast<size_t>(culling.layout.workOffset), 5);
    const RenderTargetState& targets = self.m_targets.live();
    // Only the occlusion phases bind the pyramid, the camera block and the snapshot.
    if (hzb && targets.hzbTexture) {
        cull->setTexture(targets.hzbTexture, 0);
        if (self.m_cameraUniformBuffer)
            cull->setBuffer(self.m_cameraUniformBuffer, 0, 4);
        cull->setBuffer(culling.metadataBuffer, static_cast<size_t>(culling.layout.snapshotOffset), 6);
    }
    // This call counts threadgroups, one per work item, whereas the argument dispatch below counts
    // threads, one per batch.
    cull->dispatchThreadgroups({culling.workItemCount, 1, 1}, {kInstanceCullGroupSize, 1, 1});
    cull->endEncoding();

    GPU::ComputeCommandEncoder* arguments = frame.commandBuffer->computeCommandEncoder();
    if (!arguments)
        return false;
    arguments->setLabel("Instance Indirect Arguments");
    arguments->setComputePipelineState(self.pipelines().builtin().instanceBuildIndirectPipeline);
    arguments->setBuffer(culling.counterBuffer, 0, 0);
    arguments->setBuffer(culling.indirectBuffer, 0, 1);
    const uint32_t count[4] = {culling.batchCount, 0, 0, 0};
    arguments->setBytes(count, sizeof(count), 2);
    if (culling.batchCount > 0)
        arguments->dispatchThreads({culling.batchCount, 1, 1}, {kInstanceCullGroupSize, 1, 1});
    arguments->endEncoding();

    // Switched only once all three steps are encoded, so the draws never follow a phase that
    // stopped halfway.
    culling.current = output;
    return true;
}

// Fills level 0 from the depth texture and each further level from the one before it, so the
// result reflects only the depth drawn up to this point in the command buffer.
void RendererFrameStages::buildDepthPyramid(Renderer& self, FrameContext& frame)
{
    const RenderTargetState& targets = self.m_targets.live();
    const BuiltinPipelines& p = self.pipelines().builtin();
    if (!frame.commandBuffer || !p.hzbInitPipeline || !targets.depthTexture || targets.hzbMipViews.empty()
        || !targets.hzbMipViews[0])
        return;
    // Gives a thread count rounded up to whole 8 x 8 groups, not a number of groups: 45 becomes
    // 48, and 0 is treated as 1 and becomes 8. Some threads may thus lie beyond the level's edge.
    const auto groups = [](uint32_t size) { return (std::max(size, 1u) + 7) / 8 * 8; };
    GPU::ComputeCommandEncoder* init = frame.commandBuffer->computeCommandEncoder();
    if (!init)
        return;
    init->setLabel("HZB Initialize");
    init->setComputePipelineState(p.hzbInitPipeline);
    init->setTexture(targets.depthTexture, 0);
    init->setTexture(targets.hzbMipViews[0], 1);
    // Point sampling is preferred because it returns stored depths unblended; the linear sampler
    // is used only when the point sampler is missing.
    const auto& sampler = self.m_defaults.pointClampSamplerRef() ? self.m_defaults.pointClampSamplerRef()
                                                                 : self.m_defaults.linearClampSamplerRef();
    if (sampler)
        init->setSamplerState(sampler, 0);
    const GPU::Ref<GPU::Texture>& level0 = targets.hzbMipViews[0];
    init->dispatchThreads({groups(level0->width()), groups(level0->height()), 1}, {8, 8, 1});
    init->endEncoding();
    // Set once level 0 is encoded, so it does not promise that the smaller levels were filled.
    frame.depthPyramidBuilt = true;
    if (targets.hzbMipViews.size() < 2 || !p.hzbDownsamplePipeline)
        return;
    // The order matters, as each level reads what the previous step wrote.
    for (size_t level = 1; level < targets.hzbMipViews.size(); ++level) {
        const GPU::Ref<GPU::Texture>& source = targets.hzbMipViews[level - 1];
        const GPU::Ref<GPU::Texture>& destination = targets.hzbMipViews[level];
        // A missing view skips two steps: the one that would write it and the one that would read
        // it.
        if (!source || !destination)
            continue;
        GPU::ComputeCommandEncoder* down = frame.commandBuffer->computeCommandEncoder();
        if (!down)
            return;
        down->setLabel("HZB Downsample");
        down->setComputePipelineState(p.hzbDownsamplePipeline);
        down->setTexture(source, 0);
        down->setTexture(destination, 1);
        down->dispatchThreads({groups(destination->width()), groups(destination->height()), 1}, {8, 8, 1});
        down->endEncoding();
    }
}

// The pyramid has to be encoded before the culling that tests against it. The time added is what
// the CPU spends encoding, not GPU time, and it accumulates with the frustum phase and any other
// occlusion phase of the frame.
void RendererFrameStages::runInstanceOcclusionPhase(Renderer& self, FrameContext& frame, bool early)
{
    const auto start = std::chrono::steady_clock::now();
    buildDepthPyramid(self, frame);
    dispatchInstanceCulling(self, frame, self.pipelines().builtin().instanceCullHzbPipeline, true, early);
    self.frameDriver().frameStatistics().hzbCullingMs += millisecondsSince(start);
}

} // namespace Solvarin
