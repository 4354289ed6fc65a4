// Module host costs beside bare equivalents:
// - `ModuleHost::handle` + `ModuleHost::resolve` over 10,000 entities with issued handles, inside an
//   `ExecutionScope`, beside the same two look-ups in two bare hash maps, each under one mutex lock;
// - `GameModules::loadProject` + `clear` of the sample project (opening and closing its library each time)
//   beside reading the artifact manifest, `dlopen`, `dlsym` of both entry points, calling the queries and
//   `dlclose`.
#include "Modules/GameModules.h"
#include "Modules/ModuleHost.h"
#include "Modules/SDK/SolvarinModule.h"
#include "Scene/Entity.h"
#include "Scene/InputManager.h"
#include "Scene/Scene.h"
#include "Scene/Transform.h"

#include <benchmark/benchmark.h>

#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

using namespace Solvarin;
namespace fs = std::filesystem;

namespace {

constexpr int kEntities = 10000;

struct Entities {
    ModuleHost::ExecutionScope scope;
    Scene scene {"ModuleBench"};
    std::vector<Entity*> entities;

    Entities()
    {
        for (int i = 0; i < kEntities; ++i)
            entities.push_back(scene.createEntity("E" + std::to_string(i)));
    }
};

void BM_HandleResolve(benchmark::State& state)
{
    Entities world;
    for (Entity* e : world.entities)
        ModuleHost::handle(e);
    for (auto _ : state) {
        for (Entity* e : world.entities)
            benchmark::DoNotOptimize(ModuleHost::resolve(ModuleHost::handle(e)));
    }
    state.SetItemsProcessed(state.iterations() * kEntities);
}
BENCHMARK(BM_HandleResolve)->Unit(benchmark::kMicrosecond);

void BM_HandleResolveBaseline(benchmark::State& state)
{
    Entities world;
    std::mutex mutex;
    std::unordered_map<Entity*, uint64_t> handles;
    std::unordered_map<uint64_t, Entity*> entities;
    uint64_t next = 1;
    for (Entity* e : world.entities) {
        handles.emplace(e, next);
        entities.emplace(next++, e);
    }
    for (auto _ : state) {
        for (Entity* e : world.entities) {
            uint64_t handle = 0;
            {
                std::lock_guard lock(mutex);
                handle = handles.find(e)->second;
            }
            std::lock_guard lock(mutex);
            benchmark::DoNotOptimize(entities.find(handle)->second);
        }
    }
    state.SetItemsProcessed(state.iterations() * kEntities);
}
BENCHMARK(BM_HandleResolveBaseline)->Unit(benchmark::kMicrosecond);

const fs::path& sampleProject()
{
    static const fs::path root = fs::path(SOLVARIN_SOURCE_DIR) / "samples/SampleProject";
    return root;
}

nlohmann::json readJson(const fs::path& path)
{
    std::ifstream in(path);
    return nlohmann::json::parse(in);
}

void BM_LoadAndClearSample(benchmark::State& state)
{
    ModuleHost::ExecutionScope scope;
    const nlohmann::json modules = readJson(sampleProject() / "Project.sproj").at("gameModules");
    std::string error;
    for (auto _ : state) {
        if (!GameModules::loadProject(sampleProject().string(), modules, error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        GameModules::clear();
    }
}
BENCHMARK(BM_LoadAndClearSample)->Unit(benchmark::kMicrosecond);

void BM_LoadAndClearSampleBaseline(benchmark::State& state)
{
    const nlohmann::json modules = readJson(sampleProject() / "Project.sproj").at("gameModules");
    const fs::path manifestPath = sampleProject() / modules.at(0).at("artifactManifest").get<std::string>();
    for (auto _ : state) {
        const nlohmann::json manifest = readJson(manifestPath);
        const fs::path binary = sampleProject() / manifest.at("binary").get<std::string>();
        void* handle = dlopen(binary.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            state.SkipWithError(dlerror());
            return;
        }
        const auto query = reinterpret_cast<SVModuleQueryFn>(dlsym(handle, SV_MODULE_QUERY_SYMBOL));
        const auto services = reinterpret_cast<SVModuleServicesQueryFn>(dlsym(handle, SV_MODULE_SERVICES_QUERY_SYMBOL));
        benchmark::DoNotOptimize(query ? query(SV_MODULE_QUERY_VERSION) : nullptr);
        benchmark::DoNotOptimize(services ? services(SV_MODULE_SERVICES_VERSION) : nullptr);
        dlclose(handle);
    }
}
BENCHMARK(BM_LoadAndClearSampleBaseline)->Unit(benchmark::kMicrosecond);

// Module hierarchy and input services beside bare equivalents:
// - `Solvarin.Hierarchy` `listEntities` of the 1,000 descendants of one root (depth-first pre-order)
//   beside a recursive walk of the same subtree calling `ModuleHost::handle` per entity into an array;
// - `Solvarin.Input` `readInputAction` of an action bound to four keys beside `ModuleHost::resolve` of
//   the owner, a look-up of the same four bindings in an `std::map` keyed by (owner, name) and the same
//   `InputManager` queries and sums.

// A root over 10 children of 9 children of 10 children each: 1,000 descendants.
struct Tree {
    ModuleHost::ExecutionScope scope;
    Scene scene {"HierarchyBench"};
    Entity* root = scene.createEntity("Root");

    Tree()
    {
        int index = 0;
        const auto add = [&](Entity* parent) {
            Entity* e = scene.createEntity("E" + std::to_string(index++));
            e->getTransform()->setParent(parent->getTransform(), false);
            return e;
        };
        for (int a = 0; a < 10; ++a) {
            Entity* first = add(root);
            for (int b = 0; b < 9; ++b) {
                Entity* second = add(first);
                for (int c = 0; c < 10; ++c)
                    add(second);
            }
        }
    }
};

void BM_HierarchyListDescendants(benchmark::State& state)
{
    Tree tree;
    const auto& hierarchy = *static_cast<const SVHierarchyService*>(ModuleHost::queryService("Solvarin.Hierarchy", 1));
    const uint64_t root = ModuleHost::handle(tree.root);
    std::vector<uint64_t> handles(1000);
    size_t count = 0;
    for (auto _ : state) {
        if (hierarchy.listEntities(root, SV_LIST_DESCENDANTS, 0, handles.data(), handles.size(), &count) != 1
            || count != 1000) {
            state.SkipWithError("listing failed");
            return;
        }
        benchmark::DoNotOptimize(handles.data());
    }
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_HierarchyListDescendants)->Unit(benchmark::kMicrosecond);

void walk(const Transform& node, std::vector<uint64_t>& out)
{
    for (const Transform* child : node.getChildren()) {
        out.push_back(ModuleHost::handle(child->getEntity()));
        walk(*child, out);
    }
}

void BM_HierarchyListDescendantsBaseline(benchmark::State& state)
{
    Tree tree;
    std::vector<uint64_t> handles;
    handles.reserve(1000);
    for (auto _ : state) {
        handles.clear();
        walk(*tree.root->getTransform(), handles);
        benchmark::DoNotOptimize(handles.data());
    }
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_HierarchyListDescendantsBaseline)->Unit(benchmark::kMicrosecond);

// W, A and S held, D not, with scales that sum within -1..1.
struct InputWorld {
    ModuleHost::ExecutionScope scope;
    Scene scene {"InputBench"};
    uint64_t owner = ModuleHost::handle(scene.createEntity("Owner"));
    const SVInputBinding bindings[4] = {
        {SV_INPUT_KEY, 1, 0.5f, 0}, {SV_INPUT_KEY, 2, -0.25f, 0}, {SV_INPUT_KEY, 3, 0.25f, 0}, {SV_INPUT_KEY, 4, 1, 0}};

    InputWorld()
    {
        auto& input = InputManager::getInstance();
        input.clear();
        for (const KeyCode key : {KeyCode::W, KeyCode::A, KeyCode::S})
            input.setKeyPressed(key, true);
    }
    ~InputWorld() { InputManager::getInstance().clear(); }
};

void BM_InputReadAction(benchmark::State& state)
{
    InputWorld world;
    const auto& input = *static_cast<const SVInputService*>(ModuleHost::queryService("Solvarin.Input", 1));
    if (!input.bindInputAction(world.owner, "Move", world.bindings, 4)) {
        state.SkipWithError("binding failed");
        return;
    }
    SVActionState action;
    for (auto _ : state) {
        input.readInputAction(world.owner, "Move", &action);
        benchmark::DoNotOptimize(action);
    }
    input.unbindInputAction(world.owner, "Move");
}
BENCHMARK(BM_InputReadAction)->Unit(benchmark::kNanosecond);

void BM_InputReadActionBaseline(benchmark::State& state)
{
    InputWorld world;
    const std::map<std::pair<uint64_t, std::string>, std::vector<SVInputBinding>> actions {
        {{world.owner, "Move"}, {world.bindings, world.bindings + 4}}};
    const KeyCode keys[] = {KeyCode::W, KeyCode::A, KeyCode::S, KeyCode::D};
    const auto& manager = InputManager::getInstance();
    SVActionState action;
    for (auto _ : state) {
        benchmark::DoNotOptimize(ModuleHost::resolve(world.owner));
        const auto found = actions.find({world.owner, "Move"});
        double current = 0, previous = 0;
        for (const SVInputBinding& binding : found->second) {
            const KeyCode key = keys[binding.code - 1];
            const bool held = manager.isKeyPressed(key), down = manager.isKeyDown(key), up = manager.isKeyUp(key);
            if (held)
                current += binding.scale;
            if ((held && !down) || up)
                previous += binding.scale;
        }
        const bool active = std::fabs(current) > 1e-6, wasActive = std::fabs(previous) > 1e-6;
        action = {static_cast<float>(std::clamp(current, -1.0, 1.0)), active, active && !wasActive, wasActive && !active};
        benchmark::DoNotOptimize(action);
    }
}
BENCHMARK(BM_InputReadActionBaseline)->Unit(benchmark::kNanosecond);

} // namespace

BENCHMARK_MAIN();
