#pragma once

// What the water and scene-refraction stage keeps between frames (Rendering/Frame/WaterFrame.cpp).
#include "Rendering/GPU/GPUTypes.h"

#include <memory>

namespace Solvarin {

class SceneRefractionExtensions;
struct WaterWakeSimulation;

/// The foam wake, the opaque depth copy and the modules' refraction hook.
struct WaterStageState {
    std::shared_ptr<WaterWakeSimulation> wake;
    GPU::Ref<GPU::Texture> depthCopyTexture;
    std::shared_ptr<SceneRefractionExtensions> refractionExtensions;
};

} // namespace Solvarin
