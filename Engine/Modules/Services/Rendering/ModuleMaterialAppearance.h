#pragma once

struct SVMaterialAppearanceService;
struct SVMaterialEffectsService;
struct SVMaterialRainService;
struct SVMaterialRasterService;
struct SVMeshShadowsService;
struct SVRenderClockService;

/// Small tables through which a module tunes the shared engine materials of its material resources
/// and the shadow flags of mesh renderers, and reads the renderer's frame serial. Material changes
/// are plain stores into the shared `Material`: every user of it sees them. Scene execution thread.
namespace Solvarin::Modules::Rendering {

/// "Solvarin.MaterialAppearance" version 1.
const SVMaterialAppearanceService* appearance();
/// "Solvarin.MaterialEffects" version 1.
const SVMaterialEffectsService* effects();
/// "Solvarin.MaterialRain" version 1.
const SVMaterialRainService* rain();
/// "Solvarin.MaterialRaster" version 1.
const SVMaterialRasterService* raster();
/// "Solvarin.MeshShadows" version 1 (one slot) and version 2 (built on first request).
const SVMeshShadowsService* meshShadows();
const SVMeshShadowsService* meshShadowsV2();
/// "Solvarin.RenderClock" version 1.
const SVRenderClockService* renderClock();

} // namespace Solvarin::Modules::Rendering
