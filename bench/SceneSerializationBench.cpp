// Scene save and load against the JSON library's own encode and decode of the
// same document: 10,000 entities in a hierarchy, each with a transform.
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/Transform.h"
#include "Serialization/SceneSerializer.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <nlohmann/json.hpp>

using namespace Solvarin;
using nlohmann::json;

namespace {

constexpr int kEntities = 10000;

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
    for (auto _ : state)
        benchmark::DoNotOptimize(SceneSerializer::SerializeScene(&scene));
}

void BM_LibraryDump(benchmark::State& state)
{
    const json document = json::parse(SceneSerializer::SerializeScene(&sharedScene()));
    for (auto _ : state)
        benchmark::DoNotOptimize(document.dump(2));
}

void BM_JsonLoad(benchmark::State& state)
{
    const std::string text = SceneSerializer::SerializeScene(&sharedScene());
    Scene target("Target");
    for (auto _ : state)
        benchmark::DoNotOptimize(SceneSerializer::DeserializeScene(&target, text));
}

void BM_LibraryParse(benchmark::State& state)
{
    const std::string text = SceneSerializer::SerializeScene(&sharedScene());
    for (auto _ : state)
        benchmark::DoNotOptimize(json::parse(text, nullptr, false));
}

void BM_CookedSave(benchmark::State& state)
{
    Scene& scene = sharedScene();
    for (auto _ : state)
        benchmark::DoNotOptimize(SceneSerializer::SerializeCookedRuntimeSceneBinary(&scene, true));
}

void BM_LibraryToMsgpack(benchmark::State& state)
{
    const json document
        = json::from_msgpack(SceneSerializer::SerializeCookedRuntimeSceneBinary(&sharedScene(), true));
    for (auto _ : state)
        benchmark::DoNotOptimize(json::to_msgpack(document));
}

void BM_CookedLoad(benchmark::State& state)
{
    const auto bytes = SceneSerializer::SerializeCookedRuntimeSceneBinary(&sharedScene(), true);
    Scene target("Target");
    for (auto _ : state)
        benchmark::DoNotOptimize(SceneSerializer::DeserializeSceneBinary(&target, bytes, ""));
}

void BM_LibraryFromMsgpack(benchmark::State& state)
{
    const auto bytes = SceneSerializer::SerializeCookedRuntimeSceneBinary(&sharedScene(), true);
    for (auto _ : state)
        benchmark::DoNotOptimize(json::from_msgpack(bytes, true, false));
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
