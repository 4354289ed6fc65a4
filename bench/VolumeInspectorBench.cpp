// The volume effect's dictionary against bare work on the same effect, which plays the sample's cooked plume.
// Read: `getVolumeEffect` (the engine queue hop, the entity lookup, the field list written as the dictionary
// and the asset's keys) against a bare block after the same hop and lookup that stores the same keys from the
// component's members into JSON one by one.
// Write: `setVolumeEffect` of every written key (queued; the benchmark waits for the queue) against the
// members set directly and `sanitize` called in a block queued and waited for the same way, after the same
// lookup; both sides build the same settings dictionary.
#include "Bridge/SolvarinEngineBridge.h"

#include "Assets/Volumes/VolumeAsset.h"
#include "Scene/Components/Effects/VolumeEffect.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/SceneManager.h"
#include "Serialization/SceneCommands.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <string>

using namespace Solvarin;
using nlohmann::json;

namespace {

const char* const kVolumeBenchPlume = SOLVARIN_SOURCE_ROOT "/samples/SampleProject/Assets/Volumes/Plume/Plume.svol";

/// The engine with one effect on the plume; its uuid, or "" when the engine cannot start.
const std::string& volumeBenchUuid()
{
    static const std::string uuid = [] {
        SolvarinEngineBridge& bridge = SolvarinEngineBridge::shared();
        std::fflush(stdout);
        if (!bridge.initialize())
            return std::string();
        std::string made;
        bridge.performSync([&] {
            Scene* scene = SceneManager::getInstance().getActiveScene();
            Entity* entity = scene ? scene->createEntity("Smoke") : nullptr;
            if (!entity)
                return;
            auto* effect = entity->addComponent<VolumeEffect>();
            effect->asset = kVolumeBenchPlume;
            if (effect->getAsset())
                made = entity->getUUIDString();
        });
        return made;
    }();
    return uuid;
}

VolumeEffect* volumeBenchEffect(const std::string& uuid)
{
    Scene* scene = SceneManager::getInstance().getActiveScene();
    Entity* entity = scene ? SceneCommands::getEntityByUUID(scene, uuid) : nullptr;
    return entity ? entity->getComponent<VolumeEffect>() : nullptr;
}

json volumeBenchColor(const Math::Vector3& v)
{
    return json::array({double(v.x), double(v.y), double(v.z)});
}

void BM_VolumeReadDictionary(benchmark::State& state)
{
    const std::string& uuid = volumeBenchUuid();
    if (uuid.empty()) {
        state.SkipWithError("the engine or the sample plume is not available here");
        return;
    }
    SolvarinEngineBridge& bridge = SolvarinEngineBridge::shared();
    for (auto _ : state)
        benchmark::DoNotOptimize(bridge.getVolumeEffect(uuid).size());
}

void BM_VolumeReadBare(benchmark::State& state)
{
    const std::string& uuid = volumeBenchUuid();
    if (uuid.empty()) {
        state.SkipWithError("the engine or the sample plume is not available here");
        return;
    }
    SolvarinEngineBridge& bridge = SolvarinEngineBridge::shared();
    for (auto _ : state) {
        const json info = bridge.performSyncObject([&] {
            json d = json::object();
            VolumeEffect* e = volumeBenchEffect(uuid);
            if (!e)
                return d;
            d["asset"] = e->asset;
            d["enabled"] = e->isEnabled();
            d["playOnStart"] = e->playOnStart;
            d["looping"] = e->looping;
            d["previewInEditor"] = e->previewInEditor;
            d["playbackRate"] = double(e->playbackRate);
            d["densityScale"] = double(e->densityScale);
            d["emissionStrength"] = double(e->emissionStrength);
            d["flameAbsorption"] = double(e->flameAbsorption);
            d["smokeColor"] = volumeBenchColor(e->smokeColor);
            d["emissionTint"] = volumeBenchColor(e->emissionTint);
            d["temperatureScale"] = double(e->temperatureScale);
            d["temperatureOffset"] = double(e->temperatureOffset);
            d["anisotropy"] = double(e->anisotropy);
            d["heatDistortion"] = double(e->heatDistortion);
            d["maxDistance"] = double(e->maxDistance);
            d["raySteps"] = e->raySteps;
            d["shadowSteps"] = e->shadowSteps;
            d["linkedLight"] = e->linkedLight;
            d["lightIntensity"] = double(e->lightIntensity);
            d["time"] = double(e->time);
            d["playing"] = e->playing;
            d["finished"] = e->finished;
            if (const auto asset = e->getAsset()) {
                d["duration"] = double(VolumeEffect::duration(*asset));
                d["frameCount"] = uint64_t(asset->frames().size());
                d["residentBytes"] = asset->residentBytes();
            }
            d["error"] = e->getAssetError();
            return d;
        });
        benchmark::DoNotOptimize(info.size());
    }
}

/// Every key `setVolumeEffect` writes, the playback keys included; `step` varies the numbers.
json volumeBenchSettings(int step)
{
    const double k = step % 8;
    return {{"asset", kVolumeBenchPlume}, {"enabled", true}, {"playOnStart", true}, {"looping", true},
        {"previewInEditor", true}, {"playbackRate", 1.0 + k * 0.1}, {"densityScale", 10.0 + k},
        {"emissionStrength", 6.0 + k}, {"flameAbsorption", 1.5}, {"smokeColor", {0.4, 0.42, 0.44}},
        {"emissionTint", {1.0, 0.9, 0.8}}, {"temperatureScale", 2200.0}, {"temperatureOffset", 800.0},
        {"anisotropy", 0.2}, {"heatDistortion", 0.004}, {"maxDistance", 70.0}, {"linkedLight", ""},
        {"lightIntensity", 80.0}, {"raySteps", 96 + step % 8}, {"shadowSteps", 6}, {"time", 0.5 + k * 0.01},
        {"playing", true}, {"finished", false}};
}

void BM_VolumeWriteDictionary(benchmark::State& state)
{
    const std::string& uuid = volumeBenchUuid();
    if (uuid.empty()) {
        state.SkipWithError("the engine or the sample plume is not available here");
        return;
    }
    SolvarinEngineBridge& bridge = SolvarinEngineBridge::shared();
    int step = 0;
    for (auto _ : state) {
        bridge.setVolumeEffect(uuid, volumeBenchSettings(++step));
        bridge.performSync([] {});
    }
}

void BM_VolumeWriteDirect(benchmark::State& state)
{
    const std::string& uuid = volumeBenchUuid();
    if (uuid.empty()) {
        state.SkipWithError("the engine or the sample plume is not available here");
        return;
    }
    SolvarinEngineBridge& bridge = SolvarinEngineBridge::shared();
    int step = 0;
    for (auto _ : state) {
        // The same settings are built, so both sides pay for the dictionary the caller makes.
        const json settings = volumeBenchSettings(++step);
        benchmark::DoNotOptimize(settings.size());
        const float k = float(step % 8);
        // Queued and waited for, as the bridge's write is.
        bridge.performAsync([&uuid, k, step] {
            VolumeEffect* e = volumeBenchEffect(uuid);
            if (!e)
                return;
            e->asset = kVolumeBenchPlume;
            e->playOnStart = e->looping = e->previewInEditor = true;
            e->playbackRate = 1.0f + k * 0.1f;
            e->densityScale = 10.0f + k;
            e->emissionStrength = 6.0f + k;
            e->flameAbsorption = 1.5f;
            e->smokeColor = {0.4f, 0.42f, 0.44f};
            e->emissionTint = {1.0f, 0.9f, 0.8f};
            e->temperatureScale = 2200.0f;
            e->temperatureOffset = 800.0f;
            e->anisotropy = 0.2f;
            e->heatDistortion = 0.004f;
            e->maxDistance = 70.0f;
            e->linkedLight.clear();
            e->lightIntensity = 80.0f;
            e->raySteps = uint32_t(96 + step % 8);
            e->shadowSteps = 6;
            e->restorePlayback(0.5f + k * 0.01f, true, false);
            e->sanitize();
            e->setEnabled(true);
        });
        bridge.performSync([] {});
    }
}

BENCHMARK(BM_VolumeReadDictionary);
BENCHMARK(BM_VolumeReadBare);
BENCHMARK(BM_VolumeWriteDictionary);
BENCHMARK(BM_VolumeWriteDirect);

} // namespace

BENCHMARK_MAIN();
