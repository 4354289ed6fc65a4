#pragma once

#include "Views/EditorKeyEvent.h"
#include "UI/State/EditorRecords.h"
#include "UI/State/EditorServices.h"
#include "UI/Assets/ImportOptions.h"
#include "UI/State/Published.h"
#include "Views/MetalViewGeometry.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace Solvarin {

class EditorTaskRunner;
class ModelImportRunner;

/// What the editor model is made with. Every reference must outlive the model.
struct EditorServices {
    EditorBridge& bridge;
    EditorScheduler& scheduler;
    EditorDialogs& dialogs;
    EditorSettingsStore& settings;
    EditorClock& clock;
    /// Folder holding `scripts/editor_task_host.py`; also the autosave base without project or scene file.
    std::filesystem::path repositoryRoot;
};

/// Where the project tools are found; the application fills it from its own location.
struct EditorToolLocations {
    /// `DeveloperTools` in the application's resources when it holds `SDK/tools/solvarin.py`.
    std::optional<std::filesystem::path> bundledTools;
    /// The editor's own executable, which bakes in its headless mode; empty when unknown.
    std::filesystem::path executable;
};

/// The editor's one observable model: project, documents, selection, entity list, history, console,
/// scene file, assets and task runners. Main thread only; engine reads run on background queues and
/// publish through the main queue, so the window never waits for a poll.
class EditorState {
public:
    using Path = std::filesystem::path;
    using OptionalPath = std::optional<Path>;

    static constexpr size_t kConsoleLimit = 1000;
    static constexpr double kSelectionInterval = 0.2;
    static constexpr double kEntityInterval = 8.0;
    static constexpr double kHistoryInterval = 0.35;
    static constexpr double kRecoveryInterval = 5.0;
    static constexpr double kAssetPollInterval = 4.0;
    static constexpr double kRecoveryIdleSeconds = 8.0;
    /// The engine's project reader refuses a larger project file; the editor does not parse one either.
    static constexpr uint64_t kMaxProjectFileBytes = uint64_t(16) << 20;

    explicit EditorState(EditorServices services);
    /// Stops every timer; background results that arrive later are dropped.
    ~EditorState();
    EditorState(const EditorState&) = delete;
    EditorState& operator=(const EditorState&) = delete;

    // Project and workspace.
    Published<EditorWorkspace> workspace {EditorWorkspace::Game};
    Published<bool> showProjectWizard {false};
    Published<EditorWorkspace> newProjectTemplate {EditorWorkspace::Game};
    Published<bool> showProjectHub {false};
    /// The hub's message line: why the last project did not open; cleared when one opens.
    Published<std::optional<std::string>> projectHubMessage;
    Published<std::optional<std::string>> projectCreationError;
    Published<bool> spatialEnabled {false};
    Published<bool> gameplayEnabled {true};
    Published<std::string> projectName;
    Published<OptionalPath> projectRootURL;
    Published<OptionalPath> projectAssetsURL;
    Published<OptionalPath> projectScenesURL;
    Published<bool> hasProject {false};
    Published<bool> settingsWindowRequested {false};

    // Documents and window requests.
    Published<std::optional<std::string>> activeOperation;
    Published<EditorDocument> activeDocument {EditorDocument::World};
    Published<std::vector<EditorDocument>> openDocuments {std::vector<EditorDocument> {EditorDocument::World}};
    Published<bool> commandPaletteRequested {false};
    /// Grows with every F2 on an entity: the hierarchy opens the rename field of the primary selection.
    Published<uint64_t> renameRequest {0};
    /// The asset selected in the asset explorer while the explorer holds the keyboard focus: F2 renames
    /// it then, not the selected entity. The explorer keeps it current.
    Published<std::optional<std::string>> focusedAssetPath;
    /// Grows with every F2 on the focused asset: the explorer opens its rename prompt.
    Published<uint64_t> assetRenameRequest {0};
    /// Grows whenever the editor changes its stored recent projects or scenes: File > Open Recent follows.
    Published<uint64_t> recentListRevision {0};

