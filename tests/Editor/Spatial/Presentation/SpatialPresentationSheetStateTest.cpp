#include "Spatial/Presentation/SpatialPresentationSheetState.h"

#include "Spatial/Tools/SpatialToolLaunch.h"
#include "Spatial/Workbench/SpatialWorkbenchModel.h"
#include "UI/Build/EditorTaskRunner.h"

#include "Editor/UI/Kit/EditorModelFakes.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <fstream>
#include <sstream>

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace Solvarin::Testing {
namespace {

using Sheet = SpatialPresentationSheetState;
using Strings = std::vector<std::string>;

/// A repository root whose HD replay tool is the stand-in, with the task host and a stand-in spatial
/// library; run archives and destinations in the same temporary folder.
struct SpatialPresentationSheetStateTest : ::testing::Test {
    ManualEditorScheduler scheduler;
    MemorySettings settings;
    FakeDialogs dialogs;
    TempFolder temp;
    fs::path root;
    // Declared after the scheduler, settings and dialogs it is given, so it would also be
    // destroyed before them.
    std::unique_ptr<SpatialWorkbenchModel> model;

    void SetUp() override
    {
        root = temp.path() / "root";
        const fs::path source(SOLVARIN_SOURCE_ROOT);
        fs::create_directories(root / SpatialToolLaunch::kToolFolder);
        fs::create_directories(root / "scripts");
        fs::copy_file(source / "scripts/editor_task_host.py", root / "scripts/editor_task_host.py");
        fs::copy_file(source / "tests/fixtures/spatial_tools/fake_presentation_tool.py",
            root / SpatialToolLaunch::kToolFolder / Sheet::kScript);
        writeFile((root / ".solvarin-local/SVDK-Sim/lib/libSolvarinSpatial.so").string(), "");
        behave(R"({"mode": "write"})");
        model = std::make_unique<SpatialWorkbenchModel>(scheduler, settings,
            std::make_unique<EditorTaskRunner>(scheduler, root / "scripts/editor_task_host.py"),
            SpatialToolRoots {temp.path() / "state", root, std::nullopt}, &dialogs);
    }
    // The model goes first, and the drain then runs what its end left in the queue while the
    // fixture's other members still exist.
    void TearDown() override
    {
        model.reset();
        scheduler.drain();
    }
    void behave(const std::string& behaviour) { writeFile((root / "presentation-behaviour.json").string(), behaviour); }
    /// A run folder whose report lists (controller, seed) trials, beside a manifest.
    fs::path run(const std::string& name, const std::vector<std::pair<std::string, std::string>>& trials)
    {
        const fs::path folder = temp.path() / name;
        // The order of the trials is kept in the report, and tests rely on it: the first trial
        // decides the proposed seed.
        json listed = json::array();
        for (const auto& [controller, seed] : trials)
            listed.push_back({{"controller", controller}, {"seed", seed}});
        writeFile((folder / "report.json").string(), json {{"version", 1}, {"task", "loading-bay"}, {"trials", listed}}.dump());
        writeFile((folder / "manifest.json").string(), "{}");
        return folder;
    }
    // With both an archive and an output, appear() starts an export by itself. With an archive
    // alone it only loads, and with an output alone it does nothing.
    std::unique_ptr<Sheet> sheet(std::optional<fs::path> archive = std::nullopt, std::optional<fs::path> output = std::nullopt)
    {
        return std::make_unique<Sheet>(*model, std::move(archive), std::move(output), &dialogs);
    }
    /// Waits for the stand-in to end and then runs the encoding to its end.
    /// The work folder goes with the last holder of the render's files, which the tool's end hands on.
    bool workFolderGoes(const fs::path& folder)
    {
        // The folder may outlast the sheet's final status for a moment, so its removal is awaited.
        // Draining inside the condition lets queued tasks that still hold the files finish. A
        // timeout returns false for the caller to report.
        return scheduler.pumpFor(20000, [&] {
            scheduler.drain();
            return !fs::exists(folder);
        });
    }
    void finish(Sheet& state)
    {
        // The tool's end reaches the sheet after the runner stops: wait for the sheet to leave rendering.
        ASSERT_TRUE(scheduler.pumpFor(20000, [&] {
            return !state.runner().isRunning.get() && state.status() != Sheet::kRendering
                && state.status() != Sheet::kCancelling;
        })) << "the tool never ends";
        // A successful render leaves the encoding queued on the scheduler, and draining runs it to
        // its end. After a failure or a cancel the sheet must likewise be idle here.
        scheduler.drain();
        EXPECT_FALSE(state.running());
    }
    // Gives the arguments of the newest tool call, one JSON object per line in the log, or an
    // empty list if the log has no lines.
    Strings lastCall() const
    {
        std::istringstream lines(readFile((root / "calls.jsonl").string()));
        std::string line, last;
        while (std::getline(lines, line))
            last = line;
        return last.empty() ? Strings {} : json::parse(last)["argv"].get<Strings>();
    }
};

TEST_F(SpatialPresentationSheetStateTest, AnAutomaticExportRendersTheFirstSeedsRunsAndEncodesThem)
{
    // Seed 7 has three controllers and seed 8 one. The export takes the first trial's seed and the
    // first two controllers listed for it, so "other" and seed 8 are left out.
    const fs::path folder = run("run", {{"model-1", "7"}, {"reference", "7"}, {"other", "7"}, {"model-1", "8"}});
    const fs::path video = temp.path() / "run.mp4";
    auto state = sheet(folder, video);
    state->appear();
    EXPECT_EQ(state->seed(), "7");
    EXPECT_EQ(state->left(), "model-1");
    EXPECT_EQ(state->right(), "reference");
    EXPECT_TRUE(state->running());
    EXPECT_EQ(state->status(), Sheet::kRendering);
    EXPECT_EQ(state->renderProgress(), Sheet::kRendering) << "no progress line yet";

    // The command's order is fixed: the runtime arguments, then archive, seed, output and the controllers.
    const auto& command = state->lastCommand();
    const auto runtime = model->toolLaunch().benchmarkRuntimeArguments();
    ASSERT_TRUE(runtime);
    // Two entries for the interpreter and script, six runtime arguments, and ten for archive,
    // seed, output and two controllers.
    ASSERT_EQ(command.size(), 18u);
    EXPECT_EQ(command[0], "python3");
    EXPECT_EQ(command[1], (root / SpatialToolLaunch::kToolFolder / Sheet::kScript).string());
    EXPECT_EQ(Strings(command.begin() + 2, command.begin() + 8), *runtime);
    // Entry 13 is the value after --output: the runtime arguments end at 7, and archive and seed
    // take 8 to 11. It is copied as a path because it is checked again after the export.
    const fs::path output = command[13];
    EXPECT_EQ(output.filename(), "video");
    EXPECT_EQ(output.parent_path().filename().string().rfind("SolvarinTaskPlaytest-", 0), 0u);
    EXPECT_EQ(Strings(command.begin() + 8, command.end()),
        (Strings {"--archive", folder.string(), "--seed", "7", "--output", output.string(), "--controller", "model-1",
            "--controller", "reference"}));

    finish(*state);
    EXPECT_EQ(state->status(), Sheet::kExported);
    EXPECT_EQ(state->exported(), video);
    EXPECT_TRUE(fs::is_regular_file(video));
    // The tool writes to a subfolder, so it is the parent that has to disappear.
    EXPECT_FALSE(fs::exists(output.parent_path())) << "the work folder goes with the export";
    EXPECT_EQ(state->renderProgress(), "Rendered 2/2 HD frames") << "the newest progress line";

    // An automatic export never replaces a file.
    writeFile((temp.path() / "kept.mp4").string(), "keep");
    auto again = sheet(folder, temp.path() / "kept.mp4");
    again->appear();
    // The refusal comes before any rendering, as the sheet is not running straight after appear().
    EXPECT_EQ(again->status(), Sheet::kExists);
    EXPECT_FALSE(again->running());
    EXPECT_EQ(readFile((temp.path() / "kept.mp4").string()), "keep");

    // Given only an automatic output, the sheet does nothing.
    auto idle = sheet(std::nullopt, temp.path() / "idle.mp4");
    idle->appear();
    EXPECT_FALSE(idle->running());
    EXPECT_FALSE(idle->report());
}

TEST_F(SpatialPresentationSheetStateTest, SeedsSortAsTextsAndEveryChangeOfSeedOrRunAReselects)
{
    auto state = sheet();
    state->load(run("run", {{"a", "9"}, {"b", "10"}, {"c", "2"}, {"b", "9"}, {"c", "9"}}));
    // Sorting as text puts "10" before "2". The selection does not follow that order: it starts at
    // "9", the seed of the first trial.
    EXPECT_EQ(state->seeds(), (Strings {"10", "2", "9"}));
    EXPECT_EQ(state->seed(), "9");
    EXPECT_EQ(state->controllers(), (Strings {"a", "b", "c"}));
    EXPECT_EQ(state->suggestedVideoName(), "loading-bay-seed-9.mp4");
    EXPECT_EQ(std::make_pair(state->left(), state->right()), std::make_pair(std::string("a"), std::string("b")));
    state->setLeft("b");
    EXPECT_EQ(state->right(), "") << "Run B equal to Run A becomes a single run";
    state->setRight("c");
    EXPECT_TRUE(state->canExport());
    // Only b has a trial for seed 10, so it becomes Run A and Run B is empty, whatever was chosen
    // for seed 9.
    state->setSeed("10");
    EXPECT_EQ(std::make_pair(state->left(), state->right()), std::make_pair(std::string("b"), std::string()));
    state->setRight("a");
    EXPECT_FALSE(state->canExport()) << "a of seed 10 has no trial";
    // Going back proposes the first two controllers of seed 9 again; the earlier choice of b and c
    // is not remembered.
    state->setSeed("9");
    EXPECT_EQ(std::make_pair(state->left(), state->right()), std::make_pair(std::string("a"), std::string("b")));
}

TEST_F(SpatialPresentationSheetStateTest, SeedTextsParseAsUnsignedDecimals)
{
    // One leading sign is allowed, but a minus only before zeros. The largest 64-bit value passes
    // and the next one gives no value instead of wrapping round. Spaces, hexadecimal and trailing
    // letters are refused.
    const std::vector<std::pair<std::string, std::optional<uint64_t>>> cases {{"7", 7}, {"+12", 12}, {"+007", 7},
        {"-0", 0}, {"-000", 0}, {"18446744073709551615", UINT64_MAX}, {"18446744073709551616", std::nullopt},
        {"-3", std::nullopt}, {"12a", std::nullopt}, {"", std::nullopt}, {"+", std::nullopt}, {" 7", std::nullopt},
        {"0x7", std::nullopt}};
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(Sheet::parseSeed(text), expected);
    }
}

TEST_F(SpatialPresentationSheetStateTest, ExportChecksRunInOrderAndTheFirstThreeAreSilent)
{
    const fs::path folder = run("run", {{"model-1", "7"}});
    // The name begins with that of the run folder, so a plain text prefix test would take it for a
    // part of the archive.
    fs::create_directories(temp.path() / "run-2");
    // A second way into the archive, to show that the destination is resolved through links before
    // it is compared.
    fs::create_symlink(folder, temp.path() / "link");
    writeFile((temp.path() / "taken.mp4").string(), "keep");
    auto state = sheet();
    state->beginExport(temp.path() / "a.mp4", true);
    EXPECT_EQ(state->status(), "") << "no archive";
    state->load(folder);

    struct Case {
        std::string seed;
        std::string left;
        fs::path destination;
        bool replace;
        std::string status;
    };
    const std::string inside = spatialPresentationMessage(SpatialPresentationError::OutputInArchive);
    // Rows that break two rules fix the order of the checks. "nobody" with a taken file stays
    // silent, so the trial is checked before the file. report.json lies in the archive and exists,
    // and the existing file is the one reported. The last row goes through the link into a folder
    // that does not exist and is still found to be inside.
    const std::vector<Case> cases {
        {"12a", "model-1", temp.path() / "a.mp4", true, ""},
        {"-3", "model-1", temp.path() / "a.mp4", true, ""},
        {"7", "nobody", temp.path() / "a.mp4", true, ""},
        {"7", "nobody", temp.path() / "taken.mp4", false, ""},
        {"7", "model-1", temp.path() / "taken.mp4", false, Sheet::kExists},
        {"7", "model-1", folder / "report.json", false, Sheet::kExists},
        {"7", "model-1", folder / "in.mp4", true, inside},
        {"7", "model-1", temp.path() / "link" / "deeper" / "in.mp4", true, inside},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seed + " " + c.left + " " + c.destination.string());
        // Loading again resets the status to empty, so a silent refusal can be told from a message
        // left by the previous row.
        state->load(folder);
        state->setSeed(c.seed);
        if (c.left != "model-1")
            state->setLeft(c.left);
        state->beginExport(c.destination, c.replace);
        EXPECT_EQ(state->status(), c.status);
        EXPECT_FALSE(state->running());
    }
    EXPECT_EQ(readFile((temp.path() / "taken.mp4").string()), "keep");

    // "-0" reaches the tool as 0; a sibling whose name merely begins with the run's is outside it.
    state->load(run("zero", {{"model-1", "-0"}}));
    state->beginExport(temp.path() / "run-2" / "out.mp4", false);
    EXPECT_TRUE(state->running());
    finish(*state);
    const Strings call = lastCall();
    // The logged arguments hold neither the script nor the runtime part, so the list is four pairs
    // and the seed's value is at index 3.
    ASSERT_EQ(call.size(), 8u) << "a single run passes one controller";
    EXPECT_EQ(call[3], "0");
    EXPECT_EQ(state->status(), Sheet::kExported);

    // The same file chosen in the save panel is replaced.
    state->load(folder);
    // The answer is queued before exportVideo() asks for it. Choosing an existing file in the
    // panel counts as consent to replace it, unlike the automatic export.
    dialogs.panelAnswers.push_back((temp.path() / "taken.mp4").string());
    state->exportVideo();
    ASSERT_EQ(dialogs.savePanels.size(), 1u);
    EXPECT_EQ(dialogs.savePanels[0].proposedName, "loading-bay-seed-7.mp4");
    finish(*state);
    EXPECT_EQ(state->status(), Sheet::kExported);
    EXPECT_NE(readFile((temp.path() / "taken.mp4").string()), "keep");

    // Without the spatial library the tool cannot run.
    fs::remove(root / ".solvarin-local/SVDK-Sim/lib/libSolvarinSpatial.so");
    // The library is looked for when an export begins, so losing it after the sheet was loaded is
    // still noticed.
    state->beginExport(temp.path() / "b.mp4", true);
    EXPECT_EQ(state->status(), Sheet::kUnavailable);
    EXPECT_FALSE(state->running());
}

