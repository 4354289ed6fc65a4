/*
 * Turns one frame of move, sprint and crouch input into a speed, capsule and eye heights and
 * flags, keeping nothing between calls. The crouch weight is the centre of it: a spring moves it
 * first, then height, eye, speed and the right to sprint follow from the new value. The headroom
 * question comes before the step, as its answer feeds `blockedAbove`, and the crouch fields of the
 * result must come back as the next `State`.
 */
#include "Gameplay/Player/FirstPersonLocomotion.h"

#include <algorithm>
#include <cmath>

namespace Solvarin::FirstPersonLocomotion {
namespace {

bool wantsCrouch(const Input& input, const Settings& settings) { return settings.enableCrouch && input.crouchHeld; }

// A critically damped spring toward `target` over one step of at most 50 ms; a weight within 0.0005 of the
// target and a speed under 0.01 settle exactly.
void springCrouch(float target, float h, const Settings& settings, float& weight, float& velocity)
{
    // The lines below are the exact solution of the spring, so two steps of 10 ms land where one
    // of 20 ms does. Starting at rest, about 5% of the way is left after
    // `crouchTransitionDuration`: (1 + 4.75) * exp(-4.75) = 0.05.
    const float spring = 4.75f / settings.crouchTransitionDuration;
    const float decay = std::exp(-spring * h);
    const float a = (spring * (weight - target) + velocity) * h;
    float w = std::clamp((weight - target + a) * decay + target, 0.0f, 1.0f);
    float v = (velocity - spring * a) * decay;
    if (std::fabs(w - target) < 0.0005f && std::fabs(v) < 0.01f) {
        w = target;
        v = 0.0f;
    }
    weight = w;
    velocity = v;
}

} // namespace

float crouchedHeight(const Settings& settings)
{
    return std::max(settings.crouchHeight, 2.0f * settings.radius + 0.05f);
}

bool needsHeadroomTest(const Input& input, const Settings& settings, const State& state)
{
    // Switching crouch off with the key still held counts as a release, so that rise needs the
    // test too.
    return input.crouchActive && !wantsCrouch(input, settings) && state.capsuleHeight < settings.standingHeight - 0.01f;
}

Output step(const Input& input, const Settings& settings, const State& state)
{
    float w = state.crouchWeight, v = state.crouchVelocity, height = state.capsuleHeight, eye = state.eyeHeight;
    if (input.crouchActive) {
        // Being blocked asks for the full crouch, even if the body had already half risen.
        const float target = (wantsCrouch(input, settings) || input.blockedAbove) ? 1.0f : 0.0f;
        const float h = std::min(input.dt, 0.05f);
        springCrouch(target, h, settings, w, v);
        const float targetHeight = settings.standingHeight + (crouchedHeight(settings) - settings.standingHeight) * w;
        const float maxStep = h * settings.crouchSpeed;
        // The height can lag behind the weight: at 6 m/s, a step of 0.01 s moves it 6 cm at most.
        // The eye follows the weight directly.
        height += std::clamp(targetHeight - height, -maxStep, maxStep);
        eye = settings.eyeHeight + (settings.crouchEyeHeight - settings.eyeHeight) * w;
    }
    const Math::Vector2 move = input.move;
    // Sprinting needs the body nearly upright and the move not clearly backward.
    const bool sprintAllowed = input.sprintHeld && settings.enableSprint && w < 0.05f;
    const bool forwardish = move.y >= -0.1f;
    const float walk = settings.walkSpeed;
    const float base = sprintAllowed && forwardish ? walk * settings.sprintMultiplier : walk;
    const float lengthSq = move.x * move.x + move.y * move.y;
    // The last two flags differ for a backward sprint: at y = -1 the first is 0, the second 1, and
    // the speed stays at walking pace.
    return {sizeof(SVFirstPersonLocomotionResult), move.x, move.y, base + (settings.crouchMovementSpeed - base) * w,
        height, eye, w, v, input.jump ? 1u : 0u, sprintAllowed && forwardish && lengthSq > 0.01f ? 1u : 0u,
        sprintAllowed && std::sqrt(lengthSq) > 0.01f ? 1u : 0u};
}

SVFirstPersonLocomotionInput policyInput(const Input& input, const Settings& settings, const State& state)
{
    const uint32_t flags = (input.sprintHeld ? SprintHeld : 0u) | (input.jump ? Jump : 0u)
        | (input.crouchHeld ? CrouchHeld : 0u) | (settings.enableSprint ? SprintEnabled : 0u)
        | (settings.enableCrouch ? CrouchEnabled : 0u) | (input.crouchActive ? CrouchActive : 0u)
        | (input.blockedAbove ? BlockedAbove : 0u);
    // The values are positional and must keep the field order of the record. `dt` goes out
    // uncapped, unlike in `step`.
    return {sizeof(SVFirstPersonLocomotionInput), flags, input.move.x, input.move.y, input.dt, settings.walkSpeed,
        settings.sprintMultiplier, settings.crouchMovementSpeed, settings.standingHeight, settings.crouchHeight,
        settings.radius, settings.eyeHeight, settings.crouchEyeHeight, settings.crouchSpeed,
        settings.crouchTransitionDuration, state.capsuleHeight, state.eyeHeight, state.crouchWeight,
        state.crouchVelocity};
}

} // namespace Solvarin::FirstPersonLocomotion
