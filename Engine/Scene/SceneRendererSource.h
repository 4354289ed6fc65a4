#pragma once

#include "Scene/Scene.h"

namespace Solvarin {

/// What `Scene::installRendererSource` installed last (null when nothing is): services below the
/// engine reach the process's renderer through it, and tests put the previous source back with it.
Scene::RendererSource installedRendererSource();

} // namespace Solvarin
