#pragma once

// Internal: the module entity handles of the host's registry, both ways. Not installed.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace Solvarin {
class Entity;
}

namespace Solvarin::Modules::Host {

/// Module entity handles (dense counters from 1, never reused) and the entities they name. Issue and
/// retirement run under the registry mutex; `entity` and `findHandle` take no lock and may run on any
/// thread. Handles index a paged slot table whose pages are recycled, never freed, and checked against
/// the range they serve; the entity map is read optimistically under a sequence count, over bucket
/// arrays that are kept for reuse, never freed.
class EntityHandleTable {
public:
    /// `firstHandle` is the first value `issue` gives (1 in the registry); not 0.
    explicit EntityHandleTable(uint64_t firstHandle = 1);
    ~EntityHandleTable();
    EntityHandleTable(const EntityHandleTable&) = delete;
    EntityHandleTable& operator=(const EntityHandleTable&) = delete;

    /// The entity's handle; 0 when it has none. Caller holds the registry mutex.
    uint64_t handleOf(const Entity* entity) const;
    /// The entity's handle (0 when it has none) read without the lock: false, `out` untouched, when
    /// issue or retirement ran meanwhile, and the caller asks again under the mutex.
    bool findHandle(const Entity* entity, uint64_t& out) const;
    /// The entity behind an issued handle not yet retired; null for 0, retired and never-issued values.
    /// Takes no registry lock.
    Entity* entity(uint64_t handle) const;
    /// Issues the next handle to `entity`, which must have none; returns it. Caller holds the registry mutex.
    uint64_t issue(Entity* entity);
    /// Retires the entity's handle; returns it, or 0 when the entity had none.
    /// Caller holds the registry mutex.
    uint64_t retire(const Entity* entity);
    /// No handle is issued and unretired. Caller holds the registry mutex.
    bool empty() const { return m_count == 0; }
    /// The handle `issue` gives next.
    uint64_t nextHandle() const { return m_next; }

    static constexpr unsigned kSlotBits = 8;
    static constexpr unsigned kPageBits = 12;
    static constexpr unsigned kChunkBits = 14;
    /// Handles above this go to a locked map: the slot table's range ends there.
    static constexpr uint64_t kSlotRange = uint64_t(1) << (kSlotBits + kPageBits + kChunkBits);

private:
    static constexpr uint64_t kSlots = uint64_t(1) << kSlotBits;
    static constexpr uint64_t kPages = uint64_t(1) << kPageBits;
    static constexpr uint64_t kChunks = uint64_t(1) << kChunkBits;

    // `base` is the first slot index the page serves: a reader that reached a page after it was recycled
    // for another range sees another base and answers null.
    struct Page {
        std::atomic<uint64_t> base {0};
        uint64_t live = 0;
        std::atomic<Entity*> slots[kSlots] {};
    };
    struct Chunk {
        std::atomic<Page*> pages[kPages] {};
    };
    struct Bucket {
        std::atomic<const Entity*> key {nullptr};
        std::atomic<uint64_t> handle {0};
    };
    struct Buckets {
        explicit Buckets(size_t capacity)
            : mask(capacity - 1)
            , slots(new Bucket[capacity])
        {
        }
        size_t mask;
        std::unique_ptr<Bucket[]> slots;
    };

    static size_t home(const Entity* entity, size_t mask);
    /// The probe of `entity` in `buckets`; bounded, so a reader racing a writer always ends.
    static uint64_t probe(const Buckets& buckets, const Entity* entity);
    Entity* overflowEntity(uint64_t handle) const;
    void rehash(size_t capacity);
    void place(Buckets& buckets, const Entity* key, uint64_t handle);
    Page* pageFor(uint64_t index, bool make);
    void releasePage(uint64_t index);
    void beginWrite();
    void endWrite();

    // Entity -> handle: linear probing with backward-shift removal; odd `m_sequence` while a writer works.
    std::atomic<uint64_t> m_sequence {0};
    std::atomic<Buckets*> m_buckets {nullptr};
    std::vector<std::unique_ptr<Buckets>> m_bucketStore;
    size_t m_count = 0;
    uint64_t m_next = 1;

    // Handle -> entity.
    std::unique_ptr<std::atomic<Chunk*>[]> m_chunks;
    std::vector<std::unique_ptr<Chunk>> m_chunkStore;
    std::vector<std::unique_ptr<Page>> m_pageStore;
    std::vector<Page*> m_freePages;
    mutable std::mutex m_overflowMutex;
    std::unordered_map<uint64_t, Entity*> m_overflow;
};

// Inline: the callers sit in the same shared library, where an out-of-line member is reached through
// the PLT.

// The address's own low bits, folded with higher ones: entities made together sit near each other in the
// table as in the heap, so a pass over them walks the table in order; the fold spreads allocations that
// share their low bits.
inline size_t EntityHandleTable::home(const Entity* entity, size_t mask)
{
    const uint64_t x = uint64_t(reinterpret_cast<uintptr_t>(entity));
    return size_t((x >> 4) ^ (x >> 18)) & mask;
}

inline uint64_t EntityHandleTable::probe(const Buckets& buckets, const Entity* entity)
{
    size_t i = home(entity, buckets.mask);
    for (size_t step = 0; step <= buckets.mask; ++step, i = (i + 1) & buckets.mask) {
        const Bucket& bucket = buckets.slots[i];
        const Entity* key = bucket.key.load(std::memory_order_relaxed);
        if (key == entity)
            return bucket.handle.load(std::memory_order_relaxed);
        if (!key)
            return 0;
    }
    return 0;
}

inline uint64_t EntityHandleTable::handleOf(const Entity* entity) const
{
    const Buckets* buckets = m_buckets.load(std::memory_order_relaxed);
    return entity && buckets ? probe(*buckets, entity) : 0;
}

inline bool EntityHandleTable::findHandle(const Entity* entity, uint64_t& out) const
{
    const uint64_t before = m_sequence.load(std::memory_order_acquire);
    if (before & 1)
        return false;
    const Buckets* buckets = m_buckets.load(std::memory_order_acquire);
    const uint64_t handle = entity && buckets ? probe(*buckets, entity) : 0;
    std::atomic_thread_fence(std::memory_order_acquire);
    if (m_sequence.load(std::memory_order_relaxed) != before)
        return false;
    out = handle;
    return true;
}

inline Entity* EntityHandleTable::entity(uint64_t handle) const
{
    if (handle == 0)
        return nullptr;
    const uint64_t index = handle - 1;
    if (index >= kSlotRange)
        return overflowEntity(handle);
    const Chunk* chunk = m_chunks[index >> (kSlotBits + kPageBits)].load(std::memory_order_acquire);
    if (!chunk)
        return nullptr;
    const Page* page = chunk->pages[(index >> kSlotBits) & (kPages - 1)].load(std::memory_order_acquire);
    if (!page)
        return nullptr;
    Entity* entity = page->slots[index & (kSlots - 1)].load(std::memory_order_acquire);
    if (!entity || page->base.load(std::memory_order_acquire) != (index & ~(kSlots - 1)))
        return nullptr;
    return entity;
}

} // namespace Solvarin::Modules::Host
