/*
 * Covers instruction evaluations and visual memory runs, from the model operations that launch the
 * tools down to the sheet state and the texts shown for results. The fixture tests launch a fake
 * tool through the real task runner, wait with finishLaunch(), then compare the logged arguments
 * and environment with what was asked for; tokens must appear in the environment and not in the
 * arguments. The plain tests build sheet states and reports in memory and need no process. The two
 * sides meet where a sheet's panels start model operations and the sheet then observes the
 * published result.
 */
#include "Editor/Spatial/SpatialWorkbenchFixture.h"

#include "Spatial/Evaluations/SpatialEvaluationSheets.h"
#include "Spatial/Tools/SpatialInstructionModel.h"
#include "Spatial/Tools/SpatialToolLaunch.h"

#include "Support/ScopedEnv.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>

using namespace Solvarin;
using namespace Solvarin::Testing;
using Json = nlohmann::json;
namespace fs = std::filesystem;

namespace {

const fs::path kEvalSourceRoot = SOLVARIN_SOURCE_ROOT;

// Text is stored just as given, with no trimming, so tests can pass stray spaces and line ends and
// see which values the code under test cleans up. The endpoint matters for Custom; the built-in
// providers are used without one.
SpatialInstructionModel evalModel(SpatialModelAPIProvider provider, const std::string& id, const std::string& token,
    const std::string& endpoint = {})
{
    SpatialInstructionModel model = SpatialInstructionModel::make(provider);
    model.modelID = id;
    model.token = token;
    model.customEndpoint = endpoint;
    return model;
}

/// The workbench over a tool root whose two evaluation scripts are the fake tool.
struct SpatialWorkbenchEvaluationsTest : SpatialWorkbenchFixture {
    fs::path root;
    fs::path log;
    std::unique_ptr<ScopedEnv> logVariable;

    void SetUp() override
    {
        SpatialWorkbenchFixture::SetUp();
        root = temp.path() / "root";
        const fs::path tools = root / SpatialToolLaunch::kToolFolder;
        fs::create_directories(tools);
        // Both script names hold the same fake; the "tool" field of a log entry tells which name
        // was launched.
        for (const char* name : {"spatial_instruction_suite.py", "spatial_visual_memory.py"})
            fs::copy_file(kEvalSourceRoot / "tests/fixtures/spatial_tools/fake_evaluation_tool.py", tools / name);
        writeFile((root / ".solvarin-local/SVDK-Sim/lib/libSolvarinSpatial.so").string(), "");
        log = temp.path() / "invocations.jsonl";
        // Names the log that the launched fake writes and invocations() reads, so it has to be set
        // before the first launch.
        logVariable = std::make_unique<ScopedEnv>("FAKE_EVAL_LOG", log.c_str());
        model = std::make_unique<SpatialWorkbenchModel>(scheduler, settings,
            std::make_unique<EditorTaskRunner>(scheduler, kEvalSourceRoot / "scripts/editor_task_host.py"),
            SpatialToolRoots {toolState, root, std::nullopt}, &dialogs);
        model->useProject(project);
    }

    // Returns one entry per launch, in launch order, and an empty list while no log exists.
    std::vector<Json> invocations() const
    {
        std::vector<Json> lines;
        std::ifstream stream(log);
        for (std::string line; std::getline(stream, line);)
            lines.push_back(Json::parse(line));
        return lines;
    }
    // Serves evaluation, diagnosis, verification and visual memory alike, since the model reports
    // all of them through the same in-progress flag. The drain afterwards lets queued follow-up
    // work run before a test reads the results.
    void finishLaunch()
    {
        ASSERT_TRUE(scheduler.pumpUntil([&] {
            scheduler.runBackground();
            return !model->benchmarkInProgress();
        }));
        scheduler.drain();
    }
    /// The operation arguments after the three runtime-library pairs.
    static std::vector<std::string> operation(const Json& invocation)
    {
        // Needs at least six arguments, or the range would start past the end. A verify launch has
        // eight, which leaves the flag and its folder.
        const auto all = invocation["argv"].get<std::vector<std::string>>();
        return {all.begin() + 6, all.end()};
    }
};

// The result is a pair: the JSON text of the list, and a map from environment variable names to
// tokens. The JSON names just the variable, so the secret stays out of it.
TEST(SpatialInstructionModelList, NumbersModelsFromOneAndKeepsTokensOutOfTheList)
{
    const auto list = SpatialWorkbenchModel::instructionModelList({
        evalModel(SpatialModelAPIProvider::OpenAI, "  gpt-vision\n", "sekrit one "),
        evalModel(SpatialModelAPIProvider::Custom, "fake", "", " http://127.0.0.1:9/v1/chat/completions "),
        evalModel(SpatialModelAPIProvider::Gemini, "gem", "sekrit3"),
    });
    ASSERT_TRUE(list);
    const Json models = Json::parse(list->first)["models"];
    ASSERT_EQ(models.size(), 3u);
    // The model ID loses its surrounding spaces and line end here, yet the token in the map below
    // keeps its trailing space.
    EXPECT_EQ(models[0], (Json {{"id", "openai-1"}, {"endpoint", builtInEndpoint(SpatialModelAPIProvider::OpenAI)},
                             {"model_id", "gpt-vision"}, {"endpoint_profile", "openai"},
                             {"token_env", "SOLVARIN_EDITOR_INSTRUCTION_TOKEN_1"}}));
    // A custom model has its endpoint trimmed, and without a token it gets neither an endpoint
    // profile nor a token variable.
    EXPECT_EQ(models[1], (Json {{"id", "custom-2"}, {"endpoint", "http://127.0.0.1:9/v1/chat/completions"},
                             {"model_id", "fake"}}));
    // Numbers follow the position in the whole list, not a count per provider. The third model is
    // gemini-3 with token variable 3, and number 2 stays unused because the second model has no
    // token.
    EXPECT_EQ(models[2]["id"], "gemini-3");
    EXPECT_EQ(models[2]["token_env"], "SOLVARIN_EDITOR_INSTRUCTION_TOKEN_3");
    EXPECT_EQ(list->second, (std::map<std::string, std::string> {{"SOLVARIN_EDITOR_INSTRUCTION_TOKEN_1", "sekrit one "},
                                {"SOLVARIN_EDITOR_INSTRUCTION_TOKEN_3", "sekrit3"}}));
    // Both tokens contain this word, so a single search covers the two.
    EXPECT_EQ(list->first.find("sekrit"), std::string::npos);
    // An exact text can be compared because nlohmann::json writes object keys in sorted order.
    // Claude appears as "anthropic" in both the id and the profile, and the empty token leaves out
    // token_env but not the profile.
    EXPECT_EQ(SpatialWorkbenchModel::instructionModelList({evalModel(SpatialModelAPIProvider::Claude, "x", "")})
                  ->first,
        R"({"models":[{"endpoint":")" + builtInEndpoint(SpatialModelAPIProvider::Claude)
            + R"(","endpoint_profile":"anthropic","id":"anthropic-1","model_id":"x"}]})");
    // The byte 0xff is not valid UTF-8, which the JSON library refuses to serialise by default.
    // The caller gets an empty optional and no exception.
    EXPECT_FALSE(SpatialWorkbenchModel::instructionModelList({evalModel(SpatialModelAPIProvider::Custom, "\xff", "")}));
}

