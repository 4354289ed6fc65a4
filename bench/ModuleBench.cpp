// Module host costs beside bare equivalents:
// - `ModuleHost::handle` + `ModuleHost::resolve` over 10,000 entities with issued handles, inside an
//   `ExecutionScope`, beside the same two look-ups in two bare hash maps, each under one mutex lock;
// - `GameModules::loadProject` + `clear` of the sample project (opening and closing its library each time)
//   beside reading the artifact manifest, `dlopen`, `dlsym` of both entry points, calling the queries and
//   `dlclose`;
// - "Solvarin.Physics" `raycast` through the registry's table beside `PhysicsWorld::raycast` with the same
//   arguments, 1,000 rays into a scene of 1,000 static boxes.
// - one update sweep (`Scene::OnUpdate`, as `Engine::update` runs it in play) of 10,000 game components
//   whose update reads their entity's transform through the host table, beside a plain loop calling the
//   same update and fault-poll callbacks on the same instances through the same `ModuleCall` trampoline;
//   and the trampoline's own cost beside calling the two callbacks directly.
#include "Modules/Components/GameComponent.h"
#include "Modules/Components/GameComponentType.h"
#include "Modules/Host/GameModules.h"
#include "Modules/Host/ModuleCall.h"
#include "Modules/Host/ModuleHost.h"
#include "Modules/Host/ModuleLibrary.h"
#include "Modules/SDK/SolvarinModule.h"
#include "Physics/PhysicsRaycastHit.h"
#include "Physics/PhysicsWorld.h"
#include "Scene/Components/Physics/PhysicsCollider.h"
#include "Scene/Entity.h"
#include "Scene/InputManager.h"
#include "Scene/Scene.h"
#include "Scene/Transform.h"

#include <benchmark/benchmark.h>

#include <dlfcn.h>

#include <chrono>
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
    std::vector<fs::path> manifestPaths;
    for (const nlohmann::json& module : modules)
        manifestPaths.push_back(sampleProject() / module.at("artifactManifest").get<std::string>());
    for (auto _ : state) {
        for (const fs::path& manifestPath : manifestPaths) {
            const nlohmann::json manifest = readJson(manifestPath);
            const fs::path binary = sampleProject() / manifest.at("binary").get<std::string>();
            void* handle = dlopen(binary.c_str(), RTLD_NOW | RTLD_LOCAL);
            if (!handle) {
                state.SkipWithError(dlerror());
                return;
            }
            const auto query = reinterpret_cast<SVModuleQueryFn>(dlsym(handle, SV_MODULE_QUERY_SYMBOL));
            const auto services
                = reinterpret_cast<SVModuleServicesQueryFn>(dlsym(handle, SV_MODULE_SERVICES_QUERY_SYMBOL));
            benchmark::DoNotOptimize(query ? query(SV_MODULE_QUERY_VERSION) : nullptr);
            benchmark::DoNotOptimize(services ? services(SV_MODULE_SERVICES_VERSION) : nullptr);
            dlclose(handle);
        }
    }
}
BENCHMARK(BM_LoadAndClearSampleBaseline)->Unit(benchmark::kMicrosecond);

constexpr int kBoxes = 1000;
constexpr int kRays = 1000;

// 1,000 static unit boxes on a 10 x 10 grid ten layers high, spread so that rays pass between them, the ray
// owner, and rays from a ring around the boxes towards points among them.
struct BoxScene {
    ModuleHost::ExecutionScope scope;
    Scene scene {"ModuleRaycastBench"};
    uint64_t owner = 0;
    std::vector<SVVec3> origins, directions;

    BoxScene()
    {
        ModuleHost::bindScene(&scene);
        for (int i = 0; i < kBoxes; ++i) {
            Entity* box = scene.createEntity("Box");
            box->getTransform()->setLocalPosition(
                {float(i % 10) * 4.0f - 18.0f, 1.0f + float(i / 100) * 4.0f, float((i / 10) % 10) * 4.0f - 18.0f});
            box->addComponent<PhysicsCollider>();
        }
        owner = ModuleHost::handle(scene.createEntity("Owner"));
        scene.getPhysicsWorld()->flushPending();
        for (int i = 0; i < kRays; ++i) {
            const float a = float(i) * 0.61803398f * 6.2831853f;
            const Math::Vector3 origin {30.0f * std::cos(a), 2.0f + float(i % 37), 30.0f * std::sin(a)};
            const Math::Vector3 target {float(i % 23) - 11.0f, float(i % 31), float(i % 19) - 9.0f};
            const Math::Vector3 direction = (target - origin).normalized();
            origins.push_back({origin.x, origin.y, origin.z});
            directions.push_back({direction.x, direction.y, direction.z});
        }
    }
    ~BoxScene() { ModuleHost::forgetScene(&scene); }
};

