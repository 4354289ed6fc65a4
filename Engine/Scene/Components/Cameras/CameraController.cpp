/*
 * Turns keyboard and mouse state into movement and rotation of the entity's transform. Yaw and
 * pitch are the source of the rotation: look input changes them, and `updateRotation` rebuilds the
 * quaternion from them. Each update first works out a wanted velocity from the keys, moves, and
 * then handles the look. Plain controllers apply both at once, while smooth ones and those of
 * editor cameras ease `velocity`, `yaw` and `pitch` towards their targets.
 */
#include "Scene/Components/Cameras/CameraController.h"

#include "Core/Log.h"
#include "Core/Math/Quaternion.h"
#include "Scene/Components/Cameras/Camera.h"
#include "Scene/Entity.h"
#include "Scene/InputManager.h"
#include "Scene/Transform.h"

#include <algorithm>
#include <cmath>
#include <sstream>

namespace Solvarin {

namespace {

constexpr float kDegToRad = 0.017453292f;
constexpr float kRadToDeg = 57.29578f;

Transform* transformOf(const Component& component)
{
    Entity* entity = component.getEntity();
    return entity ? entity->getTransform() : nullptr;
}

// Share of the remaining gap to close in this step. `rate` must be negative; a larger magnitude
// closes the gap faster. With dt = 0.016 and rate -18 the result is about 0.25. The exponential
// makes two short steps cover as much as one long step, and a negative dt counts as 0.
float easing(float dt, float rate)
{
    return 1.0f - std::exp(std::max(dt, 0.0f) * rate);
}

} // namespace

void CameraController::OnCreate()
{
    Transform* t = transformOf(*this);
    if (!t)
        return;
    const Math::Vector3 f = t->getRotation() * Math::Vector3::Forward;
    // Inverse of `updateRotation`: facing -Z gives yaw 0 and facing -X gives +90 degrees, so a
    // positive yaw turns left.
    yaw = std::atan2(-f.x, -f.z);
    pitch = std::atan2(f.y, std::sqrt(f.x * f.x + f.z * f.z));
    targetYaw = yaw;
    targetPitch = pitch;
    velocity = Math::Vector3::Zero;
    std::ostringstream report;
    report << "FPS Camera Controller initialized\n"
           << "  Initial Yaw: " << yaw * kRadToDeg << " deg\n"
           << "  Initial Pitch: " << pitch * kRadToDeg << " deg\n"
           << "  HOLD RIGHT-CLICK and move mouse to look around";
    Log::info("", report.str());
}

void CameraController::translateBy(const Math::Vector3& delta)
{
    if (Transform* t = transformOf(*this))
        t->setLocalPosition(t->getLocalPosition() + delta);
}

void CameraController::moveForward(float amount)
{
    if (Transform* t = transformOf(*this))
        translateBy(t->getRotation() * Math::Vector3::Forward * (amount * moveSpeed));
}

void CameraController::moveRight(float amount)
{
    if (Transform* t = transformOf(*this))
        translateBy(t->getRotation() * Math::Vector3::Right * (amount * moveSpeed));
}

void CameraController::moveUp(float amount)
{
    translateBy(Math::Vector3::Up * (amount * moveSpeed));
}

void CameraController::rotateYaw(float amount)
{
    yaw += amount * rotationSpeed * kDegToRad;
    // The target moves along, otherwise the next eased update would pull the camera back to the
    // old angle.
    targetYaw = yaw;
    updateRotation();
}

void CameraController::rotatePitch(float amount)
{
    pitch = std::clamp(pitch + amount * rotationSpeed * kDegToRad, -PitchLimit, PitchLimit);
    targetPitch = pitch;
    updateRotation();
}

void CameraController::updateRotation()
{
    Transform* t = transformOf(*this);
    if (!t)
        return;
    const Math::Quaternion qYaw = Math::Quaternion::FromAxisAngle(Math::Vector3::Up, yaw);
    const Math::Vector3 right = (qYaw * Math::Vector3::Right).normalized();
    const Math::Quaternion qPitch = Math::Quaternion::FromAxisAngle(right, pitch);
    // Yaw applies first, then pitch about the already yawed right axis, which keeps the horizon
    // level.
    t->setRotation(qPitch * qYaw);
}

void CameraController::OnUpdate(float dt)
{
    Entity* entity = getEntity();
    Transform* t = transformOf(*this);
    if (!entity || !t)
        return;
    const InputManager& input = InputManager::getInstance();
    const bool rightHeld = input.isMouseButtonPressed(MouseButton::Right);
    const Camera* camera = entity->getComponent<Camera>();
    const bool isEditor = camera && camera->isEditorCamera();

    // Dropping the targets and the velocity here keeps an old glide from resuming at the next
    // right click.
    if (isEditor && !rightHeld) {
        targetYaw = yaw;
        targetPitch = pitch;
        velocity = Math::Vector3::Zero;
        return;
    }

    float speed = moveSpeed;
    if (input.isKeyPressed(KeyCode::Shift))
        speed *= 2.0f;
    // At the default speed of 10, Shift gives 20, Ctrl 2.2 and both together 4.4.
    if (smoothMotion && input.isKeyPressed(KeyCode::Control))
        speed *= 0.22f;

    const Math::Quaternion rotation = t->getRotation();
    const Math::Vector3 forward = rotation * Math::Vector3::Forward;
    const Math::Vector3 right = rotation * Math::Vector3::Right;
    Math::Vector3 dir = Math::Vector3::Zero;
    if (input.isKeyPressed(KeyCode::W))
        dir += forward;
    if (input.isKeyPressed(KeyCode::S))
        dir -= forward;
    if (input.isKeyPressed(KeyCode::A))
        dir -= right;
    if (input.isKeyPressed(KeyCode::D))
        dir += right;
    if (input.isKeyPressed(KeyCode::E))
        dir += Math::Vector3::Up;
    if (input.isKeyPressed(KeyCode::Q))
        dir -= Math::Vector3::Up;

    // Opposite keys such as W and S cancel to almost zero, which must not reach the division
    // below. Normalizing makes W with D no faster than W alone.
    const bool hasInput = dir.lengthSquared() > 1e-6f;
    const Math::Vector3 target = hasInput ? dir / dir.length() * speed : Math::Vector3::Zero;

    if (!smoothMotion && !isEditor) {
        if (hasInput)
            translateBy(target * dt);
    } else {
        // Runs without input too, with a zero target, so the camera glides to a halt; smooth
        // motion has the longer glide.
        const float k = easing(dt, smoothMotion ? -6.5f : -18.0f);
        velocity += (target - velocity) * k;
        if (velocity.lengthSquared() > 1e-8f)
            translateBy(velocity * dt);
    }

    // Movement is already done at this point. Returning also halts the look easing, so a smooth
    // camera stops turning when the button is released.
    if (lookRequiresRightMouse && !rightHeld)
        return;
    const Math::Vector2 delta = input.getMouseDelta();
    if (delta.x != 0.0f || delta.y != 0.0f) {
        if (isEditor || smoothMotion) {
            // Moving the mouse right lowers yaw and so turns right; 100 units make 0.2 radians.
            // The delta is a distance, so dt does not scale it.
            targetYaw -= delta.x * MouseSensitivity;
            targetPitch = std::clamp(targetPitch - delta.y * MouseSensitivity, -PitchLimit, PitchLimit);
        } else {
            yaw -= delta.x * MouseSensitivity;
            pitch = std::clamp(pitch - delta.y * MouseSensitivity, -PitchLimit, PitchLimit);
            updateRotation();
            return;
        }
    }

    float rate;
    if (smoothMotion)
        rate = -13.0f;
    else if (isEditor)
        rate = -30.0f;
    else
        return;
    // Reached without mouse movement as well, to finish the turn towards the targets. The rotation
    // is rewritten in each such step, so a rotation set elsewhere lasts only if `yaw`, `pitch` and
    // their targets are changed with it.
    const float k = easing(dt, rate);
    yaw += (targetYaw - yaw) * k;
    pitch += (targetPitch - pitch) * k;
    updateRotation();
}

} // namespace Solvarin
