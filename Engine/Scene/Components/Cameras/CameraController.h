#pragma once

#include "Scene/Component.h"
#include "Core/Math/Vector3.h"

namespace Solvarin {

/// Fly camera: W/A/S/D along the view axes with E/Q vertical, Shift doubles the
/// speed; mouse look by yaw and pitch, by default only while the right button
/// is held. The controller of an editor camera acts only while the right
/// button is held and always eases its motion. Runs in play and edit mode.
class CameraController : public Component {
    SOLVARIN_COMPONENT_TYPE(CameraController)

public:
    /// Pitch stays within this many radians of level (89 degrees).
    static constexpr float PitchLimit = 1.553343f;
    /// Radians per unit of mouse delta.
    static constexpr float MouseSensitivity = 0.002f;

    CameraController() = default;

    /// Takes yaw and pitch from the entity's current facing, so the first
    /// rebuilt rotation keeps it; logs the angles to standard output.
    void OnCreate() override;
    void OnDestroy() override { }
    /// Reads `InputManager`; moves and turns the entity's transform.
    void OnUpdate(float dt) override;
    void OnEditorUpdate(float dt) override { OnUpdate(dt); }

    /// Moves along the world forward axis by amount · `moveSpeed`. No entity: no effect.
    void moveForward(float amount);
    /// Moves along the world right axis by amount · `moveSpeed`.
    void moveRight(float amount);
    /// Moves along world up by amount · `moveSpeed`.
    void moveUp(float amount);
    /// Turns by amount · `rotationSpeed` degrees, without easing.
    void rotateYaw(float amount);
    /// As `rotateYaw`, pitch clamped to ±`PitchLimit`.
    void rotatePitch(float amount);
    /// Sets the world rotation from `yaw` (about world up) and `pitch` (about
    /// the yawed right axis). No entity: no effect.
    void updateRotation();

    /// Metres per second.
    float moveSpeed = 10.0f;
    /// Degrees per unit of look input.
    float rotationSpeed = 90.0f;
    /// Radians about world up.
    float yaw = 0.0f;
    /// Radians about the yawed right axis.
    float pitch = 0.0f;
    float targetYaw = 0.0f;
    float targetPitch = 0.0f;
    /// Eased movement velocity, world units per second.
    Math::Vector3 velocity {0.0f, 0.0f, 0.0f};
    bool lookRequiresRightMouse = true;
    /// Eased movement and look; Ctrl then multiplies the speed by 0.22.
    bool smoothMotion = false;

private:
    void translateBy(const Math::Vector3& delta);
};

} // namespace Solvarin
