// The generic field editing's costs beside the bare work it wraps: the "nativeProperties" answer for an
// entity holding all seven native components (on the calling thread, no queue hand-off) against a bare loop
// making the same entries straight from the field lists, and the scene-setting check over the 48 range rows
// against a bare lookup, kind test and range compare of the same values.
#include "Bridge/SolvarinEngineBridge.h"
#include "Modules/Host/ModuleHost.h"
#include "Scene/Components/Audio/AudioAmbienceZone.h"
#include "Scene/Components/Cameras/Camera.h"
#include "Scene/Components/Cameras/CameraController.h"
#include "Scene/Components/Animation/RotationAnimation.h"
#include "Scene/Components/Visibility/VisibilityCell.h"
#include "Scene/Components/Visibility/VisibilityPortal.h"
#include "Scene/Components/Effects/WaterBody.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/SceneManager.h"
#include "Serialization/AuthoringProperties.h"
#include "Serialization/Fields/RecordFieldsJson.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <span>
#include <string>
#include <string_view>
#include <vector>

using namespace Solvarin;
using nlohmann::json;

namespace {

constexpr const char* kNativeKinds[] = {"Camera", "CameraController", "RotationAnimation", "VisibilityCell",
    "VisibilityPortal", "AudioAmbienceZone", "WaterBody"};

/// The active scene's entity with all seven native components, keys and a shoreline filled in.
Entity* nativeEntity()
{
    static Entity* s_entity = [] {
        SceneManager& manager = SceneManager::getInstance();
        Scene* scene = manager.createScene("Bench");
        manager.setActiveScene(scene);
        Entity* e = scene->createEntity("Everything");
        e->addComponent<Camera>();
        e->addComponent<CameraController>();
        e->addComponent<VisibilityCell>();
        e->addComponent<VisibilityPortal>();
        e->addComponent<AudioAmbienceZone>();
        auto* water = e->addComponent<WaterBody>();
        water->shoreline = {{0, 0}, {8, 0}, {8, 8}, {0, 8}};
        std::vector<QuaternionKeyframe> keys;
        for (int i = 0; i < 8; ++i)
            keys.push_back({float(i), {0, 0, 0, 1}});
        e->addComponent<RotationAnimation>()->setKeys(keys);
        return e;
    }();
    return s_entity;
}

json fieldJson(
    const std::string& component, const std::string& name, const json& value, double minimum, double maximum)
{
    return {{"component", component}, {"name", name}, {"json", value.dump()}, {"minimum", minimum},
        {"maximum", maximum}};
}

void BM_NativePropertiesAnswer(benchmark::State& state)
{
    ModuleHost::ExecutionScope scope;
    Entity* entity = nativeEntity();
    SolvarinEngineBridge& bridge = SolvarinEngineBridge::shared();
    const std::string uuid = entity->getUUIDString();
    size_t fields = 0;
    for (auto _ : state) {
        json answer = bridge.getNativePropertiesForEntity(uuid);
        fields = answer["fields"].size();
        benchmark::DoNotOptimize(answer);
    }
    state.counters["fields"] = double(fields);
}
BENCHMARK(BM_NativePropertiesAnswer);

// The same entries straight from the field lists: no property list, no setters, fixed bounds.
void BM_NativePropertiesBareLoop(benchmark::State& state)
{
    ModuleHost::ExecutionScope scope;
    Entity* entity = nativeEntity();
    for (auto _ : state) {
        json fields = json::array();
        fields.push_back(fieldJson("Entity", "tag", entity->getTag(), -1e6, 1e6));
        fields.push_back(fieldJson("Entity", "layer", entity->getLayer(), 0, 31));
        fields.push_back(fieldJson("Entity", "active", entity->isActive(), -1e6, 1e6));
        fields.push_back(fieldJson("Entity", "editorOnly", entity->isEditorOnly(), -1e6, 1e6));
        for (const char* kind : kNativeKinds)
            for (const SceneSerialization::FieldEntry& entry :
                SceneSerialization::ComponentFieldTable::entries(*entity, kind))
                fields.push_back(fieldJson(kind, entry.name, entry.value, -1e6, 1e6));
        json components = json::array();
        for (const auto& component : entity->getComponents())
            components.push_back({{"type", component->getTypeName()}, {"enabled", component->isEnabled()}});
        json answer = {{"fields", std::move(fields)}, {"components", std::move(components)}};
        benchmark::DoNotOptimize(answer);
    }
}
BENCHMARK(BM_NativePropertiesBareLoop);

struct SceneCase {
    std::string field;
    json current;
    json proposed;
};

/// One in-range value per row of the range table (its lower bound, a power of two where one is needed).
std::vector<SceneCase> sceneCases()
{
    std::vector<SceneCase> cases;
    for (const Authoring::SceneRange& row : Authoring::sceneRangeTable()) {
        const double value = row.minimum < 1 && row.maximum >= 1 ? 1.0 : row.minimum;
        cases.push_back({row.field, json(value), json(value)});
    }
    return cases;
}

void BM_ValidScenePropertyRanges(benchmark::State& state)
{
    const std::vector<SceneCase> cases = sceneCases();
    std::string message;
    size_t passed = 0;
    for (auto _ : state) {
        passed = 0;
        for (const SceneCase& c : cases)
            passed += Authoring::validSceneProperty("quality", c.field, c.current, c.proposed, message);
        benchmark::DoNotOptimize(passed);
    }
    state.counters["passed"] = double(passed);
}
BENCHMARK(BM_ValidScenePropertyRanges);

void BM_ValidScenePropertyBareLookup(benchmark::State& state)
{
    const std::vector<SceneCase> cases = sceneCases();
    const std::span<const Authoring::SceneRange> table = Authoring::sceneRangeTable();
    for (auto _ : state) {
        size_t passed = 0;
        for (const SceneCase& c : cases) {
            for (const Authoring::SceneRange& row : table)
                if (c.field == row.field) {
                    const double v = c.proposed.is_number() ? c.proposed.get<double>() : NAN;
                    passed += c.current.is_number() && v >= row.minimum && v <= row.maximum;
                    break;
                }
        }
        benchmark::DoNotOptimize(passed);
    }
}
BENCHMARK(BM_ValidScenePropertyBareLookup);

} // namespace

BENCHMARK_MAIN();
