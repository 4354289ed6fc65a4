/*
 * Gives modules' encode calls short-lived GPU buffer space and sampled-texture views, and recycles
 * the buffer pages behind them. An EncodeScope marks the current call in thread-local state; its
 * Lease, made on first use, cuts aligned slices from pages taken from the device's Pool, and also
 * holds the allocations and textures the call touches. Reservations first try an inline path over
 * the thread state and the lease's cursor, then a slow path that takes pages and names them with
 * handles. Finishing the lease returns its pages for reuse, so it must come only after the GPU has
 * stopped reading them. Retiring a device detaches its pool, which then survives just until its
 * last lease lets go.
 */
#include "Rendering/Resources/MetalFrameResources.h"

#include "Modules/Host/ModuleHost.h"
#include "Modules/Services/Rendering/ModuleRenderData.h"
#include "Modules/Services/Rendering/ModuleTextures.h"
#include "Modules/SDK/SolvarinModule.h"
#include "Rendering/GPU/Buffer.h"
#include "Rendering/GPU/Device.h"
#include "Rendering/GPU/Texture.h"
#include "Rendering/Resources/MetalExtensions.h"
#include "Rendering/Resources/MetalResourceStorage.h"
#include "Rendering/Resources/ModuleGpuTable.h"
#include "Rendering/Resources/ModuleTextureUploads.h"
#include "Rendering/Textures/Texture2D.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <list>
#include <mutex>

namespace Solvarin::MetalFrameResources {

/// The transient pages of one device: free pages wait here between the frames that lease them.
class Pool {
public:
    explicit Pool(GPU::Device& device)
        : device(&device)
        , backend(device.backend())
    {
    }

    struct FreePage {
        GPU::Ref<GPU::Buffer> buffer;
        uint64_t capacity = 0;
        uint8_t* contents = nullptr;
    };

