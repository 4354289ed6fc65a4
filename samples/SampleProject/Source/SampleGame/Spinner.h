#pragma once
// "SampleGame.Spinner"'s instance, shared by the module's sources.

#include "SolvarinModule.h"

#include <cstdint>

namespace SampleGame {

/// Turns its entity about the world Y axis; "speed" in degrees a second, "mode" one of three choices
/// (0 turns steadily, 1 swings back and forth within 45 degrees, 2 stops it).
struct Spinner {
    double speed = 45.0;
    int64_t mode = 0;
    /// The entity it turns and the world service it turns it through; null world: nothing turns.
    uint64_t entity = 0;
    const SVWorldService* world = nullptr;
    /// Degrees turned so far from the rotation found at the first update.
    double angle = 0.0;
    /// 1 or -1: the way a swing goes now.
    double direction = 1.0;
    bool based = false;
    SVQuaternion base {0.0f, 0.0f, 0.0f, 1.0f};
};

/// The descriptor's create and update callbacks (Spinner.cpp).
void* createSpinner(const void* hostAPI, uint64_t entity);
void updateSpinner(void* instance, float dt);

} // namespace SampleGame
