// Scene editing through the bridge: entities, selection, hierarchy, transforms, viewport mouse, gizmos,
// history, the recovery snapshot and the scene camera. Every block runs on the engine queue.
#include "Bridge/SolvarinEngineBridge.h"

#include "Assets/AssetImportSettings.h"
#include "Bridge/BridgeValues.h"
#include "Host/ActiveScene.h"
#include "Host/AppleEngineHost.h"
#include "Rendering/Lightmaps/StaticLightingStage.h"
#include "Rendering/Renderer.h"
#include "Runtime/Engine.h"
#include "Scene/Components/Animation/Animator.h"
#include "Scene/Components/Cameras/Camera.h"
#include "Scene/Components/Cameras/CameraController.h"
#include "Scene/Components/Physics/PhysicsCollider.h"
#include "Scene/Components/Meshes/SkinnedMeshRenderer.h"
#include "Scene/Components/Visibility/VisibilityCell.h"
#include "Scene/Components/Visibility/VisibilityPortal.h"
#include "Scene/Entity.h"
#include "Scene/GizmoSystem.h"
#include "Scene/NavigationDoor.h"
#include "Scene/Scene.h"
#include "Scene/SceneManager.h"
#include "Scene/SelectionSystem.h"
#include "Scene/Transform.h"
#include "Serialization/SceneCommands.h"
#include "Serialization/SceneSerializer.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string_view>

