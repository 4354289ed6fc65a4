/*
 * Exercises the build comparison sheet from its pure rules up to whole runs of a fake regression
 * tool. The fixture lays out a tool root, one archived run and two builds in a temporary folder,
 * and hands the sheet a task runner on a manually pumped scheduler. A test that compares builds
 * selects both of them, calls compare(), and then pumps with finish() until a report or an error
 * appears. The saved world lies on disk and is shared by the sheets of one test, so rewriting it
 * affects the sheets made later.
 */
#include "Spatial/Comparisons/SpatialBuildComparisonSheetState.h"

#include "Spatial/Tools/SpatialToolLaunch.h"
#include "UI/Build/EditorTaskRunner.h"

#include "Editor/UI/Kit/EditorModelFakes.h"
#include "Support/ScopedEnv.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

#include <locale>
#include <nlohmann/json.hpp>

#include <fstream>

using namespace Solvarin;
using namespace Solvarin::Testing;
namespace fs = std::filesystem;
using Sheet = SpatialBuildComparisonSheetState;

namespace {

/// A sheet over a tool root whose regression tool is the fake one, with one vision run beside a runs folder
/// and two bench builds.
struct SpatialBuildComparisonSheetStateTest : ::testing::Test {
    ManualEditorScheduler scheduler;
    TempFolder temp;
    fs::path root;
    fs::path runFolder;
    fs::path build;
    fs::path other;
    fs::path log;
    // Held as a member so that the variable stays set until the fixture is destroyed, and with it
    // for the tool processes a test starts.
    std::unique_ptr<ScopedEnv> logVariable;

