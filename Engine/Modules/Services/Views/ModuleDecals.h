#pragma once

struct SVDecalsService;

namespace Solvarin::ModuleViews {

/// "Solvarin.Decals" version 1: the look of the built-in decal on an entity of the module's scene. A
/// constant table that lives for the process; every slot answers only on the scene execution thread.
const SVDecalsService* decals();

} // namespace Solvarin::ModuleViews
