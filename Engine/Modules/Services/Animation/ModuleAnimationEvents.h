#pragma once

struct SVAnimationEventsService;

/// Module access to the fired markers of the owner's animator, through a cursor into its event
/// journal, and to per-clip marker overrides. A constant table that lives for the process; every
/// slot answers only on the scene execution thread.
namespace Solvarin::ModuleAnimation {

/// "Solvarin.AnimationEvents" version 1.
const SVAnimationEventsService* events();

} // namespace Solvarin::ModuleAnimation
