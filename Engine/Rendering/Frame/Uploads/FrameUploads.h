#pragma once

// The frame slots' upload and instance buffers (Rendering/Frame/Uploads/FrameUploads.cpp).
#include "Rendering/GPU/GPUTypes.h"
#include "Rendering/Renderer.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace Solvarin {

struct FrameInstancing;
struct InstanceDataGPU;

namespace Math {
struct Matrix4x4;
}

/// Every frame slot's bone and instance buffers, the current frame's copies of its slot's bone buffers and
/// their cursors. Owned by the `Renderer` (`frameUploads()`); engine thread only.
class FrameUploads {
public:
    /// The two upload buffers of a frame slot that bone matrices go through.
    enum class UploadBufferKind : uint8_t { Skinning, PreviousBones };
    /// A reserved range: the buffer it lies in (kept alive by the slot until it grows again) and its offset.
    struct UploadRange {
        GPU::Buffer* buffer = nullptr;
        uint64_t offset = 0;
    };
    /// Where one skinned draw's bones lie: current bones for vertex buffer 3, previous bones for 6.
    struct SkinnedBoneRanges {
        UploadRange current;
        UploadRange previous;
    };

    /// New buffers come from `renderer`'s device.
    explicit FrameUploads(Renderer& renderer);

    /// Makes the upload buffers of `slot` (taken modulo `kFrameSlots`) current and rewinds both cursors.
    /// The frame driver calls it once per frame with the frame's slot before any pass places data.
    void beginFrame(uint32_t slot);
    /// The slot chosen by the last `beginFrame` (0 before the first).
    uint32_t getFrameSlot() const { return m_frameSlot; }
    /// Reserves `length` bytes in the current slot's buffer of that kind at the next 256-byte boundary,
    /// growing the buffer (and the slot's entry) when it is too small. False, with `offset` untouched, when
    /// no buffer of that size can be had (no device, or creation failed).
    bool allocateUploadRange(UploadBufferKind kind, uint64_t length, uint64_t& offset);
    /// Reserves room for `count` matrices and copies them in. Empty when nothing could be reserved or
    /// `count` is 0.
    std::optional<UploadRange> uploadBoneMatrices(
        UploadBufferKind kind, const Math::Matrix4x4* matrices, size_t count);
    /// Places one skinned draw's bones: the current matrices, and with `withPrevious` the previous ones
    /// (the current ones again when `previous` is empty or of another length). Empty when the current bones
    /// got no range: the draw must then be skipped, since its vertex shader would read an unbound buffer.
    /// A previous-bone range that cannot be had falls back to the current range (no motion for the draw).
    std::optional<SkinnedBoneRanges> placeSkinnedDrawBones(const std::vector<Math::Matrix4x4>& current,
        const std::vector<Math::Matrix4x4>& previous, bool withPrevious);
    /// The current frame's buffer of that kind (shared; empty before first use or after a failed growth).
    const GPU::Ref<GPU::Buffer>& currentUploadBuffer(UploadBufferKind kind) const;
    /// The buffer a slot keeps for that kind (null before first use or after a failed growth).
    GPU::Buffer* getUploadBuffer(uint32_t slot, UploadBufferKind kind) const;
    /// The capacity in bytes a slot keeps for that kind.
    uint64_t getUploadCapacity(uint32_t slot, UploadBufferKind kind) const;
    /// This frame's cursor of that kind: the end of the last range reserved.
    uint64_t getUploadCursor(UploadBufferKind kind) const;

    /// Places the frame's instance records in the instance buffer of `slot` (taken modulo `kFrameSlots`):
    /// a buffer missing or smaller than `neededBytes` is replaced by one of max(2 x capacity, needed) bytes,
    /// then every record is copied in and the shadow draws get the buffer. When the larger buffer cannot be
    /// made the slot keeps the one it has and the frame degrades: only the records that fit are copied, the
    /// batches and shadow draws are cut to them (empty ones dropped), and one "[Renderer]" line says so until
    /// a frame fits again. False, with the slot left without an instance buffer (capacity 0) and nothing
    /// copied, when the slot had no buffer to keep; true when nothing is needed.
    bool placeFrameInstances(FrameInstancing& instancing, uint32_t slot);
    /// The instance buffer a slot keeps (null before first use or after a failed growth).
    GPU::Buffer* getInstanceBuffer(uint32_t slot) const;
    /// Its capacity in bytes (0 without buffer).
    uint64_t getInstanceBufferCapacity(uint32_t slot) const;

    /// Drops every slot's upload and instance buffers and rewinds the cursors (renderer shutdown).
    void release();

private:
    /// The instancing stage recycles the records' storage.
    friend class RendererFrameStages;

    /// A buffer and the capacity in bytes it was made with.
    struct BufferEntry {
        std::shared_ptr<GPU::Buffer> buffer;
        uint64_t capacity = 0;
    };
    /// One frame slot's bone buffers.
    struct Slot {
        BufferEntry skinning;
        BufferEntry previousBones;
    };

    /// The entry of that kind in `slot`.
    static BufferEntry& entryOf(Slot& slot, UploadBufferKind kind);
    static const BufferEntry& entryOf(const Slot& slot, UploadBufferKind kind);

    Renderer& m_renderer;
    /// Indexed by frame slot.
    std::array<Slot, Renderer::kFrameSlots> m_slots {};
    /// The current frame's copy of its slot's entries.
    Slot m_current;
    /// This frame's cursors: the end of the last range reserved of each kind.
    uint64_t m_skinningCursor = 0;
    uint64_t m_previousBoneCursor = 0;
    uint32_t m_frameSlot = 0;
    /// Each slot's instance buffer.
    std::array<BufferEntry, Renderer::kFrameSlots> m_instanceBuffers {};
    /// Whether the line about a frame cut to its instance buffer was written (until a frame fits again).
    bool m_instanceTrimReported = false;
    /// The last frame's instance records once placed, kept for their storage (empty); made on first use.
    std::shared_ptr<std::vector<InstanceDataGPU>> m_instanceRecordStorage;
};

} // namespace Solvarin
