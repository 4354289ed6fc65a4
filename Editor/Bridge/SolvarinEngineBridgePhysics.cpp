// The physics inspector's component dictionaries: rigid body, collider, health, character controller and
// bone attachment, with the collider's mesh fit and the bone attachment's viewport authoring. Every block
// runs on the engine queue; dictionary values of another kind than a key takes are ignored key by key.
#include "Bridge/SolvarinEngineBridge.h"

#include "Bridge/BridgeValues.h"
#include "Gameplay/Player/FirstPersonController.h"
#include "Gameplay/Damage/HealthFields.h"
#include "Gameplay/Damage/HealthAccess.h"
#include "Modules/Components/GameComponent.h"
#include "Modules/Host/ModuleHost.h"
#include "Rendering/Meshes/Mesh.h"
#include "Runtime/Engine.h"
#include "Scene/Components/Animation/BoneAttachment.h"
#include "Scene/Components/Meshes/MeshRenderer.h"
#include "Scene/Components/Meshes/SkinnedMeshRenderer.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/SceneManager.h"
#include "Scene/Transform.h"
#include "Serialization/Fields/PhysicsFields.h"
#include "Serialization/Fields/RecordFieldsJson.h"
#include "Serialization/SceneCommands.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <optional>

namespace Solvarin {

namespace {

using nlohmann::json;
using namespace SceneSerialization;

Entity* entityNamed(const std::string& uuid)
{
    Scene* scene = SceneManager::getInstance().getActiveScene();
    return scene ? SceneCommands::getEntityByUUID(scene, uuid) : nullptr;
}

template<typename T> T* componentOf(const std::string& uuid)
{
    Entity* entity = entityNamed(uuid);
    return entity ? entity->getComponent<T>() : nullptr;
}

/// The first three elements of an array of at least three numbers finite as floats.
std::optional<Math::Vector3> vectorOf(const json& value)
{
    if (!value.is_array() || value.size() < 3)
        return std::nullopt;
    float xyz[3];
    for (size_t i = 0; i < 3; ++i) {
        if (!value[i].is_number())
            return std::nullopt;
        const double number = value[i].get<double>();
        if (!std::isfinite(float(number)))
            return std::nullopt;
        xyz[i] = float(number);
    }
    return Math::Vector3(xyz[0], xyz[1], xyz[2]);
}

std::optional<float> floatOf(const json& value)
{
    if (!value.is_number() && !value.is_boolean())
        return std::nullopt;
    const float number = value.is_boolean() ? float(value.get<bool>()) : float(value.get<double>());
    return std::isfinite(number) ? std::optional<float>(number) : std::nullopt;
}

std::optional<bool> flagOf(const json& value)
{
    if (value.is_boolean())
        return value.get<bool>();
    if (value.is_number())
        return value.get<double>() != 0.0;
    return std::nullopt;
}

json vectorJson(const Math::Vector3& v)
{
    return json::array({v.x, v.y, v.z});
}

/// Applies the key when present and of the kind `read` accepts.
template<typename Read, typename Apply> void withKey(const json& info, const char* key, Read read, Apply apply)
{
    const auto it = info.find(key);
    if (it == info.end())
        return;
    if (const auto value = read(*it))
        apply(*value);
}

std::optional<std::string> textOf(const json& value)
{
    return value.is_string() ? std::optional<std::string>(value.get<std::string>()) : std::nullopt;
}

/// The rotation's Euler angles in degrees: X, then Y taken as exactly +-90 at the pole, then Z.
Math::Vector3 eulerDegrees(const Math::Quaternion& q)
{
    const float x = std::atan2(2.0f * (q.w * q.x + q.y * q.z), 1.0f - 2.0f * (q.x * q.x + q.y * q.y));
    const float sine = 2.0f * (q.w * q.y - q.x * q.z);
    const float z = std::atan2(2.0f * (q.w * q.z + q.x * q.y), 1.0f - 2.0f * (q.y * q.y + q.z * q.z));
    // A float quaternion of a quarter turn gives a sine a few steps short of 1, and near the pole it
    // resolves no finer than that anyway: those steps count as the pole.
    constexpr float kPole = 1.0f - 0x1p-22f;
    const float y = std::fabs(sine) >= kPole ? std::copysign(90.0f, sine) : std::asin(sine) * kRadiansToDegrees;
    return {x * kRadiansToDegrees, y, z * kRadiansToDegrees};
}

/// The dictionary's value as the entry takes it: booleans and numbers stand for each other, and a longer
/// array gives its first elements.
json entryValue(const FieldEntry& entry, const json& value)
{
    if (entry.kind == FieldKind::Boolean && value.is_number())
        return value.get<double>() != 0.0;
    if ((entry.kind == FieldKind::Number || entry.kind == FieldKind::Integer || entry.kind == FieldKind::Unsigned)
        && value.is_boolean())
        return int(value.get<bool>());
    if (entry.kind == FieldKind::Vector && value.is_array() && value.size() > entry.width)
        return json(value.begin(), value.begin() + entry.width);
    return value;
}

/// Applies the dictionary's keys in the field list's order; a value the field does not take is skipped.
template<typename Kind> void readDictionary(typename Kind::Component& component, const json& info)
{
    for (const FieldEntry& entry : fieldEntries<Kind>(component))
        if (const auto it = info.find(entry.name); it != info.end())
            entry.set(entryValue(entry, *it));
}

/// The entity's component of the kind as a dictionary of every field; {} without it.
template<typename Kind> json componentDictionary(const std::string& uuid)
{
    auto* component = componentOf<typename Kind::Component>(uuid);
    return component ? entriesJson(fieldEntries<Kind>(*component)) : json::object();
}

/// Writes the dictionary to the entity's component of the kind, added when missing; false without an
/// entity or a dictionary.
template<typename Kind> bool writeComponentDictionary(const std::string& uuid, const json& info)
{
    Entity* entity = info.is_object() ? entityNamed(uuid) : nullptr;
    if (!entity)
        return false;
    readDictionary<Kind>(*entity->addComponent<typename Kind::Component>(), info);
    return true;
}

/// True when the entity had one.
template<typename T> bool removeComponentOf(const std::string& uuid)
{
    Entity* entity = entityNamed(uuid);
    T* component = entity ? entity->getComponent<T>() : nullptr;
    if (!component)
        return false;
    entity->removeComponent(component);
    return true;
}

} // namespace

// The setters dirty without a step: sliders and text fields send one write per value, and a whole-scene step
// for each would bury the history. Removals are steps.
void SolvarinEngineBridge::markSceneDirty()
{
    if (m_engine)
        m_engine->markEditorSceneDirty();
}

// --- Rigid body and collider ---------------------------------------------------------------------------------

nlohmann::json SolvarinEngineBridge::getRigidbodyInfo(const std::string& uuid)
{
    return performSyncObject([&] { return componentDictionary<RigidbodyKind>(uuid); });
}

bool SolvarinEngineBridge::setRigidbodyInfo(const std::string& uuid, const nlohmann::json& info)
{
    return performSyncBool([&] {
        markSceneDirty();
        return writeComponentDictionary<RigidbodyKind>(uuid, info);
    });
}

void SolvarinEngineBridge::removeRigidbody(const std::string& uuid)
{
    performAsync([this, uuid] {
        recordSceneStep("Remove Rigidbody", [&] { return removeComponentOf<Rigidbody>(uuid); });
    });
}

nlohmann::json SolvarinEngineBridge::getColliderInfo(const std::string& uuid)
{
    return performSyncObject([&] { return componentDictionary<ColliderDictionaryKind>(uuid); });
}

bool SolvarinEngineBridge::setColliderInfo(const std::string& uuid, const nlohmann::json& info)
{
    return performSyncBool([&] {
        markSceneDirty();
        return writeComponentDictionary<ColliderDictionaryKind>(uuid, info);
    });
}

bool SolvarinEngineBridge::fitColliderToMeshBounds(const std::string& uuid)
{
    return performSyncBool([&] {
        Entity* entity = entityNamed(uuid);
        PhysicsCollider* collider = entity ? entity->getComponent<PhysicsCollider>() : nullptr;
        if (!collider)
            return false;
        // A mesh renderer without a mesh does not fall back to the skinned one.
        std::shared_ptr<Mesh> mesh;
        if (const MeshRenderer* renderer = entity->getComponent<MeshRenderer>())
            mesh = renderer->getMesh();
        else if (const SkinnedMeshRenderer* skinned = entity->getComponent<SkinnedMeshRenderer>())
            mesh = skinned->mesh;
        if (!mesh)
            return false;
        if (m_engine)
            m_engine->beginEditorSceneTransaction("Fit Collider to Mesh");
        const Math::Vector3 extent = mesh->bounds.max - mesh->bounds.min;
        collider->setCenter((mesh->bounds.min + mesh->bounds.max) * 0.5f);
        using Shape = PhysicsCollider::ShapeType;
        switch (collider->getShapeType()) {
        case Shape::Box:
        case Shape::Ramp:
            collider->setSize(extent);
            break;
        case Shape::Sphere:
            collider->setRadius(0.5f * std::max({extent.x, extent.y, extent.z}));
            break;
        case Shape::Capsule:
            collider->setHeight(extent.y);
            collider->setRadius(0.5f * std::max(extent.x, extent.z));
            break;
        default:
            break;
        }
        if (m_engine)
            m_engine->commitEditorSceneTransaction();
        return true;
    });
}

void SolvarinEngineBridge::removeCollider(const std::string& uuid)
{
    performAsync([this, uuid] {
        recordSceneStep("Remove Collider", [&] { return removeComponentOf<PhysicsCollider>(uuid); });
    });
}

// --- Health ------------------------------------------------------------------------------------------------------

nlohmann::json SolvarinEngineBridge::getHealthInfo(const std::string& uuid)
{
    // The built-in health, else a module component's health view: each read asks the module.
    return performSyncObject([&] {
        ModuleHost::ExecutionScope scope;
        Health* health = HealthAccess::direct(entityNamed(uuid));
        return health ? entriesJson(fieldEntries<HealthDictionaryKind>(*health)) : json::object();
    });
}

bool SolvarinEngineBridge::setHealthInfo(const std::string& uuid, const nlohmann::json& info)
{
    return performSyncBool([&] {
        markSceneDirty();
        Entity* entity = info.is_object() ? entityNamed(uuid) : nullptr;
        if (!entity)
            return false;
        // A module's health view takes the values as commands to its module.
        ModuleHost::ExecutionScope scope;
        Health* health = HealthAccess::direct(entity);
        if (!health)
            health = entity->addComponent<Health>();
        // A current value of 0 may destroy the entity: the scope holds that back until every key is applied.
        std::optional<Scene::IterationScope> deferred;
        if (Scene* scene = entity->getScene())
            deferred.emplace(*scene);
        // "max" before "current": the field list's order.
        readDictionary<HealthDictionaryKind>(*health, info);
        return true;
    });
}

void SolvarinEngineBridge::removeHealth(const std::string& uuid)
{
    performAsync([this, uuid] {
        recordSceneStep("Remove Health", [&] {
            Entity* entity = entityNamed(uuid);
            const Health* view = entity ? HealthAccess::direct(entity) : nullptr;
            if (!view)
                return false;
            // The component behind the view: the built-in health, or the whole module component.
            for (const auto& component : entity->getComponents()) {
                const auto* game = dynamic_cast<const GameComponent*>(component.get());
                if (component.get() == view || (game && game->healthView() == view)) {
                    entity->removeComponent(component.get());
                    return true;
                }
            }
            return false;
        });
    });
}

// --- Character controller ------------------------------------------------------------------------------------

nlohmann::json SolvarinEngineBridge::getCharacterControllerInfo(const std::string& uuid)
{
    return performSyncObject([&] { return componentDictionary<CharacterControllerKind>(uuid); });
}

bool SolvarinEngineBridge::setCharacterControllerInfo(const std::string& uuid, const nlohmann::json& info)
{
    return performSyncBool([&] {
        markSceneDirty();
        return writeComponentDictionary<CharacterControllerKind>(uuid, info);
    });
}

void SolvarinEngineBridge::removeCharacterController(const std::string& uuid)
{
    performAsync([this, uuid] {
        recordSceneStep(
            "Remove Character Controller", [&] { return removeComponentOf<CharacterController>(uuid); });
    });
}

// --- Bone attachment ---------------------------------------------------------------------------------------------

nlohmann::json SolvarinEngineBridge::getBoneAttachmentInfo(const std::string& uuid)
{
    return performSyncObject([&] {
        const BoneAttachment* bone = componentOf<BoneAttachment>(uuid);
        if (!bone)
            return json::object();
        const SkinnedMeshRenderer* source = bone->resolveSourceRenderer();
        const Entity* owner = source ? source->getEntity() : nullptr;
        return json {{"boneName", bone->boneName}, {"sourceEntityUUID", bone->sourceEntityUUID},
            {"positionOffset", vectorJson(bone->positionOffset)},
            {"rotationOffset", vectorJson(bone->rotationOffset)}, {"scaleOffset", vectorJson(bone->scaleOffset)},
            {"inheritBoneScale", bone->inheritBoneScale}, {"positionStability", bone->positionStability},
            {"rotationStability", bone->rotationStability}, {"editorAuthoring", bone->authoring},
            {"resolvedSource", owner ? owner->getName() : std::string()}};
    });
}

bool SolvarinEngineBridge::setBoneAttachmentInfo(const std::string& uuid, const nlohmann::json& info)
{
    return performSyncBool([&] {
        markSceneDirty();
        Entity* entity = info.is_object() ? entityNamed(uuid) : nullptr;
        if (!entity)
            return false;
        BoneAttachment* bone = entity->addComponent<BoneAttachment>();
        const auto text = [&](const char* key, std::string& field) {
            withKey(info, key, textOf, [&](const std::string& v) {
                field = v;
                bone->resetStabilization();
            });
        };
        // While authoring, each offset places the entity at once.
        const auto offset = [&](const char* key, Math::Vector3& field) {
            withKey(info, key, vectorOf, [&](const Math::Vector3& v) {
                field = v;
                bone->resetStabilization();
                if (bone->authoring)
                    bone->syncAttachment();
            });
        };
        const auto stability = [&](const char* key, float& field) {
            withKey(info, key, floatOf, [&](float v) {
                field = std::clamp(v, 0.0f, 1.0f);
                if (field <= 0.000001f)
                    bone->resetStabilization();
            });
        };
        text("boneName", bone->boneName);
        text("sourceEntityUUID", bone->sourceEntityUUID);
        offset("positionOffset", bone->positionOffset);
        offset("rotationOffset", bone->rotationOffset);
        offset("scaleOffset", bone->scaleOffset);
        withKey(info, "inheritBoneScale", flagOf, [&](bool v) {
            bone->inheritBoneScale = v;
            bone->resetStabilization();
        });
        stability("positionStability", bone->positionStability);
        stability("rotationStability", bone->rotationStability);
        return true;
    });
}

void SolvarinEngineBridge::removeBoneAttachment(const std::string& uuid)
{
    performAsync([this, uuid] {
        recordSceneStep("Remove Bone Attachment", [&] { return removeComponentOf<BoneAttachment>(uuid); });
    });
}

// Authoring is a session: begin keeps the offsets aside and cancel puts them back, so neither is a step;
// apply dirties without one (a step would start mid-session, with the entity already off its bone).
bool SolvarinEngineBridge::beginBoneAttachmentAuthoring(const std::string& uuid)
{
    return performSyncBool([&] {
        BoneAttachment* bone = componentOf<BoneAttachment>(uuid);
        if (!bone || !bone->getEntity() || bone->authoring)
            return false;
        bone->authoringBackupPosition = bone->positionOffset;
        bone->authoringBackupRotation = bone->rotationOffset;
        bone->authoringBackupScale = bone->scaleOffset;
        bone->authoring = true;
        if (!bone->syncAttachment()) {
            bone->authoring = false;
            return false;
        }
        return true;
    });
}

bool SolvarinEngineBridge::applyBoneAttachmentAuthoring(const std::string& uuid)
{
    return performSyncBool([&] {
        BoneAttachment* bone = componentOf<BoneAttachment>(uuid);
        Transform* transform = bone && bone->getEntity() ? bone->getEntity()->getTransform() : nullptr;
        if (!bone || !bone->authoring || !transform)
            return false;
        Math::Matrix4x4 boneWorld;
        if (!bone->resolveBoneWorld(boneWorld))
            return false; // authoring goes on
        Math::Vector3 translation;
        Math::Quaternion rotation;
        Math::Vector3 scale;
        BoneAttachment::DecomposeTRS(boneWorld.inversed() * transform->getWorldMatrix(), translation, rotation, scale);
        bone->positionOffset = translation;
        bone->rotationOffset = eulerDegrees(rotation);
        bone->scaleOffset = bone->inheritBoneScale ? scale : transform->getLocalScale();
        bone->authoring = false;
        bone->resetStabilization();
        if (!bone->syncAttachment())
            return false;
        markSceneDirty();
        return true;
    });
}

void SolvarinEngineBridge::cancelBoneAttachmentAuthoring(const std::string& uuid)
{
    performAsync([uuid] {
        BoneAttachment* bone = componentOf<BoneAttachment>(uuid);
        if (!bone || !bone->authoring)
            return;
        bone->positionOffset = bone->authoringBackupPosition;
        bone->rotationOffset = bone->authoringBackupRotation;
        bone->scaleOffset = bone->authoringBackupScale;
        bone->authoring = false;
        bone->resetStabilization();
        bone->syncAttachment();
    });
}

uint64_t SolvarinEngineBridge::getFireEventCounter()
{
    return FirstPersonController::s_FireEventCounter.load(std::memory_order_relaxed);
}

} // namespace Solvarin
