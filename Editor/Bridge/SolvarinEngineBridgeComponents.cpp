// Add Component: the synchronous adds behind the inspector's menu.
#include "Bridge/SolvarinEngineBridge.h"

#include "Bridge/GameplayBridgeParts.h"

#include "Gameplay/Player/FirstPersonController.h"
#include "Gameplay/Damage/Health.h"
#include "Gameplay/Damage/HealthAccess.h"
#include "Gameplay/Player/ThirdPersonController.h"
#include "Modules/Components/InventoryView.h"
#include "Runtime/Engine.h"
#include "Scene/Components/Audio/AudioSource.h"
#include "Scene/Components/Animation/BoneAttachment.h"
#include "Scene/Components/Physics/CharacterController.h"
#include "Scene/Components/Physics/PhysicsCollider.h"
#include "Scene/Components/Physics/Rigidbody.h"
#include "Scene/Components/Effects/VolumeEffect.h"
#include "Scene/Entity.h"
#include "Scene/SceneManager.h"
#include "Serialization/SceneCommands.h"

namespace Solvarin {

namespace {

/// Runs `add` on the engine queue with the entity of the active scene, as one "Add <component>" step; false
/// without a scene or entity.
template<typename Add>
bool withEntity(SolvarinEngineBridge& bridge, const std::string& uuid, const std::string& component, Add add)
{
    // The scene and entity are looked up inside the block, so the pointers are used on the queue
    // where they were found. Capturing by reference is sound because the call waits for the
    // answer.
    return bridge.performSyncBool([&] {
        Scene* scene = SceneManager::getInstance().getActiveScene();
        Entity* entity = scene ? SceneCommands::getEntityByUUID(scene, uuid) : nullptr;
        // A missing entity is answered before recordSceneStep is reached, so a stale uuid opens no
        // step. For "Rigidbody" the step is named "Add Rigidbody".
        return entity ? bridge.recordSceneStep("Add " + component, [&] { return add(*entity); }) : false;
    });
}

/// Adds a T in its default state unless the entity has one; true.
template<typename T>
bool addBuiltIn(SolvarinEngineBridge& bridge, const std::string& uuid, const std::string& component)
{
    // The component type is fixed at compile time and the text serves just the step's name. A null
    // pointer from addComponent is reported as false.
    return withEntity(
        bridge, uuid, component, [](Entity& entity) { return entity.addComponent<T>() != nullptr; });
}

} // namespace

bool SolvarinEngineBridge::addRigidbody(const std::string& uuid)
{
    return addBuiltIn<Rigidbody>(*this, uuid, "Rigidbody");
}

bool SolvarinEngineBridge::addCollider(const std::string& uuid)
{
    // The step reads "Add Collider", the menu's word, though the component type is
    // PhysicsCollider.
    return addBuiltIn<PhysicsCollider>(*this, uuid, "Collider");
}

bool SolvarinEngineBridge::addHealth(const std::string& uuid)
{
    // Health a module component provides counts: no built-in one is added beside it.
    return withEntity(*this, uuid, "Health", [](Entity& entity) {
        // The order counts: when direct finds health on the entity, the || stops there,
        // addComponent never runs and the answer is true.
        return HealthAccess::direct(&entity) || entity.addComponent<Health>() != nullptr;
    });
}

bool SolvarinEngineBridge::addDoor(const std::string& uuid)
{
    // The door, inventory, interaction and player controller adds leave the choice of component to
    // GameplayBridgeParts and return its answer as it is. withEntity still supplies the entity
    // lookup and the undo step around them.
    return withEntity(*this, uuid, "Door", [](Entity& entity) { return GameplayBridgeParts::addDoor(entity); });
}

bool SolvarinEngineBridge::addInventory(const std::string& uuid)
{
    return withEntity(
        *this, uuid, "Inventory", [](Entity& entity) { return GameplayBridgeParts::addInventory(entity); });
}

bool SolvarinEngineBridge::addInteractionController(const std::string& uuid)
{
    return withEntity(*this, uuid, "Interaction Controller",
        [](Entity& entity) { return GameplayBridgeParts::addInteraction(entity); });
}

bool SolvarinEngineBridge::addCharacterController(const std::string& uuid)
{
    // The text may hold spaces because it is not used to find the type: this step is named "Add
    // Character Controller".
    return addBuiltIn<CharacterController>(*this, uuid, "Character Controller");
}

bool SolvarinEngineBridge::addFirstPersonController(const std::string& uuid)
{
    return withEntity(*this, uuid, "First Person Controller",
        [](Entity& entity) { return GameplayBridgeParts::addFirstPerson(entity); });
}

bool SolvarinEngineBridge::addThirdPersonController(const std::string& uuid)
{
    return withEntity(*this, uuid, "Third Person Controller",
        [](Entity& entity) { return GameplayBridgeParts::addThirdPerson(entity); });
}

bool SolvarinEngineBridge::addBoneAttachment(const std::string& uuid)
{
    return addBuiltIn<BoneAttachment>(*this, uuid, "Bone Attachment");
}

bool SolvarinEngineBridge::addAudioSource(const std::string& uuid)
{
    return addBuiltIn<AudioSource>(*this, uuid, "Audio Source");
}

bool SolvarinEngineBridge::addVolumeEffect(const std::string& uuid)
{
    return withEntity(*this, uuid, "Volume Effect", [](Entity& entity) {
        // The pointer from addComponent is not looked at. The answer is true whenever the entity
        // was found, and false comes just from withEntity when the scene or entity is missing.
        entity.addComponent<VolumeEffect>();
        return true;
    });
}

} // namespace Solvarin
