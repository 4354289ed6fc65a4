#pragma once

#include <cstddef>
#include <cstdint>

struct SVMaterialImagesService;
struct SVMaterialPipelinesService;

namespace Solvarin {

class Renderer;

/// The material services that reach the renderer's GPU objects: images on project-shader inputs and
/// background pipeline builds. Their tables are installed into the module service registry when the
/// runtime library loads. Scene execution thread only; no lock (a job's cancel flag is the one datum
/// the compile worker shares).
namespace ModuleMaterialPipelines {

/// Where the slots find the renderer; null restores the engine instance's renderer.
using RendererSource = Renderer* (*)();
void installRendererSource(RendererSource source);
/// The renderer the slots use now; may be null.
Renderer* renderer();

/// Live pipeline requests over all owners.
size_t liveCount();

/// "Solvarin.MaterialImages" version 1.
const SVMaterialImagesService* images();
/// "Solvarin.MaterialPipelines" version 1.
const SVMaterialPipelinesService* pipelines();

} // namespace ModuleMaterialPipelines

} // namespace Solvarin
