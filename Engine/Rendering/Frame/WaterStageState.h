#pragma once

// What the water and scene-refraction stage keeps between frames (Rendering/Frame/WaterFrame.cpp).
#include "Rendering/GPU/GPUTypes.h"

#include <memory>

namespace Solvarin {

class SceneRefractionExtensions;
struct WaterWakeSimulation;

/// The foam wake, the opaque depth copy and the modules' refraction hook.
struct WaterStageState {
    /// The foam wake, null until a frame stepped it.
    std::shared_ptr<WaterWakeSimulation> wake;
    /// The opaque depth copy water and refraction sample; null until a frame needed it.
    GPU::Ref<GPU::Texture> depthCopyTexture;
    /// The modules' scene-refraction hook (may be null).
    std::shared_ptr<SceneRefractionExtensions> refractionExtensions;
};

} // namespace Solvarin
