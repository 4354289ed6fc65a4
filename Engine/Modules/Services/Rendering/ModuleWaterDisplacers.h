#pragma once

// The module water displacers: the wake inputs modules attach to their components, kept in a process-wide
// registry and handed to the renderer's wake once per frame.
#include "Rendering/Water/WaterDisplacerFrameGPU.h"

#include <cstdint>

struct SVWaterDisplacersService;

namespace Solvarin {

class Entity;
class Scene;

namespace ModuleWaterDisplacers {

/// "Solvarin.WaterDisplacers" version 1 (24 bytes). Static; never freed.
const SVWaterDisplacersService* api();
/// Up to four live displacers of the scene's active entities, in entity order then ascending component id;
/// empty (count 0, identity matrices) off the scene execution thread, inside render-data encoding or
/// reflection I/O, for a null or tearing-down scene. Never removes an entry.
WaterDisplacerFrameGPU capture(const Scene* scene);
/// Erases every owner map whose first entry belongs to `owner`. Any thread (takes the registry mutex).
void forgetOwner(uint64_t owner);
/// The component with that instance id on the entity is enabled, not pending removal and, for a game
/// component, holds a module instance: the live rule of the ocean's module inputs (displacers and wave
/// queries). Scene execution thread.
bool inputComponentLive(const Entity& entity, uint64_t id);

} // namespace ModuleWaterDisplacers
} // namespace Solvarin