namespace Solvarin {

namespace {

// Pi / 180. Angles cross the bridge in degrees, while the Transform's Euler angles are in radians.
constexpr float kDegreesToRadians = 0.017453292f;
// Reported by getCameraMoveSpeed when the scene camera has no controller to ask.
constexpr float kDefaultCameraMoveSpeed = 5.0f;

// Folds no scene, an empty uuid, an unknown entity and an entity without a transform into one
// null, so the getters need a single check. Call it on the engine queue and don't keep the pointer
// past the block.
Transform* transformOf(Scene* scene, const std::string& uuid)
{
    if (!scene || uuid.empty())
        return nullptr;
    Entity* entity = SceneCommands::getEntityByUUID(scene, uuid);
    return entity ? entity->getTransform() : nullptr;
}

// Used before an edit is queued, so that a NaN or infinity from a text field never reaches a
// transform.
bool allFinite(float x, float y, float z)
{
    return std::isfinite(x) && std::isfinite(y) && std::isfinite(z);
}

// Returns a reference into v, so `axisOf(v, 1) += d` changes v.y in place. Each axis other than 0
// and 1 falls to z, so callers must check the range first, as applyTransformDelta does.
float& axisOf(Math::Vector3& v, int32_t axis)
{
    return axis == 0 ? v.x : axis == 1 ? v.y : v.z;
}

/// True when one of the entity's doors takes part in navigation now.
bool hasAvailableDoor(Entity* entity)
{
    // Walks all components and tests each with dynamic_cast, so a class derived from
    // NavigationDoor is found as well, and a door that is unavailable does not hide a later one
    // that is available.
    for (const auto& component : entity->getComponents()) {
        const auto* door = dynamic_cast<const NavigationDoor*>(component.get());
        if (door && door->navigationAvailable())
            return true;
    }
    return false;
}

} // namespace

// --- Creation, import, deletion, duplication ---------------------------------------------------------------

// No step: a new scene replaces the document, and its history starts over (the editor asks to save first).
bool SolvarinEngineBridge::newSceneNamed(const std::optional<std::string>& name)
{
    return performSyncBool([&] {
        // Play mode ends first, so the stroke and the preview are finished in the edited scene.
        SceneManager& manager = SceneManager::getInstance();
        if (manager.isPlaying())
            manager.exitPlayMode();
        finishTerrainWork();
        // The selection hands out Entity pointers, so it is emptied before destroyAllScenes takes
        // those entities away. In the other order it could name entities that no longer exist.
        SelectionSystem::clearSelection();
        manager.destroyAllScenes();
        // An absent name and an empty one both give "Untitled".
        const std::string sceneName = name && !name->empty() ? *name : std::string("Untitled");
        Scene* scene = manager.createScene(sceneName);
        // The history is reset last, once the new scene is in place, so undo cannot step back into
        // the scene that was just destroyed.
        if (m_engine)
            m_engine->resetEditorHistory();
        return scene != nullptr;
    });
}

// Shared body of the create commands below. It returns at once, before the entity exists. label
// and name are kept as bare pointers until the block runs, so they must outlive the call: pass
// string literals, not the c_str() of a temporary.
void SolvarinEngineBridge::createPrimitive(
    const char* label, const char* name, Entity* (*command)(Scene*, const std::string&))
{
    performAsync([this, label, name, command] {
        Scene* scene = activeScene();
        if (!scene)
            return;
        // The transaction has to open before the command runs and close with the entity it made,
        // so that the creation is one undo step. Without an engine the entity is still created,
        // just not recorded.
        if (m_engine)
            m_engine->beginEditorEntityCreateTransaction(label);
        Entity* entity = command(scene, name);
        if (m_engine)
            m_engine->commitEditorEntityCreateTransaction({entity});
    });
}

// Each of these commands pairs an undo label and an entity name with the SceneCommands function
// that builds the entity. A new primitive needs just such a line, as queueing, the scene check and
// the undo step are in createPrimitive.
void SolvarinEngineBridge::createCube() { createPrimitive("Create Cube", "Cube", &SceneCommands::createCube); }
void SolvarinEngineBridge::createSphere()
{
    createPrimitive("Create Sphere", "Sphere", &SceneCommands::createSphere);
}
void SolvarinEngineBridge::createPlane() { createPrimitive("Create Plane", "Plane", &SceneCommands::createPlane); }
void SolvarinEngineBridge::createCylinder()
{
    createPrimitive("Create Cylinder", "Cylinder", &SceneCommands::createCylinder);
}
void SolvarinEngineBridge::createCone() { createPrimitive("Create Cone", "Cone", &SceneCommands::createCone); }
void SolvarinEngineBridge::createTorus() { createPrimitive("Create Torus", "Torus", &SceneCommands::createTorus); }
void SolvarinEngineBridge::createCapsule()
{
    createPrimitive("Create Capsule", "Capsule", &SceneCommands::createCapsule);
}
void SolvarinEngineBridge::createDirectionalLight()
{
    createPrimitive("Create Directional Light", "Directional Light", &SceneCommands::createDirectionalLight);
}
void SolvarinEngineBridge::createPointLight()
{
    createPrimitive("Create Point Light", "Point Light", &SceneCommands::createPointLight);
}
void SolvarinEngineBridge::createSpotLight()
{
    createPrimitive("Create Spot Light", "Spot Light", &SceneCommands::createSpotLight);
}
void SolvarinEngineBridge::createDecal() { createPrimitive("Create Decal", "Decal", &SceneCommands::createDecal); }
void SolvarinEngineBridge::createCamera()
{
    createPrimitive("Create Camera", "Camera", &SceneCommands::createCamera);
}
void SolvarinEngineBridge::createEmpty()
{
    // The step says "Create Empty", but the entity itself is named "GameObject".
    createPrimitive("Create Empty", "GameObject", &SceneCommands::createEmpty);
}

// Creates an empty entity at the selected one's position, lets `furnish` add components, selects
// the result and returns its uuid, or empty text on failure. It waits for the engine, unlike
// createPrimitive, because the caller needs the uuid. `furnish` gets the new entity first and the
// earlier selection second, which may be null.
std::string SolvarinEngineBridge::createSelectedPlacedEntity(
    const std::string& name, const std::function<void(Entity*, Entity*)>& furnish)
{
    const nlohmann::json result = performSyncObject([&]() -> nlohmann::json {
        Scene* scene = activeScene();
        if (!scene)
            return "";
        // Read before setSelectedEntity below replaces it: both the spawn position and `furnish`
        // need the old selection. With nothing selected the entity is placed at the origin.
        Entity* selected = SelectionSystem::getSelectedEntity();
        Math::Vector3 spawn {0.0f, 0.0f, 0.0f};
        if (selected && selected->getTransform())
            spawn = selected->getTransform()->getPosition();
        if (m_engine)
            m_engine->beginEditorEntityCreateTransaction("Create " + name);
        Entity* entity = SceneCommands::createEmpty(scene, name);
        if (!entity) {
            // The transaction is already open here, so the failure path must cancel it before
            // leaving.
            if (m_engine)
                m_engine->cancelEditorTransaction();
            return "";
        }
        if (Transform* transform = entity->getTransform())
            transform->setPosition(spawn);
        // Furnishing comes before the commit, so the added components belong to the same "Create
        // ..." step and one undo takes back the entity with them.
        furnish(entity, selected);
        SelectionSystem::setSelectedEntity(entity);
        if (m_engine)
            m_engine->commitEditorEntityCreateTransaction({entity});
        return entity->getUUIDString();
    });
    return result.is_string() ? result.get<std::string>() : std::string();
}

std::string SolvarinEngineBridge::createPhysicsProxyWithShape(const std::optional<std::string>& shape)
{
    // The match is exact and case-sensitive. An absent shape, "Box", "sphere" in lower case and
    // any unknown word all give the box.
    const std::string word = shape.value_or(std::string());
    std::string name = "Box Collider Proxy";
    PhysicsCollider::ShapeType type = PhysicsCollider::ShapeType::Box;
    if (word == "Sphere") {
        name = "Sphere Collider Proxy";
        type = PhysicsCollider::ShapeType::Sphere;
    } else if (word == "Capsule") {
        name = "Capsule Collider Proxy";
        type = PhysicsCollider::ShapeType::Capsule;
    } else if (word == "Ramp") {
        name = "Ramp Collider Proxy";
        type = PhysicsCollider::ShapeType::Ramp;
    }
    return createSelectedPlacedEntity(name, [type](Entity* entity, Entity*) {
        // If the component can't be added, the entity remains as a plain named one and its uuid is
        // still returned. Just the capsule and the ramp get their own dimensions here; box and
        // sphere keep the collider's defaults.
        auto* collider = entity->addComponent<PhysicsCollider>();
        if (!collider)
            return;
        collider->setShapeType(type);
        if (type == PhysicsCollider::ShapeType::Capsule)
            collider->setHeight(2.0f);
        else if (type == PhysicsCollider::ShapeType::Ramp)
            collider->setSize({2.0f, 1.0f, 3.0f});
    });
}

std::string SolvarinEngineBridge::createVisibilityCell()
{
    return createSelectedPlacedEntity(
        "Visibility Cell", [](Entity* entity, Entity*) { entity->addComponent<VisibilityCell>(); });
}

std::string SolvarinEngineBridge::createVisibilityPortal()
{
    return createSelectedPlacedEntity("Visibility Portal", [](Entity* entity, Entity* selected) {
        // The portal is tied to a door just when the entity selected beforehand has one available
        // for navigation: select a door, create a portal, and that door becomes its blocker. The
        // link is stored as a uuid, not a pointer.
        auto* portal = entity->addComponent<VisibilityPortal>();
        if (portal && selected && hasAvailableDoor(selected))
            portal->blockerEntity = selected->getUUIDString();
    });
}

bool SolvarinEngineBridge::importModelAtPath(const std::optional<std::string>& path)
{
    // A null JSON value is not an object, so the full overload skips the option parsing and
    // imports with default settings.
    return importModelAtPath(path, nlohmann::json());
}

bool SolvarinEngineBridge::importModelAtPath(const std::optional<std::string>& path, const nlohmann::json& options)
{
    if (!path)
        return false;
    // This caller has no use for the problem text, so it is dropped. The empty stop token can
    // never ask for a stop, so the read runs to its end.
    std::string problem;
    return importModelAtPath(*path, options, problem, {});
}

bool SolvarinEngineBridge::importModelAtPath(
    const std::string& path, const nlohmann::json& options, std::string& problem, std::stop_token stop)
{
    // Cleared first, so that a text from an earlier import in the same string is not taken for a
    // problem of this one.
    problem.clear();
    ModelImportSettings settings;
    if (options.is_object()) {
        // Accepts numbers and booleans and nothing else. Text is ignored here, unlike in numberIn
        // of the asset calls, so "2" as a scale leaves the default.
        auto number = [&](const char* key) -> std::optional<double> {
            auto it = options.find(key);
            if (it == options.end())
                return std::nullopt;
            if (it->is_number())
                return it->get<double>();
            if (it->is_boolean())
                return it->get<bool>() ? 1.0 : 0.0;
            return std::nullopt;
        };
        // Zero and negative scales are raised to 0.0001, so 0 and -3 both give 0.0001. NaN slips
        // through std::max because its comparison is false, which is why the finite check after
        // the options is still needed.
        if (auto v = number("scale"))
            settings.scale = std::max(static_cast<float>(*v), 0.0001f);
        if (auto v = number("flipUVs"))
            settings.flipUVs = *v != 0.0;
        if (auto v = number("onlyLOD0"))
            settings.onlyLOD0 = *v != 0.0;
        if (auto v = number("mergeStaticMeshes"))
            settings.mergeStaticMeshes = *v != 0.0;
        if (auto v = number("preserveNodeHierarchy"))
            settings.preserveNodeHierarchy = *v != 0.0;
        // A NaN scale would poison every imported transform.
        if (!std::isfinite(settings.scale))
            settings.scale = 1.0f;
    }
    // Off the queue: the read may take the whole import time limit, and frames go on meanwhile.
    const std::shared_ptr<const ModelRead> read = SceneCommands::readModel(path, settings, problem, std::move(stop));
    // A failed or stopped read ends here, before the scene or the undo history has been touched.
    if (!read)
        return false;
    // Second half of the import, back on the queue: the data already read is turned into entities.
    // The active scene is looked up just now, because it may have changed while the read was
    // running.
    return performSyncBool([&] {
        Scene* scene = activeScene();
        if (!scene)
            return false;
        if (m_engine)
            m_engine->beginEditorEntityCreateTransaction("Import Model");
        Entity* root = SceneCommands::importReadModel(scene, *read, "");
        if (m_engine)
            m_engine->commitEditorEntityCreateTransaction({root});
        // A false from this stage, for no scene or no root entity, brings no new problem text:
        // `problem` holds what readModel left in it.
        return root != nullptr;
    });
}

void SolvarinEngineBridge::deleteEntitiesByUUID(const std::vector<std::string>& uuids)
{
    // The uuids are copied into the block, because the caller's vector may be gone by the time it
    // runs.
    performAsync([this, uuids] {
        Scene* scene = activeScene();
        if (!scene)
            return;
        // The entities are resolved while they still exist, since the delete transaction has to be
        // given them before they are destroyed. Unknown uuids are skipped.
        std::vector<Entity*> entities;
        for (const std::string& text : uuids)
            if (Entity* entity = SceneCommands::getEntityByUUID(scene, text))
                entities.push_back(entity);
        if (m_engine)
            m_engine->beginEditorEntityDeleteTransaction(entities, "Delete");
        SceneCommands::destroyEntitiesByUUID(scene, uuids);
        // The whole selection is cleared, including entities that were not deleted.
        SelectionSystem::clearSelection();
        if (m_engine) {
            m_engine->commitEditorEntityDeleteTransaction();
            // Invalidated after the entities are gone, since static lighting worked out with them
            // no longer fits the scene.
            if (Renderer* renderer = m_engine->getRenderer())
                renderer->staticLighting().invalidate();
        }
    });
}

nlohmann::json SolvarinEngineBridge::duplicateEntitiesByUUID(const std::vector<std::string>& uuids)
{
    return performSyncObject([&]() -> nlohmann::json {
        nlohmann::json copies = nlohmann::json::array();
        Scene* scene = activeScene();
        if (!scene)
            return copies;
        std::vector<Entity*> sources;
        for (const std::string& text : uuids)
            if (Entity* entity = SceneCommands::getEntityByUUID(scene, text))
                sources.push_back(entity);
        // No transaction is open yet at this point, so a request in which no uuid is known leaves
        // the history alone and answers with an empty array.
        if (sources.empty())
            return copies;
        if (m_engine)
            m_engine->beginEditorEntityCreateTransaction("Duplicate");
        const std::vector<Entity*> made = SceneSerializer::DuplicateEntities(scene, sources);
        // Null entries are left out, and unknown uuids never became sources, so the answer can be
        // shorter than the request. Don't pair copies with sources by index.
        for (Entity* entity : made)
            if (entity)
                copies.push_back(entity->getUUIDString());
        if (m_engine)
            m_engine->commitEditorEntityCreateTransaction(made);
        return copies;
    });
}

// --- Entity list, selection, hierarchy ---------------------------------------------------------------------

// The selection is the editor's, not the document's: no step. Reparent, rename and HLOD building are steps.

namespace {

// Keys in their sorted order, each placed at the end of the map: no key comparisons per row.
template<typename Row> nlohmann::json rowDictionary(Row&& row)
{
    nlohmann::json dictionary(nlohmann::json::value_t::object);
    // object_t is a std::map, and inserting with a hint at the end is cheap as long as keys
    // ascend: animator, clipCount, name, parent, skinned, uuid. Put a new key at its alphabetical
    // place; elsewhere it would still be stored correctly, but at the cost of a search.
    auto& fields = dictionary.get_ref<nlohmann::json::object_t&>();
    fields.emplace_hint(fields.end(), "animator", row.animator);
    fields.emplace_hint(fields.end(), "clipCount", row.clipCount);
    // Forwarding lets one template serve both callers: a const row has its strings copied, an
    // expiring row has them moved out. Forwarding `row` several times is fine because each use
    // takes a different member.
    fields.emplace_hint(fields.end(), "name", std::forward<Row>(row).name);
    fields.emplace_hint(fields.end(), "parent", std::forward<Row>(row).parent);
    fields.emplace_hint(fields.end(), "skinned", row.skinned);
    fields.emplace_hint(fields.end(), "uuid", std::forward<Row>(row).uuid);
    return dictionary;
}

} // namespace

// The row is const here, so its strings are copied and it stays usable. entityRowsToJson is the
// cheaper way for a whole list that is no longer needed.
void to_json(nlohmann::json& dictionary, const EntityInfoRow& row)
{
    dictionary = rowDictionary(row);
}

// Consumes the rows: their strings are moved into the JSON array, so a large scene's names and
// uuids are not copied again.
nlohmann::json entityRowsToJson(std::vector<EntityInfoRow>&& rows)
{
    nlohmann::json array = nlohmann::json::array();
    auto& list = array.get_ref<nlohmann::json::array_t&>();
    list.reserve(rows.size());
    for (EntityInfoRow& row : rows)
        list.push_back(rowDictionary(std::move(row)));
    // The rows hold moved-from strings by now, so the vector is emptied rather than left with
    // entries of unspecified content.
    rows.clear();
    return array;
}

std::vector<EntityInfoRow> SolvarinEngineBridge::getAllEntityInfo()
{
    // The queue is held only for the walk; the records leave as they are and become dictionaries only
    // where a caller asks for them.
    std::vector<EntityInfoRow> rows;
    performSync([&rows] {
        Scene* scene = activeScene();
        if (!scene)
            return;
        // The entity count is an upper bound, as some entities are skipped below. Reserving it
        // keeps the vector from growing during the walk.
        rows.reserve(scene->getEntities().size());
        for (const auto& owned : scene->getEntities()) {
            const Entity* entity = owned.get();
            // Editor helpers stay out of the list, both those flagged editor-only and those with
            // the exact name "Editor Gizmo".
            if (!entity || entity->isEditorOnly() || entity->getName() == "Editor Gizmo")
                continue;
            const auto* skinned = entity->getComponent<SkinnedMeshRenderer>();
            const Entity* parentEntity = nullptr;
            // The hierarchy lives in the transforms, so the parent entity is reached through the
            // parent transform. A root keeps an empty parent. The parent is not filtered, so a row
            // may name a parent that has no row of its own.
            if (const Transform* transform = entity->getTransform())
                if (const Transform* parentTransform = transform->getParent())
                    parentEntity = parentTransform->getEntity();
            EntityInfoRow& row = rows.emplace_back();
            row.uuid = entity->getUUIDString();
            row.name = entity->getName();
            if (parentEntity)
                row.parent = parentEntity->getUUIDString();
            // An entity without a skinned renderer and one whose renderer has no clips both report
            // 0; `skinned` tells them apart.
            row.clipCount = skinned ? static_cast<int64_t>(skinned->clips.size()) : 0;
            row.skinned = skinned != nullptr;
            row.animator = entity->getComponent<Animator>() != nullptr;
        }
    });
    return rows;
}

std::string SolvarinEngineBridge::getSelectedEntityUUID()
{
    // No selection gives an empty string, which stays distinct from every real uuid.
    const nlohmann::json result = performSyncObject([]() -> nlohmann::json {
        Entity* entity = SelectionSystem::getSelectedEntity();
        return entity ? entity->getUUIDString() : std::string();
    });
    return result.is_string() ? result.get<std::string>() : std::string();
}

nlohmann::json SolvarinEngineBridge::getAllSelectedEntityUUIDs()
{
    return performSyncObject([]() -> nlohmann::json {
        nlohmann::json uuids = nlohmann::json::array();
        // The array keeps the order in which the selection system lists its entities.
        for (Entity* entity : SelectionSystem::getSelection())
            if (entity)
                uuids.push_back(entity->getUUIDString());
        return uuids;
    });
}

void SolvarinEngineBridge::setSelectionByUUID(const std::vector<std::string>& uuids)
{
    performAsync([uuids] {
        Scene* scene = activeScene();
        if (!scene) {
            // Without a scene no uuid can be resolved, so the old selection is dropped instead of
            // being left in place.
            SelectionSystem::clearSelection();
            return;
        }
        std::vector<Entity*> entities;
        for (const std::string& text : uuids)
            if (Entity* entity = SceneCommands::getEntityByUUID(scene, text))
                entities.push_back(entity);
        // Replaces the selection rather than adding to it. If none of the uuids is known, an empty
        // list is set.
        SelectionSystem::setSelection(entities);
    });
}

void SolvarinEngineBridge::selectEntityByUUID(const std::string& uuid)
{
    performAsync([uuid] {
        Scene* scene = activeScene();
        // An unknown uuid leaves the present selection alone, unlike setSelectionByUUID, which
        // drops it.
        if (Entity* entity = scene ? SceneCommands::getEntityByUUID(scene, uuid) : nullptr)
            SelectionSystem::setSelectedEntity(entity);
    });
}

void SolvarinEngineBridge::clearSelection()
{
    performAsync([] { SelectionSystem::clearSelection(); });
}

bool SolvarinEngineBridge::setEntityParent(
    const std::optional<std::string>& child, const std::optional<std::string>& parent)
{
    if (!child)
        return false;
    return performSyncBool([&] {
        Scene* scene = activeScene();
        if (!scene)
            return false;
        if (m_engine)
            m_engine->beginEditorSceneTransaction("Reparent");
        // An absent parent is passed on as empty text. The commit below runs whether or not the
        // parent changed, because the transaction opened above must be closed either way.
        const bool changed = SceneCommands::setParent(scene, *child, parent.value_or(std::string()));
        if (m_engine)
            m_engine->commitEditorSceneTransaction();
        return changed;
    });
}

bool SolvarinEngineBridge::setEntityName(const std::optional<std::string>& uuid, const std::optional<std::string>& name)
{
    if (!uuid || !name)
        return false;
    return performSyncBool([&] {
        Scene* scene = activeScene();
        Entity* entity = scene ? SceneCommands::getEntityByUUID(scene, *uuid) : nullptr;
        // Checked before the transaction opens, so a failed rename needs no cancel. An empty name
        // is not refused: just an absent one is.
        if (!entity)
            return false;
        if (m_engine)
            m_engine->beginEditorSceneTransaction("Rename");
        entity->setName(*name);
        if (m_engine)
            m_engine->commitEditorSceneTransaction();
        return true;
    });
}

std::string SolvarinEngineBridge::buildHLODFromSelection(const std::vector<std::string>& uuids)
{
    std::string proxyUuid;
    performSync([&] {
        // The edit reports true even when no proxy was made. The real answer is proxyUuid, filled
        // by reference while performSync waits, and it stays empty on failure.
        recordSceneStep("Build HLOD", [&] {
            if (Entity* proxy = SceneCommands::buildHLOD(activeScene(), uuids, -1.0f, -1.0f))
                proxyUuid = proxy->getUUIDString();
            return true;
        });
    });
    return proxyUuid;
}

// --- Transforms and viewport mouse -------------------------------------------------------------------------

nlohmann::json SolvarinEngineBridge::getEntityTransformSnapshot(const std::string& uuid)
{
    return performSyncObject([&]() -> nlohmann::json {
        const Transform* transform = transformOf(activeScene(), uuid);
        // An empty object lets the caller tell a missing entity from one at the origin, which the
        // single getters below can't do.
        if (!transform)
            return nlohmann::json::object();
        nlohmann::json snapshot = nlohmann::json::object();
        snapshot["position"] = vectorArray(transform->getPosition());
        snapshot["localPosition"] = vectorArray(transform->getLocalPosition());
        // Radians are turned into degrees for display: a quarter turn, about 1.5708, is reported
        // as about 90. Rotation and scale are local values, while position is given in both forms.
        snapshot["rotation"] = vectorArray(transform->getLocalEulerAngles() * kRadiansToDegrees);
        snapshot["scale"] = vectorArray(transform->getLocalScale());
        return snapshot;
    });
}

void SolvarinEngineBridge::applyTransformDelta(
    const std::vector<std::string>& uuids, const std::string& kind, int32_t axis, float delta)
{
    // Bad input is dropped before anything is queued. The axis check also protects axisOf, which
    // would treat 7 as z, and the kind check below lets the last branch assume "scale".
    if (axis < 0 || axis > 2 || !std::isfinite(delta))
        return;
    if (kind != "position" && kind != "rotation" && kind != "scale")
        return;
    performAsync([this, uuids, kind, axis, delta] {
        Scene* scene = activeScene();
        if (!scene)
            return;
        // Each entity gets its own begin and commit, so a delta on three entities goes through
        // three transactions. Unknown uuids are skipped and the others still move.
        for (const std::string& text : uuids) {
            Entity* entity = SceneCommands::getEntityByUUID(scene, text);
            Transform* transform = entity ? entity->getTransform() : nullptr;
            if (!transform)
                continue;
            if (m_engine)
                m_engine->beginEditorTransformTransaction(entity, "Inspector " + kind);
            if (kind == "position") {
                // Reads and writes the local position, so the step runs along the parent's axes.
                // setEntityPositionByUUID works on getPosition's counterpart instead.
                Math::Vector3 position = transform->getLocalPosition();
                axisOf(position, axis) += delta;
                transform->setLocalPosition(position);
            } else if (kind == "rotation") {
                Math::Vector3 angles = transform->getLocalEulerAngles();
                float& value = axisOf(angles, axis);
                // The delta comes in degrees and the angle is in radians. fma multiplies and adds
                // with a single rounding: a delta of 90 on an angle of 0 gives about 1.5708.
                value = std::fma(delta, kDegreesToRadians, value);
                transform->setLocalEulerAngles(angles);
            } else {
                Math::Vector3 scale = transform->getLocalScale();
                // Scale changes by adding, not multiplying: 1.5 with a delta of 0.5 becomes 2.0.
                axisOf(scale, axis) += delta;
                transform->setLocalScale(scale);
            }
            if (m_engine)
                m_engine->commitEditorTransformTransaction(entity);
        }
    });
}

nlohmann::json SolvarinEngineBridge::getEntityPositionByUUID(const std::string& uuid)
{
    return performSyncObject([&]() -> nlohmann::json {
        const Transform* transform = transformOf(activeScene(), uuid);
        // A missing entity reads as the origin, so a caller that must know whether it exists
        // should use getEntityTransformSnapshot.
        return transform ? vectorArray(transform->getPosition()) : nlohmann::json::array({0, 0, 0});
    });
}

nlohmann::json SolvarinEngineBridge::getEntityRotationByUUID(const std::string& uuid)
{
    return performSyncObject([&]() -> nlohmann::json {
        const Transform* transform = transformOf(activeScene(), uuid);
        // Given in degrees, so the value can be passed straight back to setEntityRotationByUUID.
        return transform ? vectorArray(transform->getLocalEulerAngles() * kRadiansToDegrees)
                         : nlohmann::json::array({0, 0, 0});
    });
}

nlohmann::json SolvarinEngineBridge::getEntityScaleByUUID(const std::string& uuid)
{
    return performSyncObject([&]() -> nlohmann::json {
        const Transform* transform = transformOf(activeScene(), uuid);
        // The fallback is 1 on each axis, the neutral scale, and not 0 as for position and
        // rotation.
        return transform ? vectorArray(transform->getLocalScale()) : nlohmann::json::array({1, 1, 1});
    });
}

void SolvarinEngineBridge::setEntityTransformField(
    const std::string& uuid, const char* label, Math::Vector3 value, void (*apply)(Transform&, const Math::Vector3&))
{
    // Shared guard of the three setters below: one bad component drops the whole edit, so a vector
    // is never half applied.
    if (!allFinite(value.x, value.y, value.z))
        return;
    // label is kept as a bare pointer and must outlive the call, so pass a literal. apply is a
    // plain function pointer, which means that a lambda given for it may capture nothing; the
    // value reaches it as an argument.
    performAsync([this, uuid, label, value, apply] {
        Scene* scene = activeScene();
        Entity* entity = scene ? SceneCommands::getEntityByUUID(scene, uuid) : nullptr;
        Transform* transform = entity ? entity->getTransform() : nullptr;
        if (!transform)
            return;
        // The old transform has to be recorded before apply changes it, or undo would have nothing
        // to return to.
        if (m_engine)
            m_engine->beginEditorTransformTransaction(entity, label);
        apply(*transform, value);
        if (m_engine)
            m_engine->commitEditorTransformTransaction(entity);
    });
}

void SolvarinEngineBridge::setEntityPositionByUUID(const std::string& uuid, float x, float y, float z)
{
    // Sets the position with setPosition, the counterpart of what getEntityPositionByUUID reads,
    // while rotation and scale below set local values.
    setEntityTransformField(uuid, "Transform Position", {x, y, z},
        [](Transform& transform, const Math::Vector3& v) { transform.setPosition(v); });
}

void SolvarinEngineBridge::setEntityRotationByUUID(const std::string& uuid, float x, float y, float z)
{
    setEntityTransformField(uuid, "Transform Rotation", {x, y, z}, [](Transform& transform, const Math::Vector3& v) {
        // Callers give degrees, so the vector is converted just before it is stored.
        transform.setLocalEulerAngles(v * kDegreesToRadians);
    });
}

void SolvarinEngineBridge::setEntityScaleByUUID(const std::string& uuid, float x, float y, float z)
{
    setEntityTransformField(uuid, "Transform Scale", {x, y, z},
        [](Transform& transform, const Math::Vector3& v) { transform.setLocalScale(v); });
}

// Gizmo drags record their own "Transform" and "Edit Collider" steps in the engine; clicks pick.
void SolvarinEngineBridge::handleMouseClickAtX(float x, float y, float screenWidth, float screenHeight, bool additive)
{
    performAsync([this, x, y, screenWidth, screenHeight, additive] {
        if (m_engine)
            m_engine->handleMouseClick(x, y, screenWidth, screenHeight, additive);
    });
}

void SolvarinEngineBridge::handleMouseDragAtX(float x, float y, float screenWidth, float screenHeight)
{
    // Drags go to the host instead of being queued here one by one; handleMouseUpEvent has pending
    // input applied before it ends the gesture.
    AppleEngineHost::shared().handleMouseDragAtX(x, y, screenWidth, screenHeight);
}

void SolvarinEngineBridge::handleMouseUpEvent()
{
    performAsync([this] {
        if (!m_engine)
            return;
        // Must come before handleMouseUp: input still waiting would otherwise reach the engine
        // after the release, and the drag would end short of the last pointer position.
        applyPendingInput();
        m_engine->handleMouseUp();
    });
}

// --- Gizmos and ramp fitting ---------------------------------------------------------------------------------

// Tool state, not the document: no step. The ramp fit's second click is the engine's "Fit Ramp from
// Endpoints" step.

void SolvarinEngineBridge::setGizmoMode(int32_t mode)
{
    // 1 is rotate and 2 is scale; every other number, 0 and negatives included, means translate.
    // The choice is made before queueing, so the block carries a valid mode.
    const GizmoMode chosen = mode == 1 ? GizmoMode::Rotate : mode == 2 ? GizmoMode::Scale : GizmoMode::Translate;
    performAsync([this, chosen] {
        if (m_engine)
            m_engine->setGizmoMode(chosen);
    });
}

void SolvarinEngineBridge::setGizmoSpace(int32_t space)
{
    // Just 1 means local space; every other number falls back to world space.
    const GizmoSpace chosen = space == 1 ? GizmoSpace::Local : GizmoSpace::World;
    performAsync([this, chosen] {
        if (m_engine)
            m_engine->setGizmoSpace(chosen);
    });
}

void SolvarinEngineBridge::toggleGizmoMode()
{
    // The flip starts from the mode the engine holds when the block runs, not from the one at the
    // time of the call.
    performAsync([this] {
        if (m_engine)
            m_engine->toggleGizmoMode();
    });
}

void SolvarinEngineBridge::toggleGizmoSpace()
{
    performAsync([this] {
        if (m_engine)
            m_engine->toggleGizmoSpace();
    });
}

void SolvarinEngineBridge::setGizmoSnapEnabled(bool enabled)
{
    performAsync([this, enabled] {
        if (m_engine)
            m_engine->setGizmoSnapEnabled(enabled);
    });
}

void SolvarinEngineBridge::setColliderGizmoEnabled(bool enabled)
{
    performAsync([this, enabled] {
        if (m_engine)
            m_engine->setColliderGizmoEnabled(enabled);
    });
}

bool SolvarinEngineBridge::beginRampColliderFit(const std::optional<std::string>& uuid)
{
    // The engine is checked here once and then used inside the block without another test. This is
    // the first half of the fit, which getRampColliderFitStage lets the caller follow.
    if (!m_engine || !uuid)
        return false;
    return performSyncBool([&] {
        Scene* scene = activeScene();
        Entity* target = scene ? SceneCommands::getEntityByUUID(scene, *uuid) : nullptr;
        return m_engine->beginRampColliderFit(target);
    });
}

void SolvarinEngineBridge::cancelRampColliderFit()
{
    performAsync([this] {
        if (m_engine)
            m_engine->cancelRampColliderFit();
    });
}

int32_t SolvarinEngineBridge::getRampColliderFitStage()
{
    // The stage crosses the bridge as a plain integer, so the order of the engine's enum is part
    // of what callers depend on. Without an engine the answer is 0.
    return performSyncInt([this] { return m_engine ? static_cast<int32_t>(m_engine->getRampColliderFitStage()) : 0; });
}

// --- History, recovery snapshot, scene camera ----------------------------------------------------------------

// Undo and redo walk the history itself. The scene camera, its speed and the previews are the editor's view,
// which the document does not keep: no step.

bool SolvarinEngineBridge::undoEditorTransform()
{
    // False both without an engine and when the engine reports that nothing was undone.
    return performSyncBool([this] { return m_engine && m_engine->undoEditorAction(); });
}

bool SolvarinEngineBridge::redoEditorTransform()
{
    return performSyncBool([this] { return m_engine && m_engine->redoEditorAction(); });
}

nlohmann::json SolvarinEngineBridge::getEditorHistoryState()
{
    // All fields are read in one block, so they describe the same moment: a label can't belong to
    // a different state than its canUndo flag. Without an engine the flags are false, the serial 0
    // and the labels empty.
    return performSyncObject([this]() -> nlohmann::json {
        nlohmann::json state = nlohmann::json::object();
        state["canUndo"] = m_engine && m_engine->canUndoEditorAction();
        state["canRedo"] = m_engine && m_engine->canRedoEditorAction();
        state["dirty"] = m_engine && m_engine->isEditorSceneDirty();
        state["mutationSerial"] = m_engine ? m_engine->getEditorMutationSerial() : uint64_t {0};
        state["undoLabel"] = m_engine ? m_engine->getUndoEditorActionLabel() : std::string();
        state["redoLabel"] = m_engine ? m_engine->getRedoEditorActionLabel() : std::string();
        return state;
    });
}

bool SolvarinEngineBridge::recordSceneStep(const std::string& label, const std::function<bool()>& edit)
{
    // Without an engine there is no history, but the edit is still carried out and its answer
    // returned.
    if (!m_engine)
        return edit();
    m_engine->beginEditorSceneTransaction(label);
    // The answer is kept so that the commit can run before returning. The commit also follows a
    // false answer, because the begin above needs its end. Callers are expected to be on the
    // engine queue already, since nothing is queued here.
    const bool answer = edit();
    // An edit that left the document as it was pushes nothing.
    m_engine->commitEditorSceneTransaction();
    return answer;
}

void SolvarinEngineBridge::markEditorSceneRecovered()
{
    performAsync([this] {
        // Marks the scene dirty, so getEditorHistoryState reports unsaved changes for a scene
        // brought back from a snapshot even though no edit was made.
        if (m_engine)
            m_engine->markEditorSceneDirty();
    });
}

namespace {

// A scene text on its way from the engine queue, where it is made, to the thread that writes it.
struct ScenePieces {
    // Guards all the fields below. One thread pushes and finishes, another drains.
    std::mutex mutex;
    std::condition_variable ready;
    // The queue has no size limit, so push never waits for the writer and a slow disk does not
    // hold up the engine queue; the price is memory for the pieces not yet written.
    std::deque<std::string> pieces;
    bool finished = false;
    // Has a meaning just once `finished` is set: true when the serializer delivered the full text.
    bool whole = false;

