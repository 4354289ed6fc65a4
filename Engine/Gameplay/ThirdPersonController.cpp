/*
 * Brings a module driver's settings into the controller in two separate steps: one function judges
 * the raw record without changing anything, the other copies it into the public tuning fields. The
 * copy does not run the check itself; it raises values that lie below their lower bounds and takes
 * others, such as the pitch limits, as given. The constructor goes through the same copy when it
 * receives settings, and otherwise leaves the authored defaults in place.
 */
#include "Gameplay/ThirdPersonController.h"

#include "Modules/SDK/SolvarinModule.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Solvarin {

namespace {

// The larger of value and bound; a NaN takes the bound.
float atLeast(float value, float bound)
{
    // A comparison with NaN is false, so the bound is returned; `std::max(value, bound)` would
    // hand the NaN back.
    return value > bound ? value : bound;
}

bool bounded(float value)
{
    return std::isfinite(value) && std::fabs(value) <= 1000000.0f;
}

bool textWithin(const char* text, size_t limit)
{
    // Counts at most `limit + 1` bytes, enough to tell 160 characters from 161 without running
    // through a longer text. An empty text passes, null does not.
    return text && strnlen(text, limit + 1) <= limit;
}

} // namespace

ThirdPersonController::ThirdPersonController(uint64_t ownerHandle, uint64_t driverHandle,
    const SVThirdPersonDriverSettings* settings, bool enabled)
    : m_ownerHandle(ownerHandle)
    , m_driverHandle(driverHandle)
{
    if (!enabled)
        setEnabled(false);
    if (settings)
        applyProjectSettings(*settings);
}

void ThirdPersonController::applyProjectSettings(const SVThirdPersonDriverSettings& s)
{
    voiceRulesService = s.voiceRulesService ? s.voiceRulesService : "";
    voiceProfile = s.voiceProfile ? s.voiceProfile : "";
    mouseSensitivity = atLeast(s.mouseSensitivity, 0.0f);
    minPitch = s.minPitch;
    maxPitch = s.maxPitch;
    pivotHeight = atLeast(s.pivotHeight, 0.0f);
    lookAhead = atLeast(s.lookAhead, 0.0f);
    shoulderOffset = s.shoulderOffset;
    const float distance = atLeast(s.cameraDistance, 0.1f);
    // Only a changed distance resets the present zoom: if 3.6 is applied again, a camera zoomed to
    // 2.0 stays at 2.0.
    if (distance != cameraDistance) {
        cameraDistance = distance;
        currentCameraDistance = distance;
    }
    minDistance = atLeast(s.minDistance, 0.1f);
    // Compares with the minimum stored just above, so the range cannot invert: 0.5 against a
    // minimum of 1.1 becomes 1.1, and so does a NaN.
    maxDistance = s.maxDistance > minDistance ? s.maxDistance : minDistance;
    zoomSpeed = atLeast(s.zoomSpeed, 0.0f);
    cameraCollisionRadius = atLeast(s.cameraCollisionRadius, 0.0f);
    positionSmoothSpeed = atLeast(s.positionSmoothSpeed, 0.0f);
    rotationSmoothSpeed = atLeast(s.rotationSmoothSpeed, 0.0f);
    cameraSmoothSpeed = atLeast(s.cameraSmoothSpeed, 0.0f);
    walkSpeed = atLeast(s.walkSpeed, 0.0f);
    runSpeed = atLeast(s.runSpeed, 0.0f);
    sprintSpeed = atLeast(s.sprintSpeed, 0.0f);
    meleeHitDamage = atLeast(s.meleeHitDamage, 0.0f);
    meleeHitRadius = atLeast(s.meleeHitRadius, 0.05f);
    meleeHitForwardOffset = s.meleeHitForwardOffset;
    meleeHitUpOffset = s.meleeHitUpOffset;
    invertY = s.invertY != 0;
    requireLookButton = s.requireLookButton != 0;
    enableSprint = s.enableSprint != 0;
    driveCharacterController = s.driveCharacterController != 0;
    meleeHitTriggers = s.meleeHitTriggers != 0;
    lookButton = s.lookButton;
    meleeHitMask = std::max(s.meleeHitMask, 0);
    const auto vector = [](const float (&v)[3]) { return Math::Vector3 {v[0], v[1], v[2]}; };
    weaponGripPositionOffset = vector(s.weaponGripPositionOffset);
    weaponGripRotationOffset = vector(s.weaponGripRotationOffset);
    weaponSupportHandOffset = vector(s.weaponSupportHandOffset);
}

bool ThirdPersonController::acceptsProjectSettings(const SVThirdPersonDriverSettings& s)
{
    if (!textWithin(s.voiceRulesService, 160) || !textWithin(s.voiceProfile, 63))
        return false;
    float floats[21];
    // Copies 21 floats in a row starting at `mouseSensitivity`, so the settings struct must keep
    // them adjacent; a float added outside that run is not covered by this check.
    std::memcpy(floats, &s.mouseSensitivity, sizeof(floats));
    if (!std::all_of(std::begin(floats), std::end(floats), bounded) || s.minPitch > s.maxPitch)
        return false;
    for (uint32_t flag : {s.invertY, s.requireLookButton, s.enableSprint, s.driveCharacterController,
             s.meleeHitTriggers})
        if (flag > 1u)
            return false;
    if (s.lookButton < 0 || s.lookButton > 2)
        return false;
    for (const float* v : {s.weaponGripPositionOffset, s.weaponGripRotationOffset, s.weaponSupportHandOffset})
        if (!std::isfinite(v[0]) || !std::isfinite(v[1]) || !std::isfinite(v[2]))
            return false;
    return true;
}

} // namespace Solvarin
