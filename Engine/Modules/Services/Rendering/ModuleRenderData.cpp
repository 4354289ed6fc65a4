/*
 * Keeps named values per scene and owner, and the results that answer them, in one process-wide
 * registry behind one mutex. Module slots first turn the owner handle into a scene UUID, which
 * fails inside an encode scope, then work under that lock. For the renderer, `capture` builds a
 * cached snapshot of the values, and a result is prepared for an existing value, published under
 * its key and completed at most once under its own mutex. Results charge a budget shared by their
 * scene and repay it when destroyed. Removing a value cancels its published result, so a late
 * completion changes nothing.
 */
#include "Modules/Services/Rendering/ModuleRenderData.h"

#include "Modules/Host/ModuleHost.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"

#include <atomic>
#include <cstring>
#include <utility>

namespace Solvarin::ModuleRenderData {

// Running totals of the live results of one scene. Each charged result shares ownership, so the
// totals outlast forgetScene and can still be repaid after the registry has dropped its entry.
struct ResultBudget {
    std::mutex mutex;
    uint64_t bytes = 0;
    uint64_t count = 0;
};

namespace {

// A (name, key) pair: name byte-wise first (a shorter prefix first), then key.
struct Key {
    std::string name;
    uint64_t key = 0;
    // `capture` relies on this order: ("a", 9) comes before ("a", 12) and both before ("b", 1), so
    // one owner's packets of a name come out by key.
    bool operator<(const Key& other) const
    {
        const int order = name.compare(other.name);
        return order != 0 ? order < 0 : key < other.key;
    }
};

// A result is stored only beside a value with the same key, so an entry without values has no
// results either. `bytes` is the sum of the value sizes, which forgetOwner subtracts in one step.
struct OwnerEntry {
    std::map<Key, std::shared_ptr<const Value>> values;
    std::map<Key, std::shared_ptr<Result>> results;
    uint64_t bytes = 0;
};

// `bytes` and `count` total the values of all owners and must change together with the maps, since
// writeValue tests the scene limits against them. `snapshot` is null from a change until the next
// capture.
struct World {
    std::map<uint64_t, OwnerEntry> owners;
    uint64_t bytes = 0;
    uint64_t count = 0;
    std::shared_ptr<const Snapshot> snapshot;
};

// Lock order: the registry, then a result or a budget; a result's or a budget's mutex alone otherwise.
struct RenderDataRegistry {
    std::mutex mutex;
    std::map<uint64_t, World> worlds;
    // Owner handle to the scene its values were stored in, so forgetOwner finds the world without
    // resolving the entity.
    std::map<uint64_t, uint64_t> owners;
    // Weak, because the results own the budget: an expired entry means no live results, and
    // `prepare` then starts a fresh one.
    std::map<uint64_t, std::weak_ptr<ResultBudget>> budgets;
    // Starts at 1 because ticket 0 means no result. Should the counter wrap to 0, `prepare`
    // refuses from then on instead of repeating tickets.
    uint64_t nextTicket = 1;
};

RenderDataRegistry& renderDataRegistry()
{
    // Never freed: completion threads may drop results while the process ends.
    static auto* made = [] {
        // The forget hooks are installed before the registry is made, so no value is stored
        // without them in place.
        ModuleHost::setOwnerForget(ModuleHost::OwnerForgetStep::RenderData, &forgetOwner);
        ModuleHost::setSceneForget(
            ModuleHost::SceneForgetStep::RenderData, [](Scene*, uint64_t uuid) { forgetScene(uuid); });
        return new RenderDataRegistry();
    }();
    return *made;
}

std::atomic<AcceptsData> s_accepts {nullptr};

// 1 to 160 bytes, measured no further than one byte past the limit.
bool validName(const char* name)
{
    if (!name)
        return false;
    const size_t length = strnlen(name, kMaxNameBytes + 1);
    return length >= 1 && length <= kMaxNameBytes;
}

bool pendingDestroy(const Scene& scene, const Entity* entity)
{
    // The walk includes the ancestors: an entity below one that is queued for destruction counts
    // as queued too.
    for (const Entity* at = entity; at; at = at->getParent()) {
        if (scene.isPendingDestroy(at))
            return true;
    }
    return false;
}

// The first step of every module slot: the owner's scene UUID, or 0 when module code may not touch it now.
uint64_t ownerScene(uint64_t owner)
{
    if (encoding())
        return 0;
    Entity* entity = ModuleHost::resolve(owner);
    Scene* scene = entity ? entity->getScene() : nullptr;
    if (!scene || scene->isTearingDown() || entity->isDestroyed() || pendingDestroy(*scene, entity))
        return 0;
    // The UUID comes from a second resolve, so an owner that no longer resolves after the checks
    // yields 0.
    Entity* again = ModuleHost::resolve(owner);
    Scene* current = again ? again->getScene() : nullptr;
    return current ? current->getUUID().value() : 0;
}

// The result leaves its owner: a completion still on its way must leave it alone.
void cancel(const std::shared_ptr<Result>& result)
{
    if (!result)
        return;
    // Under this mutex a completion on another thread either finishes first or sees the flag.
    std::lock_guard lock(result->mutex);
    result->cancelled = true;
}

void eraseResult(OwnerEntry& entry, const Key& key)
{
    const auto found = entry.results.find(key);
    if (found == entry.results.end())
        return;
    cancel(found->second);
    entry.results.erase(found);
}

// Leaves the world's `bytes` and `count` alone, so it suits only an entry whose values are already
// gone. The handle is read from the iterator before the erase that invalidates it.
void dropOwnerEntry(RenderDataRegistry& reg, World& world, std::map<uint64_t, OwnerEntry>::iterator owner)
{
    for (auto& [key, result] : owner->second.results)
        cancel(result);
    reg.owners.erase(owner->first);
    world.owners.erase(owner);
}

// Removes an owner left without values and a world left without owners; the caller holds the lock.
void pruneEmpty(RenderDataRegistry& reg, std::map<uint64_t, World>::iterator world, uint64_t owner)
{
    const auto entry = world->second.owners.find(owner);
    if (entry != world->second.owners.end() && entry->second.values.empty())
        dropOwnerEntry(reg, world->second, entry);
    if (world->second.owners.empty())
        reg.worlds.erase(world);
}

// Looks up (world, owner) for a slot; null when either is missing. Caller holds the lock.
OwnerEntry* findOwner(RenderDataRegistry& reg, uint64_t sceneUuid, uint64_t owner)
{
    const auto world = reg.worlds.find(sceneUuid);
    if (world == reg.worlds.end())
        return nullptr;
    const auto entry = world->second.owners.find(owner);
    return entry == world->second.owners.end() ? nullptr : &entry->second;
}

// Turns an exception, such as a failed allocation, into the slot's failure value. Locks taken
// inside the body are released by unwinding.
template<class T, class F> T guarded(T failure, F&& body)
{
    try {
        return body();
    } catch (...) {
        return failure;
    }
}

// Adds a value or replaces the one with the same name and key. A replacement leaves the result
// already published for that key in place.
bool writeValue(
    uint64_t owner, const char* name, uint64_t key, uint32_t kind, const void* data, size_t byteSize)
{
    return guarded(false, [&] {
        const uint64_t sceneUuid = ownerScene(owner);
        if (sceneUuid == 0 || !validName(name) || byteSize == 0 || byteSize > kMaxValueBytes || !data
            || kind == 0)
            return false;
        // Loaded once, so the pointer tested is the pointer called even if setAcceptsData runs
        // meanwhile. The call comes before the registry lock, so a check that itself reads this
        // registry does not deadlock.
        const AcceptsData accepts = s_accepts.load();
        if (!accepts || !accepts(name, sceneUuid))
            return false;
        // Each write builds a new Value instead of changing the stored one, whose bytes a snapshot
        // may still point at. The copy is also made before the lock is taken.
        auto value = std::make_shared<Value>();
        value->kind = kind;
        value->owner = owner;
        value->key = key;
        value->bytes.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + byteSize);

        RenderDataRegistry& reg = renderDataRegistry();
        std::lock_guard lock(reg.mutex);
        // Noted before operator[] creates the world, so that a refusal can undo what this call
        // added.
        const bool newWorld = reg.worlds.find(sceneUuid) == reg.worlds.end();
        World& world = reg.worlds[sceneUuid];
        OwnerEntry& entry = world.owners[owner];
        Key mapKey {name, key};
        const auto existing = entry.values.find(mapKey);
        const uint64_t oldBytes = existing == entry.values.end() ? 0 : existing->second->bytes.size();
        // A replacement adds no entry, so only the byte limit applies, with the old size taken
        // off. In a scene holding exactly 16 MiB, a 1,000-byte value can become one of 900 bytes
        // but not one of 1,001.
        const bool refused = existing == entry.values.end()
            ? world.bytes + byteSize > kMaxSceneValueBytes || world.count >= kMaxSceneValues
            : world.bytes + byteSize - oldBytes > kMaxSceneValueBytes;
        if (refused) {
            // Leave no empty entries behind a refusal.
            if (entry.values.empty())
                world.owners.erase(owner);
            if (newWorld)
                reg.worlds.erase(sceneUuid);
            return false;
        }
        reg.owners[owner] = sceneUuid;
        if (existing == entry.values.end()) {
            entry.values.emplace(std::move(mapKey), std::move(value));
            ++world.count;
        } else {
            existing->second = std::move(value);
        }
        entry.bytes = entry.bytes + byteSize - oldBytes;
        world.bytes = world.bytes + byteSize - oldBytes;
        // The cached snapshot no longer matches. A frame still using it holds its own reference.
        world.snapshot.reset();
        return true;
    });
}

bool eraseValue(uint64_t owner, const char* name, uint64_t key)
{
    return guarded(false, [&] {
        const uint64_t sceneUuid = ownerScene(owner);
        if (sceneUuid == 0 || !validName(name))
            return false;
        RenderDataRegistry& reg = renderDataRegistry();
        std::lock_guard lock(reg.mutex);
        const auto world = reg.worlds.find(sceneUuid);
        if (world == reg.worlds.end())
            return false;
        const auto entry = world->second.owners.find(owner);
        if (entry == world->second.owners.end())
            return false;
        const Key mapKey {name, key};
        const auto found = entry->second.values.find(mapKey);
        if (found == entry->second.values.end())
            return false;
        // The result leaves with its value, which keeps the rule that no stored result lacks one.
        eraseResult(entry->second, mapKey);
        const uint64_t bytes = found->second->bytes.size();
        entry->second.values.erase(found);
        entry->second.bytes -= bytes;
        world->second.bytes -= bytes;
        --world->second.count;
        // Must come before pruneEmpty, which may erase the world this iterator points to.
        world->second.snapshot.reset();
        pruneEmpty(reg, world, owner);
        return true;
    });
}

// A null name clears all values of the owner; otherwise the name must be valid and only its keys
// go. Returns the number removed, which is 0 for a refusal too.
uint32_t clearValues(uint64_t owner, const char* name)
{
    return guarded(0u, [&]() -> uint32_t {
        const uint64_t sceneUuid = ownerScene(owner);
        if (sceneUuid == 0 || (name && !validName(name)))
            return 0;
        RenderDataRegistry& reg = renderDataRegistry();
        std::lock_guard lock(reg.mutex);
        const auto world = reg.worlds.find(sceneUuid);
        if (world == reg.worlds.end())
            return 0;
        const auto entry = world->second.owners.find(owner);
        if (entry == world->second.owners.end())
            return 0;
        uint32_t removed = 0;
        auto& values = entry->second.values;
        for (auto it = values.begin(); it != values.end();) {
            if (name && it->first.name != name) {
                ++it;
                continue;
            }
            // Has to precede values.erase: the key passed here lives in the node being erased.
            eraseResult(entry->second, it->first);
            const uint64_t bytes = it->second->bytes.size();
            entry->second.bytes -= bytes;
            world->second.bytes -= bytes;
            --world->second.count;
            it = values.erase(it);
            ++removed;
        }
        if (removed != 0)
            world->second.snapshot.reset();
        pruneEmpty(reg, world, owner);
        return removed;
    });
}

// True means the result was found, not that bytes were copied: a pending or failed one also
// returns true, with its state in `info`. For a ready result of 64 bytes, capacity 32 returns
// false but leaves byteSize 64 in `info`, so the caller can come back with a larger buffer. A null
// destination with capacity 0 asks for `info` alone.
bool readResult(uint64_t owner, const char* name, uint64_t key, SVRenderResultInfo* info, void* destination,
    size_t capacity)
{
    if (info)
        std::memset(info, 0, sizeof *info);
    return guarded(false, [&] {
        const uint64_t sceneUuid = ownerScene(owner);
        if (sceneUuid == 0 || !validName(name) || !info || (!destination && capacity != 0))
            return false;
        RenderDataRegistry& reg = renderDataRegistry();
        std::lock_guard lock(reg.mutex);
        OwnerEntry* entry = findOwner(reg, sceneUuid, owner);
        if (!entry)
            return false;
        const auto found = entry->results.find(Key {name, key});
        if (found == entry->results.end())
            return false;
        Result& result = *found->second;
        std::lock_guard resultLock(result.mutex);
        if (result.texture)
            return false;
        *info = result.info;
        if (destination && result.info.state == kReady) {
            if (capacity < result.info.byteSize)
                return false;
            if (!result.bytes.empty())
                std::memcpy(destination, result.bytes.data(), result.bytes.size());
        }
        return true;
    });
}

bool releaseResult(uint64_t owner, const char* name, uint64_t key)
{
    return guarded(false, [&] {
        const uint64_t sceneUuid = ownerScene(owner);
        if (sceneUuid == 0 || !validName(name))
            return false;
        // Declared outside the block so that, if this is the last reference, the result is
        // destroyed after the registry lock is released.
        std::shared_ptr<Result> released;
        {
            RenderDataRegistry& reg = renderDataRegistry();
            std::lock_guard lock(reg.mutex);
            OwnerEntry* entry = findOwner(reg, sceneUuid, owner);
            if (!entry)
                return false;
            const auto found = entry->results.find(Key {name, key});
            if (found == entry->results.end())
                return false;
            cancel(found->second);
            released = std::move(found->second);
            entry->results.erase(found);
        }
        return true;
    });
}

// Returns a charged, pending result that the registry does not hold yet; publishResult stores it,
// and checks again that the value exists. Texture results come with a size of 0, so they use up
// one of the scene's results but no bytes.
std::shared_ptr<Result> prepare(uint64_t sceneUuid, const char* name, uint64_t owner, uint64_t key,
    uint32_t format, uint64_t byteSize, bool texture)
{
    if (sceneUuid == 0 || !validName(name) || format == 0 || byteSize > kMaxResultBytes
        || (byteSize == 0 && !texture))
        return {};
    RenderDataRegistry& reg = renderDataRegistry();
    std::lock_guard lock(reg.mutex);
    OwnerEntry* entry = findOwner(reg, sceneUuid, owner);
    if (!entry || reg.nextTicket == 0 || entry->values.find(Key {name, key}) == entry->values.end())
        return {};
    std::weak_ptr<ResultBudget>& slot = reg.budgets[sceneUuid];
    std::shared_ptr<ResultBudget> budget = slot.lock();
    if (!budget) {
        budget = std::make_shared<ResultBudget>();
        slot = budget;
    }
    auto result = std::make_shared<Result>();
    result->info.size = sizeof(SVRenderResultInfo);
    result->info.state = kPending;
    result->info.format = format;
    result->info.byteSize = byteSize;
    {
        // The budget has its own mutex because ~Result repays it on whichever thread drops the
        // last reference, without the registry lock.
        std::lock_guard budgetLock(budget->mutex);
        if (budget->bytes + byteSize > kMaxSceneResultBytes || budget->count >= kMaxSceneResults)
            return {};
        budget->bytes += byteSize;
        ++budget->count;
    }
    // Set only once the charge has been made, so a refused result repays nothing. From here the
    // destructor repays it, even if the allocation below throws.
    result->budget = std::move(budget);
    result->charged = byteSize;
    result->bytes.assign(byteSize, 0);
    result->texture = texture;
    result->info.ticket = reg.nextTicket++;
    return result;
}

} // namespace

