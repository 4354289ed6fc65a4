#pragma once

#include <cstdint>

struct SVProjectedDecalsService;
struct SVProjectedDecalSurfacesService;

namespace Solvarin {

class ImpactSurfaceIndex;
class Scene;

namespace ModuleViews {

/// A scene's projected-decal record: its impact surface index and the renderer frame of its last
/// synchronization (0 before any).
struct DecalSurfaces;

/// "Solvarin.ProjectedDecals" version 1: decals stamped onto the static surfaces of the module's scene as
/// runtime-only entities. Constant for the process; slots answer only on the scene execution thread.
const SVProjectedDecalsService* projectedDecals();
/// "Solvarin.ProjectedDecalSurfaces" version 1: mask, normal and ORM textures of a placed decal.
const SVProjectedDecalSurfacesService* projectedDecalSurfaces();

/// The scene's impact surface index, or null before its first placement. Scene execution thread.
const ImpactSurfaceIndex* decalSurfaceIndex(const Scene* scene);
/// Renderer frame index of the scene's last index synchronization; 0 when none is recorded.
uint64_t decalSurfacesSyncedFrame(const Scene* scene);
/// Writes the engine renderer's frame index and answers true; false when there is no renderer.
using RendererFrame = bool (*)(uint64_t* frame);
/// Installed from above by the engine; unset, every placement synchronizes the index. Any thread before
/// play; read on the scene execution thread. Returns the previous source.
RendererFrame setRendererFrame(RendererFrame source);

/// Drops the scene's record (index and geometry); the decals stay in the scene.
void forgetDecalSurfaces(const Scene* scene);

} // namespace ModuleViews

} // namespace Solvarin
