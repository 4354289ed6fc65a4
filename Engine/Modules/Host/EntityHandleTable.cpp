/*
 * Keeps two lookups in step: a hash map from entity to handle and a paged slot table from handle
 * to entity. Issue and retirement change the hash map between beginWrite and endWrite, so that
 * lock-free lookups notice the change, and then update the slot table. Pages are made on demand
 * and return to a pool once emptied. Both writers rely on the registry mutex, since the counters
 * and the page pool have no lock of their own.
 */
#include "Modules/Host/EntityHandleTable.h"

#include <cassert>

namespace Solvarin::Modules::Host {

EntityHandleTable::EntityHandleTable(uint64_t firstHandle)
    : m_next(firstHandle == 0 ? 1 : firstHandle)
    , m_chunks(new std::atomic<Chunk*>[kChunks]())
{
}

EntityHandleTable::~EntityHandleTable() = default;

Entity* EntityHandleTable::overflowEntity(uint64_t handle) const
{
    std::lock_guard lock(m_overflowMutex);
    const auto it = m_overflow.find(handle);
    return it == m_overflow.end() ? nullptr : it->second;
}

void EntityHandleTable::beginWrite()
{
    // Makes the count odd. A plain load and store suffice because the registry mutex admits one
    // writer at a time; the release fence keeps a reader from seeing a later bucket write while
    // its closing check still sees the old count.
    m_sequence.store(m_sequence.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
}

void EntityHandleTable::endWrite()
{
    m_sequence.store(m_sequence.load(std::memory_order_relaxed) + 1, std::memory_order_release);
}

void EntityHandleTable::place(Buckets& buckets, const Entity* key, uint64_t handle)
{
    // Needs an absent key and a free bucket: the probe neither compares keys nor stops after a
    // full round.
    size_t i = home(key, buckets.mask);
    while (buckets.slots[i].key.load(std::memory_order_relaxed))
        i = (i + 1) & buckets.mask;
    buckets.slots[i].handle.store(handle, std::memory_order_relaxed);
    buckets.slots[i].key.store(key, std::memory_order_relaxed);
}

// A reader may still probe the array it read before the swap, so arrays are reused, never freed: one per
// capacity at most, as capacities double and halve.
void EntityHandleTable::rehash(size_t capacity)
{
    Buckets* old = m_buckets.load(std::memory_order_relaxed);
    Buckets* fresh = nullptr;
    for (const auto& stored : m_bucketStore) {
        if (stored->mask + 1 == capacity && stored.get() != old)
            fresh = stored.get();
    }
    if (!fresh) {
        m_bucketStore.push_back(std::make_unique<Buckets>(capacity));
        fresh = m_bucketStore.back().get();
    }
    // A reused array still holds the entries of its earlier use, which would surface as stale
    // handles.
    for (size_t i = 0; i < capacity; ++i) {
        fresh->slots[i].key.store(nullptr, std::memory_order_relaxed);
        fresh->slots[i].handle.store(0, std::memory_order_relaxed);
    }
    if (old) {
        for (size_t i = 0; i <= old->mask; ++i) {
            if (const Entity* key = old->slots[i].key.load(std::memory_order_relaxed))
                place(*fresh, key, old->slots[i].handle.load(std::memory_order_relaxed));
        }
    }
    m_buckets.store(fresh, std::memory_order_release);
}

EntityHandleTable::Page* EntityHandleTable::pageFor(uint64_t index, bool make)
{
    // The index splits into 14 chunk, 12 page and 8 slot bits: index 1048832 (2^20 + 256) is chunk
    // 1, page 1, slot 0.
    std::atomic<Chunk*>& chunkSlot = m_chunks[index >> (kSlotBits + kPageBits)];
    Chunk* chunk = chunkSlot.load(std::memory_order_relaxed);
    if (!chunk) {
        if (!make)
            return nullptr;
        m_chunkStore.push_back(std::make_unique<Chunk>());
        chunk = m_chunkStore.back().get();
        chunkSlot.store(chunk, std::memory_order_release);
    }
    std::atomic<Page*>& pageSlot = chunk->pages[(index >> kSlotBits) & (kPages - 1)];
    Page* page = pageSlot.load(std::memory_order_relaxed);
    if (page || !make)
        return page;
    if (m_freePages.empty()) {
        m_pageStore.push_back(std::make_unique<Page>());
        page = m_pageStore.back().get();
    } else {
        page = m_freePages.back();
        m_freePages.pop_back();
    }
    // A recycled page gets its new base before any entity is stored in it, so a late reader that
    // picks up a new entity also sees the new base. The slots need no clearing, as a page is
    // pooled only when no live handle is left in it.
    page->base.store(index & ~(kSlots - 1), std::memory_order_release);
    page->live = 0;
    pageSlot.store(page, std::memory_order_release);
    return page;
}

// A page whose range is fully issued and holds no live handle goes back to the pool.
void EntityHandleTable::releasePage(uint64_t index)
{
    Page* page = pageFor(index, false);
    const uint64_t end = (index | (kSlots - 1)) + 1;
    // For index 255, end is 256: the page may go once m_next reaches 257, when none of its slots
    // is still to be issued.
    if (!page || page->live != 0 || m_next - 1 < end)
        return;
    m_chunks[index >> (kSlotBits + kPageBits)]
        .load(std::memory_order_relaxed)
        ->pages[(index >> kSlotBits) & (kPages - 1)]
        .store(nullptr, std::memory_order_release);
    m_freePages.push_back(page);
}

uint64_t EntityHandleTable::issue(Entity* entity)
{
    assert(entity && handleOf(entity) == 0);
    beginWrite();
    const Buckets* buckets = m_buckets.load(std::memory_order_relaxed);
    // Grows before the load passes 70 percent: with 64 buckets the 45th entity (450 > 448) doubles
    // the array. The spare buckets also end each probe.
    if (!buckets || (m_count + 1) * 10 > (buckets->mask + 1) * 7)
        rehash(buckets ? (buckets->mask + 1) * 2 : 64);
    const uint64_t handle = m_next++;
    place(*m_buckets.load(std::memory_order_relaxed), entity, handle);
    ++m_count;
    endWrite();

    const uint64_t index = handle - 1;
    if (index >= kSlotRange) {
        std::lock_guard lock(m_overflowMutex);
        m_overflow.emplace(handle, entity);
        return handle;
    }
    // The first handle of a page completes the one before: it may have emptied while still being issued.
    if ((index & (kSlots - 1)) == 0 && index != 0)
        releasePage(index - 1);
    Page* page = pageFor(index, true);
    page->slots[index & (kSlots - 1)].store(entity, std::memory_order_release);
    ++page->live;
    return handle;
}

uint64_t EntityHandleTable::retire(const Entity* entity)
{
    Buckets* buckets = m_buckets.load(std::memory_order_relaxed);
    if (!entity || !buckets)
        return 0;
    const size_t mask = buckets->mask;
    Bucket* slots = buckets->slots.get();
    size_t i = home(entity, mask);
    for (;;) {
        const Entity* key = slots[i].key.load(std::memory_order_relaxed);
        if (key == entity)
            break;
        if (!key)
            return 0;
        i = (i + 1) & mask;
    }
    const uint64_t handle = slots[i].handle.load(std::memory_order_relaxed);
    beginWrite();
    // Backward shift: pull later members of the run into the gap unless their home lies after it.
    for (size_t j = (i + 1) & mask;; j = (j + 1) & mask) {
        const Entity* key = slots[j].key.load(std::memory_order_relaxed);
        if (!key)
            break;
        const size_t k = home(key, mask);
        // True when home k lies cyclically after the gap i and no later than j. With gap 5, an
        // entry at 7 stays if its home is 6 but moves if it is 4 or 5, as a probe from there would
        // stop at the gap.
        const bool stays = i <= j ? (i < k && k <= j) : (i < k || k <= j);
        if (stays)
            continue;
        slots[i].handle.store(slots[j].handle.load(std::memory_order_relaxed), std::memory_order_relaxed);
        slots[i].key.store(key, std::memory_order_relaxed);
        i = j;
    }
    slots[i].key.store(nullptr, std::memory_order_relaxed);
    slots[i].handle.store(0, std::memory_order_relaxed);
    --m_count;
    // Halves only below one eighth: 128 buckets shrink at 15 entities, far from the 45 that would
    // double 64 again, so alternating issue and retire does not keep rehashing.
    if (mask + 1 > 64 && m_count * 8 < mask + 1)
        rehash((mask + 1) / 2);
    endWrite();

    const uint64_t index = handle - 1;
    if (index >= kSlotRange) {
        std::lock_guard lock(m_overflowMutex);
        m_overflow.erase(handle);
        return handle;
    }
    if (Page* page = pageFor(index, false)) {
        page->slots[index & (kSlots - 1)].store(nullptr, std::memory_order_release);
        --page->live;
        releasePage(index);
    }
    return handle;
}

} // namespace Solvarin::Modules::Host
