/*
 * Checks how the editor opens projects, loads and saves scenes, keeps recovery copies and lists
 * recent projects, using real files in temporary folders and a fake engine. Work is queued on a
 * manual scheduler: runBackground does the background part, runMain delivers results, drain
 * finishes both, and advance moves the clock, so a test can stop between steps or wait seconds at
 * once. Dialog answers are queued as button indexes before the action that asks. File times are
 * set by hand where "newer" matters. Results are read from the console lines, the recorded engine
 * calls and the files left on disk.
 */
#include "Editor/UI/Kit/EditorModelFakes.h"
#include "Support/ImmutableFlag.h"
#include "Support/TempFolder.h"
#include "UI/Project/ProjectHubModel.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>

#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

using namespace Solvarin;
using namespace Solvarin::Testing;
using nlohmann::json;
namespace fs = std::filesystem;

namespace {

/// A project folder P with its file and the fake engine answering for it.
struct ProjectFixture : ModelFixture {
    TempFolder temp;
    // Built from temp, so it has to stay declared after it. The folder itself is not there until
    // writeProject has run.
    fs::path project = temp.path() / "P";

    void writeProject(const std::string& projectFile)
    {
        // The text is written as given, so a test can also supply something that is not JSON. The
        // engine's answer below does not depend on it: the name is "Demo" whatever the file says.
        writeFile((project / "Project.sproj").string(), projectFile);
        fs::create_directories(project / "Assets");
        fs::create_directories(project / "Scenes");
        bridge.projectInfo = {{"name", "Demo"}, {"rootPath", project.string()},
            {"assetsPath", (project / "Assets").string()}, {"scenesPath", (project / "Scenes").string()}};
    }
    void setTime(const fs::path& file, double seconds)
    {
        // Access and modification time get the same whole second, since a fraction is cut off.
        // Fixed values such as 1000 and 2000 make the age order certain, where two quick writes
        // might share a time.
        timeval times[2];
        times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(seconds);
        times[0].tv_usec = times[1].tv_usec = 0;
        ::utimes(file.c_str(), times);
    }
};

std::string shaOf(const fs::path& file)
{
    // An outside tool computes the digest, so the editor's own hashing is not checked against
    // itself.
    std::string command = "sha256sum '" + file.string() + "'";
    FILE* pipe = ::popen(command.c_str(), "r");
    // Room for 64 hexadecimal digits and the closing zero. A short read or a failed start gives an
    // empty string, which cannot match a real digest.
    char buffer[65] = {};
    if (pipe) {
        if (std::fread(buffer, 1, 64, pipe) != 64)
            buffer[0] = 0;
        ::pclose(pipe);
    }
    return buffer;
}

} // namespace

