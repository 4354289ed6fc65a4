// The bridge's entity rows and recovery snapshot on a 10,000-entity scene, each against its bare work.
// Rows: `getAllEntityInfo` against a walk of the same entity list on the engine queue that copies UUID,
// name and parent text into plain strings. Snapshot: `saveEditorRecoverySnapshotAtPath` against
// `SceneSerializer::SerializeScene` plus a plain file write of the same text.
#include "Bridge/SolvarinEngineBridge.h"

#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/SceneManager.h"
#include "Scene/Transform.h"
#include "Serialization/SceneCommands.h"
#include "Serialization/SceneSerializer.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace Solvarin;

namespace {

constexpr int kEntities = 10000;

// Prepares the one scene that all four benchmarks measure. The static local runs its lambda on the
// first call only, and a failed start is remembered as well, so later benchmarks skip without
// trying again.
bool sharedScene()
{
    static const bool ready = [] {
        SolvarinEngineBridge& bridge = SolvarinEngineBridge::shared();
        std::fflush(stdout);
        if (!bridge.initialize())
            return false;
        // The scene is filled on the engine queue, as it is read there later. This has to follow a
        // successful `initialize`, since the active scene is used without a null check.
        bridge.performSync([] {
            Scene* scene = SceneManager::getInstance().getActiveScene();
            Entity* parent = nullptr;
            for (int i = 0; i < kEntities; ++i) {
                Entity* entity = SceneCommands::createEmpty(scene, "Entity " + std::to_string(i));
                // Every tenth entity starts a group the next nine hang under.
                if (i % 10 == 0)
                    parent = entity;
                else
                    SceneCommands::setParent(scene, entity->getUUIDString(), parent->getUUIDString());
            }
        });
        return true;
    }();
    return ready;
}

// A fixed name in the temporary directory, so repeated runs replace the file instead of piling up
// new ones.
std::string snapshotPath()
{
    return (std::filesystem::temp_directory_path() / "solvarin_bench_recovery.sscene").string();
}

void BM_EntityRows(benchmark::State& state)
{
    if (!sharedScene()) {
        state.SkipWithError("the engine cannot start here");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(SolvarinEngineBridge::shared().getAllEntityInfo());
}

void BM_BareEntityWalk(benchmark::State& state)
{
    if (!sharedScene()) {
        state.SkipWithError("the engine cannot start here");
        return;
    }
    // Plain strings only, so a row stays usable after the engine queue has moved on.
    struct Row {
        std::string uuid, name, parent;
    };
    for (auto _ : state) {
        std::vector<Row> rows;
        // Capturing `rows` by reference works because the call returns only after the block has
        // run.
        SolvarinEngineBridge::shared().performSync([&] {
            Scene* scene = SceneManager::getInstance().getActiveScene();
            // One allocation for the whole list, so that growing the vector does not count against
            // the bare walk.
            rows.reserve(scene->getEntities().size());
            for (const auto& entity : scene->getEntities()) {
                // Null for an entity at the top level, whose parent text is then empty: "Entity
                // 10" has none, while "Entity 11" holds the UUID of "Entity 10".
                const Transform* parent = entity->getTransform()->getParent();
                rows.push_back({entity->getUUIDString(), entity->getName(),
                    parent ? parent->getEntity()->getUUIDString() : std::string()});
            }
        });
        benchmark::DoNotOptimize(rows);
    }
}

void BM_RecoverySnapshot(benchmark::State& state)
{
    if (!sharedScene()) {
        state.SkipWithError("the engine cannot start here");
        return;
    }
    const std::string path = snapshotPath();
    for (auto _ : state)
        if (!SolvarinEngineBridge::shared().saveEditorRecoverySnapshotAtPath(path, std::nullopt))
            state.SkipWithError("the snapshot was not written");
}

void BM_SerializeAndPlainWrite(benchmark::State& state)
{
    if (!sharedScene()) {
        state.SkipWithError("the engine cannot start here");
        return;
    }
    // The suffix keeps this file apart from the one the snapshot benchmark writes.
    const std::string path = snapshotPath() + ".plain";
    for (auto _ : state) {
        std::string text;
        // Only the serialization needs the engine queue; the text is written on the benchmark's
        // own thread.
        SolvarinEngineBridge::shared().performSync(
            [&] { text = SceneSerializer::SerializeScene(SceneManager::getInstance().getActiveScene()); });
        // Created inside the loop so that opening, flushing and closing the file are all timed,
        // the last two when `out` goes out of scope. Binary mode writes the text byte for byte,
        // and truncation drops the previous iteration's content.
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
    }
}

} // namespace

BENCHMARK(BM_EntityRows)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareEntityWalk)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RecoverySnapshot)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SerializeAndPlainWrite)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
