/*
 * Moves the editor between projects and scenes, and keeps recovery copies of unsaved edits.
 * Opening a project or scene first passes checks for unsaved work on the calling thread, then runs
 * the engine calls on a background queue, and posts the outcome back to the main queue, where the
 * observable state changes. The activeOperation value keeps opens and loads from overlapping, and
 * the m_alive token lets a late completion notice that its owner is gone. Saving runs
 * synchronously and then drops the recovery copy it made obsolete. A recovery copy travels with a
 * small note naming its scene, and the copy is offered on load only when that note matches.
 */
#include "UI/State/EditorState.h"

#include "Core/Json/JsonDocument.h"
#include "Core/Files/AtomicFile.h"
#include "Core/Files/ConfinedPath.h"
#include "Core/Result.h"
#include "UI/Build/EditorTaskRunner.h"
#include "UI/Project/ProjectHubModel.h"
#include "Core/Sha256.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <span>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace Solvarin {

namespace fs = std::filesystem;

namespace {

// Scene files are hashed in pieces of 1 MiB, so memory use stays the same however large the scene
// is.
constexpr size_t kDigestChunkBytes = 1048576;

// Only the exact value "1" turns autosave off; an unset variable, "0" or "true" leaves it on. The
// variable is read again at every call.
bool autosaveDisabled()
{
    const char* value = std::getenv("SOLVARIN_DISABLE_EDITOR_AUTOSAVE");
    return value && std::strcmp(value, "1") == 0;
}

// The lambda takes an unsigned char because tolower is undefined for negative values, which a
// plain char can hold for bytes above 127.
std::string lowercase(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

/// The project file's top-level object; empty for a missing, oversized or malformed file.
nlohmann::json readProjectDocument(const fs::path& file)
{
    // The size is checked before the buffer is allocated, so an oversized file costs no memory. A
    // path that is missing or is a directory sets ec and ends here too.
    std::error_code ec;
    const uintmax_t size = fs::file_size(file, ec);
    if (ec || size > EditorState::kMaxProjectFileBytes)
        return nlohmann::json::object();
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return nlohmann::json::object();
    // Exactly the measured size is read. If the file shrank in the meantime, the short read sets
    // the fail state and the result is the empty object, not half a document.
    std::string text(static_cast<size_t>(size), '\0');
    in.read(text.data(), static_cast<std::streamsize>(size));
    if (!in)
        return nlohmann::json::object();
    // An array, a bare value or a discarded parse also becomes an empty object, so callers can use
    // find() without checking the type first.
    nlohmann::json document = JsonDocument::parseOrDiscarded(text);
    return document.is_object() ? document : nlohmann::json::object();
}

/// Modification time in seconds since 1970, nanoseconds included; none when unreadable.
std::optional<double> modificationTime(const fs::path& file)
{
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0)
        return std::nullopt;
    // A double near 1.7e9 seconds resolves about 0.24 microseconds, so two times closer together
    // than that can compare as equal.
    return static_cast<double>(info.st_mtim.tv_sec) + static_cast<double>(info.st_mtim.tv_nsec) * 1e-9;
}

// The work is purely lexical: "a/../b" becomes "b" under the current directory, and symbolic links
// are not resolved. A trailing slash survives, which matters when two results are compared. If the
// absolute path can't be formed, the given path is normalised as it is.
fs::path absoluteNormal(const fs::path& path)
{
    std::error_code ec;
    fs::path absolute = fs::absolute(path, ec);
    return (ec ? path : absolute).lexically_normal();
}

fs::path sourceFileOf(const fs::path& autosave)
{
    fs::path source = autosave;
    // The += operator extends the file name itself, giving "A.sscene.autosave.sscene.source"; the
    // / operator would name a child of the copy instead.
    source += ".source";
    return source;
}

// A recovery copy, its backup and its owner note.
void removeRecoveryCopyFiles(const fs::path& autosave)
{
    fs::path backup = autosave;
    backup += ".bak";
    // Errors are ignored because any of the three files may be absent. The note goes last: if
    // removal stops halfway, a note without its copy is harmless, since a load first looks for the
    // copy.
    std::error_code ec;
    fs::remove(autosave, ec);
    fs::remove(backup, ec);
    fs::remove(sourceFileOf(autosave), ec);
}

// Only the last extension is dropped, so "Level.v2.sscene" shows as "Level.v2".
std::string stem(const fs::path& path)
{
    return path.stem().string();
}

// Why `folder` takes no new file (the system's words), empty when it does: a file is made there and removed.
std::string unwritableReason(const fs::path& folder)
{
    // Really writing a file also catches causes that permission bits don't show, such as a
    // read-only mount. The probe is deleted at once, so syncing it to disk would be wasted time.
    AtomicFile::Options options;
    options.syncFile = false;
    AtomicFile::Failure failure;
    const fs::path probe = folder / ".solvarin-write-check";
    // A system error code gives the clearer text; failures without one fall back to the writer's
    // own message.
    if (!AtomicFile::write(probe, std::span<const uint8_t>(), options, &failure))
        return failure.code ? failure.code.message() : failure.message;
    std::error_code ec;
    fs::remove(probe, ec);
    return {};
}

} // namespace

// ---- Projects ----

bool EditorState::updateProjectAccess(const OptionalPath& folder)
{
    if (!folder)
        return false;
    // Scoped access never starts on this platform: the readability check decides.
    if (!m_projectRootAccessActive)
        m_projectRootAccessURL.reset();
    // This tests reading only. Whether the folder takes new files is found out later by
    // unwritableReason, and a read-only project still opens, with a warning.
    return ::access(folder->c_str(), R_OK) == 0;
}

