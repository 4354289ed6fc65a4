#pragma once

#include "Core/Math/Vector2.h"
#include "Modules/SDK/SolvarinFirstPerson.h"

namespace Solvarin::FirstPersonLocomotion {

/// What the player asks of one frame, and what the world lets the body do.
struct Input {
    /// Move intent: x strafes right, y walks forward; each -1 to 1.
    Math::Vector2 move;
    bool sprintHeld = false;
    /// Pressed this frame.
    bool jump = false;
    bool crouchHeld = false;
    /// Frame time, seconds.
    float dt = 0.0f;
    /// The crouch can change the body: a character controller, a body and a camera, with the eye height in use.
    bool crouchActive = false;
    /// Something above keeps the body from standing up (see `needsHeadroomTest`).
    bool blockedAbove = false;
};

/// The authored locomotion values.
struct Settings {
    /// Metres per second.
    float walkSpeed = 5.0f;
    /// Times `walkSpeed` while sprinting.
    float sprintMultiplier = 1.6f;
    /// Metres per second at full crouch; the speed blends toward it with the crouch weight.
    float crouchMovementSpeed = 1.35f;
    /// Capsule heights, metres (see `crouchedHeight`).
    float standingHeight = 2.0f;
    float crouchHeight = 1.2f;
    /// Capsule radius, metres.
    float radius = 0.0f;
    /// Camera heights above the body, metres.
    float eyeHeight = 1.6f;
    float crouchEyeHeight = 1.0f;
    /// Most the capsule height changes, metres per second.
    float crouchSpeed = 6.0f;
    /// How long the crouch spring takes to settle, seconds.
    float crouchTransitionDuration = 0.55f;
    bool enableSprint = true;
    bool enableCrouch = true;
};

/// The crouch as it stands before the frame.
struct State {
    /// 0 standing to 1 crouched.
    float crouchWeight = 0.0f;
    /// Weight per second.
    float crouchVelocity = 0.0f;
    /// Metres.
    float capsuleHeight = 2.0f;
    float eyeHeight = 1.6f;
};

/// The frame's movement: the record a module's locomotion answers with, so the controller applies
/// either the same way. Its crouch fields are the state of the next frame.
using Output = SVFirstPersonLocomotionResult;

/// Flags of the module's locomotion input record.
enum InputFlag : uint32_t {
    SprintHeld = 1u,
    Jump = 2u,
    CrouchHeld = 4u,
    SprintEnabled = 8u,
    CrouchEnabled = 16u,
    CrouchActive = 32u,
    BlockedAbove = 64u,
};

/// The capsule height at full crouch: `crouchHeight`, but never shorter than the two caps and 5 cm.
float crouchedHeight(const Settings& settings);

/// True when the frame must look above the body before it may stand up: the crouch is active, not
/// wanted, and the capsule is more than 1 cm below standing.
bool needsHeadroomTest(const Input& input, const Settings& settings, const State& state);

/// The built-in locomotion of one frame: the crouch spring toward the wanted weight (fully crouched
/// while blocked above), the capsule height following it at `crouchSpeed`, the eye height with the
/// weight, and the walk, sprint and crouch speeds. Without an active crouch the crouch state passes
/// through. Pure: no scene, no devices.
Output step(const Input& input, const Settings& settings, const State& state);

/// The same frame as the record a module's locomotion entry reads.
SVFirstPersonLocomotionInput policyInput(const Input& input, const Settings& settings, const State& state);

} // namespace Solvarin::FirstPersonLocomotion