TEST_F(SpatialPresentationSheetStateTest, FailedRendersAndEncodingsReportTheirTextsAndLeaveNoVideo)
{
    const fs::path folder = run("run", {{"model-1", "7"}});
    const fs::path video = temp.path() / "out.mp4";
    struct Case {
        std::string behaviour;
        std::string status;
    };
    // A line with the replay tool's own prefix is shown whole, while other output gives the fixed
    // text. Status 0 without frames and frames that can't be read fail only after the tool has
    // ended, when its output is read.
    const std::vector<Case> cases {
        {R"({"mode": "exit", "status": 1, "line": "HD replay failed: the run lists no trial"})",
            "HD replay failed: the run lists no trial"},
        {R"({"mode": "exit", "status": 2, "line": "something else"})", Sheet::kRenderFailed},
        {R"({"mode": "exit", "status": 0})", "Choose a presentation folder"},
        {R"({"mode": "invalid"})", spatialPresentationMessage(SpatialPresentationError::InvalidFrame)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.behaviour);
        behave(c.behaviour);
        auto state = sheet(folder);
        // Without an automatic output this only loads the run; the export starts with the next
        // call.
        state->appear();
        state->beginExport(video, true);
        finish(*state);
        // The text in that row is a marker for the branch, not a status the sheet is expected to
        // show.
        if (c.status == "Choose a presentation folder")
            EXPECT_NE(state->status(), Sheet::kExported) << "a tool that wrote nothing gives the reader's error";
        else
            EXPECT_EQ(state->status(), c.status);
        EXPECT_FALSE(state->exported());
        EXPECT_FALSE(fs::exists(video));
        // Two fewer than for a pair of runs, since a single run passes one --controller. The
        // output value stays at entry 13.
        ASSERT_EQ(state->lastCommand().size(), 16u);
        EXPECT_TRUE(workFolderGoes(fs::path(state->lastCommand()[13]).parent_path())) << "the work folder stays";
    }
}