    // Creating pages needs the device; the pool is only asked for one inside an encode scope, while the
    // device lives. The backend reference keeps the registry key from being reused by another device.
    GPU::Device* device;
    std::shared_ptr<GPU::DeviceBackend> backend;
    std::mutex mutex;
    std::list<FreePage> freePages;
    uint64_t reusedPages = 0;
    uint64_t createdPages = 0;
    // Bytes of all pages the pool accounts for, leased and free together; freeBytes is the free
    // share. Taking a free page lowers freeBytes alone, while dropping a page lowers both.
    uint64_t totalBytes = 0;
    uint64_t freeBytes = 0;
    // Raised by the Lease constructor and lowered once by its finish, also when the pool has been
    // retired in between.
    uint64_t liveLeases = 0;
    // Set under the mutex and never cleared. A retired pool hands out no pages, so its device
    // pointer is not used again.
    bool retired = false;
};

namespace {

// What the transient slot reads on every call, in one line: the current scope, its context, the frame's
// lease (null until the scope first uses it) and the scope's serial. Initial-exec, as the module host's
// thread state, spares a lookup call.
struct FrameResourcesThread {
    EncodeScope* scope = nullptr;
    const SVMetalFrameContext* context = nullptr;
    Lease* lease = nullptr;
    uint64_t serial = 0;
};
thread_local FrameResourcesThread t_frameResources __attribute__((tls_model("initial-exec")));

// Starts at 1 so that 0 in a cursor's handleScope can mean that no scope has named the page.
std::atomic<uint64_t> s_nextEncodeScopeSerial {1};

// The registry lock is released before a pool's mutex is taken: callers copy or move the shared
// pointer out first. Keep it so, and the two locks can't deadlock.
struct PoolRegistry {
    std::mutex mutex;
    std::map<const GPU::DeviceBackend*, std::shared_ptr<Pool>> pools;
};

PoolRegistry& pools()
{
    // Allocated once and never destroyed, so leases and completions that run during process exit
    // still find a valid registry.
    static auto* made = new PoolRegistry();
    return *made;
}

std::shared_ptr<Pool> poolFor(GPU::Device& device)
{
    PoolRegistry& registry = pools();
    std::lock_guard lock(registry.mutex);
    // The lookup inserts an empty entry for a new backend, filled below under the same lock, so
    // two threads asking at once share one pool. After a retire the entry is gone and a new pool
    // would be made.
    std::shared_ptr<Pool>& pool = registry.pools[device.backend().get()];
    if (!pool)
        pool = std::make_shared<Pool>(device);
    return pool;
}

constexpr uint64_t roundUp(uint64_t value, uint64_t alignment)
{
    // Rounds up to a multiple of alignment, which must not be zero: 5000 with 4096 gives 9095 /
    // 4096 = 2, so 8192.
    return (value + alignment - 1) / alignment * alignment;
}

bool powerOfTwo(uint64_t value)
{
    // A power of two shares no bit with its predecessor: 256 & 255 is 0, while 384 & 383 is 256.
    // Zero is excluded separately because it would pass the bit test.
    return value != 0 && (value & (value - 1)) == 0;
}

void clear(SVMetalBufferSlice* out)
{
    if (out)
        std::memset(out, 0, sizeof *out);
}

// Turns any exception into the failure value. The service table's functions are called by module
// code, which must not see a C++ exception unwind through the call.
template<class T, class F> T guarded(T failure, F&& body)
{
    try {
        return body();
    } catch (...) {
        return failure;
    }
}

// Everything but a reservation from the cursor's page by the scope that named it: a new page, the page's
// first handle in this scope, a lease still to make, and every refusal.
[[gnu::noinline]] uint32_t reserveTransientSlow(const SVMetalFrameContext* context, const void* data,
    uint64_t length, uint32_t alignment, SVMetalBufferSlice* out)
{
    if (!out)
        return 0;
    try {
        FrameResourcesThread& thread = t_frameResources;
        EncodeScope* scope = thread.scope;
        Lease* lease = nullptr;
        // The arguments are checked before the lease is asked for, so a refused call doesn't
        // create one. The context must be the very object of the current scope; an equal copy or
        // an outer call's context is refused.
        if (scope && data && powerOfTwo(alignment) && alignment <= 4096 && length != 0
            && length <= kMaxReservation && context == scope->context())
            lease = scope->lease();
        // Filled in place: a copy through a local record costs more than the reservation.
        const GPU::Ref<GPU::Buffer>* page
            = lease ? lease->stage(data, length, std::max<uint32_t>(alignment, 256), *out) : nullptr;
        // As the page itself would be: the slice is where in it the module's bytes are.
        const uint64_t handle = page ? scope->pageHandle(*page, lease->lastPage()) : 0;
        // With no handle the module couldn't bind the slice, so the call fails; the bytes already
        // reserved stay spent until the lease finishes.
        if (handle != 0) {
            out->buffer = handle;
            // The next reservations from this page in this scope take the inline path.
            Lease::Cursor& cursor = lease->cursor();
            // Ties the handle to this scope alone. If a nested scope names the same page, the
            // outer scope's serial no longer matches and its next reservation comes back here for
            // a handle of its own.
            cursor.handleScope = scope->serial();
            cursor.pageHandle = handle;
            // The thread's copy can still be null although the lease exists, for example when a
            // nested scope made it and the outer scope's state was restored afterwards. Without
            // this the outer scope would stay on the slow path.
            thread.lease = lease;
            return 1;
        }
    } catch (...) {
    }
    clear(out);
    return 0;
}

uint32_t reserveTransient(const SVMetalFrameContext* context, const void* data, uint64_t length,
    uint32_t alignment, SVMetalBufferSlice* out)
{
    // Called thousands of times a frame: the common case reads the thread's line and the cursor's line,
    // with every check of the slow path (scope and context, arguments, the lease's caps, at least 256).
    const FrameResourcesThread& thread = t_frameResources;
    Lease* lease = thread.lease;
    // Subtracting 1 lets one unsigned comparison reject both ends: a length of 0 wraps to the
    // largest value and fails, while exactly kMaxReservation passes. Alignment 0 fails the same
    // way and 4096 passes.
    if (lease && out && data && context == thread.context && length - 1 < kMaxReservation
        && alignment - 1 < 4096 && (alignment & (alignment - 1)) == 0) {
        Lease::Cursor& cursor = lease->cursor();
        // The same minimum as in the slow path: 16 becomes 256, 1024 stays 1024.
        const uint64_t rounded = alignment < 256 ? 256 : alignment;
        // The serial must match before pageHandle is used, since the handle was issued to the
        // scope recorded beside it. A finished lease has 0 here and can't match.
        if (cursor.handleScope == thread.serial && cursor.fits(length, rounded)) {
            const uint64_t offset = cursor.advance(length, rounded);
            *out = {cursor.pageHandle, offset, length};
            std::memcpy(cursor.contents + offset, data, length);
            return 1;
        }
    }
    return reserveTransientSlow(context, data, length, alignment, out);
}

uint32_t sampleTexture(const SVMetalFrameContext* context, uint32_t packetIndex, uint64_t textureId,
    SVMetalSampledTextureView* out)
{
    if (!out)
        return 0;
    // Cleared before any check, so every refusal leaves an all-zero view.
    std::memset(out, 0, sizeof *out);
    return guarded(0u, [&]() -> uint32_t {
        const PacketSource packets = packetSource(context);
        // This is the bounds check for owner(), which indexes the packet array without one.
        if (!packets.scope || packetIndex >= packets.count)
            return 0;
        EncodeScope& scope = *packets.scope;
        const std::shared_ptr<Texture2D> registered
            = ModuleRenderResources::sampledTexture(packets.sceneId, packets.owner(packetIndex), textureId);
        const GPU::Ref<GPU::Texture> texture = registered ? registered->handle : nullptr;
        if (!texture)
            return 0;
        const uint64_t bytes = texture->allocatedSize();
        const uint32_t usage = texture->usage();
        // The texture must belong to the scope's device and be a plain 2D, single-sample texture
        // with real storage. An Unknown usage is accepted because it doesn't rule out shader
        // reads. The frame's own colour and depth targets are refused, as the pass would otherwise
        // sample what it is rendering to.
        if (texture->deviceBackend() != scope.device().backend().get()
            || texture->textureType() != GPU::TextureType::Type2D || texture->sampleCount() != 1
            || texture->storageMode() == GPU::StorageMode::Memoryless
            || (usage != GPU::TextureUsage::Unknown && (usage & GPU::TextureUsage::ShaderRead) == 0)
            || scope.frameTarget(texture.get()) || bytes == 0 || bytes > kMaxSampledBytes)
            return 0;
        // The lease takes its reference before a handle is issued, so the texture outlives its
        // registration being replaced or removed while the GPU still reads it.
        Lease* lease = scope.lease();
        if (!lease || !lease->holdSampled(texture, bytes))
            return 0;
        const uint64_t handle = scope.textureHandle(texture);
        if (handle == 0)
            return 0;
        out->texture = handle;
        out->width = texture->width();
        out->height = texture->height();
        out->mipLevelCount = texture->mipmapLevelCount();
        out->pixelFormat = uint64_t(texture->pixelFormat());
        out->allocatedBytes = bytes;
        return 1;
    });
}

// Render data meets the extensions here: writes need an extension of the scene that accepts the name, and
// published module textures reach the texture-publication service through the render-data results.
[[maybe_unused]] const bool s_renderDataInstalled = [] {
    // These calls run during static initialisation, before main, so the setters must not depend on
    // statics of other translation units being constructed.
    ModuleRenderData::setAcceptsData(&MetalExtensions::acceptsData);
    ModuleRenderResources::setTextureResultSource(&ModuleRenderData::textureResult);
    return true;
}();

} // namespace

uint64_t PacketSource::owner(uint32_t index) const
{
    // Unchecked: the index must be below count, and the packets are readable only during the call
    // whose context supplied them.
    return packets[index].owner;
}

uint64_t PacketSource::key(uint32_t index) const
{
    return packets[index].key;
}

// Yields an empty source, with a null scope, unless the context is the current scope's own, the
// scope has a label and packets are present. Callers test scope before anything else.
PacketSource packetSource(const SVMetalFrameContext* context)
{
    EncodeScope* scope = current();
    // The packet fields lie past the end of a version-1 extension's 152-byte context.
    if (!scope || !context || context != scope->context() || !scope->label()
        || context->size < kMinPacketContextSize || !context->packets)
        return {};
    return {scope, context->sceneId, context->packets, context->packetCount};
}

Lease::Lease(std::shared_ptr<Pool> pool)
    : m_pool(std::move(pool))
{
    std::lock_guard lock(m_pool->mutex);
    ++m_pool->liveLeases;
}

Lease::~Lease()
{
    finish();
}

// Serves from the last page if the slice fits, else adds a page: the smallest free one that is
// large enough, or a new one. The unused tail of the page before is not returned to. The returned
// pointer is good only until another page is added, because m_pages may then move its elements.
// Null means refused, with out zeroed.
Lease::Page* Lease::take(uint64_t length, uint64_t alignment, SVMetalBufferSlice& out)
{
    std::memset(&out, 0, sizeof out);
    if (m_finished || length == 0 || m_cursor.reservedBytes + length > kMaxLeaseBytes
        || m_cursor.reservations >= kMaxReservations || !powerOfTwo(alignment))
        return nullptr;
    // Tried before the pool is looked at, so a lease can go on filling its current page without
    // the pool's lock, even after the pool was retired.
    if (!m_pages.empty() && m_cursor.fits(length, alignment)) {
        out.offset = m_cursor.advance(length, alignment);
        out.length = length;
        return &m_pages.back();
    }
    Page taken;
    {
        Pool& pool = *m_pool;
        std::lock_guard lock(pool.mutex);
        if (pool.retired)
            return nullptr;
        auto best = pool.freePages.end();
        for (auto it = pool.freePages.begin(); it != pool.freePages.end(); ++it) {
            // Best fit keeps large pages for large requests: of free pages with 4096, 16384 and
            // 65536 bytes, a request for 10000 takes the 16384 one.
            if (it->capacity >= length && (best == pool.freePages.end() || it->capacity < best->capacity))
                best = it;
        }
        if (best != pool.freePages.end()) {
            taken = {std::move(best->buffer), best->capacity, 0, best->contents};
            pool.freePages.erase(best);
            pool.freeBytes -= taken.capacity;
            ++pool.reusedPages;
        } else {
            // Small requests share pages of the standard size, which makes them interchangeable on
            // reuse; a larger request gets a page of its own size in whole 4096-byte steps.
            const uint64_t size = length <= kPageBytes ? kPageBytes : roundUp(length, 4096);
            // Free pages are given up until the new one fits under the cap. None of them could
            // have served this request, as the search above found no match. When only leased pages
            // remain, the reservation fails.
            while (pool.totalBytes + size > kMaxPoolBytes) {
                if (pool.freePages.empty())
                    return nullptr;
                pool.totalBytes -= pool.freePages.back().capacity;
                pool.freeBytes -= pool.freePages.back().capacity;
                pool.freePages.pop_back();
            }
            GPU::Ref<GPU::Buffer> buffer
                = pool.device->newUninitializedBuffer(size, GPU::ResourceOptions::StorageModeShared);
            uint8_t* contents = buffer ? static_cast<uint8_t*>(buffer->contents()) : nullptr;
            if (!contents)
                return nullptr;
            pool.totalBytes += size;
            ++pool.createdPages;
            taken = {std::move(buffer), size, 0, contents};
        }
    }
    taken.used = length;
    m_pages.push_back(std::move(taken));
    Page& last = m_pages.back();
    // The cursor mirrors the new last page so that the inline path needn't touch m_pages. Its
    // buffer pointer refers into the vector and has to be set again after each push_back.
    m_cursor.used = last.used;
    m_cursor.capacity = last.capacity;
    m_cursor.contents = last.contents;
    m_cursor.buffer = &last.buffer;
    // No scope has named the new page yet.
    m_cursor.handleScope = 0;
    m_cursor.pageHandle = 0;
    ++m_cursor.reservations;
    m_cursor.reservedBytes += length;
    out.offset = 0;
    out.length = length;
    return &m_pages.back();
}

// The optional page receives its own reference to the buffer, unlike take's pointer, which later
// pages can invalidate.
bool Lease::reserve(uint64_t length, uint64_t alignment, SVMetalBufferSlice& out, GPU::Ref<GPU::Buffer>* page)
{
    Page* taken = take(length, alignment, out);
    if (taken && page)
        *page = taken->buffer;
    return taken != nullptr;
}

const GPU::Ref<GPU::Buffer>* Lease::stageOnNewPage(
    const void* data, uint64_t length, uint64_t alignment, SVMetalBufferSlice& out)
{
    // Null data skips take, so out is then left as it was; the callers in this file clear it
    // themselves.
    Page* taken = data ? take(length, alignment, out) : nullptr;
    if (!taken)
        return nullptr;
    std::memcpy(taken->contents + out.offset, data, length);
    return &taken->buffer;
}

uint8_t* Lease::contents(const GPU::Ref<GPU::Buffer>& page, uint64_t offset) const
{
    // The last page is the one just reserved from, nearly always.
    for (auto it = m_pages.rbegin(); it != m_pages.rend(); ++it) {
        // An offset equal to the capacity is already outside the page and gives null.
        if (it->buffer == page)
            return offset < it->capacity ? it->contents + offset : nullptr;
    }
    return nullptr;
}

void Lease::finish()
{
    if (m_finished)
        return;
    // Set first, so a second call, such as the destructor's after an explicit finish, does nothing
    // and liveLeases drops just once.
    m_finished = true;
    m_cursor.used = m_cursor.capacity = 0;
    m_cursor.contents = nullptr;
    m_cursor.buffer = nullptr;
    m_cursor.handleScope = 0;
    m_cursor.pageHandle = 0;
    // Drops the references that kept pinned allocations and sampled textures alive for the GPU.
    m_pinned.clear();
    m_pinSlots.clear();
    m_sampled.clear();
    m_sampledBytes = 0;
    // Declared before the lock, so it is destroyed after the unlock: buffers of a retired pool are
    // released without holding the mutex.
    std::vector<Page> pages = std::move(m_pages);
    m_pages.clear();
    std::lock_guard lock(m_pool->mutex);
    for (Page& page : pages) {
        if (m_pool->retired) {
            // Retiring has already subtracted the free pages; a page still leased then is
            // subtracted here when it comes back.
            m_pool->totalBytes -= page.capacity;
            continue;
        }
        m_pool->freePages.push_back({std::move(page.buffer), page.capacity, page.contents});
        m_pool->freeBytes += page.capacity;
    }
    --m_pool->liveLeases;
}

namespace {

size_t pinSlotOf(const MetalResourceStorage::Allocation* allocation, size_t mask)
{
    // The lowest four address bits carry little information and are shifted out. The
    // multiplication mixes upwards, so the high half is folded into the low bits that the mask
    // keeps.
    uint64_t hash = (uint64_t(reinterpret_cast<uintptr_t>(allocation)) >> 4) * 0x9E3779B97F4A7C15ull;
    return size_t(hash ^ (hash >> 32)) & mask;
}

// Linear probing. The table's size must be a power of two for the mask, and it needs an empty slot
// for the loop to end. Duplicates are not detected, so callers check first.
void placePin(std::vector<const MetalResourceStorage::Allocation*>& slots,
    const MetalResourceStorage::Allocation* allocation)
{
    const size_t mask = slots.size() - 1;
    size_t at = pinSlotOf(allocation, mask);
    while (slots[at])
        at = (at + 1) & mask;
    slots[at] = allocation;
}

} // namespace

// Keeps the allocation alive until the lease finishes. m_pinned owns the references; m_pinSlots is
// a hash set of raw pointers that makes repeated pins cheap.
bool Lease::pin(const std::shared_ptr<MetalResourceStorage::Allocation>& allocation)
{
    if (m_finished || !allocation)
        return false;
    const MetalResourceStorage::Allocation* key = allocation.get();
    // Looked up before the limit is tested, so an allocation that is already pinned still succeeds
    // when the list is full.
    if (!m_pinSlots.empty()) {
        const size_t mask = m_pinSlots.size() - 1;
        for (size_t at = pinSlotOf(key, mask); m_pinSlots[at]; at = (at + 1) & mask) {
            if (m_pinSlots[at] == key)
                return true;
        }
    }
    if (m_pinned.size() >= kMaxPinned)
        return false;
    // Keeps the table at most half full, so probes stay short and meet an empty slot. The first
    // pin makes 64 slots, the 32nd still fits (32 * 2 = 64), and the 33rd grows it to 128, placing
    // every pin again because the mask changed.
    if ((m_pinned.size() + 1) * 2 > m_pinSlots.size()) {
        std::vector<const MetalResourceStorage::Allocation*> grown(
            std::max<size_t>(64, m_pinSlots.size() * 2));
        for (const auto& pinned : m_pinned)
            placePin(grown, pinned.get());
        m_pinSlots.swap(grown);
    }
    // Nothing is changed if the list cannot grow.
    m_pinned.push_back(allocation);
    placePin(m_pinSlots, key);
    return true;
}

bool Lease::holdSampled(const GPU::Ref<GPU::Texture>& texture, uint64_t bytes)
{
    if (m_finished || !texture)
        return false;
    // A texture sampled by several packets is held and counted once, so repeats don't use up the
    // byte budget.
    if (m_sampled.count(texture.get()) != 0)
        return true;
    if (m_sampled.size() >= kMaxSampledTextures || m_sampledBytes + bytes > kMaxSampledBytes)
        return false;
    m_sampled.emplace(texture.get(), texture);
    m_sampledBytes += bytes;
    return true;
}

// Saves the thread's previous scope state and installs its own, so scopes nest. They must end in
// reverse order and on the thread that opened them, as the destructor puts the saved values back.
EncodeScope::EncodeScope(GPU::Device& device, const SVMetalFrameContext* context,
    std::shared_ptr<Lease>& lease, std::shared_ptr<MetalResourceStorage::Owner> owner, const char* label,
    FrameObjects frame)
    : m_device(device)
    , m_context(context)
    , m_lease(lease)
    , m_owner(std::move(owner))
    , m_label(label)
    , m_frame(frame)
    , m_previous(t_frameResources.scope)
    , m_previousContext(t_frameResources.context)
    , m_previousLease(t_frameResources.lease)
    , m_previousSerial(t_frameResources.serial)
    , m_serial(s_nextEncodeScopeSerial.fetch_add(1, std::memory_order_relaxed))
{
    // The lease may still be null here; the inline path then falls through to the slow one, which
    // makes it.
    t_frameResources = {this, context, lease.get(), m_serial};
    ++ModuleHost::renderEncodeDepth();
}

EncodeScope::~EncodeScope()
{
    --ModuleHost::renderEncodeDepth();
    t_frameResources = {m_previous, m_previousContext, m_previousLease, m_previousSerial};
}

Lease* EncodeScope::makeLease() const
{
    m_lease = std::make_shared<Lease>(poolFor(m_device));
    // The thread state belongs to the innermost scope. An outer scope making its lease late must
    // not replace the inner one's.
    if (t_frameResources.scope == this)
        t_frameResources.lease = m_lease.get();
    return m_lease.get();
}

namespace {

// The GPU table's scope of the same call, which names objects for the module when the frame brought no
// issuer of its own.
ModuleGpuTable::CallScope* callScopeOf(const SVMetalFrameContext* context)
{
    // Accepts the call scope only if it is an encode scope for this same context, so handles can't
    // be issued through some other call that happens to be current.
    ModuleGpuTable::CallScope* call = ModuleGpuTable::CallScope::current();
    return call && call->isEncode() && call->call() == context ? call : nullptr;
}

} // namespace

GPU::CommandBuffer* EncodeScope::commandBuffer() const
{
    if (m_frame.commandBuffer)
        return m_frame.commandBuffer;
    ModuleGpuTable::CallScope* call = callScopeOf(m_context);
    return call ? call->commandBuffer().get() : nullptr;
}

bool EncodeScope::frameTarget(const GPU::Texture* texture) const
{
    if (!texture)
        return false;
    if (texture == m_frame.colorTexture || texture == m_frame.depthTexture)
        return true;
    // The call's handles are resolved only when the frame supplied neither texture itself;
    // otherwise the comparison above has already decided.
    ModuleGpuTable::CallScope* call
        = m_frame.colorTexture || m_frame.depthTexture ? nullptr : callScopeOf(m_context);
    if (!call)
        return false;
    for (const uint64_t handle : {m_context->colorTexture, m_context->depthTexture}) {
        if (handle != 0
            && call->handles().find(handle, ModuleGpuKind::Texture, call->owner()).get() == texture)
            return true;
    }
    return false;
}

uint64_t EncodeScope::bufferHandle(
    const GPU::Ref<GPU::Buffer>& buffer, uint64_t offset, uint64_t length) const
{
    if (!buffer)
        return 0;
    if (m_frame.handles)
        return m_frame.handles->bufferHandle(buffer, offset, length);
    ModuleGpuTable::CallScope* call = callScopeOf(m_context);
    return call ? call->frameBuffer(buffer, offset, length) : 0;
}

uint64_t EncodeScope::newPageHandle(const GPU::Ref<GPU::Buffer>& page) const
{
    // Names the whole page from offset 0, so a slice's offset applies directly to the handle and
    // one handle serves all slices of the page.
    const uint64_t handle = page ? bufferHandle(page, 0, page->length()) : 0;
    if (handle != 0) {
        // Only a successful handle is remembered; after a failure the next request tries again.
        m_lastPage = page.get();
        m_lastPageHandle = handle;
    }
    return handle;
}

uint64_t EncodeScope::textureHandle(const GPU::Ref<GPU::Texture>& texture) const
{
    if (!texture)
        return 0;
    if (m_frame.handles)
        return m_frame.handles->textureHandle(texture);
    ModuleGpuTable::CallScope* call = callScopeOf(m_context);
    return call ? call->frameTexture(texture) : 0;
}

const SVMetalResourceServices* api()
{
    // Filled by position, so the order must follow the SDK struct's fields exactly. Being static,
    // the table's address stays valid for the life of the process.
    static const SVMetalResourceServices table {
        sizeof(SVMetalResourceServices),
        1,
        reserveTransient,
        MetalResourceStorage::create,
        MetalResourceStorage::resolve,
        MetalResourceStorage::write,
        MetalResourceStorage::release,
        MetalResourceStorage::createTexture,
        MetalResourceStorage::resolveTexture,
        MetalResourceStorage::writeTexture,
        MetalResourceStorage::releaseTexture,
        MetalResourceStorage::readBuffer,
        MetalResourceStorage::readTexture,
        sampleTexture,
        MetalResourceStorage::publishTexture,
    };
    return &table;
}

EncodeScope* current()
{
    return t_frameResources.scope;
}

// False when the scope has no lease to give or the lease refuses; the caller must then not let the
// GPU use the allocation.
bool pin(EncodeScope& scope, const std::shared_ptr<MetalResourceStorage::Allocation>& allocation)
{
    Lease* lease = scope.lease();
    return lease && lease->pin(allocation);
}

bool stage(EncodeScope& scope, const void* data, uint64_t length, uint64_t alignment, SVMetalBufferSlice& out,
    GPU::Ref<GPU::Buffer>* page)
{
    std::memset(&out, 0, sizeof out);
    Lease* lease = scope.lease();
    // The slice starts on at least a 256-byte boundary whatever the caller asked for; null data or
    // a refused reservation returns false with out zeroed.
    const GPU::Ref<GPU::Buffer>* buffer
        = lease ? lease->stage(data, length, std::max<uint64_t>(alignment, 256), out) : nullptr;
    if (buffer && page)
        *page = *buffer;
    return buffer != nullptr;
}

bool uploadRows(EncodeScope& scope, const void* data, uint64_t rowBytes, uint64_t sourceStride, uint64_t rows,
    uint64_t destinationPitch, SVMetalBufferSlice& out, GPU::Ref<GPU::Buffer>* page)
{
    std::memset(&out, 0, sizeof out);
    // Rows must fit both strides. A non-zero rowBytes no larger than the pitch also makes the
    // pitch non-zero, so the division is valid, and dividing avoids an overflow in rows *
    // destinationPitch.
    if (!data || rowBytes == 0 || rows == 0 || rowBytes > sourceStride || rowBytes > destinationPitch
        || destinationPitch > kMaxReservation || rows > kMaxReservation / destinationPitch)
        return false;
    Lease* lease = scope.lease();
    GPU::Ref<GPU::Buffer> buffer;
    if (!lease || !lease->reserve(rows * destinationPitch, 256, out, &buffer))
        return false;
    uint8_t* to = lease->contents(buffer, out.offset);
    const auto* from = static_cast<const uint8_t*>(data);
    // Repacks rows from one stride to another: three rows of 400 bytes with a pitch of 512 reserve
    // 1536 bytes, and row 2 lands at 1024. The 112 bytes between rows are not written and hold
    // whatever the page held before.
    for (uint64_t row = 0; row < rows; ++row)
        std::memcpy(to + row * destinationPitch, from + row * sourceStride, rowBytes);
    if (page)
        *page = std::move(buffer);
    return true;
}

// Accepts null, as a frame whose scopes used no resources never made a lease.
void complete(const std::shared_ptr<Lease>& lease)
{
    if (lease)
        lease->finish();
}

// Removes the pool from the registry and frees its idle pages. Leases still in flight share
// ownership of the pool, keep their pages, and settle the remaining bytes when they finish.
void retire(const GPU::Device& device)
{
    std::shared_ptr<Pool> pool;
    {
        PoolRegistry& registry = pools();
        std::lock_guard lock(registry.mutex);
        const auto found = registry.pools.find(device.backend().get());
        if (found == registry.pools.end())
            return;
        pool = std::move(found->second);
        registry.pools.erase(found);
    }
    // Declared before the lock so that the buffers swapped into it are released after the mutex
    // is.
    std::list<Pool::FreePage> released;
    std::lock_guard lock(pool->mutex);
    pool->retired = true;
    pool->totalBytes -= pool->freeBytes;
    pool->freeBytes = 0;
    released.swap(pool->freePages);
}

// Reused pages, created pages, total bytes, free bytes and live leases, in that order, read under
// one lock so they agree. A device without a pool gives zeros, and asking doesn't create one.
std::array<uint64_t, 5> statistics(const GPU::Device& device)
{
    std::shared_ptr<Pool> pool;
    {
        PoolRegistry& registry = pools();
        std::lock_guard lock(registry.mutex);
        const auto found = registry.pools.find(device.backend().get());
        if (found == registry.pools.end())
            return {};
        pool = found->second;
    }
    std::lock_guard lock(pool->mutex);
    return {pool->reusedPages, pool->createdPages, pool->totalBytes, pool->freeBytes, pool->liveLeases};
}

} // namespace Solvarin::MetalFrameResources
