// One `traceFireContact` of a player at a zombie whose arm zone carries the hit-zone entity
// parameters, beside the bare work: `PhysicsWorld::raycastAll` of the same origin, range and
// mask, then the same walk up from the hit entity reading its three hit-zone parameters and its
// health, issued directly.

#include "Gameplay/Player/FirstPersonController.h"
#include "Gameplay/Damage/Health.h"
#include "Gameplay/Damage/HealthAccess.h"
#include "Modules/Services/World/ModuleEntityParameters.h"
#include "Modules/Services/Actors/ModuleFirstPersonShot.h"
#include "Modules/Host/ModuleHost.h"
#include "Physics/PhysicsWorld.h"
#include "Scene/Components/Cameras/Camera.h"
#include "Scene/Components/Physics/CharacterController.h"
#include "Scene/Components/Physics/PhysicsCollider.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/Transform.h"

#include <benchmark/benchmark.h>

#include <vector>

using namespace Solvarin;

namespace {

constexpr float kStep = 1.0f / 60.0f;
// The bare raycast takes its range and layer mask from this same record, so both benchmarks search
// the same space.
const SVPlayerEquipmentTuning kTuning {0.16f, 60.0f, 25.0f, 0xFFFFFFFFu, 0u};

// A shooting lane along -Z with the player at the origin and the zombie 5 m away. Member order
// matters: `sceneThread` is built before the scene and destroyed after it, so the scope covers the
// scene's whole life.
struct Range {
    ModuleHost::ExecutionScope sceneThread;
    Scene scene {"Shooting"};
    Entity* player = scene.createEntity("Player");
    Entity* camera = scene.createEntity("Camera");
    Entity* zombie = scene.createEntity("Zombie");
    Entity* zone = scene.createEntity("LeftForeArmZone");
    FirstPersonController* fp = nullptr;

    Range()
    {
        // The host table's unit installs the hit-zone reads the controller uses.
        benchmark::DoNotOptimize(Modules::Actors::hostTable());
        Entity* floor = scene.createEntity("Floor");
        floor->getTransform()->setLocalPosition({0, -0.5f, 0});
        floor->addComponent<PhysicsCollider>()->setSize({200, 1, 200});
        player->getTransform()->setLocalPosition({0, 1.02f, 0});
        player->addComponent<CharacterController>()->radius = 0.4f;
        camera->getTransform()->setParent(player->getTransform(), false);
        camera->getTransform()->setLocalPosition({0, 1.6f, 0});
        camera->addComponent<Camera>();
        // The body box is 0.5 deep, so its front face lies at z = -4.75 and it spans y from 0 to
        // 3.
        zombie->getTransform()->setLocalPosition({0, 1.5f, -5});
        zombie->addComponent<PhysicsCollider>()->setSize({1, 3, 0.5f});
        zombie->addComponent<Health>();
        zone->getTransform()->setParent(zombie->getTransform(), false);
        // This is a world position, set after parenting. Its height equals the camera's, 1.02 +
        // 1.6 = 2.62, and the 0.3 box reaches forward to z = -4.45. A level shot therefore meets
        // the zone 0.3 m before the body.
        zone->getTransform()->setPosition({0, 2.62f, -4.6f});
        zone->addComponent<PhysicsCollider>()->setSize({0.3f, 0.3f, 0.3f});
        ModuleEntityParameters::write(zone, "hitZone.region", 3);
        ModuleEntityParameters::write(zone, "hitZone.multiplier", 1);
        ModuleEntityParameters::write(zone, "hitZone.critical", 1);
        fp = player->addComponent<FirstPersonController>();
        // Runs once the player's body, the camera and the controller itself exist, so there is
        // something to find. The physics step follows last, with all colliders in place.
        fp->findDependencies();
        scene.getPhysicsWorld()->update(kStep, false);
    }
};

void BM_TraceFireContact(benchmark::State& state)
{
    Range r;
    FirstPersonController::FireContact contact;
    for (auto _ : state) {
        benchmark::DoNotOptimize(r.fp->traceFireContact({0, 0, -1}, 0.0f, kTuning, contact));
        benchmark::DoNotOptimize(contact.region);
    }
    // Both benchmarks report this counter. The zone was written with region 3, so differing values
    // would show that the two did not resolve the same hit.
    state.counters["region"] = static_cast<double>(contact.region);
}
BENCHMARK(BM_TraceFireContact);

void BM_BareRaycastAndZoneWalk(benchmark::State& state)
{
    Range r;
    // Declared outside the loop, so its storage can be reused between passes.
    std::vector<PhysicsRaycastHit> hits;
    float region = 0.0f;
    for (auto _ : state) {
        const Math::Vector3 origin = r.camera->getTransform()->getPosition();
        r.scene.getPhysicsWorld()->raycastAll(
            origin, {0, 0, -1}, kTuning.range, hits, kTuning.layerMask, false, r.player);
        Health* health = nullptr;
        bool zoned = false;
        // Starts at the first hit and climbs until both zone and health are found or the parents
        // run out. Here the zone entity supplies the three parameters and its parent, the zombie,
        // the health, so two steps are enough. With no hits the loop is skipped and `health` stays
        // null.
        for (Entity* at = hits.empty() ? nullptr : hits[0].entity; at && !(zoned && health); at = at->getParent()) {
            float multiplier = 0.0f, critical = 0.0f;
            // An entity counts as a zone only if all three parameters can be read; && stops at the
            // first one missing. Once a zone is found, parents are no longer asked, so they cannot
            // overwrite `region`.
            if (!zoned)
                zoned = ModuleEntityParameters::read(at, "hitZone.region", region)
                    && ModuleEntityParameters::read(at, "hitZone.multiplier", multiplier)
                    && ModuleEntityParameters::read(at, "hitZone.critical", critical);
            if (!health)
                health = HealthAccess::direct(at);
        }
        benchmark::DoNotOptimize(health);
        benchmark::DoNotOptimize(region);
    }
    state.counters["region"] = region;
}
BENCHMARK(BM_BareRaycastAndZoneWalk);

} // namespace

BENCHMARK_MAIN();