TEST_F(SpatialPresentationSheetStateTest, CancellingStopsTheRenderOrTheEncoding)
{
    const fs::path folder = run("run", {{"model-1", "7"}});
    behave(R"({"mode": "wait"})");
    auto state = sheet(folder);
    state->appear();
    state->beginExport(temp.path() / "out.mp4", true);
    // Waiting for the tool's own output makes sure that the cancel hits a process that has
    // started, not one still being launched.
    ASSERT_TRUE(scheduler.pumpFor(20000, [&] { return state->runner().output.get().find("waiting") != std::string::npos; }))
        << "the tool never starts";
    // A copy, so that the comparison after the second export can show a change; a reference would
    // always equal itself.
    const auto command = state->lastCommand();
    state->beginExport(temp.path() / "second.mp4", true);
    EXPECT_EQ(state->lastCommand(), command) << "a second export waits for the first";
    EXPECT_EQ(state->status(), Sheet::kRendering);
    state->cancel();
    // The sheet stays in this state until the tool has really ended, and only then reports the
    // cancel as done.
    EXPECT_EQ(state->status(), Sheet::kCancelling);
    finish(*state);
    EXPECT_EQ(state->status(), Sheet::kCancelled);
    EXPECT_TRUE(workFolderGoes(fs::path(command[13]).parent_path())) << "the work folder stays";

    // Cancelled between the render and the first encoded frame.
    behave(R"({"mode": "write"})");
    state->beginExport(temp.path() / "out.mp4", true);
    EXPECT_FALSE(state->cancelled()) << "a new export starts uncancelled";
    // The pump stops as soon as encoding is flagged, which leaves its work in the queue. The
    // cancel therefore comes first, and the drain has to end without creating the video.
    ASSERT_TRUE(scheduler.pumpFor(20000, [&] { return state->encoding(); })) << "the render never ends";
    state->cancel();
    scheduler.drain();
    EXPECT_EQ(state->status(), Sheet::kCancelled);
    EXPECT_FALSE(state->running());
    EXPECT_FALSE(fs::exists(temp.path() / "out.mp4"));
}

