// First- and third-person controller records of the native record registry.
#include "Modules/NativeSceneRecordFunctions.h"

#include "Core/DocumentValues.h"
#include "Scene/Entity.h"
#include "Gameplay/FirstPersonController.h"
#include "Gameplay/ThirdPersonController.h"
#include "Modules/GameComponent.h"
#include "Scene/Components/Camera.h"
#include "Scene/Components/CharacterController.h"
#include "Scene/SceneManager.h"

#include <algorithm>

namespace Solvarin::NativeRecords {
namespace {

using json = nlohmann::json;

// Pi / 180: 90 degrees becomes about 1.5708 radians.
constexpr float kDegreesToRadians = 0.017453292f;

// Writes [x, y, z], the array form that `loadThirdPersonController` reads back for its weapon
// offsets.
json vectorJson(const Math::Vector3& v)
{
    return json::array({v.x, v.y, v.z});
}

// Crouch weight applied at once: capsule and eye height follow without a transition.
void applyCrouch(FirstPersonController& controller, float weight)
{
    controller.restoreCrouchWeight(weight);
}

// A missing height reads as 0, and zero or negative values change nothing. Only an accepted
// height, such as 1.8, also marks the standing height as explicit, so a record without one leaves
// that flag as it was.
void applyStandingHeight(FirstPersonController& controller, const json& record)
{
    const float height = DocumentValues::readMember(record, "standingHeight", 0.0f);
    if (height > 0.0f) {
        controller.standingHeight = height;
        controller.standingHeightExplicit = true;
    }
}

// Samples the equipment's field of view and hands it to the camera in radians. In game view this
// happens once, and later calls stop after refreshing the active equipment; in other view modes
// every call samples again. With an offset of 0 and a sample of 60 degrees the camera gets about
// 1.047. Without a camera the sample is still stored and marked as taken.
void refreshFieldOfView(FirstPersonController& controller)
{
    controller.refreshActiveEquipment();
    const bool gameView = SceneManager::getInstance().getViewMode() == SceneManager::ViewMode::Game;
    if (controller.equipmentViewSampled && gameView)
        return;
    controller.sampledEquipmentFov = controller.sampleEquipmentView(false, nullptr).first;
    controller.equipmentViewSampled = true;
    if (Camera* camera = controller.camera())
        camera->setFieldOfView(
            (controller.fieldOfViewOffset + controller.sampledEquipmentFov) * kDegreesToRadians);
}

// The field's present value is the fallback, so a key missing from the record leaves the field
// alone. That lets records leave out whole groups of settings, as the save functions do. No range
// is applied, so members with limits go through `atLeast` or a clamp instead.
template<typename T> void read(const json& record, const char* key, T& field)
{
    field = DocumentValues::readMember(record, key, field);
}

// Lower bound only: -2 with a low of 0 gives 0, while 500 stays 500.
float atLeast(float value, float low)
{
    return std::max(value, low);
}

} // namespace

// Returns null when there is nothing to record. A checkpoint holds just the standing height and
// the live crouch weight. Other kinds hold the settings, less the groups that a live game
// component on the entity provides, so the record does not repeat values the module is in charge
// of.
json saveFirstPersonController(const Entity& entity, SceneRecordKind kind, bool)
{
    FirstPersonController* c = entity.getComponent<FirstPersonController>();
    if (!c)
        return nullptr;
    if (kind == SceneRecordKind::Checkpoint) {
        const GameComponent* locomotion = firstLiveGameComponent(
            entity, [](const GameComponent& game) { return game.hasFirstPersonLocomotion(); });
        // Locomotion with a checkpoint driver of its own replaces the native record;
        // `acceptFirstPersonController` asks the same question on restore.
        if (locomotion && locomotion->firstPersonLocomotionCheckpointDriver())
            return nullptr;
        return json {{"standingHeight", c->standingHeight}, {"runtimeCrouch", c->runtimeCrouch}};
    }

    // Outside checkpoints the live crouch weight is not kept: the record says 0, so a controller
    // loaded from it starts standing.
    json record = {{"runtimeCrouch", 0.0}};
    // `update` merges keys into the record, so each group below can be present or absent
    // independently of the others.
    if (!firstLiveGameComponent(
            entity, [](const GameComponent& g) { return g.hasFirstPersonLocomotion(); })) {
        record.update(json {
            {"walkSpeed", c->walkSpeed},
            {"sprintMultiplier", c->sprintMultiplier},
            {"enableSprint", c->enableSprint},
            {"enableCrouch", c->enableCrouch},
            {"crouchHeight", c->crouchHeight},
            {"crouchEyeHeight", c->crouchEyeHeight},
            {"crouchSpeed", c->crouchSpeed},
            {"crouchMovementSpeed", c->crouchMovementSpeed},
            {"crouchTransitionDuration", c->crouchTransitionDuration},
            {"standingHeight", c->standingHeight},
            {"driveCharacterController", c->driveCharacterController},
        });
    }
    if (!firstLiveGameComponent(entity, [](const GameComponent& g) { return g.hasFirstPersonView(); })) {
        record.update(json {
            {"mouseSensitivity", c->mouseSensitivity},
            {"lookInertia", c->lookInertia},
            {"invertY", c->invertY},
            {"requireLookButton", c->requireLookButton},
            {"lookButton", c->lookButton},
            {"minPitch", c->minPitch},
            {"maxPitch", c->maxPitch},
            {"eyeHeight", c->eyeHeight},
            {"useEyeHeight", c->useEyeHeight},
            {"enableViewMotion", c->enableViewMotion},
            {"viewBobAmount", c->viewBobAmount},
            {"viewBobFrequency", c->viewBobFrequency},
            {"viewSwayAmount", c->viewSwayAmount},
            {"viewBreathingAmount", c->viewBreathingAmount},
            {"armedViewMotionScale", c->armedViewMotionScale},
            {"cameraFov", c->cameraFov},
            {"armedCameraFov", c->armedCameraFov},
            {"cameraFovTransitionSpeed", c->cameraFovTransitionSpeed},
            {"characterVisualYawOffset", c->characterVisualYawOffset},
            {"cameraDepthOffset", c->cameraDepthOffset},
            {"hideLocalHead", c->hideLocalHead},
        });
    }
    // Footstep settings are left out when the project supplies its own footsteps.
    if (!c->usesProjectFootsteps()) {
        record.update(json {
            {"enableFootsteps", c->enableFootsteps},
            {"footstepEvent", c->footstepEvent},
            {"footstepVolume", c->footstepVolume},
            {"walkStepDistance", c->walkStepDistance},
            {"runStepDistance", c->runStepDistance},
        });
    }
    // Empty service names are not written. On load a missing key keeps the name the component
    // already has.
    if (!c->impactScreenService.empty())
        record["impactScreenService"] = c->impactScreenService;
    if (!c->getEquipmentSelectionService().empty())
        record["equipmentSelectionService"] = c->getEquipmentSelectionService();
    return record;
}

// Works in two ways. A checkpoint adjusts the height and crouch of a controller that already
// exists and never adds one. Any other kind adds the component if needed and lays the record over
// its current values, limiting numbers where a range applies.
void loadFirstPersonController(Entity& entity, const json& record, SceneRecordKind kind)
{
    FirstPersonController* c = entity.getComponent<FirstPersonController>();
    if (kind == SceneRecordKind::Checkpoint) {
        // Also stops the null record that the save function returns when a module handles the
        // checkpoint.
        if (!c || !record.is_object())
            return;
        // A standing height that comes from a module takes precedence over the one in the
        // checkpoint.
        if (!c->standingHeightFromModule() && record.contains("standingHeight"))
            applyStandingHeight(*c, record);
        // Applied after the standing height, because the capsule follows the weight at once. A
        // value that yields no finite float leaves the present crouch alone.
        if (const auto it = record.find("runtimeCrouch"); it != record.end())
            if (const auto crouch = DocumentValues::finiteFloat(*it))
                applyCrouch(*c, *crouch);
        return;
    }

    if (!c)
        c = entity.addComponent<FirstPersonController>();

    c->mouseSensitivity
        = atLeast(DocumentValues::readMember(record, "mouseSensitivity", c->mouseSensitivity), 0.0f);
    // Held to 0 through 0.18, so a record with 0.5 loads as 0.18.
    c->lookInertia
        = std::clamp(DocumentValues::readMember(record, "lookInertia", c->lookInertia), 0.0f, 0.18f);
    // With practically no inertia, look velocity left from an earlier setting is cleared so that
    // it cannot go on turning the view.
    if (c->lookInertia <= 0.0001f) {
        c->lookVelocityYaw = 0.0f;
        c->lookVelocityPitch = 0.0f;
    }
    read(record, "impactScreenService", c->impactScreenService);
    // Goes through the setter and getter rather than `read`, which needs direct access to a field.
    c->setEquipmentSelectionService(
        DocumentValues::readMember(record, "equipmentSelectionService", c->getEquipmentSelectionService()));
    read(record, "invertY", c->invertY);
    read(record, "requireLookButton", c->requireLookButton);
    read(record, "lookButton", c->lookButton);
    read(record, "minPitch", c->minPitch);
    read(record, "maxPitch", c->maxPitch);

    c->walkSpeed = atLeast(DocumentValues::readMember(record, "walkSpeed", c->walkSpeed), 0.0f);
    // At least 1, so sprinting is never slower than walking: 0.5 loads as 1.
    c->sprintMultiplier
        = atLeast(DocumentValues::readMember(record, "sprintMultiplier", c->sprintMultiplier), 1.0f);
    read(record, "enableSprint", c->enableSprint);
    read(record, "enableCrouch", c->enableCrouch);
    c->crouchHeight = atLeast(DocumentValues::readMember(record, "crouchHeight", c->crouchHeight), 0.2f);
    c->crouchEyeHeight
        = atLeast(DocumentValues::readMember(record, "crouchEyeHeight", c->crouchEyeHeight), 0.0f);
    c->crouchSpeed = atLeast(DocumentValues::readMember(record, "crouchSpeed", c->crouchSpeed), 0.0f);
    c->crouchMovementSpeed
        = atLeast(DocumentValues::readMember(record, "crouchMovementSpeed", c->crouchMovementSpeed), 0.1f);
    // The lower bound keeps the duration above zero: 0 becomes 0.15 and 5 becomes 1.5.
    c->crouchTransitionDuration = std::clamp(
        DocumentValues::readMember(record, "crouchTransitionDuration", c->crouchTransitionDuration), 0.15f,
        1.5f);

    if (record.contains("standingHeight"))
        applyStandingHeight(*c, record);
    // Comes after the crouch and standing heights above, so the weight is applied with this
    // record's values for them in place.
    if (const auto it = record.find("runtimeCrouch"); it != record.end())
        if (const auto crouch = DocumentValues::finiteFloat(*it))
            applyCrouch(*c, *crouch);

    c->eyeHeight = atLeast(DocumentValues::readMember(record, "eyeHeight", c->eyeHeight), 0.0f);
    read(record, "useEyeHeight", c->useEyeHeight);
    read(record, "driveCharacterController", c->driveCharacterController);
    read(record, "enableViewMotion", c->enableViewMotion);
    c->viewBobAmount = atLeast(DocumentValues::readMember(record, "viewBobAmount", c->viewBobAmount), 0.0f);
    c->viewBobFrequency
        = atLeast(DocumentValues::readMember(record, "viewBobFrequency", c->viewBobFrequency), 0.0f);
    c->viewSwayAmount
        = atLeast(DocumentValues::readMember(record, "viewSwayAmount", c->viewSwayAmount), 0.0f);
    c->viewBreathingAmount
        = atLeast(DocumentValues::readMember(record, "viewBreathingAmount", c->viewBreathingAmount), 0.0f);
    // A fraction of the normal view motion: 0 removes it while armed, 1 keeps all of it.
    c->armedViewMotionScale = std::clamp(
        DocumentValues::readMember(record, "armedViewMotionScale", c->armedViewMotionScale), 0.0f, 1.0f);

    // Both fields of view are in degrees and held to 35 through 110; `refreshFieldOfView` does the
    // conversion to radians.
    c->cameraFov = std::clamp(DocumentValues::readMember(record, "cameraFov", c->cameraFov), 35.0f, 110.0f);
    refreshFieldOfView(*c);
    c->armedCameraFov
        = std::clamp(DocumentValues::readMember(record, "armedCameraFov", c->armedCameraFov), 35.0f, 110.0f);
    // Outside game view this samples again, now with the armed value in place. In game view the
    // call above has already marked the sample as taken, so this one only refreshes the active
    // equipment.
    refreshFieldOfView(*c);

    // Never reaches zero, so the transition keeps some speed whatever the record says.
    c->cameraFovTransitionSpeed = std::clamp(
        DocumentValues::readMember(record, "cameraFovTransitionSpeed", c->cameraFovTransitionSpeed), 0.1f,
        30.0f);
    read(record, "characterVisualYawOffset", c->characterVisualYawOffset);
    // "cameraForwardPush" is the older name of the depth offset.
    const char* depthKey = record.contains("cameraDepthOffset") ? "cameraDepthOffset" : "cameraForwardPush";
    // If both names are present the newer one wins, and with neither the offset stays as it is.
    // The clamp covers both, so an old record with 1.5 loads as 1.
    c->cameraDepthOffset
        = std::clamp(DocumentValues::readMember(record, depthKey, c->cameraDepthOffset), -1.0f, 1.0f);

    read(record, "hideLocalHead", c->hideLocalHead);
    read(record, "enableFootsteps", c->enableFootsteps);
    read(record, "footstepEvent", c->footstepEvent);
    c->footstepVolume
        = std::clamp(DocumentValues::readMember(record, "footstepVolume", c->footstepVolume), 0.0f, 2.0f);
    // Step distances stay at 0.1 or more, which rules out a step of zero length.
    c->walkStepDistance
        = atLeast(DocumentValues::readMember(record, "walkStepDistance", c->walkStepDistance), 0.1f);
    c->runStepDistance
        = atLeast(DocumentValues::readMember(record, "runStepDistance", c->runStepDistance), 0.1f);
}

// Tells whether the native record should be used. Scene files always pass. Otherwise it is turned
// down only when live module locomotion has a checkpoint driver and `components` holds that
// driver's field; a checkpoint without the field still falls back to the native record.
bool acceptFirstPersonController(Entity& entity, const json& components, SceneRecordKind kind)
{
    if (kind == SceneRecordKind::SceneFile)
        return true;
    const GameComponent* locomotion = firstLiveGameComponent(
        entity, [](const GameComponent& game) { return game.hasFirstPersonLocomotion(); });
    if (!locomotion || !locomotion->firstPersonLocomotionCheckpointDriver())
        return true;
    return !locomotion->checkpointFieldIn(
        components, locomotion->getType()->firstPersonLocomotionCheckpointField.c_str());
}

// Returns the passing view effects to rest, so that bob, sway, breathing and field-of-view offset
// from before the restore do not carry on after it. Settings such as the bob amount are not
// touched.
void finishFirstPersonRestore(Entity& entity)
{
    FirstPersonController* c = entity.getComponent<FirstPersonController>();
    if (!c)
        return;
    c->viewMotionPosition = Math::Vector3();
    c->viewMotionRotation = Math::Vector3();
    c->viewBobPhase = 0.0f;
    c->viewSwayAccumulator = 0.0f;
    c->viewBreathingPhase = 0.0f;
    c->fieldOfViewOffset = 0.0f;
    c->resetHealthPresentation();
}

// ---------------------------------------------------------------------------
// Third person

json saveThirdPersonController(const Entity& entity, SceneRecordKind, bool)
{
    // The record kind is ignored: checkpoints and scene files get the same settings. A controller
    // driven by a module writes none.
    const ThirdPersonController* c = entity.getComponent<ThirdPersonController>();
    if (!c || c->isModuleDriven())
        return nullptr;
    return json {
        {"voiceRulesService", c->voiceRulesService},
        {"voiceProfile", c->voiceProfile},
        {"mouseSensitivity", c->mouseSensitivity},
        {"invertY", c->invertY},
        {"requireLookButton", c->requireLookButton},
        {"lookButton", c->lookButton},
        {"minPitch", c->minPitch},
        {"maxPitch", c->maxPitch},
        {"pivotHeight", c->pivotHeight},
        {"lookAhead", c->lookAhead},
        {"shoulderOffset", c->shoulderOffset},
        {"cameraDistance", c->cameraDistance},
        {"minDistance", c->minDistance},
        {"maxDistance", c->maxDistance},
        {"zoomSpeed", c->zoomSpeed},
        {"cameraCollisionRadius", c->cameraCollisionRadius},
        {"positionSmoothSpeed", c->positionSmoothSpeed},
        {"rotationSmoothSpeed", c->rotationSmoothSpeed},
        {"cameraSmoothSpeed", c->cameraSmoothSpeed},
        {"walkSpeed", c->walkSpeed},
        {"runSpeed", c->runSpeed},
        {"sprintSpeed", c->sprintSpeed},
        {"enableSprint", c->enableSprint},
        {"driveCharacterController", c->driveCharacterController},
        {"meleeHitDamage", c->meleeHitDamage},
        {"meleeHitRadius", c->meleeHitRadius},
        {"meleeHitForwardOffset", c->meleeHitForwardOffset},
        {"meleeHitUpOffset", c->meleeHitUpOffset},
        {"meleeHitMask", c->meleeHitMask},
        {"meleeHitTriggers", c->meleeHitTriggers},
        {"weaponGripPositionOffset", vectorJson(c->weaponGripPositionOffset)},
        {"weaponGripRotationOffset", vectorJson(c->weaponGripRotationOffset)},
        {"weaponSupportHandOffset", vectorJson(c->weaponSupportHandOffset)},
    };
}

// Treats every kind alike, adding the controller if it is missing, so unlike the first-person
// loader a checkpoint can create one here.
void loadThirdPersonController(Entity& entity, const json& record, SceneRecordKind)
{
    ThirdPersonController* c = entity.getComponent<ThirdPersonController>();
    if (!c)
        c = entity.addComponent<ThirdPersonController>();

    read(record, "voiceRulesService", c->voiceRulesService);
    read(record, "voiceProfile", c->voiceProfile);
    c->mouseSensitivity
        = atLeast(DocumentValues::readMember(record, "mouseSensitivity", c->mouseSensitivity), 0.0f);
    read(record, "invertY", c->invertY);
    read(record, "requireLookButton", c->requireLookButton);
    read(record, "lookButton", c->lookButton);
    // Limited after reading, so the button is always 0, 1 or 2; 7 becomes 2.
    c->lookButton = std::clamp(c->lookButton, 0, 2);
    // Both limits go to the setter in one call. If the record has just one of them, the other is
    // passed with its current value.
    c->setPitchLimits(DocumentValues::readMember(record, "minPitch", c->minPitch),
        DocumentValues::readMember(record, "maxPitch", c->maxPitch));
    c->pivotHeight = atLeast(DocumentValues::readMember(record, "pivotHeight", c->pivotHeight), 0.0f);
    c->lookAhead = atLeast(DocumentValues::readMember(record, "lookAhead", c->lookAhead), 0.0f);
    read(record, "shoulderOffset", c->shoulderOffset);
    c->cameraDistance
        = atLeast(DocumentValues::readMember(record, "cameraDistance", c->cameraDistance), 0.1f);
    // The target is set to the loaded distance too, so the camera has no leftover zoom to finish
    // after loading.
    c->targetDistance = c->cameraDistance;
    c->setDistanceLimits(DocumentValues::readMember(record, "minDistance", c->minDistance),
        DocumentValues::readMember(record, "maxDistance", c->maxDistance));
    c->zoomSpeed = atLeast(DocumentValues::readMember(record, "zoomSpeed", c->zoomSpeed), 0.0f);
    c->cameraCollisionRadius = atLeast(
        DocumentValues::readMember(record, "cameraCollisionRadius", c->cameraCollisionRadius), 0.0f);
    c->positionSmoothSpeed
        = atLeast(DocumentValues::readMember(record, "positionSmoothSpeed", c->positionSmoothSpeed), 0.0f);
    c->rotationSmoothSpeed
        = atLeast(DocumentValues::readMember(record, "rotationSmoothSpeed", c->rotationSmoothSpeed), 0.0f);
    c->cameraSmoothSpeed
        = atLeast(DocumentValues::readMember(record, "cameraSmoothSpeed", c->cameraSmoothSpeed), 0.0f);
    // The three speeds are absolute and limited one by one. Nothing here keeps them in rising
    // order, unlike the first-person multiplier with its minimum of 1.
    c->walkSpeed = atLeast(DocumentValues::readMember(record, "walkSpeed", c->walkSpeed), 0.0f);
    c->runSpeed = atLeast(DocumentValues::readMember(record, "runSpeed", c->runSpeed), 0.0f);
    c->sprintSpeed = atLeast(DocumentValues::readMember(record, "sprintSpeed", c->sprintSpeed), 0.0f);
    read(record, "enableSprint", c->enableSprint);
    read(record, "driveCharacterController", c->driveCharacterController);
    c->meleeHitDamage
        = atLeast(DocumentValues::readMember(record, "meleeHitDamage", c->meleeHitDamage), 0.0f);
    // The minimum of 0.05 keeps the hit volume from shrinking to a point.
    c->meleeHitRadius
        = atLeast(DocumentValues::readMember(record, "meleeHitRadius", c->meleeHitRadius), 0.05f);
    // The offsets have no lower limit, since a negative one is a valid shift the other way.
    read(record, "meleeHitForwardOffset", c->meleeHitForwardOffset);
    read(record, "meleeHitUpOffset", c->meleeHitUpOffset);
    // -1 is the all-layers mask the controller is created with; other
    // negative masks are treated as "hit nothing".
    const int32_t mask = DocumentValues::readMember(record, "meleeHitMask", c->meleeHitMask);
    // -1 stays -1, -5 becomes 0 and 6 stays 6.
    c->meleeHitMask = mask < 0 && mask != -1 ? 0 : mask;
    read(record, "meleeHitTriggers", c->meleeHitTriggers);

    // Pairs each key with a pointer to its field, so one loop body serves all three offsets.
    // Anything but an array of at least three elements is skipped: [1, 2] changes nothing, and [1,
    // 2, 3, 4] gives (1, 2, 3).
    for (auto [key, field] : {std::pair {"weaponGripPositionOffset", &c->weaponGripPositionOffset},
             std::pair {"weaponGripRotationOffset", &c->weaponGripRotationOffset},
             std::pair {"weaponSupportHandOffset", &c->weaponSupportHandOffset}}) {
        const auto it = record.find(key);
        if (it == record.end() || !it->is_array() || it->size() < 3)
            continue;
        const auto x = DocumentValues::finiteFloat((*it)[0]);
        const auto y = DocumentValues::finiteFloat((*it)[1]);
        const auto z = DocumentValues::finiteFloat((*it)[2]);
        // All or nothing: one unusable component leaves the whole vector as it was, so old and new
        // values are never mixed.
        if (x && y && z)
            *field = Math::Vector3(*x, *y, *z);
    }
}

} // namespace Solvarin::NativeRecords
