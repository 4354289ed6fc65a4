#pragma once

struct SVAnimationService;

/// Module access to the rig, the playback and the pose of the skinned renderer on the module's own
/// entity: sampling any of its clips into matrices and applying module-made skinning matrices.
/// A constant table that lives for the process; its slots answer only on the scene execution
/// thread.
namespace Solvarin::ModuleAnimation {

/// "Solvarin.Animation" version 1.
const SVAnimationService* api();

} // namespace Solvarin::ModuleAnimation