    // Animation, source and experiment documents.
    Published<AnimationEditorPage> animationPage {AnimationEditorPage::Clips};
    Published<std::optional<std::string>> animationTargetUUID;
    Published<bool> animationHasUnsavedChanges {false};
    Published<uint64_t> animationDiscardRequest {0};
    Published<uint64_t> sourceSaveRequest {0};
    Published<uint64_t> sourceFindRequest {0};
    Published<bool> sourceCanUndo {false};
    Published<bool> sourceCanRedo {false};
    Published<bool> sourceBuildRunning {false};
    Published<uint64_t> sourceDiscardRequest {0};
    Published<bool> sourceHasUnsavedChanges {false};
    Published<uint64_t> experimentSaveRequest {0};
    Published<bool> experimentHasUnsavedChanges {false};
    Published<bool> experimentRunning {false};

    // Builds and bakes.
    Published<std::string> packagingOperation {std::string("No operation")};
    Published<std::string> packagingStatus {std::string("Package a Player or bake the current scene.")};
    Published<bool> bakePendingReload {false};
    Published<bool> isBuildingGame {false};
    Published<OptionalPath> lastBuiltAppURL;

    // Selection, entities and inspector refresh.
    Published<std::set<std::string>> selectedEntityUUIDs;
    Published<std::optional<std::string>> primarySelectionUUID;
    Published<std::vector<EntityInfo>> entityList;
    /// Which opened scene `entityList` was read from: a count that grows when a project opens, a new scene
    /// is made or a scene file loads. The first list read under a new count is published even when its rows
    /// equal the last ones; views that keep per-scene state (the hierarchy's expansion) start over then.
    Published<uint64_t> entityListScene {0};
    Published<uint64_t> inspectorRevision {0};
    Published<uint64_t> materialSlotRevision {0};

    // Assets.
    Published<std::vector<AssetInfo>> assets;
    Published<OptionalPath> assetRootURL;
    Published<std::string> assetRootName {std::string("Select Folder")};
    Published<bool> autoReimportAssets {true};
    /// The options of every model import that names none; starts at the defaults each launch.
    Published<ModelImportOptions> modelImportOptions;

    Published<std::vector<ConsoleLog>> consoleLogs;

    // Layout.
    Published<bool> showInspector {true};
    Published<bool> showHierarchy {true};
    Published<bool> showAssets {true};
    Published<bool> showConsole {true};
    Published<bool> hierarchyCollapsed {false};
    Published<bool> inspectorCollapsed {false};
    Published<bool> dockCollapsed {false};
    Published<DockTab> dockTab {DockTab::Assets};

    // Play and view.
    Published<bool> isPlaying {false};
    Published<bool> isPaused {false};
    Published<float> timeScale {1.0f};
    Published<ViewMode> viewMode {ViewMode::Scene};
    Published<bool> physicsDebugDraw {false};

    // Gizmo.
    Published<GizmoTool> gizmoTool {GizmoTool::Move};
    Published<GizmoCoordinateSpace> gizmoSpace {GizmoCoordinateSpace::World};
    Published<bool> gizmoSnapEnabled {false};
    Published<bool> colliderEditMode {false};

    /// Assign through `setSceneRenderResolution` / `setGameRenderResolution`, which store the choice.
    Published<RenderTargetResolution> sceneRenderResolution {RenderTargetResolution::Hd1080};
    Published<RenderTargetResolution> gameRenderResolution {RenderTargetResolution::Hd1080};

    // Scene and history.
    Published<OptionalPath> sceneURL;
    Published<std::string> sceneName {std::string("Untitled")};
    Published<bool> sceneDirty {false};
    Published<bool> canUndoEditorAction {false};
    Published<bool> canRedoEditorAction {false};
    Published<std::string> undoEditorActionLabel;
    Published<std::string> redoEditorActionLabel;
    Published<std::optional<double>> lastRecoverySaveDate;

    // Terrain and foliage brushes.
    Published<bool> terrainPaintEnabled {false};
    Published<TerrainBrushMode> terrainBrushMode {TerrainBrushMode::Paint};
    Published<int32_t> terrainPaintLayer {0};
    Published<TerrainSculptTool> terrainSculptTool {TerrainSculptTool::Raise};
    Published<int32_t> terrainSculptResolution {128};
    Published<float> terrainBrushRadius {1.5f};
    Published<float> terrainBrushHardness {0.65f};
    Published<float> terrainBrushStrength {0.35f};
    Published<float> terrainBrushSpacing {0.25f};
    Published<int32_t> terrainBrushMaskPreset {0};
    Published<std::string> terrainBrushMaskPath;
    Published<bool> terrainBrushAutoNormalize {true};
    Published<bool> foliagePaintEnabled {false};
    Published<std::string> foliageModelPath;
    Published<float> foliageBrushRadius {2.5f};
    Published<int32_t> foliageInstancesPerStamp {4};
    Published<float> foliageBrushSpacing {0.65f};
    Published<float> foliageMinimumScale {0.85f};
    Published<float> foliageMaximumScale {1.2f};
    Published<float> foliageVerticalOffset {0.0f};
    Published<bool> foliageRandomYaw {true};
    Published<bool> foliageAlignToNormal {true};

