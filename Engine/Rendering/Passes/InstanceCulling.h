#pragma once

// GPU culling of the frame's instanced batches: the records the culling kernels read, the layout of the
// metadata buffer, the per-frame culling state and the per-slot buffers the renderer keeps. The stages that
// encode it are the renderer's frame stages (Rendering/Passes/InstanceCulling.cpp).
#include "Core/Math/Vector4.h"
#include "Rendering/GPU/GPUTypes.h"
#include "Rendering/Renderer.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace Solvarin {

namespace GPU {
class Buffer;
}

struct InstanceBatchGPU;

/// Instances one culling threadgroup handles.
constexpr uint32_t kInstanceCullGroupSize = 64;

/// One batch as the culling kernels read it (160 bytes, little-endian floats and u32).
struct InstanceCullParams {
    /// Inward frustum planes (a, b, c, d): left, right, bottom, top, near, far.
    float planes[6][4] {};
    float localBoundsCentre[3] {};
    /// 2 for batches of the billboard quad, which turns towards the camera.
    float boundsScale = 1.0f;
    float halfExtents[3] {};
    float windPadding = 0.0f;
    uint32_t sourceBase = 0;
    uint32_t outputBase = 0;
    uint32_t instanceCount = 0;
    uint32_t batchIndex = 0;
    float viewportSize[2] {};
    uint32_t hzbMipCount = 1;
    uint32_t zero = 0;
};
static_assert(sizeof(InstanceCullParams) == 160, "InstanceCullParams is read by the culling kernels");

/// One threadgroup's share: instances [firstInstance, firstInstance + 64) of one batch.
struct InstanceCullWorkItem {
    uint32_t batchIndex = 0;
    uint32_t firstInstance = 0;
};
static_assert(sizeof(InstanceCullWorkItem) == 8, "work items are 8 bytes");

/// Where the three sections of the metadata buffer start, and the bytes it must hold.
struct InstanceCullMetadataLayout {
    uint64_t workOffset = 0;
    uint64_t snapshotOffset = 0;
    uint64_t neededBytes = 0;
};

/// Params at 0, work items at the next multiple of 256, the counter snapshot (one u32 per batch) at the
/// multiple of 256 after them.
InstanceCullMetadataLayout ComputeInstanceCullLayout(size_t batchCount, size_t workItemCount);

/// The params of batch `batchIndex`; `planes` are the view's frustum planes without jitter.
InstanceCullParams MakeInstanceCullParams(const InstanceBatchGPU& batch, uint32_t batchIndex,
    const std::array<Math::Vector4, 6>& planes, uint32_t renderWidth, uint32_t renderHeight, uint32_t hzbMipCount);

/// One work item per started group of 64 instances of every batch, batches in order.
std::vector<InstanceCullWorkItem> BuildInstanceCullWorkItems(const std::vector<InstanceBatchGPU>& batches);

/// Sum of `count` counters, saturated at the largest u32.
uint32_t SumInstanceCounters(const uint32_t* counters, size_t count);

/// The culling state of one frame. The buffers are the frame slot's; `current` is the buffer the draws
/// read: the instance buffer, then the output of each phase in turn.
struct FrameCullingState {
    bool gpuCullingActive = false;
    /// The prepass may build the depth pyramid and run the occlusion phases.
    bool hzbPossible = false;
    /// The prepass was split around the early occlusion phase.
    bool occlusionSplit = false;
    GPU::Ref<GPU::Buffer> instanceBuffer;
    GPU::Ref<GPU::Buffer> visibleBuffer;
    GPU::Ref<GPU::Buffer> counterBuffer;
    GPU::Ref<GPU::Buffer> indirectBuffer;
    GPU::Ref<GPU::Buffer> metadataBuffer;
    GPU::Ref<GPU::Buffer> current;
    InstanceCullMetadataLayout layout;
    uint32_t batchCount = 0;
    uint32_t workItemCount = 0;
};

/// The per-slot buffers and texel views of GPU instance culling, kept between frames. Owned by the
/// `Renderer` (`instanceCulling()`); engine thread only.
class InstanceCulling {
public:
    /// The per-slot buffers of GPU instance culling.
    enum class BufferKind { Visible, Counters, Indirect, Metadata };
    /// The buffer a slot keeps (null before first use or after a failed growth).
    GPU::Buffer* getBuffer(uint32_t slot, BufferKind kind) const;
    /// Releases every slot's buffers and record views (shutdown); the next culled frame grows them again.
    void release() { m_slots = {}; }

    /// A buffer and the capacity in bytes it was made with.
    struct BufferEntry {
        GPU::Ref<GPU::Buffer> buffer;
        uint64_t capacity = 0;
    };
    /// One frame slot's buffers.
    struct Slot {
        BufferEntry visible, counters, indirect, metadata;
        /// Batches the slot's last culled frame counted.
        uint32_t lastBatchCount = 0;
        /// Texel views the culling kernels read records through: of the instance buffer and of the visible
        /// buffer, each kept while its buffer is the one in use.
        std::array<GPU::Ref<GPU::Texture>, 2> recordViews;
        /// The buffer a view could not be made of (too many texels for the device): not asked again.
        std::array<std::weak_ptr<GPU::Buffer>, 2> recordViewFailures;
    };

private:
    /// The culling stages grow and fill the slots.
    friend class RendererFrameStages;

    /// Indexed by frame slot.
    std::array<Slot, Renderer::kFrameSlots> m_slots {};
};

} // namespace Solvarin
