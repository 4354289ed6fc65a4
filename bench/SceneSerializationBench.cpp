// Scene save and load against the JSON library's own encode and decode of the
// same document: 10,000 entities in a hierarchy, each with a transform. Each benchmark also reports its
// heap allocations per iteration ("allocs").
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/Transform.h"
#include "Serialization/SceneSerializer.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <nlohmann/json.hpp>

using namespace Solvarin;
using nlohmann::json;

namespace {

std::atomic<uint64_t> s_allocations {0};

} // namespace

// Counts every allocation of the process, the runtime library's included.
void* operator new(size_t size)
{
    s_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}

// g++ sees free() reached from a new-expression once these are inlined; the pair matches by design.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept
{
    std::free(p);
}

void operator delete(void* p, size_t) noexcept
{
    std::free(p);
}

// The nothrow forms too (std::stable_sort's buffer): the sanitizer runtime's own would otherwise pair its
// allocation with the free above.
void* operator new(size_t size, const std::nothrow_t&) noexcept
{
    s_allocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size ? size : 1);
}

void operator delete(void* p, const std::nothrow_t&) noexcept
{
    std::free(p);
}
#pragma GCC diagnostic pop

namespace {

constexpr int kEntities = 10000;

/// Runs `body` once per iteration and reports its allocations per iteration.
template<typename Body> void timed(benchmark::State& state, Body&& body)
{
    const uint64_t before = s_allocations.load(std::memory_order_relaxed);
    for (auto _ : state)
        body();
    const uint64_t made = s_allocations.load(std::memory_order_relaxed) - before;
    state.counters["allocs"]
        = double(made) / double(std::max<benchmark::IterationCount>(state.iterations(), 1));
}

// Roots of 10 children each, four levels deep, with varied transforms.
std::unique_ptr<Scene> makeScene()
{
    auto scene = std::make_unique<Scene>("Bench");
    std::vector<Entity*> created;
    created.reserve(kEntities);
    for (int i = 0; i < kEntities; ++i) {
        Entity* e = scene->createEntity("Entity " + std::to_string(i));
        Transform* t = e->getTransform();
        if (i > 0 && i % 10 != 0)
            t->setParent(created[static_cast<size_t>(i / 10)]->getTransform(), false);
        t->setLocalPosition({i * 0.1f, i * 0.25f, -i * 0.5f});
        t->setLocalEulerAngles({0.1f * (i % 7), 0.2f * (i % 5), 0.0f});
        t->setLocalScale({1.0f + (i % 3), 1.0f, 1.0f});
        created.push_back(e);
    }
    return scene;
}

Scene& sharedScene()
{
    static std::unique_ptr<Scene> scene = makeScene();
    return *scene;
}

void BM_JsonSave(benchmark::State& state)
{
    Scene& scene = sharedScene();
    timed(state, [&] { benchmark::DoNotOptimize(SceneSerializer::SerializeScene(&scene)); });
}

void BM_LibraryDump(benchmark::State& state)
{
    const json document = json::parse(SceneSerializer::SerializeScene(&sharedScene()));
    timed(state, [&] { benchmark::DoNotOptimize(document.dump(2)); });
}

void BM_JsonLoad(benchmark::State& state)
{
    const std::string text = SceneSerializer::SerializeScene(&sharedScene());
    Scene target("Target");
    timed(state, [&] { benchmark::DoNotOptimize(SceneSerializer::DeserializeScene(&target, text)); });
}

void BM_LibraryParse(benchmark::State& state)
{
    const std::string text = SceneSerializer::SerializeScene(&sharedScene());
    timed(state, [&] { benchmark::DoNotOptimize(json::parse(text, nullptr, false)); });
}

void BM_CookedSave(benchmark::State& state)
{
    Scene& scene = sharedScene();
    timed(state,
        [&] { benchmark::DoNotOptimize(SceneSerializer::SerializeCookedRuntimeSceneBinary(&scene, true)); });
}

void BM_LibraryToMsgpack(benchmark::State& state)
{
    const json document
        = json::from_msgpack(SceneSerializer::SerializeCookedRuntimeSceneBinary(&sharedScene(), true));
    timed(state, [&] { benchmark::DoNotOptimize(json::to_msgpack(document)); });
}

void BM_CookedLoad(benchmark::State& state)
{
    const auto bytes = SceneSerializer::SerializeCookedRuntimeSceneBinary(&sharedScene(), true);
    Scene target("Target");
    timed(state,
        [&] { benchmark::DoNotOptimize(SceneSerializer::DeserializeSceneBinary(&target, bytes, "")); });
}

void BM_LibraryFromMsgpack(benchmark::State& state)
{
    const auto bytes = SceneSerializer::SerializeCookedRuntimeSceneBinary(&sharedScene(), true);
    timed(state, [&] { benchmark::DoNotOptimize(json::from_msgpack(bytes, true, false)); });
}

} // namespace

BENCHMARK(BM_JsonSave)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibraryDump)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JsonLoad)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibraryParse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CookedSave)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibraryToMsgpack)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CookedLoad)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibraryFromMsgpack)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