Result::~Result()
{
    if (!budget)
        return;
    // The guard ends with this body, before the `budget` member is released, so the mutex outlives
    // its lock.
    std::lock_guard lock(budget->mutex);
    budget->bytes -= charged;
    --budget->count;
}

int& encodeDepth() { return ModuleHost::renderEncodeDepth(); }

EncodeScope::EncodeScope()
{
    // A counter rather than a flag, so scopes can nest: after 0, 1, 2 the inner scope's end goes
    // back to 1 and encoding() stays true.
    ++encodeDepth();
}

EncodeScope::~EncodeScope()
{
    --encodeDepth();
}

bool encoding()
{
    return encodeDepth() != 0;
}

AcceptsData setAcceptsData(AcceptsData accepts)
{
    // The swap is atomic but does not wait: a writeValue that has already loaded the old check may
    // still call it after this returns.
    return s_accepts.exchange(accepts);
}

const SVRenderDataService* api()
{
    static const SVRenderDataService table {
        sizeof(SVRenderDataService), 1, writeValue, eraseValue, clearValues};
    return &table;
}

const SVRenderResultsService* resultsAPI()
{
    static const SVRenderResultsService table {sizeof(SVRenderResultsService), 1, readResult, releaseResult};
    return &table;
}

std::shared_ptr<Result> prepare(
    uint64_t sceneUuid, const char* name, uint64_t owner, uint64_t key, uint32_t format, uint64_t byteSize)
{
    return prepare(sceneUuid, name, owner, key, format, byteSize, false);
}

