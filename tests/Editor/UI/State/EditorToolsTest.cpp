/*
 * Runs project creation, packaging and light baking through the real task host script, with small
 * Python scripts in place of the tools. ToolFixture lays out a temporary repository and project; a
 * test writes a script, calls the model and pumps the scheduler until the task is done, since the
 * child processes run in real time. It then compares the arguments the script logged, the model's
 * status texts and the calls the fake bridge recorded. The tests of the project file also check
 * its content on disk, because a build may rewrite the startup scene in it.
 */
#include "Assets/Project.h"
#include "Editor/UI/Kit/EditorModelFakes.h"
#include "Support/TempFolder.h"
#include "UI/Build/EditorTaskRunner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

using namespace Solvarin;
using namespace Solvarin::Testing;
using nlohmann::json;
namespace fs = std::filesystem;

namespace {

/// A repository root with the real task host and scripted tools, and a project folder opened in the model.
struct ToolFixture : ModelFixture {
    // Must stay above project, whose initializer uses its path; members are initialized in the
    // order they are declared.
    TempFolder temp;
    fs::path project = temp.path() / "Arena";
    EditorState* e = nullptr;

    // The repository root and the project file are in place before make(), so the model does not
    // start without them.
    ToolFixture()
    {
        const fs::path root = temp.path() / "repo";
        fs::create_directories(root / "scripts");
        // The host is copied, so a test can delete it from the temporary repository without
        // touching the source tree.
        fs::copy_file(fs::path(SOLVARIN_SOURCE_ROOT) / "scripts" / "editor_task_host.py", root / "scripts" / "editor_task_host.py");
        repositoryRoot = root;
        // The startup scene is one that the tests do not build with, so a build with another
        // current scene has something to rewrite.
        writeFile((project / "Project.sproj").string(), R"({"name": "Arena", "startupScene": "Scenes/Old.sscene"})");
        e = &make();
        // The project is set straight on the published values, without opening it through the
        // bridge. The drain then delivers the startup work, so a test begins with empty queues.
        e->hasProject.set(true);
        e->projectRootURL.set(project);
        scheduler.drain();
    }
    /// A tool script under the repository root: Python that logs its arguments and then runs `body`.
    void script(const std::string& relative, const std::string& body)
    {
        // The log line is written before the body runs, so a body that exits at once is still
        // recorded. Appending keeps one line per run, in the order of the runs.
        writeFile((repositoryRoot / relative).string(),
            "import sys, json\nopen(sys.argv[0] + '.log', 'a').write(json.dumps(sys.argv[1:]) + '\\n')\n" + body + "\n");
    }
    // Gives one array of arguments per run, without the script's own path. A script that never ran
    // has no log, and the result is then empty.
    std::vector<json> invocations(const std::string& relative)
    {
        std::vector<json> out;
        std::ifstream in(repositoryRoot / (relative + ".log"));
        for (std::string line; std::getline(in, line);)
            out.push_back(json::parse(line));
        return out;
    }
    // The extra condition is looked at only once the runner is idle. It serves tests that need
    // state the model updates after the process has ended.
    bool waitIdle(EditorTaskRunner& runner, const std::function<bool()>& extra = [] { return true; })
    {
        return scheduler.pumpUntil([&] { return !runner.isRunning() && extra(); });
    }
    // Drains first, so that a line still queued for the console counts as the last one.
    std::string lastMessage() { scheduler.drain(); return messages().empty() ? "" : messages().back(); }
};

} // namespace

