#pragma once

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <string>

namespace Solvarin {

/// The editor camera's directions in world space, used as given (neither normalised nor checked).
struct CameraBasis {
    using Vector = std::array<float, 3>;
    Vector right {1, 0, 0};
    Vector up {0, 1, 0};
    Vector forward {0, 0, -1};

    static CameraBasis identity() { return {}; }
    /// The basis of a `getSceneCameraBasis` answer; `previous` when any of "right", "up", "forward" is
    /// missing, no array or shorter than three.
    static CameraBasis fromDictionary(const nlohmann::json& dictionary, const CameraBasis& previous);
};

/// One axis of the compass as drawn for a basis in a square of side `size`.
struct CompassMarker {
    std::string name;
    /// End point, from the top-left corner; the line starts at the centre.
    double endX = 0, endY = 0;
    double opacity = 0.4;
};

/// X, Y and Z in that order; an axis pointing the way the camera looks is strong (0.95), else faint (0.4).
std::array<CompassMarker, 3> compassMarkers(const CameraBasis& basis, double size);

} // namespace Solvarin