std::shared_ptr<Result> prepareTextureResult(uint64_t sceneUuid, const char* name, uint64_t owner,
    uint64_t key, uint32_t format, std::shared_ptr<Texture2D> texture,
    const SVTexturePublicationInfo& publication)
{
    if (!texture)
        return {};
    std::shared_ptr<Result> result = prepare(sceneUuid, name, owner, key, format, 0, true);
    if (result) {
        // Filled in without the result's mutex, as no other thread has the pointer yet.
        result->textureRef = std::move(texture);
        result->publication = publication;
    }
    return result;
}

bool publishResult(
    uint64_t sceneUuid, const char* name, uint64_t owner, uint64_t key, const std::shared_ptr<Result>& result)
{
    if (!validName(name) || !result)
        return false;
    // Declared before the lock and so destroyed after it, which lets go of a replaced result
    // outside the registry mutex.
    std::shared_ptr<Result> replaced;
    RenderDataRegistry& reg = renderDataRegistry();
    std::lock_guard lock(reg.mutex);
    OwnerEntry* entry = findOwner(reg, sceneUuid, owner);
    Key mapKey {name, key};
    if (!entry || entry->values.find(mapKey) == entry->values.end())
        return false;
    std::shared_ptr<Result>& slot = entry->results[std::move(mapKey)];
    // Publishing the same result again must not cancel it. A newly made slot is null, which
    // `cancel` ignores.
    if (slot != result) {
        cancel(slot);
        replaced = std::exchange(slot, result);
    }
    return true;
}

