#pragma once

struct SVAnimationIKService;

/// Module access to the two-bone IK setup of the owner: defined on the rig its animator drives,
/// aimed, read back, switched and removed. A constant table that lives for the process; every slot
/// answers only on the scene execution thread.
namespace Solvarin::ModuleAnimation {

/// "Solvarin.AnimationIK" version 1.
const SVAnimationIKService* ik();

} // namespace Solvarin::ModuleAnimation
