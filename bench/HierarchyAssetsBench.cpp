#include "UI/State/EditorRecords.h"
#include "UI/Hierarchy/HierarchyTree.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

using namespace Solvarin;

namespace {

// ---- Hierarchy: the tree cache and the visible rows ----

/// 10,000 entities in three levels (100 roots, 9 children each, 10 grandchildren each), listed parent
/// first, with UUID-shaped ids.
const std::vector<EntityInfo>& threeLevels()
{
    static const std::vector<EntityInfo> list = [] {
        std::vector<EntityInfo> entities;
        entities.reserve(10000);
        int next = 0;
        auto add = [&](const std::string& parent) {
            char uuid[37];
            std::snprintf(uuid, sizeof uuid, "%08x-4b1c-4d2e-9f3a-%012x", 0x5eed0000u + unsigned(next),
                unsigned(next) * 7919u);
            EntityInfo entity;
            entity.uuid = uuid;
            entity.name = "Entity " + std::to_string(next++);
            entity.parentUUID = parent;
            entities.push_back(entity);
            return entities.back().uuid;
        };
        for (int root = 0; root < 100; ++root) {
            const std::string r = add("");
            for (int child = 0; child < 9; ++child) {
                const std::string c = add(r);
                for (int grandchild = 0; grandchild < 10; ++grandchild)
                    add(c);
            }
        }
        return entities;
    }();
    return list;
}

/// The two lists a benchmark alternates between, as a publish brings them: the same entities with one name
/// changed (a rename: the same uuids) or with one entity added at the end (a creation: new uuids).
std::vector<EntityInfo> changed(bool created)
{
    std::vector<EntityInfo> entities = threeLevels();
    if (created) {
        EntityInfo added;
        added.uuid = "5eedffff-4b1c-4d2e-9f3a-000000000001";
        added.name = "GameObject";
        entities.push_back(added);
    } else {
        entities[5000].name += " (renamed)";
    }
    return entities;
}

/// What the panel does when the model publishes a new entity list: rebuild the forest, the parent map and
/// the expansion (everything expanded, as after the first rebuild), then flatten the visible rows.
void BM_HierarchyRebuild(benchmark::State& state)
{
    const std::vector<EntityInfo> lists[2] = {threeLevels(), changed(state.range(0) == 1)};
    HierarchyTree tree;
    tree.rebuildHierarchyCache(lists[0]);
    size_t turn = 0;
    for (auto _ : state) {
        tree.rebuildHierarchyCache(lists[++turn % 2]);
        std::vector<VisibleHierarchyRow> rows = tree.visibleHierarchyRows();
        benchmark::DoNotOptimize(rows.data());
    }
    state.counters["rows"] = double(tree.visibleHierarchyRows().size());
}
BENCHMARK(BM_HierarchyRebuild)->ArgName("created")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The floor: the same child lists in a bare std::unordered_map, walked depth first into the same rows.
void BM_HierarchyBareChildLists(benchmark::State& state)
{
    const std::vector<EntityInfo> lists[2] = {threeLevels(), changed(state.range(0) == 1)};
    struct Row {
        const EntityInfo* entity;
        int depth;
    };
    size_t turn = 0;
    size_t shown = 0;
    for (auto _ : state) {
        const std::vector<EntityInfo>& entities = lists[++turn % 2];
        std::unordered_map<std::string, std::vector<const EntityInfo*>> children;
        children.reserve(entities.size());
        for (const EntityInfo& entity : entities)
            children[entity.parentUUID].push_back(&entity);
        std::vector<Row> rows;
        rows.reserve(entities.size());
        std::vector<Row> pending;
        const std::vector<const EntityInfo*>& roots = children[""];
        for (size_t i = roots.size(); i-- > 0;)
            pending.push_back({roots[i], 0});
        while (!pending.empty()) {
            const Row row = pending.back();
            pending.pop_back();
            rows.push_back(row);
            const auto it = children.find(row.entity->uuid);
            if (it == children.end())
                continue;
            for (size_t i = it->second.size(); i-- > 0;)
                pending.push_back({it->second[i], row.depth + 1});
        }
        shown = rows.size();
        benchmark::DoNotOptimize(rows.data());
    }
    state.counters["rows"] = double(shown);
}
BENCHMARK(BM_HierarchyBareChildLists)->ArgName("created")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// ---- Assets: filtering and sorting ----
// The asset explorer's pair (5,000 assets filtered by folder scope, type and search and sorted with a
// QCollator, beside a bare loop of the same three tests and a std::stable_sort with the same collator)
// lives in HierarchyAssetsFilterBench.cpp. CMake compiles that file into this program when it exists; it
// registers its own BENCHMARK()s and defines no main.

} // namespace

BENCHMARK_MAIN();