void completeResultRows(const std::shared_ptr<Result>& result, const void* source, uint64_t rowBytes,
    uint64_t sourceStride, uint64_t rowCount, bool success)
{
    if (!result)
        return;
    std::lock_guard lock(result->mutex);
    // The state leaves pending only once, so a second completion is ignored, as is one after a
    // cancel.
    if (result->texture || result->cancelled || result->info.state != kPending)
        return;
    const uint64_t size = result->info.byteSize;
    // The first test guards the divisions. For a byteSize of 1,024, 4 rows of 256 at a stride of
    // 512 pass: 1,024 / 256 is 4 with no remainder, and the last row starts at source byte 1,536.
    // The last test keeps that offset plus one row from overflowing.
    const bool shaped = rowBytes >= 1 && rowBytes <= sourceStride && rowCount != 0
        && size / rowBytes == rowCount && size % rowBytes == 0
        && (rowCount - 1) <= (UINT64_MAX - rowBytes) / sourceStride;
    if (!shaped || !source || !success) {
        result->info.state = kFailed;
        return;
    }
    const auto* from = static_cast<const uint8_t*>(source);
    // Rows are packed without gaps in the result. With those numbers, row 2 goes from source byte
    // 1,024 to result byte 512.
    for (uint64_t row = 0; row < rowCount; ++row)
        std::memcpy(result->bytes.data() + row * rowBytes, from + row * sourceStride, rowBytes);
    result->info.state = kReady;
}