    void SetUp() override
    {
        root = temp.path() / "root";
        fs::create_directories(root / SpatialToolLaunch::kToolFolder);
        // The fake is copied under the real script's name, so the sheet launches it without
        // knowing the difference.
        fs::copy_file(fs::path(SOLVARIN_SOURCE_ROOT) / "tests/fixtures/spatial_tools/fake_regression_tool.py",
            root / SpatialToolLaunch::kToolFolder / Sheet::kScript);
        fs::create_directories(root / "scripts");
        fs::copy_file(fs::path(SOLVARIN_SOURCE_ROOT) / "scripts/editor_task_host.py", root / "scripts/editor_task_host.py");
        runFolder = temp.path() / "runs" / "RUN";
        writeFile((runFolder / "episode-vision-7.json").string(), "{}");
        writeFile((runFolder / Sheet::kSavedWorld).string(), "{}");
        build = makeBuild("Build");
        other = makeBuild("Other");
        log = temp.path() / "calls.jsonl";
        logVariable = std::make_unique<ScopedEnv>("FAKE_REGRESSION_LOG", log.c_str());
    }
    // Writes each name in kBuildFiles, so the folder passes the check in selectBuild(). The
    // contents do not matter to these tests.
    fs::path makeBuild(const std::string& name)
    {
        for (const char* file : Sheet::kBuildFiles)
            writeFile((temp.path() / name / file).string(), "x");
        return temp.path() / name;
    }
    // The default of 1000 ticks is chosen to give a camera interval above one: it reaches the tool
    // as "--every 2". Without a trial the report's case list stays empty.
    SpatialArchivedRun run(std::optional<std::string> episode = std::string("episode-vision-7.json"),
        std::optional<int64_t> ticks = 1000, bool withTrial = true) const
    {
        SpatialArchivedRun made;
        made.directory = runFolder;
        if (withTrial) {
            SpatialRunReport::Trial trial;
            trial.controller = "vision";
            trial.episode = std::move(episode);
            trial.ticks = ticks;
            made.report.cases.push_back(trial);
        }
        return made;
    }
    std::unique_ptr<Sheet> sheet(std::vector<SpatialArchivedRun> runs, std::optional<fs::path> initial = std::nullopt)
    {
        return std::make_unique<Sheet>(std::move(runs), initial, root,
            std::make_unique<EditorTaskRunner>(scheduler, root / "scripts/editor_task_host.py"));
    }
    // The flag of selectBuild() picks the side: false sets the reference, true the candidate. Both
    // must be set before compare() can start.
    std::unique_ptr<Sheet> ready(SpatialArchivedRun chosen)
    {
        auto made = sheet({std::move(chosen)});
        EXPECT_TRUE(made->selectBuild(build, false));
        EXPECT_TRUE(made->selectBuild(other, true));
        return made;
    }
    // Waits for a result as well as for the end of the run, since a stopped runner alone does not
    // show that the sheet has taken in the outcome. ASSERT_TRUE needs a function returning void,
    // so a timeout ends only this helper and the calling test goes on.
    void finish(Sheet& state)
    {
        ASSERT_TRUE(scheduler.pumpUntil([&] { return !state.isRunning() && (state.report() || state.errorMessage()); }))
            << "the comparison never finished";
    }
};

TEST(SpatialBuildComparisonSheetRules, SamplesTheCameraAtMostNineHundredNinetyNineTimes)
{
    // The expected values fit ticks divided by 999 and rounded up, with ticks held at 10000: 1998
    // gives 2, 1999 gives 3, and 20000 gives 11 just as 10000 does. A missing, zero or negative
    // count gives 1, so the interval never falls to zero in these cases.
    const std::pair<std::optional<int64_t>, int64_t> cases[] = {{std::nullopt, 1}, {-5, 1}, {0, 1}, {999, 1},
        {1000, 2}, {1998, 2}, {1999, 3}, {9990, 10}, {10000, 11}, {20000, 11}};
    for (const auto& [ticks, every] : cases)
        EXPECT_EQ(Sheet::cameraInterval(ticks), every) << ticks.value_or(-1);
}

TEST(SpatialBuildComparisonSheetRules, TellsTheToolsLastFailureLineOrAFixedText)
{
    // Statuses 130 and 143, the usual codes for an end by SIGINT and SIGTERM, win over the output:
    // the first row has a failure line and still reads as cancelled. Otherwise the last line with
    // the prefix is told without it, so "second" beats "first". A prefix with nothing after it
    // counts as no message.
    const std::tuple<int32_t, const char*, std::string> cases[] = {
        {130, "Spatial regression could not complete: x\n", Sheet::kCancelled},
        {143, "", Sheet::kCancelled},
        {1, "Spatial regression could not complete: first\nSpatial regression could not complete: second\nmore\n", "second"},
        {-1, "Traceback\n", Sheet::kCouldNotFinish},
        {1, "Spatial regression could not complete:\n", Sheet::kCouldNotFinish},
    };
    for (const auto& [status, output, message] : cases)
        EXPECT_EQ(Sheet::failureMessage(status, output), message) << output;
    EXPECT_EQ(Sheet::milliseconds(std::nullopt), "\u2014");
    EXPECT_EQ(Sheet::milliseconds(1.5), "1.500 ms");
}

TEST(SpatialBuildComparisonSheetRules, MillisecondsTakeTheLocalesSeparators)
{
    // Stands in for the named English and German locales, which a machine may not have installed.
    // The grouping string "\3" is the number three, not the digit, and asks for groups of three
    // digits.
    struct Separators final : std::numpunct<char> {
        Separators(char point, char group) : m_point(point), m_group(group) {}
        char do_decimal_point() const override { return m_point; }
        char do_thousands_sep() const override { return m_group; }
        std::string do_grouping() const override { return "\3"; }
        char m_point, m_group;
    };
    // The locale owns the facet and deletes it with its last copy, because the facet is built with
    // the default reference count of zero.
    const std::locale english(std::locale::classic(), new Separators('.', ','));
    const std::locale german(std::locale::classic(), new Separators(',', '.'));
    // Rounding to three decimals comes before grouping: 999.9996 becomes 1000.000 and so gains a
    // separator.
    const std::tuple<const std::locale*, double, const char*> cases[] = {{&english, 1234.5, "1,234.500 ms"},
        {&german, 1234.5, "1.234,500 ms"}, {&german, 0.25, "0,250 ms"}, {&english, 999.9996, "1,000.000 ms"}};
    for (const auto& [locale, value, shown] : cases)
        EXPECT_EQ(Sheet::milliseconds(value, *locale), shown) << value;
    EXPECT_EQ(Sheet::milliseconds(std::nullopt, german), "\u2014");
}

TEST_F(SpatialBuildComparisonSheetStateTest, SelectsTheRunAndChecksEachBuildFolder)
{
    EXPECT_EQ(sheet({run()})->selectedRun(), runFolder);
    // An initial folder that is not among the runs leaves nothing selected instead of falling back
    // to the first run, and compare() then refuses.
    const auto unknown = sheet({run()}, temp.path() / "elsewhere");
    EXPECT_FALSE(unknown->run());
    EXPECT_FALSE(unknown->compare());

    auto state = sheet({run()});
    ASSERT_TRUE(state->selectBuild(build, false));
    EXPECT_FALSE(state->sameBuildNotice());
    // Using one build for both sides only raises a notice; the comparison stays allowed.
    ASSERT_TRUE(state->selectBuild(build, true));
    EXPECT_EQ(state->sameBuildNotice(), std::string(Sheet::kSameBuild));
    EXPECT_TRUE(state->canCompare());
    // The runtime library is a folder here; checked after the spatial library, before the shaders.
    const fs::path folderRuntime = temp.path() / "FolderRuntime";
    writeFile((folderRuntime / "lib/libSolvarinSpatial.so").string(), "x");
    fs::create_directories(folderRuntime / "lib/libSolvarinRuntime.so");
    EXPECT_EQ(Sheet::missingBuildFile(folderRuntime), "lib/libSolvarinRuntime.so");
    // A refused folder sets the error but leaves the earlier candidate in place.
    EXPECT_FALSE(state->selectBuild(folderRuntime, true));
    EXPECT_EQ(state->errorMessage(), std::string(Sheet::kBuildMissingFiles));
    EXPECT_EQ(state->candidate(), build);
    // This folder was never created, and the answer is the first file looked for.
    EXPECT_EQ(Sheet::missingBuildFile(temp.path() / "Empty"), "lib/libSolvarinSpatial.so");
}

TEST_F(SpatialBuildComparisonSheetStateTest, RefusesARecordingWithoutItsSavedWorldOrActions)
{
    // The recordings are made by functions because the last two rewrite the saved world on disk.
    // That must happen just before their own check, or the earlier rows would be refused for the
    // world and not for their episode.
    const std::pair<const char*, std::function<SpatialArchivedRun()>> cases[] = {
        {"no trial", [&] { return run(std::string("episode-vision-7.json"), 1000, false); }},
        {"trial.json", [&] { return run(std::string("trial.json")); }},
        {"slash", [&] { return run(std::string("episode-a/b.json")); }},
        {"no episode", [&] { return run(std::nullopt); }},
        {"empty world", [&] {
             writeFile((runFolder / Sheet::kSavedWorld).string(), "");
             return run();
         }},
        {"world past 1 MiB", [&] {
             writeFile((runFolder / Sheet::kSavedWorld).string(), std::string(1048577, ' '));
             return run();
         }},
    };
    for (const auto& [name, make] : cases) {
        auto state = ready(make());
        EXPECT_FALSE(state->compare()) << name;
        EXPECT_EQ(state->errorMessage(), std::string(Sheet::kRecordingIncomplete)) << name;
    }
    // Exactly 1048576 bytes is still accepted, one byte fewer than the refused size, so the limit
    // is inclusive. This also restores a usable world after the cases above.
    writeFile((runFolder / Sheet::kSavedWorld).string(), std::string(1048576, ' '));
    auto state = ready(run());
    EXPECT_TRUE(state->compare());
    finish(*state);
    EXPECT_TRUE(state->report());
}

TEST_F(SpatialBuildComparisonSheetStateTest, RunsTheToolAndShowsAReportOfStatusZeroOrTwo)
{
    auto state = ready(run());
    ASSERT_TRUE(state->compare());
    // This is a reference into the sheet, so it is read before the next compare(). The report path
    // below is copied because it is needed after the run.
    const auto& arguments = state->lastArguments();
    ASSERT_EQ(arguments.size(), 12u);
    EXPECT_EQ(std::vector<std::string>(arguments.begin(), arguments.begin() + 10),
        (std::vector<std::string> {"--baseline", build.string(), "--candidate", other.string(), "--task",
            (runFolder / Sheet::kSavedWorld).string(), "--episode", (runFolder / "episode-vision-7.json").string(),
            "--every", "2"}));
    EXPECT_EQ(arguments[10], "--output");
    const fs::path report(arguments[11]);
    EXPECT_EQ(report.parent_path(), temp.path() / "runs" / "build-comparisons");
    EXPECT_EQ(report.stem().string().size(), 36u);
    finish(*state);
    ASSERT_TRUE(state->report());
    EXPECT_EQ(state->reportURL(), report);
    EXPECT_FALSE(state->evidenceURL());

    // Status 2 shows its report like status 0 does. Status 1 fails even though a report was
    // written, and status 0 fails when none was, so neither the status nor the file is enough
    // alone.
    const struct {
        const char* status;
        const char* report;
        bool shown;
    } cases[] = {{"2", "write", true}, {"1", "write", false}, {"0", "none", false}};
    for (const auto& item : cases) {
        // The variables are set before compare() starts the tool and are restored at the end of
        // the pass, so one case can't leak into the next.
        ScopedEnv status("FAKE_REGRESSION_STATUS", item.status);
        ScopedEnv written("FAKE_REGRESSION_REPORT", item.report);
        ScopedEnv output("FAKE_REGRESSION_OUTPUT", "Spatial regression could not complete: the candidate build stopped\n");
        ASSERT_TRUE(state->compare()) << item.status;
        finish(*state);
        EXPECT_EQ(bool(state->report()), item.shown) << item.status;
        if (!item.shown) {
            EXPECT_EQ(state->errorMessage(), std::string("the candidate build stopped")) << item.status;
        }
    }
    // Another run clears what is shown and keeps both builds.
    state->selectRun(temp.path() / "runs" / "OTHER");
    // The last case above ended in an error, so there is a message here to clear.
    EXPECT_FALSE(state->errorMessage());
    EXPECT_EQ(state->reference(), build);
    EXPECT_EQ(state->candidate(), other);
}

} // namespace