    void push(std::string&& piece)
    {
        {
            // The inner scope releases the lock before the notify, so the woken reader does not
            // run straight into a held mutex.
            std::lock_guard lock(mutex);
            pieces.push_back(std::move(piece));
        }
        ready.notify_one();
    }
    void finish(bool complete)
    {
        {
            std::lock_guard lock(mutex);
            // Both flags change under one lock, so a reader that sees `finished` also sees the
            // matching `whole`. Call it once, after the last push.
            finished = true;
            whole = complete;
        }
        ready.notify_one();
    }
    /// Hands every piece to `write` in order until the text is done; whether it is whole and was written.
    bool drainInto(const std::function<bool(std::string_view)>& write)
    {
        bool writing = true;
        for (;;) {
            std::unique_lock lock(mutex);
            // The condition is tested before sleeping and after each wake-up, so a piece pushed
            // before the reader arrived is not missed and a spurious wake-up does no harm.
            ready.wait(lock, [this] { return !pieces.empty() || finished; });
            // An empty queue here means the text is finished, so pieces left at finish are still
            // handed out. With two pieces and finish(true) done before the reader starts, two
            // passes write them and the third returns true.
            if (pieces.empty())
                return writing && whole;
            std::string piece = std::move(pieces.front());
            pieces.pop_front();
            // Unlocked before the write, so the engine queue can go on pushing during a slow disk
            // access.
            lock.unlock();
            // After a failed write the rest is still taken: the call returns only once the text is done.
            writing = writing && write(piece);
        }
    }
};

} // namespace

bool SolvarinEngineBridge::saveEditorRecoverySnapshotAtPath(
    const std::optional<std::string>& path, const std::optional<std::string>& scenePath)
{
    if (!path || path->empty())
        return false;
    // The text is made on the engine queue and written here piece by piece while the rest is still being
    // made, so its way to the disk overlaps the serialization instead of following it.
    auto pieces = std::make_shared<ScenePieces>();
    // The block holds its own share of the pieces and its own copy of the scene path, so neither
    // depends on this call's locals. The state lives until the later of the two sides lets go of
    // it.
    performAsync([pieces, sceneFile = scenePath.value_or(std::string())] {
        bool whole = false;
        // Calls finish from its destructor, so the reader is released on every way out of the
        // block, an exception included; without it drainInto would wait forever. It refers to
        // `whole`, which is declared earlier and thus still alive, and reads the value set last.
        struct Finish {
            ScenePieces& pieces;
            const bool& whole;
            ~Finish() { pieces.finish(whole); }
        } finish {*pieces, whole};
        Scene* scene = activeScene();
        // Without a scene nothing is pushed and `whole` stays false, so the draining side ends at
        // once with false instead of passing an empty text off as a snapshot.
        whole = scene
            && SceneSerializer::SerializeSceneInPieces(
                scene, sceneFile, [&pieces](std::string&& piece) { pieces->push(std::move(piece)); });
    });
    // Runs on the calling thread and returns after the text is done. The writer supplies `write`,
    // and drainInto answers whether each piece was written and the text is complete, so a broken
    // serialization is reported like a failed write.
    return SceneSerializer::WriteScenePiecesAtomically(
        *path, [&pieces](const std::function<bool(std::string_view)>& write) { return pieces->drainInto(write); });
}

float SolvarinEngineBridge::getCameraMoveSpeed()
{
    return performSyncFloat([] {
        Camera* camera = SceneManager::getInstance().getSceneCamera();
        Entity* entity = camera ? camera->getEntity() : nullptr;
        auto* controller = entity ? entity->getComponent<CameraController>() : nullptr;
        // Falls back to 5 when the scene camera, its entity or its controller is missing, so the
        // speed control has a value to show.
        return controller ? controller->moveSpeed : kDefaultCameraMoveSpeed;
    });
}

void SolvarinEngineBridge::setCameraMoveSpeed(float speed)
{
    performAsync([speed] {
        Camera* camera = SceneManager::getInstance().getSceneCamera();
        Entity* entity = camera ? camera->getEntity() : nullptr;
        // Without a controller the speed is dropped and not remembered, and getCameraMoveSpeed
        // goes on reporting the default.
        if (auto* controller = entity ? entity->getComponent<CameraController>() : nullptr)
            controller->moveSpeed = speed;
    });
}

void SolvarinEngineBridge::focusSceneCameraOnEntity(const std::string& uuid)
{
    performAsync([uuid] {
        Scene* scene = activeScene();
        Camera* camera = SceneManager::getInstance().getSceneCamera();
        if (!scene || !camera || uuid.empty())
            return;
        Entity* target = SceneCommands::getEntityByUUID(scene, uuid);
        Entity* cameraEntity = camera->getEntity();
        Transform* cameraTransform = cameraEntity ? cameraEntity->getTransform() : nullptr;
        if (!target || !cameraTransform)
            return;
        const AABB bounds = SelectionSystem::getEntityBounds(target);
        // Half the diagonal of the bounding box, the radius of a sphere around it. It does not
        // depend on the viewing direction, so the target fits from any side.
        const float radius = 0.5f * (bounds.max - bounds.min).length();
        // A 2 x 2 x 2 box has a radius of about 1.73 and is viewed from about 4.16. For a tiny or
        // empty box the radius counts as 0.5, which gives 1.2, and the outer limit raises that to
        // 1.5, so the camera does not end up inside it.
        const float distance = std::max(std::max(radius, 0.5f) * 2.4f, 1.5f);
        Math::Vector3 forward = cameraTransform->forward();
        const float length = forward.length();
        // A forward vector of length zero is left at zero instead of being divided by it, which
        // would fill the camera position with NaN.
        forward = length > 0.0f ? forward * (1.0f / length) : Math::Vector3 {0.0f, 0.0f, 0.0f};
        // Steps back from the centre of the box against the view direction. Just the position
        // changes; the camera keeps its orientation.
        cameraTransform->setPosition((bounds.min + bounds.max) * 0.5f - forward * distance);
    });
}

bool SolvarinEngineBridge::previewCameraFromEntity(const std::string& uuid)
{
    return performSyncBool([&] {
        Scene* scene = activeScene();
        if (!scene || uuid.empty())
            return false;
        Entity* source = SceneCommands::getEntityByUUID(scene, uuid);
        Camera* sourceCamera = source ? source->getComponent<Camera>() : nullptr;
        Camera* sceneCamera = SceneManager::getInstance().getSceneCamera();
        // The scene camera can't preview itself: it is refused, since copying it onto itself would
        // change nothing.
        if (!sourceCamera || !sceneCamera || sourceCamera == sceneCamera)
            return false;
        Entity* sceneCameraEntity = sceneCamera->getEntity();
        Transform* to = sceneCameraEntity ? sceneCameraEntity->getTransform() : nullptr;
        Transform* from = source->getTransform();
        // The last check comes before the first write, so a failed preview leaves the scene camera
        // entirely as it was.
        if (!to || !from)
            return false;
        // Overwrites the pose and lens of the scene camera with those of the source and keeps no
        // copy of the old values, so a caller that wants to go back must save them beforehand. The
        // source camera is just read.
        to->setPosition(from->getPosition());
        to->setRotation(from->getRotation());
        sceneCamera->setProjectionType(sourceCamera->getProjectionType());
        sceneCamera->setFieldOfView(sourceCamera->getFieldOfView());
        sceneCamera->setOrthographicSize(sourceCamera->getOrthographicSize());
        sceneCamera->setNearClip(sourceCamera->getNearClip());
        sceneCamera->setFarClip(sourceCamera->getFarClip());
        sceneCamera->setViewport(sourceCamera->getViewport());
        return true;
    });
}

nlohmann::json SolvarinEngineBridge::getSceneCameraBasis()
{
    return performSyncObject([]() -> nlohmann::json {
        Camera* camera = SceneManager::getInstance().getSceneCamera();
        Entity* entity = camera ? camera->getEntity() : nullptr;
        const Transform* transform = entity ? entity->getTransform() : nullptr;
        // An active scene is required although the axes come from the camera alone. An empty
        // object tells the caller that there is no basis to use.
        if (!activeScene() || !transform)
            return nlohmann::json::object();
        nlohmann::json basis = nlohmann::json::object();
        basis["right"] = vectorArray(transform->right());
        basis["up"] = vectorArray(transform->up());
        basis["forward"] = vectorArray(transform->forward());
        return basis;
    });
}

} // namespace Solvarin
