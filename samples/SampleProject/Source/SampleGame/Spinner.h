#pragma once
// "SampleGame.Spinner"'s instance, shared by the module's sources.

#include <cstdint>

namespace SampleGame {

/// Turns its entity; "speed" in degrees a second, "mode" one of three choices (2 stops it).
struct Spinner {
    double speed = 90.0;
    int64_t mode = 0;
};

} // namespace SampleGame