// Returns the choice without testing it; the caller must still pass the folder through
// updateProjectAccess. Empty means the user cancelled.
EditorState::OptionalPath EditorState::requestProjectFolderAccess()
{
    OpenPanelRequest request;
    request.canChooseFiles = false;
    request.canChooseDirectories = true;
    request.prompt = "Grant Access";
    if (auto chosen = m_services.dialogs.runOpenPanel(request))
        return Path(*chosen);
    return std::nullopt;
}

void EditorState::chooseProject()
{
    OpenPanelRequest request;
    request.canChooseFiles = true;
    request.canChooseDirectories = true;
    request.message = "Choose a Solvarin project folder or Project.sproj";
    if (auto chosen = m_services.dialogs.runOpenPanel(request))
        openProject(*chosen);
}

// The returned number is the map key of this callback and is what identifies it for later removal.
// Numbers come from a running counter, so an id is not handed out again after its callback is
// gone.
uint64_t EditorState::addPendingEditFlush(std::function<void()> flush)
{
    m_pendingEditFlushes.emplace(++m_lastPendingEditFlush, std::move(flush));
    return m_lastPendingEditFlush;
}

void EditorState::flushPendingEdits()
{
    // A flush may remove itself; walk a copy.
    const auto flushes = m_pendingEditFlushes;
    // Because the copy is walked, a callback that an earlier one removes during this pass still
    // runs this time.
    for (const auto& [id, flush] : flushes)
        flush();
}

// The short form asks about unsaved scene changes and names no scene to open afterwards.
void EditorState::openProject(const Path& url)
{
    openProject(url, true);
}

void EditorState::openProject(const Path& url, bool confirmChanges, const OptionalPath& scene)
{
    using LT = ConsoleLog::LogType;
    // Pending edits are committed first so that the unsaved-change checks below can see them. Each
    // refusal brings the document that blocks the switch to the front, and nothing of the current
    // project has been touched by then.
    flushPendingEdits();
    if (experimentRunning() || experimentHasUnsavedChanges()) {
        addLog(LT::Warning, "Stop the experiment and save task edits before changing projects.");
        openDocument(EditorDocument::Experiments);
        return;
    }
    if (animationHasUnsavedChanges()) {
        addLog(LT::Warning, "Apply or reload the animation graph before opening another project.");
        openDocument(EditorDocument::Animation);
        return;
    }
    if (sourceHasUnsavedChanges()) {
        addLog(LT::Warning, "Save or discard source edits before opening another project.");
        openDocument(EditorDocument::Source);
        return;
    }
    Path projectFile;
    std::error_code ec;
    // A lookup error counts as not found. The message goes to the project hub as well as the log,
    // so it is also seen while the hub is showing.
    if (!fs::exists(url, ec)) {
        const std::string message = "Project not found: " + url.string();
        addLog(LT::Error, message);
        projectHubMessage.set(message);
        return;
    }
    if (fs::is_directory(url, ec)) {
        if (!updateProjectAccess(url)) {
            addLog(LT::Error, "Project folder access was not granted.");
            return;
        }
        // The fixed file name is assumed here without checking that it exists; a folder without it
        // fails in the engine's open call and is reported by finishProjectOpen.
        projectFile = url / "Project.sproj";
    } else {
        // The extension is compared without regard to case, so "Game.SPROJ" is accepted.
        if (lowercase(url.extension().string()) != ".sproj") {
            addLog(LT::Error, "Select a project folder or Project.sproj");
            return;
        }
        if (updateProjectAccess(url.parent_path())) {
            projectFile = url;
        } else {
            // The file's folder could not be read, so the user is asked to pick one. From then on
            // the picked folder counts, and the project file is looked for there under its
            // standard name.
            const OptionalPath granted = requestProjectFolderAccess();
            if (!granted) {
                addLog(LT::Error, "Project folder access was not granted.");
                return;
            }
            const bool usable = updateProjectAccess(granted);
            projectFile = *granted / "Project.sproj";
            if (!usable) {
                addLog(LT::Error, "Project folder access was not granted.");
                return;
            }
        }
    }
    // Tested before the save question, so the user isn't asked to save for an open that would be
    // refused anyway.
    if (activeOperation())
        return;
    if (confirmChanges && !confirmSaveBeforeDestructiveAction("opening another project"))
        return;
    // Set before the work is queued, so a second open or load is turned away from this moment. The
    // completion clears it whether the open succeeds or fails.
    activeOperation.set(std::string("Opening project"));

    // The background part uses its captured pointers and values, not the members of this object.
    // The token is tested on the main queue before the object is used. The bridge and scheduler
    // have no such token, so they must outlive the queued work.
    const std::weak_ptr<bool> alive = m_alive;
    EditorBridge* bridge = &m_services.bridge;
    EditorScheduler* scheduler = &m_services.scheduler;
    scheduler->postBackground(QueuePriority::UserInitiated, [this, alive, bridge, scheduler, projectFile, scene] {
        // If the engine does not start, the open is skipped and failure stays empty; the later
        // message then names the project file instead of a reason.
        bool opened = bridge->initialize();
        std::string failure;
        if (opened) {
            const Result<void> open = bridge->openProjectAtPath(projectFile.string());
            opened = open.ok();
            failure = open.error();
        }
        // The open scene belongs to the project left behind: it is closed before anything of the new one
        // shows, so nothing of it stays on screen (or is saved) under the new project's name. A failed
        // open keeps the project and its scene.
        const bool closed = opened && bridge->newSceneNamed(std::string("Untitled"));
        nlohmann::json info = nlohmann::json::object();
        if (opened) {
            // Anything but an object is turned into an empty one, which applyProjectInfo takes as
            // "change nothing".
            info = bridge->getProjectInfo();
            if (!info.is_object())
                info = nlohmann::json::object();
        }
        nlohmann::json document = readProjectDocument(projectFile);
        // The write probe runs only after a successful open, so a project that failed to open gets
        // no file created in its folder.
        const std::string unwritable = opened ? unwritableReason(projectFile.parent_path()) : std::string();
        // Everything is captured by value because this function's locals are gone by the time the
        // main queue runs the completion.
        scheduler->postMain([=, this] {
            if (!alive.expired())
                finishProjectOpen(
                    opened, closed, failure, info, document, projectFile.parent_path(), projectFile, scene, unwritable);
        });
    });
}

