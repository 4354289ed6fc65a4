/*
 * Keeps the sensor leases in one process-wide map under rising ids and drops them when their scene
 * or their owner is forgotten. The first access to the map also registers both cleanup hooks with
 * the module host, so no lease is stored before its cleanup is in place.
 */
#include "Modules/Services/Actors/LegacyActorSensors.h"

#include "Modules/Host/ModuleHost.h"
#include "Scene/Scene.h"

#include <limits>

namespace Solvarin {

namespace {

struct SensorRegistry {
    std::map<uint64_t, std::unique_ptr<Modules::Actors::SensorLease>> values;
    uint64_t next = 0;
};

SensorRegistry& sensorRegistry()
{
    // The hooks come back through sensorRegistry(), so they must not run while this initializer is
    // still going: entering it again would be undefined. The registry is not deleted, so it
    // outlives static destruction.
    static SensorRegistry* registry = [] {
        ModuleHost::setSceneForget(ModuleHost::SceneForgetStep::ActorSensors,
            [](Scene* scene, uint64_t) { ModuleHost::forgetActorSensors(scene); });
        // A lease ends with its owner entity: otherwise a module leasing per spawned creature would fill
        // the registry and be refused for good.
        ModuleHost::setOwnerForget(ModuleHost::OwnerForgetStep::ActorSensors, [](uint64_t handle) {
            auto& values = sensorRegistry().values;
            for (auto it = values.begin(); it != values.end();)
                it = it->second->owner == handle ? values.erase(it) : std::next(it);
        });
        return new SensorRegistry();
    }();
    return *registry;
}

} // namespace

std::map<uint64_t, std::unique_ptr<Modules::Actors::SensorLease>>& Modules::Actors::sensorLeases()
{
    return sensorRegistry().values;
}

uint64_t& Modules::Actors::lastSensorId() { return sensorRegistry().next; }

uint64_t Modules::Actors::issueSensor(std::unique_ptr<SensorLease> lease)
{
    SensorRegistry& registry = sensorRegistry();
    // Refusal comes before the increment and uses up no id: with 65536 leases live, the counter
    // stays where it is.
    if (!lease || registry.values.size() >= kMaxSensorLeases
        || registry.next == std::numeric_limits<uint64_t>::max())
        return 0;
    const uint64_t id = ++registry.next;
    registry.values.emplace(id, std::move(lease));
    return id;
}

uint64_t Modules::Actors::noiseCursor(Scene* scene)
{
    return scene ? scene->getGameplayNoise().publishCount : 0;
}

void ModuleHost::forgetActorSensors(Scene* scene)
{
    auto& values = sensorRegistry().values;
    for (auto it = values.begin(); it != values.end();)
        it = it->second->scene == scene ? values.erase(it) : std::next(it);
}

} // namespace Solvarin