    TerrainPaintConfig terrainPaintConfig() const;
    FoliagePaintConfig foliagePaintConfig() const;

    void setSceneRenderResolution(RenderTargetResolution resolution);
    void setGameRenderResolution(RenderTargetResolution resolution);

    EditorTaskRunner& projectTask() { return *m_projectTask; }
    EditorTaskRunner& packagingTask() { return *m_packagingTask; }
    const Path& repositoryRootURL() const { return m_services.repositoryRoot; }
    EditorBridge& bridge() { return m_services.bridge; }
    EditorDialogs& dialogs() { return m_services.dialogs; }
    EditorScheduler& scheduler() { return m_services.scheduler; }
    EditorSettingsStore& settingsStore() { return m_services.settings; }
    /// Edits a screen holds back (a text field's delayed write) register a flush, which runs before a
    /// project opens and before the editor closes. The id removes it again.
    uint64_t addPendingEditFlush(std::function<void()> flush);
    void removePendingEditFlush(uint64_t id) { m_pendingEditFlushes.erase(id); }
    void flushPendingEdits();

    // Project tools.
    void setToolLocations(EditorToolLocations locations) { m_tools = std::move(locations); }
    const std::optional<Path>& bundledToolsURL() const { return m_tools.bundledTools; }
    /// The repository root without bundled tools, else the user's "SolvarinEngine" data folder.
    Path toolStateRootURL() const;
    /// "python3" and the game command line's script.
    std::vector<std::string> gameCLI() const;
    void createProject(const Path& at, const std::optional<std::string>& name, EditorWorkspace kind);
    void enableGameplayTools();
    void enableSpatialTools();
    void buildGame(const std::string& configuration);
    void bakeLighting();
    void reloadBakedScene();
    /// The scene's path relative to the project folder, when it lies inside it.
    std::optional<std::string> currentSceneRelativePathForBuild() const;

    // Play and view.
    void togglePlay();
    void togglePause();
    void applyTimeScale();
    void setPhysicsDebugDraw(bool enabled);
    void setViewMode(ViewMode mode);
    void buildSelectedHLOD();
    void setAnimationTarget(const std::string& uuid);
    void setAnimationPage(AnimationEditorPage page);

    // Keyboard: the application's key filter hands every key event here first.
    /// Whether key events belong to the viewport and the engine now.
    bool shouldCaptureKeyboardEvent(const EditorKeyFocus& focus) const;
    /// True when the event is swallowed.
    bool handleKeyDownEvent(const EditorKeyEvent& event, const EditorKeyFocus& focus);
    bool handleKeyUpEvent(const EditorKeyEvent& event, const EditorKeyFocus& focus);
    /// A modifier key went down or up; `event.modifierFlags` are the flags after the change.
    void handleFlagsChangedEvent(const EditorKeyEvent& event, const EditorKeyFocus& focus);
    bool handleEditorShortcut(const EditorKeyEvent& event);
    bool handleGizmoShortcut(const EditorKeyEvent& event);
    void handleModifierEvent(const EditorKeyEvent& event);
    double lastUserInteractionDate() const { return m_lastUserInteractionDate; }

    // Entity list, selection and history.
    void refreshEntityList();
    void refreshSelectionState();
    void refreshEditorHistoryState();
    void selectEntity(const std::string& uuid, bool toggle);
    void clearSelection();
    void deleteSelected();
    void duplicateSelected();
    /// Runs `create` (bridge calls that add entities to the active scene), then refreshes the entity list.
    /// The selection is the engine's to change: a creation that selects what it made (a physics proxy, a
    /// visibility volume) reaches the model through the selection read that follows the refresh; the
    /// others leave it as it was.
    void createEntities(const std::function<void(EditorBridge&)>& create);
    /// F2 and Edit > Rename: asks the explorer to rename the focused asset, else the hierarchy to rename
    /// the primary selection; false when there is neither.
    bool requestRename();
    bool canRename() const { return focusedAssetPath() || primarySelectionUUID(); }
    /// Renames an entity to the trimmed text, and refreshes the list when the engine took it. An empty text
    /// or the entity's own name sends nothing. A name another entity carries is allowed. True when renamed.
    bool renameEntity(const std::string& uuid, const std::string& text);
    void undoEditorAction();
    void redoEditorAction();
    void setColliderEditMode(bool enabled);
    void addLog(ConsoleLog::LogType type, const std::string& message);

