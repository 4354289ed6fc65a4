// The light dictionary against bare work on the same light.
// Write: one "intensity" write through `setLightInfo` (the dictionary walked through the light's field list,
// the dirty mark, the light's lookup and the engine queue hop) against the member set directly after the
// same lookup and queue hop.
// Read: `getLightInfo` (the engine queue hop and the field list written as the dictionary) against a bare
// loop over the same field list storing each value into JSON after the same hop.
#include "Bridge/LightDictionary.h"
#include "Bridge/SolvarinEngineBridge.h"

#include "Scene/Components/Lights/Light.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/SceneManager.h"
#include "Serialization/Fields/LightFields.h"
#include "Serialization/SceneCommands.h"
#include "Serialization/SceneSerializerInternal.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <string>

using namespace Solvarin;
using nlohmann::json;

namespace {

/// The engine with one spot light; its uuid, or "" when the engine cannot start.
const std::string& lightBenchUuid()
{
    static const std::string uuid = [] {
        SolvarinEngineBridge& bridge = SolvarinEngineBridge::shared();
        std::fflush(stdout);
        if (!bridge.initialize())
            return std::string();
        std::string made;
        bridge.performSync([&] {
            Scene* scene = SceneManager::getInstance().getActiveScene();
            made = SceneCommands::createSpotLight(scene, "Lamp")->getUUIDString();
        });
        return made;
    }();
    return uuid;
}

void BM_LightWriteDictionary(benchmark::State& state)
{
    const std::string& uuid = lightBenchUuid();
    if (uuid.empty()) {
        state.SkipWithError("the engine cannot start here");
        return;
    }
    SolvarinEngineBridge& bridge = SolvarinEngineBridge::shared();
    float value = 0.0f;
    for (auto _ : state) {
        value = value >= 100.0f ? 0.0f : value + 0.5f;
        benchmark::DoNotOptimize(bridge.setLightInfo(uuid, {{"intensity", value}}));
    }
}

void BM_LightWriteDirect(benchmark::State& state)
{
    const std::string& uuid = lightBenchUuid();
    if (uuid.empty()) {
        state.SkipWithError("the engine cannot start here");
        return;
    }
    SolvarinEngineBridge& bridge = SolvarinEngineBridge::shared();
    float value = 0.0f;
    for (auto _ : state) {
        value = value >= 100.0f ? 0.0f : value + 0.5f;
        benchmark::DoNotOptimize(bridge.performSyncBool([&] {
            Light* light = GetLightByUUID(uuid);
            if (!light)
                return false;
            light->intensity = value;
            return true;
        }));
    }
}

void BM_LightReadDictionary(benchmark::State& state)
{
    const std::string& uuid = lightBenchUuid();
    if (uuid.empty()) {
        state.SkipWithError("the engine cannot start here");
        return;
    }
    SolvarinEngineBridge& bridge = SolvarinEngineBridge::shared();
    for (auto _ : state)
        benchmark::DoNotOptimize(bridge.getLightInfo(uuid).size());
}

/// Each value as the bare loop stores it.
json lightBenchValue(bool v)
{
    return v;
}
json lightBenchValue(int32_t v)
{
    return v;
}
json lightBenchValue(uint32_t v)
{
    return v;
}
json lightBenchValue(float v)
{
    return double(v);
}
json lightBenchValue(const std::string& v)
{
    return v;
}
json lightBenchValue(const Math::Vector2& v)
{
    return json::array({double(v.x), double(v.y)});
}
json lightBenchValue(const Math::Vector3& v)
{
    return json::array({double(v.x), double(v.y), double(v.z)});
}
json lightBenchValue(const Math::Vector4& v)
{
    return json::array({double(v.x), double(v.y), double(v.z), double(v.w)});
}

void BM_LightReadBare(benchmark::State& state)
{
    const std::string& uuid = lightBenchUuid();
    if (uuid.empty()) {
        state.SkipWithError("the engine cannot start here");
        return;
    }
    SolvarinEngineBridge& bridge = SolvarinEngineBridge::shared();
    for (auto _ : state) {
        const json info = bridge.performSyncObject([&] {
            json out = json::object();
            if (const Light* light = GetLightByUUID(uuid))
                SceneSerialization::LightDictionaryKind::fields(*light,
                    [&](const char* key, const auto& v, auto&&...) { out[key] = lightBenchValue(v); });
            return out;
        });
        benchmark::DoNotOptimize(info.size());
    }
}

BENCHMARK(BM_LightWriteDictionary);
BENCHMARK(BM_LightWriteDirect);
BENCHMARK(BM_LightReadDictionary);
BENCHMARK(BM_LightReadBare);

} // namespace

BENCHMARK_MAIN();
