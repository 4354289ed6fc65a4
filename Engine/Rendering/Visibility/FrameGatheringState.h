#pragma once

// What gathering keeps between views (Rendering/Visibility/FrameGathering.cpp).
#include "Rendering/Renderer.h"

#include <cstdint>

namespace Solvarin {

/// The first-person viewmodel answers and the scene they belong to.
struct FrameGatheringState {
    /// First-person viewmodel answers by entity UUID.
    Renderer::FirstPersonViewmodelCache viewmodelCache;
    /// The scene of the last `prepareGatheringForScene` (compared, never dereferenced) and its UUID.
    const Scene* gatheredScene = nullptr;
    uint64_t gatheredSceneUUID = 0;
    bool hasGatheredScene = false;
};

} // namespace Solvarin
