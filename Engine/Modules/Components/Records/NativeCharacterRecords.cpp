// First- and third-person controller records of the native record registry.
#include "Modules/Components/Records/NativeSceneRecordFunctions.h"

#include "Core/DocumentValues.h"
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

void applyStandingHeight(FirstPersonController& controller, const json& record)
{
    const float height = DocumentValues::readMember(record, "standingHeight", 0.0f);
    if (height > 0.0f) {
        controller.standingHeight = height;
        controller.standingHeightExplicit = true;
    }
}

template<typename T> void read(const json& record, const char* key, T& field)
{
    field = DocumentValues::readMember(record, key, field);
}

} // namespace

json saveFirstPersonController(const Entity& entity, SceneRecordKind kind, bool)
{
    FirstPersonController* c = entity.getComponent<FirstPersonController>();
    if (!c)
        return nullptr;
    if (kind == SceneRecordKind::Checkpoint) {
        const GameComponent* locomotion = firstLiveGameComponent(
            entity, [](const GameComponent& game) { return game.hasFirstPersonLocomotion(); });
        if (locomotion && locomotion->firstPersonLocomotionCheckpointDriver())
            return nullptr;
        return json {{"standingHeight", c->standingHeight}, {"runtimeCrouch", c->runtimeCrouch}};
    }

    json record = {{"runtimeCrouch", 0.0}};
    const FieldWriter write {record};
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

void loadFirstPersonController(Entity& entity, const json& record, SceneRecordKind kind)
{
    FirstPersonController* c = entity.getComponent<FirstPersonController>();
    if (kind == SceneRecordKind::Checkpoint) {
        if (!c || !record.is_object())
            return;
        if (!c->standingHeightFromModule() && record.contains("standingHeight"))
            applyStandingHeight(*c, record);
        if (const auto it = record.find("runtimeCrouch"); it != record.end())
            if (const auto crouch = DocumentValues::finiteFloat(*it))
                applyCrouch(*c, *crouch);
        return;
    }

    if (!c)
        c = entity.addComponent<FirstPersonController>();

    read(record, "impactScreenService", c->impactScreenService);
    c->setEquipmentSelectionService(
        DocumentValues::readMember(record, "equipmentSelectionService", c->getEquipmentSelectionService()));
    const ComponentFieldReader reader {record};
    // Locomotion before the crouch state, whose heights it sets.
    firstPersonLocomotionFields(*c, reader);
    firstPersonCrouchRecordFields(*c, reader);
    if (record.contains("standingHeight"))
        applyStandingHeight(*c, record);
    if (const auto it = record.find("runtimeCrouch"); it != record.end())
        if (const auto crouch = DocumentValues::finiteFloat(*it))
            applyCrouch(*c, *crouch);
    // "cameraForwardPush" is the older name of the depth offset.
    if (!record.contains("cameraDepthOffset") && record.contains("cameraForwardPush"))
        c->cameraDepthOffset = PlayerControllerFieldRules::clamped(
            DocumentValues::readMember(record, "cameraForwardPush", c->cameraDepthOffset), -1.0f, 1.0f);
    firstPersonViewFields(*c, reader);
    firstPersonFootstepFields(*c, reader);
}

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
    ThirdPersonRecordKind::fields(*c, ComponentFieldReader {record});
}

} // namespace Solvarin::Modules::Records
