// "SampleGame.Spawner": at frame 10 (after the Opener's action, before the Reader's key) loads
// Scenes/CratePrefab.sscene as a prefab, spawns two copies beside its entity, lists them through the
// hierarchy service and logs one "Spawner: ..." line.
#include "Spawner.h"

#include "HostedComponent.h"

#include <cstdio>
#include <vector>

namespace SampleGame {
namespace {

constexpr const char* kPrefabPath = "Scenes/CratePrefab.sscene";
constexpr uint32_t kListed = SV_LIST_INACTIVE | SV_LIST_TRANSIENT;
constexpr uint64_t kSpawnFrame = 10;

void reportSpawner(const SVHostAPI& host, const char* line)
{
    char text[160];
    std::snprintf(text, sizeof text, "Spawner: %s", line);
    host.log(0, text);
}

// The handles `listEntities` gives for one entity, empty when refused.
std::vector<uint64_t> children(const SVHierarchyService& hierarchy, uint64_t entity)
{
    size_t count = 0;
    if (hierarchy.listEntities(entity, SV_LIST_CHILDREN, kListed, nullptr, 0, &count) != 1)
        return {};
    std::vector<uint64_t> handles(count);
    if (hierarchy.listEntities(entity, SV_LIST_CHILDREN, kListed, handles.data(), handles.size(), &count) != 1)
        return {};
    handles.resize(count);
    return handles;
}

// Two copies a metre and a half either side of the spawner, kept out of saves (transient).
int spawnTwo(const SVPrefabsService& prefabs, uint64_t entity, uint64_t prefab, uint64_t (&roots)[2])
{
    int spawned = 0;
    for (int i = 0; i < 2; ++i) {
        SVPrefabSpawn spawn {};
        spawn.size = sizeof spawn;
        spawn.position[0] = i == 0 ? -1.5f : 1.5f;
        spawn.scale[0] = spawn.scale[1] = spawn.scale[2] = 1.0f;
        spawn.rotation[3] = 1.0f;
        spawn.active = 1;
        spawn.transient = 1;
        spawn.name = i == 0 ? "Crate A" : "Crate B";
        roots[i] = prefabs.spawnPrefab(entity, prefab, &spawn);
        spawned += roots[i] != 0 ? 1 : 0;
    }
    return spawned;
}

void run(const SVHostAPI& host, uint64_t entity)
{
    const auto* prefabs = static_cast<const SVPrefabsService*>(host.queryService("Solvarin.Prefabs", 1));
    const auto* hierarchy = static_cast<const SVHierarchyService*>(host.queryService("Solvarin.Hierarchy", 1));
    const uint64_t prefab = prefabs ? prefabs->loadPrefab(entity, kPrefabPath) : 0;
    if (!prefab || !hierarchy) {
        reportSpawner(host, "prefab unavailable");
        return;
    }
    uint64_t roots[2] = {};
    const int spawned = spawnTwo(*prefabs, entity, prefab, roots);
    prefabs->releasePrefab(entity, prefab);
    // Each spawned root holds the template's own root, the crate, whose parts are its children.
    const std::vector<uint64_t> top = roots[0] ? children(*hierarchy, roots[0]) : std::vector<uint64_t>();
    const size_t parts = top.size() == 1 ? children(*hierarchy, top[0]).size() : 0;
    char line[96];
    std::snprintf(line, sizeof line, "spawned %d roots, children of root: %zu", spawned, parts);
    reportSpawner(host, line);
}

struct Spawner : HostedComponent {
    void step()
    {
        if (frame == kSpawnFrame)
            run(*host, entity);
    }
};

} // namespace

SVComponentDescriptor spawnerDescriptor()
{
    return hostedDescriptor<Spawner>("SampleGame.Spawner", "Spawner");
}

} // namespace SampleGame
