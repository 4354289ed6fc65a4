/*
 * Drives GameRuntimeState through project choice, startup and shutdown, and compares its error
 * text and flags with what the fake host was asked to do. The usual path is a Fixture, a change to
 * its files or host answers, make() and then bootstrapIfNeeded(). The entries in host.calls show
 * how far a run got, since a refusal ends it before the next call to the engine. The environment
 * switches and the pak archive outlive a single state, so several tests reset them by hand.
 */
#include "Player/GameRuntimeState.h"
#include "GameRuntimeStateFixture.h"

#include "Assets/PakArchive.h"
#include "Assets/Project.h"
#include "Core/EnvironmentSwitches.h"
#include "Support/AddressSpaceLimit.h"
#include "Support/PakBuilder.h"
#include "Support/ScopedEnv.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <sstream>

using namespace Solvarin;
using namespace Solvarin::PlayerTesting;
using json = nlohmann::json;
namespace fs = std::filesystem;

namespace {

// The string is built from the iterator range, not from a C string, so zero bytes inside the pak
// reach the file.
void writePak(const std::string& path, const PakBuilder& pak)
{
    const Bytes bytes = pak.build();
    writeFile(path, std::string(bytes.begin(), bytes.end()));
}

// Cuts each log line at its first digit, because the measured times differ from run to run. A line
// such as "loadScene 0.012s" becomes "loadScene ", and a line without digits is kept whole. A
// digit in a scene name would cut the line there too.
std::vector<std::string> playerLines(const std::string& log)
{
    std::vector<std::string> lines;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line.substr(0, line.find_first_of("0123456789") == std::string::npos ? line.size()
                                                                                              : line.find_first_of("0123456789")));
    return lines;
}

} // namespace

TEST(GameRuntimeState, ProjectChoiceFromCommandLine)
{
    GameRuntimeState::Services services;
    FakeHost host;
    services.host = &host;
    // A folder gets Project.sproj appended, while a path that already ends in the extension, in
    // capitals too, is kept as given.
    EXPECT_EQ(GameRuntimeState(services, {"p", "--project", "/games/Demo"}).selectedProjectPath(),
        std::optional<std::string>("/games/Demo/Project.sproj"));
    EXPECT_EQ(GameRuntimeState(services, {"p", "--project", "/games/Demo/Game.SPROJ"}).selectedProjectPath(),
        std::optional<std::string>("/games/Demo/Game.SPROJ"));
    // An option with nothing after it counts as no choice, not as an empty path.
    EXPECT_FALSE(GameRuntimeState(services, {"p", "--project"}).selectedProjectPath());
    // A project supplied through the services wins over the command line and locks the choice: a
    // later openStandaloneProject is ignored and does not even start a bootstrap.
    services.resourceProjectPath = "/bundle/GameData/Project.sproj";
    GameRuntimeState bundled(services, {"p", "--project", "/games/Demo"});
    EXPECT_EQ(bundled.projectInEffect(), services.resourceProjectPath);
    EXPECT_FALSE(bundled.canOpenProject());
    bundled.openStandaloneProject("/x/Project.sproj");
    EXPECT_FALSE(bundled.didBootstrap());
}

TEST(GameRuntimeState, SuccessfulBootstrapOrderAndLines)
{
    Fixture f;
    GameRuntimeState state = f.make();
    state.bootstrapIfNeeded();
    ASSERT_FALSE(state.errorMessage()) << *state.errorMessage();
    EXPECT_TRUE(state.isRunning());
    EXPECT_FALSE(state.isLoading());
    EXPECT_EQ(state.gameTitle(), "Demo");
    const std::string scene = f.folder / "Scenes/Main.sscene";
    // The order matters: the scene must be loaded before its settings are sent and the view mode
    // set, and play begins last, on the finished setup.
    EXPECT_EQ(f.host.calls, (std::vector<std::string> {"open " + (f.folder / "Project.sproj"), "load " + scene,
                                "settings", "view 1", "play"}));
    EXPECT_EQ(playerLines(f.log.str()),
        (std::vector<std::string> {"[RuntimeStartup] openProject ", "[RuntimeStartup] startupScene Main.sscene",
            "[RuntimeStartup] loadScene ", "[RuntimeStartup] enterPlayMode ", "[RuntimeStartup] bootstrap total "}));
    // playerLines drops the number and all that follows it, so the unit at the line's end is
    // looked for in the raw log.
    EXPECT_NE(f.log.str().find("s\n"), std::string::npos);
    // The bootstrap turns this switch on by itself; the fixture passed no value for it.
    EXPECT_EQ(EnvironmentSwitches::valueOf("SOLVARIN_RUNTIME_STARTUP_LOG"), std::optional<std::string>("1"));

    // A second call does nothing.
    const size_t calls = f.host.calls.size();
    state.bootstrapIfNeeded();
    EXPECT_EQ(f.host.calls.size(), calls);

    state.shutdown();
    EXPECT_EQ(f.host.calls.back(), "shutdown");
    // Play mode is left before the host shuts down. A state that never ran skips the exit, as
    // ShutdownBeforeBootstrapOnlyShutsDown checks.
    EXPECT_EQ(f.host.calls[f.host.calls.size() - 2], "exit");
}

