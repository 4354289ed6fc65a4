// The gameplay inspectors' reads on the engine thread, each against its bare work.
// Components: `getProjectComponents` of an entity with 20 module components of 20 integer fields each
// against a bare loop reading the same fields through the same getters and writing each value, with its
// compact JSON text, into records of the same shape. Controllers: the "physics" getters with the first-
// person, third-person and enemy controllers present against a bare loop reading the same fields through the
// same field lists into one JSON object.
#include "Bridge/SolvarinEngineBridge.h"

#include "Gameplay/Creatures/EnemyController.h"
#include "Gameplay/Player/FirstPersonController.h"
#include "Gameplay/Damage/HealthFields.h"
#include "Gameplay/Player/PlayerControllerFields.h"
#include "Gameplay/Player/ThirdPersonController.h"
#include "Modules/Components/GameComponent.h"
#include "Modules/Components/GameComponentType.h"
#include "Modules/Host/ModuleHost.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/SceneManager.h"
#include "Serialization/Fields/PhysicsFields.h"
#include "Serialization/Fields/RecordFieldsJson.h"
#include "Serialization/SceneCommands.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

using namespace Solvarin;
using nlohmann::json;

namespace {

// Both counts size the two component benchmarks: 20 components of 20 fields mean 400 getter calls,
// 400 property records and 400 small JSON dumps in one pass of the bare loop.
constexpr int kComponents = 20;
constexpr int kFields = 20;

// The getter ignores its instance and reports the constant 42 as kind 2, so the timings hold the
// cost of the path around a field and almost nothing of the field itself.
int readCount(const void*, SVValue* value)
{
    value->kind = 2;
    value->integer = 42;
    return 1;
}

// Accepts a value of kind 2 and stores nothing, so a write would leave the next read at 42.
int takeCount(void*, const SVValue* value)
{
    return value->kind == 2;
}

/// Types of 20 editable integer fields, kept alive while the process runs.
std::vector<std::shared_ptr<GameComponentType>>& benchTypes()
{
    // A function-local static runs the lambda once. The components made later share these type
    // objects instead of copying them.
    static std::vector<std::shared_ptr<GameComponentType>> types = [] {
        // One static int stands in for the state of all the module components. It must be static:
        // the captureless create lambda returns its address, which has to outlive the components.
        // For the same reason destroy has nothing to free.
        static int instance = 0;
        std::vector<std::shared_ptr<GameComponentType>> out;
        for (int t = 0; t < kComponents; ++t) {
            auto type = std::make_shared<GameComponentType>();
            type->typeId = "Bench.Type" + std::to_string(t);
            type->name = "Type " + std::to_string(t);
            type->moduleId = "Bench";
            type->descriptor.size = sizeof(SVComponentDescriptor);
            type->descriptor.schemaVersion = 1;
            type->descriptor.create = [](const void*, uint64_t) -> void* { return &instance; };
            type->descriptor.destroy = [](void*) {};
            for (int f = 0; f < kFields; ++f) {
                GameComponentType::Field field;
                field.id = "field" + std::to_string(f);
                field.name = "Field " + std::to_string(f);
                // Has to agree with the kind that readCount writes and takeCount accepts.
                field.kind = 2;
                // The initialiser is positional, so its order must follow the members of
                // SVFieldDescriptor. The getter and setter come last, and the bare loop calls that
                // getter directly through descriptor.get.
                field.descriptor = {sizeof(SVFieldDescriptor), 2, 3, 0, nullptr, nullptr, &readCount, &takeCount};
                type->fields.push_back(std::move(field));
            }
            out.push_back(std::move(type));
        }
        return out;
    }();
    return types;
}

// Holds UUID texts rather than Entity pointers, so each benchmark looks its entity up again as a
// caller of the bridge would. An empty text means that the entity was not made.
struct BenchEntities {
    std::string components;
    std::string controllers;
};

/// The two entities, or empty texts when the engine cannot start.
const BenchEntities& sharedEntities()
{
    // Runs once, for whichever benchmark asks first, and a failed start is remembered as well:
    // later benchmarks then see the same empty texts and do not try to initialize again.
    static const BenchEntities entities = [] {
        SolvarinEngineBridge& bridge = SolvarinEngineBridge::shared();
        std::fflush(stdout);
        if (!bridge.initialize())
            return BenchEntities {};
        BenchEntities made;
        // The lambda fills made by reference and made is returned right after the call, so this
        // relies on performSync finishing the lambda before it returns.
        bridge.performSync([&] {
            // Held until the lambda ends, so it covers the creation and attachment of the module
            // components.
            ModuleHost::ExecutionScope scope;
            Scene* scene = SceneManager::getInstance().getActiveScene();
            Entity* many = SceneCommands::createEmpty(scene, "Many");
            // One component per type, each owned by the entity through its unique_ptr while the
            // type stays shared with benchTypes().
            for (const auto& type : benchTypes())
                many->attachComponent(std::make_unique<GameComponent>(type, many));
            made.components = many->getUUIDString();
            // Hero gets five components here, and no rigidbody, collider or bone attachment is
            // added. That is why the bare loop writes empty objects for those three sections.
            Entity* hero = SceneCommands::createEmpty(scene, "Hero");
            hero->addComponent<FirstPersonController>();
            hero->addComponent<ThirdPersonController>();
            hero->addComponent<EnemyController>();
            hero->addComponent<CharacterController>();
            hero->addComponent<Health>();
            made.controllers = hero->getUUIDString();
        });
        return made;
    }();
    return entities;
}

// Returns true when there is no entity to read. The caller must then return at once, because the
// empty text is no usable UUID for the lookups that follow.
bool skipped(benchmark::State& state, const std::string& uuid)
{
    if (uuid.empty())
        state.SkipWithError("the engine cannot start here");
    return uuid.empty();
}

void BM_ProjectComponentsRead(benchmark::State& state)
{
    // Comes before the bridge is used for reading, since this call is what initializes the engine
    // and creates the entity, outside the timed loop.
    const std::string& uuid = sharedEntities().components;
    if (skipped(state, uuid))
        return;
    SolvarinEngineBridge& bridge = SolvarinEngineBridge::shared();
    // The whole timing loop runs inside one performSync, so the hand-over to the engine thread is
    // paid once per run and is not part of an iteration.
    bridge.performSync([&] {
        for (auto _ : state) {
            json section = bridge.getProjectComponents(uuid);
            benchmark::DoNotOptimize(section);
        }
    });
}

void BM_BareComponentFields(benchmark::State& state)
{
    const std::string& uuid = sharedEntities().components;
    if (skipped(state, uuid))
        return;
    SolvarinEngineBridge::shared().performSync([&] {
        // Opened once around the loop, so its cost stays out of the iterations while the module
        // getters are called under it.
        ModuleHost::ExecutionScope scope;
        Scene* scene = SceneManager::getInstance().getActiveScene();
        for (auto _ : state) {
            // The lookup stays inside the loop because the bridge call is also given only a UUID
            // on each iteration.
            Entity& entity = *SceneCommands::getEntityByUUID(scene, uuid);
            json attached = json::array();
            for (const auto& component : entity.getComponents()) {
                // Leaves out components of the entity that are not module components; the cast
                // yields null for them.
                const auto* game = dynamic_cast<const GameComponent*>(component.get());
                if (!game)
                    continue;
                json fields = json::object();
                json properties = json::array();
                for (const GameComponentType::Field& field : game->getType()->fields) {
                    // Starts zeroed, and the getter's result is not checked: readCount succeeds on
                    // each call and sets the integer that is read next.
                    SVValue value {};
                    field.descriptor.get(game->moduleInstance(), &value);
                    // One JSON number feeds three places: the fields object, the property's value
                    // and its text, so 42 ends up as 42, 42 and "42".
                    const json number = value.integer;
                    fields[field.id] = number;
                    properties.push_back({{"id", field.id}, {"name", field.name}, {"kind", field.kind},
                        {"flags", field.descriptor.flags}, {"value", number}, {"editable", true},
                        {"json", number.dump()}});
                }
                // The flags, version, error and lifecycle numbers are constants that give the
                // record its shape without reading the component. The two containers are moved,
                // which avoids copying 20 property records per component.
                attached.push_back({{"type", game->getTypeId()}, {"enabled", true}, {"version", 1},
                    {"fields", std::move(fields)}, {"missing", false}, {"error", ""}, {"name", game->getType()->name},
                    {"lifecycle", {{"starts", 0}, {"updates", 0}}}, {"properties", std::move(properties)}});
            }
            json section = {{"attached", std::move(attached)}, {"catalog", json::array()}};
            benchmark::DoNotOptimize(section);
        }
    });
}

void BM_ControllersRead(benchmark::State& state)
{
    const std::string& uuid = sharedEntities().controllers;
    if (skipped(state, uuid))
        return;
    SolvarinEngineBridge& bridge = SolvarinEngineBridge::shared();
    bridge.performSync([&] {
        for (auto _ : state) {
            // Eight separate getters each receive the UUID, whereas the bare loop finds the entity
            // once per iteration and reads from the reference.
            json section = {{"rigidbody", bridge.getRigidbodyInfo(uuid)}, {"collider", bridge.getColliderInfo(uuid)},
                {"health", bridge.getHealthInfo(uuid)}, {"character", bridge.getCharacterControllerInfo(uuid)},
                {"firstPerson", bridge.getFirstPersonControllerInfo(uuid)},
                {"thirdPerson", bridge.getThirdPersonControllerInfo(uuid)},
                {"enemy", bridge.getEnemyControllerInfo(uuid)}, {"bone", bridge.getBoneAttachmentInfo(uuid)}};
            benchmark::DoNotOptimize(section);
        }
    });
}

// Kind supplies both the component type to look for and the field list to read, so one template
// serves the five controller sections. An entity without that component gives an empty object.
template<typename Kind> json bareFields(Entity& entity)
{
    auto* component = entity.getComponent<typename Kind::Component>();
    return component ? SceneSerialization::entriesJson(SceneSerialization::fieldEntries<Kind>(*component))
                     : json::object();
}

void BM_BareControllerFields(benchmark::State& state)
{
    const std::string& uuid = sharedEntities().controllers;
    if (skipped(state, uuid))
        return;
    SolvarinEngineBridge::shared().performSync([&] {
        Scene* scene = SceneManager::getInstance().getActiveScene();
        for (auto _ : state) {
            Entity& entity = *SceneCommands::getEntityByUUID(scene, uuid);
            // Rigidbody, collider and bone are written as constants, so the bare side spends no
            // component lookup on them.
            json section = {{"rigidbody", json::object()}, {"collider", json::object()},
                {"health", bareFields<HealthDictionaryKind>(entity)},
                {"character", bareFields<SceneSerialization::CharacterControllerKind>(entity)},
                {"firstPerson", bareFields<FirstPersonDictionaryKind>(entity)},
                {"thirdPerson", bareFields<ThirdPersonDictionaryKind>(entity)},
                {"enemy", bareFields<EnemyDictionaryKind>(entity)}, {"bone", json::object()}};
            benchmark::DoNotOptimize(section);
        }
    });
}

} // namespace

// Each read is registered just before its bare counterpart, so the two times to compare stand next
// to each other in the report.
BENCHMARK(BM_ProjectComponentsRead)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareComponentFields)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ControllersRead)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareControllerFields)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