TEST_F(SpatialWorkbenchEvaluationsTest, InstructionRunsPassTheListSuiteOrVariantAndPublishTheEvaluation)
{
    const fs::path suite = temp.path() / "Suite" / "suite.json";
    writeFile(suite.string(), "{}");
    const std::vector<SpatialInstructionModel> models {
        evalModel(SpatialModelAPIProvider::OpenAI, " gpt\n", "secret "),
        evalModel(SpatialModelAPIProvider::Custom, "fake", "", "http://127.0.0.1:9/v1/chat/completions"),
        evalModel(SpatialModelAPIProvider::Gemini, "gem", "other"),
    };
    model->runInstructionEvaluation({}, suite, false, temp.path() / "Out" / "none");
    EXPECT_EQ(model->benchmarkStatus(), "Open an exported suite to begin.") << "no models: nothing at all";
    // The suite is a file, but its whole parent folder is off limits, so a sibling of suite.json
    // is refused.
    model->runInstructionEvaluation(models, suite, true, suite.parent_path() / "inside");
    EXPECT_EQ(model->benchmarkStatus(), "Choose a new output folder outside the suite and run archives.");
    // A token combined with a plain http endpoint is refused with its own message. The http
    // endpoints accepted in these tests belong to models without a token.
    model->runInstructionEvaluation({evalModel(SpatialModelAPIProvider::Custom, "m", "t", "http://models.example.com/v1")},
        std::nullopt, false, temp.path() / "Out" / "clear");
    EXPECT_EQ(model->benchmarkStatus(), kSpatialTokenNeedsHTTPS);
    // None of the three calls above may have started a process; the log check below confirms it
    // with exactly three entries for the accepted runs.
    EXPECT_FALSE(model->runner().isRunning());

    const fs::path first = temp.path() / "Out" / "first";
    // Passes a suite and also asks for the route safety variant. The suite wins: the expected
    // arguments hold --suite and no --route-safety.
    model->runInstructionEvaluation(models, suite, true, first);
    EXPECT_EQ(model->benchmarkStatus(), "Evaluating each model on matched camera inputs…");
    finishLaunch();
    EXPECT_EQ(model->benchmarkStatus(), "Instruction evaluation archived with camera evidence and physics replay.");
    ASSERT_TRUE(model->instructionEvaluation());
    EXPECT_EQ(model->instructionEvaluation()->report.summary.size(), 3u);

    // This folder lies beside suite.json, where the earlier call was refused. It is accepted now
    // because this run uses no suite, so there is no suite folder to protect.
    const fs::path second = suite.parent_path() / "variant";
    model->runInstructionEvaluation({models[1]}, std::nullopt, true, second);
    finishLaunch();
    const fs::path third = temp.path() / "Out" / "third";
    model->runInstructionEvaluation({models[1]}, std::nullopt, false, third);
    finishLaunch();

    const auto calls = invocations();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0]["tool"], "spatial_instruction_suite.py");
    EXPECT_EQ(operation(calls[0]), (std::vector<std::string> {"--models-env", "SOLVARIN_EDITOR_INSTRUCTION_MODELS",
        "--output", first.string(), "--suite", suite.string()}));
    // The token arrives byte for byte, trailing space included. The second model has none, so its
    // numbered variable is absent and not empty.
    EXPECT_EQ(calls[0]["env"]["SOLVARIN_EDITOR_INSTRUCTION_TOKEN_1"], "secret ");
    EXPECT_EQ(calls[0]["env"]["SOLVARIN_EDITOR_INSTRUCTION_TOKEN_3"], "other");
    EXPECT_FALSE(calls[0]["env"].contains("SOLVARIN_EDITOR_INSTRUCTION_TOKEN_2"));
    // The model list itself also travels in the environment; the arguments carry just the name of
    // the variable that holds it.
    EXPECT_EQ(calls[0]["env"]["SOLVARIN_EDITOR_INSTRUCTION_MODELS"],
        SpatialWorkbenchModel::instructionModelList(models)->first);
    // Dumping the argument list to text finds the token even when it is part of a longer argument.
    for (const Json& call : calls)
        EXPECT_EQ(call["argv"].dump().find("secret"), std::string::npos);
    EXPECT_EQ(operation(calls[1]), (std::vector<std::string> {"--models-env", "SOLVARIN_EDITOR_INSTRUCTION_MODELS",
        "--output", second.string(), "--route-safety"}));
    EXPECT_EQ(operation(calls[2]), (std::vector<std::string> {"--models-env", "SOLVARIN_EDITOR_INSTRUCTION_MODELS",
        "--output", third.string()}));
}

