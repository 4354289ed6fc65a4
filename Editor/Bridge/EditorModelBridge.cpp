/*
 * Gives the editor's panels functions for the active scene's entities, selection, undo history and
 * asset metadata, in terms of UUID strings, plain values and JSON. Work on the scene is passed to
 * the shared engine host: calls that need an answer wait for it, while commands without a result
 * are queued and return at once. Entity pointers are looked up inside the queued work and do not
 * leave it. Edits that can be undone are wrapped in an engine transaction, opened before the
 * change and committed after it. Without an active scene or an engine, the functions fall back to
 * empty results, false or no action.
 */
#include "Bridge/EditorModelBridge.h"

#include "Assets/AssetDatabase.h"
#include "Assets/AssetRecord.h"
#include "Host/AppleEngineHost.h"
#include "Rendering/Renderer.h"
#include "Runtime/Engine.h"
#include "Scene/Entity.h"
#include "Scene/GizmoSystem.h"
#include "Scene/Scene.h"
#include "Scene/SceneManager.h"
#include "Scene/SelectionSystem.h"
#include "Serialization/SceneCommands.h"
#include "Serialization/SceneSerializer.h"

#include <nlohmann/json.hpp>

namespace Solvarin::EditorModelBridge {

namespace {

AppleEngineHost& host()
{
    return AppleEngineHost::shared();
}

Scene* activeScene()
{
    return SceneManager::getInstance().getActiveScene();
}

// Keeps the order of the given UUIDs and drops those the scene does not know, so the result may be
// shorter than the input.
std::vector<Entity*> resolve(Scene* scene, const std::vector<std::string>& uuids)
{
    std::vector<Entity*> found;
    for (const std::string& text : uuids)
        if (Entity* entity = SceneCommands::getEntityByUUID(scene, text))
            found.push_back(entity);
    return found;
}

} // namespace

nlohmann::json getAllEntityInfo()
{
    return host().performSyncObject([] {
        nlohmann::json rows = nlohmann::json::array();
        Scene* scene = activeScene();
        if (!scene)
            return rows;
        for (Entity* entity : SceneCommands::getAllEntities(scene)) {
            // Helper entities of the editor are left out, by their flag or by the gizmo's name, so
            // callers see the scene's own content.
            if (!entity || entity->isEditorOnly() || entity->getName() == "Editor Gizmo")
                continue;
            Entity* parent = entity->getParent();
            // An entity without a parent gets an empty string, so "parent" is present in each row.
            rows.push_back({{"uuid", entity->getUUID().toString()}, {"name", entity->getName()},
                {"skinned", false}, {"animator", false}, {"clipCount", 0},
                {"parent", parent ? parent->getUUID().toString() : std::string()}});
        }
        return rows;
    });
}

std::vector<std::string> getAllSelectedEntityUUIDs()
{
    // performSyncObject hands back JSON, so the UUIDs cross as an array of strings and are
    // unpacked on the caller's side.
    const nlohmann::json list = host().performSyncObject([] {
        nlohmann::json uuids = nlohmann::json::array();
        for (Entity* entity : SelectionSystem::getSelection())
            if (entity)
                uuids.push_back(entity->getUUID().toString());
        return uuids;
    });
    std::vector<std::string> uuids;
    for (const nlohmann::json& item : list)
        uuids.push_back(item.get<std::string>());
    return uuids;
}

void setSelectionByUUID(const std::vector<std::string>& uuids)
{
    // The list is captured by copy because the caller's vector may be gone when the work runs. The
    // UUIDs are resolved at that moment, so entities deleted in between are simply dropped.
    host().performAsync([uuids] {
        Scene* scene = activeScene();
        if (!scene) {
            SelectionSystem::clearSelection();
            return;
        }
        SelectionSystem::setSelection(resolve(scene, uuids));
    });
}

void clearSelection()
{
    host().performAsync([] { SelectionSystem::clearSelection(); });
}

void deleteEntitiesByUUID(const std::vector<std::string>& uuids)
{
    Engine* engine = host().engine();
    host().performAsync([engine, uuids] {
        Scene* scene = activeScene();
        if (!scene)
            return;
        // The transaction is given the entities while they still exist, so this lookup and the
        // begin call must come before the destruction.
        const std::vector<Entity*> found = resolve(scene, uuids);
        if (engine)
            engine->beginEditorEntityDeleteTransaction(found, "Delete");
        SceneCommands::destroyEntitiesByUUID(scene, uuids);
        // Clears the selection so that it does not go on naming entities that were just destroyed.
        SelectionSystem::clearSelection();
        if (engine) {
            engine->commitEditorEntityDeleteTransaction();
            // Lighting resources built with the deleted entities no longer fit the scene, so the
            // renderer is told to drop them.
            if (Renderer* renderer = engine->getRenderer())
                renderer->invalidateStaticLightingResources();
        }
    });
}

std::vector<std::string> duplicateEntitiesByUUID(const std::vector<std::string>& uuids)
{
    Engine* engine = host().engine();
    // The call waits for its result, so capturing the caller's list by reference is enough here,
    // unlike in the queued functions.
    const nlohmann::json list = host().performSyncObject([engine, &uuids] {
        nlohmann::json copies = nlohmann::json::array();
        Scene* scene = activeScene();
        if (!scene)
            return copies;
        const std::vector<Entity*> found = resolve(scene, uuids);
        // Leaves before the transaction is opened, so a request that matches no entity does not
        // start a "Duplicate" step.
        if (found.empty())
            return copies;
        if (engine)
            engine->beginEditorEntityCreateTransaction("Duplicate");
        const std::vector<Entity*> created = SceneSerializer::DuplicateEntities(scene, found);
        for (Entity* entity : created)
            copies.push_back(entity->getUUID().toString());
        // The commit receives the new entities, which did not exist when the transaction began.
        if (engine)
            engine->commitEditorEntityCreateTransaction(created);
        return copies;
    });
    std::vector<std::string> copies;
    for (const nlohmann::json& item : list)
        copies.push_back(item.get<std::string>());
    return copies;
}

nlohmann::json getEditorHistoryState()
{
    Engine* engine = host().engine();
    // Returns the same keys as the branch with an engine, so callers can read them without testing
    // for presence.
    if (!engine)
        return {{"canUndo", false}, {"canRedo", false}, {"dirty", false}, {"mutationSerial", 0}, {"undoLabel", ""},
            {"redoLabel", ""}};
    return host().performSyncObject([engine] {
        return nlohmann::json {{"canUndo", engine->canUndoEditorAction()}, {"canRedo", engine->canRedoEditorAction()},
            {"dirty", engine->isEditorSceneDirty()}, {"mutationSerial", engine->getEditorMutationSerial()},
            {"undoLabel", engine->getUndoEditorActionLabel()}, {"redoLabel", engine->getRedoEditorActionLabel()}};
    });
}

bool undoEditorTransform()
{
    Engine* engine = host().engine();
    // False without an engine, and otherwise the engine's own answer; the host is not asked when
    // there is no engine.
    return engine && host().performSyncBool([engine] { return engine->undoEditorAction(); });
}

bool redoEditorTransform()
{
    Engine* engine = host().engine();
    return engine && host().performSyncBool([engine] { return engine->redoEditorAction(); });
}

void setGizmoSpace(int32_t space)
{
    Engine* engine = host().engine();
    host().performAsync([engine, space] {
        // 1 selects local space, and other numbers fall back to world space.
        if (engine)
            engine->setGizmoSpace(space == 1 ? GizmoSpace::Local : GizmoSpace::World);
    });
}

void setColliderGizmoEnabled(bool enabled)
{
    Engine* engine = host().engine();
    host().performAsync([engine, enabled] {
        if (engine)
            engine->setColliderGizmoEnabled(enabled);
    });
}

void cancelRampColliderFit()
{
    Engine* engine = host().engine();
    host().performAsync([engine] {
        if (engine)
            engine->cancelRampColliderFit();
    });
}

bool newSceneNamed(const std::string& name)
{
    Engine* engine = host().engine();
    return host().performSyncBool([engine, &name] {
        SceneManager& scenes = SceneManager::getInstance();
        // Play mode is left and the selection cleared before the scenes are destroyed, so that
        // neither still refers to their entities.
        if (scenes.isPlaying())
            scenes.exitPlayMode();
        SelectionSystem::clearSelection();
        scenes.destroyAllScenes();
        Scene* scene = scenes.createScene(name.empty() ? "Untitled" : name);
        // The former scenes are already gone at this point, so a failure leaves no scene to return
        // to.
        if (!scene)
            return false;
        scenes.setActiveScene(scene);
        // The recorded steps belong to the destroyed scenes and would have nothing to act on in
        // the new one.
        if (engine)
            engine->resetEditorHistory();
        return true;
    });
}

// Turns the scene into text in the host's work, then writes the file on the caller's side, so the
// disk does not hold up the host.
bool saveEditorRecoverySnapshotAtPath(const std::string& path, const std::string& scenePath)
{
    if (path.empty())
        return false;
    nlohmann::json text = host().performSyncObject([&scenePath] {
        Scene* scene = activeScene();
        // An empty string stands for "no scene"; the test on the payload below turns it into false
        // without touching the file.
        if (!scene)
            return nlohmann::json(std::string());
        return nlohmann::json(scenePath.empty() ? SceneSerializer::SerializeScene(scene)
                                                : SceneSerializer::SerializeScene(scene, scenePath));
    });
    const std::string payload = text.is_string() ? text.get<std::string>() : std::string();
    return !payload.empty() && SceneSerializer::WriteScenePayloadAtomically(path, payload);
}

// A recovered scene differs from its saved file, so it is marked as having unsaved changes.
void markEditorSceneRecovered()
{
    Engine* engine = host().engine();
    host().performAsync([engine] {
        if (engine)
            engine->markEditorSceneDirty();
    });
}

nlohmann::json getAssetMetaAtPath(const std::string& path)
{
    if (path.empty())
        return nlohmann::json::object();
    return host().performSyncObject([&path] {
        AssetDatabase& registry = AssetDatabase::getInstance();
        AssetRecord record;
        if (!registry.getRecordForPath(path, record)) {
            // An asset not yet known is registered on first request and looked up again. An empty
            // object is the answer when that fails, when the record has no guid or when the path
            // is empty.
            registry.registerAsset(path);
            if (!registry.getRecordForPath(path, record))
                return nlohmann::json::object();
        }
        if (record.guid.empty())
            return nlohmann::json::object();
        return nlohmann::json {{"guid", record.guid}, {"type", record.type}};
    });
}

} // namespace Solvarin::EditorModelBridge
