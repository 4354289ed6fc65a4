#pragma once

#include "Core/Component.h"

namespace Solvarin {

/// Fly camera: W/A/S/D with E/Q vertical, Shift doubles the speed; mouse look,
/// by default only while the right button is held.
class CameraController : public Component {
    SOLVARIN_COMPONENT_TYPE(CameraController)

public:
    CameraController() = default;

    /// Metres per second.
    float moveSpeed = 10.0f;
    /// Degrees per unit of look input.
    float rotationSpeed = 90.0f;
    bool lookRequiresRightMouse = true;
    /// Eased movement and look; Ctrl then multiplies the speed by 0.22.
    bool smoothMotion = false;
};

} // namespace Solvarin