// Runs one evaluation to obtain an archive, then verifies it and rebuilds its evidence into a new
// folder.
TEST_F(SpatialWorkbenchEvaluationsTest, VerificationAndDiagnosisReadTheirFolders)
{
    const fs::path archive = temp.path() / "Archive";
    model->runInstructionEvaluation(
        {evalModel(SpatialModelAPIProvider::Custom, "fake", "", "http://127.0.0.1:9/v1")}, std::nullopt, false, archive);
    finishLaunch();
    // The archive itself and a folder inside it are both refused as output, so a diagnosis cannot
    // write into the archive it reads.
    model->diagnoseInstructionEvaluation(archive, archive);
    EXPECT_EQ(model->benchmarkStatus(), "Choose a new output folder outside the suite and run archives.");
    model->diagnoseInstructionEvaluation(archive, archive / "inside");
    EXPECT_EQ(model->benchmarkStatus(), "Choose a new output folder outside the suite and run archives.");

    model->verifyInstructionEvaluation(archive);
    EXPECT_EQ(model->benchmarkStatus(), "Verifying the instruction evaluation offline…");
    finishLaunch();
    EXPECT_EQ(model->benchmarkStatus(), "Camera inputs and physics replays verified offline.");

    const fs::path rebuilt = temp.path() / "Rebuilt";
    model->diagnoseInstructionEvaluation(archive, rebuilt);
    EXPECT_EQ(model->benchmarkStatus(), "Replaying the archive and rebuilding decision evidence…");
    finishLaunch();
    EXPECT_EQ(model->benchmarkStatus(), "Updated decision evidence saved with the verified archive.");
    ASSERT_TRUE(model->instructionEvaluation());
    // The published path is the resolved one, so the expected path is resolved as well.
    // fs::canonical needs an existing path, which is why this comes after the launch has finished.
    EXPECT_EQ(model->instructionEvaluation()->archive, fs::canonical(rebuilt));

    const auto calls = invocations();
    // Run, verify, diagnose: the two refused diagnoses left no entry, so indices 1 and 2 are the
    // accepted calls.
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(operation(calls[1]), (std::vector<std::string> {"--verify", archive.string()}));
    EXPECT_EQ(operation(calls[2]), (std::vector<std::string> {"--diagnose", archive.string(), "--output",
        rebuilt.string()}));
    // Diagnosis works on recorded data, and its logged environment holds neither a model list nor
    // a token.
    EXPECT_TRUE(calls[2]["env"].empty());
}

TEST_F(SpatialWorkbenchEvaluationsTest, VisualMemoryRunsOneReadyModelAndOpensWithItsPlan)
{
    model->openVisualMemory();
    // With no run in progress and none archived, opening shows the size of the planned run.
    EXPECT_EQ(model->benchmarkStatus(), "2 layouts · 4 paired starts · 16 model requests");
    model->runVisualMemory(evalModel(SpatialModelAPIProvider::OpenAI, "gpt", ""), temp.path() / "Mem" / "none");
    EXPECT_FALSE(model->runner().isRunning()) << "a built-in provider without a token is not ready";

    const fs::path custom = temp.path() / "Mem" / "custom";
    model->runVisualMemory(evalModel(SpatialModelAPIProvider::Custom, " fake-1\n", "", "http://127.0.0.1:9/v1"), custom);
    EXPECT_EQ(model->benchmarkStatus(), "Comparing current-frame and two-frame decisions…");
    // Opening again during a run must leave the progress text alone and not replace it with the
    // plan.
    model->openVisualMemory();
    EXPECT_EQ(model->benchmarkStatus(), "Comparing current-frame and two-frame decisions…");
    finishLaunch();
    EXPECT_EQ(model->benchmarkStatus(), "Visual memory run archived.");
    ASSERT_TRUE(model->visualMemory());
    EXPECT_EQ(model->visualMemory()->archive, fs::canonical(custom));

    const fs::path openai = temp.path() / "Mem" / "openai";
    model->runVisualMemory(evalModel(SpatialModelAPIProvider::OpenAI, "gpt", "tok "), openai);
    finishLaunch();
    model->verifyVisualMemory(openai);
    EXPECT_EQ(model->benchmarkStatus(), "Verifying camera inputs and recorded actions offline…");
    finishLaunch();
    EXPECT_EQ(model->benchmarkStatus(), "Visual memory replay verified offline.");
    // With a finished run at hand, opening reports the archive: the status moves from the
    // verification text to the archived text, not back to the plan.
    model->openVisualMemory();
    EXPECT_EQ(model->benchmarkStatus(), "Visual memory run archived.");

    const auto calls = invocations();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0]["tool"], "spatial_visual_memory.py");
    // A custom model is described by endpoint and trimmed model ID alone. The built-in provider
    // below adds its profile and the name of its token variable.
    EXPECT_EQ(operation(calls[0]), (std::vector<std::string> {"--endpoint", "http://127.0.0.1:9/v1", "--model-id",
        "fake-1", "--output", custom.string()}));
    EXPECT_TRUE(calls[0]["env"].empty());
    EXPECT_EQ(operation(calls[1]), (std::vector<std::string> {"--endpoint",
        builtInEndpoint(SpatialModelAPIProvider::OpenAI), "--model-id", "gpt", "--output", openai.string(),
        "--endpoint-profile", "openai", "--token-env", "SOLVARIN_EDITOR_MEMORY_TOKEN"}));
    // Compared as a whole object, so a second variable would fail the test too. The token keeps
    // its trailing space.
    EXPECT_EQ(calls[1]["env"], (Json {{"SOLVARIN_EDITOR_MEMORY_TOKEN", "tok "}}));
    EXPECT_EQ(operation(calls[2]), (std::vector<std::string> {"--verify", openai.string()}));
}