    // Projects.
    void chooseProject();
    void openProject(const Path& url);
    void refreshProjectInfo();
    /// True when the editor may close now; once agreed it stays true.
    bool canCloseEditor();

    // Scenes.
    void newScene();
    void loadScene();
    void loadScene(const Path& url, bool confirmChanges);
    /// File > Open Recent's scene: loaded when it belongs to the open project (or to none), else opened
    /// with its project. A file that is gone is reported and dropped from the list.
    void openRecentScene(const Path& scene, const OptionalPath& project);
    void saveActiveDocument();
    /// True when the scene was saved at the chosen path.
    bool saveSceneAs();
    /// Saves the scene at `url`; a failure is reported and the edits stay in memory. True when saved.
    bool saveScene(const Path& url);
    /// The SHA-256 of the scene file as last saved or loaded (64 lower-case hex digits), or none.
    const std::optional<std::string>& savedSceneDigest() const { return m_savedSceneDigest; }
    /// The SHA-256 of a file read 1 MiB at a time; none when it cannot be read.
    static std::optional<std::string> sceneFileDigest(const Path& file);

    // Recovery.
    /// A run without anyone to answer (a command-line screenshot or frame count): a newer recovery copy is
    /// not offered; `notice` gets one line saying it is kept, and the saved scene opens.
    void setUnattended(std::function<void(const std::string&)> notice) { m_unattendedNotice = std::move(notice); }
    void flushRecoverySnapshot();
    /// The autosave file for a scene file, or for an unsaved scene.
    Path recoverySnapshotURL(const OptionalPath& scene) const;
    /// Seconds since 1970 of the last monitored input.
    void noteUserInteraction() { m_lastUserInteractionDate = m_services.clock.now(); }

    // Documents.
    void openDocument(EditorDocument document);
    void closeDocument(EditorDocument document);

    // Assets.
    void setAssetRoot(const Path& folder);
    void pickAssetRoot();
    void rescanAssetRoot();
    /// The asset kind of a file from its extension.
    static std::optional<AssetInfo::AssetType> assetType(const Path& file);
    /// Every asset file under `folder` (hidden entries skipped, links not followed), sorted by name.
    static std::vector<AssetInfo> scanAssets(const Path& folder, const Path& relativeTo);
    void updateAssetModificationCache(const AssetInfo& asset);
    /// Registers the file as a model asset (the registry copies an outside file into the project), then
    /// creates its entities in the active scene with `options`, else `modelImportOptions`; a success appends
    /// the asset to `assets`. The read and the import run on the model import thread, one at a time in call
    /// order, and the outcome follows on the main queue: one console line (after the reader's message for
    /// a failed read), then the entity list is refreshed. An import of a path whose import has not finished
    /// is ignored with a warning.
    void importModel(const Path& file, const std::optional<ModelImportOptions>& options = std::nullopt);
    /// True from an accepted `importModel` until its outcome has been handled on the main queue.
    bool modelImportsPending() const;
    /// The foliage brush's model chooser: stages the chosen tree or bush model in the project
    /// ("Models/Foliage", a free "-N" name unless identical contents are there) and selects it.
    void chooseFoliageModel();

    /// For tests and the status line: the timers' ticks, as the run loop delivers them.
    void writeRecoverySnapshotIfNeeded();
    void pollAssetChanges();

private:
    struct OpenResult;
    void adoptEntityRows(std::vector<EntityInfo> rows, uint64_t scene);
    void adoptSelection(const std::vector<std::string>& uuids);
    void applyHistory(const nlohmann::json& history);
    void setPrimarySelection(std::optional<std::string> uuid);
    void syncSelectionToEngine();
    std::vector<std::string> orderedSelectionUUIDs() const;
    std::optional<std::string> pickPrimarySelection(const std::set<std::string>& set) const;
    std::vector<std::string> selectionInSetOrder() const;