// Brings the editor's state in line with an empty scene that the engine has already created. It
// must run after the engine call succeeded; before that it would detach the editor from a scene
// that is still open. Both newScene and a project switch end here.
void EditorState::adoptClosedScene()
{
    // This also raises the digest generation, so a digest still being computed for the old scene
    // is dropped when it arrives.
    forgetSavedSceneDigest();
    ++m_sceneSerial;
    sceneURL.set(std::nullopt);
    sceneName.set(std::string("Untitled"));
    bakePendingReload.set(false);
    animationTargetUUID.set(std::nullopt);
    selectedEntityUUIDs.set({});
    setPrimarySelection(std::nullopt);
    m_lastEngineSelectionUUIDs.clear();
    sceneDirty.set(false);
    lastRecoverySaveDate.set(std::nullopt);
    m_lastRecoveryMutationSerial.reset();
    // The debug-draw choice belongs to the editor and outlives the scene, so it is sent to the
    // engine again after each replacement.
    m_services.bridge.setPhysicsDebugDraw(physicsDebugDraw());
    refreshEntityList();
    refreshEditorHistoryState();
}

// Second half of openProject, on the main queue. When sceneClosed is set the open succeeded as
// well, because the background step closes the old scene only after that. A failed open returns
// early and leaves the current project and scene as they were.
void EditorState::finishProjectOpen(bool opened, bool sceneClosed, const std::string& failure,
    const nlohmann::json& info, const nlohmann::json& document, const Path& projectFolder, const Path& projectFilePath,
    const OptionalPath& scene, const std::string& unwritable)
{
    // This has to come before the startup scene is loaded: loadScene returns without loading while
    // an operation is active.
    activeOperation.set(std::nullopt);
    if (sceneClosed)
        adoptClosedScene();
    if (!opened) {
        // The engine's sentence names the file or the game module and why; without one, the file.
        const std::string message = "Failed to open project: " + (failure.empty() ? projectFilePath.string() : failure);
        addLog(ConsoleLog::LogType::Error, message);
        projectHubMessage.set(message);
        return;
    }
    projectHubMessage.set(std::nullopt);
    // Comes before the rest because the recent-project entry uses the project name, and the scene
    // load below derives its recovery path from the project root.
    applyProjectInfo(info);
    // The workspace is Spatial only for the exact string "spatial"; a missing key, another type or
    // another word gives Game.
    const auto ws = document.find("editorWorkspace");
    workspace.set(ws != document.end() && ws->is_string() && ws->get<std::string>() == "spatial"
            ? EditorWorkspace::Spatial
            : EditorWorkspace::Game);
    // An object is enough, even an empty one, and it is judged apart from the workspace: a Game
    // project can have the spatial tools enabled.
    const auto spatial = document.find("spatial");
    spatialEnabled.set(spatial != document.end() && spatial->is_object());
    const auto modules = document.find("gameModules");
    // For example, workspace "spatial" with an empty gameModules array turns gameplay off, while a
    // file without either key turns it on, because the workspace then falls back to Game.
    gameplayEnabled.set((modules != document.end() && modules->is_array() && !modules->empty())
        || workspace() == EditorWorkspace::Game);
    openDocuments.set(spatialEnabled() ? std::vector<EditorDocument> {EditorDocument::World, EditorDocument::Experiments}
                                       : std::vector<EditorDocument> {EditorDocument::World});
    activeDocument.set(EditorDocument::World);
    animationTargetUUID.set(std::nullopt);
    showProjectHub.set(false);
    ProjectHubModel::record(m_services.settings, projectFolder, projectName(),
        workspace() == EditorWorkspace::Spatial ? "spatial" : "game", m_services.clock.now());
    // The recent list lives in the settings, so raising this number is how its readers learn that
    // it changed.
    recentListRevision.set(recentListRevision() + 1);
    const auto startup = document.find("startupScene");
    // The load reports from its main-queue completion, so "Project opened" is logged before it.
    const bool hasStartup = startup != document.end() && startup->is_string() && !startup->get<std::string>().empty();
    // A downloaded project's startup scene is read only from inside the project.
    const std::string startupPath
        = hasStartup ? ResolveInsideFolder(projectFolder.string(), startup->get<std::string>()) : std::string();
    // A scene asked for by the caller wins over the startup scene. An empty startupPath beside a
    // non-empty setting means the path was rejected. Both loads skip the save question, since the
    // old scene was dealt with before the project was opened.
    if (scene)
        loadScene(*scene, false);
    else if (hasStartup && startupPath.empty())
        addLog(ConsoleLog::LogType::Warning, "Startup scene lies outside the project: " + startup->get<std::string>());
    else if (hasStartup)
        loadScene(Path(startupPath), false);
    addLog(ConsoleLog::LogType::Info, "Project opened: " + projectName());
    // Said once, where the user looks: every meta file, scene and setting written later would fail alike.
    if (!unwritable.empty())
        addLog(ConsoleLog::LogType::Warning,
            "This project cannot be saved: " + projectFolder.string() + " takes no new files (" + unwritable + ")");
}

