#pragma once

// GPU memory for the render extensions of game modules, frame by frame: the resource services table, the
// thread-local encode scope that binds every slot to the frame being encoded, and per-device pools of
// shared-storage pages that one frame leases and gives back when its command buffer completes.
#include "Modules/SDK/SolvarinModule.h"
#include "Rendering/GPU/GPUTypes.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

struct SVMetalBufferSlice;
struct SVMetalFrameContext;
struct SVRenderPacket;
struct SVMetalResourceServices;

namespace Solvarin {

namespace GPU {
class Buffer;
class CommandBuffer;
class Device;
class Texture;
} // namespace GPU

namespace MetalResourceStorage {
struct Allocation;
class Owner;
} // namespace MetalResourceStorage

namespace MetalFrameResources {

/// Per-frame limits of the transient memory and of what one frame keeps alive.
constexpr uint64_t kMaxReservation = 16u << 20;
constexpr uint64_t kMaxLeaseBytes = 16u << 20;
constexpr uint32_t kMaxReservations = 4096;
constexpr uint64_t kPageBytes = 256u << 10;
constexpr uint64_t kMaxPoolBytes = 128u << 20;
constexpr uint32_t kMaxPinned = 4096;
constexpr uint32_t kMaxSampledTextures = 256;
constexpr uint64_t kMaxSampledBytes = 128u << 20;
/// Contexts shorter than this carry no render-packet array.
constexpr uint32_t kMinPacketContextSize = 164;

/// Names the GPU objects a slot hands to the module: handles of the GPU table owned by the calling
/// instance and valid until the call ends. Installed by the extension framework for each call; without
/// one a slot that must answer an object fails.
class HandleIssuer {
public:
    virtual ~HandleIssuer() = default;
    /// A handle for `length` bytes of `buffer` from `offset`, which binds and copies must stay inside; 0 when
    /// the table is full or the buffer is null.
    virtual uint64_t bufferHandle(const GPU::Ref<GPU::Buffer>& buffer, uint64_t offset, uint64_t length) = 0;
    virtual uint64_t textureHandle(const GPU::Ref<GPU::Texture>& texture) = 0;
};

/// The engine-side objects of the frame being encoded; the context only names them by handle. Members left
/// null are taken from the GPU table's call scope of the same context when one is current: its command
/// buffer, its handle table (frame handles of the calling instance) and the targets the context names.
struct FrameObjects {
    /// Where every slot encodes its GPU work; outlives the scope.
    GPU::CommandBuffer* commandBuffer = nullptr;
    /// The frame's own targets, which may not be sampled as engine textures.
    const GPU::Texture* colorTexture = nullptr;
    const GPU::Texture* depthTexture = nullptr;
    /// Borrowed for the scope.
    HandleIssuer* handles = nullptr;
};

class Pool;

/// One frame encode's transient pages and the allocations and engine textures it keeps alive until the
/// frame's command buffer completes. Used by the encoding thread; finished once, possibly on the GPU
/// layer's completion thread.
class Lease {
public:
    explicit Lease(std::shared_ptr<Pool> pool);
    /// Finishes first when still unfinished.
    ~Lease();
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;

    /// Bump-allocates `length` bytes at `alignment` (a power of two) from the lease's last page, else from
    /// a whole page of the pool (best fit, or new). False with `out` cleared when finished, over 16 MiB or
    /// 4096 reservations, or when the pool cannot make room. `out` names the page buffer by a 0 handle;
    /// `page` receives the page's buffer.
    bool reserve(
        uint64_t length, uint64_t alignment, SVMetalBufferSlice& out, GPU::Ref<GPU::Buffer>* page = nullptr);
    /// `reserve`, then copies `length` bytes of `data` into the reservation. The page's buffer, or null
    /// when refused; the reference lasts until the next reservation.
    const GPU::Ref<GPU::Buffer>* stage(
        const void* data, uint64_t length, uint64_t alignment, SVMetalBufferSlice& out)
    {
        // A frame stages thousands of small blocks: the last page's room is checked here, without a call.
        if (data && powerOfTwo(alignment) && m_cursor.fits(length, alignment)) {
            const uint64_t offset = m_cursor.advance(length, alignment);
            out.buffer = 0;
            out.offset = offset;
            out.length = length;
            std::memcpy(m_cursor.contents + offset, data, length);
            return m_cursor.buffer;
        }
        return stageOnNewPage(data, length, alignment, out);
    }

    /// The last page's room and the lease's counters in one cache line, with the handle one call scope
    /// got for that page: a reservation from the page reads nothing else.
    struct alignas(64) Cursor {
        uint64_t used = 0;
        /// 0 without a page and once finished.
        uint64_t capacity = 0;
        uint8_t* contents = nullptr;
        uint64_t reservedBytes = 0;
        /// The scope (by its serial, 0 for none) that named the page by `pageHandle`.
        uint64_t handleScope = 0;
        uint64_t pageHandle = 0;
        const GPU::Ref<GPU::Buffer>* buffer = nullptr;
        uint32_t reservations = 0;