    void applyProjectInfo(const nlohmann::json& info);
    /// `confirmChanges`: ask to save the open scene first (a caller that asked already passes false).
    /// `scene`: opened in place of the startup scene once the project is open.
    void openProject(const Path& url, bool confirmChanges, const OptionalPath& scene = std::nullopt);
    /// `failure` is why the engine did not open it, empty when it has nothing to say; `unwritable` why the
    /// project folder takes no file, empty when it does.
    void finishProjectOpen(bool opened, bool sceneClosed, const std::string& failure, const nlohmann::json& info,
        const nlohmann::json& projectFile, const Path& projectFolder, const Path& projectFilePath,
        const OptionalPath& scene, const std::string& unwritable = {});
    /// The model's side of the engine's new empty scene: no file, no selection, clean, uncovered.
    void adoptClosedScene();
    bool updateProjectAccess(const OptionalPath& folder);
    OptionalPath requestProjectFolderAccess();

    bool confirmSaveBeforeDestructiveAction(const std::string& action);
    bool updateBuildStartupScene(const Path& projectFile, const std::string& relativeScenePath);
    void runModuleBuild(const Path& projectFolder, std::function<void(int32_t)> then);
    void logTaskOutput(EditorTaskRunner& runner, int32_t status);
    void finishPackaging(int32_t status);
    /// Puts a scene just loaded or saved first in File > Open Recent, with the open project.
    void recordRecentScene(const Path& scene);
    /// The console line, the console in front and the alert of a scene that did not load.
    void reportSceneLoadFailure(const Path& sceneFile, const std::string& reason);
    void updateSavedSceneDigest(const Path& url);
    void forgetSavedSceneDigest();
    void removeRecoverySnapshot(const Path& scene);
    /// The open scene's copy goes with its discarded edits (an unsaved scene's copy too).
    void discardRecoverySnapshot();
    bool isRecoverySnapshotNewer(const Path& recovery, const Path& scene) const;
    bool createRecoveryFolder(const Path& autosave, std::string& error) const;
    void writeRecoverySource(const Path& autosave, const OptionalPath& scene) const;
    bool recoveryNamesScene(const Path& autosave, const Path& scene) const;

    void startTimers();
    void refreshAssetModificationCache();
    void handleAssetModified(const AssetInfo& asset);
    void trackAsset(const std::string& name, const std::string& path, AssetInfo::AssetType type);
    std::string assetRelativePath(const std::string& path) const;
    OptionalPath stageFoliageModel(const Path& file);

    bool timerMaySkip() const { return m_services.dialogs.isShowingModal(); }
    std::weak_ptr<bool> aliveToken() const { return m_alive; }

    EditorServices m_services;
    std::shared_ptr<bool> m_alive;
    std::map<uint64_t, std::function<void()>> m_pendingEditFlushes;
    uint64_t m_lastPendingEditFlush = 0;
    std::unique_ptr<EditorTaskRunner> m_projectTask;
    /// Model reads and imports, off the main thread and the engine queue.
    std::unique_ptr<ModelImportRunner> m_modelImports;
    std::unique_ptr<EditorTaskRunner> m_packagingTask;

    bool m_closeApproved = false;
    std::optional<std::string> m_savedSceneDigest;
    uint64_t m_savedSceneDigestGeneration = 0;
    std::vector<EditorScheduler::TimerId> m_timers;
    std::set<std::string> m_lastEngineSelectionUUIDs;
    bool m_projectRootAccessActive = false;
    OptionalPath m_projectRootAccessURL;
    std::map<std::string, double> m_assetModDates;
    uint64_t m_assetScanGeneration = 0;
    bool m_assetPollInFlight = false;
    /// Grows with every scene the engine is given; `entityListScene` follows it.
    uint64_t m_sceneSerial = 0;
    bool m_entityRefreshInFlight = false;
    bool m_entityRefreshPending = false;
    bool m_selectionRefreshInFlight = false;
    bool m_historyRefreshInFlight = false;
    bool m_recoverySaveInFlight = false;
    uint64_t m_editorMutationSerial = 0;
    std::optional<uint64_t> m_lastRecoveryMutationSerial;
    double m_lastUserInteractionDate = 0.0;
    double m_lastEditorMutationDate = 0.0;
    ViewMode m_viewModeBeforePlay = ViewMode::Scene;
    EditorToolLocations m_tools;
    std::function<void(const std::string&)> m_unattendedNotice;
};

} // namespace Solvarin
