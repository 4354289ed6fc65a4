// "Solvarin.PhysicsQueries" castAll of one ray through a row of 1,000 boxes beside
// `PhysicsWorld::raycastAll` with the same filter plus a sort by distance.

#include "Modules/Host/ModuleHost.h"
#include "Modules/SDK/SolvarinModule.h"
#include "Physics/PhysicsWorld.h"
#include "Scene/Components/Physics/PhysicsCollider.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/Transform.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

using namespace Solvarin;

namespace {

// Both benchmarks build their own Row, send one ray along it and require exactly kBoxes hits in
// every iteration, so a query that finds less is reported as an error instead of a fast time. The
// service writes into a caller-sized array, while the world query fills a vector that is then
// sorted inside the timed loop.
constexpr int kBoxes = 1000;

// 1,000 unit boxes two metres apart along +x, and the caller.
struct Row {
    ModuleHost::ExecutionScope scope;
    Scene scene {"Bench"};
    uint64_t caller = 0;

    Row()
    {
        for (int i = 0; i < kBoxes; ++i) {
            Entity* box = scene.createEntity("Box");
            box->getTransform()->setLocalPosition({float(i) * 2.0f, 0.0f, 0.0f});
            box->addComponent<PhysicsCollider>();
        }
        // The caller has no collider, so it adds nothing to the hit count.
        caller = handleFor(scene.createEntity("Caller"));
        // Done before any timing, so the pending physics work is not charged to the first query.
        scene.getPhysicsWorld()->flushPending();
    }
    // Runs before the members are destroyed, while the scene is still alive; scope is declared
    // first and therefore goes last.
    ~Row() { ModuleHost::forgetScene(&scene); }
};

void BM_ModuleCastAll(benchmark::State& state)
{
    Row row;
    const auto& queries = *static_cast<const SVPhysicsQueriesService*>(
        ModuleHost::queryService("Solvarin.PhysicsQueries", 1));
    // Zeroing leaves origin y and z at 0, which sends the ray through the box centres.
    SVPhysicsQuery query {};
    query.size = sizeof query;
    query.kind = SV_PHYSICS_QUERY_RAY;
    query.origin[0] = -5.0f;
    query.direction[0] = 1.0f;
    // The last box is centred at x = 1998, so its near face is 2002.5 from the origin at -5,
    // within this range.
    query.maxDistance = 2100.0f;
    query.layerMask = ~0u;
    std::vector<SVRaycastHit> hits(kBoxes);
    for (auto _ : state) {
        uint64_t count = 0;
        if (queries.castAll(row.caller, &query, hits.data(), hits.size(), &count) != 1 || count != kBoxes) {
            state.SkipWithError("castAll missed boxes");
            break;
        }
        benchmark::DoNotOptimize(hits.data());
    }
}
BENCHMARK(BM_ModuleCastAll)->Unit(benchmark::kMicrosecond);

void BM_WorldRaycastAllSorted(benchmark::State& state)
{
    Row row;
    const PhysicsWorld& world = *row.scene.getPhysicsWorld();
    std::vector<PhysicsRaycastHit> hits;
    for (auto _ : state) {
        if (world.raycastAll({-5, 0, 0}, {1, 0, 0}, 2100.0f, hits, ~0u, false, nullptr) != kBoxes) {
            state.SkipWithError("raycastAll missed boxes");
            break;
        }
        std::sort(hits.begin(), hits.end(),
            [](const PhysicsRaycastHit& a, const PhysicsRaycastHit& b) { return a.distance < b.distance; });
        benchmark::DoNotOptimize(hits.data());
    }
}
BENCHMARK(BM_WorldRaycastAllSorted)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
