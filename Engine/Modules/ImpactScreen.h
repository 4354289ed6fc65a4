#pragma once

#include "Rendering/ImpactScreenFeedback.h"

#include <cstdint>
#include <memory>

#pragma pack(push, 4)
/// What a project impact-screen service is told each frame (28 bytes, game-module ABI).
struct SVImpactScreenInput {
    uint64_t damageRevision;
    /// Amount of the last damage the player's health took.
    float lastDamage;
    float currentHealth;
    float maximumHealth;
    /// Seconds, as the renderer passed them.
    float time;
    float step;
};
#pragma pack(pop)

static_assert(sizeof(SVImpactScreenInput) == 28, "module ABI: SVImpactScreenInput is 28 bytes");

/// A project service's answer (12 bytes); each value from 0 to 1.
struct SVImpactScreenOutput {
    float intensity;
    float pulse;
    float variation;
};

static_assert(sizeof(SVImpactScreenOutput) == 12, "module ABI: SVImpactScreenOutput is 12 bytes");

/// A project's impact-screen service table (version 1, at least 16 bytes).
struct SVImpactScreenService {
    /// The table's header words; not read by the host.
    uint32_t header[2];
    /// 1 for success; may change the state.
    int32_t (*sample)(
        const SVImpactScreenInput* input, SVImpactScreenState* state, SVImpactScreenOutput* output);
};

static_assert(sizeof(SVImpactScreenService) == 16, "module ABI: the sample function sits at byte 8");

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
using ImpactScreenServiceLookup
    = const SVImpactScreenService* (*)(uint64_t player, const char* name, std::shared_ptr<const void>& keepAlive);
/// Installed by the module host over its project services; unset, no project offers the service.
/// Returns the lookup it replaces.
ImpactScreenServiceLookup setImpactScreenServiceLookup(ImpactScreenServiceLookup lookup);

} // namespace Solvarin
