#pragma once

#include <cstdint>

struct SVWorldFacilitiesService;

namespace Solvarin::ModuleWorldFacilities {

/// "Solvarin.WorldFacilities": the constant version-1 table for 1, the constant version-2 table (which
/// also switches mesh renderers and physics colliders) for 2, null otherwise. Scene execution thread only.
const SVWorldFacilitiesService* api(uint32_t version);
/// `api(1)` and `api(2)` as registry entries.
const void* worldFacilities();
const void* worldFacilitiesV2();

} // namespace Solvarin::ModuleWorldFacilities