void BM_TableRaycast(benchmark::State& state)
{
    BoxScene boxes;
    const auto* physics = static_cast<const SVPhysicsService*>(ModuleHost::queryService("Solvarin.Physics", 1));
    int hits = 0;
    for (auto _ : state) {
        for (int i = 0; i < kRays; ++i) {
            SVRaycastHit hit;
            hits += physics->raycast(boxes.owner, boxes.origins[i], boxes.directions[i], 100.0f, 0xFFFFFFFFu, 0, 0,
                        &hit)
                == 1;
            benchmark::DoNotOptimize(hit);
        }
    }
    state.counters["hits"] = double(hits) / double(state.iterations());
    state.SetItemsProcessed(state.iterations() * kRays);
}
BENCHMARK(BM_TableRaycast)->Unit(benchmark::kMicrosecond);

void BM_TableRaycastBaseline(benchmark::State& state)
{
    BoxScene boxes;
    const PhysicsWorld& world = *boxes.scene.getPhysicsWorld();
    int hits = 0;
    for (auto _ : state) {
        for (int i = 0; i < kRays; ++i) {
            const SVVec3& o = boxes.origins[i];
            const SVVec3& d = boxes.directions[i];
            PhysicsRaycastHit hit;
            hits += world.raycast({o.x, o.y, o.z}, {d.x, d.y, d.z}, 100.0f, hit, 0xFFFFFFFFu, false, nullptr);
            benchmark::DoNotOptimize(hit);
        }
    }
    state.counters["hits"] = double(hits) / double(state.iterations());
    state.SetItemsProcessed(state.iterations() * kRays);
}
BENCHMARK(BM_TableRaycastBaseline)->Unit(benchmark::kMicrosecond);

constexpr int kComponents = 10000;
constexpr float kFrame = 1.0f / 60.0f;

// The test type's instance: what its update reads through the host table.
struct SweepInstance {
    const SVHostAPI* host = nullptr;
    uint64_t entity = 0;
    SVTransform transform {};
};

void* createSweep(const void* host, uint64_t entity)
{
    return new SweepInstance {static_cast<const SVHostAPI*>(host), entity, {}};
}
void destroySweep(void* instance) { delete static_cast<SweepInstance*>(instance); }
void updateSweep(void* instance, float)
{
    auto* sweep = static_cast<SweepInstance*>(instance);
    sweep->host->readTransform(sweep->entity, &sweep->transform);
}
int pollSweep(void*) { return 0; }

// 10,000 entities, each with one started game component of the test type, in a scene bound to the host.
// A component type of module "Bench" whose code lives in this program; the library only carries the crash state.
std::shared_ptr<GameComponentType> benchType(
    const char* id, const char* name, SVComponentCreateFn create, SVInstanceFn destroy)
{
    auto type = std::make_shared<GameComponentType>();
    type->typeId = id;
    type->name = name;
    type->moduleId = "Bench";
    type->library = std::make_shared<ModuleLibrary>(nullptr, "Bench", "");
    SVComponentDescriptor& d = type->descriptor;
    d.size = sizeof(SVComponentDescriptor);
    d.schemaVersion = 1;
    d.id = id;
    d.name = name;
    d.create = create;
    d.destroy = destroy;
    d.poll = &pollSweep;
    return type;
}

struct SweepScene {
    ModuleHost::ExecutionScope scope;
    std::shared_ptr<GameComponentType> type = benchType("Bench.Sweep", "Sweep", &createSweep, &destroySweep);
    Scene scene {"ModuleSweepBench"};
    std::vector<GameComponent*> components;

    SweepScene()
    {
        type->descriptor.update = &updateSweep;
        ModuleHost::bindScene(&scene);
        for (int i = 0; i < kComponents; ++i) {
            Entity* e = scene.createEntity("E" + std::to_string(i));
            e->getTransform()->setLocalPosition({float(i), 0.0f, 0.0f});
            components.push_back(
                static_cast<GameComponent*>(e->attachComponent(std::make_unique<GameComponent>(type, e))));
        }
        scene.OnStart();
    }
    ~SweepScene() { ModuleHost::forgetScene(&scene); }

    // The update and the fault poll of one instance, as `GameComponent` makes them: one guarded call.
    bool trampoline(void* instance) const
    {
        int polled = 0;
        Modules::Host::component(type->library.get(), type->typeId.c_str(), [&] {
            type->descriptor.update(instance, kFrame);
            polled = type->descriptor.poll(instance);
        });
        return polled == 0;
    }
};

void BM_ModuleSweep(benchmark::State& state)
{
    SweepScene sweep;
    for (auto _ : state)
        sweep.scene.OnUpdate(kFrame);
    if (sweep.components.front()->updates() == 0 || sweep.components.front()->isFaulted())
        state.SkipWithError("the sweep did not reach the module");
    state.SetItemsProcessed(state.iterations() * kComponents);
}
BENCHMARK(BM_ModuleSweep)->Unit(benchmark::kMicrosecond);

void BM_ModuleSweepBaseline(benchmark::State& state)
{
    SweepScene sweep;
    int healthy = 0;
    for (auto _ : state) {
        for (GameComponent* component : sweep.components)
            healthy += sweep.trampoline(component->moduleInstance());
    }
    benchmark::DoNotOptimize(healthy);
    state.SetItemsProcessed(state.iterations() * kComponents);
}
BENCHMARK(BM_ModuleSweepBaseline)->Unit(benchmark::kMicrosecond);

