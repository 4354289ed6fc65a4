#pragma once

struct SVLightPoliciesService;
struct SVLightsService;

/// Module control of the built-in light on an entity of the module's scene. Constant tables that live for
/// the process; every slot answers only on the scene execution thread.
namespace Solvarin::ModuleViews {

/// "Solvarin.Lights" version 1.
const SVLightsService* lights();
/// "Solvarin.LightPolicies" version 1.
const SVLightPoliciesService* lightPolicies();

} // namespace Solvarin::ModuleViews