// Applies only the keys that are present as strings; any other field keeps its previous value. An
// empty object therefore changes nothing, which both callers rely on when the engine gave no
// usable answer.
void EditorState::applyProjectInfo(const nlohmann::json& info)
{
    if (!info.is_object() || info.empty())
        return;
    hasProject.set(true);
    auto text = [&](const char* key) -> std::optional<std::string> {
        const auto it = info.find(key);
        if (it != info.end() && it->is_string())
            return it->get<std::string>();
        return std::nullopt;
    };
    // The name is taken before the assets path because the asset root's title is built from it:
    // "Demo" gives "Demo Assets", and an empty name gives plain "Assets".
    if (auto name = text("name"))
        projectName.set(*name);
    if (auto root = text("rootPath"))
        projectRootURL.set(Path(*root));
    if (auto assetsPath = text("assetsPath")) {
        projectAssetsURL.set(Path(*assetsPath));
        assetRootURL.set(Path(*assetsPath));
        assetRootName.set(projectName().empty() ? std::string("Assets") : projectName() + " Assets");
        m_services.bridge.setAssetRootPath(*assetsPath);
    }
    if (auto scenes = text("scenesPath"))
        projectScenesURL.set(Path(*scenes));
    // The scan also runs when this update brought no assets path but an earlier one did.
    if (projectAssetsURL())
        rescanAssetRoot();
}

// Asks the engine on the background queue and applies the answer on the main queue, with the same
// lifetime test as openProject.
void EditorState::refreshProjectInfo()
{
    const std::weak_ptr<bool> alive = m_alive;
    EditorBridge* bridge = &m_services.bridge;
    EditorScheduler* scheduler = &m_services.scheduler;
    scheduler->postBackground(QueuePriority::Utility, [this, alive, bridge, scheduler] {
        nlohmann::json info = bridge->getProjectInfo();
        if (!info.is_object())
            info = nlohmann::json::object();
        scheduler->postMain([this, alive, info] {
            if (!alive.expired())
                applyProjectInfo(info);
        });
    });
}

bool EditorState::canCloseEditor()
{
    flushPendingEdits();
    // Approval is remembered: once given, later calls return true without asking again, and the
    // recovery writers stop making copies.
    if (m_closeApproved)
        return true;
    if (m_projectTask->isRunning() || m_packagingTask->isRunning() || sourceBuildRunning() || isBuildingGame()) {
        addLog(ConsoleLog::LogType::Warning, "Finish or cancel the running build before closing.");
        openDocument(EditorDocument::Source);
        return false;
    }
    if (experimentRunning()) {
        openDocument(EditorDocument::Experiments);
        addLog(ConsoleLog::LogType::Warning, "Cancel the running experiment before closing.");
        return false;
    }
    // The order of these checks decides which document "Review Changes" opens: source first, then
    // animation, then experiments.
    std::vector<EditorDocument> unsaved;
    if (sourceHasUnsavedChanges())
        unsaved.push_back(EditorDocument::Source);
    if (animationHasUnsavedChanges())
        unsaved.push_back(EditorDocument::Animation);
    if (experimentHasUnsavedChanges())
        unsaved.push_back(EditorDocument::Experiments);
    if (unsaved.empty()) {
        m_closeApproved = confirmSaveBeforeDestructiveAction("closing the editor");
        return m_closeApproved;
    }
    std::string titles;
    for (EditorDocument d : unsaved)
        titles += (titles.empty() ? "" : ", ") + std::string(title(d));
    // The answer is the position of the pressed button in the list, counted from 0, so reordering
    // the buttons means changing the comparisons below.
    const size_t answer = m_services.dialogs.runAlert({"There are unsaved document changes",
        "Discard the unsaved edits in " + titles + ", or review them before closing.",
        {"Review Changes", "Discard Changes", "Cancel"}, size_t(1)});
    if (answer == 0) {
        openDocument(unsaved.front());
        return false;
    }
    // Discarding here covers the listed documents only. The scene still gets its own question, and
    // cancelling that one keeps the editor open.
    if (answer == 1) {
        m_closeApproved = confirmSaveBeforeDestructiveAction("closing the editor");
        return m_closeApproved;
    }
    return false;
}

// ---- Scenes ----

bool EditorState::confirmSaveBeforeDestructiveAction(const std::string& action)
{
    // The engine's own record overrides the local flag before it is trusted. The value may be a
    // boolean or a number, where 0 means unchanged; if it is missing or of another type, the flag
    // stays as it was.
    const nlohmann::json history = m_services.bridge.getEditorHistoryState();
    if (history.is_object()) {
        const auto dirty = history.find("dirty");
        if (dirty != history.end() && (dirty->is_number() || dirty->is_boolean()))
            sceneDirty.set(dirty->is_boolean() ? dirty->get<bool>() : dirty->get<double>() != 0.0);
    }
    if (!sceneDirty())
        return true;
    const size_t answer = m_services.dialogs.runAlert({"Save changes to " + sceneName() + "?",
        "Your edits will be lost before " + action + " unless you save them.", {"Save", "Discard Changes", "Cancel"},
        std::nullopt});
    if (answer == 0) {
        if (!sceneURL())
            saveSceneAs();
        else
            saveScene(*sceneURL());
        // The flag decides, not the save call's result: a cancelled panel or a failed write leaves
        // the scene dirty, so the action that would lose the edits does not go ahead.
        return !sceneDirty();
    }
    // Discarding removes the recovery copy, so the rejected edits aren't offered at the next load.
    // The dirty flag stays set until the caller replaces the scene.
    if (answer == 1)
        discardRecoverySnapshot();
    return answer == 1;
}

