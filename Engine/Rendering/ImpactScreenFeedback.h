#pragma once

// Its boundary records live in the module boundary header.
#include "Modules/SDK/SolvarinModule.h"

#include <memory>

#include <cstddef>
#include <cstdint>

struct SVImpactScreenService;

namespace Solvarin {

/// What the impact-screen feedback keeps for one view between frames; all zero at first. The renderer keeps
/// one per view and hands it to `sampleImpactScreen` every frame.
struct ImpactScreenFeedback {
    /// UUID of the scene the record was filled for.
    uint64_t sceneKey = 0;
    /// Module entity handle of the local player.
    uint64_t player = 0;
    /// Instance ids of the player's health and first-person controller.
    uint64_t health = 0;
    uint64_t controller = 0;
    SVImpactScreenState state {};
    /// The project's impact-screen service table, or null; owned by the game modules.
    const SVImpactScreenService* service = nullptr;
    /// Keeps the module library of `service` loaded while the record holds the table.
    std::shared_ptr<const void> serviceKeepAlive;
};

static_assert(offsetof(ImpactScreenFeedback, state) == 32 && offsetof(ImpactScreenFeedback, service) == 56,
    "the service state sits at bytes 32 to 55 of the feedback record");

} // namespace Solvarin
