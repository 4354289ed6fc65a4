#pragma once

#include "Modules/SDK/SolvarinModule.h"

#include <cstdint>

// Physics queries of game modules: rays, sweeps and overlaps of the caller's scene, reported by
// module entity handle and sorted deterministically.
namespace Solvarin::Modules::Physics {

/// "Solvarin.PhysicsQueries", "Solvarin.RayQueries" and "Solvarin.ShapeQueries" at version 1.
const SVPhysicsQueriesService* queriesApi();
const SVRayQueriesService* rays();
const SVShapeQueriesService* shapes();

/// `overlap` with the hits left in the order the world visited them.
int32_t overlapInTraversalOrder(
    uint64_t caller, const SVPhysicsQuery* query, SVOverlapHit* hits, uint64_t capacity, uint64_t* count);

} // namespace Solvarin::Modules::Physics
