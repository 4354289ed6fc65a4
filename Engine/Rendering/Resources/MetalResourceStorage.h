#pragma once

// Persistent GPU buffers and textures of render-extension instances, named by opaque handles, with budgets
// per instance and per device. Modules reach it only through the resource services slots while one of their
// extension calls is encoded; all GPU work goes into the frame's command buffer.
#include "Rendering/GPU/GPUTypes.h"

#include <array>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

struct SVMetalBufferSlice;
struct SVMetalFrameContext;
struct SVMetalTextureDesc;
struct SVMetalTextureRegion;
struct SVMetalTextureView;

namespace Solvarin {

namespace GPU {
class Buffer;
class Device;
class Texture;
struct TextureDescriptor;
} // namespace GPU

namespace MetalResourceStorage {

/// Limits of buffers, textures and read-backs.
constexpr uint64_t kMaxBufferLength = 16u << 20;
constexpr uint64_t kMaxOwnerBufferBytes = 32u << 20;
constexpr size_t kMaxOwnerBuffers = 256;
constexpr uint64_t kMaxOwnerTextureBytes = 64u << 20;
constexpr size_t kMaxOwnerTextures = 64;
constexpr uint64_t kMaxTextureBytes = 32u << 20;
constexpr uint64_t kMaxDeviceBytes = 128u << 20;
constexpr uint64_t kMaxReadBytes = 256u << 10;
constexpr uint32_t kMaxTextureSide = 8192;
/// At most this many bytes of released buffers wait in a device's account for reuse.
constexpr uint64_t kMaxCachedBufferBytes = 32u << 20;

struct Budget;

/// One GPU buffer or texture in a device's account. Shared by its owner, the frame leases that pinned it,
/// pending read-backs and published engine textures; the bytes return to the device when the last goes.
struct Allocation {
    Allocation() = default;
    ~Allocation();
    Allocation(const Allocation&) = delete;
    Allocation& operator=(const Allocation&) = delete;

    GPU::Ref<GPU::Buffer> buffer;
    GPU::Ref<GPU::Texture> texture;
    /// Buffers: the length the module asked for.
    uint64_t requestedLength = 0;
    /// The accounted size, a multiple of 4096.
    uint64_t bytes = 0;
    /// Textures: size, width, height and format code of the description, and its usage bits.
    uint32_t description[4] {};
    uint32_t usage = 0;
    std::shared_ptr<Budget> budget;
    bool accounted = false;
    /// A CPU-visible read-back staging buffer.
    bool cpuVisible = false;
};

/// An owner's allocations by handle, in handle order. Handles only grow, so a new one is nearly always
/// appended: no node per allocation.
class AllocationTable {
public:
    /// False when the handle is there already.
    bool emplace(uint64_t handle, std::shared_ptr<Allocation> allocation);
    /// Null when absent.
    std::shared_ptr<Allocation> get(uint64_t handle) const;
    /// Removes and answers the allocation (null when absent).
    std::shared_ptr<Allocation> take(uint64_t handle);
    size_t size() const { return m_entries.size(); }

private:
    std::vector<std::pair<uint64_t, std::shared_ptr<Allocation>>> m_entries;
};

/// The persistent resources of one extension instance on one device. Used on the encoding thread only.
class Owner {
public:
    Owner(GPU::Device& device, std::shared_ptr<Budget> budget);
    ~Owner();
    Owner(const Owner&) = delete;
    Owner& operator=(const Owner&) = delete;

    const GPU::Device& device() const { return m_device; }
    const std::shared_ptr<Budget>& budget() const { return m_budget; }
    size_t bufferCount() const { return m_buffers.size(); }
    size_t textureCount() const { return m_textures.size(); }
    uint64_t bufferBytes() const { return m_bufferBytes; }
    uint64_t textureBytes() const { return m_textureBytes; }

private:
    friend struct Slots;
    GPU::Device& m_device;
    std::shared_ptr<Budget> m_budget;
    AllocationTable m_buffers;
    AllocationTable m_textures;
    uint64_t m_bufferBytes = 0;
    uint64_t m_textureBytes = 0;
};

/// A new owner for an extension instance on `device`, in the device's live budget (made when needed).
std::shared_ptr<Owner> makeOwner(GPU::Device& device);

/// Ends every owner's access to the device: all their slots but the releases fail from now on; a later
/// `makeOwner` gets a new budget sharing the device's account while old allocations live. Called when the
/// device is released, before its transient pools are retired.
void retire(const GPU::Device& device);

/// Allocated bytes, buffers, textures and staging buffers of the device (zeros when it has no account).
std::array<uint64_t, 4> statistics(const GPU::Device& device);
/// Bytes of released buffers the device's account keeps for reuse (0 without an account, and once retired);
/// they count against its 128 MiB beside the allocated bytes.
uint64_t cachedBufferBytes(const GPU::Device& device);

/// The resource services slots 2 to 11 and 13; each requires the calling thread's current encode scope
/// with `context` as its context and an owner of the scope's device, and answers 0 with cleared outputs on
/// any refusal.
uint64_t create(const SVMetalFrameContext* context, uint64_t length);
uint32_t resolve(const SVMetalFrameContext* context, uint64_t handle, SVMetalBufferSlice* out);
uint32_t write(
    const SVMetalFrameContext* context, uint64_t handle, uint64_t offset, const void* data, uint64_t length);
uint32_t release(const SVMetalFrameContext* context, uint64_t handle);
uint64_t createTexture(const SVMetalFrameContext* context, const SVMetalTextureDesc* desc);
uint32_t resolveTexture(const SVMetalFrameContext* context, uint64_t handle, SVMetalTextureView* out);
uint32_t writeTexture(const SVMetalFrameContext* context, uint64_t handle, SVMetalTextureRegion region,
    const void* data, uint64_t bytesPerRow, uint64_t length);
uint32_t releaseTexture(const SVMetalFrameContext* context, uint64_t handle);
uint64_t readBuffer(const SVMetalFrameContext* context, uint64_t handle, uint64_t offset, uint64_t length,
    uint32_t packetIndex, uint32_t resultKey);
uint64_t readTexture(const SVMetalFrameContext* context, uint64_t handle, SVMetalTextureRegion region,
    uint32_t packetIndex, uint32_t resultKey);
uint64_t publishTexture(
    const SVMetalFrameContext* context, uint64_t handle, uint32_t packetIndex, uint32_t resultKey);

/// A texture of `desc` counted in the device's account like the persistent ones (32 MiB each, 128 MiB a
/// device) but held by no owner: the GPU call table's transient textures. Null when the texture is over
/// 32 MiB, the device account is full or the texture cannot be made. The bytes return when the last
/// reference to the allocation goes.
std::shared_ptr<Allocation> accountTransientTexture(GPU::Device& device, const GPU::TextureDescriptor& desc);

} // namespace MetalResourceStorage

} // namespace Solvarin
