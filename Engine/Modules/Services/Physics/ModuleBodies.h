#pragma once

#include "Modules/SDK/SolvarinModule.h"

/// Defined in `ModuleBodies.cpp`, `ModuleCharacters.cpp`, `ModuleMeshColliders.cpp` beside this header.
namespace Solvarin::ModulePhysicsComponents {

/// "Solvarin.Bodies" version 1: an entity's collider and rigid body, configured from flat records.
const SVBodiesService* bodies();
/// "Solvarin.Characters" version 1: an entity's character controller.
const SVCharactersService* characters();
/// "Solvarin.MeshColliders" version 1: colliders of cooked module geometry.
const SVMeshCollidersService* meshes();

} // namespace Solvarin::ModulePhysicsComponents
