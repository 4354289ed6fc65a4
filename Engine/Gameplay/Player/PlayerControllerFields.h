#pragma once

// Field lists of the first-person, third-person and enemy controllers, in the serializer's field-list
// pattern: the scene records and the editor's controller dictionaries read and write through them. The
// first-person settings come in three groups because a project's view and locomotion drivers each take one
// group over; footsteps always stay with the built-in controller.

#include "Gameplay/Creatures/EnemyController.h"
#include "Gameplay/Player/FirstPersonController.h"
#include "Gameplay/Player/ThirdPersonController.h"
#include "Scene/Components/Cameras/Camera.h"
#include "Scene/SceneManager.h"

#include <algorithm>
#include <cstdint>

namespace Solvarin {

namespace PlayerControllerFieldRules {

inline float atLeast(float value, float floor)
{
    return value >= floor ? value : floor;
}

/// NaN keeps the low end, as `std::clamp` of a NaN would not.
inline float clamped(float value, float low, float high)
{
    return value >= low ? std::min(value, high) : low;
}

/// Re-samples the equipment view after a field-of-view change, so a controller with a camera shows the new
/// angle at once in the scene view; in the game view a sampled controller applies it itself.
inline void refreshFieldOfView(FirstPersonController& c)
{
    constexpr float kDegreesToRadians = 0.017453292f;
    c.refreshActiveEquipment();
    const bool gameView = SceneManager::getInstance().getViewMode() == SceneManager::ViewMode::Game;
    if (c.equipmentViewSampled && gameView)
        return;
    c.sampledEquipmentFov = c.sampleEquipmentView(false, nullptr).first;
    c.equipmentViewSampled = true;
    if (Camera* camera = c.camera())
        camera->setFieldOfView((c.fieldOfViewOffset + c.sampledEquipmentFov) * kDegreesToRadians);
}

} // namespace PlayerControllerFieldRules

/// The view settings a view driver takes over, in the order a write applies them.
template<typename S, typename V> void firstPersonViewFields(S& c, V&& visit)
{
    visit("mouseSensitivity", c.mouseSensitivity, [&c](auto v) { c.mouseSensitivity = PlayerControllerFieldRules::atLeast(v, 0.0f); });
    visit("lookInertia", c.lookInertia, [&c](auto v) {
        c.lookInertia = PlayerControllerFieldRules::clamped(v, 0.0f, 0.18f);
        if (c.lookInertia <= 0.0001f) {
            c.lookVelocityYaw = 0.0f;
            c.lookVelocityPitch = 0.0f;
        }
    });
    visit("invertY", c.invertY);
    visit("requireLookButton", c.requireLookButton);
    visit("lookButton", c.lookButton);
    visit("minPitch", c.minPitch);
    visit("maxPitch", c.maxPitch);
    visit("eyeHeight", c.eyeHeight, [&c](auto v) { c.eyeHeight = PlayerControllerFieldRules::atLeast(v, 0.0f); });
    visit("useEyeHeight", c.useEyeHeight);
    visit("enableViewMotion", c.enableViewMotion);
    visit("viewBobAmount", c.viewBobAmount, [&c](auto v) { c.viewBobAmount = PlayerControllerFieldRules::atLeast(v, 0.0f); });
    visit("viewBobFrequency", c.viewBobFrequency, [&c](auto v) { c.viewBobFrequency = PlayerControllerFieldRules::atLeast(v, 0.0f); });
    visit("viewSwayAmount", c.viewSwayAmount, [&c](auto v) { c.viewSwayAmount = PlayerControllerFieldRules::atLeast(v, 0.0f); });
    visit("viewBreathingAmount", c.viewBreathingAmount,
        [&c](auto v) { c.viewBreathingAmount = PlayerControllerFieldRules::atLeast(v, 0.0f); });
    visit("armedViewMotionScale", c.armedViewMotionScale,
        [&c](auto v) { c.armedViewMotionScale = PlayerControllerFieldRules::clamped(v, 0.0f, 1.0f); });
    visit("cameraFov", c.cameraFov, [&c](auto v) {
        c.cameraFov = PlayerControllerFieldRules::clamped(v, 35.0f, 110.0f);
        PlayerControllerFieldRules::refreshFieldOfView(c);
    });
    visit("armedCameraFov", c.armedCameraFov, [&c](auto v) {
        c.armedCameraFov = PlayerControllerFieldRules::clamped(v, 35.0f, 110.0f);
        PlayerControllerFieldRules::refreshFieldOfView(c);
    });
    visit("cameraFovTransitionSpeed", c.cameraFovTransitionSpeed,
        [&c](auto v) { c.cameraFovTransitionSpeed = PlayerControllerFieldRules::clamped(v, 0.1f, 30.0f); });
    visit("characterVisualYawOffset", c.characterVisualYawOffset);
    visit("hideLocalHead", c.hideLocalHead);
    // Older records and dictionaries name it "cameraForwardPush"; their readers map that key first.
    visit("cameraDepthOffset", c.cameraDepthOffset,
        [&c](auto v) { c.cameraDepthOffset = PlayerControllerFieldRules::clamped(v, -1.0f, 1.0f); });
}

/// The locomotion settings a locomotion driver takes over (the built-in controller's part of them).
template<typename S, typename V> void firstPersonLocomotionFields(S& c, V&& visit)
{
    visit("walkSpeed", c.walkSpeed, [&c](auto v) { c.walkSpeed = PlayerControllerFieldRules::atLeast(v, 0.0f); });
    visit("sprintMultiplier", c.sprintMultiplier, [&c](auto v) { c.sprintMultiplier = PlayerControllerFieldRules::atLeast(v, 1.0f); });
    visit("enableSprint", c.enableSprint);
    visit("enableCrouch", c.enableCrouch);
    visit("crouchHeight", c.crouchHeight, [&c](auto v) { c.crouchHeight = PlayerControllerFieldRules::atLeast(v, 0.2f); });
    visit("crouchEyeHeight", c.crouchEyeHeight, [&c](auto v) { c.crouchEyeHeight = PlayerControllerFieldRules::atLeast(v, 0.0f); });
    visit("crouchSpeed", c.crouchSpeed, [&c](auto v) { c.crouchSpeed = PlayerControllerFieldRules::atLeast(v, 0.0f); });
    visit("driveCharacterController", c.driveCharacterController);
}

/// The locomotion settings only the scene record carries beside the group above.
template<typename S, typename V> void firstPersonCrouchRecordFields(S& c, V&& visit)
{
    visit("crouchMovementSpeed", c.crouchMovementSpeed,
        [&c](auto v) { c.crouchMovementSpeed = PlayerControllerFieldRules::atLeast(v, 0.1f); });
    visit("crouchTransitionDuration", c.crouchTransitionDuration,
        [&c](auto v) { c.crouchTransitionDuration = PlayerControllerFieldRules::clamped(v, 0.15f, 1.5f); });
}

/// The footstep settings, always the built-in controller's.
template<typename S, typename V> void firstPersonFootstepFields(S& c, V&& visit)
{
    visit("enableFootsteps", c.enableFootsteps);
    visit("footstepEvent", c.footstepEvent);
    visit("footstepVolume", c.footstepVolume, [&c](auto v) { c.footstepVolume = PlayerControllerFieldRules::clamped(v, 0.0f, 2.0f); });
    visit("walkStepDistance", c.walkStepDistance, [&c](auto v) { c.walkStepDistance = PlayerControllerFieldRules::atLeast(v, 0.1f); });
    visit("runStepDistance", c.runStepDistance, [&c](auto v) { c.runStepDistance = PlayerControllerFieldRules::atLeast(v, 0.1f); });
}

/// The editor's first-person dictionary: the three groups' 34 keys.
struct FirstPersonDictionaryKind {
    using Component = FirstPersonController;
    static constexpr const char* key = "FirstPersonController";
    template<typename S, typename V> static void fields(S& s, V&& visit)
    {
        firstPersonViewFields(s, visit);
        firstPersonLocomotionFields(s, visit);
        firstPersonFootstepFields(s, visit);
    }
};

/// The two forms of the third-person settings: the editor's dictionary and the scene record.
enum class ThirdPersonFieldForm { Dictionary, Record };

/// The third-person settings and the rules for storing them. Both forms floor the same values and apply
/// the distance pair together; the record also lists the voice services first, keeps the look button within
/// 0 to 2, orders the pitch limits and keeps the melee mask in its signed form, while the dictionary carries
/// the mask as an unsigned 32-bit number, so every bit survives a read and a write back. The setters return
/// void and every statement in them depends on the value, so a writer over a const controller never
/// compiles their bodies.
template<ThirdPersonFieldForm Form, typename S, typename V> void thirdPersonFields(S& c, V&& visit)
{
    constexpr bool record = Form == ThirdPersonFieldForm::Record;
    const auto floored = [&](const char* key, auto& field, float floor) {
        visit(key, field,
            [&field, floor](auto v) -> void { field = PlayerControllerFieldRules::atLeast(v, floor); });
    };
    if constexpr (record) {
        visit("voiceRulesService", c.voiceRulesService);
        visit("voiceProfile", c.voiceProfile);
    }
    floored("mouseSensitivity", c.mouseSensitivity, 0.0f);
    visit("invertY", c.invertY);
    visit("requireLookButton", c.requireLookButton);
    if constexpr (record) {
        visit("lookButton", c.lookButton, [&c](auto v) -> void { c.lookButton = std::clamp<int32_t>(v, 0, 2); });
        visit("minPitch", c.minPitch);
        visit("maxPitch", c.maxPitch, [&c](auto v) -> void { c.setPitchLimits(c.minPitch, v); });
    } else {
        visit("lookButton", c.lookButton);
        visit("minPitch", c.minPitch);
        visit("maxPitch", c.maxPitch);
    }
    floored("pivotHeight", c.pivotHeight, 0.0f);
    floored("lookAhead", c.lookAhead, 0.0f);
    visit("shoulderOffset", c.shoulderOffset);
    // The orbit eases toward the target distance: it follows at once.
    visit("cameraDistance", c.cameraDistance, [&c](auto v) -> void {
        c.targetDistance = c.cameraDistance = PlayerControllerFieldRules::atLeast(v, 0.1f);
    });
    floored("minDistance", c.minDistance, 0.1f);
    visit("maxDistance", c.maxDistance,
        [&c](auto v) -> void { c.maxDistance = PlayerControllerFieldRules::atLeast(v, c.minDistance); });
    floored("zoomSpeed", c.zoomSpeed, 0.0f);
    floored("cameraCollisionRadius", c.cameraCollisionRadius, 0.0f);
    floored("positionSmoothSpeed", c.positionSmoothSpeed, 0.0f);
    floored("rotationSmoothSpeed", c.rotationSmoothSpeed, 0.0f);
    floored("cameraSmoothSpeed", c.cameraSmoothSpeed, 0.0f);
    floored("walkSpeed", c.walkSpeed, 0.0f);
    floored("runSpeed", c.runSpeed, 0.0f);
    floored("sprintSpeed", c.sprintSpeed, 0.0f);
    visit("enableSprint", c.enableSprint);
    visit("driveCharacterController", c.driveCharacterController);
    floored("meleeHitDamage", c.meleeHitDamage, 0.0f);
    floored("meleeHitRadius", c.meleeHitRadius, 0.05f);
    visit("meleeHitForwardOffset", c.meleeHitForwardOffset);
    visit("meleeHitUpOffset", c.meleeHitUpOffset);
    if constexpr (record)
        // -1 is the all-layers mask the controller is created with; other negative masks hit nothing.
        visit("meleeHitMask", c.meleeHitMask,
            [&c](auto v) -> void { c.meleeHitMask = v < 0 && v != -1 ? 0 : v; });
    else
        visit("meleeHitMask", uint32_t(c.meleeHitMask), [&c](uint32_t v) { c.meleeHitMask = int32_t(v); });
    visit("meleeHitTriggers", c.meleeHitTriggers);
    visit("weaponGripPositionOffset", c.weaponGripPositionOffset);
    visit("weaponGripRotationOffset", c.weaponGripRotationOffset);
    visit("weaponSupportHandOffset", c.weaponSupportHandOffset);
}

/// The editor's third-person dictionary: 31 keys.
struct ThirdPersonDictionaryKind {
    using Component = ThirdPersonController;
    static constexpr const char* key = "ThirdPersonController";
    template<typename S, typename V> static void fields(S& s, V&& visit)
    {
        thirdPersonFields<ThirdPersonFieldForm::Dictionary>(s, visit);
    }
};

/// The third-person record as the scene file lists it.
struct ThirdPersonRecordKind {
    using Component = ThirdPersonController;
    static constexpr const char* key = "ThirdPersonController";
    template<typename S, typename V> static void fields(S& s, V&& visit)
    {
        thirdPersonFields<ThirdPersonFieldForm::Record>(s, visit);
    }
};

/// The editor's enemy dictionary: 15 keys of the creature's settings, in the order a write applies them
/// (the lose range after the detection range it may not fall below).
struct EnemyDictionaryKind {
    using Component = EnemyController;
    static constexpr const char* key = "EnemyController";
    template<typename S, typename V> static void fields(S& e, V&& visit)
    {
            auto& s = e.driverSettings;
        const auto floored = [&](const char* key, auto& field, float floor) {
            visit(key, field, [&field, floor](auto v) { field = PlayerControllerFieldRules::atLeast(v, floor); });
        };
        floored("detectionRange", s.detectionRange, 0.5f);
        visit("loseRange", s.loseRange, [&s](auto v) { s.loseRange = PlayerControllerFieldRules::atLeast(v, s.detectionRange); });
        floored("attackRange", s.attackRange, 0.1f);
        floored("chaseSpeed", s.chaseSpeed, 0.0f);
        visit("useSlowLocomotion", s.useSlowLocomotion);
        floored("rotationSmoothSpeed", s.rotationSmoothSpeed, 0.0f);
        floored("attackCooldown", s.attackCooldown, 0.0f);
        floored("attackDamage", s.attackDamage, 0.0f);
        floored("attackHitRadius", s.attackHitRadius, 0.05f);
        visit("attackForwardOffset", s.attackForwardOffset);
        visit("attackUpOffset", s.attackUpOffset);
        visit("attackMask", s.attackMask);
        visit("attackHitTriggers", s.attackHitTriggers);
        floored("deathDespawnDelay", s.deathDespawnDelay, 0.0f);
        visit("debugLogging", s.debugLogging);
    }
};

} // namespace Solvarin