// The outcome depends on the exit status and the output together: success takes status 0 and a
// line that names the packaged app.
TEST(EditorTools, PackagingOutcome)
{
    struct Case {
        const char* name;
        const char* output;
        int status;
        std::string packagingStatus;
        bool built;
    };
    // In the first case the second path wins and its trailing slash is dropped, giving "B.app".
    // Status 0 without such a line is a failure. The last two cases do name an app, but their
    // status decides: 143, which is 128 plus SIGTERM's 15, reads as cancelled and 2 as failed.
    const std::vector<Case> cases = {
        {"later packaged line wins", "Packaged app: /tmp/A\nPackaged app: /tmp/B.app/\nmore", 0, "Player packaged: B.app", true},
        {"no packaged line", "1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n12\n13\n14", 0, "Packaging failed. Inspect the build output.", false},
        {"terminated", "Packaged app: /tmp/A", 143, "Packaging cancelled.", false},
        {"failed", "Packaged app: /tmp/A", 2, "Packaging failed. Inspect the build output.", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ToolFixture f;
        // Dumping the text as JSON yields a quoted literal that Python reads too, with the line
        // breaks escaped so that they do not break the script.
        f.script("scripts/build_game.py", std::string("sys.stdout.write(") + json(c.output).dump() + ")\nsys.exit("
                + std::to_string(c.status) + ")");
        f.e->buildGame("Release");
        // The building flag and the Build document are set before buildGame() returns, while the
        // process is still to finish.
        EXPECT_TRUE(f.e->isBuildingGame());
        EXPECT_EQ(f.e->activeDocument(), EditorDocument::Build);
        ASSERT_TRUE(f.waitIdle(f.e->packagingTask()));
        EXPECT_FALSE(f.e->isBuildingGame());
        EXPECT_EQ(f.e->packagingStatus(), c.packagingStatus);
        EXPECT_EQ(f.e->lastBuiltAppURL().has_value(), c.built);
        const auto calls = f.invocations("scripts/build_game.py");
        ASSERT_EQ(calls.size(), 1u);
        // The tool gets the path of the project file, not of its folder.
        EXPECT_EQ(calls[0], json::array({(f.project / "Project.sproj").string(), "--configuration", "Release", "--encode-textures"}));
        // The console message carries only the last twelve lines of output: of the fourteen
        // printed here, 1 and 2 are cut.
        if (!c.built && c.status == 0) {
            EXPECT_EQ(f.lastMessage(), "Packaging failed. Inspect the build output.\n3\n4\n5\n6\n7\n8\n9\n10\n11\n12\n13\n14");
        }
    }
}

// A game project takes two runs of the same script, first new-project and then build. A failed
// build must not keep the created project from being opened.
TEST(EditorTools, GameProjectRunsNewProjectThenReleaseBuildAndOpensEvenWhenTheBuildFails)
{
    ToolFixture f;
    // The first argument selects the step. Only new-project creates the folder and its project
    // file; build exits with 3.
    f.script("scripts/game_modules.py",
        "import os\nif sys.argv[1] == 'new-project':\n    os.makedirs(sys.argv[2])\n"
        "    open(os.path.join(sys.argv[2], 'Project.sproj'), 'w').write('{}')\n"
        "sys.exit(3 if sys.argv[1] == 'build' else 0)");
    const fs::path created = f.temp.path() / "Created";
    // No name is given, so the folder's last part, "Created", is passed as the name.
    f.e->createProject(created, std::nullopt, EditorWorkspace::Game);
    EXPECT_EQ(f.e->activeOperation(), std::optional<std::string>("Creating project"));
    const std::string opened = "openProject " + (created / "Project.sproj").string();
    // Waits for the bridge call instead of an idle runner, because the runner could also be idle
    // between the two runs. The background queue is run inside the condition so that the opening
    // itself can proceed.
    ASSERT_TRUE(f.scheduler.pumpUntil([&] {
        f.scheduler.runBackground();
        return f.bridge.locked([&] { return std::count(f.bridge.calls.begin(), f.bridge.calls.end(), opened) == 1; });
    }));
    const auto calls = f.invocations("scripts/game_modules.py");
    EXPECT_EQ(calls[0], json::array({"new-project", created.string(), "--name", "Created", "--id", "Game", "--template", "game"}));
    EXPECT_EQ(calls[1], json::array({"build", created.string(), "--configuration", "Release"}));
    EXPECT_FALSE(f.e->showProjectWizard());
}

// Creating a project asks about the open scene before anything is made; the scene is saved into its own
// project, and the engine's scene is closed before the new project's startup scene shows. Cancel makes
// nothing; the open after the creation asks no second time.
TEST(EditorTools, ANewProjectAsksFirstToSaveTheOpenSceneIntoItsOwnProjectAndOpensWithoutIt)
{
    struct Case {
        const char* name;
        size_t answer;
        bool saved;
        bool created;
    };
    // The answers are button positions: 0 saves, 1 discards and 2 cancels.
    const Case cases[] = {{"save", 0, true, true}, {"discard", 1, false, true}, {"cancel", 2, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ToolFixture f;
        // The script also writes the startup scene that its project file names, so opening the
        // project leads on to a load that can be waited for.
        f.script("scripts/game_modules.py",
            "import os\nif sys.argv[1] == 'new-project':\n    os.makedirs(os.path.join(sys.argv[2], 'Scenes'))\n"
            "    open(os.path.join(sys.argv[2], 'Project.sproj'), 'w').write('{\"startupScene\": \"Scenes/Main.sscene\"}')\n"
            "    open(os.path.join(sys.argv[2], 'Scenes', 'Main.sscene'), 'w').write('{}')\n");
        const fs::path old = f.project / "Scenes" / "Old.sscene";
        writeFile(old.string(), "{}");
        f.e->loadScene(old, false);
        f.scheduler.drain();
        // Nothing is run between this and createProject(), so the question has to come from a
        // fresh look at the engine's history; the polled dirty flag would not know yet.
        f.bridge.history["dirty"] = true;
        // Empties the call log, so the load of the old scene is not counted among the switching
        // calls.
        f.bridge.takeCalls();
        f.dialogs.alertAnswers = {c.answer};
        f.e->showProjectWizard.set(true);
        const fs::path created = f.temp.path() / "Created";
        f.e->createProject(created, std::string("Created"), EditorWorkspace::Game);
        // Checked right after the call: the question is asked within createProject(), before the
        // scheduler moves.
        ASSERT_EQ(f.dialogs.alerts.size(), 1u);
        EXPECT_EQ(f.dialogs.alerts[0].message, "Save changes to Old?");
        EXPECT_EQ(f.dialogs.alerts[0].informativeText,
            "Your edits will be lost before opening the new project unless you save them.");
        // After a cancel no operation is shown, no task runs and no folder exists, and the wizard
        // stays open with what the user entered.
        if (!c.created) {
            EXPECT_FALSE(f.e->activeOperation());
            EXPECT_FALSE(f.e->projectTask().isRunning());
            EXPECT_FALSE(fs::exists(created));
            EXPECT_TRUE(f.e->showProjectWizard());
            continue;
        }
        // Loading the new startup scene is the last of the compared steps, so once it is recorded
        // the earlier ones are too.
        const std::string loaded = "load " + (created / "Scenes" / "Main.sscene").string();
        ASSERT_TRUE(f.scheduler.pumpUntil([&] {
            f.scheduler.runBackground();
            return f.bridge.locked([&] { return std::count(f.bridge.calls.begin(), f.bridge.calls.end(), loaded) == 1; });
        }));
        f.scheduler.drain();
        std::vector<std::string> switched;
        // Only calls that save or switch a scene or project are compared, in their order; other
        // calls may come in between. A find at position 0 means that the text starts with that
        // word.
        for (const std::string& call : f.bridge.takeCalls())
            if (call.rfind("save ", 0) == 0 || call.rfind("openProject ", 0) == 0 || call.rfind("newScene ", 0) == 0
                || call.rfind("load ", 0) == 0)
                switched.push_back(call);
        std::vector<std::string> expected {"openProject " + (created / "Project.sproj").string(), "newScene Untitled", loaded};
        // A save has to come before openProject, while the old project is still the open one.
        if (c.saved)
            expected.insert(expected.begin(), "save " + old.string());
        EXPECT_EQ(switched, expected);
        EXPECT_EQ(f.dialogs.alerts.size(), 1u);
        EXPECT_EQ(f.e->sceneURL(), created / "Scenes" / "Main.sscene");
        EXPECT_FALSE(f.e->showProjectWizard());
    }
}

// When the tool fails, the wizard stays open and shows the tool's own output, final line break
// included.
TEST(EditorTools, FailedNewProjectKeepsTheWizardWithItsText)
{
    ToolFixture f;
    f.script("scripts/game_modules.py", "print('no room here')\nsys.exit(1)");
    f.e->showProjectWizard.set(true);
    f.e->createProject(f.temp.path() / "X", std::string("X"), EditorWorkspace::Spatial);
    // The operation name is cleared after the runner has stopped, so both are waited for.
    ASSERT_TRUE(f.waitIdle(f.e->projectTask(), [&] { return !f.e->activeOperation(); }));
    f.scheduler.drain();
    EXPECT_TRUE(f.e->showProjectWizard());
    EXPECT_EQ(f.e->projectCreationError(), std::optional<std::string>("no room here\n"));
}

// Baking starts the editor program itself with a flag and waits for it like any other task. Here a
// script stands at that program's path and logs what it was given.
TEST(EditorTools, BakeRunsTheOwnExecutableHeadless)
{
    ToolFixture f;
    f.script("bin/editor", "sys.exit(0)");
    const fs::path editorProgram = f.repositoryRoot / "bin" / "editor";
    fs::permissions(editorProgram, fs::perms::owner_all, fs::perm_options::add);
    // Without a shebang the task host's shell would not run it: give the fake one.
    const std::string body = readFile(editorProgram.string());
    // The shebang only works as the very first line, so the script is read back and written again
    // behind it.
    writeFile(editorProgram.string(), "#!/usr/bin/env python3\n" + body);
    fs::permissions(editorProgram, fs::perms::owner_all, fs::perm_options::add);
    // Only the second location is given: the program that baking has to run.
    f.e->setToolLocations({std::nullopt, editorProgram});
    const fs::path scene = f.project / "Scenes" / "Main.sscene";
    // The folder is made but no scene file, since only the path is handed on.
    fs::create_directories(scene.parent_path());
    f.e->sceneURL.set(scene);
    f.e->bakeLighting();
    EXPECT_EQ(f.e->activeOperation(), std::optional<std::string>("Baking static lighting"));
    ASSERT_TRUE(f.waitIdle(f.e->packagingTask(), [&] { return !f.e->activeOperation(); }));
    // A bake that exits with 0 leaves a reload pending, so that the new lighting can be picked up
    // from disk.
    EXPECT_TRUE(f.e->bakePendingReload());
    const auto calls = f.invocations("bin/editor");
    ASSERT_EQ(calls.size(), 1u);
    // Unlike packaging, baking gets the project's folder and not its file.
    EXPECT_EQ(calls[0], json::array({"--bake-static-lighting", f.project.string(), scene.string()}));
}

// A changed scene is saved before anything else in a build. If the bridge refuses, no tool is
// started, since it would package the old state from disk.
TEST(EditorTools, AFailedSaveStopsTheBuild)
{
    ToolFixture f;
    f.script("scripts/build_game.py", "sys.exit(0)");
    f.e->sceneURL.set(f.project / "Scenes" / "Main.sscene");
    f.e->sceneDirty.set(true);
    f.bridge.saveResult = false;
    f.e->buildGame("Debug");
    EXPECT_FALSE(f.e->isBuildingGame());
    EXPECT_FALSE(f.e->packagingTask().isRunning());
    EXPECT_EQ(f.lastMessage(), "Failed to save scene: Main.sscene");
    // The project file still names the old startup scene, so the rewrite too has to wait for a
    // successful save.
    EXPECT_EQ(readFile((f.project / "Project.sproj").string()), R"({"name": "Arena", "startupScene": "Scenes/Old.sscene"})");
}

// A build makes the current scene the startup scene. The file and the running engine both have to
// learn of it, or the engine would keep the old value.
TEST(EditorTools, StartupSceneRewriteAlsoReachesTheEngine)
{
    ToolFixture f;
    f.script("scripts/build_game.py", "sys.exit(1)");
    f.e->sceneURL.set(f.project / "Scenes" / "Main.sscene");
    f.bridge.takeCalls();
    f.e->buildGame("Debug");
    // The file is read while the tool may still be running: the rewrite is finished before
    // buildGame() returns. The project's name has to survive it.
    const json written = json::parse(readFile((f.project / "Project.sproj").string()));
    EXPECT_EQ(written, (json {{"name", "Arena"}, {"startupScene", "Scenes/Main.sscene"}}));
    // The engine is sent the changed key alone, not the whole project file.
    EXPECT_EQ(f.bridge.takeCalls(), (std::vector<std::string> {R"(projectSettings {"startupScene":"Scenes/Main.sscene"})"}));
    // The first task has to end before the second build is started.
    ASSERT_TRUE(f.waitIdle(f.e->packagingTask()));

    // An unchanged startup scene is neither rewritten nor sent.
    const auto before = fs::last_write_time(f.project / "Project.sproj");
    f.e->buildGame("Debug");
    EXPECT_TRUE(f.bridge.takeCalls().empty());
    EXPECT_EQ(fs::last_write_time(f.project / "Project.sproj"), before);
    ASSERT_TRUE(f.waitIdle(f.e->packagingTask()));
}

// A project file one byte above the limit is left as it is and reported in the console; the engine
// is told nothing.
TEST(EditorTools, AProjectFilePastTheReadersLimitIsNeitherParsedNorRewritten)
{
    // The model has a constant of its own for the limit. Should one of the two change alone, this
    // stops the compilation.
    static_assert(EditorState::kMaxProjectFileBytes == Project::kMaxFileBytes, "the editor keeps the engine's limit");
    ToolFixture f;
    f.script("scripts/build_game.py", "sys.exit(1)");
    f.e->sceneURL.set(f.project / "Scenes" / "Main.sscene");
    const fs::path file = f.project / "Project.sproj";
    fs::resize_file(file, EditorState::kMaxProjectFileBytes + 1); // sparse: the JSON, then zeros
    f.bridge.takeCalls();
    f.e->buildGame("Debug");
    f.scheduler.drain();
    const std::string line = "Failed to set current scene as startup for build: Project.sproj: the file is 16777217 "
                             "bytes, above the limit of 16777216 bytes";
    const std::vector<std::string> messages = f.messages();
    // The line is looked for among all messages, because the build may log others after it.
    EXPECT_NE(std::find(messages.begin(), messages.end(), line), messages.end());
    EXPECT_EQ(fs::file_size(file), EditorState::kMaxProjectFileBytes + 1);
    EXPECT_TRUE(f.bridge.takeCalls().empty());
    ASSERT_TRUE(f.waitIdle(f.e->packagingTask()));
}

// The rewrite of a compact file grows by its indentation: it is written at the reader's limit and refused one byte
// past it, the file then as it was.
TEST(EditorTools, TheStartupSceneRewriteKeepsWithinTheReadersLimit)
{
    // Both sizes are those of the rewritten file. The compact file itself is shorter and can be
    // read in either case, so a refusal can come only from the check before writing.
    for (const uint64_t size : {EditorState::kMaxProjectFileBytes, EditorState::kMaxProjectFileBytes + 1}) {
        SCOPED_TRACE(size);
        ToolFixture f;
        f.script("scripts/build_game.py", "sys.exit(1)");
        f.e->sceneURL.set(f.project / "Scenes" / "Main.sscene");
        const fs::path file = f.project / "Project.sproj";
        nlohmann::json document = nlohmann::json::parse(readFile(file));
        document["startupScene"] = "Scenes/Main.sscene";
        document["pad"] = "";
        // With both keys present and the pad empty, the indented form plus its final line break is
        // measured, and the pad fills the rest. If that came to 100 bytes, the pad would be size
        // minus 100, and the rewrite would be exactly size bytes long.
        document["pad"] = std::string(size - (document.dump(2).size() + 1), 'x');
        // Removed again after measuring, so that the build has a startup scene to add.
        document.erase("startupScene");
        const std::string compact = document.dump();
        writeFile(file, compact);
        f.bridge.takeCalls();
        f.e->buildGame("Debug");
        f.scheduler.drain();
        ASSERT_TRUE(f.waitIdle(f.e->packagingTask()));
        // Exactly at the limit the file is written and the engine is told.
        if (size == EditorState::kMaxProjectFileBytes) {
            EXPECT_EQ(fs::file_size(file), size);
            EXPECT_FALSE(f.bridge.takeCalls().empty());
            continue;
        }
        const std::string line = "Failed to set current scene as startup for build: Project.sproj: the file would be "
                                 "16777217 bytes, above the limit of 16777216 bytes";
        const std::vector<std::string> messages = f.messages();
        EXPECT_NE(std::find(messages.begin(), messages.end(), line), messages.end());
        // Compared as a plain truth value, so that a failure does not print two texts of 16 MB.
        EXPECT_TRUE(readFile(file) == compact);
        EXPECT_TRUE(f.bridge.takeCalls().empty());
    }
}

TEST(EditorTools, SceneRelativePathForBuild)
{
    // Paths are compared after normalizing: a trailing slash on the root and the "./Scenes/../"
    // detour both fall away. The project folder itself is not a scene inside it and gives no
    // result.
    const std::vector<std::tuple<const char*, const char*, std::optional<std::string>>> cases = {
        {"/work/Arena", "/work/Arena/Scenes/Main.sscene", "Scenes/Main.sscene"},
        {"/work/Arena/", "/work/Arena/./Scenes/../Scenes/Main.sscene", "Scenes/Main.sscene"},
        {"/work/Arena", "/work/Other/Main.sscene", std::nullopt},
        // A sibling folder whose name only starts like the project's is outside it.
        {"/work/Arena", "/work/ArenaOld/Main.sscene", std::nullopt},
        {"/work/Arena", "/work/Arena", std::nullopt},
    };
    // The plain fixture is enough, because these paths are only calculated with and need not
    // exist.
    ModelFixture f;
    EditorState& e = f.make();
    for (const auto& [root, scene, expected] : cases) {
        SCOPED_TRACE(scene);
        e.projectRootURL.set(fs::path(root));
        e.sceneURL.set(fs::path(scene));
        EXPECT_EQ(e.currentSceneRelativePathForBuild(), expected);
    }
}

// Without the host script the task cannot do its work, yet it has to end like any failed one: idle
// again, with some text to show and the usual failure status.
TEST(EditorTools, MissingTaskHostEndsTheTaskWithItsTextAndStatus)
{
    ToolFixture f;
    fs::remove(f.repositoryRoot / "scripts" / "editor_task_host.py");
    f.e->buildGame("Release");
    ASSERT_TRUE(f.waitIdle(f.e->packagingTask()));
    // This accepts a missing status as well as a nonzero one; only a reported 0 would fail.
    EXPECT_NE(f.e->packagingTask().exitStatus(), std::optional<int32_t>(0));
    EXPECT_FALSE(f.e->packagingTask().output().empty());
    EXPECT_EQ(f.e->packagingStatus(), "Packaging failed. Inspect the build output.");
}