TEST_F(SpatialPresentationSheetStateTest, LoadsKeepOrClearTheExportedVideo)
{
    const fs::path folder = run("run", {{"model-1", "7"}});
    auto state = sheet(folder, temp.path() / "out.mp4");
    state->appear();
    finish(*state);
    ASSERT_TRUE(state->exported());
    state->load(temp.path() / "missing");
    EXPECT_FALSE(state->report());
    EXPECT_TRUE(state->exported()) << "a failed load keeps the last video playable";
    EXPECT_NE(state->status(), "");
    // The run is well formed apart from its version, so the refusal below is due to version 2.
    writeFile((temp.path() / "v2" / "report.json").string(), R"({"version": 2, "task": "t", "trials": [{"controller": "a", "seed": "1"}]})");
    writeFile((temp.path() / "v2" / "manifest.json").string(), "{}");
    state->load(temp.path() / "v2");
    EXPECT_EQ(state->status(), spatialPresentationMessage(SpatialPresentationError::InvalidRun));
    state->load(folder);
    // Only a successful load drops the earlier video, and it clears the error text of the failed
    // loads too.
    EXPECT_FALSE(state->exported());
    EXPECT_EQ(state->status(), "");
}

TEST_F(SpatialPresentationSheetStateTest, OutputLinesSplitAtEveryLineEnd)
{
    // Besides the ASCII line ends this has U+0085, U+2028 and U+2029 in UTF-8. A carriage return
    // with a line feed is one end, and the empty line at the close is dropped. The letters after
    // the hex escapes must not be hex digits: g, h and i end them, while an a to f would be read
    // as part of the number.
    EXPECT_EQ(Sheet::outputLines("a\nb\r\nc\rd\ve\ff\xC2\x85g\xE2\x80\xA8h\xE2\x80\xA9i\n\n"),
        (Strings {"a", "b", "c", "d", "e", "f", "g", "h", "i"}));
    // The last line that starts with the prefix wins. The indented one comes later but does not
    // count, because leading spaces are not skipped.
    EXPECT_EQ(Sheet::renderFailure("HD replay failed: one\nHD replay failed: two\n  HD replay failed: indented\n"),
        "HD replay failed: two");
    EXPECT_EQ(Sheet::renderFailure("Spatial x failed: y\n"), Sheet::kRenderFailed);
}

} // namespace
} // namespace Solvarin::Testing
