/*
 * Maps 64-bit handle values to shared objects through a vector of slots and counts what each owner
 * holds. An owner must come from newOwner before add accepts anything for it. add takes a freed
 * slot or grows the vector, and find hands out the object only if generation, owner and kind all
 * match. release, expireFrame and releaseOwner end in freeSlot, which takes the slot out of use so
 * that old values stop matching. One mutex guards the slots, the free list, the owners and the
 * remembered last owner.
 */
#include "Rendering/Resources/ModuleGpuHandles.h"

namespace Solvarin {

namespace {

// Far above what render extensions hold; a runaway module fails its creations instead of growing the table.
constexpr size_t kMaxSlots = size_t(1) << 20;
constexpr uint32_t kLastGeneration = 0xffffffffu;

// A low half of 0 wraps to 0xffffffff, far above kMaxSlots, so the callers' range test refuses it.
uint32_t indexOf(uint64_t handle) { return uint32_t(handle & 0xffffffffu) - 1; }
uint32_t generationOf(uint64_t handle) { return uint32_t(handle >> 32); }

} // namespace

ModuleGpuHandles& ModuleGpuHandles::shared()
{
    static ModuleGpuHandles* table = new ModuleGpuHandles; // never destroyed: completion threads outlive statics
    return *table;
}

uint64_t ModuleGpuHandles::newOwner()
{
    std::lock_guard lock(m_mutex);
    const uint64_t owner = m_nextOwner++;
    m_owners.emplace(owner, Owner {});
    return owner;
}

void ModuleGpuHandles::releaseOwner(uint64_t owner)
{
    // Declared outside the locked block so the objects are destroyed after the mutex is free; a
    // destructor that called back into the table would otherwise deadlock.
    std::vector<std::shared_ptr<void>> dropped;
    {
        std::lock_guard lock(m_mutex);
        auto it = m_owners.find(owner);
        if (it == m_owners.end())
            return;
        // The count saves a walk over all slots when the owner has nothing left.
        if (it->second.live > 0) {
            for (uint32_t i = 0; i < m_slots.size(); ++i)
                if (m_slots[i].live && m_slots[i].owner == owner)
                    freeSlot(i, &it->second, dropped);
        }
        // The remembered pointer aims into the map node erased below, so it has to be cleared
        // first.
        if (m_lastOwnerId == owner) {
            m_lastOwnerId = 0;
            m_lastOwner = nullptr;
        }
        m_owners.erase(it);
    }
}

bool ModuleGpuHandles::hasOwner(uint64_t owner) const
{
    std::lock_guard lock(m_mutex);
    return m_owners.count(owner) != 0;
}

uint64_t ModuleGpuHandles::add(
    ModuleGpuKind kind, uint64_t owner, ModuleGpuLifetime lifetime, std::shared_ptr<void> object)
{
    if (!object)
        return 0;
    std::lock_guard lock(m_mutex);
    Owner* entry = ownerEntry(owner);
    if (!entry)
        return 0;
    uint32_t index;
    if (!m_free.empty()) {
        index = m_free.back();
        m_free.pop_back();
    } else {
        if (m_slots.size() >= kMaxSlots)
            return 0;
        index = uint32_t(m_slots.size());
        m_slots.emplace_back();
    }
    // Taken only after emplace_back, since growing the vector can move every slot.
    Slot& slot = m_slots[index];
    slot.object = std::move(object);
    slot.owner = owner;
    slot.kind = kind;
    slot.live = true;
    ++entry->live;
    if (lifetime == ModuleGpuLifetime::Frame)
        entry->frame.emplace_back(index, slot.generation);
    // Slot 0 in its first generation gives 0x100000001. The index part is at least 1, so a real
    // handle is never 0.
    return (uint64_t(slot.generation) << 32) | (uint64_t(index) + 1);
}

std::shared_ptr<void> ModuleGpuHandles::find(
    uint64_t handle, uint32_t kinds, uint64_t owner, ModuleGpuKind* kindOut) const
{
    const uint32_t index = indexOf(handle);
    std::lock_guard lock(m_mutex);
    if (handle == 0 || index >= m_slots.size())
        return nullptr;
    const Slot& slot = m_slots[index];
    if (!slot.live || slot.generation != generationOf(handle) || slot.owner != owner
        || (uint32_t(slot.kind) & kinds) == 0)
        return nullptr;
    if (kindOut)
        *kindOut = slot.kind;
    return slot.object;
}

bool ModuleGpuHandles::release(uint64_t handle, ModuleGpuKind kind, uint64_t owner)
{
    // Locals are destroyed in reverse order, so declaring this above the lock makes the object die
    // after the unlock. expireFrame relies on the same order.
    std::vector<std::shared_ptr<void>> dropped;
    std::lock_guard lock(m_mutex);
    const uint32_t index = indexOf(handle);
    if (handle == 0 || index >= m_slots.size())
        return false;
    const Slot& slot = m_slots[index];
    if (!slot.live || slot.generation != generationOf(handle) || slot.owner != owner || slot.kind != kind)
        return false;
    freeSlot(index, ownerEntry(owner), dropped);
    return true;
}

void ModuleGpuHandles::expireFrame(uint64_t owner)
{
    std::vector<std::shared_ptr<void>> dropped;
    std::lock_guard lock(m_mutex);
    Owner* entry = ownerEntry(owner);
    if (!entry)
        return;
    dropped.reserve(entry->frame.size());
    // An entry may be stale: its handle was released early and the slot is now free or holds
    // another object. The live and generation tests together skip both cases.
    for (const auto& [index, generation] : entry->frame)
        if (m_slots[index].live && m_slots[index].generation == generation)
            freeSlot(index, entry, dropped);
    entry->frame.clear(); // keeps its room for the owner's next call
}

size_t ModuleGpuHandles::liveHandles(uint64_t owner) const
{
    std::lock_guard lock(m_mutex);
    // Searches the map directly because ownerEntry updates the remembered owner, which a const
    // method cannot do.
    auto it = m_owners.find(owner);
    return it == m_owners.end() ? 0 : it->second.live;
}

ModuleGpuHandles::Owner* ModuleGpuHandles::ownerEntry(uint64_t owner)
{
    if (owner != 0 && owner == m_lastOwnerId)
        return m_lastOwner;
    auto it = m_owners.find(owner);
    if (it == m_owners.end())
        return nullptr;
    // Map nodes do not move, so the pointer holds until the owner is erased.
    m_lastOwnerId = owner;
    m_lastOwner = &it->second;
    return m_lastOwner;
}

void ModuleGpuHandles::freeSlot(uint32_t index, Owner* owner, std::vector<std::shared_ptr<void>>& dropped)
{
    Slot& slot = m_slots[index];
    dropped.push_back(std::move(slot.object));
    slot.object.reset();
    if (owner)
        --owner->live;
    slot.live = false;
    slot.owner = 0;
    // A retired slot stays out of the free list but still counts towards kMaxSlots.
    if (slot.generation == kLastGeneration)
        return; // retired: its handles could only repeat from here
    ++slot.generation;
    m_free.push_back(index);
}

} // namespace Solvarin
