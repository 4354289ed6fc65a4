#pragma once

// The sensor leases the sensing and survival services lend modules: one perception memory each, free
// (ActorSensing) or bound to one creature (LegacySurvival). Scene execution thread only, no lock.

#include "Gameplay/Creatures/CreaturePerception.h"

#include <cstdint>
#include <map>
#include <memory>

namespace Solvarin {

class Scene;

namespace Modules::Actors {

struct SensorLease {
    uint64_t owner = 0;
    /// Both 0 in a free lease; the creature's owning component in a bound one.
    uint64_t actorEntity = 0;
    uint64_t actorComponent = 0;
    Scene* scene = nullptr;
    /// Its noise cursor starts at 0: the first observation considers every noise still in the ring.
    CreaturePerception memory;
    bool free() const { return actorComponent == 0; }
};

/// At most this many leases live at once.
constexpr size_t kMaxSensorLeases = 65536;

/// Every live lease by id.
std::map<uint64_t, std::unique_ptr<SensorLease>>& sensorLeases();
/// Stores the lease under a fresh id (the first is 1; ids are never reused); 0 when 65536 leases live or
/// the ids ran out. The counter advances even when storing throws.
uint64_t issueSensor(std::unique_ptr<SensorLease> lease);
/// The last id issued; tests move it to the end of its range.
uint64_t& lastSensorId();
/// The scene's current gameplay-noise publish count (0 for null).
uint64_t noiseCursor(Scene* scene);

} // namespace Modules::Actors
} // namespace Solvarin
