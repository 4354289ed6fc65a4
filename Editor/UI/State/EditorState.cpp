/*
 * Holds the editor UI's observable state and keeps it in step with the engine, which is reached
 * through EditorBridge. Reads of entities, selection and undo history go out on a background queue
 * and come back through the main queue, where the adopt and apply methods publish them. Edits go
 * the other way: they change the local fields, tell the bridge, then ask for a fresh read. Timers
 * repeat the reads, so changes made inside the engine show up as well. In-flight flags keep reads
 * of one kind from overlapping, and callbacks test a weak copy of m_alive before touching the
 * object. The bridge bodies at the top answer with empty or failed results.
 */
#include "UI/State/EditorState.h"

#include "UI/State/EditorStateKeys.h"
#include "UI/Build/EditorTaskRunner.h"
#include "UI/Assets/ModelImportRunner.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

namespace Solvarin {

// Completion is called before this returns, so a caller must not count on it running later or on
// another queue.
void EditorBridge::authorSpatialTask(const std::string&, std::function<void(nlohmann::json)> completion)
{
    completion(nlohmann::json::object());
}

nlohmann::json EditorBridge::getSceneCameraBasis()
{
    return nlohmann::json::object();
}

nlohmann::json EditorBridge::getRenderStats()
{
    return nlohmann::json::object();
}

nlohmann::json EditorBridge::getViewportSettings()
{
    return nlohmann::json::object();
}

// Reports failure through completion instead of staying silent, so a caller waiting for an answer
// still gets one, with text it can show.
void EditorBridge::applySceneProperty(
    const std::string&, const std::string&, const std::string&, std::function<void(nlohmann::json)> completion)
{
    completion({{"ok", false}, {"message", "Scene property unavailable."}});
}

void EditorBridge::changeNativeComponentForEntity(
    const std::string&, const std::string&, const std::string&, std::function<void(nlohmann::json)> completion)
{
    completion({{"ok", false}});
}

void EditorBridge::setNativePropertyForEntity(const std::string&, const std::string&, const std::string&,
    const std::string&, std::function<void(nlohmann::json)> completion)
{
    completion({{"ok", false}});
}

// For these lookups an empty object means there is nothing to report for the entity; callers have
// to cope with every key being absent.
nlohmann::json EditorBridge::getAudioSourceInfo(const std::string&) { return nlohmann::json::object(); }
nlohmann::json EditorBridge::getAudioReverbZoneInfo(const std::string&) { return nlohmann::json::object(); }
nlohmann::json EditorBridge::getRigidbodyInfo(const std::string&) { return nlohmann::json::object(); }
nlohmann::json EditorBridge::getColliderInfo(const std::string&) { return nlohmann::json::object(); }
nlohmann::json EditorBridge::getHealthInfo(const std::string&) { return nlohmann::json::object(); }
nlohmann::json EditorBridge::getCharacterControllerInfo(const std::string&) { return nlohmann::json::object(); }
nlohmann::json EditorBridge::getBoneAttachmentInfo(const std::string&) { return nlohmann::json::object(); }

namespace {

constexpr const char* kPerformanceDefaultsKey = "solvarin.editor.performanceDefaultsV2";
constexpr const char* kSceneResolutionKey = "solvarin.editor.sceneRenderResolution";
constexpr const char* kGameResolutionKey = "solvarin.editor.gameRenderResolution";

// Joins two 64-bit random numbers, each padded to 16 hex digits, into a 32-character id; the 33rd
// byte of the buffer holds the terminator. The generator is seeded once per thread, so threads
// share no generator state.
std::string randomLineId()
{
    thread_local std::mt19937_64 generator {std::random_device {}()};
    char text[33];
    std::snprintf(text, sizeof text, "%016llx%016llx", static_cast<unsigned long long>(generator()),
        static_cast<unsigned long long>(generator()));
    return text;
}

// Reads a flag leniently: true and any nonzero number count as true, while a missing key, null or
// a string gives false. For example 1 gives true, 0.0 gives false and "true" in quotes gives
// false.
bool historyBool(const nlohmann::json& history, const char* key)
{
    const auto it = history.find(key);
    if (it == history.end())
        return false;
    if (it->is_boolean())
        return it->get<bool>();
    if (it->is_number())
        return it->get<double>() != 0.0;
    return false;
}

} // namespace

// Timers start last, once the runners, resolutions and interaction dates that later code relies on
// are in place.
EditorState::EditorState(EditorServices services)
    : m_services(services), m_alive(std::make_shared<bool>(true))
{
    const Path taskHost = m_services.repositoryRoot / "scripts" / "editor_task_host.py";
    // Both runners use the same host script but are separate objects, so project work and
    // packaging each have their own runner.
    m_projectTask = std::make_unique<EditorTaskRunner>(m_services.scheduler, taskHost);
    m_packagingTask = std::make_unique<EditorTaskRunner>(m_services.scheduler, taskHost);
    m_modelImports = std::make_unique<ModelImportRunner>(m_services.bridge, m_services.scheduler);
    m_lastUserInteractionDate = m_services.clock.now();
    m_lastEditorMutationDate = m_lastUserInteractionDate;

    EditorSettingsStore& settings = m_services.settings;
    // A stored resolution is used only when this flag is set. Text that
    // renderTargetResolutionFromRaw cannot read is skipped, which leaves the field at its initial
    // value.
    if (settings.boolValue(kPerformanceDefaultsKey).value_or(false)) {
        if (auto text = settings.stringValue(kSceneResolutionKey))
            if (auto value = renderTargetResolutionFromRaw(*text))
                setSceneRenderResolution(*value);
        if (auto text = settings.stringValue(kGameResolutionKey))
            if (auto value = renderTargetResolutionFromRaw(*text))
                setGameRenderResolution(*value);
    } else {
        // Once per installation: a resolution stored before the performance defaults gives way to 1080p.
        setSceneRenderResolution(RenderTargetResolution::Hd1080);
        setGameRenderResolution(RenderTargetResolution::Hd1080);
        // Written after both resolutions are stored, so the next start takes the branch above and
        // keeps whatever the user has chosen since.
        settings.setBool(kPerformanceDefaultsKey, true);
    }
    physicsDebugDraw.set(settings.boolValue(kPhysicsDebugDrawKey).value_or(false));

    addLog(ConsoleLog::LogType::Info, "Solvarin Engine Editor Started");
    addLog(ConsoleLog::LogType::Info, "Initializing Renderer (GPU layer on OpenGL 4.5)...");
    startTimers();
}

// Stopping the timers ends new ticks; resetting m_alive makes callbacks already queued return
// early. Destroy the object on the thread that runs the main queue, because the expired() test and
// the use of `this` after it are two separate steps.
EditorState::~EditorState()
{
    for (EditorScheduler::TimerId id : m_timers)
        m_services.scheduler.stopTimer(id);
    m_timers.clear();
    m_alive.reset();
}

void EditorState::startTimers()
{
    // Callbacks hold a weak pointer, never a shared one. A shared copy would keep the flag alive
    // after the destructor and defeat the test.
    const std::weak_ptr<bool> alive = m_alive;
    // The four model timers run in the default run-loop mode: they skip ticks while a modal dialog shows.
    auto timer = [this, alive](double interval, void (EditorState::*tick)()) {
        m_timers.push_back(m_services.scheduler.startTimer(interval, [this, alive, tick] {
            if (alive.expired() || timerMaySkip())
                return;
            (this->*tick)();
        }));
    };
    timer(kSelectionInterval, &EditorState::refreshSelectionState);
    timer(kEntityInterval, &EditorState::refreshEntityList);
    timer(kHistoryInterval, &EditorState::refreshEditorHistoryState);
    timer(kRecoveryInterval, &EditorState::writeRecoverySnapshotIfNeeded);
    // The asset poll runs in the common modes, so it ticks under a modal dialog too.
    m_timers.push_back(m_services.scheduler.startTimer(kAssetPollInterval, [this, alive] {
        if (!alive.expired())
            pollAssetChanges();
    }));
}

// Publishes the value and stores it under its settings key in one go, so the choice survives a
// restart.
void EditorState::setSceneRenderResolution(RenderTargetResolution resolution)
{
    sceneRenderResolution.set(resolution);
    m_services.settings.setString(kSceneResolutionKey, std::string(rawValue(resolution)));
}

void EditorState::setGameRenderResolution(RenderTargetResolution resolution)
{
    gameRenderResolution.set(resolution);
    m_services.settings.setString(kGameResolutionKey, std::string(rawValue(resolution)));
}

// Builds a snapshot of the brush settings. Painting is enabled only in the Scene view while not
// playing. A missing selection does not disable it, so readers must handle an empty
// targetEntityUUID.
TerrainPaintConfig EditorState::terrainPaintConfig() const
{
    TerrainPaintConfig c;
    c.enabled = terrainPaintEnabled() && !isPlaying() && viewMode() == ViewMode::Scene;
    c.targetEntityUUID = primarySelectionUUID().value_or("");
    c.mode = terrainBrushMode();
    c.layer = terrainPaintLayer();
    c.sculptTool = terrainSculptTool();
    c.sculptResolution = terrainSculptResolution();
    c.radius = terrainBrushRadius();
    c.hardness = terrainBrushHardness();
    c.strength = terrainBrushStrength();
    c.spacing = terrainBrushSpacing();
    c.maskPreset = terrainBrushMaskPreset();
    c.maskPath = terrainBrushMaskPath();
    c.autoNormalize = terrainBrushAutoNormalize();
    return c;
}

FoliagePaintConfig EditorState::foliagePaintConfig() const
{
    FoliagePaintConfig c;
    // Unlike terrain painting, this also needs a model path, since there is nothing to place
    // without one.
    c.enabled = foliagePaintEnabled() && !isPlaying() && viewMode() == ViewMode::Scene && !foliageModelPath().empty();
    c.targetEntityUUID = primarySelectionUUID().value_or("");
    c.modelPath = foliageModelPath();
    c.radius = foliageBrushRadius();
    c.instancesPerStamp = foliageInstancesPerStamp();
    c.spacing = foliageBrushSpacing();
    // The two scales are edited independently and may cross. A minimum of 1.5 with a maximum of
    // 0.8 is handed on as the range 0.8 to 1.5.
    c.minimumScale = std::min(foliageMinimumScale(), foliageMaximumScale());
    c.maximumScale = std::max(foliageMinimumScale(), foliageMaximumScale());
    c.verticalOffset = foliageVerticalOffset();
    c.randomYaw = foliageRandomYaw();
    c.alignToNormal = foliageAlignToNormal();
    return c;
}

// ---- Console ----

void EditorState::addLog(ConsoleLog::LogType type, const std::string& message)
{
    // Read on every call, and only the exact value "1" turns on the copy to stdout. That copy is
    // written at once, ahead of the console line queued below.
    const char* verbose = std::getenv("SOLVARIN_EDITOR_VERBOSE");
    if (verbose && std::strcmp(verbose, "1") == 0) {
        const std::string line = "[Editor] " + message + "\n";
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fflush(stdout);
    }
    const std::weak_ptr<bool> alive = m_alive;
    // Appended through the main queue even from the main thread: a line shows after its operation returned.
    m_services.scheduler.postMain([this, alive, type, message] {
        if (alive.expired())
            return;
        // Works on a copy and publishes once, so observers see the new line and the trimming as a
        // single change. The timestamp is taken here, when the queue runs the callback, not when
        // addLog was called.
        std::vector<ConsoleLog> logs = consoleLogs();
        logs.push_back(ConsoleLog {randomLineId(), m_services.clock.now(), type, message});
        if (logs.size() > kConsoleLimit)
            logs.erase(logs.begin(), logs.begin() + static_cast<std::ptrdiff_t>(logs.size() - kConsoleLimit));
        consoleLogs.set(std::move(logs));
    });
}

// ---- Entity list, selection and history ----

void EditorState::refreshEntityList()
{
    // Requests made during a read collapse into one follow-up read. Five calls while one is in
    // flight cause a single extra read, started by adoptEntityRows, so a change made after the
    // running read began is still picked up.
    if (m_entityRefreshInFlight) {
        m_entityRefreshPending = true;
        return;
    }
    m_entityRefreshInFlight = true;
    const std::weak_ptr<bool> alive = m_alive;
    EditorBridge* bridge = &m_services.bridge;
    EditorScheduler* scheduler = &m_services.scheduler;
    // Asked after the scene was replaced, so the read sees that scene.
    const uint64_t scene = m_sceneSerial;
    // The background part uses only the captured bridge and scheduler pointers and leaves `this`
    // alone, because the state object may be gone by then. The bridge and scheduler must therefore
    // outlive queued work.
    scheduler->postBackground(QueuePriority::UserInitiated, [this, alive, bridge, scheduler, scene] {
        std::vector<EntityInfo> rows = EntityInfo::listFromArray(bridge->getAllEntityInfo());
        scheduler->postMain([this, alive, scene, rows = std::move(rows)]() mutable {
            if (!alive.expired())
                adoptEntityRows(std::move(rows), scene);
        });
    });
}

// Runs on the main queue with the rows and the scene serial captured when they were requested. It
// publishes them, drops selected entities that are no longer listed, then starts any follow-up
// read.
void EditorState::adoptEntityRows(std::vector<EntityInfo> rows, uint64_t scene)
{
    m_entityRefreshInFlight = false;
    // A new scene is published even if its rows equal the old ones, for example when both are
    // empty, so that entityListScene still moves on.
    const bool newScene = scene != entityListScene();
    if (newScene || rows != entityList()) {
        if (newScene)
            entityListScene.set(scene);
        // Collected before the rows are moved into entityList, since `rows` must not be read after
        // that.
        std::set<std::string> listed;
        for (const EntityInfo& row : rows)
            listed.insert(row.uuid);
        entityList.set(std::move(rows));
        std::set<std::string> kept;
        for (const std::string& uuid : selectedEntityUUIDs())
            if (listed.count(uuid))
                kept.insert(uuid);
        selectedEntityUUIDs.set(std::move(kept));
        // Runs after the new list and the pruned selection are set, because pickPrimarySelection
        // searches the new list order for a replacement.
        if (primarySelectionUUID() && !selectedEntityUUIDs().count(*primarySelectionUUID()))
            setPrimarySelection(pickPrimarySelection(selectedEntityUUIDs()));
    }
    refreshSelectionState();
    // The in-flight flag was cleared at the top; otherwise this call would only mark itself
    // pending again and no read would start.
    if (m_entityRefreshPending) {
        m_entityRefreshPending = false;
        refreshEntityList();
    }
}

// The callback finishes before the list is requested, so entities it adds synchronously are there
// for the read to find.
void EditorState::createEntities(const std::function<void(EditorBridge&)>& create)
{
    create(m_services.bridge);
    refreshEntityList();
}

void EditorState::refreshSelectionState()
{
    // A request during a read is dropped, not remembered as in refreshEntityList; the next timer
    // tick asks again.
    if (m_selectionRefreshInFlight)
        return;
    m_selectionRefreshInFlight = true;
    const std::weak_ptr<bool> alive = m_alive;
    EditorBridge* bridge = &m_services.bridge;
    EditorScheduler* scheduler = &m_services.scheduler;
    scheduler->postBackground(QueuePriority::UserInitiated, [this, alive, bridge, scheduler] {
        std::vector<std::string> uuids = bridge->getAllSelectedEntityUUIDs();
        scheduler->postMain([this, alive, uuids = std::move(uuids)] {
            if (!alive.expired())
                adoptSelection(uuids);
        });
    });
}

// The engine's first uuid becomes the primary selection. With {a, b} last seen and b as primary, a
// report of [b, a] changes nothing, while [a, b] makes a the primary.
void EditorState::adoptSelection(const std::vector<std::string>& uuids)
{
    // Cleared before the early return below; left set, it would block every later selection read.
    m_selectionRefreshInFlight = false;
    const std::set<std::string> set(uuids.begin(), uuids.end());
    const std::optional<std::string> first = uuids.empty() ? std::nullopt : std::optional<std::string>(uuids.front());
    // Compares with the set last exchanged with the engine, so a poll that merely echoes a
    // selection pushed by syncSelectionToEngine publishes nothing.
    if (set == m_lastEngineSelectionUUIDs && primarySelectionUUID() == first)
        return;
    m_lastEngineSelectionUUIDs = set;
    selectedEntityUUIDs.set(set);
    setPrimarySelection(first);
}

void EditorState::refreshEditorHistoryState()
{
    if (m_historyRefreshInFlight)
        return;
    m_historyRefreshInFlight = true;
    const std::weak_ptr<bool> alive = m_alive;
    EditorBridge* bridge = &m_services.bridge;
    EditorScheduler* scheduler = &m_services.scheduler;
    scheduler->postBackground(QueuePriority::Utility, [this, alive, bridge, scheduler] {
        nlohmann::json history = bridge->getEditorHistoryState();
        // Anything that is not an object is read as an empty one, which gives false flags, empty
        // labels and serial 0.
        if (!history.is_object())
            history = nlohmann::json::object();
        scheduler->postMain([this, alive, history = std::move(history)] {
            if (!alive.expired())
                applyHistory(history);
        });
    });
}

// Publishes the undo state and uses the mutation serial to notice edits. A changed serial is what
// makes the inspector revision rise and the entity list reload.
void EditorState::applyHistory(const nlohmann::json& history)
{
    m_historyRefreshInFlight = false;
    canUndoEditorAction.setIfChanged(historyBool(history, "canUndo"));
    canRedoEditorAction.setIfChanged(historyBool(history, "canRedo"));
    sceneDirty.setIfChanged(historyBool(history, "dirty"));
    uint64_t serial = 0;
    if (auto it = history.find("mutationSerial"); it != history.end()) {
        if (it->is_number_unsigned() || it->is_number_integer())
            serial = it->get<uint64_t>();
        else if (it->is_number_float())
            serial = static_cast<uint64_t>(it->get<double>());
    }
    // Tests for difference, not growth, so a serial that falls, say from 12 to 0, also counts as
    // an edit and triggers a reload.
    if (serial != m_editorMutationSerial) {
        m_editorMutationSerial = serial;
        inspectorRevision.set(inspectorRevision() + 1);
        m_lastEditorMutationDate = m_services.clock.now();
        refreshEntityList();
    }
    auto label = [&](const char* key) {
        const auto it = history.find(key);
        return it != history.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    undoEditorActionLabel.setIfChanged(label("undoLabel"));
    redoEditorActionLabel.setIfChanged(label("redoLabel"));
}

// Changes only the local primary. Telling the engine is left to callers, through
// syncSelectionToEngine or a direct bridge call, so adopting the engine's own selection does not
// send it back.
void EditorState::setPrimarySelection(std::optional<std::string> uuid)
{
    // Copied by value, because the next statement replaces the stored one and the comparison needs
    // both.
    const std::optional<std::string> old = primarySelectionUUID();
    primarySelectionUUID.set(std::move(uuid));
    // Selecting another entity leaves collider edit mode and drops a pending ramp fit.
    if (primarySelectionUUID() != old && colliderEditMode()) {
        colliderEditMode.set(false);
        m_services.bridge.setColliderGizmoEnabled(false);
        m_services.bridge.cancelRampColliderFit();
    }
}

// Picks the selected entity that comes first in the list. With the list [c, b, a] and {a, b}
// selected the result is b; if neither is listed it is a, the smallest uuid. An empty set gives no
// primary.
std::optional<std::string> EditorState::pickPrimarySelection(const std::set<std::string>& set) const
{
    for (const EntityInfo& row : entityList())
        if (set.count(row.uuid))
            return row.uuid;
    if (set.empty())
        return std::nullopt;
    return *set.begin();
}

// Puts the primary first, then the other selected entities in list order. With the list [a, b, c],
// the selection {a, c, x} and c as primary, the result is c, a, x. A primary outside the selection
// is left out.
std::vector<std::string> EditorState::orderedSelectionUUIDs() const
{
    const std::set<std::string>& selected = selectedEntityUUIDs();
    std::vector<std::string> ordered;
    if (selected.empty())
        return ordered;
    const std::optional<std::string>& primary = primarySelectionUUID();
    const bool primaryListed = primary && selected.count(*primary);
    if (primaryListed)
        ordered.push_back(*primary);
    std::set<std::string> placed(ordered.begin(), ordered.end());
    for (const EntityInfo& row : entityList()) {
        if (selected.count(row.uuid) && !placed.count(row.uuid)) {
            ordered.push_back(row.uuid);
            placed.insert(row.uuid);
        }
    }
    // Selected entities the list does not know go last, in ascending order (the set's order).
    for (const std::string& uuid : selected)
        if (!placed.count(uuid))
            ordered.push_back(uuid);
    return ordered;
}

// Ascending uuid order, with no regard to the primary or the list; used for deleting and
// duplicating.
std::vector<std::string> EditorState::selectionInSetOrder() const
{
    return {selectedEntityUUIDs().begin(), selectedEntityUUIDs().end()};
}

// Sends the local selection to the engine. Since the primary goes first and adoptSelection takes
// the first uuid as primary, the choice survives the round trip.
void EditorState::syncSelectionToEngine()
{
    const std::vector<std::string> ordered = orderedSelectionUUIDs();
    if (!ordered.empty()) {
        // Repairs a missing or unselected primary with the first entity in the order, so the order
        // already built still starts with the primary.
        if (!primarySelectionUUID() || !selectedEntityUUIDs().count(*primarySelectionUUID()))
            setPrimarySelection(ordered.front());
        m_services.bridge.setSelectionByUUID(ordered);
        // Recorded so that the next poll recognises this selection as known and leaves the fields
        // alone.
        m_lastEngineSelectionUUIDs = selectedEntityUUIDs();
    } else {
        m_services.bridge.clearSelection();
        m_lastEngineSelectionUUIDs.clear();
        setPrimarySelection(std::nullopt);
    }
}

// A plain click selects just this entity. With {a, b} selected and b as primary, toggling b leaves
// {a} with a as primary, while toggling c adds it and makes it the primary.
void EditorState::selectEntity(const std::string& uuid, bool toggle)
{
    if (!toggle) {
        selectedEntityUUIDs.set({uuid});
        setPrimarySelection(uuid);
    } else if (selectedEntityUUIDs().count(uuid)) {
        std::set<std::string> set = selectedEntityUUIDs();
        set.erase(uuid);
        selectedEntityUUIDs.set(std::move(set));
        if (primarySelectionUUID() == uuid)
            setPrimarySelection(pickPrimarySelection(selectedEntityUUIDs()));
    } else {
        std::set<std::string> set = selectedEntityUUIDs();
        set.insert(uuid);
        selectedEntityUUIDs.set(std::move(set));
        setPrimarySelection(uuid);
    }
    syncSelectionToEngine();
}

void EditorState::clearSelection()
{
    selectedEntityUUIDs.set({});
    setPrimarySelection(std::nullopt);
    // With the recorded set empty and no primary, a poll that finds nothing selected in the engine
    // is a no-op.
    m_lastEngineSelectionUUIDs.clear();
    m_services.bridge.clearSelection();
}

void EditorState::deleteSelected()
{
    if (selectedEntityUUIDs().empty())
        return;
    // Names are gathered before the deletion, while the rows are at hand, and joined in list
    // order, as in "Wall, Lamp". A selected entity that is not in the list is deleted too but not
    // named.
    std::string names;
    for (const EntityInfo& row : entityList()) {
        if (selectedEntityUUIDs().count(row.uuid))
            names += (names.empty() ? "" : ", ") + row.name;
    }
    m_services.bridge.deleteEntitiesByUUID(selectionInSetOrder());
    addLog(ConsoleLog::LogType::Warning, "Deleted: " + names);
    selectedEntityUUIDs.set({});
    setPrimarySelection(std::nullopt);
    refreshEntityList();
}

// A focused asset takes precedence over the selected entity. The requests are counters, so asking
// twice for the same item still changes the value each time. False means there was nothing to
// rename.
bool EditorState::requestRename()
{
    if (focusedAssetPath())
        assetRenameRequest.set(assetRenameRequest() + 1);
    else if (primarySelectionUUID())
        renameRequest.set(renameRequest() + 1);
    else
        return false;
    return true;
}

bool EditorState::renameEntity(const std::string& uuid, const std::string& text)
{
    const size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return false;
    // Trims both ends: in "  Lamp \n" the first kept index is 2 and the last is 5, so four
    // characters remain. Blank text has already been refused, so both searches find something.
    const std::string name = text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
    const std::vector<EntityInfo>& entities = entityList();
    const auto self = std::find_if(entities.begin(), entities.end(), [&](const EntityInfo& e) { return e.uuid == uuid; });
    // An unchanged name is not sent to the bridge, which avoids a pointless edit. A uuid missing
    // from the list is still passed on, and the bridge decides.
    if (self != entities.end() && self->name == name)
        return false;
    if (!m_services.bridge.setEntityName(uuid, name))
        return false;
    refreshEntityList();
    return true;
}

void EditorState::duplicateSelected()
{
    if (selectedEntityUUIDs().empty())
        return;
    const std::vector<std::string> copies = m_services.bridge.duplicateEntitiesByUUID(selectionInSetOrder());
    refreshEntityList();
    if (copies.empty())
        return;
    // The selection moves from the originals to the copies, with the first copy as primary. If the
    // list does not hold the copies yet, orderedSelectionUUIDs sends that first copy and then the
    // rest in ascending order.
    selectedEntityUUIDs.set(std::set<std::string>(copies.begin(), copies.end()));
    setPrimarySelection(copies.front());
    syncSelectionToEngine();
    addLog(ConsoleLog::LogType::Info, "Duplicated " + std::to_string(copies.size()) + " object(s)");
}

void EditorState::undoEditorAction()
{
    // Taken before the undo, because the history read requested below replaces the label with that
    // of the next action. An empty label is logged as "Edit".
    const std::string label = undoEditorActionLabel().empty() ? "Edit" : undoEditorActionLabel();
    if (!m_services.bridge.undoEditorTransform())
        return;
    addLog(ConsoleLog::LogType::Info, "Undo: " + label);
    refreshEntityList();
    // Brings the undo and redo flags and labels up to date without waiting for the history timer.
    refreshEditorHistoryState();
}

void EditorState::redoEditorAction()
{
    const std::string label = redoEditorActionLabel().empty() ? "Edit" : redoEditorActionLabel();
    if (!m_services.bridge.redoEditorTransform())
        return;
    addLog(ConsoleLog::LogType::Info, "Redo: " + label);
    refreshEntityList();
    refreshEditorHistoryState();
}

// Switching the mode on also forces the gizmo into local space, both in the field and in the
// engine. Switching it off does not restore the earlier space.
void EditorState::setColliderEditMode(bool enabled)
{
    colliderEditMode.set(enabled);
    m_services.bridge.setColliderGizmoEnabled(enabled);
    if (enabled) {
        gizmoSpace.set(GizmoCoordinateSpace::Local);
        m_services.bridge.setGizmoSpace(1);
    }
}

// ---- Documents ----

void EditorState::openDocument(EditorDocument document)
{
    // Ignored entirely while spatial features are off: the active document and the project hub
    // stay as they are.
    if (document == EditorDocument::Experiments && !spatialEnabled())
        return;
    const std::vector<EditorDocument>& open = openDocuments();
    // A document appears at most once in the list; opening it again only brings it to the front
    // and hides the hub.
    if (std::find(open.begin(), open.end(), document) == open.end()) {
        std::vector<EditorDocument> next = open;
        next.push_back(document);
        openDocuments.set(std::move(next));
    }
    activeDocument.set(document);
    showProjectHub.set(false);
}

void EditorState::closeDocument(EditorDocument document)
{
    // World cannot be closed, which is why it can serve as the fallback at the end.
    if (document == EditorDocument::World)
        return;
    if (document == EditorDocument::Source && sourceHasUnsavedChanges()) {
        const size_t answer = m_services.dialogs.runAlert({"Source has unsaved changes",
            "Save the file before closing, or discard its edits.", {"Keep Editing", "Discard Changes"}, std::nullopt});
        // The answer is the index of the chosen button: 0 keeps editing and 1 discards. Any value
        // other than 1 leaves the document open and its edits untouched.
        if (answer != 1)
            return;
        // Raised as a counter, so each discard is a new change for whoever watches it.
        sourceDiscardRequest.set(sourceDiscardRequest() + 1);
        sourceHasUnsavedChanges.set(false);
    }
    if (document == EditorDocument::Animation && animationHasUnsavedChanges()) {
        const size_t answer = m_services.dialogs.runAlert(
            {"Discard unapplied animation graph changes?", "", {"Keep Editing", "Discard"}, std::nullopt});
        if (answer != 1)
            return;
        animationHasUnsavedChanges.set(false);
    }
    std::vector<EditorDocument> next;
    for (EditorDocument d : openDocuments())
        if (d != document)
            next.push_back(d);
    openDocuments.set(std::move(next));
    // Closing the active document goes back to World, not to its neighbour: with World, Source and
    // Animation open, closing an active Animation shows World. Closing an inactive one leaves the
    // view alone.
    if (activeDocument() == document)
        activeDocument.set(EditorDocument::World);
}

} // namespace Solvarin
