#pragma once

struct SVSkinControlsService;
struct SVSkinInstancesService;

/// Module control of the skinned renderer and the animator on the module's own entity: visual
/// state, playback switches, speed, clip and bounds margin, enabling, and the renderer named as a
/// component handle. Constant tables that live for the process; every slot answers only on the
/// scene execution thread.
namespace Solvarin::ModuleAnimation {

/// "Solvarin.SkinControls" version 1.
const SVSkinControlsService* controls();
/// "Solvarin.SkinControls" version 2: version 1's slots, then two more.
const SVSkinControlsService* controlsV2();
/// "Solvarin.SkinInstances" version 1.
const SVSkinInstancesService* instances();

} // namespace Solvarin::ModuleAnimation
