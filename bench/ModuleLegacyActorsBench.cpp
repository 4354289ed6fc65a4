// Legacy actor services beside the creature calls they make, part of bench_Module:
// - "Solvarin.LegacySurvival" `observeAsActor` through a bound sensor lease beside `CreaturePerception::observe`
//   called directly on the same lease memory, creature and target (an open floor, the target 6 m ahead);
// - "Solvarin.LegacyNavigation" `isCellAllowed` beside `CreatureNavigation::cellAt` and the same compare with
//   the creature's exclusion list done directly.
// Both service sides include the slot frame: owner and creature resolution, the controller lookup, and for
// the observation the iteration bracket.
#include "Gameplay/Creatures/EnemyController.h"
#include "Modules/Host/ModuleHost.h"
#include "Modules/SDK/SolvarinModule.h"
#include "Modules/Services/Actors/LegacyActorSensors.h"
#include "Scene/Components/Physics/CharacterController.h"
#include "Scene/Components/Physics/PhysicsCollider.h"
#include "Scene/Components/Visibility/VisibilityCell.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/Transform.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace Solvarin;

namespace {

// A floor, eight rooms, an owner, a creature with a built-in controller excluding four rooms, and a target
// 6 m ahead.
struct LegacyActorsBenchScene {
    ModuleHost::ExecutionScope scope;
    Scene scene {"LegacyActors"};
    Entity* owner = scene.createEntity("Owner");
    Entity* creature = scene.createEntity("Creature");
    Entity* target = scene.createEntity("Target");
    EnemyController* controller = nullptr;
    uint64_t ownerHandle = 0;
    SVComponentHandle actor {};
    uint64_t targetHandle = 0;

    LegacyActorsBenchScene()
    {
        Entity* floor = scene.createEntity("Floor");
        floor->getTransform()->setLocalPosition({0, -0.5f, 0});
        floor->addComponent<PhysicsCollider>()->setSize({60, 1, 60});
        creature->getTransform()->setLocalPosition({0, 0.945f, 0});
        creature->addComponent<CharacterController>();
        target->getTransform()->setLocalPosition({0, 0.945f, -6});
        target->addComponent<CharacterController>();
        controller = creature->addComponent<EnemyController>();
        // Eight rooms in a row along -z, the creature and the target in the first; the last four excluded.
        std::vector<std::string> cells;
        for (int i = 0; i < 8; ++i) {
            Entity* room = scene.createEntity("Room " + std::to_string(i));
            room->getTransform()->setLocalPosition({0, 1.5f, -5.0f - 10.0f * float(i)});
            room->addComponent<VisibilityCell>()->size = {20, 3, 10};
            if (i >= 4)
                cells.push_back(room->getUUIDString());
        }
        controller->navigation.setExcludedCells(cells);
        controller->navigation.canReachGoal(creature, creature->getTransform()->getPosition());
        ownerHandle = handleFor(owner);
        actor = {handleFor(creature), controller->getInstanceId()};
        targetHandle = handleFor(target);
    }
    ~LegacyActorsBenchScene() { ModuleHost::forgetScene(&scene); }

    const SVLegacySurvivalService& survival() const
    {
        return *static_cast<const SVLegacySurvivalService*>(ModuleHost::queryService("Solvarin.LegacySurvival", 1));
    }
    const SVLegacyNavigationService& navigation() const
    {
        return *static_cast<const SVLegacyNavigationService*>(ModuleHost::queryService("Solvarin.LegacyNavigation", 1));
    }
};

void BM_LegacyObserveAsActor(benchmark::State& state)
{
    LegacyActorsBenchScene s;
    const SVLegacySurvivalService& survival = s.survival();
    const uint64_t lease = survival.createActorSensor(s.ownerHandle, s.actor);
    SVActorObservation out {};
    int seen = 0;
    for (auto _ : state) {
        seen += survival.observeAsActor(s.ownerHandle, lease, s.targetHandle, 9.0f, 0, &out) == 1 && out.seen;
        benchmark::DoNotOptimize(out);
    }
    benchmark::DoNotOptimize(seen);
    if (seen == 0)
        state.SkipWithError("the creature never saw its target");
}
BENCHMARK(BM_LegacyObserveAsActor);

void BM_LegacyObserveAsActorBaseline(benchmark::State& state)
{
    LegacyActorsBenchScene s;
    const uint64_t lease = s.survival().createActorSensor(s.ownerHandle, s.actor);
    CreaturePerception& memory = Modules::Actors::sensorLeases().at(lease)->memory;
    int seen = 0;
    for (auto _ : state) {
        const CreaturePerception::Observation o = memory.observe(
            s.creature, s.target, 9.0f, false, false, s.controller->driverSettings.yawOffsetDegrees);
        seen += o.seen;
        benchmark::DoNotOptimize(o);
    }
    benchmark::DoNotOptimize(seen);
}
BENCHMARK(BM_LegacyObserveAsActorBaseline);

void BM_LegacyIsCellAllowed(benchmark::State& state)
{
    LegacyActorsBenchScene s;
    const SVLegacyNavigationService& navigation = s.navigation();
    int32_t out = 0;
    int allowed = 0;
    for (auto _ : state) {
        allowed += navigation.isCellAllowed(s.ownerHandle, s.actor, {1, 1, -2}, &out) == 1 && out == 1;
        benchmark::DoNotOptimize(out);
    }
    benchmark::DoNotOptimize(allowed);
}
BENCHMARK(BM_LegacyIsCellAllowed);

void BM_LegacyIsCellAllowedBaseline(benchmark::State& state)
{
    LegacyActorsBenchScene s;
    const CreatureNavigation& navigation = s.controller->navigation;
    int allowed = 0;
    for (auto _ : state) {
        const std::string cell = navigation.cellAt({1, 1, -2});
        const auto& excluded = navigation.getExcludedCells();
        allowed += std::find(excluded.begin(), excluded.end(), cell) == excluded.end();
        benchmark::DoNotOptimize(allowed);
    }
}
BENCHMARK(BM_LegacyIsCellAllowedBaseline);

} // namespace
