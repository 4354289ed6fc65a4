/*
 * Checks how command line words become editor options and how a scripted run decides when to stop.
 * The first two tests hand argument lists and a working directory to parse, then look at the error
 * and the options it returns. The last one drives ScriptedRunPump with made-up clock readings, so
 * minutes of waiting cost no real time.
 */
#include "App/EditorLaunchOptions.h"

#include <gtest/gtest.h>

using namespace Solvarin;
namespace fs = std::filesystem;

TEST(EditorLaunchOptions, ProjectArgument)
{
    // A relative project path is resolved against this folder, so samples/P becomes
    // /work/here/samples/P, while an absolute one is kept as given.
    const fs::path cwd = "/work/here";
    // The first --project wins over a later one, and one without a value leaves the project unset
    // without being an error. The word after it is taken as its value even when it looks like an
    // option, which is how --document ends up as a folder name. Index 0 is scanned too.
    const std::vector<std::pair<std::vector<std::string>, std::optional<fs::path>>> cases = {
        {{"SolvarinEngine", "--project", "/a", "--project", "/b"}, fs::path("/a")},
        {{"SolvarinEngine", "--project"}, std::nullopt},
        {{"SolvarinEngine", "--project", "samples/P"}, fs::path("/work/here/samples/P")},
        {{"SolvarinEngine", "--project", "--document", "build"}, fs::path("/work/here/--document")},
        {{"--project", "/from/index0"}, fs::path("/from/index0")},
        {{"SolvarinEngine"}, std::nullopt},
    };
    for (const auto& [arguments, project] : cases) {
        SCOPED_TRACE(arguments.size() > 1 ? arguments[1] : arguments[0]);
        const auto parsed = EditorLaunchOptions::parse(arguments, cwd);
        EXPECT_FALSE(parsed.error);
        EXPECT_EQ(parsed.options.project, project);
    }
}

TEST(EditorLaunchOptions, TestOptionsAndBadValues)
{
    const auto good = EditorLaunchOptions::parse(
        {"SolvarinEngine", "--screenshot", "out/e.png", "--quit-after-frames", "30", "--document", "build",
            "--settings-page", "lighting", "--animation-page", "graph", "--animation-clip", "Wave"},
        "/w");
    ASSERT_FALSE(good.error);
    // Unlike the project, the screenshot path is not joined to the working directory: it stays
    // relative although /w was passed.
    EXPECT_EQ(good.options.screenshot, fs::path("out/e.png"));
    EXPECT_EQ(good.options.quitAfterFrames, 30);
    EXPECT_EQ(good.options.document, "build");
    EXPECT_EQ(good.options.settingsPage, "lighting");
    EXPECT_EQ(good.options.animationPage, "graph");
    EXPECT_EQ(good.options.animationClip, "Wave");
    const auto inspector = EditorLaunchOptions::parse({"SolvarinEngine", "--scene", "Scenes/Inspectors.sscene", "--select",
        "Crate Box", "--expand", "physics", "--expand", "audio"}, "/w");
    ASSERT_FALSE(inspector.error);
    EXPECT_EQ(inspector.options.scene, "Scenes/Inspectors.sscene");
    EXPECT_EQ(inspector.options.select, "Crate Box");
    // A repeated --expand adds to the list in the order given, where a repeated --project keeps
    // the first value.
    EXPECT_EQ(inspector.options.expand, (std::vector<std::string> {"physics", "audio"}));
    // The frame count must be a whole, non-negative number with nothing after it, so 3x is refused
    // rather than read as 3. The other rows end right after an option that needs a value; here
    // that is an error, unlike for --project.
    for (const std::vector<std::string>& bad : std::vector<std::vector<std::string>> {
             {"e", "--quit-after-frames", "thirty"}, {"e", "--quit-after-frames", "-1"},
             {"e", "--quit-after-frames", "3x"}, {"e", "--quit-after-frames"}, {"e", "--screenshot"},
             {"e", "--scene"}, {"e", "--select"}, {"e", "--expand"}, {"e", "--settings-page"},
             {"e", "--animation-page"}, {"e", "--animation-clip"}}) {
        SCOPED_TRACE(bad.back());
        EXPECT_TRUE(EditorLaunchOptions::parse(bad, "/w").error);
    }
}

TEST(EditorLaunchOptions, AScriptedRunWaitsBoundedByTheClockNotByTicks)
{
    using Step = ScriptedRunPump::Step;
    // One call to the pump: what the editor reports, the clock in seconds, and the step expected
    // back. The rows below fill the fields by position, so their order matters.
    struct Tick {
        bool ready, pending;
        double now;
        Step step;
    };
    const struct {
        const char* name;
        long frames;
        std::vector<Tick> ticks;
    } cases[] = {
        {"frames count while ready", 3,
            {{true, false, 0, Step::Wait}, {false, false, 1, Step::Wait}, {true, false, 2, Step::Wait},
                {true, false, 3, Step::Finish}}},
        // Each frame counted starts the wait again; just past the limit without one, the run gives up.
        {"never ready", 2,
            {{true, false, 0, Step::Wait}, {false, false, 60, Step::Wait}, {false, false, 60.001, Step::GiveUp}}},
        {"ready again in time", 3,
            {{true, false, 0, Step::Wait}, {false, false, 59, Step::Wait}, {true, false, 59.5, Step::Wait},
                {false, false, 119, Step::Wait}, {true, false, 119.5, Step::Finish}}},
        // A picture or a read still pending: at most the limit, then the window as it is.
        {"pending picture", 1,
            {{true, true, 10, Step::Wait}, {true, true, 70, Step::Wait}, {true, true, 70.001, Step::Finish}}},
        {"picture arrives", 1, {{true, true, 0, Step::Wait}, {true, false, 5, Step::Finish}}},
        // Once the frames are counted, an editor busy again only delays the picture: it never gives up.
        {"busy after the frames", 1, {{true, true, 0, Step::Wait}, {false, false, 61, Step::Finish}}},
        // A machine so busy that one tick takes minutes: the next tick ends the wait, however few came.
        {"stretched ticks", 1, {{true, true, 0, Step::Wait}, {true, true, 300, Step::Finish}}},
        {"stretched ticks before ready", 1, {{false, false, 0, Step::Wait}, {false, false, 300, Step::GiveUp}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A pump carries its frame count and wait start from tick to tick, so each case gets a new
        // one. With the limit of 60, a picture pending since 10 still waits at 70 and finishes at
        // 70.001.
        ScriptedRunPump pump(c.frames, 60.0);
        for (size_t i = 0; i < c.ticks.size(); ++i) {
            const Tick& tick = c.ticks[i];
            EXPECT_EQ(pump.tick(tick.ready, tick.pending, tick.now), tick.step) << "tick " << i;
        }
    }
    ScriptedRunPump waited(1, 60.0);
    // This tick counts the one frame and starts the wait at 0, so the tick at 61 is past the
    // limit.
    waited.tick(true, true, 0);
    EXPECT_EQ(waited.tick(true, true, 61), Step::Finish);
    // After Finish, waitedOut tells a run cut short by the limit from one whose picture arrived:
    // it is true only while something is still pending.
    EXPECT_TRUE(waited.waitedOut(true, true));
    EXPECT_FALSE(waited.waitedOut(true, false));
}
