/*
 * Implements the buffers and textures a module keeps across frames, with slots to create, resolve,
 * write, read back, publish and release them. A slot finds its caller through the current encode
 * scope, looks the handle up in the owner's sorted table, pins the allocation to the frame's lease
 * and records GPU work on the frame's command buffer. Bytes are counted twice: per owner, dropped
 * when the handle is released, and per device, dropped when the last reference to the allocation
 * goes. The device account sits behind its own mutex and outlives a retired budget for as long as
 * allocations still use it, while the owner's tables are changed here without a lock. Failures,
 * exceptions included, come back as 0.
 */
#include "Rendering/Resources/MetalResourceStorage.h"

#include "Modules/Services/Rendering/ModuleRenderData.h"
#include "Modules/SDK/SolvarinModule.h"
#include "Rendering/GPU/BlitCommandEncoder.h"
#include "Rendering/GPU/Buffer.h"
#include "Rendering/GPU/CommandBuffer.h"
#include "Rendering/GPU/Device.h"
#include "Rendering/GPU/RenderCommandEncoder.h"
#include "Rendering/GPU/Texture.h"
#include "Rendering/Resources/MetalFrameResources.h"
#include "Rendering/Textures/Texture2D.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

namespace Solvarin::MetalResourceStorage {

/// The account of one device, shared by every budget the device had.
struct DeviceState {
    // Holding the backend keeps its address from being reused while this state lives, and the
    // registry uses that address as its key. As the first member it is destroyed last, after the
    // cached buffers made on it.
    std::shared_ptr<GPU::DeviceBackend> backend;
    // Guards the counters and the cache below, and the `retired` flag of the budgets that share
    // this state.
    std::mutex mutex;
    // Sum of the accounted sizes of live allocations, rounded up to 4096, so it can exceed what
    // modules asked for. Cached buffers are not in it.
    uint64_t allocatedBytes = 0;
    uint64_t buffers = 0;
    uint64_t textures = 0;
    uint64_t stagingBuffers = 0;
    /// Private buffers of ended allocations by accounted size, kept for the next buffer of their size. Their
    /// bytes count against the device's 128 MiB beside the allocated ones and go first when an allocation
    /// would not fit; one is taken only once nothing else holds it.
    std::map<uint64_t, std::vector<GPU::Ref<GPU::Buffer>>> cachedBuffers;
    // Must equal the sum of size times buffer count over `cachedBuffers`; `makeRoom` relies on it
    // to know that the map is not empty.
    uint64_t cachedBytes = 0;
};

// One period of use of a device, from the first owner or transient texture until `retire`. A later
// budget can share the same state, so allocations left from the earlier period still count against
// the device limit.
struct Budget {
    std::shared_ptr<DeviceState> state;
    /// Set once under the state's mutex.
    bool retired = false;
};

/// Reaches into owners for the slots.
struct Slots {
    static AllocationTable& buffers(Owner& owner) { return owner.m_buffers; }
    static AllocationTable& textures(Owner& owner) { return owner.m_textures; }
    static uint64_t& bufferBytes(Owner& owner) { return owner.m_bufferBytes; }
    static uint64_t& textureBytes(Owner& owner) { return owner.m_textureBytes; }
};

namespace {

using MetalFrameResources::EncodeScope;

// `live` keeps a budget, and through it the backend, until `retire`. `retired` holds weak
// references, so a state remains there only as long as old allocations or owners still refer to
// it.
struct ResourceStorageRegistry {
    std::mutex mutex;
    std::map<const GPU::DeviceBackend*, std::shared_ptr<Budget>> live;
    std::map<const GPU::DeviceBackend*, std::weak_ptr<DeviceState>> retired;
};

ResourceStorageRegistry& resourceStorageRegistry()
{
    // Allocated once and not deleted, so the registry is still usable by code that runs while
    // static objects are being destroyed at exit.
    static auto* made = new ResourceStorageRegistry();
    return *made;
}

// Rounds up to a multiple of `alignment`, which must not be 0 but need not be a power of two. For
// 5000 and 4096: 9095 / 4096 gives 2, so the result is 8192. The sum must not overflow, so callers
// bound `value` first.
constexpr uint64_t roundUp(uint64_t value, uint64_t alignment)
{
    return (value + alignment - 1) / alignment * alignment;
}

// Returns the live budget of the device's backend, making one when needed. After a `retire` it
// first tries to pick up the earlier state, so bytes still in use are not forgotten. It holds the
// registry's mutex but not a state's mutex.
std::shared_ptr<Budget> budgetFor(GPU::Device& device)
{
    ResourceStorageRegistry& reg = resourceStorageRegistry();
    std::lock_guard lock(reg.mutex);
    const GPU::DeviceBackend* key = device.backend().get();
    std::shared_ptr<Budget>& live = reg.live[key];
    // The lookup above inserts an empty entry for an unknown backend, so the pointer has to be
    // tested, not just the presence of the key.
    if (live)
        return live;
    std::shared_ptr<DeviceState> state;
    if (const auto old = reg.retired.find(key); old != reg.retired.end()) {
        // Yields null when the last allocation of the earlier period is gone; a fresh state with
        // zero counters is made then.
        state = old->second.lock();
        reg.retired.erase(old);
    }
    if (!state) {
        state = std::make_shared<DeviceState>();
        state->backend = device.backend();
    }
    live = std::make_shared<Budget>();
    live->state = std::move(state);
    return live;
}

// Drops cached buffers, largest first, until `bytes` more fit in the device's account beside the allocated
// and cached ones; false when they cannot. The dropped buffers go to `dropped`, to be released after the
// account's lock.
bool makeRoom(DeviceState& state, uint64_t bytes, std::vector<GPU::Ref<GPU::Buffer>>& dropped)
{
    // Refusing here keeps a request that cannot fit from emptying the cache for nothing. It also
    // means that the loop below runs only while `cachedBytes` is above 0, so there is a last map
    // entry to take.
    if (state.allocatedBytes + bytes > kMaxDeviceBytes)
        return false;
    // With a limit of 128 MiB, 100 allocated, 20 cached and 16 wanted, the sum is 136; dropping
    // one cached buffer of 8 MiB brings it to 128 and the loop ends.
    while (state.allocatedBytes + state.cachedBytes + bytes > kMaxDeviceBytes) {
        auto largest = std::prev(state.cachedBuffers.end());
        dropped.push_back(std::move(largest->second.back()));
        largest->second.pop_back();
        state.cachedBytes -= largest->first;
        // A size without buffers must leave the map, since `back()` is called above without a
        // check for an empty vector.
        if (largest->second.empty())
            state.cachedBuffers.erase(largest);
    }
    return true;
}

// A cached buffer of `bytes` that nothing else holds any more (null without one), out of the cache.
GPU::Ref<GPU::Buffer> takeCachedBuffer(DeviceState& state, uint64_t bytes)
{
    const auto found = state.cachedBuffers.find(bytes);
    if (found == state.cachedBuffers.end())
        return nullptr;
    std::vector<GPU::Ref<GPU::Buffer>>& sized = found->second;
    // A completed frame's command buffer may hold the newest ones a moment longer; a few looks suffice.
    const size_t looks = std::min<size_t>(sized.size(), 4);
    for (size_t i = 0; i < looks; ++i) {
        // Counts back from the newest entry: with 6 buffers the looks go to positions 5, 4, 3 and
        // 2.
        const size_t at = sized.size() - 1 - i;
        // A count of 1 means that the cache holds the last reference. Any other holder may still
        // be using the contents, which the caller is about to overwrite with zeros.
        if (sized[at].use_count() != 1)
            continue;
        GPU::Ref<GPU::Buffer> buffer = std::move(sized[at]);
        sized.erase(sized.begin() + ptrdiff_t(at));
        state.cachedBytes -= bytes;
        if (sized.empty())
            state.cachedBuffers.erase(found);
        return buffer;
    }
    return nullptr;
}

// Handles come from one rising counter for the whole process, so a buffer and a texture, or the
// entries of two owners, do not share a number. 0 is the failure value.
uint64_t takeHandle()
{
    static std::atomic<uint64_t> next {1};
    // A wrapped counter makes creation fail rather than reuse a handle.
    uint64_t handle = next.load(std::memory_order_relaxed);
    // A failed exchange reloads `handle`, so each thread leaves with a number of its own. Once the
    // counter has wrapped to 0 the loop no longer runs and the counter stays there.
    while (handle != 0 && !next.compare_exchange_weak(handle, handle + 1, std::memory_order_relaxed)) {
    }
    return handle;
}

// Whether a blit encoder could be opened on the command buffer now: not committed, no encoder open.
bool acceptsEncoder(const GPU::CommandBuffer& commandBuffer)
{
    // Metal allows one open encoder per command buffer at a time and none after commit, hence both
    // tests.
    const GPU::CommandBufferStatus status = commandBuffer.status();
    return (status == GPU::CommandBufferStatus::NotEnqueued || status == GPU::CommandBufferStatus::Enqueued)
        && !commandBuffer.hasOpenEncoder();
}

// Takes the state's mutex because `retire` may set the flag on another thread. The answer can be
// out of date on return, so the accounting functions test the flag again under the lock they keep
// while they allocate.
bool isRetired(const Budget& budget)
{
    std::lock_guard lock(budget.state->mutex);
    return budget.retired;
}

// Format code to pixel format and bytes per pixel; 0 bytes for an unknown code.
struct FormatInfo {
    GPU::PixelFormat pixelFormat = GPU::PixelFormat::Invalid;
    uint32_t bytesPerPixel = 0;
};

FormatInfo formatOf(uint32_t code)
{
    switch (code) {
    case SV_METAL_TEXTURE_RGBA8:
        return {GPU::PixelFormat::RGBA8Unorm, 4};
    case SV_METAL_TEXTURE_RGBA8_SRGB:
        return {GPU::PixelFormat::RGBA8Unorm_sRGB, 4};
    case SV_METAL_TEXTURE_RGBA16F:
        return {GPU::PixelFormat::RGBA16Float, 8};
    case SV_METAL_TEXTURE_R32F:
        return {GPU::PixelFormat::R32Float, 4};
    case SV_METAL_TEXTURE_RG16F:
        return {GPU::PixelFormat::RG16Float, 4};
    case SV_METAL_TEXTURE_R8:
        return {GPU::PixelFormat::R8Unorm, 1};
    default:
        // Leaves 0 bytes per pixel, which `accountTexture` takes as a refusal.
        return {};
    }
}

// The call's scope and owner when the common preconditions hold: a current scope with this context and an
// owner of the scope's device, whose budget is live unless `releasing`.
struct Call {
    EncodeScope* scope = nullptr;
    Owner* owner = nullptr;
    explicit operator bool() const { return owner != nullptr; }
};

// Shared entry check of the slots. The context pointer must be the very one the thread's innermost
// scope was opened with, so a context kept from an earlier call or passed from another thread
// finds no matching scope. The returned pointers are borrowed from that scope. `releasing` lets
// handles be given back after the device was retired.
Call callFor(const SVMetalFrameContext* context, bool releasing = false)
{
    EncodeScope* scope = MetalFrameResources::current();
    if (!scope || !context || scope->context() != context || !scope->owner())
        return {};
    Owner& owner = *scope->owner();
    // An owner belongs to one device, compared by address; its budget would otherwise be charged
    // for memory made on another device.
    if (&owner.device() != &scope->device() || !owner.budget())
        return {};
    if (!releasing && isRetired(*owner.budget()))
        return {};
    return {scope, &owner};
}

// Counts a new buffer of `bytes` (private, or shared for read-back staging) in the device account.
std::shared_ptr<Allocation> accountBuffer(
    GPU::Device& device, const std::shared_ptr<Budget>& budget, uint64_t bytes, bool cpuVisible)
{
    DeviceState& state = *budget->state;
    // Declared before the lock and so destroyed after it: buffers dropped from the cache are
    // released once the mutex is free again.
    std::vector<GPU::Ref<GPU::Buffer>> dropped;
    std::lock_guard lock(state.mutex);
    if (budget->retired)
        return {};
    // A reused buffer is zeroed on the device's queue as a new one is made zeroed.
    GPU::Ref<GPU::Buffer> buffer = cpuVisible ? nullptr : takeCachedBuffer(state, bytes);
    if (buffer && !device.zeroBuffer(buffer))
        buffer = nullptr;
    // A reused buffer needs no `makeRoom`: its bytes left `cachedBytes` and are added to
    // `allocatedBytes` below, so their sum stays the same. When the zero fill failed, the buffer
    // taken from the cache is let go and a new one is made here.
    if (!buffer) {
        if (!makeRoom(state, bytes, dropped))
            return {};
        buffer = device.newBuffer(size_t(bytes),
            cpuVisible ? GPU::ResourceOptions::StorageModeShared : GPU::ResourceOptions::StorageModePrivate);
    }
    // Staging memory is read through its CPU address by the completion handlers, so a shared
    // buffer without one is refused.
    if (!buffer || (cpuVisible && !buffer->contents()))
        return {};
    auto allocation = std::make_shared<Allocation>();
    allocation->buffer = std::move(buffer);
    allocation->bytes = bytes;
    allocation->budget = budget;
    allocation->cpuVisible = cpuVisible;
    state.allocatedBytes += bytes;
    ++(cpuVisible ? state.stagingBuffers : state.buffers);
    // Set last, once the counters include the allocation. If something throws earlier, the
    // destructor sees false and neither subtracts uncounted bytes nor locks the mutex this
    // function is still holding.
    allocation->accounted = true;
    return allocation;
}

// Counts a new texture in the device account; a published copy is not held to the owner's 64 MiB.
std::shared_ptr<Allocation> accountTexture(GPU::Device& device, const std::shared_ptr<Budget>& budget,
    uint64_t ownerTextureBytes, uint32_t width, uint32_t height, uint32_t format, uint32_t usage,
    bool publishedCopy)
{
    const FormatInfo info = formatOf(format);
    // The tightly packed size, used to refuse early. For 100 x 100 at 4 bytes it is 40000, rounded
    // up to 40960. The cast makes the product 64-bit.
    const uint64_t estimate = roundUp(uint64_t(width) * height * info.bytesPerPixel, 4096);
    const auto withinLimits = [&](const DeviceState& state, uint64_t bytes) {
        return bytes <= kMaxTextureBytes
            && (publishedCopy || ownerTextureBytes + bytes <= kMaxOwnerTextureBytes)
            && state.allocatedBytes + bytes <= kMaxDeviceBytes;
    };
    DeviceState& state = *budget->state;
    std::vector<GPU::Ref<GPU::Buffer>> dropped;
    std::lock_guard lock(state.mutex);
    // Checked before the texture exists, so a request that is over a limit creates nothing on the
    // device. `makeRoom` comes last because it has an effect: it drops cached buffers.
    if (budget->retired || info.bytesPerPixel == 0 || !withinLimits(state, estimate)
        || !makeRoom(state, estimate, dropped))
        return {};
    GPU::TextureDescriptor desc = GPU::TextureDescriptor::texture2D(info.pixelFormat, width, height, false);
    desc.storageMode = GPU::StorageMode::Private;
    // The usage bits of the module are masked with the engine's constants, so both sets must give
    // read and write the same bit values. Render target use is added in each case because
    // `createTexture` clears a new texture with a render pass.
    desc.usage = (usage & (GPU::TextureUsage::ShaderRead | GPU::TextureUsage::ShaderWrite))
        | GPU::TextureUsage::RenderTarget;
    GPU::Ref<GPU::Texture> texture = device.newTexture(desc);
    if (!texture)
        return {};
    // The device may need more than the packed size, so the larger of the two is what gets
    // accounted. With an estimate of 40960 and 65536 really allocated, 65536 is charged and the
    // limits are tested again with that number.
    const uint64_t bytes = roundUp(std::max<uint64_t>(estimate, texture->allocatedSize()), 4096);
    if (!withinLimits(state, bytes) || !makeRoom(state, bytes, dropped))
        return {};
    auto allocation = std::make_shared<Allocation>();
    allocation->texture = std::move(texture);
    allocation->bytes = bytes;
    // Slots 1, 2 and 3 are read back as width, height and format by `inside`, the copy slots and
    // `resolveTexture`, so this order must stay the same in all of them.
    allocation->description[0] = sizeof(SVMetalTextureDesc);
    allocation->description[1] = width;
    allocation->description[2] = height;
    allocation->description[3] = format;
    // Keeps the usage the module asked for, without the render target bit added above;
    // `resolveTexture` reports it and `publishTexture` tests it.
    allocation->usage = usage;
    allocation->budget = budget;
    state.allocatedBytes += bytes;
    ++state.textures;
    allocation->accounted = true;
    return allocation;
}

std::shared_ptr<Allocation> find(const AllocationTable& table, uint64_t handle)
{
    return table.get(handle);
}

// Fits region within the texture without overflow.
bool inside(const Allocation& texture, const SVMetalTextureRegion& region)
{
    // The sums are made in 64 bits: x = 4294967295 with width 2 gives 4294967297 and is refused,
    // where 32 bits would wrap to 1 and pass.
    return region.width != 0 && region.height != 0
        && uint64_t(region.x) + region.width <= texture.description[1]
        && uint64_t(region.y) + region.height <= texture.description[2];
}

// Runs a slot's body and turns an exception, such as running out of memory while a table grows,
// into the slot's failure value, so none travels on into the calling module.
template<class T, class F> T guarded(T failure, F&& body)
{
    try {
        return body();
    } catch (...) {
        return failure;
    }
}

// The preconditions of the read-back and publication slots beyond the common ones: a result key, and a
// packet of the calling extension at `packetIndex`.
struct PacketCall {
    Call call;
    MetalFrameResources::PacketSource packets;
    uint32_t index = 0;
    explicit operator bool() const { return bool(call); }
};

// The index is tested against the packet count here, which is what `PacketSource::owner` and `key`
// require, so the slots use `index` without another test. A result key of 0 is refused.
PacketCall packetCallFor(const SVMetalFrameContext* context, uint32_t packetIndex, uint32_t resultKey)
{
    Call call = callFor(context);
    if (!call || resultKey == 0)
        return {};
    const MetalFrameResources::PacketSource packets = MetalFrameResources::packetSource(context);
    if (!packets.scope || packetIndex >= packets.count)
        return {};
    return {call, packets, packetIndex};
}

// Makes shared memory for a copy back to the CPU. It counts against the device limit but not
// against the owner's, and a read of 100 bytes is charged as 4096.
uint64_t stageForReadBack(EncodeScope& scope, const std::shared_ptr<Budget>& budget, uint64_t bytes,
    std::shared_ptr<Allocation>& staging)
{
    staging = accountBuffer(scope.device(), budget, roundUp(bytes, 4096), true);
    return staging ? 1 : 0;
}

} // namespace

Allocation::~Allocation()
{
    // An allocation that was never counted must leave the account alone.
    if (!accounted || !budget)
        return;
    DeviceState& state = *budget->state;
    std::lock_guard lock(state.mutex);
    state.allocatedBytes -= bytes;
    // Chooses the same counter that was raised when the allocation was made: staging first, then
    // texture, then private buffer.
    --(cpuVisible ? state.stagingBuffers : texture ? state.textures : state.buffers);
    // The buffer stays in the account for the next one of its size, while the device lives.
    if (!buffer || cpuVisible || budget->retired || state.cachedBytes + bytes > kMaxCachedBufferBytes)
        return;
    try {
        // The key is the rounded size, so buffers asked for with 5000 and with 8192 bytes share
        // the entry 8192. If the insertion throws, `cachedBytes` has not been raised yet.
        state.cachedBuffers[bytes].push_back(std::move(buffer));
        state.cachedBytes += bytes;
    } catch (...) {
        // Out of memory: the buffer goes as before, and no size is left without buffers.
        if (const auto empty = state.cachedBuffers.find(bytes);
            empty != state.cachedBuffers.end() && empty->second.empty())
            state.cachedBuffers.erase(empty);
    }
}

namespace {

using AllocationEntries = std::vector<std::pair<uint64_t, std::shared_ptr<Allocation>>>;

// Binary search for the first entry whose handle is not below `handle`. It may be the end or a
// different handle, so callers compare before they use it.
AllocationEntries::const_iterator entryOf(const AllocationEntries& entries, uint64_t handle)
{
    return std::lower_bound(entries.begin(), entries.end(), handle,
        [](const AllocationEntries::value_type& entry, uint64_t key) { return entry.first < key; });
}

} // namespace

// Keeps the entries sorted by handle, as the binary search needs. Handles rise, so a new one
// normally goes to the end without a search; false means that the handle is already present and
// the table is unchanged.
bool AllocationTable::emplace(uint64_t handle, std::shared_ptr<Allocation> allocation)
{
    if (m_entries.empty() || m_entries.back().first < handle) {
        m_entries.emplace_back(handle, std::move(allocation));
        return true;
    }
    const auto at = entryOf(m_entries, handle);
    if (at != m_entries.end() && at->first == handle)
        return false;
    m_entries.emplace(at, handle, std::move(allocation));
    return true;
}

// Hands out a shared reference, so the allocation stays alive for the caller even if its entry is
// taken out meanwhile.
std::shared_ptr<Allocation> AllocationTable::get(uint64_t handle) const
{
    const auto at = entryOf(m_entries, handle);
    return at != m_entries.end() && at->first == handle ? at->second : nullptr;
}

std::shared_ptr<Allocation> AllocationTable::take(uint64_t handle)
{
    const auto at = entryOf(m_entries, handle);
    if (at == m_entries.end() || at->first != handle)
        return nullptr;
    // The search gives a const iterator, so the entry is reached by its index in order to move the
    // pointer out. Erasing afterwards keeps the order of the rest.
    std::shared_ptr<Allocation> taken = std::move(m_entries[size_t(at - m_entries.begin())].second);
    m_entries.erase(at);
    return taken;
}

Owner::Owner(GPU::Device& device, std::shared_ptr<Budget> budget)
    : m_device(device)
    , m_budget(std::move(budget))
{
}

// Dropping the tables gives up only the owner's references. Allocations pinned by an unfinished
// lease, or held by a published texture, live on and leave the device account later.
Owner::~Owner() = default;

std::shared_ptr<Owner> makeOwner(GPU::Device& device)
{
    return std::make_shared<Owner>(device, budgetFor(device));
}

// Takes the registry's mutex and the state's mutex one after the other, not together. Owners made
// earlier keep their budget but can no longer allocate through it, and a later `budgetFor` makes a
// new one.
void retire(const GPU::Device& device)
{
    // Declared first, so it is destroyed last: the mutex locked below lives in its state, which
    // has to exist until the lock has been released and the cached buffers are gone.
    std::shared_ptr<Budget> budget;
    {
        ResourceStorageRegistry& reg = resourceStorageRegistry();
        std::lock_guard lock(reg.mutex);
        const auto found = reg.live.find(device.backend().get());
        if (found == reg.live.end())
            return;
        budget = std::move(found->second);
        reg.live.erase(found);
        // The weak reference lets the next budget of this backend continue the account if
        // allocations are still alive, without keeping the backend alive by itself.
        reg.retired[device.backend().get()] = budget->state;
    }
    // Released after the lock: the device goes, and its cached buffers with it.
    std::map<uint64_t, std::vector<GPU::Ref<GPU::Buffer>>> cached;
    std::lock_guard lock(budget->state->mutex);
    budget->retired = true;
    // After the flag is set, ending allocations of this budget no longer enter the cache, so the
    // map emptied here is not filled again by them.
    cached.swap(budget->state->cachedBuffers);
    budget->state->cachedBytes = 0;
}

namespace {

// The device's accounting state, live or retired; null when it never had one.
std::shared_ptr<DeviceState> deviceStateOf(const GPU::Device& device)
{
    ResourceStorageRegistry& reg = resourceStorageRegistry();
    std::lock_guard lock(reg.mutex);
    const GPU::DeviceBackend* key = device.backend().get();
    if (const auto live = reg.live.find(key); live != reg.live.end() && live->second)
        return live->second->state;
    if (const auto old = reg.retired.find(key); old != reg.retired.end())
        return old->second.lock();
    return nullptr;
}

} // namespace

std::array<uint64_t, 4> statistics(const GPU::Device& device)
{
    const std::shared_ptr<DeviceState> state = deviceStateOf(device);
    if (!state)
        return {};
    std::lock_guard lock(state->mutex);
    // Cached buffers are left out; `cachedBufferBytes` reports them. After a `retire` the figures
    // cover what is still alive.
    return {state->allocatedBytes, state->buffers, state->textures, state->stagingBuffers};
}

uint64_t cachedBufferBytes(const GPU::Device& device)
{
    const std::shared_ptr<DeviceState> state = deviceStateOf(device);
    if (!state)
        return 0;
    std::lock_guard lock(state->mutex);
    return state->cachedBytes;
}

uint64_t create(const SVMetalFrameContext* context, uint64_t length)
{
    return guarded<uint64_t>(0, [&]() -> uint64_t {
        // Accounting refuses a retired budget under the device's lock; not asked twice.
        const Call call = callFor(context, true);
        // The length has to be a multiple of 4 because Metal's buffer copies and fills on macOS
        // work in units of 4 bytes.
        if (!call || length == 0 || length > kMaxBufferLength || length % 4 != 0)
            return 0;
        Owner& owner = *call.owner;
        // The owner is charged the rounded size while the module may use only what it asked for:
        // 5000 bytes cost 8192, and `requestedLength` stays 5000.
        const uint64_t bytes = roundUp(length, 4096);
        if (Slots::bufferBytes(owner) + bytes > kMaxOwnerBufferBytes
            || Slots::buffers(owner).size() >= kMaxOwnerBuffers)
            return 0;
        // The zero fill needs a frame command buffer that could still take a blit encoder; the layer makes
        // a new buffer's bytes zero on its own queue, ahead of any command of this frame, so no encoder is
        // recorded for it.
        GPU::CommandBuffer* commandBuffer = call.scope->commandBuffer();
        if (!commandBuffer || !acceptsEncoder(*commandBuffer))
            return 0;
        std::shared_ptr<Allocation> allocation
            = accountBuffer(call.scope->device(), owner.budget(), bytes, false);
        if (!allocation)
            return 0;
        allocation->requestedLength = length;
        // The pin holds the buffer until the frame completes, even if the module releases it
        // within the same frame. It also means that after a later failure the bytes stay in the
        // device account until the lease finishes.
        if (!MetalFrameResources::pin(*call.scope, allocation))
            return 0;
        const uint64_t handle = takeHandle();
        if (handle == 0)
            return 0;
        // The table and the owner's total change last, so a failed creation leaves nothing for the
        // module to release.
        Slots::buffers(owner).emplace(handle, std::move(allocation));
        Slots::bufferBytes(owner) += bytes;
        return handle;
    });
}

uint32_t resolve(const SVMetalFrameContext* context, uint64_t handle, SVMetalBufferSlice* out)
{
    // Cleared before any check, so a caller that ignores the result finds zeros and not an old
    // handle.
    if (out)
        std::memset(out, 0, sizeof *out);
    return guarded(0u, [&]() -> uint32_t {
        const Call call = callFor(context);
        const std::shared_ptr<Allocation> buffer
            = call && out ? find(Slots::buffers(*call.owner), handle) : nullptr;
        // Pinned before a handle is given out: GPU work that the module encodes with it may run
        // long after the module has released the buffer.
        if (!buffer || !MetalFrameResources::pin(*call.scope, buffer))
            return 0;
        // The length passed on is the requested one, so the padding up to 4096 is outside what the
        // module can bind or copy.
        const uint64_t named = call.scope->bufferHandle(buffer->buffer, 0, buffer->requestedLength);
        if (named == 0)
            return 0;
        *out = {named, 0, buffer->requestedLength};
        return 1;
    });
}

uint32_t write(
    const SVMetalFrameContext* context, uint64_t handle, uint64_t offset, const void* data, uint64_t length)
{
    return guarded(0u, [&]() -> uint32_t {
        const Call call = callFor(context);
        if (!call || length == 0 || !data || offset % 4 != 0 || length % 4 != 0)
            return 0;
        const std::shared_ptr<Allocation> buffer = find(Slots::buffers(*call.owner), handle);
        // Written as a subtraction so that no sum can overflow. With 5000 bytes and offset 4996, 4
        // remain, so a length of 8 is refused; offset 5000 passes the first test but leaves 0.
        if (!buffer || offset > buffer->requestedLength || length > buffer->requestedLength - offset)
            return 0;
        GPU::CommandBuffer* commandBuffer = call.scope->commandBuffer();
        SVMetalBufferSlice slice {};
        GPU::Ref<GPU::Buffer> page;
        // The bytes are copied into the frame's staging page now, so the caller may change or free
        // `data` after the call. The lease keeps that page until the frame completes.
        if (!commandBuffer || !MetalFrameResources::stage(*call.scope, data, length, 4, slice, &page)
            || !MetalFrameResources::pin(*call.scope, buffer))
            return 0;
        // The copy is recorded on the frame's command buffer, so it takes its place among the
        // commands encoded before and after it. The encoder is ended at once so that the next one
        // can be opened.
        GPU::BlitCommandEncoder* blit = commandBuffer->blitCommandEncoder();
        if (!blit)
            return 0;
        blit->copyFromBuffer(page, size_t(slice.offset), buffer->buffer, size_t(offset), size_t(length));
        blit->endEncoding();
        return 1;
    });
}

uint32_t release(const SVMetalFrameContext* context, uint64_t handle)
{
    return guarded(0u, [&]() -> uint32_t {
        const Call call = callFor(context, true);
        if (!call)
            return 0;
        const std::shared_ptr<Allocation> released = Slots::buffers(*call.owner).take(handle);
        if (!released)
            return 0;
        // The owner gets its room back immediately. The device account follows when the last
        // reference goes, which for a buffer used in this frame is after its command buffer
        // completes.
        Slots::bufferBytes(*call.owner) -= released->bytes;
        return 1;
    });
}

uint64_t createTexture(const SVMetalFrameContext* context, const SVMetalTextureDesc* desc)
{
    return guarded<uint64_t>(0, [&]() -> uint64_t {
        const Call call = callFor(context);
        // `size` must match this build's descriptor exactly. Format and usage are held to 1..6 and
        // 1..7, so no unknown bits get further, and sRGB together with shader writes is refused.
        if (!call || !desc || desc->size != sizeof(SVMetalTextureDesc) || desc->width == 0
            || desc->width > kMaxTextureSide || desc->height == 0 || desc->height > kMaxTextureSide
            || desc->format < 1 || desc->format > 6 || desc->usage < 1 || desc->usage > 7
            || (desc->format == SV_METAL_TEXTURE_RGBA8_SRGB
                && (desc->usage & SV_METAL_USAGE_SHADER_WRITE) != 0))
            return 0;
        Owner& owner = *call.owner;
        GPU::CommandBuffer* commandBuffer = call.scope->commandBuffer();
        if (Slots::textures(owner).size() >= kMaxOwnerTextures || !commandBuffer)
            return 0;
        // The owner's current total goes in because the real size is known only inside, after the
        // device has made the texture; the per-owner limit is tested there.
        std::shared_ptr<Allocation> texture = accountTexture(call.scope->device(), owner.budget(),
            Slots::textureBytes(owner), desc->width, desc->height, desc->format, desc->usage, false);
        if (!texture || !MetalFrameResources::pin(*call.scope, texture))
            return 0;
        const uint64_t handle = takeHandle();
        if (handle == 0)
            return 0;
        GPU::RenderPassDescriptor pass;
        pass.colorAttachments[0].texture = texture->texture;
        // Private memory cannot be filled by the CPU, so the texture is zeroed by a render pass
        // without draws: the clear on load does the work and the store keeps it.
        pass.colorAttachments[0].loadAction = GPU::LoadAction::Clear;
        pass.colorAttachments[0].clearColor = {0, 0, 0, 0};
        pass.colorAttachments[0].storeAction = GPU::StoreAction::Store;
        GPU::RenderCommandEncoder* clear = commandBuffer->renderCommandEncoder(pass);
        if (!clear)
            return 0;
        clear->endEncoding();
        // The size is read through `texture` before the next line moves that pointer into the
        // table.
        Slots::textureBytes(owner) += texture->bytes;
        Slots::textures(owner).emplace(handle, std::move(texture));
        return handle;
    });
}

uint32_t resolveTexture(const SVMetalFrameContext* context, uint64_t handle, SVMetalTextureView* out)
{
    if (out)
        std::memset(out, 0, sizeof *out);
    return guarded(0u, [&]() -> uint32_t {
        const Call call = callFor(context);
        const std::shared_ptr<Allocation> texture
            = call && out ? find(Slots::textures(*call.owner), handle) : nullptr;
        if (!texture || !MetalFrameResources::pin(*call.scope, texture))
            return 0;
        const uint64_t named = call.scope->textureHandle(texture->texture);
        if (named == 0)
            return 0;
        *out = {named, texture->description[1], texture->description[2], texture->description[3],
            texture->usage, texture->bytes};
        return 1;
    });
}

uint32_t writeTexture(const SVMetalFrameContext* context, uint64_t handle, SVMetalTextureRegion region,
    const void* data, uint64_t bytesPerRow, uint64_t length)
{
    return guarded(0u, [&]() -> uint32_t {
        const Call call = callFor(context);
        if (!call || !data || region.width == 0 || region.height == 0)
            return 0;
        const std::shared_ptr<Allocation> texture = find(Slots::textures(*call.owner), handle);
        if (!texture || !inside(*texture, region))
            return 0;
        // At least 1, since textures in the table have a known format and the width is not 0. That
        // also makes the division below valid, as `bytesPerRow` must be no smaller.
        const uint64_t rowBytes = uint64_t(formatOf(texture->description[3]).bytesPerPixel) * region.width;
        const uint64_t rows = region.height;
        if (bytesPerRow < rowBytes || (rows - 1) > UINT64_MAX / bytesPerRow)
            return 0;
        // The last row needs only its own bytes, not a full stride. For 10 x 3 pixels of 4 bytes
        // with a stride of 64: 2 * 64 + 40 = 168 bytes are enough, not 192.
        const uint64_t spanned = (rows - 1) * bytesPerRow;
        if (spanned > UINT64_MAX - rowBytes || length < spanned + rowBytes)
            return 0;
        // The staged rows are padded to 256 whatever stride the caller uses; in the same example
        // 40 bytes per row become 256 and the staging takes 768.
        const uint64_t pitch = roundUp(rowBytes, 256);
        GPU::CommandBuffer* commandBuffer = call.scope->commandBuffer();
        SVMetalBufferSlice slice {};
        GPU::Ref<GPU::Buffer> page;
        if (!commandBuffer
            || !MetalFrameResources::uploadRows(
                *call.scope, data, rowBytes, bytesPerRow, rows, pitch, slice, &page)
            || !MetalFrameResources::pin(*call.scope, texture))
            return 0;
        GPU::BlitCommandEncoder* blit = commandBuffer->blitCommandEncoder();
        if (!blit)
            return 0;
        blit->copyFromBuffer(page, size_t(slice.offset), size_t(pitch), size_t(pitch * rows),
            {region.width, region.height, 1}, texture->texture, 0, 0, {region.x, region.y, 0});
        blit->endEncoding();
        return 1;
    });
}

uint32_t releaseTexture(const SVMetalFrameContext* context, uint64_t handle)
{
    return guarded(0u, [&]() -> uint32_t {
        const Call call = callFor(context, true);
        if (!call)
            return 0;
        const std::shared_ptr<Allocation> released = Slots::textures(*call.owner).take(handle);
        if (!released)
            return 0;
        Slots::textureBytes(*call.owner) -= released->bytes;
        return 1;
    });
}

uint64_t readBuffer(const SVMetalFrameContext* context, uint64_t handle, uint64_t offset, uint64_t length,
    uint32_t packetIndex, uint32_t resultKey)
{
    return guarded<uint64_t>(0, [&]() -> uint64_t {
        if (length == 0 || length > kMaxReadBytes || offset % 4 != 0 || length % 4 != 0)
            return 0;
        const PacketCall at = packetCallFor(context, packetIndex, resultKey);
        if (!at)
            return 0;
        EncodeScope& scope = *at.call.scope;
        const std::shared_ptr<Allocation> buffer = find(Slots::buffers(*at.call.owner), handle);
        if (!buffer || offset > buffer->requestedLength || length > buffer->requestedLength - offset)
            return 0;
        GPU::CommandBuffer* commandBuffer = scope.commandBuffer();
        const uint64_t owner = at.packets.owner(at.index);
        const uint64_t key = at.packets.key(at.index);
        // Prepared before any GPU work is recorded, so a refused result costs no copy. It also
        // folds in the missing command buffer: without one the result is null and the slot ends
        // below.
        std::shared_ptr<ModuleRenderData::Result> result = commandBuffer
            ? ModuleRenderData::prepare(
                at.packets.sceneId, scope.label(), owner, key, resultKey, length)
            : nullptr;
        std::shared_ptr<Allocation> staging;
        if (!result || !stageForReadBack(scope, at.call.owner->budget(), length, staging)
            || !MetalFrameResources::pin(scope, buffer))
            return 0;
        GPU::BlitCommandEncoder* blit = commandBuffer->blitCommandEncoder();
        if (!blit)
            return 0;
        blit->copyFromBuffer(buffer->buffer, size_t(offset), staging->buffer, 0, size_t(length));
        blit->endEncoding();
        // The handler owns the result and the staging buffer, which keeps both alive until the GPU
        // is done, so the staging needs no pin. Only then does the CPU read the contents.
        commandBuffer->addCompletedHandler([result, staging, length](GPU::CommandBuffer& done) {
            const bool completed = done.status() == GPU::CommandBufferStatus::Completed;
            // The copy wrote exactly `length` bytes; a result of another size is completed as
            // failed.
            const bool sized = result->info.byteSize == length;
            ModuleRenderData::completeResult(result, staging->buffer->contents(), completed && sized);
        });
        // The handler is already attached, so if publishing is refused the copy still runs and its
        // result is dropped with the handler.
        if (!ModuleRenderData::publishResult(at.packets.sceneId, scope.label(), owner, key, result))
            return 0;
        return ModuleRenderData::resultTicket(result);
    });
}

uint64_t readTexture(const SVMetalFrameContext* context, uint64_t handle, SVMetalTextureRegion region,
    uint32_t packetIndex, uint32_t resultKey)
{
    return guarded<uint64_t>(0, [&]() -> uint64_t {
        const PacketCall at = packetCallFor(context, packetIndex, resultKey);
        if (!at)
            return 0;
        EncodeScope& scope = *at.call.scope;
        const std::shared_ptr<Allocation> texture = find(Slots::textures(*at.call.owner), handle);
        if (!texture || !inside(*texture, region))
            return 0;
        const uint64_t rowBytes = uint64_t(formatOf(texture->description[3]).bytesPerPixel) * region.width;
        const uint64_t rows = region.height;
        // The limit applies to the packed pixels, not to the padded staging. The product cannot
        // overflow, as the region lies inside a texture whose sides are bounded.
        if (rowBytes * rows > kMaxReadBytes)
            return 0;
        const uint64_t pitch = roundUp(rowBytes, 256);
        GPU::CommandBuffer* commandBuffer = scope.commandBuffer();
        const uint64_t owner = at.packets.owner(at.index);
        const uint64_t key = at.packets.key(at.index);
        std::shared_ptr<ModuleRenderData::Result> result = commandBuffer
            ? ModuleRenderData::prepare(
                at.packets.sceneId, scope.label(), owner, key, resultKey, rowBytes * rows)
            : nullptr;
        std::shared_ptr<Allocation> staging;
        // Staging uses the padded pitch: 10 x 3 pixels of 4 bytes give a result of 120 bytes and a
        // copy of 768, accounted as 4096.
        if (!result || !stageForReadBack(scope, at.call.owner->budget(), pitch * rows, staging)
            || !MetalFrameResources::pin(scope, texture))
            return 0;
        GPU::BlitCommandEncoder* blit = commandBuffer->blitCommandEncoder();
        if (!blit)
            return 0;
        blit->copyFromTexture(texture->texture, 0, 0, {region.x, region.y, 0},
            {region.width, region.height, 1}, staging->buffer, 0, size_t(pitch), size_t(pitch * rows));
        blit->endEncoding();
        commandBuffer->addCompletedHandler(
            [result, staging, rowBytes, pitch, rows](GPU::CommandBuffer& done) {
                // Gets both the packed row size and the pitch, because the result has room for the
                // pixels alone while the staging rows carry padding.
                ModuleRenderData::completeResultRows(result, staging->buffer->contents(), rowBytes, pitch,
                    rows, done.status() == GPU::CommandBufferStatus::Completed);
            });
        if (!ModuleRenderData::publishResult(at.packets.sceneId, scope.label(), owner, key, result))
            return 0;
        return ModuleRenderData::resultTicket(result);
    });
}

// Publishes a snapshot: the texture is copied at this point of the frame, so later writes to the
// source do not show in the published one, and releasing the source does not end it.
uint64_t publishTexture(
    const SVMetalFrameContext* context, uint64_t handle, uint32_t packetIndex, uint32_t resultKey)
{
    return guarded<uint64_t>(0, [&]() -> uint64_t {
        const PacketCall at = packetCallFor(context, packetIndex, resultKey);
        if (!at)
            return 0;
        EncodeScope& scope = *at.call.scope;
        const std::shared_ptr<Allocation> source = find(Slots::textures(*at.call.owner), handle);
        GPU::CommandBuffer* commandBuffer = scope.commandBuffer();
        if (!source || (source->usage & SV_METAL_USAGE_SHADER_READ) == 0 || !commandBuffer)
            return 0;
        const uint32_t width = source->description[1];
        const uint32_t height = source->description[2];
        const uint32_t format = source->description[3];
        // Charged to the device only, so it takes nothing from the owner's texture limit. It is
        // not cleared like a texture from `createTexture`, because the blit below covers its
        // single level completely.
        const std::shared_ptr<Allocation> copy = accountTexture(scope.device(), at.call.owner->budget(), 0,
            width, height, format, SV_METAL_USAGE_SHADER_READ, true);
        if (!copy)
            return 0;
        auto engineTexture = std::make_shared<Texture2D>();
        // The engine texture holds the whole allocation, so its bytes stay in the device account.
        engineTexture->handle = GPU::Ref<GPU::Texture>(copy, copy->texture.get());
        engineTexture->width = width;
        engineTexture->height = height;
        engineTexture->mipLevels = 1;
        engineTexture->payloadBytes = copy->bytes;
        engineTexture->srgb = format == SV_METAL_TEXTURE_RGBA8_SRGB ? 1 : 0;
        SVTexturePublicationInfo publication {};
        publication.textureFormat = format;
        publication.width = width;
        publication.height = height;
        publication.reserved0 = 1;
        publication.allocationBytes = copy->bytes;
        const uint64_t owner = at.packets.owner(at.index);
        const uint64_t key = at.packets.key(at.index);
        std::shared_ptr<ModuleRenderData::Result> result = ModuleRenderData::prepareTextureResult(
            at.packets.sceneId, scope.label(), owner, key, resultKey, std::move(engineTexture), publication);
        // Both ends of the blit are pinned: the module may release the source and the published
        // result may be dropped before the GPU has run the copy.
        if (!result || !MetalFrameResources::pin(scope, source) || !MetalFrameResources::pin(scope, copy))
            return 0;
        GPU::BlitCommandEncoder* blit = commandBuffer->blitCommandEncoder();
        if (!blit)
            return 0;
        blit->copyFromTexture(
            source->texture, 0, 0, {0, 0, 0}, {width, height, 1}, copy->texture, 0, 0, {0, 0, 0});
        blit->endEncoding();
        commandBuffer->addCompletedHandler([result](GPU::CommandBuffer& done) {
            ModuleRenderData::completeTextureResult(
                result, done.status() == GPU::CommandBufferStatus::Completed);
        });
        if (!ModuleRenderData::publishResult(at.packets.sceneId, scope.label(), owner, key, result))
            return 0;
        return ModuleRenderData::resultTicket(result);
    });
}

// Accounts a texture that belongs to no owner and gets no handle; it leaves the account when the
// returned reference and its copies are gone. `description` is not filled in, so such an
// allocation must not be put into a table whose slots read width, height and format from it.
std::shared_ptr<Allocation> accountTransientTexture(GPU::Device& device, const GPU::TextureDescriptor& desc)
{
    const std::shared_ptr<Budget> budget = budgetFor(device);
    const uint64_t estimate
        = roundUp(uint64_t(desc.width) * desc.height * GPU::bytesPerPixel(desc.pixelFormat), 4096);
    DeviceState& state = *budget->state;
    std::vector<GPU::Ref<GPU::Buffer>> dropped;
    std::lock_guard lock(state.mutex);
    // The size test comes first, so a texture above the per-texture limit does not push buffers
    // out of the cache.
    const auto fits
        = [&](uint64_t bytes) { return bytes <= kMaxTextureBytes && makeRoom(state, bytes, dropped); };
    // An estimate of 0 comes from a zero side or a format without a size per pixel, and is refused
    // before the device is asked.
    if (budget->retired || estimate == 0 || !fits(estimate))
        return {};
    GPU::Ref<GPU::Texture> texture = device.newTexture(desc);
    if (!texture)
        return {};
    const uint64_t bytes = roundUp(std::max<uint64_t>(estimate, texture->allocatedSize()), 4096);
    // Tested again with the size the device really took. Nothing has been counted yet, so the full
    // size is checked and a refusal has only the texture to let go.
    if (!fits(bytes))
        return {};
    auto allocation = std::make_shared<Allocation>();
    allocation->texture = std::move(texture);
    allocation->bytes = bytes;
    allocation->usage = desc.usage;
    allocation->budget = budget;
    state.allocatedBytes += bytes;
    ++state.textures;
    allocation->accounted = true;
    return allocation;
}

} // namespace Solvarin::MetalResourceStorage
