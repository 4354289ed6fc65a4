#pragma once

// Internal to the physics world: its vehicle and ragdoll tables.

#include "Physics/Backend/Ragdoll.h"
#include "Physics/Backend/Vehicle.h"
#include "Physics/PhysicsWorld.h"

#include <map>
#include <memory>
#include <unordered_map>

namespace Solvarin {

/// Wheeled and tracked vehicles by entity; an entity is in at most one of the maps.
struct PhysicsWorld::VehicleTables {
    struct Entry {
        std::shared_ptr<PhysicsBackend::Vehicle> vehicle;
        /// Built by createVehicle (four wheels in the car's order) rather than from a rig.
        bool car = false;
    };
    std::unordered_map<UUID, Entry> wheeled;
    std::unordered_map<UUID, Entry> tracked;
};

/// Ragdolls by id, with their owners and the project records.
struct PhysicsWorld::RagdollTables {
    struct Entry {
        std::shared_ptr<PhysicsBackend::Ragdoll> ragdoll;
        Entity* owner = nullptr;
        /// Read when the owner was live, so a part never needs the pointer to name it.
        UUID ownerId {0};
    };
    struct ProjectRecord {
        Entity* owner = nullptr;
        size_t partCount = 0;
    };
    /// Ordered by id, so walks over the ragdolls repeat from run to run.
    std::map<uint64_t, Entry> ragdolls;
    std::unordered_map<uint64_t, ProjectRecord> projects;
    size_t projectParts = 0;
};

} // namespace Solvarin
