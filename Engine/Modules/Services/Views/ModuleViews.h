#pragma once

// Its boundary records live in the module boundary header.
#include "Modules/SDK/SolvarinModule.h"

#include "Modules/Host/SVValue.h"

#include <cstdint>


namespace Solvarin {

class Camera;
class Component;
class Entity;

/// The game modules' render and view services that the renderer reads.
/// Defined by theme in `ModuleViews.cpp`, `ModuleCameras.cpp`, `ModuleCameraFilters.cpp` beside this header.
namespace ModuleViews {

/// The filter a camera without one reports: disabled, BT.709 luma weights, no change.
SVCameraFilter defaultFilter();
/// True when every field of the record is in its range (a null record is not valid).
bool validFilter(const SVCameraFilter* filter);
/// The camera's filter block with `active` decided afresh: the camera, its entity, the filter's source and
/// (when given) holder components must all be alive, enabled and active. The defaults for a null camera or
/// one without a filter. Scene execution thread (module handles resolve only there).
SVCameraFilterState effectiveFilter(const Camera* camera);
/// What the frame encoding asks for the camera it renders (null admitted); the filter applies only when
/// `active` is 1.
SVCameraFilterState filterState(const Camera* camera);

/// A live entity (module code may change it) that resolves again and is not editor-only; else null.
Entity* owner(uint64_t handle);
/// The camera of a usable entity; null when it has none, it is destroyed or it is an editor camera.
Camera* moduleCamera(uint64_t handle);
/// The enabled, living component a handle names in the camera's scene; a module component needs its
/// module instance. Null otherwise.
const Component* filterComponent(const SVComponentHandle& handle, const Camera& camera);

/// The camera service tables, constant for the process.
const SVCamerasService* cameras();
const SVCameraPosesService* poses();
const SVCameraSelectionsService* selections();
const SVCameraHandoffsService* handoffs();
const SVMainCameraService* mainCamera();
const SVCameraAliasesService* aliases();
/// "Solvarin.CameraFilters" version 1.
const SVCameraFiltersService* filters();

} // namespace ModuleViews

} // namespace Solvarin
