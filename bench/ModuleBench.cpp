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
#include "Scene/Scene.h"

#include <benchmark/benchmark.h>

#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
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

} // namespace

BENCHMARK_MAIN();