void EditorState::forgetSavedSceneDigest()
{
    // A digest job remembers the generation it started with, so raising the number makes the
    // results of jobs already under way stale.
    ++m_savedSceneDigestGeneration;
    m_savedSceneDigest.reset();
}

void EditorState::newScene()
{
    if (animationHasUnsavedChanges()) {
        openDocument(EditorDocument::Animation);
        addLog(ConsoleLog::LogType::Warning, "Apply or reload the graph before replacing the scene.");
        return;
    }
    if (isPlaying())
        return;
    if (!confirmSaveBeforeDestructiveAction("creating a new scene"))
        return;
    // The editor's state is reset only after the engine has its new scene; on failure the old
    // scene and its path stay valid.
    if (!m_services.bridge.newSceneNamed("Untitled")) {
        addLog(ConsoleLog::LogType::Error, "Failed to create a new scene");
        return;
    }
    adoptClosedScene();
    addLog(ConsoleLog::LogType::Info, "Created new scene");
}

void EditorState::loadScene()
{
    OpenPanelRequest request;
    request.canChooseFiles = true;
    request.allowedFileTypes = {"sscene"};
    request.prompt = "Open";
    if (projectScenesURL())
        request.directory = projectScenesURL()->string();
    if (auto chosen = m_services.dialogs.runOpenPanel(request))
        loadScene(*chosen, true);
}

// Returns nothing if the file can't be opened or a read fails. An empty file still gets a digest,
// that of zero bytes, so it differs from an unreadable one.
std::optional<std::string> EditorState::sceneFileDigest(const Path& file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return std::nullopt;
    Sha256 sha;
    std::vector<char> chunk(kDigestChunkBytes);
    for (;;) {
        // The last read usually falls short and sets the fail state, yet its bytes count: 2.5 MiB
        // arrives as 1, 1 and 0.5 MiB. A file of exactly 1 MiB needs a second read that returns 0.
        in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        const std::streamsize got = in.gcount();
        if (got > 0)
            sha.update(chunk.data(), static_cast<size_t>(got));
        // Tested before the end-of-file check, so a device error isn't mistaken for the end and
        // the digest of a partial file isn't returned.
        if (in.bad())
            return std::nullopt;
        if (got == 0 || in.eof())
            break;
    }
    return sha.finishHex();
}

void EditorState::openRecentScene(const Path& scene, const OptionalPath& project)
{
    std::error_code ec;
    // A folder or a vanished file is dropped from the list at the first attempt to open it, and
    // the list's readers are told through the revision.
    if (!fs::is_regular_file(scene, ec)) {
        addLog(ConsoleLog::LogType::Warning, "Recent scene not found: " + scene.string() + "; it is removed from the list");
        ProjectHubModel::forgetScene(m_services.settings, scene);
        recentListRevision.set(recentListRevision() + 1);
        return;
    }
    // Appending "" gives both paths a trailing slash, so "/work/demo" and "/work/demo/" compare as
    // equal. An entry without a project opens within the current one.
    const bool ownProject = !project || project->empty()
        || (projectRootURL() && absoluteNormal(*projectRootURL()) / "" == absoluteNormal(*project) / "");
    // For another project the scene is handed along and loaded in finishProjectOpen, once the new
    // project's root is known.
    if (ownProject)
        loadScene(scene, true);
    else
        openProject(*project, true, scene);
}