        /// Room for `length` (not 0) bytes at `alignment` (a power of two) on the page, within the caps.
        bool fits(uint64_t length, uint64_t alignment) const
        {
            const uint64_t offset = (used + alignment - 1) & ~(alignment - 1);
            return length != 0 && offset <= capacity && length <= capacity - offset
                && reservations < kMaxReservations && reservedBytes + length <= kMaxLeaseBytes;
        }
        /// Takes what `fits` allowed; the reservation's offset.
        uint64_t advance(uint64_t length, uint64_t alignment)
        {
            const uint64_t offset = (used + alignment - 1) & ~(alignment - 1);
            used = offset + length;
            ++reservations;
            reservedBytes += length;
            return offset;
        }
    };
    static_assert(sizeof(Cursor) == 64);
    /// The cursor of the transient slot's inline path (encoding thread).
    Cursor& cursor() { return m_cursor; }

    /// CPU address of a reservation made by `reserve` (valid until the lease finishes).
    uint8_t* contents(const GPU::Ref<GPU::Buffer>& page, uint64_t offset) const;
    /// The buffer of the page reserved from last (null without one).
    const GPU::Buffer* lastPage() const { return m_cursor.buffer ? m_cursor.buffer->get() : nullptr; }
    /// Gives the pages back to the pool and drops what the lease holds; later calls do nothing.
    void finish();
    bool finished() const { return m_finished; }

    /// Keeps `allocation` alive until the lease finishes. False when finished or 4096 others are held.
    bool pin(const std::shared_ptr<MetalResourceStorage::Allocation>& allocation);
    /// Keeps an engine texture alive for sampling; false when finished or over 256 textures / 128 MiB.
    /// A texture held already counts once.
    bool holdSampled(const GPU::Ref<GPU::Texture>& texture, uint64_t bytes);

    uint64_t reservedBytes() const { return m_cursor.reservedBytes; }
    uint32_t reservations() const { return m_cursor.reservations; }
    size_t pageCount() const { return m_pages.size(); }
    size_t pinnedCount() const { return m_pinned.size(); }
    size_t sampledCount() const { return m_sampled.size(); }
    uint64_t sampledBytes() const { return m_sampledBytes; }

private:
    struct Page {
        GPU::Ref<GPU::Buffer> buffer;
        uint64_t capacity = 0;
        uint64_t used = 0;
        uint8_t* contents = nullptr;
    };
    /// The page a reservation lands in (null when refused); `out` gets offset and length.
    Page* take(uint64_t length, uint64_t alignment, SVMetalBufferSlice& out);
    const GPU::Ref<GPU::Buffer>* stageOnNewPage(
        const void* data, uint64_t length, uint64_t alignment, SVMetalBufferSlice& out);
    static constexpr bool powerOfTwo(uint64_t value) { return value != 0 && (value & (value - 1)) == 0; }
    Cursor m_cursor;
    std::shared_ptr<Pool> m_pool;
    std::vector<Page> m_pages;
    std::vector<std::shared_ptr<MetalResourceStorage::Allocation>> m_pinned;
    // The pinned allocations' addresses, open addressed (a power of two slots, at most half full), so a
    // pin needs no node of its own; empty until the first pin.
    std::vector<const MetalResourceStorage::Allocation*> m_pinSlots;
    std::map<const GPU::Texture*, GPU::Ref<GPU::Texture>> m_sampled;
    uint64_t m_sampledBytes = 0;
    bool m_finished = false;
};

/// Binds the resource services to one extension call: the innermost scope of the calling thread is the
/// current one. Made on the stack around every call into module code that receives the frame context;
/// scopes nest strictly. While one is open the thread also counts as encoding render data, so module
/// services that read or change scene state refuse.
class EncodeScope {
public:
    /// `lease` is the frame's lease slot (filled on first use, finished by the frame's completion handler,
    /// not replaced while a scope on it is open);
    /// `owner` is the calling instance's storage owner (may be null); `label` the extension's identifier,
    /// borrowed for the scope (read-backs, publications and sampling need it).
    EncodeScope(GPU::Device& device, const SVMetalFrameContext* context, std::shared_ptr<Lease>& lease,
        std::shared_ptr<MetalResourceStorage::Owner> owner, const char* label, FrameObjects frame = {});
    ~EncodeScope();
    EncodeScope(const EncodeScope&) = delete;
    EncodeScope& operator=(const EncodeScope&) = delete;