TEST(EditorProjects, ProjectFileKeysSelectWorkspaceToolsAndDocuments)
{
    struct Case {
        const char* file;
        EditorWorkspace workspace;
        bool spatial, gameplay;
        size_t documents;
    };
    // Values are matched strictly. "spatial" selects the workspace but "Spatial" falls back to
    // Game, and the spatial key turns its tools on only as an object: {} does, "yes" and [] do
    // not. The third row shows that workspace and tools are independent. Text that does not parse,
    // or parses to an array, opens with the Game defaults.
    const std::vector<Case> cases = {
        {R"({"editorWorkspace":"spatial","spatial":{}})", EditorWorkspace::Spatial, true, false, 2},
        {R"({"editorWorkspace":"Spatial","spatial":"yes"})", EditorWorkspace::Game, false, true, 1},
        {R"({"editorWorkspace":"spatial","spatial":[],"gameModules":["G"]})", EditorWorkspace::Spatial, false, true, 1},
        {"not json at all", EditorWorkspace::Game, false, true, 1},
        {"[1,2]", EditorWorkspace::Game, false, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        ProjectFixture f;
        f.writeProject(c.file);
        EditorState& e = f.make();
        e.openProject(f.project);
        // Opening only starts here; the operation name is visible at once and disappears when the
        // queued work is done.
        EXPECT_EQ(e.activeOperation(), "Opening project");
        f.scheduler.drain();
        EXPECT_FALSE(e.activeOperation());
        EXPECT_TRUE(e.hasProject());
        EXPECT_EQ(e.workspace(), c.workspace);
        EXPECT_EQ(e.spatialEnabled(), c.spatial);
        EXPECT_EQ(e.gameplayEnabled(), c.gameplay);
        EXPECT_EQ(e.openDocuments().size(), c.documents);
        EXPECT_EQ(e.assetRootName(), "Demo Assets");
        EXPECT_EQ(e.sceneName(), "Untitled");
        // A successful open also records the project for the hub, with its folder as the path even
        // though the project file was read.
        const auto recent = ProjectHubModel::stored(f.settings);
        ASSERT_EQ(recent.size(), 1u);
        EXPECT_EQ(recent[0].path, f.project.string());
        EXPECT_EQ(recent[0].kind, c.workspace == EditorWorkspace::Spatial ? "spatial" : "game");
    }
}

TEST(EditorProjects, OpenedLineComesBeforeTheStartupSceneAndFailuresKeepThePreviousProject)
{
    ProjectFixture f;
    f.writeProject(R"({"startupScene":"Scenes/Main.sscene"})");
    writeFile((f.project / "Scenes/Main.sscene").string(), "{}");
    // The same project under an upper-case extension, to show that a project file is recognised
    // whatever its case.
    fs::copy_file(f.project / "Project.sproj", f.project / "Upper.SPROJ");
    EditorState& e = f.make();
    e.openProject(f.project / "Upper.SPROJ");
    f.scheduler.drain();
    auto lines = f.messages();
    // Stops the test before the fixed indexes below could run past the end.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[2], "Project opened: Demo");
    EXPECT_EQ(lines[3], "Loaded scene: Main.sscene");
    EXPECT_EQ(e.sceneName(), "Main");

    // The engine now refuses. The error must appear in the console and on the hub, while the name
    // and scene of the project already open stay.
    f.bridge.openResult = false;
    e.openProject(f.project);
    f.scheduler.drain();
    const std::string failed = "Failed to open project: " + (f.project / "Project.sproj").string();
    EXPECT_EQ(f.messages().back(), failed);
    EXPECT_EQ(e.projectHubMessage(), failed);
    EXPECT_EQ(e.projectName(), "Demo");
    EXPECT_EQ(e.sceneName(), "Main");
    // The engine's reason, when it gives one, takes the file's place: it names the file or the module.
    f.bridge.openFailure = "cannot load game module SampleCrash: Incompatible module ABI or module ID: SampleCrash";
    e.openProject(f.project);
    f.scheduler.drain();
    const std::string refused = "Failed to open project: " + f.bridge.openFailure;
    EXPECT_EQ(f.messages().back(), refused);
    EXPECT_EQ(e.projectHubMessage(), refused);
    EXPECT_EQ(e.projectName(), "Demo");
    f.bridge.openFailure.clear();

    // A project that does not exist is named in the console and on the hub, with no dialog.
    e.openProject(f.project / "Scenes/Main.sscene");
    e.openProject(f.temp.path() / "missing");
    e.openProject(f.temp.path() / "gone/Project.sproj");
    f.scheduler.drain();
    lines = f.messages();
    // Counted from the end because earlier lines pile up. The three requests are a file that is no
    // project, a missing folder and a missing project file; the hub keeps only the last message.
    EXPECT_EQ(lines[lines.size() - 3], "Select a project folder or Project.sproj");
    EXPECT_EQ(lines[lines.size() - 2], "Project not found: " + (f.temp.path() / "missing").string());
    EXPECT_EQ(lines.back(), "Project not found: " + (f.temp.path() / "gone/Project.sproj").string());
    EXPECT_EQ(e.projectHubMessage(), lines.back());

    f.bridge.openResult = true;
    e.openProject(f.project);
    f.scheduler.drain();
    // A successful open clears the hub's earlier error.
    EXPECT_FALSE(e.projectHubMessage());

    // With another operation marked active, an open request is dropped: the number of engine calls
    // stays the same even after draining.
    e.activeOperation.set(std::string("Loading scene"));
    const size_t before = f.bridge.calls.size();
    e.openProject(f.project);
    f.scheduler.drain();
    EXPECT_EQ(f.bridge.calls.size(), before);
}

// Makes `folder` take no new file, or take them again: the immutable flag stops even a privileged user,
// others are stopped by a read-only folder.
bool lockFolder(const fs::path& folder, bool on)
{
    if (::geteuid() != 0) {
        // The error_code overload reports failure instead of throwing, so the caller can skip the
        // test where locking does not work.
        std::error_code ec;
        fs::permissions(folder, on ? fs::perms(0555) : fs::perms(0755), ec);
        return !ec;
    }
    return SolvarinTest::setImmutableFlag(folder, on);
}

// A project that cannot be written says so once, as a warning the status bar counts; a writable one does not.
TEST(EditorProjects, AProjectThatCannotBeWrittenSaysSoOnce)
{
    ProjectFixture f;
    f.writeProject("{}");
    EditorState& e = f.make();
    // Reads the log anew on each call, so the same helper serves before and after the folder is
    // locked.
    const auto warnings = [&] {
        std::vector<std::string> lines;
        for (const ConsoleLog& log : e.consoleLogs())
            if (log.type == ConsoleLog::LogType::Warning)
                lines.push_back(log.message);
        return lines;
    };
    e.openProject(f.project);
    f.scheduler.drain();
    EXPECT_TRUE(warnings().empty());
    // The trial file that tests for write access must not stay behind in the project.
    EXPECT_FALSE(fs::exists(f.project / ".solvarin-write-check"));

    if (!lockFolder(f.project, true))
        GTEST_SKIP() << "this file system cannot lock a folder";
    e.openProject(f.project);
    f.scheduler.drain();
    const auto lines = warnings();
    // Unlocked before the first ASSERT, which would leave the test at once and strand a locked
    // folder that cannot be cleaned up.
    lockFolder(f.project, false);
    ASSERT_EQ(lines.size(), 1u);
    // Only the start of the line is compared; the reason inside the brackets comes from the system
    // and may differ.
    EXPECT_EQ(lines[0].rfind("This project cannot be saved: " + f.project.string() + " takes no new files (", 0), 0u)
        << lines[0];
    EXPECT_TRUE(e.hasProject());
}

TEST(EditorProjects, AStartupSceneOutsideTheProjectIsNotLoaded)
{
    TempFolder outside;
    // The scene really exists, so a refusal can only come from where it lies.
    writeFile(outside / "Evil.sscene", "{}");
    // Two ways out of the project: a relative path that climbs from P past its temporary folder
    // and down into the other one, and a plain absolute path.
    for (const std::string& name : {"../../" + outside.path().filename().string() + "/Evil.sscene",
             outside / "Evil.sscene"}) {
        SCOPED_TRACE(name);
        ProjectFixture f;
        f.writeProject(json {{"startupScene", name}}.dump());
        EditorState& e = f.make();
        e.openProject(f.project);
        f.scheduler.drain();
        const auto lines = f.messages();
        EXPECT_NE(std::find(lines.begin(), lines.end(), "Startup scene lies outside the project: " + name),
            lines.end());
        // The refusal does not fail the open; it is logged earlier, and the project still opens
        // with an untitled scene.
        EXPECT_EQ(lines.back(), "Project opened: Demo");
        for (const std::string& call : f.bridge.calls)
            EXPECT_NE(call.rfind("load ", 0), 0u) << call;
        EXPECT_EQ(e.sceneName(), "Untitled");
    }
}

TEST(EditorProjects, CloseOrderAlertAndLatch)
{
    ProjectFixture f;
    EditorState& e = f.make();
    // Both obstacles are set at once to show their order: a running build refuses the close with a
    // console line, before any question about unsaved documents.
    e.sourceBuildRunning.set(true);
    e.sourceHasUnsavedChanges.set(true);
    EXPECT_FALSE(e.canCloseEditor());
    f.scheduler.runMain();
    EXPECT_EQ(f.messages().back(), "Finish or cancel the running build before closing.");
    EXPECT_TRUE(f.dialogs.alerts.empty());

    e.sourceBuildRunning.set(false);
    e.experimentHasUnsavedChanges.set(true);
    // Answers are indexes into the buttons checked below: 0 is Review Changes, 1 Discard Changes.
    f.dialogs.alertAnswers = {0};
    e.spatialEnabled.set(true);
    EXPECT_FALSE(e.canCloseEditor());
    ASSERT_EQ(f.dialogs.alerts.size(), 1u);
    EXPECT_EQ(f.dialogs.alerts[0].message, "There are unsaved document changes");
    EXPECT_EQ(f.dialogs.alerts[0].informativeText,
        "Discard the unsaved edits in Source, Experiments, or review them before closing.");
    EXPECT_EQ(f.dialogs.alerts[0].buttons, (std::vector<std::string> {"Review Changes", "Discard Changes", "Cancel"}));
    // Review keeps the editor open and brings forward Source, the first document named in the
    // text.
    EXPECT_EQ(e.activeDocument(), EditorDocument::Source);

    f.dialogs.alertAnswers = {1};
    EXPECT_TRUE(e.canCloseEditor());
    // Once Discard has been chosen the answer is remembered: the second request returns true and
    // the number of alerts does not grow.
    const size_t asked = f.dialogs.alerts.size();
    EXPECT_TRUE(e.canCloseEditor());
    EXPECT_EQ(f.dialogs.alerts.size(), asked);
}

TEST(EditorScenes, UnsavedQuestionAndACancelledSavePanel)
{
    ProjectFixture f;
    f.repositoryRoot = f.temp.path(); // where the unsaved scene's copy would be discarded
    EditorState& e = f.make();
    f.bridge.history["dirty"] = true;
    // Chooses Save, and the empty panel answer then cancels the file choice. A cancelled save must
    // cancel the new scene as well, or the edits would be lost.
    f.dialogs.alertAnswers = {0};
    f.dialogs.panelAnswers = {std::nullopt};
    e.newScene();
    ASSERT_EQ(f.dialogs.alerts.size(), 1u);
    EXPECT_EQ(f.dialogs.alerts[0].message, "Save changes to Untitled?");
    EXPECT_EQ(f.dialogs.alerts[0].informativeText, "Your edits will be lost before creating a new scene unless you save them.");
    EXPECT_EQ(f.dialogs.alerts[0].buttons, (std::vector<std::string> {"Save", "Discard Changes", "Cancel"}));
    ASSERT_EQ(f.dialogs.savePanels.size(), 1u);
    EXPECT_EQ(f.dialogs.savePanels[0].proposedName, "Untitled.sscene");
    EXPECT_TRUE(std::none_of(f.bridge.calls.begin(), f.bridge.calls.end(), [](auto& c) { return c.rfind("newScene", 0) == 0; }));

    f.dialogs.alertAnswers = {1};
    e.physicsDebugDraw.set(true);
    e.newScene();
    f.scheduler.drain();
    EXPECT_EQ(f.messages().back(), "Created new scene");
    // The debug drawing flag held by the editor must have reached the engine by the time the new
    // scene exists.
    EXPECT_NE(std::find(f.bridge.calls.begin(), f.bridge.calls.end(), "physicsDebugDraw 1"), f.bridge.calls.end());
}

TEST(EditorScenes, DigestMatchesTheFileAndIsDroppedWhenSupersededOrRewritten)
{
    ProjectFixture f;
    f.writeProject("{}");
    EditorState& e = f.make();
    const fs::path scene = f.project / "Scenes/A.sscene";
    // 3 << 20 is 3,145,728 bytes, so the digest is also checked on a scene of some size.
    f.bridge.sceneText = std::string(3 << 20, 'x');
    f.dialogs.panelAnswers = {scene.string()};
    e.saveSceneAs();
    // Saving returns before the digest is known, because hashing runs in the background.
    EXPECT_FALSE(e.savedSceneDigest());
    // A second save before the first digest arrives: the first result is dropped.
    f.scheduler.runBackground();
    f.bridge.sceneText = "{\"second\":true}";
    e.saveActiveDocument();
    // Delivers the first save's result, computed before the second save. Accepting it would pair
    // the new file with the digest of the old text.
    f.scheduler.runMain();
    EXPECT_FALSE(e.savedSceneDigest());
    f.scheduler.drain();
    ASSERT_TRUE(e.savedSceneDigest());
    EXPECT_EQ(*e.savedSceneDigest(), shaOf(scene));

    // Saving under another name moves the scene; a late digest for the old name is discarded.
    const fs::path other = f.project / "Scenes/B.sscene";
    f.dialogs.panelAnswers = {other.string()};
    e.saveSceneAs();
    f.scheduler.drain();
    EXPECT_EQ(*e.savedSceneDigest(), shaOf(other));

    // A file rewritten while the engine reads it leaves no digest.
    f.bridge.duringLoad = [&](const std::string& path) { writeFile(path, "rewritten"); };
    // After this load the hook has replaced the file, so a digest of the disk would not describe
    // what the engine holds. The scene still counts as loaded.
    e.loadScene(scene, false);
    f.scheduler.drain();
    EXPECT_EQ(e.sceneName(), "A");
    EXPECT_FALSE(e.savedSceneDigest());

    f.bridge.duringLoad = nullptr;
    f.bridge.loadResult = false;
    e.loadScene(other, false);
    f.scheduler.drain();
    EXPECT_EQ(f.messages().back(), "Failed to load scene: B.sscene");
    // A failed load leaves the earlier scene's name in place.
    EXPECT_EQ(e.sceneName(), "A");
}

TEST(EditorRecovery, WritesOnlyWhenIdleDirtyAndUncovered)
{
    ProjectFixture f;
    f.writeProject("{}");
    EditorState& e = f.make();
    e.openProject(f.project);
    f.scheduler.drain();
    const fs::path scene = f.project / "Scenes/Levels/Main.sscene";
    writeFile(scene.string(), "{}");
    e.loadScene(scene, false);
    f.scheduler.drain();
    // The copy is named after the scene's file name alone; the Levels folder does not appear in
    // it. Scenes in different folders can therefore share one copy path, which the twin below
    // relies on.
    const fs::path autosave = f.project / ".solvarin/Autosaves/Main.sscene.autosave.sscene";
    EXPECT_EQ(e.recoverySnapshotURL(scene), autosave);

    // The serial tells one edit from the next, so a copy that covers serial 3 need not be written
    // again until it changes.
    f.bridge.history = {{"dirty", true}, {"mutationSerial", 3}};
    e.refreshEditorHistoryState();
    f.scheduler.drain();
    auto recoveryWrites = [&] {
        return std::count_if(f.bridge.calls.begin(), f.bridge.calls.end(), [](auto& c) { return c.rfind("recovery", 0) == 0; });
    };
    // Just under 8 s after the edit: nothing; with a button held: nothing; in play: nothing.
    f.scheduler.advance(7.9);
    f.scheduler.drain();
    e.writeRecoverySnapshotIfNeeded();
    f.scheduler.drain();
    EXPECT_EQ(recoveryWrites(), 0);
    // 7.9 + 0.2 = 8.1 s, so the wait is over and only the blockers remain. They are switched so
    // that a held button, play and a build each stop the copy alone.
    f.scheduler.advance(0.2);
    f.scheduler.mouseHeld = true;
    e.writeRecoverySnapshotIfNeeded();
    e.isPlaying.set(true);
    f.scheduler.mouseHeld = false;
    e.writeRecoverySnapshotIfNeeded();
    e.isPlaying.set(false);
    e.isBuildingGame.set(true);
    e.writeRecoverySnapshotIfNeeded();
    e.isBuildingGame.set(false);
    f.scheduler.drain();
    EXPECT_EQ(recoveryWrites(), 0);
    // Two requests in a row and a third after draining give one write: the second finds the copy
    // already under way, the third finds the edit covered.
    e.writeRecoverySnapshotIfNeeded();
    e.writeRecoverySnapshotIfNeeded();
    f.scheduler.drain();
    e.writeRecoverySnapshotIfNeeded();
    f.scheduler.drain();
    EXPECT_EQ(recoveryWrites(), 1);
    EXPECT_TRUE(fs::exists(autosave));
    EXPECT_TRUE(e.lastRecoverySaveDate());

    // A newer autosave is offered for its own scene; restoring keeps the scene's name and marks it dirty.
    f.setTime(scene, 1000);
    f.setTime(autosave, 2000);
    // Answer 0 takes the recovered version. The scene was still dirty, yet only this offer
    // appears: passing false to loadScene skips the question about unsaved changes.
    f.dialogs.alertAnswers = {0};
    e.loadScene(scene, false);
    f.scheduler.drain();
    ASSERT_EQ(f.dialogs.alerts.size(), 1u);
    EXPECT_EQ(f.dialogs.alerts[0].informativeText,
        "Solvarin recovered newer edits for Main.sscene. Which version should be opened?");
    EXPECT_NE(std::find(f.bridge.calls.begin(), f.bridge.calls.end(), "load " + autosave.string()), f.bridge.calls.end());
    // The engine loaded the autosave, but the document still points at the scene, so the next save
    // goes there. No digest is kept, because the recovered text is not what the saved file holds.
    EXPECT_EQ(e.sceneURL(), scene);
    EXPECT_TRUE(e.sceneDirty());
    EXPECT_FALSE(e.savedSceneDigest());
    EXPECT_EQ(f.messages().back(), "Restored autosave. Save to keep recovered edits.");

    // Another scene of the same file name is never offered this copy.
    const fs::path twin = f.project / "Scenes/Other/Main.sscene";
    writeFile(twin.string(), "{}");
    // At 1000 the twin is older than the copy at 2000, so age and file name would both allow an
    // offer; only the scene the copy was made from rules it out.
    f.setTime(twin, 1000);
    e.loadScene(twin, false);
    f.scheduler.drain();
    EXPECT_EQ(f.dialogs.alerts.size(), 1u);
    EXPECT_TRUE(fs::exists(autosave));

    // An autosave as old as the scene is not offered; a save removes the copy and its backup.
    f.setTime(autosave, 1000);
    e.loadScene(scene, false);
    f.scheduler.drain();
    EXPECT_EQ(f.dialogs.alerts.size(), 1u);
    writeFile(autosave.string() + ".bak", "old");
    // Checked without draining, so the copy and its backup must be gone by the time the save
    // returns.
    e.saveActiveDocument();
    EXPECT_FALSE(fs::exists(autosave));
    EXPECT_FALSE(fs::exists(autosave.string() + ".bak"));
    EXPECT_FALSE(e.lastRecoverySaveDate());
}

// The periodic copy waits 8 s after the last engine edit and 8 s after the last user input, each on its
// own: an idle user does not let a copy in right after an edit, nor does an old edit right after input.
TEST(EditorRecovery, ThePeriodicCopyWaitsEightSecondsAfterTheEditAndAfterTheInputEach)
{
    for (const bool editIsRecent : {true, false}) {
        SCOPED_TRACE(editIsRecent ? "recent engine edit, idle user" : "recent input, old engine edit");
        ProjectFixture f;
        f.writeProject("{}");
        EditorState& e = f.make();
        e.openProject(f.project);
        f.scheduler.drain();
        auto recoveryWrites = [&] {
            return std::count_if(f.bridge.calls.begin(), f.bridge.calls.end(),
                [](auto& c) { return c.rfind("recovery", 0) == 0; });
        };
        // Reports a changed scene and lets the editor take note of it, which starts the wait after
        // an edit.
        auto edit = [&] {
            f.bridge.history = {{"dirty", true}, {"mutationSerial", 1}};
            e.refreshEditorHistoryState();
            f.scheduler.drain();
        };
        auto wait30 = [&] {
            // A modal dialog holds the model's timers, so no copy is written meanwhile.
            f.dialogs.modal = true;
            f.scheduler.advance(30.0);
            f.scheduler.drain();
            f.dialogs.modal = false;
        };
        // The order makes one clock old and the other fresh. Waiting first leaves the input 30 s
        // old and the edit new; editing first leaves the edit 30 s old, and noteUserInteraction
        // renews the input.
        if (editIsRecent) {
            wait30();
            edit();
        } else {
            edit();
            wait30();
            e.noteUserInteraction();
        }
        // The fresh clock stands at 7.9 s here and at 8.1 s after the next step, so the limit is
        // approached from both sides.
        f.scheduler.advance(7.9);
        f.scheduler.drain();
        e.writeRecoverySnapshotIfNeeded();
        f.scheduler.drain();
        EXPECT_EQ(recoveryWrites(), 0) << "7.9 s";
        f.scheduler.advance(0.2);
        e.writeRecoverySnapshotIfNeeded();
        f.scheduler.drain();
        EXPECT_EQ(recoveryWrites(), 1) << "8.1 s";
    }
}

// A copy the engine failed to write leaves the edit uncovered: the next tick tries again, and once written
// the same edit is not written twice.
TEST(EditorRecovery, AFailedCopyIsRetriedUntilWritten)
{
    ProjectFixture f;
    f.writeProject("{}");
    EditorState& e = f.make();
    e.openProject(f.project);
    f.scheduler.drain();
    f.bridge.history = {{"dirty", true}, {"mutationSerial", 1}};
    e.refreshEditorHistoryState();
    f.scheduler.drain();
    // The open dialog holds back the timer while 20 s pass, well beyond the 8 s wait, so the
    // explicit request below makes the first attempt.
    f.dialogs.modal = true;
    f.scheduler.advance(20.0);
    f.scheduler.drain();
    f.dialogs.modal = false;
    auto recoveryWrites = [&] {
        return std::count_if(f.bridge.calls.begin(), f.bridge.calls.end(),
            [](auto& c) { return c.rfind("recovery", 0) == 0; });
    };

    f.bridge.recoveryResult = false;
    e.writeRecoverySnapshotIfNeeded();
    f.scheduler.drain();
    // The fake records the attempt even when it fails, so this counts tries, not copies on disk.
    EXPECT_EQ(recoveryWrites(), 1);
    EXPECT_EQ(f.messages().back(), "Recovery autosave failed");
    EXPECT_FALSE(e.lastRecoverySaveDate());

    f.bridge.recoveryResult = true;
    // No new edit has been made; the same serial is tried again because the failure did not mark
    // it as covered.
    e.writeRecoverySnapshotIfNeeded();
    f.scheduler.drain();
    EXPECT_EQ(recoveryWrites(), 2);
    EXPECT_TRUE(e.lastRecoverySaveDate());
    e.writeRecoverySnapshotIfNeeded();
    f.scheduler.drain();
    EXPECT_EQ(recoveryWrites(), 2);
}

// "Discard Changes" drops the edits and their copy with them, whatever action asked; closing the editor
// after it writes no final copy either. The next start opens the saved scene without an offer.
TEST(EditorRecovery, DiscardingTheEditsRemovesTheirCopySoTheNextStartOffersNothing)
{
    // A null value leaves the switch unset, so the result does not depend on the environment in
    // which the tests run.
    EnvGuard autosaveOn("SOLVARIN_DISABLE_EDITOR_AUTOSAVE", nullptr);
    // Each action has to raise the unsaved question once. Closing also asks for the final copy, as
    // the window does, and that must not bring the discarded edits back.
    const std::vector<std::pair<const char*, std::function<void(EditorState&, const fs::path&)>>> actions = {
        {"new scene", [](EditorState& e, const fs::path&) { e.newScene(); }},
        {"open another scene", [](EditorState& e, const fs::path& other) { e.loadScene(other, true); }},
        {"close the editor", [](EditorState& e, const fs::path&) {
             EXPECT_TRUE(e.canCloseEditor());
             e.flushRecoverySnapshot();
         }},
        {"open another project", [](EditorState& e, const fs::path& other) { e.openProject(other.parent_path()); }},
    };
    for (const auto& [name, act] : actions) {
        SCOPED_TRACE(name);
        ProjectFixture f;
        f.writeProject("{}");
        const fs::path scene = f.project / "Scenes/Main.sscene";
        const fs::path other = f.project / "Scenes/Other.sscene";
        writeFile(scene.string(), "{}");
        writeFile(other.string(), "{}");
        const fs::path autosave = f.project / ".solvarin/Autosaves/Main.sscene.autosave.sscene";
        {
            EditorState& e = f.make();
            e.openProject(f.project);
            f.scheduler.drain();
            e.loadScene(scene, false);
            f.scheduler.drain();
            f.bridge.history = {{"dirty", true}, {"mutationSerial", 2}};
            e.refreshEditorHistoryState();
            f.scheduler.drain();
            // Writes the copy at once, without the 8 s wait. The ASSERT after it matters: without
            // a copy on disk, its later absence would prove nothing.
            e.flushRecoverySnapshot();
            ASSERT_TRUE(fs::exists(autosave));
            // Makes the copy newer than the scene, so the next start would offer it if it
            // survived.
            f.setTime(scene, 1000);
            f.setTime(autosave, 2000);
            f.dialogs.alertAnswers = {1};
            act(e, other);
            f.scheduler.drain();
            ASSERT_EQ(f.dialogs.alerts.size(), 1u);
            EXPECT_EQ(f.dialogs.alerts[0].buttons[1], "Discard Changes");
            EXPECT_FALSE(fs::exists(autosave));
            // The small file beside the copy has to go with it; it names the scene the copy
            // belongs to.
            EXPECT_FALSE(fs::exists(autosave.string() + ".source"));
            EXPECT_FALSE(e.lastRecoverySaveDate());
        }
        // The next start.
        f.editor.reset();
        // A fresh engine reports no edits, so only a leftover copy could cause a question in the
        // second session.
        f.bridge.history = {{"dirty", false}, {"mutationSerial", 0}};
        EditorState& next = f.make();
        next.openProject(f.project);
        f.scheduler.drain();
        next.loadScene(scene, false);
        f.scheduler.drain();
        // Still the one alert from the first session: no recovery offer was added.
        EXPECT_EQ(f.dialogs.alerts.size(), 1u);
        EXPECT_EQ(next.sceneURL(), scene);
    }
}

// A run nobody answers (a command-line screenshot) does not stop at the offer: one line says the copy is
// kept, the saved scene opens, and the copy waits for a later interactive start.
TEST(EditorRecovery, AnUnattendedRunKeepsANewerCopyAndOpensTheSavedScene)
{
    ProjectFixture f;
    f.writeProject("{}");
    const fs::path scene = f.project / "Scenes/Main.sscene";
    writeFile(scene.string(), "{}");
    const fs::path autosave = f.project / ".solvarin/Autosaves/Main.sscene.autosave.sscene";
    writeFile(autosave.string(), "{}");
    // Ties the copy to its scene. Together with the times below it makes this a copy that an
    // attended run would offer.
    writeFile(autosave.string() + ".source", scene.string());
    f.setTime(scene, 1000);
    f.setTime(autosave, 2000);
    EditorState& e = f.make();
    std::vector<std::string> notices;
    // Set before the project opens, so the load below already runs without questions; the notice
    // goes to this callback.
    e.setUnattended([&](const std::string& line) { notices.push_back(line); });
    e.openProject(f.project);
    f.scheduler.drain();
    e.loadScene(scene, false);
    f.scheduler.drain();
    EXPECT_TRUE(f.dialogs.alerts.empty());
    EXPECT_EQ(notices, (std::vector<std::string> {"Recovery copy kept: " + autosave.string()
                           + " holds newer edits of Main.sscene; opening the saved scene"}));
    // The saved file is what the engine loads, and the scene is not dirty because nothing was
    // recovered.
    EXPECT_NE(std::find(f.bridge.calls.begin(), f.bridge.calls.end(), "load " + scene.string()), f.bridge.calls.end());
    EXPECT_EQ(e.sceneURL(), scene);
    EXPECT_FALSE(e.sceneDirty());
    EXPECT_TRUE(fs::exists(autosave));
    EXPECT_EQ(f.messages().back(), "Loaded scene: Main.sscene");
}

// The final copy, made as the window closes, does not wait for an idle moment, but play mode's scene is
// never written: it is not the document.
TEST(EditorRecovery, TheFinalCopyIsWrittenAtOnceButNeverInPlay)
{
    ProjectFixture f;
    f.writeProject("{}");
    EditorState& e = f.make();
    e.openProject(f.project);
    f.scheduler.drain();
    // No scene has been opened, so the copy takes the name of the untitled one.
    const fs::path autosave = f.project / ".solvarin/Autosaves/Untitled.sscene.autosave.sscene";
    f.bridge.history = {{"dirty", true}, {"mutationSerial", 1}};
    e.refreshEditorHistoryState();
    f.scheduler.drain();

    e.isPlaying.set(true);
    e.flushRecoverySnapshot();
    EXPECT_FALSE(fs::exists(autosave));
    EXPECT_FALSE(e.lastRecoverySaveDate());
    // In play the engine is not even asked for a copy, which is stronger than finding no file.
    EXPECT_TRUE(std::none_of(
        f.bridge.calls.begin(), f.bridge.calls.end(), [](auto& c) { return c.rfind("recovery", 0) == 0; }));

    e.isPlaying.set(false);
    // Neither a wait nor a drain follows, so the copy has to be complete when the call returns.
    e.flushRecoverySnapshot();
    EXPECT_TRUE(fs::exists(autosave)) << "right after the edit";
    EXPECT_TRUE(e.lastRecoverySaveDate());
}

TEST(EditorRecovery, DisabledByTheSwitchAndAnUnwritableFolderRetries)
{
    // Only "1" switches autosave off; with "0" it stays on, so the value counts and not just the
    // presence of the variable.
    for (const char* value : {"1", "0"}) {
        SCOPED_TRACE(value);
        EnvGuard guard("SOLVARIN_DISABLE_EDITOR_AUTOSAVE", value);
        ProjectFixture f;
        f.writeProject("{}");
        EditorState& e = f.make();
        e.openProject(f.project);
        f.scheduler.drain();
        f.bridge.history = {{"dirty", true}, {"mutationSerial", 1}};
        e.refreshEditorHistoryState();
        f.scheduler.drain();
        f.scheduler.advance(20.0);
        f.scheduler.drain();
        e.flushRecoverySnapshot();
        // When switched off, not even the outer folder may be created.
        EXPECT_EQ(fs::exists(f.project / ".solvarin"), std::string(value) != "1");
        EXPECT_TRUE(fs::exists(f.project / ".solvarin/Autosaves/Untitled.sscene.autosave.sscene") == (std::string(value) != "1"));
    }

    ProjectFixture f;
    f.writeProject("{}");
    EditorState& e = f.make();
    e.openProject(f.project);
    f.scheduler.drain();
    // A plain file under the folder's name makes creating the folder fail whoever runs the test.
    writeFile((f.project / ".solvarin").string(), "a file where the folder goes");
    f.bridge.history = {{"dirty", true}, {"mutationSerial", 1}};
    e.refreshEditorHistoryState();
    f.scheduler.drain();
    // 10 s passes the 8 s wait and brings the first failure; 5 s more must bring another. At least
    // two is asked for, since the number of timer ticks is not what is tested.
    f.scheduler.advance(10.0);
    f.scheduler.drain();
    f.scheduler.advance(5.0);
    f.scheduler.drain();
    const auto lines = f.messages();
    const auto failures = std::count_if(lines.begin(), lines.end(),
        [](const std::string& l) { return l.rfind("Autosave folder could not be created: ", 0) == 0; });
    EXPECT_GE(failures, 2);
}

TEST(ProjectHub, RecordKeepsTwentyFourEntriesOnePerPathAndHonoursEphemeral)
{
    MemorySettings settings;
    // 25 projects for 24 places, each opened a second after the one before. The newest, /p/24,
    // comes first, and the oldest, /p/0, drops out, leaving /p/1 last.
    for (int i = 0; i < 25; ++i)
        ProjectHubModel::record(settings, "/p/" + std::to_string(i), "N" + std::to_string(i), "game", 1.0e9 + i);
    auto list = ProjectHubModel::stored(settings);
    ASSERT_EQ(list.size(), 24u);
    EXPECT_EQ(list.front().path, "/p/24");
    EXPECT_EQ(list.back().path, "/p/1");
    // The caller's time is stored less a fixed offset, so stored and passed values cannot be
    // compared directly.
    EXPECT_DOUBLE_EQ(list.front().opened, 1.0e9 + 24 - ProjectHubModel::kReferenceDateOffset);

    // A known path replaces its entry and moves it to the front, so the count stays 24 and the new
    // name and kind win.
    ProjectHubModel::record(settings, "/p/5", "Renamed", "spatial", 2.0e9);
    list = ProjectHubModel::stored(settings);
    EXPECT_EQ(list.size(), 24u);
    EXPECT_EQ(list.front(), (RecentSolvarinProject {"/p/5", "Renamed", "spatial", 2.0e9 - ProjectHubModel::kReferenceDateOffset}));
    const std::string stored = *settings.bytesValue(ProjectHubModel::kRecentProjectsKey);
    EXPECT_EQ(stored.find('\n'), std::string::npos);

    {
        // While this variable is set, record leaves the stored bytes exactly as they were.
        EnvGuard ephemeral("SOLVARIN_EDITOR_EPHEMERAL", "1");
        ProjectHubModel::record(settings, "/q", "Q", "game", 3.0e9);
        EXPECT_EQ(*settings.bytesValue(ProjectHubModel::kRecentProjectsKey), stored);
    }
    // The entry has no opened time, and the list then reads as empty instead of containing a
    // half-filled project.
    settings.setBytes(ProjectHubModel::kRecentProjectsKey, R"([{"path":"/a","name":"A","kind":"game"}])");
    EXPECT_TRUE(ProjectHubModel::stored(settings).empty());
}

TEST(ProjectHub, ScanListsRecentFirstThenReadableProjectFoldersInListingOrder)
{
    TempFolder temp;
    const fs::path projects = temp.path() / "projects";
    struct Folder {
        const char* name;
        const char* file; // null: no Project.sproj
    };
    // Hidden folders, broken JSON, arrays and folders without the file are left out. An empty name
    // is kept as it is and "Spatial" keeps its capital, but values that are not strings fall back:
    // 7 becomes the folder name Plain, and false becomes "game".
    const Folder folders[] = {{"Known", R"({"name":"Renamed on disk","editorWorkspace":"game"})"},
        {".Hidden", R"({"name":"Hidden"})"}, {"Broken", "{not json"}, {"Array", "[1,2]"}, {"NoFile", nullptr},
        {"EmptyName", R"({"name":""})"}, {"Caps", R"({"name":"Caps","editorWorkspace":"Spatial"})"},
        {"Plain", R"({"name":7,"editorWorkspace":false})"}};
    for (const Folder& folder : folders) {
        fs::create_directories(projects / folder.name);
        if (folder.file)
            writeFile((projects / folder.name / "Project.sproj").string(), folder.file);
    }
    // Three near misses: a project file outside a project folder, a folder named like such a file,
    // and a project file with no content.
    writeFile((projects / "loose.sproj").string(), "{}");
    fs::create_directories(projects / "Dir.sproj");
    fs::create_directories(projects / "FileNamedSproj");
    writeFile((projects / "FileNamedSproj/Project.sproj").string(), "");

    MemorySettings settings;
    ProjectHubModel::record(settings, "/gone/Deleted", "Deleted", "game", 1.0e9);
    // Known is both recorded and on disk but may appear once, with the recorded name. Deleted has
    // no folder and is listed all the same, because recent entries are not checked against the
    // disk.
    ProjectHubModel::record(settings, projects / "Known", "Recorded", "spatial", 2.0e9);
    ManualEditorScheduler scheduler;
    ProjectHubModel model(scheduler, settings, temp.path());
    model.reload();
    EXPECT_TRUE(model.projects().empty()); // nothing is published before the scan finished
    scheduler.drain();

    std::map<std::string, std::pair<std::string, std::string>> scanned = {
        {"EmptyName", {"", "game"}}, {"Caps", {"Caps", "Spatial"}}, {"Plain", {"Plain", "game"}}};
    std::vector<RecentSolvarinProject> expected = ProjectHubModel::stored(settings);
    // The order of a directory listing is not specified, so the expected list is built by walking
    // the same folder.
    for (const fs::directory_entry& entry : fs::directory_iterator(projects)) {
        const auto it = scanned.find(entry.path().filename().string());
        if (it != scanned.end())
            expected.push_back({entry.path().string(), it->second.first, it->second.second, ProjectHubModel::kDistantPast});
    }
    // Two recent entries and three scanned ones. The count guards against a walk that matched
    // nothing and left a weaker comparison.
    ASSERT_EQ(expected.size(), 5u);
    EXPECT_EQ(expected[0].name, "Recorded");
    EXPECT_EQ(model.projects(), expected);

    // Each finished scan replaces the list; one finishing after its model is gone is dropped.
    fs::remove_all(projects / "Plain");
    model.reload();
    scheduler.drain();
    EXPECT_EQ(model.projects().size(), 4u);
    {
        // The scan finishes in the background and the model is destroyed before its result is
        // delivered, so the drain below must not touch the dead model.
        ProjectHubModel gone(scheduler, settings, temp.path());
        gone.reload();
        scheduler.runBackground();
    }
    scheduler.drain();
    // A missing folder gives the recent list alone.
    EXPECT_EQ(ProjectHubModel::scan(ProjectHubModel::stored(settings), temp.path() / "nowhere").size(), 2u);
}