void completeResult(const std::shared_ptr<Result>& result, const void* source, bool success)
{
    // `byteSize` does not change after `prepare`, so it is read here without the mutex.
    const uint64_t size = result ? result->info.byteSize : 0;
    completeResultRows(result, source, size, size, 1, success);
}

void completeTextureResult(const std::shared_ptr<Result>& result, bool success)
{
    if (!result)
        return;
    // Declared before the lock, so a failed result's texture reference is let go after the mutex
    // is released.
    std::shared_ptr<Texture2D> dropped;
    std::lock_guard lock(result->mutex);
    if (!result->texture || result->cancelled || result->info.state != kPending)
        return;
    if (success) {
        result->info.state = result->textureRef ? kReady : kFailed;
    } else {
        result->info.state = kFailed;
        dropped = std::move(result->textureRef);
    }
}

uint64_t resultTicket(const std::shared_ptr<Result>& result)
{
    return result ? result->info.ticket : 0;
}

std::shared_ptr<Texture2D> textureResult(
    uint64_t owner, const char* name, uint64_t key, uint32_t expectedFormat, SVTexturePublicationInfo* info)
{
    if (info)
        std::memset(info, 0, sizeof *info);
    return guarded(std::shared_ptr<Texture2D>(), [&]() -> std::shared_ptr<Texture2D> {
        const uint64_t sceneUuid = ownerScene(owner);
        if (sceneUuid == 0 || !validName(name) || !info)
            return {};
        RenderDataRegistry& reg = renderDataRegistry();
        std::lock_guard lock(reg.mutex);
        OwnerEntry* entry = findOwner(reg, sceneUuid, owner);
        if (!entry)
            return {};
        const auto found = entry->results.find(Key {name, key});
        if (found == entry->results.end())
            return {};
        Result& result = *found->second;
        std::lock_guard resultLock(result.mutex);
        if (!result.texture)
            return {};
        *info = result.publication;
        // These fields overwrite the publication copy with the result's live ones. `info` is
        // filled even when the texture is then withheld because of its state or format.
        info->size = sizeof(SVTexturePublicationInfo);
        info->state = result.info.state;
        info->format = result.info.format;
        info->ticket = result.info.ticket;
        if (result.info.state != kReady || expectedFormat != result.info.format)
            return {};
        return result.textureRef;
    });
}

