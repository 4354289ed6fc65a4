#pragma once

#include "Modules/SDK/SolvarinModule.h"

#include <cstdint>

// Physics queries of game modules: rays, sweeps and overlaps of the caller's scene, reported by
// module entity handle and sorted deterministically.
namespace Solvarin::ModulePhysicsQueries {

/// "Solvarin.PhysicsQueries", "Solvarin.RayQueries" and "Solvarin.ShapeQueries" at version 1.
const SVPhysicsQueriesService* api();
const SVRayQueriesService* rays();
const SVShapeQueriesService* shapes();

/// The overlap query behind the services: hits ordered by entity when `sorted` (the "Solvarin.PhysicsQueries"
/// `overlap` slot), else left in the order the world visited them. -1 for a refused query.
int32_t overlapContacts(uint64_t caller, const SVPhysicsQuery* query, SVOverlapHit* hits, uint64_t capacity,
    uint64_t* count, bool sorted);
/// `overlap` with the hits left in the order the world visited them (`overlapContacts` unsorted).
int32_t overlapInTraversalOrder(
    uint64_t caller, const SVPhysicsQuery* query, SVOverlapHit* hits, uint64_t capacity, uint64_t* count);

} // namespace Solvarin::ModulePhysicsQueries
