/*
 * Gives the editor undo and redo. A begin call stores the state before an edit in the single
 * pending entry; the commit of the same kind adds the state after it and pushes the entry onto the
 * undo stack, while a cancel drops it. Undo and redo share one step routine that takes an entry
 * from one stack, applies its before or after side and moves it to the other. Entries name
 * entities by UUID text, since applying a snapshot can replace the objects. A revision number
 * travels with each entry so that stepping back can return to the saved state, and one byte tally
 * covers both stacks.
 */
#include "Runtime/Engine.h"

#include "Core/Json/JsonErrorText.h"
#include "Core/Log.h"
#include "Rendering/Lightmaps/StaticLightingStage.h"
#include "Rendering/Renderer.h"
#include "Scene/Components/Cameras/Camera.h"
#include "Scene/Entity.h"
#include "Scene/GizmoSystem.h"
#include "Scene/Scene.h"
#include "Scene/SceneManager.h"
#include "Scene/SelectionSystem.h"
#include "Scene/Transform.h"
#include "Serialization/SceneCommands.h"
#include "Serialization/SceneSerializer.h"

#include <algorithm>
#include <exception>
#include <optional>
#include <unordered_set>

namespace Solvarin {
namespace {

/// The reason an exception carries, in a line's words.
std::string failureReason(const std::exception_ptr& error)
{
    try {
        // Rethrowing is the way to look inside an exception_ptr. The pointer must not be null,
        // which holds here because callers pass current_exception() from within a catch block.
        // Anything not derived from std::exception falls through to the fixed text below.
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return jsonErrorText(e.what());
    } catch (...) {
    }
    return "unknown error";
}

// The serializer raises what its writers and readers raise; the history treats that as an
// empty document (nothing to record) or a failed apply, after one line saying why.
std::string serializeWholeScene(Scene* scene)
{
    try {
        return SceneSerializer::SerializeScene(scene, true);
    } catch (...) {
        Log::error("Engine", "Editor history snapshot failed: " + failureReason(std::current_exception()));
        return {};
    }
}

// An empty result stands for failure. Both the delete begin and the create commit check for it and
// record nothing, because an entry without its subtrees could not bring the entities back.
std::string serializeSubtrees(Scene* scene, const std::vector<Entity*>& roots)
{
    try {
        return SceneSerializer::SerializeEntitySubtrees(scene, roots);
    } catch (...) {
        return {};
    }
}

bool deserializeWholeScene(Scene* scene, const std::string& text)
{
    try {
        return SceneSerializer::DeserializeScene(scene, text, std::string());
    } catch (...) {
        Log::error("Engine",
            "Editor history snapshot could not be applied: " + failureReason(std::current_exception()));
        return false;
    }
}

// False makes the step routine drop the entry and try the next one, so an exception must not leave
// this function.
bool deserializeSubtrees(Scene* scene, const std::string& text)
{
    try {
        return SceneSerializer::DeserializeEntitySubtrees(scene, text);
    } catch (...) {
        return false;
    }
}

std::vector<std::string> uuidTexts(const std::vector<Entity*>& entities)
{
    std::vector<std::string> texts;
    texts.reserve(entities.size());
    for (const Entity* entity : entities)
        texts.push_back(entity->getUUIDString());
    return texts;
}

/// The places of the roots and all their descendants, in scene order.
std::vector<Engine::EditorEntityPlace> capturePlaces(Scene* scene, const std::vector<Entity*>& roots)
{
    std::vector<Engine::EditorEntityPlace> places;
    // Explicit stack for walking the hierarchy. The visiting order does not matter because the
    // result is sorted at the end.
    std::vector<const Transform*> pending;
    for (const Entity* root : roots)
        pending.push_back(root->getTransform());
    while (!pending.empty()) {
        const Transform* transform = pending.back();
        pending.pop_back();
        const Entity* entity = transform ? transform->getEntity() : nullptr;
        // An entity the scene does not list has no place to record. It is skipped before its
        // children are pushed, so its descendants are left out as well.
        const std::optional<size_t> index = entity ? scene->entityIndex(entity) : std::nullopt;
        if (!index)
            continue;
        // Stays 0 for an entity without a parent. restorePlaces ignores the value in that case.
        size_t childIndex = 0;
        if (const Transform* parent = transform->getParent()) {
            const auto& siblings = parent->getChildren();
            childIndex = static_cast<size_t>(std::find(siblings.begin(), siblings.end(), transform) - siblings.begin());
        }
        places.push_back({entity->getUUIDString(), *index, childIndex});
        for (const Transform* child : transform->getChildren())
            pending.push_back(child);
    }
    // restorePlaces relies on this ascending order for its scene moves.
    std::sort(places.begin(), places.end(), [](const auto& a, const auto& b) { return a.sceneIndex < b.sceneIndex; });
    return places;
}

/// Puts re-created entities back where they stood: in ascending order each move finds the entities
/// before it already in place. Among siblings the child places go in ascending order too.
void restorePlaces(Scene* scene, const std::vector<Engine::EditorEntityPlace>& places)
{
    std::vector<std::pair<const Engine::EditorEntityPlace*, Entity*>> found;
    for (const Engine::EditorEntityPlace& place : places) {
        // Places whose text does not parse or whose entity was not re-created are skipped, and the
        // rest are still restored.
        UUID uuid(0);
        if (Entity* entity = UUID::TryParse(place.uuid, uuid) ? scene->findEntity(uuid) : nullptr) {
            scene->moveEntity(entity, place.sceneIndex);
            found.emplace_back(&place, entity);
        }
    }
    // The scene order is settled by now, so the list can be reordered for siblings. If X and Z
    // were deleted around a remaining Y, X goes to child place 0 first and Z then fits at 2. Equal
    // indices under different parents do not affect each other.
    std::stable_sort(found.begin(), found.end(),
        [](const auto& a, const auto& b) { return a.first->childIndex < b.first->childIndex; });
    for (const auto& [place, entity] : found)
        if (Transform* transform = entity->getTransform(); transform && transform->getParent())
            transform->getParent()->moveChild(transform, place->childIndex);
}

void applyTransformSnapshot(Transform& transform, const Engine::EditorTransformSnapshot& s)
{
    transform.setLocalPosition({s.position[0], s.position[1], s.position[2]});
    transform.setLocalRotation({s.rotation[0], s.rotation[1], s.rotation[2], s.rotation[3]});
    transform.setLocalScale({s.scale[0], s.scale[1], s.scale[2]});
}

Scene* activeScene()
{
    return SceneManager::getInstance().getActiveScene();
}

bool playing()
{
    return SceneManager::getInstance().isPlaying();
}

} // namespace

// Counts the snapshot, subtree and UUID texts that can grow large; labels, selections and
// transforms are left out, so a Transform entry measures 0. The tally adds this value on push and
// subtracts it on removal, so the counted strings must not change while an entry is on a stack, or
// the unsigned total would drift or wrap.
uint64_t Engine::EditorHistoryEntry::byteMeasure() const
{
    uint64_t bytes = sceneBefore.size() + sceneAfter.size() + entitySubtrees.size();
    for (const std::string& uuid : rootEntityUuids)
        bytes += uuid.size();
    for (const EditorEntityPlace& place : entityPlaces)
        bytes += place.uuid.size();
    return bytes;
}

// Static helpers -------------------------------------------------------------

std::vector<std::string> Engine::captureEditorSelection()
{
    std::vector<std::string> uuids;
    uuids.reserve(SelectionSystem::s_selectedEntities.size());
    for (const Entity* entity : SelectionSystem::s_selectedEntities)
        if (entity)
            uuids.push_back(entity->getUUIDString());
    return uuids;
}

// UUIDs that no longer resolve are dropped silently, so the restored selection may be shorter than
// the recorded one. Call it after the entities have been re-created, otherwise they cannot be
// found.
void Engine::restoreEditorSelection(Scene* scene, const std::vector<std::string>& uuids)
{
    std::vector<Entity*> entities;
    entities.reserve(uuids.size());
    for (const std::string& text : uuids)
        if (Entity* entity = SceneCommands::getEntityByUUID(scene, text))
            entities.push_back(entity);
    SelectionSystem::setSelection(entities);
}

// Records local values, so moving a parent does not count as a change to the child. Without an
// entity or transform the result is a default snapshot.
Engine::EditorTransformSnapshot Engine::captureEditorTransform(Entity* entity)
{
    EditorTransformSnapshot snapshot;
    const Transform* transform = entity ? entity->getTransform() : nullptr;
    if (!transform)
        return snapshot;
    const Math::Vector3& p = transform->getLocalPosition();
    const Math::Quaternion& r = transform->getLocalRotation();
    const Math::Vector3& s = transform->getLocalScale();
    snapshot = {{p.x, p.y, p.z}, {r.x, r.y, r.z, r.w}, {s.x, s.y, s.z}};
    return snapshot;
}

// Compares exactly, with no tolerance, so the smallest real change is recorded. A NaN component
// never equals itself and therefore counts as a change.
bool Engine::editorTransformsEqual(const EditorTransformSnapshot& a, const EditorTransformSnapshot& b)
{
    for (int i = 0; i < 3; ++i)
        if (!(a.position[i] == b.position[i]))
            return false;
    for (int i = 0; i < 4; ++i)
        if (!(a.rotation[i] == b.rotation[i]))
            return false;
    for (int i = 0; i < 3; ++i)
        if (!(a.scale[i] == b.scale[i]))
            return false;
    return true;
}

// Reduces a list to the entities whose subtrees cover everything in it. Nulls, entities without a
// transform, repeats and entities below a listed ancestor are dropped, and the remaining order is
// kept. With G below C below P, the list {G, P, P} gives {P}.
std::vector<Entity*> Engine::normalizeEditorEntityRoots(const std::vector<Entity*>& entities)
{
    // All UUIDs are gathered first because an ancestor may come later in the list than its
    // descendant.
    std::unordered_set<std::string> listed;
    for (const Entity* entity : entities)
        if (entity)
            listed.insert(entity->getUUIDString());

    std::vector<Entity*> roots;
    std::unordered_set<const Entity*> taken;
    for (Entity* entity : entities) {
        if (!entity || !entity->getTransform())
            continue;
        bool covered = false;
        // Climbs the whole parent chain, not just one step, since the listed ancestor may be
        // several levels up with unlisted entities between.
        for (const Transform* up = entity->getTransform()->getParent(); up && !covered; up = up->getParent()) {
            const Entity* ancestor = up->getEntity();
            covered = ancestor && listed.count(ancestor->getUUIDString()) > 0;
        }
        // A repeat would be serialized, destroyed and re-created twice.
        if (!covered && taken.insert(entity).second)
            roots.push_back(entity);
    }
    return roots;
}

// Transactions ---------------------------------------------------------------

void Engine::discardEditorTransaction()
{
    // Also used by the commits after they move the pending entry out: assigning a fresh entry puts
    // the moved-from object back into a known state.
    m_editorTransactionOpen = false;
    m_pendingEditorEntry = EditorHistoryEntry();
}

void Engine::cancelEditorTransaction()
{
    discardEditorTransaction();
}

// Forgets the history along with any pending transaction and ramp fit. With the current and saved
// revisions both 0, the scene counts as unchanged. The byte tally must be zeroed together with the
// two stacks.
void Engine::resetEditorHistory()
{
    discardEditorTransaction();
    m_undoStack.clear();
    m_redoStack.clear();
    m_editorRevisionCounter = 0;
    m_editorRevision = 0;
    m_savedEditorRevision = 0;
    m_editorMutationSerial = 0;
    m_editorHistoryBytes = 0;
    cancelRampColliderFit();
    if (m_gizmoSystem)
        m_gizmoSystem->clearTransformHistory();
}

// Whole-scene variant for edits that the narrower kinds cannot describe. It costs a full
// serialization here and another at commit, so it must be called before the edit touches the
// scene.
void Engine::beginEditorSceneTransaction(const std::string& label)
{
    Scene* scene = activeScene();
    if (!scene || playing())
        return;
    discardEditorTransaction();
    std::string before = serializeWholeScene(scene);
    // Without a before document the action could never be undone.
    if (before.empty())
        return;
    EditorHistoryEntry& entry = m_pendingEditorEntry;
    entry.kind = EditorHistoryKind::Scene;
    entry.label = label;
    entry.sceneBefore = std::move(before);
    entry.selectionBefore = captureEditorSelection();
    // The revision to return to when this entry is undone. It also lets a push tell whether the
    // entry follows directly on the previous one.
    entry.revisionBefore = m_editorRevision;
    m_editorTransactionOpen = true;
}

void Engine::beginEditorTransformTransaction(Entity* entity, const std::string& label)
{
    if (!entity || playing())
        return;
    discardEditorTransaction();
    EditorHistoryEntry& entry = m_pendingEditorEntry;
    entry.kind = EditorHistoryKind::Transform;
    entry.label = label;
    // The commit compares against this UUID, so a different entity passed there cannot receive
    // this entity's before state.
    entry.entityUuid = entity->getUUIDString();
    entry.transformBefore = captureEditorTransform(entity);
    entry.selectionBefore = captureEditorSelection();
    entry.revisionBefore = m_editorRevision;
    m_editorTransactionOpen = true;
}

// Nothing of the scene is stored yet, because the entities do not exist. The commit serializes
// them, and undo needs only their UUIDs.
void Engine::beginEditorEntityCreateTransaction(const std::string& label)
{
    if (!activeScene() || playing())
        return;
    discardEditorTransaction();
    EditorHistoryEntry& entry = m_pendingEditorEntry;
    entry.kind = EditorHistoryKind::EntityCreate;
    entry.label = label;
    entry.selectionBefore = captureEditorSelection();
    entry.revisionBefore = m_editorRevision;
    m_editorTransactionOpen = true;
}

// Must run while the entities still exist, since their subtrees and places cannot be read after
// the deletion. The list may contain nested or repeated entities; only the roots are serialized.
void Engine::beginEditorEntityDeleteTransaction(const std::vector<Entity*>& entities, const std::string& label)
{
    Scene* scene = activeScene();
    if (!scene || playing())
        return;
    discardEditorTransaction();
    const std::vector<Entity*> roots = normalizeEditorEntityRoots(entities);
    if (roots.empty())
        return;
    std::string subtrees = serializeSubtrees(scene, roots);
    if (subtrees.empty())
        return;
    EditorHistoryEntry& entry = m_pendingEditorEntry;
    entry.kind = EditorHistoryKind::EntityDelete;
    entry.label = label;
    entry.entitySubtrees = std::move(subtrees);
    entry.rootEntityUuids = uuidTexts(roots);
    // The subtree text alone would bring the entities back without a record of their position in
    // the scene list and among their siblings.
    entry.entityPlaces = capturePlaces(scene, roots);
    entry.selectionBefore = captureEditorSelection();
    entry.revisionBefore = m_editorRevision;
    m_editorTransactionOpen = true;
}

bool Engine::commitEditorSceneTransaction()
{
    // A commit of the wrong kind leaves the pending entry alone. Past this check the transaction
    // is closed whatever the outcome, so a commit that returns false cannot be retried.
    if (!m_editorTransactionOpen || m_pendingEditorEntry.kind != EditorHistoryKind::Scene)
        return false;
    EditorHistoryEntry entry = std::move(m_pendingEditorEntry);
    discardEditorTransaction();
    Scene* scene = activeScene();
    if (!scene)
        return false;
    entry.sceneAfter = serializeWholeScene(scene);
    entry.selectionAfter = captureEditorSelection();
    // Identical documents mean that nothing changed. Returning before the push keeps the redo
    // stack and the revision as they were.
    if (entry.sceneAfter.empty() || entry.sceneAfter == entry.sceneBefore)
        return false;
    // Numbers come from a counter that undo does not rewind. With revision 2 saved, undoing to 1
    // and editing again gives 3, so the new state is not mistaken for the saved one.
    entry.revisionAfter = ++m_editorRevisionCounter;
    pushEditorHistoryEntry(std::move(entry));
    return true;
}

bool Engine::commitEditorTransformTransaction(Entity* entity)
{
    if (!m_editorTransactionOpen || m_pendingEditorEntry.kind != EditorHistoryKind::Transform)
        return false;
    EditorHistoryEntry entry = std::move(m_pendingEditorEntry);
    discardEditorTransaction();
    if (!entity || entity->getUUIDString() != entry.entityUuid)
        return false;
    entry.transformAfter = captureEditorTransform(entity);
    entry.selectionAfter = captureEditorSelection();
    // A click on a handle without movement ends here and leaves no empty undo step.
    if (editorTransformsEqual(entry.transformBefore, entry.transformAfter))
        return false;
    entry.revisionAfter = ++m_editorRevisionCounter;
    pushEditorHistoryEntry(std::move(entry));
    return true;
}

bool Engine::commitEditorEntityCreateTransaction(const std::vector<Entity*>& entities)
{
    if (!m_editorTransactionOpen || m_pendingEditorEntry.kind != EditorHistoryKind::EntityCreate)
        return false;
    EditorHistoryEntry entry = std::move(m_pendingEditorEntry);
    discardEditorTransaction();
    Scene* scene = activeScene();
    if (!scene)
        return false;
    const std::vector<Entity*> roots = normalizeEditorEntityRoots(entities);
    if (roots.empty())
        return false;
    // Taken after creation, so redo can rebuild the entities as they were at commit time,
    // including their descendants.
    entry.entitySubtrees = serializeSubtrees(scene, roots);
    if (entry.entitySubtrees.empty())
        return false;
    entry.rootEntityUuids = uuidTexts(roots);
    entry.selectionAfter = captureEditorSelection();
    entry.revisionAfter = ++m_editorRevisionCounter;
    pushEditorHistoryEntry(std::move(entry));
    return true;
}

bool Engine::commitEditorEntityDeleteTransaction()
{
    if (!m_editorTransactionOpen || m_pendingEditorEntry.kind != EditorHistoryKind::EntityDelete)
        return false;
    EditorHistoryEntry entry = std::move(m_pendingEditorEntry);
    discardEditorTransaction();
    Scene* scene = activeScene();
    if (!scene)
        return false;
    // The deletion must be complete. If even one root still resolves, the entry would claim a
    // removal that did not happen, so nothing is recorded.
    for (const std::string& uuid : entry.rootEntityUuids)
        if (SceneCommands::getEntityByUUID(scene, uuid))
            return false;
    entry.selectionAfter = captureEditorSelection();
    entry.revisionAfter = ++m_editorRevisionCounter;
    pushEditorHistoryEntry(std::move(entry));
    return true;
}

// Lists ----------------------------------------------------------------------

void Engine::pushEditorHistoryEntry(EditorHistoryEntry entry)
{
    // Unlike the revision, which goes back on undo, this serial grows with each push, successful
    // step or dirty mark until the history is reset.
    ++m_editorMutationSerial;
    // A new edit starts from the current state, so the undone entries no longer follow from it.
    // Their bytes leave the tally before the stack is emptied.
    for (const EditorHistoryEntry& redo : m_redoStack)
        m_editorHistoryBytes -= redo.byteMeasure();
    m_redoStack.clear();

    // Successive transforms of one entity under the same label merge into one step, provided no
    // other revision lies between them. An entry that ends at the saved revision is not extended,
    // because that would remove the step at which undo or redo returns to the saved state.
    if (entry.kind == EditorHistoryKind::Transform && !m_undoStack.empty()) {
        EditorHistoryEntry& last = m_undoStack.back();
        if (last.kind == EditorHistoryKind::Transform && last.entityUuid == entry.entityUuid
            && last.label == entry.label && last.revisionAfter == entry.revisionBefore
            && last.revisionAfter != m_savedEditorRevision) {
            // The before side stays as it was: moves from 0 to 1 and from 1 to 2 become a single
            // entry from 0 to 2, and one undo returns to 0. The byte tally needs no update because
            // transform entries measure 0.
            last.transformAfter = entry.transformAfter;
            last.selectionAfter = std::move(entry.selectionAfter);
            last.revisionAfter = entry.revisionAfter;
            m_editorRevision = last.revisionAfter;
            return;
        }
    }

    m_editorHistoryBytes += entry.byteMeasure();
    m_editorRevision = entry.revisionAfter;
    m_undoStack.push_back(std::move(entry));
    // Drops the oldest entries until both limits hold. An entry that exceeds the byte limit alone
    // is removed as well, leaving its edit in the scene but without undo.
    while (!m_undoStack.empty()
        && (m_undoStack.size() > kMaxEditorHistoryEntries || m_editorHistoryBytes > kMaxEditorHistoryBytes)) {
        m_editorHistoryBytes -= m_undoStack.front().byteMeasure();
        m_undoStack.pop_front();
    }
}

// Applies one side of an entry without touching the stacks or revisions; the step routine does
// that on success. False means the entry could not be applied in full.
bool Engine::applyEditorHistoryEntry(const EditorHistoryEntry& entry, bool undo)
{
    Scene* scene = activeScene();
    if (!scene)
        return false;
    const std::vector<std::string>& selection = undo ? entry.selectionBefore : entry.selectionAfter;

    switch (entry.kind) {
    case EditorHistoryKind::Transform: {
        Entity* entity = SceneCommands::getEntityByUUID(scene, entry.entityUuid);
        Transform* transform = entity ? entity->getTransform() : nullptr;
        if (!transform)
            return false;
        applyTransformSnapshot(*transform, undo ? entry.transformBefore : entry.transformAfter);
        restoreEditorSelection(scene, selection);
        return true;
    }
    case EditorHistoryKind::Scene: {
        SceneManager& manager = SceneManager::getInstance();
        // The editor's view must not jump when a scene snapshot is re-applied.
        bool keepCamera = false;
        EditorTransformSnapshot cameraPose;
        if (Camera* camera = manager.findPreferredCamera(scene, true); camera && camera->getEntity()) {
            keepCamera = true;
            cameraPose = captureEditorTransform(camera->getEntity());
        }
        // The list holds raw entity pointers, which the load may invalidate. It is emptied first
        // and refilled from UUIDs afterwards.
        SelectionSystem::s_selectedEntities.clear();
        if (!deserializeWholeScene(scene, undo ? entry.sceneBefore : entry.sceneAfter))
            return false;
        if (keepCamera) {
            // The camera is looked up again because the one found before the load may have been
            // replaced.
            Camera* camera = manager.findPreferredCamera(scene, true);
            Entity* cameraEntity = camera ? camera->getEntity() : nullptr;
            if (cameraEntity && cameraEntity->getTransform())
                applyTransformSnapshot(*cameraEntity->getTransform(), cameraPose);
        }
        break;
    }
    case EditorHistoryKind::EntityCreate:
    case EditorHistoryKind::EntityDelete: {
        // Undoing a creation and redoing a deletion both destroy; the other two pairs re-create.
        // For a deletion being undone the comparison is false == true, which gives false, so the
        // subtrees are loaded.
        const bool destroy = (entry.kind == EditorHistoryKind::EntityCreate) == undo;
        if (destroy) {
            SceneCommands::destroyEntitiesByUUID(scene, entry.rootEntityUuids);
            for (const std::string& uuid : entry.rootEntityUuids)
                if (SceneCommands::getEntityByUUID(scene, uuid))
                    return false;
        } else if (!deserializeSubtrees(scene, entry.entitySubtrees)) {
            return false;
        } else {
            // Creation entries carry no places, so for them this does nothing and the entities
            // stay where the loader put them.
            restorePlaces(scene, entry.entityPlaces);
        }
        break;
    }
    default:
        return false;
    }

    // Reached when entities were replaced, added or removed; the Transform case has already
    // returned.
    if (m_renderer)
        m_renderer->staticLighting().invalidate();
    restoreEditorSelection(scene, selection);
    return true;
}

bool Engine::stepEditorHistory(
    std::deque<EditorHistoryEntry>& from, std::deque<EditorHistoryEntry>& to, bool undo)
{
    // The play copy is thrown away when play ends: a step there would move
    // the history past changes the edited scene never saw.
    if (playing())
        return false;
    discardEditorTransaction();
    // An entry that cannot be applied is dropped for good and the next one is tried, so one stale
    // entry does not block the history. If its transform target no longer exists, for example, the
    // same undo call goes on to the entry beneath it.
    while (!from.empty()) {
        EditorHistoryEntry entry = std::move(from.back());
        from.pop_back();
        if (!applyEditorHistoryEntry(entry, undo)) {
            m_editorHistoryBytes -= entry.byteMeasure();
            continue;
        }
        // An entry that spans revisions 4 to 5 sets 4 on undo and 5 on redo. The byte tally stays
        // unchanged because the entry only moves to the other stack.
        m_editorRevision = undo ? entry.revisionBefore : entry.revisionAfter;
        to.push_back(std::move(entry));
        ++m_editorMutationSerial;
        return true;
    }
    return false;
}

bool Engine::undoEditorAction()
{
    return stepEditorHistory(m_undoStack, m_redoStack, true);
}

bool Engine::redoEditorAction()
{
    return stepEditorHistory(m_redoStack, m_undoStack, false);
}

const std::string& Engine::getUndoEditorActionLabel() const
{
    // A static string gives the returned reference something to refer to when the stack is empty.
    // Otherwise the reference points into the top entry and lasts only until that entry is moved
    // or removed.
    static const std::string empty;
    return m_undoStack.empty() ? empty : m_undoStack.back().label;
}

const std::string& Engine::getRedoEditorActionLabel() const
{
    static const std::string empty;
    return m_redoStack.empty() ? empty : m_redoStack.back().label;
}

void Engine::markEditorSceneSaved()
{
    m_savedEditorRevision = m_editorRevision;
}

// Records a change that has no history entry. If the revision already differs from the saved one
// it is kept; otherwise a fresh number makes them differ. A transform committed next then no
// longer follows directly on the previous entry and is not merged into it.
void Engine::markEditorSceneDirty()
{
    ++m_editorMutationSerial;
    if (m_editorRevision == m_savedEditorRevision)
        m_editorRevision = ++m_editorRevisionCounter;
}

} // namespace Solvarin