std::shared_ptr<const Snapshot> capture(uint64_t sceneUuid)
{
    RenderDataRegistry& reg = renderDataRegistry();
    std::lock_guard lock(reg.mutex);
    const auto world = reg.worlds.find(sceneUuid);
    if (world == reg.worlds.end() || world->second.count == 0)
        return {};
    if (world->second.snapshot)
        return world->second.snapshot;
    auto snapshot = std::make_shared<Snapshot>();
    snapshot->values.reserve(world->second.count);
    for (const auto& [owner, entry] : world->second.owners) {
        for (const auto& [key, value] : entry.values) {
            // Sharing the Value keeps packet.data valid: a later write replaces the pointer in the
            // owner's map, not these bytes.
            snapshot->values.push_back(value);
            SVRenderPacket packet {};
            packet.size = sizeof(SVRenderPacket);
            packet.kind = value->kind;
            packet.owner = owner;
            packet.key = key.key;
            packet.data = value->bytes.data();
            packet.length = value->bytes.size();
            auto named = snapshot->packets.find(key.name);
            if (named == snapshot->packets.end())
                named = snapshot->packets.emplace(key.name, std::vector<SVRenderPacket>()).first;
            named->second.push_back(packet);
        }
    }
    // Cached under the lock that writers also take, so it cannot hide a change made while it was
    // being built.
    world->second.snapshot = snapshot;
    return snapshot;
}