// Exercises the sheet state without a workbench model: the card list, the conditions for running,
// switching provider, the suite texts, and the wiping of tokens on closing.
TEST(SpatialInstructionEvaluationSheet, EditsModelsAndSuiteByTheSheetsRules)
{
    SpatialInstructionEvaluationSheetState sheet;
    ASSERT_EQ(sheet.models.size(), 1u);
    EXPECT_EQ(sheet.models[0].provider, SpatialModelAPIProvider::OpenAI);
    EXPECT_FALSE(sheet.suiteTitle());
    EXPECT_EQ(sheet.suiteCaption(), "4 layouts · 8 paired starts · 16 trials per model");
    EXPECT_FALSE(sheet.showLog);
    EXPECT_FALSE(sheet.canRun());
    EXPECT_FALSE(sheet.canRemoveModels());
    // Removing the last card is ignored, so code that uses models[0] can rely on its existence.
    sheet.removeModel(sheet.models[0].id);
    EXPECT_EQ(sheet.models.size(), 1u) << "the list never becomes empty";

    sheet.addModel();
    ASSERT_EQ(sheet.models.size(), 2u);
    EXPECT_EQ(sheet.models[1].provider, SpatialModelAPIProvider::Gemini);
    EXPECT_NE(sheet.models[0].id, sheet.models[1].id);
    sheet.removeModel(sheet.models[1].id);
    EXPECT_EQ(sheet.models.size(), 1u);

    // A reference into the vector: it stays valid as long as no card is added or removed. After
    // the later addModel() the test goes back to sheet.models[0] for that reason.
    SpatialInstructionModel& card = sheet.models[0];
    // Each row gives one condition for running. A model ID or endpoint made of blanks counts as
    // missing, a built-in provider needs a token, and a custom one does not, but if it has a token
    // its endpoint may not be plain http.
    const struct {
        const char* name;
        SpatialModelAPIProvider provider;
        const char* modelID;
        const char* endpoint;
        const char* token;
        bool ready;
    } cases[] = {
        {"built-in without token", SpatialModelAPIProvider::OpenAI, "gpt", "", "", false},
        {"built-in with token", SpatialModelAPIProvider::OpenAI, "gpt", "", "k", true},
        {"blank model id", SpatialModelAPIProvider::Claude, " \n", "", "k", false},
        {"custom without endpoint", SpatialModelAPIProvider::Custom, "m", "  ", "", false},
        {"custom without token", SpatialModelAPIProvider::Custom, "m", "https://h.example/v1/chat/completions", "", true},
        {"custom token over http", SpatialModelAPIProvider::Custom, "m", "http://h.example/v1", "k", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // All four fields are assigned on each pass, so no row inherits a value from the one
        // before.
        card.provider = c.provider;
        card.modelID = c.modelID;
        card.customEndpoint = c.endpoint;
        card.token = c.token;
        EXPECT_EQ(sheet.canRun(), c.ready);
    }

    card.provider = SpatialModelAPIProvider::Custom;
    card.customEndpoint = "https://typed.example/v1/chat/completions";
    card.modelID = "m";
    card.token = "secret";
    // Switching clears the token and the model ID, so a key typed for one provider is not carried
    // over to the next. The typed endpoint is kept and is back when Custom is chosen again.
    sheet.setProvider(card.id, SpatialModelAPIProvider::Gemini);
    EXPECT_EQ((std::vector<std::string> {card.token, card.modelID}), (std::vector<std::string> {"", ""}));
    EXPECT_STREQ(SpatialEvaluationSheetTexts::tokenTitle(card.provider), "API key");
    sheet.setProvider(card.id, SpatialModelAPIProvider::Custom);
    EXPECT_EQ(card.customEndpoint, "https://typed.example/v1/chat/completions");
    EXPECT_STREQ(SpatialEvaluationSheetTexts::tokenTitle(card.provider), "Bearer token (optional)");

    // The variant changes the caption just while the included suite is in use. Once a file is
    // chosen, the title is its parent folder's name and the caption its file name.
    sheet.routeSafety = true;
    EXPECT_EQ(sheet.suiteCaption(), "3 conditions · 12 trials per model · contact ends the trial");
    sheet.suite = fs::path("/suites/Harbour Routes/manifest.json");
    EXPECT_EQ(sheet.suiteTitle(), "Harbour Routes");
    EXPECT_EQ(sheet.suiteCaption(), "manifest.json");
    // Dropping the chosen file leaves the variant switch as it was.
    sheet.useIncludedSuite();
    EXPECT_FALSE(sheet.suiteTitle());
    EXPECT_TRUE(sheet.routeSafety);

    card.token = "secret";
    sheet.addModel();
    sheet.models[1].token = "other";
    // Closing wipes the token of each card, not just the first, hence the second card with its own
    // token.
    sheet.disappear();
    EXPECT_TRUE(sheet.models[0].token.empty() && sheet.models[1].token.empty());
    EXPECT_EQ(SpatialInstructionEvaluationSheetState::logText(""), "No tool output.");
    EXPECT_STREQ(SpatialEvaluationSheetTexts::closeButton(true), "Cancel");
}

// observe() compares archive folders to decide whether a result is new. The same folder keeps the
// user's choices; another one resets them, even when the report is otherwise identical.
TEST(SpatialInstructionEvaluationSheet, ANewArchiveFolderStartsTheSelectionAfresh)
{
    SpatialInstructionEvaluation evaluation;
    evaluation.archive = "/runs/a";
    evaluation.report.models = {{"openai-2", {}}, {"custom-1", {}}};
    SpatialInstructionEvaluationSheetState sheet;
    sheet.observe(std::nullopt);
    EXPECT_EQ(sheet.selectedModel, "");
    sheet.observe(evaluation);
    // The first model in key order is preselected: custom-1 sorts before openai-2, although the
    // report above names them the other way round.
    EXPECT_EQ(sheet.selectedModel, "custom-1");
    sheet.selectedModel = "openai-2";
    sheet.selectedInspection = "x";
    sheet.selectedRouteTicks["r"] = 40;
    sheet.observe(evaluation);
    EXPECT_EQ(sheet.selectedModel, "openai-2") << "the same folder is no change";
    EXPECT_TRUE(sheet.selectedInspection);
    // Only the folder changes here. That is enough to return to custom-1 and to clear the
    // inspection and the route ticks.
    evaluation.archive = "/runs/b";
    sheet.observe(evaluation);
    EXPECT_EQ(sheet.selectedModel, "custom-1");
    EXPECT_FALSE(sheet.selectedInspection);
    EXPECT_TRUE(sheet.selectedRouteTicks.empty());
}

// Connects the sheets with the workbench model through the test dialogs, which record each panel
// shown and answer from the panelAnswers queue.
TEST_F(SpatialWorkbenchEvaluationsTest, SheetPanelsStartTheModelsOperationsOnlyWhenConfirmed)
{
    SpatialInstructionEvaluationSheetState::prepare(*model);
    EXPECT_EQ(model->benchmarkStatus(), "Configure one or more vision models, or verify a saved evaluation.");
    SpatialInstructionEvaluationSheetState sheet;
    sheet.models[0] = evalModel(SpatialModelAPIProvider::Custom, "fake", "", "http://127.0.0.1:9/v1");
    // No answers are queued, so these three panels count as cancelled.
    sheet.chooseSuite(dialogs);
    sheet.chooseArchive(dialogs, *model);
    sheet.chooseOutput(dialogs, *model);
    EXPECT_FALSE(sheet.suite);
    EXPECT_FALSE(model->runner().isRunning()) << "cancelled panels start nothing";
    // The open panels are recorded in call order: the suite first, then the archive. The output
    // goes through a save panel and is recorded in a list of its own.
    ASSERT_EQ(dialogs.openPanels.size(), 2u);
    EXPECT_EQ(dialogs.openPanels[0].allowedFileTypes, std::vector<std::string> {"json"});
    EXPECT_EQ(dialogs.openPanels[0].message, "Choose an instruction evaluation suite manifest.");
    EXPECT_TRUE(dialogs.openPanels[1].canChooseDirectories && !dialogs.openPanels[1].canChooseFiles);
    EXPECT_EQ(dialogs.openPanels[1].prompt, "Verify");
    ASSERT_EQ(dialogs.savePanels.size(), 1u);
    EXPECT_EQ(dialogs.savePanels[0].proposedName, "Instruction Evaluation");
    EXPECT_EQ(dialogs.savePanels[0].prompt, "Run");

    const fs::path output = temp.path() / "Out" / "sheet";
    // The answer must be queued before the call, because the panel takes it while chooseOutput()
    // runs.
    dialogs.panelAnswers.push_back(output.string());
    sheet.chooseOutput(dialogs, *model);
    EXPECT_EQ(model->benchmarkStatus(), "Evaluating each model on matched camera inputs…");
    finishLaunch();
    // The test hands the result over itself; the sheet does not pick it up from the model. The
    // name custom-1 comes from the provider and the card's position in the list.
    sheet.observe(model->instructionEvaluation());
    EXPECT_EQ(sheet.selectedModel, "custom-1");

    SpatialVisualMemorySheetState memory;
    memory.connection = evalModel(SpatialModelAPIProvider::Custom, "fake", "", "http://127.0.0.1:9/v1");
    // An explicit empty answer is a cancel, just like an empty queue.
    dialogs.panelAnswers.push_back(std::nullopt);
    memory.chooseOutput(dialogs, *model);
    EXPECT_FALSE(model->runner().isRunning());
    EXPECT_EQ(dialogs.savePanels.back().proposedName, "Loading Bay Visual Memory");
    dialogs.panelAnswers.push_back((temp.path() / "Out" / "memory").string());
    memory.chooseOutput(dialogs, *model);
    EXPECT_EQ(model->benchmarkStatus(), "Comparing current-frame and two-frame decisions…");
    finishLaunch();
    EXPECT_TRUE(model->visualMemory());
}

// Steps through replay positions and frame lookup on a small archive made by hand. A position is
// an index into the pair's sorted ticks, not a tick itself.
TEST(SpatialVisualMemorySheet, ReplaysThePairsTicksAndShowsEachCuesFrame)
{
    using Report = SpatialVisualMemoryArchive::Report;
    SpatialVisualMemoryArchive archive;
    archive.archive = "/runs/m";
    archive.report.decision_tick = 20;
    archive.report.summary["current"] = {8, 5, 3, 1234.5};
    Report::Pair pair;
    pair.layout = "bay";
    pair.seed = "11";
    // Frames from before the decision are stored per cue and shared by that cue's trials. The cue
    // "upper right" has none, which matters in the frame table further down.
    pair.prefixes["left"] = {{0, "frames/l0.png"}, {10, "frames/l1.png"}};
    pair.trials = {{"current", "left", "go_left", true, {{20, "frames/c20.png"}, {60, "frames/c60.png"}}},
        {"history", "left", "go_right", false, {{20, "frames/h20.png"}}},
        {"current", "upper right", "go_right", false, {{30, "frames/r30.png"}}}};
    archive.report.pairs = {pair, Report::Pair {"single", "1", {}, {{"current", "left", "wait", false, {{5, "x.png"}}}}}};
    // A separate copy: renaming the folder in archive later leaves this one unchanged, so the two
    // act as different archives.
    const std::optional<SpatialVisualMemoryArchive> shown = archive;

    SpatialVisualMemorySheetState sheet;
    EXPECT_EQ(sheet.connection.provider, SpatialModelAPIProvider::OpenAI);
    sheet.observe(shown);
    // The ticks are the sorted union of the cue's frames (0, 10) and those of the trials (20, 60;
    // 20; 30), with the repeated 20 listed once.
    EXPECT_EQ(sheet.pair(shown)->ticks(), (std::vector<int64_t> {0, 10, 20, 30, 60}));
    EXPECT_EQ(SpatialVisualMemorySheetState::pairLabel(pair), "bay · 11");
    // Jumps to the position whose tick equals the decision tick: index 2, tick 20.
    sheet.decision(shown);
    EXPECT_EQ(sheet.currentTick(shown), 20);
    // Index 4 is the last of the five ticks, which is what makes Play start over.
    sheet.slide(4.0);
    sheet.playPause(shown);
    EXPECT_TRUE(sheet.playing);
    EXPECT_EQ(sheet.position, 0) << "Play on the last tick restarts";
    int steps = 0;
    // advance() returns true while more ticks remain. From 0 it reaches 1, 2 and 3 that way; the
    // fourth call moves to 4, stops playback and returns false, so the count is 3. The limit of 10
    // keeps a faulty loop from hanging the test.
    while (sheet.advance(shown) && steps < 10)
        ++steps;
    EXPECT_EQ(steps, 3);
    EXPECT_EQ(sheet.position, 4);
    EXPECT_FALSE(sheet.playing);

    sheet.playPause(shown);
    // Changing the pair stops playback and goes back to the first position, as the old index need
    // not exist in the new pair.
    sheet.select(1);
    EXPECT_FALSE(sheet.playing);
    EXPECT_EQ(sheet.position, 0);
    EXPECT_FALSE(sheet.canPlay(shown));
    // A pair with a single tick still gets a maximum of 1, so the slider's range is not empty.
    // Position 1 can therefore be reached without a tick behind it, and currentTick() then answers
    // 0, not the pair's tick 5.
    EXPECT_EQ(sheet.sliderMaximum(shown), 1);
    sheet.slide(1.0);
    EXPECT_EQ(sheet.currentTick(shown), 0) << "past the single tick";
    // The single pair has no tick 20, so the position goes from 1 back to 0.
    sheet.decision(shown);
    EXPECT_EQ(sheet.position, 0) << "no tick equals the decision tick";
    sheet.observe(shown);
    EXPECT_EQ(sheet.selection, 1) << "the same folder is no change";
    archive.archive = "/runs/n";
    sheet.observe(archive);
    EXPECT_EQ(sheet.selection, 0);
    // A selection beyond the list is kept but yields no pair, so callers must check for null.
    sheet.select(5);
    EXPECT_EQ(sheet.pair(shown), nullptr);

    // The frame shown is the latest one at or before the tick, taken from the cue's earlier frames
    // until the trial has its own. For trial 0, tick 19 gives the frame of tick 10 and tick 59
    // still that of tick 20. Trial 2 has no earlier frames, so tick 29 shows nothing.
    const struct {
        size_t trial;
        int64_t tick;
        std::optional<std::string> image;
    } frames[] = {
        {0, 0, "frames/l0.png"}, {0, 19, "frames/l1.png"}, {0, 20, "frames/c20.png"}, {0, 59, "frames/c20.png"},
        {0, 60, "frames/c60.png"}, {2, 29, std::nullopt}, {2, 30, "frames/r30.png"},
    };
    for (const auto& f : frames) {
        SCOPED_TRACE(f.tick);
        const auto frame = SpatialVisualMemorySheetState::frameAt(pair, pair.trials[f.trial], f.tick);
        EXPECT_EQ(frame ? std::optional<std::string>(frame->image) : std::nullopt, f.image);
    }
    // Trials 0 and 2 belong to this lane and keep their order, so index 1 is the "upper right"
    // trial.
    const auto lane = SpatialVisualMemorySheetState::laneTrials(pair, "current");
    ASSERT_EQ(lane.size(), 2u);
    EXPECT_EQ(lane[1]->id(), "current/upper right");
    // The summary 8, 5, 3, 1234.5 is shown without decimals: 1234 ms. A lane absent from the
    // summary gets no text at all.
    EXPECT_EQ(SpatialVisualMemorySheetState::laneSummary(archive.report, "current"),
        "5/8 exits · 3 complete pairs · 1234 ms median");
    EXPECT_FALSE(SpatialVisualMemorySheetState::laneSummary(archive.report, "history"));
    // Each word is capitalised and the rest lowered, whatever case the cue was stored in.
    EXPECT_EQ(SpatialVisualMemorySheetState::cueTitle("uPPER right"), "Upper Right cue");
    EXPECT_EQ(SpatialVisualMemorySheetState::actionText("turn_hard_left"), "turn hard left");
    // Three phases around decision tick 20: before it, exactly on it, and after it.
    EXPECT_STREQ(SpatialVisualMemorySheetState::phaseCaption(19, 20),
        "Scripted approach · The earlier blue signal selects the exit.");
    EXPECT_STREQ(SpatialVisualMemorySheetState::phaseCaption(20, 20), "The decision frame is identical across both cues.");
    EXPECT_STREQ(SpatialVisualMemorySheetState::phaseCaption(21, 20), "Physics replay after the recorded model action.");

    sheet.connection.provider = SpatialModelAPIProvider::Custom;
    sheet.connection.modelID = "m";
    sheet.connection.token = "t";
    // Follows the same rule as the evaluation sheet: a new provider starts without the old token
    // and model ID.
    sheet.setProvider(SpatialModelAPIProvider::Claude);
    EXPECT_TRUE(sheet.connection.token.empty() && sheet.connection.modelID.empty());
    sheet.connection.token = "t";
    sheet.disappear();
    EXPECT_TRUE(sheet.connection.token.empty());
}

// Checks the texts made from report values, above all when a line is left out because a value it
// needs is missing.
TEST(SpatialInstructionResults, SummaryTrialAndInspectionTexts)
{
    using Results = SpatialInstructionResults;
    using Report = SpatialInstructionEvaluation::Report;
    Report report;
    report.models = {{"openai-1", {{"gpt"}}}, {"custom-2", {{"fake"}}}};
    // Items are sorted by key, not by label, so "fake" comes first because custom-2 sorts before
    // openai-1.
    EXPECT_EQ(Results::modelItems(report),
        (std::vector<std::pair<std::string, std::string>> {{"custom-2", "fake · custom-2"}, {"openai-1", "gpt · openai-1"}}));
    // Version 1 without adaptations offers the failure inspection, version 2 with them the
    // decision timeline; the other rows offer nothing.
    const struct {
        int64_t version;
        bool adaptation;
        std::optional<std::string> button;
    } builds[] = {{1, false, "Build Failure Inspection…"}, {2, true, "Build Decision Timeline…"}, {2, false, std::nullopt},
        {3, true, std::nullopt}};
    for (const auto& b : builds) {
        report.version = b.version;
        // An empty list differs from no list: its mere presence is enough to offer the timeline
        // for version 2.
        report.adaptation = b.adaptation ? std::optional<std::vector<Report::Adaptation>>(std::vector<Report::Adaptation> {})
                                         : std::nullopt;
        EXPECT_EQ(Results::buildButton(report), b.button) << b.version;
    }

    // Read against the line below: 4 pairs, 8 trials, 5 targets reached, 2 pairs completed, 1 with
    // different actions. The 3 is the barrier contacts, and the time limits are still unset.
    Report::Summary summary {4, 8, 5, 2, 1, 0, 3, std::nullopt};
    EXPECT_EQ(Results::summaryLine(summary), "5/8 targets · 2/4 pairs completed · 1 with different actions");
    EXPECT_FALSE(Results::contactsLine(summary)) << "one count alone shows no line";
    EXPECT_FALSE(Results::errorsLine(summary));
    summary.timeLimits = 4;
    summary.executionErrors = 1;
    EXPECT_EQ(Results::contactsLine(summary), "3 barrier contacts · 4 time limits");
    EXPECT_EQ(Results::errorsLine(summary), "1 execution errors");

    // An error text beats everything, then a reached target beats the termination reason. Here
    // "stalled" is ignored because the target was reached, and below "boom" is shown despite the
    // same flag.
    EXPECT_EQ(Results::outcomeText(true, SpatialTermination {"stalled", std::nullopt}, std::nullopt), "Reached target");
    EXPECT_EQ(Results::outcomeText(false, SpatialTermination {"stalled", std::nullopt}, std::nullopt), "Stopped");
    EXPECT_EQ(Results::outcomeText(false, SpatialTermination {"time_limit", std::nullopt}, std::nullopt),
        "Time limit reached");
    EXPECT_EQ(Results::outcomeText(true, std::nullopt, std::string("boom")), "boom");

    // The largest unsigned 64-bit value. A signed integer or a double on the way to the title or
    // key would change its digits.
    Report::Pair pair {"L", 18446744073709551615ull, {}};
    EXPECT_EQ(Results::pairTitle(pair), "L · seed 18446744073709551615");
    EXPECT_EQ(Results::inspectionKey("custom-2", pair, "b"), "custom-2/L/18446744073709551615/b");
    Report::Trial trial;
    EXPECT_EQ(Results::trialButton(trial, "a", false), "Replay A");
    trial.inspection = Report::Inspection {};
    EXPECT_EQ(Results::trialButton(trial, "b", false), "Inspect B");
    EXPECT_EQ(Results::trialButton(trial, "b", true), "Hide B");

    Report::Inspection inspection;
    inspection.tick = 84;
    // A status not known to the code falls back to the text for the last recorded decision, as the
    // row "anything" shows.
    const struct {
        const char* status;
        const char* title;
    } statuses[] = {{"first_divergence", "First different action · tick 84"},
        {"execution_error", "Execution error · tick 84"}, {"no_successful_reference", "Last recorded decision · tick 84"},
        {"anything", "Last recorded decision · tick 84"}};
    for (const auto& c : statuses) {
        inspection.status = c.status;
        EXPECT_EQ(Results::inspectionTitle(inspection), c.title);
    }
    inspection.chosenAction = "left";
    // The line needs both actions, so the chosen one alone gives nothing.
    EXPECT_FALSE(Results::choiceLine(report, inspection));
    inspection.referenceAction = "right";
    // The report has no such model, so the raw id is shown. A known id is replaced by its model
    // ID, "gpt", and a reference without a model is named as the physics reference.
    inspection.reference = Report::Inspection::Reference {"model", std::string("gone-9")};
    EXPECT_EQ(Results::choiceLine(report, inspection), "Model chose left · gone-9 chose right");
    inspection.reference->model = "openai-1";
    EXPECT_EQ(Results::choiceLine(report, inspection), "Model chose left · gpt chose right");
    inspection.reference->model.reset();
    EXPECT_EQ(Results::choiceLine(report, inspection), "Model chose left · Physics reference (simulator state) chose right");

    inspection.status = "no_successful_reference";
    EXPECT_EQ(Results::probeLine(inspection), "The reference search found no successful route.");
    // Both the candidate and the baseline branch are needed for the comparison; with one of them
    // the status text is used instead.
    inspection.probe = Report::Inspection::Probe {{2.0}, 120, {{"candidate", {{0.5}}}}};
    EXPECT_EQ(Results::probeLine(inspection), "The reference search found no successful route.")
        << "one branch alone shows no probe line";
    // With both branches present the probe line takes precedence, although the status is still
    // no_successful_reference. Distances are rounded to two decimals, so 1.256 becomes 1.26.
    inspection.probe->branches["baseline"] = {{1.256}};
    EXPECT_EQ(Results::probeLine(inspection), "One action from the same state, no further impulses. By tick 120: 0.50 m "
                                              "from target (model), 1.26 m (reference).");
    inspection.status = "first_divergence";
    inspection.probe.reset();
    EXPECT_FALSE(Results::probeLine(inspection));
}

// The closure is at tick 40. The assertions build on each other, as the timeline, the response and
// the chosen ticks are changed step by step on one object.
TEST(SpatialInstructionResults, RouteClosureCasesPickTheirDecisionTick)
{
    using Results = SpatialInstructionResults;
    using Report = SpatialInstructionEvaluation::Report;
    Report::Adaptation adaptation;
    adaptation.model = "openai-1";
    adaptation.side = "left";
    adaptation.seed = 3;
    adaptation.tick = 40;
    adaptation.closedCase = "Closed";
    adaptation.status = "compared";
    adaptation.open.observation = Report::Observation {std::string("left"), "frames/open.png"};
    adaptation.closed.observation = Report::Observation {std::nullopt, "frames/closed.png"};
    EXPECT_EQ(Results::closureTitle(adaptation), "Seed 3 · LEFT · Same action at closure");
    EXPECT_TRUE(Results::decisionItems(adaptation).empty());
    // Without a timeline the column shows the observation stored with the adaptation itself.
    EXPECT_EQ(Results::columnObservation(adaptation, true, 40)->image, "frames/open.png");

    adaptation.response = Report::Adaptation::Response {64, 4, std::nullopt, 24};
    EXPECT_FALSE(Results::firstDifferentDecision(adaptation)) << "no timeline: no button";
    // Each sample carries one side only: tick 16 the open route, tick 64 the closed one. Later
    // checks depend on these gaps.
    adaptation.timeline = std::vector<Report::Adaptation::TimelineSample> {
        {16, Report::Observation {std::string("left"), "frames/t16.png"}, std::nullopt},
        {64, std::nullopt, Report::Observation {std::string("wait"), "frames/t64.png"}}};
    // The timeline has no sample at tick 40, so the closure is put in front and the list is not in
    // tick order.
    EXPECT_EQ(Results::decisionItems(adaptation),
        (std::vector<std::pair<int64_t, std::string>> {{40, "Tick 40 · Closure"}, {16, "Tick 16"}, {64, "Tick 64"}}));
    EXPECT_EQ(Results::firstDifferentDecision(adaptation), 64);
    // With its own sample the closure is no longer added separately. It takes its place in the
    // timeline's order, which is last here.
    adaptation.timeline->push_back({40, std::nullopt, std::nullopt});
    EXPECT_EQ(Results::decisionItems(adaptation).front(), (std::pair<int64_t, std::string> {16, "Tick 16"}));
    EXPECT_EQ(Results::decisionItems(adaptation).back(), (std::pair<int64_t, std::string> {40, "Tick 40 · Closure"}));
    // The different decision has to come after the closure: 64 is offered, 40 is not.
    adaptation.response->firstDifferentTick = 40;
    EXPECT_FALSE(Results::firstDifferentDecision(adaptation)) << "not after the closure";

    std::map<std::string, int64_t> ticks;
    EXPECT_EQ(Results::closureTick(adaptation, ticks), 40);
    // The user's choice is stored under the adaptation's id; without an entry the closure's own
    // tick applies.
    ticks[adaptation.id()] = 64;
    EXPECT_EQ(Results::closureTick(adaptation, ticks), 64);
    EXPECT_FALSE(Results::columnObservation(adaptation, true, 64)) << "the sample's missing observation wins";
    EXPECT_EQ(Results::columnObservation(adaptation, false, 64)->image, "frames/t64.png");
    // Tick 99 has no sample, so the stored observation is used. At tick 64 a sample exists, and
    // its empty open side is shown as empty without that fallback.
    EXPECT_EQ(Results::columnObservation(adaptation, true, 99)->image, "frames/open.png");

    Report report;
    report.adaptation = std::vector<Report::Adaptation> {adaptation};
    EXPECT_EQ(Results::closures(report, "openai-1").size(), 1u);
    EXPECT_TRUE(Results::closures(report, "custom-2").empty());
}

} // namespace

