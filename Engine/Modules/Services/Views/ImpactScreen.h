#pragma once

#include "Rendering/ImpactScreenFeedback.h"

#include <cstdint>
#include <memory>


namespace Solvarin {

class Scene;

/// The three values that drive the screen's hit and low-health overlay, each from 0 to 1.
struct ImpactScreenSample {
    float intensity = 0.0f;
    float pulse = 0.0f;
    float variation = 0.0f;
};

/// Follows the scene's local player (the first active entity with a first-person controller and a health)
/// and advances its hit flash and low-health heartbeat, or lets the project service the controller names
/// compute them. `time` and `step` are seconds. All zero without a player or when the service refuses or
/// answers out of range. Scene execution thread (module handles resolve only there).
ImpactScreenSample sampleImpactScreen(Scene& scene, float time, float step, ImpactScreenFeedback& feedback);

/// Finds a project's impact-screen service by name for the player's module entity handle; null when none.
/// `keepAlive` receives what keeps the table's module loaded while held.
using ImpactScreenServiceLookup = const SVImpactScreenService* (*)(uint64_t player, const char* name,
    std::shared_ptr<const void>& keepAlive);
/// Installed by the module host over its project services; unset, no project offers the service.
/// Returns the lookup it replaces.
ImpactScreenServiceLookup setImpactScreenServiceLookup(ImpactScreenServiceLookup lookup);

} // namespace Solvarin
