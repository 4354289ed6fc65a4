#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace Solvarin {

namespace GPU {
class Buffer;
}

/// What a module GPU handle names. Each is one bit, so a lookup may accept several kinds.
enum class ModuleGpuKind : uint32_t {
    CommandBuffer = 1u << 0,
    /// An engine texture (a frame target) or a module's transient texture: `GPU::Texture`.
    Texture = 1u << 1,
    /// A range of a GPU buffer: `ModuleGpuBufferRange`.
    Buffer = 1u << 2,
    /// `GPU::Library`.
    Library = 1u << 3,
    RenderPipeline = 1u << 4,
    ComputePipeline = 1u << 5,
    Sampler = 1u << 6,
    DepthState = 1u << 7,
    /// A texture the module made with the GPU table for one call: `GPU::Texture`, released by the module.
    TransientTexture = 1u << 8,
};

constexpr uint32_t operator|(ModuleGpuKind a, ModuleGpuKind b) { return uint32_t(a) | uint32_t(b); }

/// How long a handle stays valid.
enum class ModuleGpuLifetime : uint32_t {
    /// Until it is released or its owner goes (libraries, pipelines, samplers, depth states).
    Owner,
    /// Until `expireFrame` for its owner: the end of the module call it was made for.
    Frame,
};

/// What a `Buffer` handle names: the part of a GPU buffer the module may use (a transient slice, a
/// persistent buffer's requested length). Binds and copies must stay inside it.
struct ModuleGpuBufferRange {
    std::shared_ptr<GPU::Buffer> buffer;
    uint64_t offset = 0;
    uint64_t length = 0;
};

/// The table behind every u64 a module holds for a GPU object. A handle indexes a slot of this table (low
/// 32 bits: index + 1, high 32 bits: the slot's generation), never an address; a released slot's
/// generation moves on, and a slot whose generation would wrap is never used again, so a handle value
/// is never handed out twice. Every lookup checks kind, owner and that the handle is live. Any thread
/// (one mutex); the objects are shared, so a release while a command buffer still uses one is safe.
class ModuleGpuHandles {
public:
    ModuleGpuHandles() = default;
    ModuleGpuHandles(const ModuleGpuHandles&) = delete;
    ModuleGpuHandles& operator=(const ModuleGpuHandles&) = delete;

    /// The process's table, used by the GPU table and the render extensions (made on first use).
    static ModuleGpuHandles& shared();

    /// A new owner id (one per extension instance); never 0, never reused.
    uint64_t newOwner();
    /// Drops every handle of the owner and forgets it; later `add` calls for it fail.
    void releaseOwner(uint64_t owner);
    bool hasOwner(uint64_t owner) const;

    /// Registers an object; 0 when the object is null, the owner unknown or the table full.
    uint64_t add(ModuleGpuKind kind, uint64_t owner, ModuleGpuLifetime lifetime, std::shared_ptr<void> object);
    /// The object behind a live handle of one of `kinds` (a mask of `ModuleGpuKind` bits) belonging to the
    /// owner; null otherwise. `kindOut` receives the handle's kind when found.
    std::shared_ptr<void> find(uint64_t handle, uint32_t kinds, uint64_t owner, ModuleGpuKind* kindOut = nullptr) const;
    std::shared_ptr<void> find(uint64_t handle, ModuleGpuKind kind, uint64_t owner) const
    {
        return find(handle, uint32_t(kind), owner);
    }
    /// `find`, cast to the type the kind names (the caller picks the type that matches the kinds).
    template<class T> std::shared_ptr<T> get(uint64_t handle, uint32_t kinds, uint64_t owner) const
    {
        return std::static_pointer_cast<T>(find(handle, kinds, owner));
    }
    template<class T> std::shared_ptr<T> get(uint64_t handle, ModuleGpuKind kind, uint64_t owner) const
    {
        return get<T>(handle, uint32_t(kind), owner);
    }
    /// Releases a live handle of that kind and owner; false (nothing changes) otherwise.
    bool release(uint64_t handle, ModuleGpuKind kind, uint64_t owner);
    /// Releases every `Frame` handle of the owner.
    void expireFrame(uint64_t owner);

    /// Live handles of one owner (0 for an unknown owner).
    size_t liveHandles(uint64_t owner) const;

private:
    struct Slot {
        std::shared_ptr<void> object;
        uint64_t owner = 0;
        uint32_t generation = 1;
        ModuleGpuKind kind = ModuleGpuKind::CommandBuffer;
        bool live = false;
    };
    struct Owner {
        size_t live = 0;
        /// (index, generation) of the frame handles made since the last expiry.
        std::vector<std::pair<uint32_t, uint32_t>> frame;
    };
    /// Frees a live slot of `owner` (the lock is held); the object is moved to `dropped` so it dies unlocked.
    void freeSlot(uint32_t index, Owner* owner, std::vector<std::shared_ptr<void>>& dropped);
    /// The owner's entry or null (the lock is held); the last one asked for is remembered, since calls come
    /// in runs of one owner.
    Owner* ownerEntry(uint64_t owner);

    mutable std::mutex m_mutex;
    std::vector<Slot> m_slots;
    std::vector<uint32_t> m_free;
    std::unordered_map<uint64_t, Owner> m_owners;
    uint64_t m_nextOwner = 1;
    uint64_t m_lastOwnerId = 0;
    Owner* m_lastOwner = nullptr;
};

} // namespace Solvarin