// The guard's own cost: the two callbacks of every instance through the trampoline and called directly, both
// timed in each iteration; the counters give nanoseconds per instance and their difference.
void BM_ModuleCallGuard(benchmark::State& state)
{
    using Clock = std::chrono::steady_clock;
    SweepScene sweep;
    std::vector<void*> instances;
    for (GameComponent* component : sweep.components)
        instances.push_back(component->moduleInstance());
    const SVComponentDescriptor& d = sweep.type->descriptor;
    double guarded = 0, plain = 0;
    int healthy = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        for (void* instance : instances)
            healthy += sweep.trampoline(instance);
        const auto middle = Clock::now();
        for (void* instance : instances) {
            d.update(instance, kFrame);
            healthy += d.poll(instance) == 0;
        }
        const auto end = Clock::now();
        guarded += std::chrono::duration<double, std::nano>(middle - start).count();
        plain += std::chrono::duration<double, std::nano>(end - middle).count();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    }
    benchmark::DoNotOptimize(healthy);
    const double calls = double(state.iterations()) * kComponents;
    state.counters["trampoline_ns"] = guarded / calls;
    state.counters["plain_ns"] = plain / calls;
    state.counters["guard_ns"] = (guarded - plain) / calls;
}
BENCHMARK(BM_ModuleCallGuard)->UseManualTime()->Unit(benchmark::kMicrosecond);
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

// "Solvarin.ComponentActions" `invokeNamedAction` of a door's "open" (the action writes the door's
// openness parameter) beside `ModuleHost::resolve` of the target, finding its component by instance id
// and calling the same action callback and fault poll through the `ModuleCall` trampoline.

struct BenchDoor {
    float openness = 0.0f;
};

void* createDoor(const void*, uint64_t) { return new BenchDoor(); }
void destroyDoor(void* instance) { delete static_cast<BenchDoor*>(instance); }
uint32_t openDoor(void* instance)
{
    static_cast<BenchDoor*>(instance)->openness = 1.0f;
    return 1;
}

// An opener and a door with one started component of the door type, in a scene bound to the host.
struct DoorScene {
    ModuleHost::ExecutionScope scope;
    std::shared_ptr<GameComponentType> type = benchType("Bench.Door", "Door", &createDoor, &destroyDoor);
    Scene scene {"ActionBench"};
    Entity* door = nullptr;
    GameComponent* component = nullptr;
    uint64_t owner = 0, target = 0;

    DoorScene()
    {
        type->componentActions.emplace_back("open", &openDoor);
        ModuleHost::bindScene(&scene);
        owner = ModuleHost::handle(scene.createEntity("Opener"));
        door = scene.createEntity("Door");
        target = ModuleHost::handle(door);
        component = static_cast<GameComponent*>(door->attachComponent(std::make_unique<GameComponent>(type, door)));
        scene.OnStart();
    }
    ~DoorScene() { ModuleHost::forgetScene(&scene); }

    bool opened() const { return static_cast<const BenchDoor*>(component->moduleInstance())->openness == 1.0f; }
};

void BM_ComponentActionInvoke(benchmark::State& state)
{
    DoorScene world;
    const auto& actions
        = *static_cast<const SVComponentActionsService*>(ModuleHost::queryService("Solvarin.ComponentActions", 1));
    SVComponentHandle handle {};
    if (actions.bindNamedAction(world.owner, world.target, "open", &handle) != 1) {
        state.SkipWithError("binding failed");
        return;
    }
    int32_t answers = 0;
    for (auto _ : state)
        answers += actions.invokeNamedAction(world.owner, handle, "open");
    benchmark::DoNotOptimize(answers);
    if (answers != int32_t(state.iterations()) || !world.opened())
        state.SkipWithError("the action did not run");
}
BENCHMARK(BM_ComponentActionInvoke)->Unit(benchmark::kNanosecond);

void BM_ComponentActionInvokeBaseline(benchmark::State& state)
{
    DoorScene world;
    const uint64_t instanceId = world.component->getInstanceId();
    const std::string name = "open";
    int32_t answers = 0;
    for (auto _ : state) {
        Entity* entity = ModuleHost::resolve(world.target);
        GameComponent* found = nullptr;
        for (const auto& candidate : entity->getComponents()) {
            if (candidate->getInstanceId() == instanceId) {
                found = static_cast<GameComponent*>(candidate.get());
                break;
            }
        }
        uint32_t (*action)(void*) = nullptr;
        for (const auto& [actionName, callback] : world.type->componentActions) {
            if (actionName == name)
                action = callback;
        }
        uint32_t answer = 0;
        int polled = 0;
        void* instance = found->moduleInstance();
        Modules::Host::component(world.type->library.get(), world.type->typeId.c_str(), [&] {
            answer = action(instance);
            polled = world.type->descriptor.poll(instance);
        });
        answers += answer == 1 && polled == 0;
    }
    benchmark::DoNotOptimize(answers);
    if (!world.opened())
        state.SkipWithError("the action did not run");
}
BENCHMARK(BM_ComponentActionInvokeBaseline)->Unit(benchmark::kNanosecond);

} // namespace

BENCHMARK_MAIN();
