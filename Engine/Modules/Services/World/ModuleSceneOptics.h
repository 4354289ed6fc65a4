#pragma once

struct SVSceneOpticsService;
struct SVStaticVisibilityService;

/// The lens of a module's scene (post-process switches and strengths, a camera's field of view) and
/// whether a mesh renderer shows in camera views. Tables that live for the process; every slot answers
/// only on the scene execution thread.
namespace Solvarin::Modules::World {

/// "Solvarin.SceneOptics" version 1 (constant) and 2 (built on first use, adds the relaxed read).
const SVSceneOpticsService* optics();
const SVSceneOpticsService* opticsV2();
/// "Solvarin.StaticVisibility" version 1.
const SVStaticVisibilityService* staticVisibility();

} // namespace Solvarin::Modules::World
