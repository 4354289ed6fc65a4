/*
 * Checks the state behind two benchmark sheets, and the view built from a benchmark report,
 * without drawing a window. The run sheet tests set fields or call handlers on a state object over
 * the fixture's model, then read back what the sheet would allow, title or show. The results tests
 * need no fixture: they turn a result built by hand into display text with SheetView::results. The
 * export tests replace the World read with a function that stores its completion, so a test
 * chooses when a reply arrives and what it holds. File panels are scripted through the fixture's
 * dialogs, which also record what was asked for.
 */
#include "Editor/Spatial/SpatialWorkbenchFixture.h"

#include "Spatial/Benchmarks/DadevudOzurumarkExportSheetState.h"
#include "Spatial/Benchmarks/DadevudOzurumarkRunSheetState.h"
#include "UI/Inspector/InspectorReadback.h"
#include "UI/State/EditorState.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace Solvarin;
using namespace Solvarin::Testing;
using Json = nlohmann::json;
namespace fs = std::filesystem;

namespace {

using SheetSource = DadevudOzurumarkRunSheetState::ModelSource;
using SheetProvider = SpatialModelAPIProvider;
using SheetOutcome = DadevudOzurumarkResult::Report::Outcome;
using SheetPair = DadevudOzurumarkResult::Report::Pair;
using SheetView = DadevudOzurumarkResultsView;

// The defaults describe a finished attempt of three actions and 40 ticks, so a test spells out
// only what it is about. The 40 comes back later as "40 physics ticks".
SheetOutcome sheetOutcome(bool success, const char* status = "complete", int64_t actions = 3, int64_t ticks = 40)
{
    // The struct takes ticks before actions, the opposite of this function's parameters. Both are
    // int64_t, so a swap would still compile. For example, sheetOutcome(true, "complete", 5, 30)
    // means 5 actions and 30 ticks, and the view reports "30 ticks".
    return {success, status, ticks, actions, std::nullopt};
}

// The reference flag is set by the caller and not worked out from the pairs, so a reference-only
// result can still carry a vision pair. The tests use that to see which pairs the view leaves out.
DadevudOzurumarkResult sheetResult(bool reference, std::vector<SheetPair> pairs)
{
    DadevudOzurumarkResult result;
    // The report paths expected further down start here: report.json directly in this folder for a
    // reference-only result, and results/report.json below it for a model result.
    result.archive = "/runs/Vision Run";
    result.report = {1, "world-obstacle", "evaluation", std::move(pairs)};
    result.model = reference ? "Physics Reference" : "fake-vision";
    result.actions = 12;
    result.isReferenceOnly = reference;
    return result;
}

struct DadevudOzurumarkRunSheetTest : SpatialWorkbenchFixture {
    fs::path suite;
    void SetUp() override
    {
        // Overriding SetUp replaces the base version, so it has to be called by hand, and first,
        // before this fixture adds its own file.
        SpatialWorkbenchFixture::SetUp();
        // The folder's name matters, not just the file's: suiteText() shows "Kitchen Benchmark",
        // the parent folder of suite.json.
        suite = temp.path() / "Kitchen Benchmark" / "suite.json";
        writeFile(suite.string(), "{}");
    }
};

TEST_F(DadevudOzurumarkRunSheetTest, RunNeedsASuiteAndTheSourcesFieldsAndNoTokenInClear)
{
    DadevudOzurumarkRunSheetState sheet(*model);
    EXPECT_EQ(sheet.suiteText(), "No file selected");
    // Reference needs no fields of its own, so selecting the suite is the one change between the
    // false canRun() here and the true one below.
    sheet.source = SheetSource::Reference;
    EXPECT_FALSE(sheet.canRun());
    EXPECT_FALSE(sheet.canOpenRun());
    model->selectBenchmarkSuite(suite);
    EXPECT_EQ(sheet.suiteText(), "Kitchen Benchmark");
    EXPECT_TRUE(sheet.canRun());
    EXPECT_EQ(sheet.runTitle(), "Run Reference…");
    // A row gives a value for each field the loop writes, so nothing carries over from the row
    // before and rows can be added or moved freely. The last two columns are the expected answers.
    const struct {
        const char* name;
        SheetSource source;
        SheetProvider provider;
        const char* endpoint;
        const char* modelID;
        // A blank key counts as no key. A single space stops an OpenAI run, while a custom
        // endpoint may run with no key at all.
        const char* key;
        bool weights;
        bool projector;
        bool canRun;
        bool note;
    } cases[] = {
        {"openai with key", SheetSource::API, SheetProvider::OpenAI, "", "gpt", "sk", false, false, true, false},
        {"openai without key", SheetSource::API, SheetProvider::OpenAI, "", "gpt", " ", false, false, false, false},
        {"openai blank model", SheetSource::API, SheetProvider::OpenAI, "", " \n", "sk", false, false, false, false},
        {"custom blank endpoint", SheetSource::API, SheetProvider::Custom, "  ", "m", "", false, false, false, false},
        {"custom without key", SheetSource::API, SheetProvider::Custom, " http://192.0.2.7/v1/chat/completions\n", "m", "", false,
            false, true, false},
        {"custom key over http", SheetSource::API, SheetProvider::Custom, "http://192.0.2.7/v1/chat/completions", "m", "sk",
            false, false, false, true},
        {"custom key to loopback", SheetSource::API, SheetProvider::Custom, "http://127.0.0.1:9/v1/chat/completions", "m", "sk",
            false, false, true, false},
        {"custom key over https", SheetSource::API, SheetProvider::Custom, "https://models.example/v1/chat/completions", "m", "sk",
            false, false, true, false},
        {"local weights only", SheetSource::Local, SheetProvider::OpenAI, "", "", "", true, false, false, false},
        {"local both files", SheetSource::Local, SheetProvider::OpenAI, "", "", "", true, true, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sheet.source = c.source;
        // Writing the field directly has no side effects. setProvider() would also clear the model
        // name and the key, which is why the rows don't go through it.
        sheet.apiProvider = c.provider;
        sheet.customEndpoint = c.endpoint;
        sheet.modelID = c.modelID;
        sheet.apiKey = c.key;
        // The test never creates these two files. canRun() is expected to turn true once both have
        // been chosen, and weights without a projector are not enough.
        sheet.weights = c.weights ? std::optional<fs::path>("/w.gguf") : std::nullopt;
        sheet.projector = c.projector ? std::optional<fs::path>("/p.gguf") : std::nullopt;
        EXPECT_EQ(sheet.canRun(), c.canRun);
        EXPECT_EQ(sheet.apiNote().has_value(), c.note);
        if (c.note) {
            EXPECT_EQ(*sheet.apiNote(), "Use an https endpoint to send an API token.");
        }
    }
    // The source is still Local from the last row. The title checked here is therefore that of a
    // local run, and endpoint() is seen to trim the custom address whatever the source is.
    sheet.apiProvider = SheetProvider::Custom;
    sheet.customEndpoint = " http://127.0.0.1:9/v1/chat/completions\n";
    EXPECT_EQ(sheet.endpoint(), "http://127.0.0.1:9/v1/chat/completions");
    EXPECT_EQ(sheet.runTitle(), "Run Model…");
}

// Two events clear the token: changing the provider through setProvider(), and the sheet going
// away. The model name goes with the provider too, but the custom endpoint is kept, so switching
// back to Custom finds the address still there.
TEST_F(DadevudOzurumarkRunSheetTest, TheTokenGoesWithTheProviderAndTheSheet)
{
    DadevudOzurumarkRunSheetState sheet(*model);
    sheet.source = SheetSource::API;
    sheet.apiProvider = SheetProvider::Custom;
    sheet.customEndpoint = "https://models.example/v1/chat/completions";
    sheet.modelID = "m";
    sheet.apiKey = "sk";
    sheet.setProvider(SheetProvider::Gemini);
    EXPECT_EQ(sheet.apiKey, "");
    EXPECT_EQ(sheet.modelID, "");
    EXPECT_EQ(sheet.customEndpoint, "https://models.example/v1/chat/completions");
    // A second token is needed because setProvider() has already emptied the field; without it the
    // check after disappear() would pass for the wrong reason.
    sheet.apiKey = "sk2";
    sheet.disappear();
    EXPECT_EQ(sheet.apiKey, "");
}

TEST_F(DadevudOzurumarkRunSheetTest, SourceFollowsTheKindOfThePublishedResult)
{
    model->selectBenchmarkSuite(suite);
    // The result is published before the sheet exists, so appear() has to read the model's current
    // value and cannot rely on a change being reported.
    model->benchmarkResult.set(sheetResult(true, {}));
    DadevudOzurumarkRunSheetState sheet(*model);
    sheet.appear();
    EXPECT_EQ(sheet.source, SheetSource::Reference);

    sheet.source = SheetSource::Reference;
    model->benchmarkResult.set(sheetResult(false, {}));
    // The argument says whether the result before this one was reference-only. Going from a
    // reference to a model result moves the source from Reference to Local.
    sheet.resultChanged(true);
    EXPECT_EQ(sheet.source, SheetSource::Local) << "a model result replaces a reference";
    sheet.source = SheetSource::API;
    model->benchmarkResult.set(sheetResult(true, {}));
    sheet.resultChanged(false);
    EXPECT_EQ(sheet.source, SheetSource::Reference);
    sheet.source = SheetSource::Reference;
    model->benchmarkResult.set(sheetResult(false, {}));
    // The model really went from a reference to a model result here, but false is passed, which
    // tells the sheet that a model result came before. The sheet goes by the argument, so the
    // source chosen by hand survives.
    sheet.resultChanged(false);
    EXPECT_EQ(sheet.source, SheetSource::Reference) << "model result after model result: chosen by hand stays";
    // A result is shown when its kind fits the chosen source. The published one is a model result,
    // so Reference gets the placeholder text, while API shows "fake-vision". Once a reference
    // result is published, API and Local get their placeholders in turn.
    EXPECT_EQ(sheet.resultsArea().empty->first, "Check whether the task can be completed");
    sheet.source = SheetSource::API;
    EXPECT_EQ(sheet.resultsArea().model, "fake-vision");
    model->benchmarkResult.set(sheetResult(true, {}));
    EXPECT_EQ(sheet.resultsArea().empty->first, "Evaluate a vision model through its API");
    sheet.source = SheetSource::Local;
    EXPECT_EQ(sheet.resultsArea().empty->first, "Evaluate a local vision model");
    // Without a project there is no selected suite either, and that message comes ahead of the one
    // for the source, which is still Local.
    model->useProject(std::nullopt);
    EXPECT_EQ(sheet.resultsArea().empty->first, "Choose a benchmark suite");
}

TEST_F(DadevudOzurumarkRunSheetTest, ChoosingOutputRunsTheSourceAndACancelledPanelNothing)
{
    model->selectBenchmarkSuite(suite);
    DadevudOzurumarkRunSheetState sheet(*model);
    sheet.source = SheetSource::Reference;
    // An empty answer stands for a cancelled panel. The status still reads "Suite selected."
    // afterwards, which shows that no run was tried.
    dialogs.panelAnswers = {std::nullopt};
    sheet.chooseOutput(dialogs);
    EXPECT_EQ(model->benchmarkStatus(), "Suite selected.");
    ASSERT_EQ(dialogs.savePanels.size(), 1u);
    EXPECT_EQ(dialogs.savePanels[0].proposedName, "Physics Reference Run");
    // An output inside the suite's folder reaches the model, which refuses it.
    dialogs.panelAnswers = {(suite.parent_path() / "run").string()};
    sheet.chooseOutput(dialogs);
    EXPECT_EQ(model->benchmarkStatus(), "Choose a new output folder outside the suite and run archives.");
    sheet.source = SheetSource::Local;
    sheet.weights = "/w.gguf";
    // The answers are assigned afresh, not appended, so this step cannot pick up one left from an
    // earlier panel.
    dialogs.panelAnswers = {std::nullopt};
    sheet.chooseWeights(dialogs);
    EXPECT_EQ(sheet.weights, fs::path("/w.gguf")) << "a cancelled panel keeps the file";
    EXPECT_EQ(dialogs.openPanels.back().allowedFileTypes, std::vector<std::string> {"gguf"});
    // The two save panels counted are the cancelled one and the refused one above. With weights
    // but no projector, chooseOutput() returns before it opens a third.
    sheet.chooseOutput(dialogs);
    EXPECT_EQ(dialogs.savePanels.size(), 2u) << "no projector: no panel";
}

// Covers a model result with pairs of three kinds. Vision pairs make the rows and the main totals,
// physics_reference pairs make the reference text and its summary, and the replay pair appears in
// neither. Only successes count in the totals: the vision pairs for seeds 42 and 43 have one open
// success and no barrier success, giving 1/2 and 0/2.
TEST(DadevudOzurumarkResultsView, ReportRowsTotalsAndReferenceLines)
{
    auto reference = [](const char* seed, SheetOutcome open, SheetOutcome barrier) {
        return SheetPair {"physics_reference", "world-obstacle", seed, open, barrier};
    };
    auto vision = [](const char* seed, SheetOutcome open, SheetOutcome barrier) {
        return SheetPair {"vision", "world-obstacle", seed, open, barrier};
    };
    // Seed 42 has two reference pairs with different outcomes, which lets the test tell which one
    // a row uses. Seed 43 has outcomes whose success flag and status or action count pull in
    // different directions.
    auto result = sheetResult(false, {vision("42", sheetOutcome(true), sheetOutcome(false)),
        reference("42", sheetOutcome(true, "complete", 5, 30), sheetOutcome(false, "complete", 4)),
        reference("42", sheetOutcome(false), sheetOutcome(false)), vision("43", sheetOutcome(false, "policy_timeout"),
        sheetOutcome(false, "model_error")), reference("43", sheetOutcome(true, "complete", 0), sheetOutcome(true, "policy_timeout", 7)),
        {"replay", "world-obstacle", "42", sheetOutcome(true), sheetOutcome(true)}});
    // The median is rounded to whole milliseconds, so 81.6 becomes "82 ms".
    result.medianInferenceMS = 81.6;
    // The errors come out in the order of their codes, not as written here: http_401, http_403,
    // http_503, transport. The first two share a label but stay separate entries with their own
    // counts, 1 and 2.
    result.endpointErrors = {{"transport", 3}, {"http_403", 2}, {"http_401", 1}, {"http_503", 1}};
    const SheetView view = SheetView::results(result);
    // The 12 is the result's own action count from sheetResult(), not a sum over the outcomes.
    EXPECT_EQ(view.subtitle, "world-obstacle · Evaluation · 12 decisions");
    EXPECT_EQ(view.openTotal, "Open 1/2");
    EXPECT_EQ(view.obstacleTotal, "Obstacle 0/2");
    EXPECT_EQ(view.median, "Median 82 ms");
    // The summary counts all three reference pairs, including the second one for seed 42 that no
    // row uses. Open succeeds in the first and third, giving 2/3, and the barrier in the third
    // alone, giving 1/3.
    EXPECT_EQ(view.referenceSummary, "Physics reference · Open 2/3 · Obstacle 1/3");
    EXPECT_TRUE(view.referenceNote);
    EXPECT_EQ(view.endpointErrors,
        "Check API key and permissions (1) · Check API key and permissions (2) · HTTP 503 (1) · Connection or timeout (3)");
    EXPECT_EQ(view.report, fs::path("/runs/Vision Run/results/report.json"));
    // An ASSERT, because the lines below index rows 0 and 1 and must not run if they are absent.
    ASSERT_EQ(view.rows.size(), 2u);
    // The first reference pair of a scenario and seed is the one compared against.
    EXPECT_EQ(view.rows[0].open.reference, "Reference reached · 30 ticks");
    EXPECT_EQ(view.rows[0].barrier.reference, "Reference search found no solution");
    // This outcome is marked successful and complete but has zero actions, and the missing
    // decision wins over the success flag. In the same way the barrier outcome next to it is
    // marked successful with a policy_timeout status, and the status wins.
    EXPECT_EQ(view.rows[1].open.reference, "Ended before first decision");
    EXPECT_EQ(view.rows[1].barrier.reference, "Timed out");
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    EXPECT_EQ(view.rows[0].open.outcome, (SheetView::Text {"Reached target", DadevudOzurumarkColour::success(), "40 physics ticks"}));
    // A failed attempt that ran to completion keeps the plain foreground colour. Orange is for one
    // cut short, as the timeout below shows.
    EXPECT_EQ(view.rows[0].barrier.outcome->colour, DadevudOzurumarkColour::foreground());
    EXPECT_EQ(view.rows[1].open.outcome->text, "Timed out");
    EXPECT_EQ(view.rows[1].open.outcome->colour, DadevudOzurumarkColour::orange());
    EXPECT_EQ(view.rows[1].barrier.outcome->text, "Policy error");
}

TEST(DadevudOzurumarkResultsView, ReferenceOnlyAndReferenceFreeResults)
{
    // For a reference-only result the reference pair itself makes the row, which has reference
    // text but no outcome. The vision pair beside it is left out, so there is one row and not two.
    const auto referenceOnly = SheetView::results(sheetResult(true,
        {{"physics_reference", "world-obstacle", "42", sheetOutcome(true, "complete", 5, 30), sheetOutcome(false)},
            {"vision", "world-obstacle", "42", sheetOutcome(true), sheetOutcome(true)}}));
    EXPECT_EQ(referenceOnly.report, fs::path("/runs/Vision Run/report.json"));
    EXPECT_FALSE(referenceOnly.referenceSummary);
    EXPECT_TRUE(referenceOnly.referenceNote);
    ASSERT_EQ(referenceOnly.rows.size(), 1u);
    EXPECT_FALSE(referenceOnly.rows[0].open.outcome);
    EXPECT_EQ(referenceOnly.rows[0].open.reference, "Reference reached · 30 ticks");
    EXPECT_FALSE(referenceOnly.endpointErrors);
    EXPECT_FALSE(referenceOnly.median);

    // The kind is compared in full: "physics_ref" is neither a reference nor a vision pair. It
    // therefore adds no row, no note and nothing to the totals, which read 0/0.
    const auto free = SheetView::results(sheetResult(false, {{"physics_ref", "world-obstacle", "42", sheetOutcome(true), sheetOutcome(true)}}));
    EXPECT_FALSE(free.referenceSummary);
    EXPECT_FALSE(free.referenceNote);
    EXPECT_TRUE(free.rows.empty());
    EXPECT_EQ(free.openTotal, "Open 0/0");
    EXPECT_EQ(SheetView::apiErrorLabel("http_429"), "API rate limit or quota");
    // A code with no label of its own is returned unchanged, so an unfamiliar error still shows
    // up.
    EXPECT_EQ(SheetView::apiErrorLabel("gateway"), "gateway");
}

/// The export sheet over an editor on the fake bridge, its World reads answered by hand.
struct DadevudOzurumarkExportSheetTest : SpatialWorkbenchFixture {
    FakeEditorBridge bridge;
    std::unique_ptr<EditorState> editor;
    // One entry per World read, in the order they started: the entity asked about and the
    // completion to call. Entries stay after they are answered, so the size is the number of reads
    // so far and an index keeps naming the same read.
    std::vector<std::pair<std::string, InspectorReadback::Completion>> reads;
    std::unique_ptr<DadevudOzurumarkExportSheetState> sheet;

    void SetUp() override
    {
        SpatialWorkbenchFixture::SetUp();
        editor = std::make_unique<EditorState>(
            EditorServices {bridge, scheduler, dialogs, settings, scheduler, SOLVARIN_SOURCE_ROOT});
        // The third text is the parent's id. The two boxes share a name so that the picker has to
        // tell them apart by id, and Shelf has a child so that it can be ruled out as an obstacle.
        editor->entityList.set({{"agent-00a1", "Crate", ""}, {"wall-0000b1", "Box", ""}, {"wall-0000b2", "Box", ""},
            {"parent-c1", "Shelf", ""}, {"child-c2", "Book", "parent-c1"}, {"heavy-d1", "Heavy", ""},
            {"cam-0000e1", "Cam", ""}});
        sheet = std::make_unique<DadevudOzurumarkExportSheetState>(*editor, *model,
            std::make_unique<InspectorReadback>([this](const std::string& uuid, const std::string&,
                                                    InspectorReadback::Completion done) { reads.emplace_back(uuid, std::move(done)); }));
    }
    void TearDown() override
    {
        // The sheet was built over the editor and the model, so it goes first, then the stored
        // completions it handed out, then the editor. The base fixture, whose model the sheet
        // used, is torn down last.
        sheet.reset();
        reads.clear();
        editor.reset();
        SpatialWorkbenchFixture::TearDown();
    }
    // Builds a successful World reply in which body numbers lead to entity ids and masses. Mass 0
    // marks a fixed body, written both as 0 and 0.0 because either must count. Of the five bodies,
    // the agent and heavy-d1 have mass and parent-c1 has a child, which leaves the two walls as
    // obstacles.
    static Json spec(Json cameras, Json goal = Json::array({1, 2.5, -3}))
    {
        // In this JSON library a braced list whose items are all pairs starting with a string
        // becomes an object. The callers write Json::array so that their camera and goal lists
        // stay arrays.
        return {{"info", {{"ok", true}, {"spec", {
            {"source", {{"entity_uuids", {{"1", "agent-00a1"}, {"2", "wall-0000b1"}, {"3", "wall-0000b2"},
                {"4", "parent-c1"}, {"5", "heavy-d1"}}}}},
            {"bodies", {{{"id", 1}, {"mass", 1.0}}, {{"id", 2}, {"mass", 0}}, {{"id", 3}, {"mass", 0.0}},
                {{"id", 4}, {"mass", 0}}, {{"id", 5}, {"mass", 2}}}},
            {"cameras", std::move(cameras)}, {"goal", {{"position", std::move(goal)}}}}}}}};
    }
    void answer(size_t index, const Json& reply)
    {
        // Calls the stored completion, then drains the scheduler so that work the reply set off is
        // finished before the test looks. at() throws if that read was never started.
        reads.at(index).second(reply);
        scheduler.drain();
    }
};

TEST_F(DadevudOzurumarkExportSheetTest, DefaultsAndTheWorldReadFillTheCandidates)
{
    sheet->appear();
    EXPECT_TRUE(reads.empty()) << "nothing selected: no read";
    EXPECT_FALSE(sheet->canExport());
    // The default text fields already parse as valid numbers, so what blocks the export at this
    // point is the missing choices.
    EXPECT_EQ(sheet->validGoal(), (std::vector<double> {0, 0, 0}));
    EXPECT_EQ(sheet->validRadius(), 0.5);
    EXPECT_EQ(sheet->validJitter(), 0.04);
    EXPECT_EQ(sheet->seeds(), (std::vector<uint64_t> {42, 43}));

    sheet->setAgent("agent-00a1");
    ASSERT_EQ(reads.size(), 1u);
    EXPECT_TRUE(sheet->reading);
    answer(0, spec(Json::array({{{"entity_uuid", "cam-0000e1"}}})));
    EXPECT_FALSE(sheet->reading);
    std::vector<std::string> obstacles;
    for (const auto& row : sheet->obstacles)
        obstacles.push_back(row.uuid);
    EXPECT_EQ(obstacles, (std::vector<std::string> {"wall-0000b1", "wall-0000b2"})) << "no parent, no dynamic box";
    EXPECT_EQ(sheet->camera, "cam-0000e1") << "the one camera is chosen";
    EXPECT_EQ(sheet->obstacle, "") << "an obstacle never is";
    // Goal numbers from the reply are written back as text with four decimals, so 2.5 becomes
    // "2.5000".
    EXPECT_EQ(sheet->coordinates, (std::array<std::string, 3> {"1.0000", "2.5000", "-3.0000"}));
    EXPECT_EQ(sheet->validation, "");
    const auto rows = DadevudOzurumarkExportSheetState::pickerRows(sheet->obstacles);
    EXPECT_EQ(rows, (std::vector<DadevudOzurumarkExportSheetState::PickerRow> {
                        {"", "Choose an entity"}, {"wall-0000b1", "Box · 0000b1"}, {"wall-0000b2", "Box · 0000b2"}}));

    sheet->obstacle = "wall-0000b1";
    sheet->instruction = "Reach the marker";
    EXPECT_TRUE(sheet->canExport());
    sheet->count = 9;
    EXPECT_FALSE(sheet->canExport());
    // The count goes back to an accepted value before the new read, so the refusal that follows
    // can come only from the read itself.
    sheet->count = 2;
    sheet->readWorld();
    EXPECT_FALSE(sheet->canExport()) << "reading clears the choices";
}

TEST_F(DadevudOzurumarkExportSheetTest, MessagesAndStaleReplies)
{
    sheet->setAgent("agent-00a1");
    // The agent changes while the first read is open. No second read starts until that one is
    // answered; its reply is then thrown away and the read for heavy-d1 goes out.
    sheet->setAgent("heavy-d1");
    ASSERT_EQ(reads.size(), 1u) << "the newer read waits for the one in flight";
    answer(0, spec(Json::array({{{"entity_uuid", "cam-0000e1"}}})));
    EXPECT_TRUE(sheet->obstacles.empty()) << "the reply for the earlier agent is dropped";
    EXPECT_TRUE(sheet->reading);
    ASSERT_EQ(reads.size(), 2u);
    EXPECT_EQ(reads[1].first, "heavy-d1");
    // Two things are missing from this reply: there is no camera, which gives the message, and the
    // goal has two numbers where three are needed, which leaves the coordinates as they were.
    answer(1, spec(Json::array(), Json::array({1, 2})));
    EXPECT_EQ(sheet->validation, "This scene needs an enabled perspective camera.");
    EXPECT_EQ(sheet->coordinates, (std::array<std::string, 3> {"0", "0", "0"})) << "no three-number goal: kept";

    sheet->readWorld();
    // Each error with reasons becomes a line, with the reasons joined by commas. One without an
    // entity is put under "World", and "Quiet", which gives no reasons, gets no line.
    answer(2, {{"info", {{"ok", false}, {"errors", {{{"entity", "Crate"}, {"reasons", {"a", "b"}}},
                                                      {{"reasons", {"c"}}}, {{"entity", "Quiet"}}}}}}});
    EXPECT_EQ(sheet->validation, "Crate · a, b\nWorld · c");
    sheet->readWorld();
    // A reply can say ok and still lack the spec, which is treated as a failed read with a general
    // message.
    answer(3, {{"info", {{"ok", true}}}});
    EXPECT_EQ(sheet->validation, "World physics could not be read. Choose an enabled dynamic box.");

    sheet->setAgent("");
    // Clearing the agent starts no read, so the count stays at four and the next read has index 4.
    EXPECT_EQ(reads.size(), 4u);
    EXPECT_FALSE(sheet->reading);
    sheet->setAgent("agent-00a1");
    sheet->disappear();
    answer(4, spec(Json::array({{{"entity_uuid", "cam-0000e1"}}})));
    EXPECT_TRUE(sheet->cameras.empty()) << "a reply after the sheet left changes nothing";
}

TEST_F(DadevudOzurumarkExportSheetTest, ExportFlowProposesTheSceneNameAndShowsARefusal)
{
    // With no scene file the name falls back to a fixed text. Otherwise it is the scene's file
    // name without its extension, so Main.sscene gives "Main Benchmark".
    EXPECT_EQ(sheet->proposedName(), "Spatial Benchmark");
    editor->sceneURL.set(project / "Scenes" / "Main.sscene");
    EXPECT_EQ(sheet->proposedName(), "Main Benchmark");
    sheet->radius = "0";
    sheet->chooseDestination();
    EXPECT_TRUE(dialogs.savePanels.empty()) << "a broken rule opens no panel";
    // Putting the radius back is enough to open the panel, although no agent, obstacle or camera
    // has been chosen in this test.
    sheet->radius = "0.5";
    dialogs.panelAnswers = {std::nullopt};
    sheet->chooseDestination();
    ASSERT_EQ(dialogs.savePanels.size(), 1u);
    EXPECT_EQ(dialogs.savePanels[0].proposedName, "Main Benchmark");
    EXPECT_EQ(dialogs.savePanels[0].message, "Choose a new benchmark folder outside the source project.");
    EXPECT_EQ(dialogs.savePanels[0].prompt, "Export");
    EXPECT_EQ(sheet->validation, "");
    // Unsaved changes don't stop the panel from opening. The refusal comes after a folder is
    // chosen, lands in the validation text, and leaves the sheet open because dismiss is not
    // called.
    editor->sceneDirty.set(true);
    dialogs.panelAnswers = {(temp.path() / "Out").string()};
    bool dismissed = false;
    sheet->dismiss = [&] { dismissed = true; };
    sheet->chooseDestination();
    EXPECT_FALSE(dismissed);
    EXPECT_EQ(sheet->validation, "Save the current World scene before exporting a benchmark.");
}

} // namespace
