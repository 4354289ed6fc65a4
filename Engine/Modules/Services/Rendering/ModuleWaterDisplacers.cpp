/*
 * Keeps the displacer records that modules attach to components of their entities and copies up to
 * four of them into a GPU record for one scene. Setting a record validates it, prunes dead entries
 * and stores a copy; capture later walks the scene's entities and looks each one up in the
 * registry. Entries hold handles that are resolved again at each use, so an entry whose entity or
 * component has gone is skipped or pruned. One mutex guards the registry, because forgetOwner may
 * come from another thread than the rest.
 */
#include "Modules/Services/Rendering/ModuleWaterDisplacers.h"

#include "Modules/Components/GameComponent.h"
#include "Modules/Host/ModuleHost.h"
#include "Modules/SDK/SolvarinModule.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Core/Math/Finite.h"

#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <unordered_map>

namespace Solvarin::ModuleWaterDisplacers {

namespace {

constexpr size_t kMaxDisplacersPerScene = 128;

// Stored by value, including the module's record, so the module's memory is not needed after
// setDisplacer returns. An entry is found by owner entity and displacer component; the linked
// component is not part of the key.
struct DisplacerEntry {
    uint64_t owner = 0;
    uint64_t displacerEntity = 0;
    uint64_t displacerComponent = 0;
    uint64_t linkedEntity = 0;
    uint64_t linkedComponent = 0;
    SVWaterDisplacer displacer {};
};

using DisplacerMap = std::map<uint64_t, DisplacerEntry>;

// The outer key is a raw pointer and may outlive its entity until the entry is pruned or
// forgotten. Resolve an entry's owner handle before following the key. The inner map is ordered by
// component id, which fixes the order capture sees.
struct DisplacerRegistry {
    std::mutex mutex;
    std::unordered_map<Entity*, DisplacerMap> owners;
};

DisplacerRegistry& displacerRegistry()
{
    static DisplacerRegistry registry;
    return registry;
}

bool displacerPreconditions()
{
    return ModuleHost::onOwnerThread() && ModuleHost::renderEncodeDepth() == 0
        && ModuleHost::reflectionIoDepth() == 0;
}

/// The entry's owner entity when the entry passes the live rules, else null.
Entity* displacerLive(const DisplacerEntry& entry)
{
    Entity* entity = ModuleHost::resolveWritable(entry.owner);
    if (!entity || entity->isEditorOnly() || entry.displacerComponent == 0)
        return nullptr;
    // The displacer must sit on the owner entity itself, not on another entity.
    const uint64_t handle = handleFor(entity);
    if (entry.displacerEntity != handle || !inputComponentLive(*entity, entry.displacerComponent))
        return nullptr;
    // A linked component of 0 means there is no link. Otherwise it must be on the same entity and
    // live too, so losing the link also takes the displacer out.
    if (entry.linkedComponent != 0
        && (entry.linkedEntity != handle || !inputComponentLive(*entity, entry.linkedComponent)))
        return nullptr;
    return entity;
}

bool displacerRecordValid(const SVWaterDisplacer& record)
{
    if (record.size != sizeof(SVWaterDisplacer) || record.reserved != 0)
        return false;
    if (!Math::finite(record.transform, 16) || !Math::finite(record.extents, 3)
        || !Math::finite(record.parameters, 3) || !Math::finite(record.weights, 17))
        return false;
    // The matrix is stored column by column, so its bottom row is elements 3, 7, 11 and 15. They
    // must be 0, 0, 0, 1 within 1e-4, which rejects projective matrices.
    constexpr float kRow[4] {0.0f, 0.0f, 0.0f, 1.0f};
    for (int column = 0; column < 4; ++column) {
        if (std::fabs(record.transform[4 * column + 3] - kRow[column]) > 1e-4f)
            return false;
    }
    for (const float extent : record.extents) {
        if (!(extent > 0.0f))
            return false;
    }
    // -0 passes the comparisons below.
    if (record.parameters[1] < 0.0f)
        return false;
    for (const float weight : record.weights) {
        if (weight < 0.0f || weight > 1.5f)
            return false;
    }
    return true;
}

// Judges entries by their handles and does not follow the pointer key. Owners left without entries
// are dropped, so an empty outer map means there are no displacers at all.
void displacerPrune(DisplacerRegistry& registry)
{
    for (auto owner = registry.owners.begin(); owner != registry.owners.end();) {
        for (auto entry = owner->second.begin(); entry != owner->second.end();)
            entry = displacerLive(entry->second) ? std::next(entry) : owner->second.erase(entry);
        owner = owner->second.empty() ? registry.owners.erase(owner) : std::next(owner);
    }
}

int32_t setDisplacer(
    uint64_t owner, SVComponentHandle displacer, SVComponentHandle linked, const SVWaterDisplacer* record)
{
    try {
        if (!displacerPreconditions() || !record || !displacerRecordValid(*record)
            || displacer.entity != owner)
            return 0;
        // An entity given without a component is refused. The reverse, entity 0 with component 5,
        // passes here but fails in displacerLive, because the linked entity is not the owner.
        if (!(linked.entity == 0 && linked.component == 0) && linked.component == 0)
            return 0;
        DisplacerEntry entry {
            owner, displacer.entity, displacer.component, linked.entity, linked.component, *record};
        auto& registry = displacerRegistry();
        std::lock_guard lock(registry.mutex);
        if (!displacerLive(entry))
            return 0;
        Entity* entity = ModuleHost::resolveWritable(owner);
        if (!entity)
            return 0;
        // Has to run before the count below, which follows the pointer keys: pruning leaves just
        // the owners whose handles still resolve. It also keeps dead entries from using up the
        // limit.
        displacerPrune(registry);
        size_t inScene = 0;
        for (const auto& [holder, entries] : registry.owners) {
            if (holder->getScene() == entity->getScene() && !holder->isEditorOnly())
                inScene += entries.size();
        }
        const auto existing = registry.owners.find(entity);
        // Updating an existing displacer adds no entry, so it still works in a full scene. With
        // 128 stored, a new component gets 0 while a stored one can be changed.
        const bool replaces
            = existing != registry.owners.end() && existing->second.count(displacer.component) != 0;
        if (inScene >= kMaxDisplacersPerScene && !replaces)
            return 0;
        registry.owners[entity][displacer.component] = entry;
        return 1;
    } catch (...) {
        return 0;
    }
}

// Does not ask whether the component is still live, so the displacer of a disabled component can
// be removed. Returns 0 when nothing was stored for it.
int32_t removeDisplacer(uint64_t owner, SVComponentHandle displacer)
{
    try {
        if (!displacerPreconditions() || displacer.entity != owner || displacer.component == 0)
            return 0;
        auto& registry = displacerRegistry();
        std::lock_guard lock(registry.mutex);
        Entity* entity = ModuleHost::resolveWritable(owner);
        if (!entity || entity->isEditorOnly())
            return 0;
        const auto found = registry.owners.find(entity);
        if (found == registry.owners.end())
            return 0;
        const size_t erased = found->second.erase(displacer.component);
        if (found->second.empty())
            registry.owners.erase(found);
        return erased ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

// Fills 44 floats: 0 to 15 the transform, 16 to 18 the extents, 20, 22 and 23 the three
// parameters, 24 to 40 the 17 weights. The gaps at 19, 21 and 41 to 43 are set to zero.
void displacerCopy(const SVWaterDisplacer& record, float* slot)
{
    std::memcpy(slot, record.transform, sizeof(record.transform));
    slot[16] = record.extents[0];
    slot[17] = record.extents[1];
    slot[18] = record.extents[2];
    slot[19] = 0.0f;
    slot[20] = record.parameters[0];
    slot[21] = 0.0f;
    slot[22] = record.parameters[1];
    slot[23] = record.parameters[2];
    std::memcpy(slot + 24, record.weights, sizeof(record.weights));
    slot[41] = slot[42] = slot[43] = 0.0f;
}

} // namespace

bool inputComponentLive(const Entity& entity, uint64_t id)
{
    for (const auto& component : entity.getComponents()) {
        if (component->getInstanceId() != id)
            continue;
        // The first component with the id decides. One that is not a GameComponent has no module
        // instance to check and passes once it is enabled and not being removed.
        if (!component->isEnabled() || component->isRemovalPending())
            return false;
        const auto* game = dynamic_cast<const GameComponent*>(component.get());
        return !game || game->hasModuleInstance();
    }
    return false;
}

const SVWaterDisplacersService* api()
{
    // Static initialisation runs this once, on the first request for the table. Modules reach
    // setDisplacer through that table, so the forget hook is in place before an entry can exist.
    [[maybe_unused]] static const bool installed = [] {
        ModuleHost::setOwnerForget(ModuleHost::OwnerForgetStep::WaterDisplacers, &forgetOwner);
        return true;
    }();
    static const SVWaterDisplacersService table {24, 1, setDisplacer, removeDisplacer};
    return &table;
}

WaterDisplacerFrameGPU capture(const Scene* scene)
{
    WaterDisplacerFrameGPU record = WaterDisplacerFrameGPU::inert();
    try {
        if (!displacerPreconditions() || !scene || scene->isTearingDown())
            return record;
        auto& registry = displacerRegistry();
        std::lock_guard lock(registry.mutex);
        if (registry.owners.empty())
            return record;
        int filled = 0;
        // Walking the scene rather than the registry gives the result a stable order and means the
        // pointer keys are compared but not followed.
        for (const auto& owned : scene->getEntities()) {
            Entity* entity = owned.get();
            if (!entity->isActiveInHierarchy())
                continue;
            const auto found = registry.owners.find(entity);
            if (found == registry.owners.end())
                continue;
            for (const auto& [id, entry] : found->second) {
                // Dead entries are passed over without being erased and take up no slot.
                if (!displacerLive(entry))
                    continue;
                displacerCopy(entry.displacer, record.entries[filled]);
                record.count += 1.0f;
                // Returning at four keeps the index into `entries` within 0 to 3.
                if (++filled == 4)
                    return record;
            }
        }
        return record;
    } catch (...) {
        // Starts from a fresh inert record, so a half-filled one is not handed out.
        return WaterDisplacerFrameGPU::inert();
    }
}

void forgetOwner(uint64_t owner)
{
    auto& registry = displacerRegistry();
    std::lock_guard lock(registry.mutex);
    for (auto it = registry.owners.begin(); it != registry.owners.end();) {
        // Looking at the first entry is enough: setDisplacer files an entry under the entity its
        // owner handle resolves to, so the entries of one map share an owner. The handle is
        // compared without resolving it, which works even when the entity is already gone.
        const bool mine = !it->second.empty() && it->second.begin()->second.owner == owner;
        it = mine ? registry.owners.erase(it) : std::next(it);
    }
}

} // namespace Solvarin::ModuleWaterDisplacers