TEST(GameRuntimeState, FailureMessages)
{
    struct Case {
        const char* name;
        // Runs on a fresh fixture before the state is made, so the change is in place from the
        // first read.
        std::function<void(Fixture&)> prepare;
        const char* message;
    };
    // The messages are compared whole, so a change of wording in the player or in the JSON parser
    // shows up here. In the damaged scene the text is 13 characters long, which is why the parser
    // meets the end of input at column 14.
    const Case cases[] = {
        {"missing project", [](Fixture& f) { std::filesystem::remove(f.folder / "Project.sproj"); },
            "Project file is missing: Project.sproj"},
        {"refused project", [](Fixture& f) { f.host.openOk = false; }, "The project could not be opened."},
        {"refused with the engine's reason",
            [](Fixture& f) {
                // The engine's reason is appended after a colon. The case above leaves it empty
                // and gets a full stop in its place.
                f.host.openOk = false;
                f.host.openFailure = "cannot load game module SampleCrash: Incompatible module ABI or module ID: "
                                     "SampleCrash";
            },
            "The project could not be opened: cannot load game module SampleCrash: Incompatible module ABI or "
            "module ID: SampleCrash"},
        {"no startup scene", [](Fixture& f) { f.host.projectSettings["startupScene"] = "  \n"; },
            "Startup scene is not configured."},
        {"only Unicode white space and line ends",
            [](Fixture& f) { f.host.projectSettings["startupScene"] = "\u3000\u00a0\u2028\u0085 \t\u2029\u1680"; },
            "Startup scene is not configured."},
        // Trimmed at both ends only; U+200B, just past U+200A, is no white space.
        {"missing scene wrapped in Unicode white space",
            [](Fixture& f) {
                // U+2000 and U+205F go from the front and the trim stops at U+200B, which stays in
                // the message. At the back U+200A, U+202F, the carriage return and the line feed
                // go, while the U+00A0 inside the name stays.
                f.host.projectSettings["startupScene"]
                    = "\u2000\u205f\u200bScenes/My\u00a0Scene.sscene\u200a\u202f\r\n";
            },
            "Startup scene is missing: \u200bScenes/My\u00a0Scene.sscene"},
        {"scene found once its Unicode white space is removed",
            [](Fixture& f) {
                // The trimmed name is that of the fixture's real scene, so the run passes the file
                // checks and reaches the load. The load is made to fail only so that the message
                // shows the name without its white space.
                f.host.projectSettings["startupScene"] = "\u2003\u0085Scenes/Main.sscene\u2028\u3000";
                f.host.loadOk = false;
                f.host.loadFailure = "refused";
            },
            "Startup scene could not be loaded: Scenes/Main.sscene: refused"},
        {"missing scene", [](Fixture& f) { f.host.projectSettings["startupScene"] = "Scenes/Main.scscene"; },
            "Startup scene is missing: Scenes/Main.scscene"},
        {"editor camera",
            [](Fixture& f) {
                // Neither camera counts: the first is marked as an editor camera and the second
                // belongs to an inactive entity.
                writeFile(f.folder / "Scenes/Main.sscene",
                    R"({"entities":[{"components":{"Camera":{"editorCamera":true}}},)"
                    R"({"active":false,"components":{"Camera":{}}}]})");
            },
            "Startup scene has no gameplay camera. Add a non-editor Camera entity."},
        {"scene not loaded", [](Fixture& f) { f.host.loadOk = false; }, "Startup scene could not be loaded."},
        // The reader's reason follows the scene as the project names it.
        {"scene not loaded, with the reader's reason",
            [](Fixture& f) {
                // The load is refused after the player's own checks have passed, so this text
                // comes from the host and not from the player's reading of the file.
                f.host.loadOk = false;
                f.host.loadFailure = "type must be number, but is boolean";
            },
            "Startup scene could not be loaded: Scenes/Main.sscene: type must be number, but is boolean"},
        // The reader's verdict comes before the camera rule.
        {"damaged scene", [](Fixture& f) { writeFile(f.folder / "Scenes/Main.sscene", R"({"entities":[)"); },
            "Startup scene could not be read: Scenes/Main.sscene: parse error at line 1, column 14: "
            "syntax error while parsing value - unexpected end of input; expected '[', '{', or a literal"},
        {"scene not an object", [](Fixture& f) { writeFile(f.folder / "Scenes/Main.sscene", "[]"); },
            "Startup scene could not be read: Scenes/Main.sscene: the document is not a JSON object"},
        // Sparse: a byte past the scene loader's 2 GiB is refused from its size, unread.
        {"scene past the limit",
            [](Fixture& f) {
                // 1 << 31 is 2147483648, the limit quoted in the message, and the extra byte makes
                // the file too large. The shift is done in 64 bits because the result does not fit
                // a signed 32-bit int.
                std::filesystem::resize_file(f.folder / "Scenes/Main.sscene", (uint64_t(1) << 31) + 1);
            },
            "Startup scene could not be read: Scenes/Main.sscene: the file is larger than the limit of 2147483648 "
            "bytes"},
        {"entities not a list",
            [](Fixture& f) { writeFile(f.folder / "Scenes/Main.sscene", R"({"entities":{}})"); },
            "Startup scene could not be read: Scenes/Main.sscene: \"entities\" is not an array"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new fixture for each case keeps deleted files and changed host answers from leaking
        // into the next one.
        Fixture f;
        c.prepare(f);
        GameRuntimeState state = f.make();
        state.bootstrapIfNeeded();
        EXPECT_EQ(state.errorMessage(), std::optional<std::string>(c.message));
        // A failure must end the loading state as well; otherwise the player would show a message
        // and still count as busy.
        EXPECT_FALSE(state.isLoading());
        EXPECT_FALSE(state.isRunning());
    }
}

TEST(GameRuntimeState, AFailedEngineStartEndsLoadingWithTheEnginesLoggedLine)
{
    Fixture f;
    GameRuntimeState state = f.make();
    state.engineStartFailed("cannot start the job threads: Resource temporarily unavailable");
    EXPECT_EQ(state.errorMessage(),
        std::optional<std::string>("Engine initialization failed: cannot start the job threads: Resource temporarily "
                                   "unavailable"));
    // The flag tells whether the log already holds the message, and engineStartFailed sets it
    // because the text it is given comes from the engine's log.
    EXPECT_TRUE(state.errorLogged()); // the player does not print it a second time
    EXPECT_FALSE(state.isLoading());
    EXPECT_FALSE(state.isRunning());

    // A failure of the player's own is not in the log yet.
    std::filesystem::remove(f.root / "Project.sproj");
    // The earlier engine failure does not block a new choice of project. This attempt fails
    // because the file is gone, and it must clear the flag left by the first failure.
    state.openStandaloneProject((f.root / "Project.sproj").string());
    ASSERT_TRUE(state.errorMessage());
    EXPECT_FALSE(state.errorLogged());
}

TEST(GameRuntimeState, StartupScenesOutsideTheProjectAreNeverRead)
{
    // Each name leads to a planted scene with a gameplay camera outside the project.
    TempFolder outside;
    writeFile(outside / "Evil.sscene", kCameraScene);
    // Compared with a second snapshot at the end, so a file written or changed outside the project
    // fails the test as well.
    const std::string before = folderSnapshot(outside.path());
    struct Case {
        const char* name;
        std::function<std::string(Fixture&)> prepare; // the startupScene text
    };
    const Case cases[] = {
        // Both temporary folders share one parent.
        {"climbs out", [&](Fixture&) { return "../" + outside.path().filename().string() + "/Evil.sscene"; }},
        {"absolute", [&](Fixture&) { return outside / "Evil.sscene"; }},
        {"climbs out below a folder", [&](Fixture&) {
             // The first ".." only cancels "Scenes" and the second leaves the project, so a check
             // of the beginning of the name alone would let this through.
             return "Scenes/../../" + outside.path().filename().string() + "/Evil.sscene"; }},
        {"link out of the project",
            [&](Fixture& f) {
                // The name itself stays inside the project and only the link's target lies
                // outside, so the check has to follow links.
                fs::create_symlink(outside / "Evil.sscene", f.folder / "Scenes/Linked.sscene");
                return std::string("Scenes/Linked.sscene");
            }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        const std::string name = c.prepare(f);
        f.host.projectSettings["startupScene"] = name;
        GameRuntimeState state = f.make();
        state.bootstrapIfNeeded();
        EXPECT_EQ(state.errorMessage(), "Startup scene lies outside the project: " + name);
        // The project is opened first, but the run ends before any load, so the engine never
        // receives the outside path.
        EXPECT_EQ(f.host.calls, std::vector<std::string> {"open " + (f.folder / "Project.sproj")});
    }
    EXPECT_EQ(folderSnapshot(outside.path()), before);
}

TEST(GameRuntimeState, AbsentStartupSceneGoesOnOnlyAsACookedScene)
{
    // The archive is reached through a static call and so does not belong to the fixture. It is
    // reset at both ends to keep this test's pak apart from other tests.
    PakArchive::reset();
    Fixture f("{}", kCameraScene, "GameData");
    writePak(f.folder / "GameData/Content.spak", PakBuilder().add("Scenes/Main.scscene", "cooked"));
    // This scene exists only in the pak; on disk the fixture wrote Main.sscene. The absent file
    // must therefore not end the run.
    f.host.projectSettings["startupScene"] = "Scenes/Main.scscene";
    GameRuntimeState state = f.make();
    state.bootstrapIfNeeded();
    EXPECT_FALSE(state.errorMessage()) << *state.errorMessage();
    // Entry 0 is the open, so entry 1 is the load. It gets the path the scene would have on disk,
    // though no such file exists there.
    EXPECT_EQ(f.host.calls.at(1), "load " + (f.folder / "GameData/Scenes/Main.scscene"));

    struct Case {
        const char* name;
        bool cooked;
        const char* scene;
        bool loaded; // reaches the engine's load
        const char* message;
    };
    // The mixed case in "SCScene" shows that the cooked extension is recognised whatever its
    // capitals.
    const Case cases[] = {
        // The load reads the pak and reports what it lacks.
        {"cooked scene the pak lacks", true, "Scenes/Other.SCScene", true,
            "Startup scene could not be loaded: Scenes/Other.SCScene: not in the pak"},
        {"source scene in a cooked build", true, "Scenes/Other.sscene", false,
            "Startup scene is missing: Scenes/Other.sscene"},
        {"cooked scene of a source project", false, "Scenes/Other.scscene", false,
            "Startup scene is missing: Scenes/Other.scscene"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The folder is called GameData in each case, so the name alone does not make a build
        // cooked. Without Content.spak the project is treated as source, and an absent .scscene is
        // reported as missing.
        Fixture g("{}", kCameraScene, "GameData");
        // The pak holds the source scene too: only the cooked extension lets an absent scene through.
        if (c.cooked)
            writePak(g.folder / "GameData/Content.spak",
                PakBuilder().add("Scenes/Main.scscene", "cooked").add("Scenes/Other.sscene", kCameraScene));
        g.host.projectSettings["startupScene"] = c.scene;
        g.host.loadOk = false;
        g.host.loadFailure = "not in the pak";
        GameRuntimeState refused = g.make();
        refused.bootstrapIfNeeded();
        EXPECT_EQ(refused.errorMessage(), std::optional<std::string>(c.message));
        // The calls are open and load when the scene is let through, and only open when the player
        // refuses it itself.
        EXPECT_EQ(g.host.calls.size(), c.loaded ? 2u : 1u);
    }
    PakArchive::reset();
}

TEST(GameRuntimeState, CookedBuildRestoresSwitchesOnFailure)
{
    PakArchive::reset();
    Fixture f("{}", kCameraScene, "GameData");
    writePak(f.folder / "GameData/Content.spak", PakBuilder().add("Scenes/Main.scscene", "cooked"));
    // The blank and the line feed around the name must be trimmed before the extension is looked
    // at, or the cooked scene would not be recognised.
    f.host.projectSettings["startupScene"] = " Scenes/Main.scscene\n";
    f.host.loadOk = false;
    GameRuntimeState state = f.make();
    state.bootstrapIfNeeded();
    PakArchive::reset();
    // The cooked scene exists only in the pak: the run reaches the load.
    EXPECT_EQ(state.errorMessage(), std::optional<std::string>("Startup scene could not be loaded."));
    // The switch is "1" while the engine opens the project and is gone after the failed load, so a
    // failed cooked run does not affect a later one. The startup log switch is not part of this
    // and stays on.
    EXPECT_EQ(f.host.switchesAtOpen["SOLVARIN_DIRECT_RUNTIME_PLAY"], std::optional<std::string>("1"));
    EXPECT_FALSE(EnvironmentSwitches::valueOf("SOLVARIN_DIRECT_RUNTIME_PLAY"));
    EXPECT_FALSE(EnvironmentSwitches::valueOf("SOLVARIN_RUNTIME_FRONTEND"));
    EXPECT_EQ(EnvironmentSwitches::valueOf("SOLVARIN_RUNTIME_STARTUP_LOG"), std::optional<std::string>("1"));
}

TEST(GameRuntimeState, FrontEndDecision)
{
    // A front end needs a non-empty uiDocument, and without one neither the project's flag nor the
    // environment can turn it on. With one it is on by default, "runtimeFrontend": false turns it
    // off, and the environment overrides that false. A flag that is not a boolean, such as "yes",
    // is ignored. An unreadable project gives no front end even when asked.
    const struct {
        const char* text;
        bool asked; // SOLVARIN_RUNTIME_FRONTEND=1 in the player's environment
        bool expected;
    } cases[] = {
        {R"({"runtimePresentation":{"uiDocument":"UI/Main.rml"}})", false, true},
        {R"({"runtimePresentation":{"uiDocument":"UI/Main.rml"},"runtimeFrontend":false})", false, false},
        {R"({"runtimePresentation":{"uiDocument":"UI/Main.rml"},"runtimeFrontend":false})", true, true},
        {R"({"runtimePresentation":{"uiDocument":""},"runtimeFrontend":true})", false, false},
        {R"({"runtimePresentation":{"uiDocument":""},"runtimeFrontend":true})", true, false},
        {R"({"runtimePresentation":{"uiDocument":"x"},"runtimeFrontend":"yes"})", false, true},
        {"not json", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text) + (c.asked ? " asked" : ""));
        Fixture f(c.text);
        // The process environment itself, which the switch in force (set by an earlier decision) does not stand for.
        if (c.asked)
            ::setenv("SOLVARIN_RUNTIME_FRONTEND", "1", 1);
        // The state is made after the variable is set, so it finds the request in place whether it
        // looks when it is built or when it is asked.
        EXPECT_EQ(f.make().usesRuntimeFrontend(), c.expected);
        ::unsetenv("SOLVARIN_RUNTIME_FRONTEND");
    }
}

TEST(GameRuntimeState, AProjectFileTheReaderRefusesIsNeverHandedToTheEngine)
{
    // Two characters plus 16777215 blanks make 16777217 bytes, one over the limit. The text is
    // still valid JSON, so nothing but its size can cause the refusal.
    const std::string tooLarge = "{}" + std::string(Project::kMaxFileBytes - 1, ' ');
    const std::pair<std::string, std::string> cases[] = {
        {tooLarge, "the file is 16777217 bytes, above the limit of 16777216 bytes"},
        {"", "not a project file"},
        {"[[[", "not a project file"},
    };
    for (const auto& [text, reason] : cases) {
        SCOPED_TRACE(reason);
        Fixture f(text);
        GameRuntimeState state = f.make();
        // Asking for the front end first already meets the bad file. That answer is a plain false,
        // and the bootstrap must still report the reason afterwards.
        EXPECT_FALSE(state.usesRuntimeFrontend());
        state.bootstrapIfNeeded();
        EXPECT_EQ(state.errorMessage(), "The project could not be opened: cannot open "
                + (f.folder / "Project.sproj") + ": " + reason);
        // The refusal comes before the open, so no call at all is recorded, unlike a project that
        // the engine itself refuses.
        EXPECT_TRUE(f.host.calls.empty());
        EXPECT_FALSE(EnvironmentSwitches::valueOf("SOLVARIN_RUNTIME_FRONTEND"));
    }
}

TEST(GameRuntimeState, TheProjectFileIsReadOncePerProjectChoice)
{
    // The play window asks for the front-end decision on every tick of its timer: the file is not read again.
    Fixture f(R"({"runtimePresentation":{"uiDocument":"UI/Main.rml"}})");
    GameRuntimeState state = f.make();
    EXPECT_TRUE(state.usesRuntimeFrontend());
    // The new text would turn the front end off, so a second answer of true can only come from the
    // first read.
    writeFile(f.folder / "Project.sproj", R"({"runtimePresentation":{"uiDocument":"UI/Main.rml"},"runtimeFrontend":false})");
    EXPECT_TRUE(state.usesRuntimeFrontend());
    state.bootstrapIfNeeded();
    // The bootstrap follows the remembered decision too, although the file now says otherwise.
    EXPECT_EQ(f.host.switchesAtOpen["SOLVARIN_RUNTIME_FRONTEND"], std::optional<std::string>("1"));

    // A new choice reads its file afresh (the switch the first run left set cleared, as a fresh player has it).
    EnvironmentSwitches::setValue("SOLVARIN_RUNTIME_FRONTEND", std::nullopt);
    Fixture other(R"({"runtimePresentation":{"uiDocument":"UI/Main.rml"},"runtimeFrontend":false})");
    // Made from the first fixture, so it uses that fixture's host; only the project it then
    // chooses belongs to the other one.
    GameRuntimeState chooser = f.make();
    chooser.openStandaloneProject(other.folder / "Project.sproj");
    EXPECT_FALSE(chooser.usesRuntimeFrontend());
    // The first run left "1" in this entry. Finding it empty shows that openStandaloneProject
    // opened the project at once, with no bootstrap call from the test, and without the front-end
    // switch.
    EXPECT_EQ(f.host.switchesAtOpen["SOLVARIN_RUNTIME_FRONTEND"], std::nullopt);
}

TEST(GameRuntimeState, FrontEndKeepsSceneSettingsAndSetsSwitch)
{
    Fixture f(R"({"runtimePresentation":{"uiDocument":"UI/Main.rml"}})");
    GameRuntimeState state = f.make();
    state.bootstrapIfNeeded();
    EXPECT_TRUE(state.isRunning());
    // Without a front end the player sends its graphics settings before play, as the successful
    // bootstrap test shows. With one it leaves the scene's settings alone.
    EXPECT_TRUE(f.host.sentSettings.empty());
    EXPECT_EQ(f.host.switchesAtOpen["SOLVARIN_RUNTIME_FRONTEND"], std::optional<std::string>("1"));
}

TEST(GameRuntimeState, StoredGraphicsRecordIsUsedWhenReadable)
{
    Fixture f;
    // The key joins the player's id, the scene as the project names it and the project's folder.
    // The test builds it in the same way as the state, so the record is found.
    const std::string key = makeGraphicsSettingsStorageKey("solvarin.player", "Scenes/Main.sscene", f.folder.path().string());
    RuntimeGraphicsSettings stored = RuntimeGraphicsSettings::preset(RuntimeGraphicsPreset::Low);
    f.defaults.values[key] = stored.toStoredJson().dump();
    GameRuntimeState state = f.make();
    state.bootstrapIfNeeded();
    EXPECT_EQ(state.graphicsSettingsStorageKey(), key);
    EXPECT_EQ(state.selectedGraphicsPreset(), RuntimeGraphicsPreset::Low);
    ASSERT_EQ(f.host.sentSettings.size(), 1u);
    // 512 is the shadow resolution of the stored Low preset. The damaged record below ends in
    // 2048, so the two values tell a used record from an ignored one.
    EXPECT_EQ(f.host.sentSettings[0]["quality"]["shadowResolution"], 512);

    Fixture damaged;
    // A single absent field makes the whole record unusable. The Low values still in it are not
    // merged in, and the run goes on with the default settings instead of failing.
    json lacking = stored.toStoredJson();
    lacking.erase("filmGrain");
    damaged.defaults.values[makeGraphicsSettingsStorageKey("solvarin.player", "Scenes/Main.sscene",
        damaged.folder.path().string())] = lacking.dump();
    GameRuntimeState other = damaged.make();
    other.bootstrapIfNeeded();
    EXPECT_TRUE(other.isRunning());
    EXPECT_EQ(damaged.host.sentSettings.at(0)["quality"]["shadowResolution"], 2048);
}

TEST(GameRuntimeState, DrawableSizeKeepsSmallChanges)
{
    Fixture f;
    GameRuntimeState state = f.make();
    state.reportDrawableSize(1280, 720);
    // One pixel more in each direction is too small a change, so 1280 by 720 is kept.
    state.reportDrawableSize(1281, 721);
    EXPECT_EQ(state.outputDrawableSize(), (PixelSize {1280, 720}));
    // The width is compared with the kept 1280, not with the last report of 1281. The difference
    // is 2 and the new size is taken, so slow growth cannot go unnoticed one pixel at a time.
    state.reportDrawableSize(1282, 720);
    EXPECT_EQ(state.outputDrawableSize(), (PixelSize {1282, 720}));
    // Zero is raised to 1 in both directions, so the output size is never empty.
    state.reportDrawableSize(0, 0);
    EXPECT_EQ(state.outputDrawableSize(), (PixelSize {1, 1}));
}

TEST(GameRuntimeState, ShutdownBeforeBootstrapOnlyShutsDown)
{
    Fixture f;
    GameRuntimeState state = f.make();
    state.shutdown();
    EXPECT_EQ(f.host.calls, std::vector<std::string> {"shutdown"});
}

// The engine opens the project from the document the state read to choose the front end, not from a second read:
// a file changed after that read does not reach it.
TEST(GameRuntimeState, TheEngineOpensTheProjectFromTheOneRead)
{
    Fixture f(R"({"name": "Read once", "runtimeFrontend": false})");
    GameRuntimeState state = f.make();
    // This question makes the state read the file, and the document from that read is the one to
    // be handed on.
    EXPECT_FALSE(state.usesRuntimeFrontend());
    writeFile(f.folder / "Project.sproj", R"({"name": "Read twice"})");
    state.bootstrapIfNeeded();
    // Stops the test here if nothing was recorded, since front() on an empty vector is undefined.
    ASSERT_FALSE(f.host.calls.empty());
    EXPECT_EQ(f.host.calls.front(), "open " + (f.folder / "Project.sproj"));
    // The whole document is compared, so the engine gets every field as read and not just the ones
    // the player uses.
    EXPECT_EQ(f.host.openedDocument, json({{"name", "Read once"}, {"runtimeFrontend", false}}));
}

// 50 MB of brackets as the startup scene once cost 2 GB before the player's check said anything; it is refused at
// the first bracket past the depth limit, within little more than the file's own bytes.
TEST(GameRuntimeState, ANestedStartupSceneIsRefusedAtItsDepth)
{
    TempFolder folder;
    const std::string scene = folder / "Main.sscene";
    // 50u << 20 is 52428800 opening brackets, far more than the 512 levels allowed, and none of
    // them is ever closed.
    writeFile(scene, std::string(50u << 20, '['));
    // In this style the child process starts the test program again and runs this test from its
    // beginning, so it makes its own folder and scene before it reaches the statement below.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The limit holds only in the child, so the other tests keep their memory. 96u << 20 allows 96
    // MiB of growth, which leaves 46 MiB beside one copy of the file, too little for a tree of all
    // the brackets. The child ends with 0 only for the exact message; another message or none
    // gives 1.
    EXPECT_EXIT(
        {
            limitAddressSpaceGrowth(96u << 20);
            const std::optional<std::string> damage = GameRuntimeState::startupSceneDamage(scene);
            std::_Exit(damage == "the document nests deeper than 512 levels" ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}
