#pragma once

// The module water services: surfaces, descriptions and regions of the scene's water bodies.
struct SVWaterSurfacesService;
struct SVWaterDescriptionsService;
struct SVWaterRegionsService;

namespace Solvarin::ModuleWater {

/// "Solvarin.WaterSurfaces" version 1 (32 bytes). Static; never freed.
const SVWaterSurfacesService* api();
/// "Solvarin.WaterDescriptions" version 1 (16 bytes).
const SVWaterDescriptionsService* descriptions();
/// "Solvarin.WaterRegions" version 1 (32 bytes: no `sampleRegion`).
const SVWaterRegionsService* regions();
/// "Solvarin.WaterRegions" version 2 (40 bytes).
const SVWaterRegionsService* regionsV2();

} // namespace Solvarin::ModuleWater