void EditorState::loadScene(const Path& url, bool confirmChanges)
{
    using LT = ConsoleLog::LogType;
    if (confirmChanges && !confirmSaveBeforeDestructiveAction("opening another scene"))
        return;
    if (animationHasUnsavedChanges()) {
        openDocument(EditorDocument::Animation);
        addLog(LT::Warning, "Apply or reload the graph before replacing the scene.");
        return;
    }
    // sceneFile stays the scene's identity throughout, while fileToLoad may become the recovery
    // copy. Keeping them apart makes a later Save write to the real scene file and not into the
    // autosave folder.
    const Path sceneFile = url;
    Path fileToLoad = sceneFile;
    bool restoring = false;
    const Path autosave = recoverySnapshotURL(sceneFile);
    // A copy counts only if it is newer and its note names this very scene. With a notice callback
    // set, no dialog is shown: the saved scene is opened, the copy stays on disk, and the callback
    // is told.
    if (isRecoverySnapshotNewer(autosave, sceneFile) && recoveryNamesScene(autosave, sceneFile) && m_unattendedNotice) {
        const std::string line = "Recovery copy kept: " + autosave.string() + " holds newer edits of "
            + sceneFile.filename().string() + "; opening the saved scene";
        addLog(LT::Warning, line);
        m_unattendedNotice(line);
    } else if (isRecoverySnapshotNewer(autosave, sceneFile) && recoveryNamesScene(autosave, sceneFile)) {
        const size_t answer = m_services.dialogs.runAlert({"Newer recovery save found",
            "Solvarin recovered newer edits for " + sceneFile.filename().string() + ". Which version should be opened?",
            {"Restore Autosave", "Open Saved Scene", "Cancel"}, std::nullopt});
        if (answer == 2)
            return;
        // Choosing the saved scene deletes the copy, so the same question doesn't return at the
        // next load.
        if (answer == 1) {
            removeRecoverySnapshot(sceneFile);
        } else {
            restoring = true;
            fileToLoad = autosave;
        }
    }
    if (activeOperation())
        return;
    activeOperation.set(std::string("Loading scene"));

    const std::weak_ptr<bool> alive = m_alive;
    EditorBridge* bridge = &m_services.bridge;
    EditorScheduler* scheduler = &m_services.scheduler;
    scheduler->postBackground(QueuePriority::UserInitiated,
        [this, alive, bridge, scheduler, sceneFile, fileToLoad, restoring] {
            std::optional<std::string> digest;
            // A restored copy gets no digest, because its content is not what the scene file
            // holds.
            if (!restoring)
                digest = sceneFileDigest(fileToLoad);
            std::string reason;
            bool cleared = false;
            const bool loaded = bridge->loadSceneReporting(fileToLoad.string(), reason, cleared);
            // Kept only when the file did not change while the engine read it.
            if (!loaded || !digest || sceneFileDigest(fileToLoad) != digest)
                digest.reset();
            scheduler->postMain([this, alive, sceneFile, loaded, digest, restoring, reason, cleared] {
                if (alive.expired())
                    return;
                activeOperation.set(std::nullopt);
                if (loaded) {
                    // Raised so that a digest job started by an earlier save can't overwrite the
                    // value set on the next line.
                    ++m_savedSceneDigestGeneration;
                    m_savedSceneDigest = digest;
                    ++m_sceneSerial;
                    sceneURL.set(sceneFile);
                    bakePendingReload.set(false);
                    sceneName.set(stem(sceneFile));
                    animationTargetUUID.set(std::nullopt);
                    m_lastRecoveryMutationSerial.reset();
                    // Restored edits exist only in memory and in the copy, so the scene starts out
                    // dirty and the engine is told so too.
                    if (restoring) {
                        m_services.bridge.markEditorSceneRecovered();
                        sceneDirty.set(true);
                        addLog(ConsoleLog::LogType::Warning, "Restored autosave. Save to keep recovered edits.");
                    } else {
                        sceneDirty.set(false);
                        addLog(ConsoleLog::LogType::Info, "Loaded scene: " + sceneFile.filename().string());
                    }
                    recordRecentScene(sceneFile);
                    m_services.bridge.setPhysicsDebugDraw(physicsDebugDraw());
                    refreshEditorHistoryState();
                } else {
                    // If the engine kept the old scene, all of this is skipped, and its path, name
                    // and selection remain valid.
                    if (cleared) {
                        // The open scene is gone: what is left is a new scene, and no save may write it over
                        // the file that was open.
                        forgetSavedSceneDigest();
                        ++m_sceneSerial;
                        sceneURL.set(std::nullopt);
                        sceneName.set(std::string("Untitled"));
                        selectedEntityUUIDs.set({});
                        setPrimarySelection(std::nullopt);
                        refreshEditorHistoryState();
                    }
                    reportSceneLoadFailure(sceneFile, reason);
                }
                // Runs after success and failure alike, as a failed load may also have changed
                // which entities exist.
                refreshEntityList();
            });
        });
}

void EditorState::recordRecentScene(const Path& scene)
{
    // Without a project an empty path is stored, which openRecentScene later reads as "open it in
    // the current project".
    ProjectHubModel::recordScene(m_services.settings, absoluteNormal(scene),
        projectRootURL() ? absoluteNormal(*projectRootURL()) : Path(), m_services.clock.now());
    recentListRevision.set(recentListRevision() + 1);
}

// Must run after the failure branch has updated sceneURL, because the closing sentence of the
// alert is chosen by it.
void EditorState::reportSceneLoadFailure(const Path& sceneFile, const std::string& reason)
{
    const std::string name = sceneFile.filename().string();
    addLog(ConsoleLog::LogType::Error, "Failed to load scene: " + name + (reason.empty() ? "" : ": " + reason));
    // The reason stays in sight after the alert.
    showConsole.set(true);
    dockTab.set(DockTab::Console);
    dockCollapsed.set(false);
    const std::string shown = sceneURL() ? sceneName() + " stays open." : "The editor shows a new, unsaved scene instead.";
    m_services.dialogs.runAlert({"Could not open " + name,
        (reason.empty() ? std::string("The scene file could not be read.") : reason) + "\n\nThe file was left as it is. "
            + shown,
        {"OK"}, std::nullopt});
}

void EditorState::saveActiveDocument()
{
    switch (activeDocument()) {
    case EditorDocument::Source:
        // Raising a counter is only a request: the save itself is done by whoever watches the
        // value, so nothing has been saved when this returns.
        sourceSaveRequest.set(sourceSaveRequest() + 1);
        return;
    case EditorDocument::Experiments:
        experimentSaveRequest.set(experimentSaveRequest() + 1);
        return;
    default:
        break;
    }
    // Every other document ends in a scene save, which waits until graph edits have been applied.
    if (animationHasUnsavedChanges()) {
        addLog(ConsoleLog::LogType::Warning, "Apply the graph before saving the scene.");
        openDocument(EditorDocument::Animation);
        return;
    }
    if (!sceneURL())
        saveSceneAs();
    else
        saveScene(*sceneURL());
}

// Returns true only when a file was written; a cancelled panel gives false. It and saveScene call
// each other after failed writes, so the user can keep trying places until one works or they
// cancel.
bool EditorState::saveSceneAs()
{
    SavePanelRequest request;
    request.allowedFileTypes = {"sscene"};
    request.proposedName = sceneName().empty() ? std::string("Scene.sscene") : sceneName() + ".sscene";
    if (projectScenesURL())
        request.directory = projectScenesURL()->string();
    request.prompt = "Save";
    if (auto chosen = m_services.dialogs.runSavePanel(request))
        return saveScene(*chosen);
    return false;
}