    GPU::Device& device() const { return m_device; }
    const SVMetalFrameContext* context() const { return m_context; }
    std::shared_ptr<Lease>& leaseSlot() const { return m_lease; }
    const std::shared_ptr<MetalResourceStorage::Owner>& owner() const { return m_owner; }
    const char* label() const { return m_label; }
    const FrameObjects& frame() const { return m_frame; }
    EncodeScope* previous() const { return m_previous; }
    /// Tells this scope apart from every other one the process opened (never 0).
    uint64_t serial() const { return m_serial; }

    /// The frame's lease, made on the device's pool when the slot is still empty.
    Lease* lease() const { return m_lease ? m_lease.get() : makeLease(); }
    /// The frame's command buffer (null without one).
    GPU::CommandBuffer* commandBuffer() const;
    /// True for the colour or depth target of the frame.
    bool frameTarget(const GPU::Texture* texture) const;
    /// The call's handle for a GPU object through the frame's issuer (0 without one).
    uint64_t bufferHandle(const GPU::Ref<GPU::Buffer>& buffer, uint64_t offset, uint64_t length) const;
    /// The call's handle for a whole transient page; asked again for the same page, the same handle.
    uint64_t pageHandle(const GPU::Ref<GPU::Buffer>& page) const
    {
        return m_lastPage && page.get() == m_lastPage ? m_lastPageHandle : newPageHandle(page);
    }
    /// `pageHandle` when the caller knows the page's address already.
    uint64_t pageHandle(const GPU::Ref<GPU::Buffer>& page, const GPU::Buffer* address) const
    {
        return m_lastPage && address == m_lastPage ? m_lastPageHandle : newPageHandle(page);
    }
    uint64_t textureHandle(const GPU::Ref<GPU::Texture>& texture) const;

private:
    GPU::Device& m_device;
    const SVMetalFrameContext* m_context;
    std::shared_ptr<Lease>& m_lease;
    std::shared_ptr<MetalResourceStorage::Owner> m_owner;
    const char* m_label;
    FrameObjects m_frame;
    Lease* makeLease() const;
    uint64_t newPageHandle(const GPU::Ref<GPU::Buffer>& page) const;

    EncodeScope* m_previous;
    // The thread's inline reservation path before this scope, put back when it closes.
    const SVMetalFrameContext* m_previousContext;
    Lease* m_previousLease;
    uint64_t m_previousSerial;
    uint64_t m_serial;
    // Reservations mostly come from one page: one handle serves them all.
    mutable const GPU::Buffer* m_lastPage = nullptr;
    mutable uint64_t m_lastPageHandle = 0;
};

/// What the slots that take a packet index read from the frame context: the current scope, the scene and
/// the calling extension's render packets. `scope` is null unless the current scope has this context and
/// a label, the context is at least 164 bytes and carries a packet array.
struct PacketSource {
    EncodeScope* scope = nullptr;
    uint64_t sceneId = 0;
    const SVRenderPacket* packets = nullptr;
    uint32_t count = 0;
    /// Owner and key of packet `index` (below `count`).
    uint64_t owner(uint32_t index) const;
    uint64_t key(uint32_t index) const;
};
PacketSource packetSource(const SVMetalFrameContext* context);

/// The resource services table (one static instance, version 1).
const SVMetalResourceServices* api();

/// The calling thread's current scope, or null.
EncodeScope* current();

/// Keeps `allocation` alive until the scope's frame ends (making the lease when needed). False when the
/// lease is finished or holds 4096 other allocations; true when it was pinned before.
bool pin(EncodeScope& scope, const std::shared_ptr<MetalResourceStorage::Allocation>& allocation);

/// Reserves rows x destinationPitch bytes (alignment 256) in the frame's lease and copies `rows` rows of
/// `rowBytes` from `data` (advancing `sourceStride`) to consecutive pitches. False when the sizes are
/// inconsistent or the lease refuses. `page` receives the staging buffer.
bool uploadRows(EncodeScope& scope, const void* data, uint64_t rowBytes, uint64_t sourceStride, uint64_t rows,
    uint64_t destinationPitch, SVMetalBufferSlice& out, GPU::Ref<GPU::Buffer>* page = nullptr);

/// Stages `length` bytes of `data` in the frame's lease (alignment at least 256); what slot 1 does once its
/// arguments passed. `page` receives the staging buffer.
bool stage(EncodeScope& scope, const void* data, uint64_t length, uint64_t alignment, SVMetalBufferSlice& out,
    GPU::Ref<GPU::Buffer>* page = nullptr);

/// Finishes the lease when there is one. The frame's completion handler calls it.
void complete(const std::shared_ptr<Lease>& lease);

/// Retires the device's pool: its free pages go at once, pages of leases in flight when they finish; a
/// later use of the device makes a new pool. Called when the device is released.
void retire(const GPU::Device& device);

/// Reused pages, created pages, total bytes, free bytes and live leases of the device's pool (zeros
/// without one).
std::array<uint64_t, 5> statistics(const GPU::Device& device);

} // namespace MetalFrameResources

} // namespace Solvarin
