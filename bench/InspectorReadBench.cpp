// The inspector's "flags" read of one entity in a 10,000-entity scene, against a bare path doing the same
// essential work. Read: `readInspectorForEntity(uuid, "flags")` (section dispatch, entity lookup, 19 presence
// tests, reply dictionary and its checks, hand-off to the engine queue and back to the main queue). Bare:
// `SceneCommands::getEntityByUUID` plus the same 19 typed lookups in one `EngineQueue::async` block whose
// plain struct of 19 booleans is posted to the same main queue. Both sides make the same two thread hops and
// pump the main queue on the benchmark thread; the ratio is what the dictionary and the dispatch cost.
#include "Bridge/SolvarinEngineBridge.h"

#include "Gameplay/Player/FirstPersonController.h"
#include "Gameplay/Damage/Health.h"
#include "Gameplay/Damage/HealthAccess.h"
#include "Gameplay/Player/ThirdPersonController.h"
#include "Host/EngineQueue.h"
#include "Host/MainQueue.h"
#include "Modules/Components/InventoryView.h"
#include "Scene/Components/Audio/AudioReverbZone.h"
#include "Scene/Components/Audio/AudioSource.h"
#include "Scene/Components/Animation/BoneAttachment.h"
#include "Scene/Components/Physics/CharacterController.h"
#include "Scene/Components/Effects/Decal.h"
#include "Scene/Components/Animation/IKConstraint.h"
#include "Scene/Components/Lights/Light.h"
#include "Scene/Components/Physics/PhysicsCollider.h"
#include "Scene/Components/Physics/Rigidbody.h"
#include "Scene/Components/Meshes/SkinnedMeshRenderer.h"
#include "Scene/Components/Visibility/VisibilityCell.h"
#include "Scene/Components/Visibility/VisibilityPortal.h"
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

namespace {

constexpr int kEntities = 10000;

/// The UUID of the read entity (the middle one, with a rigid body, a collider and health); "" when the
/// engine cannot start.
const std::string& readEntity()
{
    static const std::string uuid = [] {
        SolvarinEngineBridge& bridge = SolvarinEngineBridge::shared();
        std::fflush(stdout);
        if (!bridge.initialize())
            return std::string();
        std::string target;
        bridge.performSync([&] {
            Scene* scene = SceneManager::getInstance().getActiveScene();
            for (int i = 0; i < kEntities; ++i) {
                Entity* entity = SceneCommands::createEmpty(scene, "Entity " + std::to_string(i));
                if (i == kEntities / 2) {
                    entity->addComponent<Rigidbody>();
                    entity->addComponent<PhysicsCollider>();
                    entity->addComponent<Health>();
                    target = entity->getUUIDString();
                }
            }
        });
        return target;
    }();
    return uuid;
}

/// Pumps the main queue on this thread until `done`.
void pumpUntil(const bool& done)
{
    while (!done) {
        MainQueue::waitForTask();
        MainQueue::pump();
    }
}

void BM_InspectorFlagsRead(benchmark::State& state)
{
    const std::string& uuid = readEntity();
    if (uuid.empty()) {
        state.SkipWithError("the engine cannot start here");
        return;
    }
    SolvarinEngineBridge& bridge = SolvarinEngineBridge::shared();
    for (auto _ : state) {
        bool done = false;
        bridge.readInspectorForEntity(uuid, "flags", [&done](nlohmann::json reply) {
            benchmark::DoNotOptimize(reply);
            done = true;
        });
        pumpUntil(done);
    }
}

struct Flags {
    bool value[19];
};

Flags bareFlags(const std::string& uuid)
{
    Flags flags {};
    Entity* e = SceneCommands::getEntityByUUID(SceneManager::getInstance().getActiveScene(), uuid);
    if (!e)
        return flags;
    bool* f = flags.value;
    f[0] = e->getComponent<Light>();
    f[1] = e->getComponent<VolumeEffect>();
    f[2] = e->getComponent<Decal>();
    f[3] = e->getComponent<SkinnedMeshRenderer>();
    f[4] = e->getComponent<IKConstraint>();
    f[5] = e->getComponent<AudioSource>();
    f[6] = e->getComponent<AudioReverbZone>();
    f[7] = e->getComponent<VisibilityCell>();
    f[8] = e->getComponent<VisibilityPortal>();
    f[9] = e->getComponent<Rigidbody>();
    f[10] = e->getComponent<PhysicsCollider>();
    f[11] = HealthAccess::direct(e);
    f[12] = false; // the door, as the bridge answers it
    f[13] = InventoryAccess::direct(e);
    f[14] = false; // the interaction controller, likewise
    f[15] = e->getComponent<CharacterController>();
    f[16] = e->getComponent<FirstPersonController>();
    f[17] = e->getComponent<ThirdPersonController>();
    f[18] = e->getComponent<BoneAttachment>();
    return flags;
}

void BM_BareFlagsLookup(benchmark::State& state)
{
    const std::string& uuid = readEntity();
    if (uuid.empty()) {
        state.SkipWithError("the engine cannot start here");
        return;
    }
    // Its own queue of the same kind: the engine queue is idle meanwhile, and every hand-off orders the reads
    // after the scene's set-up.
    EngineQueue queue("bench bare");
    for (auto _ : state) {
        bool done = false;
        queue.async([&uuid, &done] {
            const Flags flags = bareFlags(uuid);
            MainQueue::post([flags, &done] {
                benchmark::DoNotOptimize(flags);
                done = true;
            });
        });
        pumpUntil(done);
    }
}

} // namespace

BENCHMARK(BM_InspectorFlagsRead)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareFlagsLookup)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