bool EditorState::saveScene(const Path& url)
{
    // Only overwriting the open scene's own file is blocked while a bake waits to be reloaded;
    // saving to another path goes through. Both paths are normalised first, so a different
    // spelling of the same file is still recognised.
    if (bakePendingReload() && sceneURL() && absoluteNormal(*sceneURL()) == absoluteNormal(url)) {
        addLog(ConsoleLog::LogType::Warning, "Reload the saved bake before overwriting this scene.");
        openDocument(EditorDocument::Build);
        return false;
    }
    // The text has two uses: after a failure it holds the cause, after a success it holds one
    // warning per line.
    std::string reason;
    if (!m_services.bridge.saveSceneReporting(url.string(), reason)) {
        // The edits are still only in memory: say why, and offer another place.
        const std::string name = url.filename().string();
        addLog(ConsoleLog::LogType::Error, "Failed to save scene: " + name + (reason.empty() ? "" : ": " + reason));
        const size_t answer = m_services.dialogs.runAlert({"Could not save " + name,
            (reason.empty() ? std::string("The scene could not be written.") : reason)
                + "\n\nYour edits are still open: save them to another file with Save As.",
            {"Save As\u2026", "Cancel"}, std::nullopt});
        return answer == 0 && saveSceneAs();
    }
    // From here on the write has succeeded. The path must be set before the digest job starts,
    // because that job's result is accepted only while sceneURL still equals the saved path.
    sceneURL.set(url);
    sceneName.set(stem(url));
    sceneDirty.set(false);
    updateSavedSceneDigest(url);
    m_lastRecoveryMutationSerial = m_editorMutationSerial;
    removeRecoverySnapshot(url);
    refreshEditorHistoryState();
    addLog(ConsoleLog::LogType::Info, "Saved scene: " + url.filename().string());
    // What fell back on the way (a lighting side file stored inline) is a warning, never the save's failure.
    for (size_t start = 0; start < reason.size();) {
        // Splits at line breaks and skips empty lines. For "a\n\nb", start 0 logs "a", start 2
        // finds nothing, and start 3 logs "b"; then start is 5, past the length of 4, and the loop
        // ends.
        const size_t end = std::min(reason.find('\n', start), reason.size());
        if (end > start)
            addLog(ConsoleLog::LogType::Warning, reason.substr(start, end - start));
        start = end + 1;
    }
    recordRecentScene(url);
    return true;
}

void EditorState::updateSavedSceneDigest(const Path& url)
{
    // The old digest goes at once, so between the save and the job's completion there is none,
    // rather than an outdated one.
    forgetSavedSceneDigest();
    if (!std::ifstream(url, std::ios::binary))
        return;
    // Read after the increment above. If two saves follow quickly with generations 5 and 6, the
    // first job returns with 5, no longer matches, and its digest is dropped.
    const uint64_t generation = m_savedSceneDigestGeneration;
    const std::weak_ptr<bool> alive = m_alive;
    EditorScheduler* scheduler = &m_services.scheduler;
    scheduler->postBackground(QueuePriority::Utility, [this, alive, scheduler, url, generation] {
        std::optional<std::string> digest = sceneFileDigest(url);
        scheduler->postMain([this, alive, url, generation, digest] {
            if (alive.expired())
                return;
            if (sceneURL() == url && m_savedSceneDigestGeneration == generation)
                m_savedSceneDigest = digest;
        });
    });
}

// ---- Recovery ----

EditorState::Path EditorState::recoverySnapshotURL(const OptionalPath& scene) const
{
    // The project root comes first, then the scene's own folder, then the repository root for an
    // unsaved scene without a project.
    Path base;
    if (projectRootURL())
        base = *projectRootURL();
    else if (scene)
        base = scene->parent_path();
    else
        base = m_services.repositoryRoot;
    // Only the file name is used: /p/Scenes/A.sscene in project /p maps to
    // /p/.solvarin/Autosaves/A.sscene.autosave.sscene. Scenes of the same name in different
    // folders share this path, which is why each copy needs its owner note.
    const std::string name = scene ? scene->filename().string() : std::string("Untitled.sscene");
    return base / ".solvarin" / "Autosaves" / (name + ".autosave.sscene");
}

bool EditorState::createRecoveryFolder(const Path& autosave, std::string& error) const
{
    std::error_code ec;
    // The return value is no guide, since it is false when the folder already exists; the error
    // code and the check afterwards decide.
    fs::create_directories(autosave.parent_path(), ec);
    if (ec || !fs::is_directory(autosave.parent_path())) {
        error = ec ? ec.message() : "not a folder";
        return false;
    }
    return true;
}

void EditorState::writeRecoverySource(const Path& autosave, const OptionalPath& scene) const
{
    // The note holds the scene's absolute path, or nothing for a scene without a file. A failed
    // write isn't reported; without a note, the copy is not offered on load.
    AtomicFile::write(sourceFileOf(autosave), scene ? absoluteNormal(*scene).string() : std::string());
}

// A missing or empty note matches no scene. The scene is normalised in the same way as when the
// note was written, so relative and absolute spellings agree.
bool EditorState::recoveryNamesScene(const Path& autosave, const Path& scene) const
{
    std::ifstream in(sourceFileOf(autosave), std::ios::binary);
    if (!in)
        return false;
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return !text.empty() && Path(text) == absoluteNormal(scene);
}

