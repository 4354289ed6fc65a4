#pragma once

struct SVRenderPreparationService;

namespace Solvarin::Modules::Rendering {

/// "Solvarin.RenderPreparation" version 1: texture prewarm, mesh renderer copy and world bounds of
/// entities of the owner's scene. A constant table that lives for the process.
const SVRenderPreparationService* renderPreparation();

} // namespace Solvarin::Modules::Rendering
