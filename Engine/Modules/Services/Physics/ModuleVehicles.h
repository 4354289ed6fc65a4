#pragma once

struct SVVehiclesService;
struct SVVehicleGearService;

namespace Solvarin {

class Entity;
struct VehicleRigState;

/// Vehicle rigs that game modules build and drive on an entity's rigid body. The slots check every
/// module record before anything reaches the physics world; scene execution thread only.
namespace ModuleVehicles {

/// "Solvarin.Vehicles" version 1.
const SVVehiclesService* api();
/// "Solvarin.VehicleGear" version 1.
const SVVehicleGearService* gearAPI();

/// True when the entity's body can carry a rig: active in hierarchy in a scene with a physics world,
/// an enabled dynamic rigid body and an enabled solid collider (neither destroyed), no character
/// controller, no body rebuild pending and a live body.
bool ready(Entity* entity);

/// The calling thread's sampling buffer, kept so that steady sampling allocates nothing.
VehicleRigState& scratch();

} // namespace ModuleVehicles

} // namespace Solvarin
