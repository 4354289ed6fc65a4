/*
 * Lets modules register sets of points against an ocean body and read back wave results that are
 * filled in elsewhere through a shared state object. A module creates a query, submits points,
 * reads results on later calls and finally releases it; capture hands the queries of active
 * entities to the consumer. The registry maps ids to entries and has its own mutex, and each
 * query's state has another. Where both are needed the registry mutex is taken first, and new code
 * must keep that order to avoid a deadlock. A query that stops being live is invalidated and
 * erased by the next call that prunes.
 */
#include "Modules/Services/Rendering/ModuleWaveQueries.h"

#include "Modules/Services/Rendering/ModuleWaterDisplacers.h"

#include "Modules/Components/GameComponent.h"
#include "Modules/Host/ModuleHost.h"
#include "Modules/SDK/SolvarinModule.h"
#include "Rendering/Water/WaveQueryState.h"
#include "Scene/Components/Effects/WaterBody.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <mutex>

namespace Solvarin::ModuleWaveQueries {

namespace {

constexpr size_t kMaxQueriesPerScene = 4;
constexpr uint32_t kMaxQueryPoints = 128;

// The state is shared with whoever received it from capture and can outlive the entry. Erasing an
// entry is therefore paired with invalidating its state.
struct QueryEntry {
    uint64_t owner = 0;
    uint64_t body = 0;
    SVComponentHandle component {};
    std::shared_ptr<WaveQueryState> state;
};

struct QueryRegistry {
    std::mutex mutex;
    std::map<uint64_t, QueryEntry> queries;
    // Ids start at 1, leaving 0 free as the failure result of createQuery.
    uint64_t nextId = 1;
};

QueryRegistry& queryRegistry()
{
    static QueryRegistry registry;
    return registry;
}

/// Live (resolves writable) and not editor-only.
Entity* queryLiveEntity(uint64_t handle)
{
    Entity* entity = ModuleHost::resolveWritable(handle);
    return entity && !entity->isEditorOnly() ? entity : nullptr;
}

/// The ocean body of a live entry, or null when the entry is not live.
WaterBody* queryLive(const QueryEntry& entry)
{
    Entity* owner = queryLiveEntity(entry.owner);
    Entity* body = owner ? queryLiveEntity(entry.body) : nullptr;
    if (!body || body->getScene() != owner->getScene())
        return nullptr;
    auto* water = body->getComponent<WaterBody>();
    // Other water bodies cannot be queried, and clearing `ocean` on a body ends its queries at the
    // next prune. A disabled component still counts as live here; capture filters it out.
    if (!water || !water->ocean || water->isRemovalPending())
        return nullptr;
    if (entry.component.entity != entry.owner
        || !ModuleWaterDisplacers::inputComponentLive(*owner, entry.component.component))
        return nullptr;
    return water;
}

// Takes the state's mutex itself, so it must not be called with that mutex held: std::mutex is not
// recursive.
void queryInvalidate(const std::shared_ptr<WaveQueryState>& state)
{
    if (!state)
        return;
    std::lock_guard lock(state->mutex);
    state->invalidate();
}

// Invalidation comes before the erase because the entry may hold the last reference to the state.
void queryPrune(QueryRegistry& registry)
{
    for (auto it = registry.queries.begin(); it != registry.queries.end();) {
        if (queryLive(it->second)) {
            ++it;
            continue;
        }
        queryInvalidate(it->second.state);
        it = registry.queries.erase(it);
    }
}

/// The caller's own query after pruning, or null.
QueryEntry* queryOwned(QueryRegistry& registry, uint64_t caller, uint64_t id, bool prune)
{
    // An id that belongs to another caller looks the same as an unknown one. The returned pointer
    // is good while the registry mutex is held and the entry is not erased.
    if (!queryLiveEntity(caller))
        return nullptr;
    if (prune)
        queryPrune(registry);
    const auto found = registry.queries.find(id);
    return found != registry.queries.end() && found->second.owner == caller ? &found->second : nullptr;
}

uint64_t createQuery(uint64_t owner, SVComponentHandle component, uint64_t body)
{
    try {
        auto& registry = queryRegistry();
        std::lock_guard lock(registry.mutex);
        // Refusing the largest value keeps the counter from wrapping round to 0 and reusing ids.
        // The counter is read under the lock.
        if (registry.nextId == std::numeric_limits<uint64_t>::max() || !ModuleHost::onOwnerThread())
            return 0;
        QueryEntry entry {owner, body, component, std::make_shared<WaveQueryState>()};
        if (!queryLive(entry))
            return 0;
        // The result needs no null test, because queryLive has just resolved the same owner.
        const Scene* scene = queryLiveEntity(owner)->getScene();
        queryPrune(registry);
        size_t sameBody = 0;
        for (const auto& [id, other] : registry.queries) {
            const Entity* otherOwner = queryLiveEntity(other.owner);
            if (!otherOwner || otherOwner->getScene() != scene)
                continue;
            // The queries of one scene must share one body. While a query on body A is live, a
            // request for body B in that scene returns 0.
            if (other.body != body)
                return 0;
            ++sameBody;
        }
        // The loop has returned on any other body, so this count covers the whole scene: a fifth
        // query is refused, whichever entity asks.
        if (sameBody >= kMaxQueriesPerScene)
            return 0;
        const uint64_t id = registry.nextId++;
        registry.queries.emplace(id, std::move(entry));
        return id;
    } catch (...) {
        return 0;
    }
}

int32_t submitPoints(uint64_t caller, uint64_t id, const SVVec3* points, uint32_t count)
{
    try {
        auto& registry = queryRegistry();
        std::lock_guard lock(registry.mutex);
        if (!ModuleHost::onOwnerThread())
            return 0;
        QueryEntry* entry = queryOwned(registry, caller, id, true);
        if (!entry || count == 0 || count > kMaxQueryPoints || !points)
            return 0;
        // The points are checked before one is stored, so a refused call leaves the earlier set
        // intact.
        for (uint32_t i = 0; i < count; ++i) {
            if (!std::isfinite(points[i].x) || !std::isfinite(points[i].y) || !std::isfinite(points[i].z))
                return 0;
        }
        WaveQueryState& state = *entry->state;
        std::lock_guard stateLock(state.mutex);
        // A new count resizes points and results together, so their sizes stay equal, and drops
        // old results. Going from 8 points to 5 invalidates; submitting another 8 keeps the
        // earlier results readable, though they were computed for earlier points.
        if (state.points.size() != count) {
            state.points.assign(count, {});
            state.results.assign(count, {});
            state.invalidate();
        }
        for (uint32_t i = 0; i < count; ++i)
            state.points[i] = {points[i].x, points[i].y, points[i].z, 0.0f};
        return 1;
    } catch (...) {
        return 0;
    }
}

int32_t readResults(
    uint64_t caller, uint64_t id, SVWaveQueryInfo* info, SVWaveSample* samples, uint32_t capacity)
{
    try {
        if (info)
            *info = {};
        auto& registry = queryRegistry();
        std::lock_guard lock(registry.mutex);
        if (!ModuleHost::onOwnerThread())
            return -1;
        QueryEntry* entry = queryOwned(registry, caller, id, true);
        if (!entry || !info || (!samples && capacity != 0))
            return -1;
        WaveQueryState& state = *entry->state;
        std::lock_guard stateLock(state.mutex);
        const auto count = static_cast<uint32_t>(state.points.size());
        // Filled in before the buffer is looked at, so a null `samples` with capacity 0 asks for
        // the info alone, and a buffer that is too small gets 0 together with the point count it
        // needs.
        info->size = sizeof(SVWaveQueryInfo);
        info->pointCount = count;
        info->serial = state.serial;
        info->resultTime = state.resultTime;
        info->ready = state.ready ? 1u : 0u;
        if (!samples)
            return 1;
        if (capacity < count)
            return 0;
        // When results are not ready the call still returns 1 and leaves `samples` untouched, so
        // callers must check `ready` first. The raw copy relies on the stored results having the
        // same layout as SVWaveSample.
        if (state.ready && count != 0)
            std::memcpy(samples, state.results.data(), size_t(count) * sizeof(SVWaveSample));
        return 1;
    } catch (...) {
        return -1;
    }
}

int32_t resetQuery(uint64_t caller, uint64_t id)
{
    try {
        auto& registry = queryRegistry();
        std::lock_guard lock(registry.mutex);
        if (!ModuleHost::onOwnerThread())
            return 0;
        QueryEntry* entry = queryOwned(registry, caller, id, true);
        if (!entry)
            return 0;
        // The query keeps its id and its place in the scene's limit.
        queryInvalidate(entry->state);
        return 1;
    } catch (...) {
        return 0;
    }
}

int32_t releaseQuery(uint64_t caller, uint64_t id)
{
    try {
        auto& registry = queryRegistry();
        std::lock_guard lock(registry.mutex);
        if (!ModuleHost::onOwnerThread())
            return 0;
        // Looks up without pruning, so a query whose body or component is no longer live can still
        // be released with a result of 1. The caller itself must still be live.
        QueryEntry* entry = queryOwned(registry, caller, id, false);
        if (!entry)
            return 0;
        queryInvalidate(entry->state);
        // `entry` points into the map and dangles from here on.
        registry.queries.erase(id);
        return 1;
    } catch (...) {
        return 0;
    }
}

} // namespace

const SVWaveQueriesService* api()
{
    // The forget hook is installed once, before the table is first returned, so it is in place
    // before a module can create a query.
    [[maybe_unused]] static const bool installed = [] {
        ModuleHost::setOwnerForget(ModuleHost::OwnerForgetStep::WaveQueries, &forgetOwner);
        return true;
    }();
    static const SVWaveQueriesService table {
        48, 1, createQuery, submitPoints, readResults, resetQuery, releaseQuery};
    return &table;
}

std::vector<ActiveQuery> capture(const Scene* scene)
{
    std::vector<ActiveQuery> active;
    try {
        if (!ModuleHost::onOwnerThread() || !scene || ModuleHost::renderEncodeDepth() != 0
            || ModuleHost::reflectionIoDepth() != 0)
            return active;
        auto& registry = queryRegistry();
        std::lock_guard lock(registry.mutex);
        queryPrune(registry);
        for (const auto& [id, entry] : registry.queries) {
            const Entity* owner = queryLiveEntity(entry.owner);
            const Entity* body = owner ? queryLiveEntity(entry.body) : nullptr;
            // Inactive entities are skipped, not pruned: their queries stay registered and are
            // served again once owner and body are active.
            if (!body || owner->getScene() != scene || !owner->isActiveInHierarchy()
                || !body->isActiveInHierarchy())
                continue;
            const auto* water = body->getComponent<WaterBody>();
            if (!water || !water->isEnabled())
                continue;
            // Copies the shared pointer, so the state stays alive for the receiver after the
            // registry mutex is released.
            active.push_back({id, entry.owner, entry.body, entry.state});
        }
    } catch (...) {
        // A failure part-way gives an empty list, not a partial one.
        active.clear();
    }
    return active;
}

void forgetOwner(uint64_t handle)
{
    auto& registry = queryRegistry();
    std::lock_guard lock(registry.mutex);
    for (auto it = registry.queries.begin(); it != registry.queries.end();) {
        // A handle may be the owner of some queries and the body of others; both kinds go. Handles
        // are compared without resolving them, so this works for an entity that is already gone.
        if (it->second.owner != handle && it->second.body != handle) {
            ++it;
            continue;
        }
        queryInvalidate(it->second.state);
        it = registry.queries.erase(it);
    }
}

} // namespace Solvarin::ModuleWaveQueries