void EditorState::writeRecoverySnapshotIfNeeded()
{
    // Once the editor may close, the edits were saved or discarded: no copy is left behind.
    if (autosaveDisabled() || m_closeApproved || !sceneDirty() || isPlaying() || isBuildingGame() || m_recoverySaveInFlight)
        return;
    // The last copy already holds the latest edit, so writing it again would gain nothing.
    if (m_lastRecoveryMutationSerial && *m_lastRecoveryMutationSerial == m_editorMutationSerial)
        return;
    // A held button may mean that a drag is still changing the scene.
    if (m_services.clock.mouseButtonHeld())
        return;
    const double now = m_services.clock.now();
    // Both the last input and the last change must be old enough, so the write falls into a pause
    // and not into ongoing work.
    if (now - m_lastUserInteractionDate < kRecoveryIdleSeconds || now - m_lastEditorMutationDate < kRecoveryIdleSeconds)
        return;
    const Path autosave = recoverySnapshotURL(sceneURL());
    std::string error;
    if (!createRecoveryFolder(autosave, error)) {
        addLog(ConsoleLog::LogType::Warning, "Autosave folder could not be created: " + error);
        return;
    }
    // Set and cleared outside the background job, which keeps two jobs from writing the same copy
    // at once.
    m_recoverySaveInFlight = true;
    // The serial is taken before the write. If it is 7 now and an edit makes it 8 while the job
    // runs, 7 is stored, and the mismatch makes a later call write again.
    const uint64_t serial = m_editorMutationSerial;
    const OptionalPath scene = sceneURL();
    const std::weak_ptr<bool> alive = m_alive;
    EditorBridge* bridge = &m_services.bridge;
    EditorScheduler* scheduler = &m_services.scheduler;
    scheduler->postBackground(QueuePriority::Utility, [this, alive, bridge, scheduler, autosave, scene, serial] {
        // The owner note goes while the copy is rewritten, so a crash in between offers nothing rather
        // than another scene's edits.
        std::error_code ec;
        fs::remove(sourceFileOf(autosave), ec);
        const bool saved = bridge->saveEditorRecoverySnapshotAtPath(autosave.string(), scene ? scene->string() : "");
        if (saved)
            writeRecoverySource(autosave, scene);
        scheduler->postMain([this, alive, saved, serial] {
            if (alive.expired())
                return;
            // Cleared on failure too. The stored serial then stays as it was, so a later call
            // tries again.
            m_recoverySaveInFlight = false;
            if (saved) {
                lastRecoverySaveDate.set(m_services.clock.now());
                m_lastRecoveryMutationSerial = serial;
            } else {
                addLog(ConsoleLog::LogType::Warning, "Recovery autosave failed");
            }
        });
    });
}

// Writes the copy synchronously, without waiting for idle time or a released mouse button and
// without comparing serials, so the copy is complete when this returns.
void EditorState::flushRecoverySnapshot()
{
    if (autosaveDisabled() || m_closeApproved || !sceneDirty() || isPlaying())
        return;
    const Path autosave = recoverySnapshotURL(sceneURL());
    std::string error;
    if (!createRecoveryFolder(autosave, error)) {
        addLog(ConsoleLog::LogType::Warning, "Final recovery save failed: " + error);
        return;
    }
    std::error_code ec;
    // The note is removed first here as well. If the engine's write fails, the function returns
    // before a new note is written, and what is left of the copy is not offered.
    fs::remove(sourceFileOf(autosave), ec);
    if (!m_services.bridge.saveEditorRecoverySnapshotAtPath(autosave.string(), sceneURL() ? sceneURL()->string() : ""))
        return;
    writeRecoverySource(autosave, sceneURL());
    lastRecoverySaveDate.set(m_services.clock.now());
    m_lastRecoveryMutationSerial = m_editorMutationSerial;
}

void EditorState::removeRecoverySnapshot(const Path& scene)
{
    const Path autosave = recoverySnapshotURL(scene);
    // Another scene of the same file name may own this copy; only the scene it names removes it.
    std::error_code ec;
    // A copy without any note is not protected by this test and is removed below.
    if (fs::exists(sourceFileOf(autosave), ec) && !recoveryNamesScene(autosave, scene)) {
        lastRecoverySaveDate.set(std::nullopt);
        // Marking the current edit as handled stops the autosave from writing a copy again until
        // the next change.
        m_lastRecoveryMutationSerial = m_editorMutationSerial;
        return;
    }
    removeRecoveryCopyFiles(autosave);
    lastRecoverySaveDate.set(std::nullopt);
    m_lastRecoveryMutationSerial = m_editorMutationSerial;
}

void EditorState::discardRecoverySnapshot()
{
    if (sceneURL()) {
        removeRecoverySnapshot(*sceneURL());
        return;
    }
    // The unsaved scene's copy, when no saved scene's copy took its name.
    const Path autosave = recoverySnapshotURL(std::nullopt);
    // A missing or empty note means the copy belongs to the unsaved scene. A scene really saved as
    // "Untitled.sscene" uses the same path, but its note holds a path, so its copy is kept.
    std::ifstream in(sourceFileOf(autosave), std::ios::binary);
    const bool owned = !in || in.peek() == std::ifstream::traits_type::eof();
    // Closed before the removal below, which may delete this very file.
    in.close();
    if (owned)
        removeRecoveryCopyFiles(autosave);
    lastRecoverySaveDate.set(std::nullopt);
    m_lastRecoveryMutationSerial = m_editorMutationSerial;
}

// Equal times count as not newer, and so does a time that can't be read. If the scene file itself
// is gone, the answer is therefore false.
bool EditorState::isRecoverySnapshotNewer(const Path& recovery, const Path& scene) const
{
    std::error_code ec;
    if (!fs::exists(recovery, ec))
        return false;
    const std::optional<double> recoveryTime = modificationTime(recovery);
    const std::optional<double> sceneTime = modificationTime(scene);
    return recoveryTime && sceneTime && *recoveryTime > *sceneTime;
}

} // namespace Solvarin
