// First- and third-person controller records of the native record registry.
#include "Modules/Components/Records/NativeSceneRecordFunctions.h"

#include "Core/Json/DocumentValues.h"
#include "Scene/Entity.h"
#include "Gameplay/Player/FirstPersonController.h"
#include "Gameplay/Player/PlayerControllerFields.h"
#include "Gameplay/Player/ThirdPersonController.h"
#include "Modules/Components/GameComponent.h"
#include "Scene/Components/Cameras/Camera.h"
#include "Scene/Components/Physics/CharacterController.h"
#include "Scene/SceneManager.h"
#include "Serialization/Fields/RecordFields.h"

#include <algorithm>
#include <initializer_list>
#include <string_view>
#include <utility>

namespace Solvarin::Modules::Records {
namespace {

using json = nlohmann::json;

using SceneSerialization::ComponentFieldReader;
using SceneSerialization::FieldWriter;

// Crouch weight applied at once: capsule and eye height follow without a transition.
void applyCrouch(FirstPersonController& controller, float weight)
{
    controller.restoreCrouchWeight(weight);
}

// A missing, zero or negative height changes nothing, and the explicit flag stays as it was. A
// height of 1.8 sets both.
void applyStandingHeight(FirstPersonController& controller, const json& record)
{
    const float height = DocumentValues::readMember(record, "standingHeight", 0.0f);
    if (height > 0.0f) {
        controller.standingHeight = height;
        controller.standingHeightExplicit = true;
    }
}

// The field's current value is the fallback, so a missing key keeps what the controller already
// has.
template<typename T> void read(const json& record, const char* key, T& field)
{
    field = DocumentValues::readMember(record, key, field);
}

// Hands the record reader only the field of one key, with that field's bound.
struct OneKeyReader {
    const ComponentFieldReader& reader;
    std::string_view key;
    template<typename... Args> void operator()(const char* name, Args&&... args) const
    {
        // The field functions offer all their fields on each pass; names other than the wanted key
        // are dropped here.
        if (key == name)
            reader(name, std::forward<Args>(args)...);
    }
};

// Keys are read one at a time in the record's reading order, so a type error leaves every value read
// before it applied, whichever group the editor lists it in.
void readKeys(FirstPersonController& c, const ComponentFieldReader& reader,
    std::initializer_list<std::string_view> keys)
{
    // For "walkSpeed" all four groups are visited, but only the field of that name reaches the
    // reader. A key that no group offers is silently passed over, so a misspelled name in a list
    // loses that value.
    for (const std::string_view key : keys) {
        const OneKeyReader visit {reader, key};
        firstPersonViewFields(c, visit);
        firstPersonLocomotionFields(c, visit);
        firstPersonCrouchRecordFields(c, visit);
        firstPersonFootstepFields(c, visit);
    }
}

} // namespace

// Gives null when there is no controller. Scene files get the full settings, checkpoints just the
// standing height and the live crouch weight.
json saveFirstPersonController(const Entity& entity, SceneRecordKind kind, bool)
{
    FirstPersonController* c = entity.getComponent<FirstPersonController>();
    if (!c)
        return nullptr;
    if (kind == SceneRecordKind::Checkpoint) {
        const GameComponent* locomotion = firstLiveGameComponent(
            entity, [](const GameComponent& game) { return game.hasFirstPersonLocomotion(); });
        // A locomotion component that drives the checkpoint itself replaces this record;
        // `acceptFirstPersonController` applies the same test when loading.
        if (locomotion && locomotion->firstPersonLocomotionCheckpointDriver())
            return nullptr;
        return json {{"standingHeight", c->standingHeight}, {"runtimeCrouch", c->runtimeCrouch}};
    }

    // The crouch weight is stored as 0 whatever its live value, so a controller saved at 0.7 loads
    // standing.
    json record = {{"runtimeCrouch", 0.0}};
    const FieldWriter write {record};
    // Settings that a live module component provides are left out, group by group: locomotion,
    // view and footsteps are tested separately. On load the missing keys leave the controller's
    // values alone.
    if (!firstLiveGameComponent(
            entity, [](const GameComponent& g) { return g.hasFirstPersonLocomotion(); })) {
        firstPersonLocomotionFields(*c, write);
        firstPersonCrouchRecordFields(*c, write);
        write("standingHeight", c->standingHeight);
    }
    if (!firstLiveGameComponent(entity, [](const GameComponent& g) { return g.hasFirstPersonView(); }))
        firstPersonViewFields(*c, write);
    if (!c->usesProjectFootsteps())
        firstPersonFootstepFields(*c, write);
    if (!c->impactScreenService.empty())
        record["impactScreenService"] = c->impactScreenService;
    if (!c->getEquipmentSelectionService().empty())
        record["equipmentSelectionService"] = c->getEquipmentSelectionService();
    return record;
}

// A checkpoint only adjusts a controller that already exists, while a scene record adds one when
// the entity has none.
void loadFirstPersonController(Entity& entity, const json& record, SceneRecordKind kind)
{
    FirstPersonController* c = entity.getComponent<FirstPersonController>();
    if (kind == SceneRecordKind::Checkpoint) {
        if (!c || !record.is_object())
            return;
        // A standing height supplied by the module takes precedence over the one in the
        // checkpoint.
        if (!c->standingHeightFromModule() && record.contains("standingHeight"))
            applyStandingHeight(*c, record);
        if (const auto it = record.find("runtimeCrouch"); it != record.end())
            if (const auto crouch = DocumentValues::finiteFloat(*it))
                applyCrouch(*c, *crouch);
        return;
    }

    if (!c)
        c = entity.addComponent<FirstPersonController>();

    const ComponentFieldReader reader {record};
    readKeys(*c, reader, {"mouseSensitivity", "lookInertia"});
    read(record, "impactScreenService", c->impactScreenService);
    // Goes through the setter, with the present service as the fallback, so a record without the
    // key sets the same name again.
    c->setEquipmentSelectionService(
        DocumentValues::readMember(record, "equipmentSelectionService", c->getEquipmentSelectionService()));
    readKeys(*c, reader, {"invertY", "requireLookButton", "lookButton", "minPitch", "maxPitch"});
    // Locomotion before the crouch state, whose heights it sets.
    readKeys(*c, reader,
        {"walkSpeed", "sprintMultiplier", "enableSprint", "enableCrouch", "crouchHeight", "crouchEyeHeight",
            "crouchSpeed", "crouchMovementSpeed", "crouchTransitionDuration"});
    // The standing height also has to be in place before the crouch weight below is applied, since
    // capsule and eye height follow from that weight at once.
    if (record.contains("standingHeight"))
        applyStandingHeight(*c, record);
    if (const auto it = record.find("runtimeCrouch"); it != record.end())
        if (const auto crouch = DocumentValues::finiteFloat(*it))
            applyCrouch(*c, *crouch);
    readKeys(*c, reader,
        {"eyeHeight", "useEyeHeight", "driveCharacterController", "enableViewMotion", "viewBobAmount",
            "viewBobFrequency", "viewSwayAmount", "viewBreathingAmount", "armedViewMotionScale", "cameraFov",
            "armedCameraFov", "cameraFovTransitionSpeed", "characterVisualYawOffset"});
    // "cameraForwardPush" is the older name of the depth offset.
    if (!record.contains("cameraDepthOffset") && record.contains("cameraForwardPush"))
        c->cameraDepthOffset = PlayerControllerFieldRules::clamped(
            DocumentValues::readMember(record, "cameraForwardPush", c->cameraDepthOffset), -1.0f, 1.0f);
    else
        readKeys(*c, reader, {"cameraDepthOffset"});
    readKeys(*c, reader,
        {"hideLocalHead", "enableFootsteps", "footstepEvent", "footstepVolume", "walkStepDistance",
            "runStepDistance"});
}

// Decides whether the engine's own record may be loaded. A scene file's always is. A checkpoint's
// is refused only when a live locomotion component drives the checkpoint and its field is found in
// `components`, so the two do not both restore the same state. If that field is absent, the engine
// record is still used.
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

// Clears the view motion that accumulates during play, so bob, sway and breathing start from zero
// after a restore instead of continuing from the earlier phase.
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
    const ThirdPersonController* c = entity.getComponent<ThirdPersonController>();
    if (!c || c->isModuleDriven())
        return nullptr;
    json record = json::object();
    ThirdPersonRecordKind::fields(*c, FieldWriter {record});
    return record;
}

void loadThirdPersonController(Entity& entity, const json& record, SceneRecordKind)
{
    ThirdPersonController* c = entity.getComponent<ThirdPersonController>();
    if (!c)
        c = entity.addComponent<ThirdPersonController>();
    // Loading and saving walk the same field list with a different visitor, so a field added to
    // that list is both written and read. Unlike the first-person loader, this one adds a missing
    // controller for a checkpoint too.
    ThirdPersonRecordKind::fields(*c, ComponentFieldReader {record});
}

} // namespace Solvarin::Modules::Records
