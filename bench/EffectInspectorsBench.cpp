// The audio inspector's bridge work on the engine thread, each against its bare work.
// Read: the "audio" section's source getter and event list beside the reverb zone's getter, against a bare
// loop reading the same fields through the same field lists into one JSON object. Write: `setAudioSourceInfo`
// with all thirteen keys against a bare loop that finds the entity, reads the keys from the same dictionary
// with `value()` and calls the component's setters directly.
#include "Bridge/SolvarinEngineBridge.h"

#include "Audio/AudioSystem.h"
#include "Scene/Components/Audio/AudioReverbZone.h"
#include "Scene/Components/Audio/AudioSource.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/SceneManager.h"
#include "Serialization/Fields/AudioFields.h"
#include "Serialization/Fields/RecordFieldsJson.h"
#include "Serialization/SceneCommands.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <string>

using namespace Solvarin;
using nlohmann::json;

namespace {

/// The UUID text of an entity with an audio source and a reverb zone, or "" when the engine cannot start.
const std::string& speakerEntity()
{
    static const std::string uuid = [] {
        SolvarinEngineBridge& bridge = SolvarinEngineBridge::shared();
        std::fflush(stdout);
        if (!bridge.initialize())
            return std::string();
        std::string text;
        bridge.performSync([&] {
            Scene* scene = SceneManager::getInstance().getActiveScene();
            Entity* entity = SceneCommands::createEmpty(scene, "Speaker");
            entity->addComponent<AudioSource>()->setFilePath("Assets/Audio/Blip.wav");
            entity->addComponent<AudioReverbZone>()->snapshot = "snapshot:/Hall";
            text = entity->getUUIDString();
        });
        return text;
    }();
    return uuid;
}

bool effectSkipped(benchmark::State& state, const std::string& uuid)
{
    if (uuid.empty())
        state.SkipWithError("the engine cannot start here");
    return uuid.empty();
}

void BM_AudioSection(benchmark::State& state)
{
    const std::string& uuid = speakerEntity();
    if (effectSkipped(state, uuid))
        return;
    SolvarinEngineBridge& bridge = SolvarinEngineBridge::shared();
    bridge.performSync([&] {
        // Inside an engine block the getters run inline, as the inspector read gathers them.
        for (auto _ : state) {
            json section = {{"info", bridge.getAudioSourceInfo(uuid)}, {"events", bridge.getFMODStudioEventPaths()},
                {"reverb", bridge.getAudioReverbZoneInfo(uuid)}};
            benchmark::DoNotOptimize(section);
        }
    });
}

template<typename Kind> json bareEffectFields(Entity& entity)
{
    using namespace SceneSerialization;
    auto* component = entity.getComponent<typename Kind::Component>();
    return component ? entriesJson(fieldEntries<Kind>(*component)) : json::object();
}

void BM_BareAudioFields(benchmark::State& state)
{
    const std::string& uuid = speakerEntity();
    if (effectSkipped(state, uuid))
        return;
    SolvarinEngineBridge::shared().performSync([&] {
        Scene* scene = SceneManager::getInstance().getActiveScene();
        for (auto _ : state) {
            Entity& entity = *SceneCommands::getEntityByUUID(scene, uuid);
            json section = {{"info", bareEffectFields<SceneSerialization::AudioSourceDictionaryKind>(entity)},
                {"events", AudioSystem::getInstance().getStudioEventPaths()},
                {"reverb", bareEffectFields<SceneSerialization::AudioReverbZoneDictionaryKind>(entity)}};
            benchmark::DoNotOptimize(section);
        }
    });
}

/// All thirteen keys, the volume moving each time so every write changes the source.
json sourceWrite(int64_t i)
{
    return {{"sourceType", "File"}, {"filePath", "Assets/Audio/Blip.wav"}, {"eventPath", ""},
        {"volume", 0.5 + double(i % 100) * 0.01}, {"pitch", 1.0}, {"looping", false}, {"playOnStart", false},
        {"spatial", true}, {"bus", "SFX"}, {"stream", false}, {"minDistance", 1.0}, {"maxDistance", 50.0},
        {"rolloff", 1.0}};
}

void BM_AudioSourceWrite(benchmark::State& state)
{
    const std::string& uuid = speakerEntity();
    if (effectSkipped(state, uuid))
        return;
    SolvarinEngineBridge& bridge = SolvarinEngineBridge::shared();
    bridge.performSync([&] {
        int64_t i = 0;
        for (auto _ : state) {
            state.PauseTiming();
            const json info = sourceWrite(i++);
            state.ResumeTiming();
            benchmark::DoNotOptimize(bridge.setAudioSourceInfo(uuid, info));
        }
    });
}

void BM_BareAudioSourceWrite(benchmark::State& state)
{
    const std::string& uuid = speakerEntity();
    if (effectSkipped(state, uuid))
        return;
    SolvarinEngineBridge::shared().performSync([&] {
        Scene* scene = SceneManager::getInstance().getActiveScene();
        int64_t i = 0;
        for (auto _ : state) {
            state.PauseTiming();
            const json info = sourceWrite(i++);
            state.ResumeTiming();
            AudioSource* s = SceneCommands::getEntityByUUID(scene, uuid)->getComponent<AudioSource>();
            s->setSourceType(info.value("sourceType", "File") == "StudioEvent" ? AudioSourceType::StudioEvent
                                                                               : AudioSourceType::File);
            s->setFilePath(info.value("filePath", ""));
            s->setEventPath(info.value("eventPath", ""));
            s->setVolume(info.value("volume", 1.0f));
            s->setPitch(info.value("pitch", 1.0f));
            s->setLooping(info.value("looping", false));
            s->playOnStart = info.value("playOnStart", false);
            s->setSpatial(info.value("spatial", true));
            s->setBus(AudioSystem::audioBusFromString(info.value("bus", "SFX")));
            s->setStreaming(info.value("stream", false));
            s->setMinDistance(info.value("minDistance", 1.0f));
            s->setMaxDistance(info.value("maxDistance", 50.0f));
            s->setRolloff(info.value("rolloff", 1.0f));
        }
    });
}

} // namespace

BENCHMARK(BM_AudioSection)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareAudioFields)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AudioSourceWrite)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareAudioSourceWrite)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