// Works from the handle and its recorded scene, not through ownerScene, so it also runs for an
// entity that no longer resolves and inside an encode scope.
void forgetOwner(uint64_t owner)
{
    RenderDataRegistry& reg = renderDataRegistry();
    std::lock_guard lock(reg.mutex);
    const auto scene = reg.owners.find(owner);
    if (scene == reg.owners.end())
        return;
    const auto world = reg.worlds.find(scene->second);
    if (world != reg.worlds.end()) {
        const auto entry = world->second.owners.find(owner);
        if (entry != world->second.owners.end()) {
            world->second.bytes -= entry->second.bytes;
            world->second.count -= entry->second.values.size();
            for (auto& [key, result] : entry->second.results)
                cancel(result);
            world->second.owners.erase(entry);
            world->second.snapshot.reset();
        }
        if (world->second.owners.empty())
            reg.worlds.erase(world);
    }
    reg.owners.erase(owner);
}

void forgetScene(uint64_t sceneUuid)
{
    RenderDataRegistry& reg = renderDataRegistry();
    std::lock_guard lock(reg.mutex);
    // Results still held elsewhere keep the old budget alive and repay it. If the UUID is used
    // again, `prepare` starts a new budget from zero.
    reg.budgets.erase(sceneUuid);
    const auto world = reg.worlds.find(sceneUuid);
    if (world == reg.worlds.end())
        return;
    for (auto& [owner, entry] : world->second.owners) {
        for (auto& [key, result] : entry.results)
            cancel(result);
        reg.owners.erase(owner);
    }
    reg.worlds.erase(world);
}

uint64_t valueCount(uint64_t sceneUuid)
{
    RenderDataRegistry& reg = renderDataRegistry();
    std::lock_guard lock(reg.mutex);
    const auto world = reg.worlds.find(sceneUuid);
    return world == reg.worlds.end() ? 0 : world->second.count;
}

// Counts results that still exist, including unpublished or cancelled ones held elsewhere. After
// forgetScene it gives 0 even if such results remain, because the budget entry is gone.
uint64_t liveResults(uint64_t sceneUuid)
{
    RenderDataRegistry& reg = renderDataRegistry();
    std::lock_guard lock(reg.mutex);
    const auto found = reg.budgets.find(sceneUuid);
    const std::shared_ptr<ResultBudget> budget = found == reg.budgets.end() ? nullptr : found->second.lock();
    if (!budget)
        return 0;
    std::lock_guard budgetLock(budget->mutex);
    return budget->count;
}

} // namespace Solvarin::ModuleRenderData
