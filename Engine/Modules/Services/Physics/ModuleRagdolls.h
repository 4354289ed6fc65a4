#pragma once

#include "Modules/SDK/SolvarinModule.h"

// Module tables over the physics world's ragdolls, body motion and collider bounds.
/// Defined in `ModuleRagdolls.cpp`, `ModuleBodyMotion.cpp`, `ModuleColliderBounds.cpp` beside this header.
namespace Solvarin::ModulePhysicsComponents {

/// "Solvarin.Ragdolls" version 1: ragdolls a module's entity owns.
const SVRagdollsService* ragdolls();
/// "Solvarin.BodyMotion" version 1: sampling any body, moving dynamic ones.
const SVBodyMotionService* motion();
/// "Solvarin.ColliderBounds" versions 1 and 2.
const SVColliderBoundsService* colliderBounds();
const SVColliderBoundsService* colliderBoundsV2();

} // namespace Solvarin::ModulePhysicsComponents
