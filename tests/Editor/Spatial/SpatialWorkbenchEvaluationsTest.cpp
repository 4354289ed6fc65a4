/*
 * Runs instruction and visual memory evaluations from the workbench model against a fake tool,
 * then checks both what the user sees and what the tool was given. A launch sets a progress status
 * at once; finishLaunch() pumps the scheduler until the run ends, after which the final status and
 * the opened archive can be read. Launches leave a line in a shared log, which invocations() reads
 * back in order. Requests refused by the model leave no line, so the number of lines also proves
 * that nothing was started for them. Tokens are expected in the environment and not in the
 * arguments.
 */
#include "SpatialWorkbenchFixture.h"

#include "Spatial/SpatialInstructionModel.h"
#include "Spatial/SpatialToolLaunch.h"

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

// Stores the id, token and endpoint exactly as given, spaces and newlines included, so that any
// trimming seen later was done by the workbench.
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
    // Created in SetUp once the log path is known, and kept as a member so the variable stays set
    // while tools are launched.
    std::unique_ptr<ScopedEnv> logVariable;

    void SetUp() override
    {
        // Has to run first: the lines below use the temp folder, scheduler, tool state and project
        // that the base fixture provides.
        SpatialWorkbenchFixture::SetUp();
        root = temp.path() / "root";
        const fs::path tools = root / SpatialToolLaunch::kToolFolder;
        fs::create_directories(tools);
        // The same fake is copied under both script names; the "tool" field of a log line tells
        // which one was launched.
        for (const char* name : {"spatial_instruction_suite.py", "spatial_visual_memory.py"})
            fs::copy_file(kEvalSourceRoot / "tests/fixtures/spatial_tools/fake_evaluation_tool.py", tools / name);
        writeFile((root / ".solvarin-local/SVDK-Sim/lib/libSolvarinSpatial.so").string(), "");
        log = temp.path() / "invocations.jsonl";
        logVariable = std::make_unique<ScopedEnv>("FAKE_EVAL_LOG", log.c_str());
        // Replaces the fixture's model with one whose tool root is the folder prepared above. The
        // project has to be set again on the new model.
        model = std::make_unique<SpatialWorkbenchModel>(scheduler, settings,
            std::make_unique<EditorTaskRunner>(scheduler, kEvalSourceRoot / "scripts/editor_task_host.py"),
            SpatialToolRoots {toolState, root, std::nullopt}, &dialogs);
        model->useProject(project);
    }

    // Parses one JSON object per line. Before the first launch there is no log, the stream fails
    // to open and the result is empty.
    std::vector<Json> invocations() const
    {
        std::vector<Json> lines;
        std::ifstream stream(log);
        for (std::string line; std::getline(stream, line);)
            lines.push_back(Json::parse(line));
        return lines;
    }
    // Background work runs inside the polled condition, as the scheduler does not advance by
    // itself. A failed ASSERT here returns from this helper only; the calling test goes on to its
    // own checks.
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
        const auto all = invocation["argv"].get<std::vector<std::string>>();
        // Skips six strings, three options with their values, so eight arguments leave two, such
        // as "--verify" and its folder. The invocation has to hold at least six.
        return {all.begin() + 6, all.end()};
    }
};

// Checks the pair that describes a set of models: JSON text that names environment variables, and
// a map from those names to the tokens. Ids and endpoints are trimmed, while a token keeps its
// trailing space.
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
    EXPECT_EQ(models[0], (Json {{"id", "openai-1"}, {"endpoint", builtInEndpoint(SpatialModelAPIProvider::OpenAI)},
                             {"model_id", "gpt-vision"}, {"endpoint_profile", "openai"},
                             {"token_env", "SOLVARIN_EDITOR_INSTRUCTION_TOKEN_1"}}));
    // Without a token there is no token_env, and a custom provider gets no endpoint_profile
    // either.
    EXPECT_EQ(models[1], (Json {{"id", "custom-2"}, {"endpoint", "http://127.0.0.1:9/v1/chat/completions"},
                             {"model_id", "fake"}}));
    // The number is the position in the list, not a count of tokens: the second model has none, so
    // the variables are numbered 1 and 3.
    EXPECT_EQ(models[2]["id"], "gemini-3");
    EXPECT_EQ(models[2]["token_env"], "SOLVARIN_EDITOR_INSTRUCTION_TOKEN_3");
    EXPECT_EQ(list->second, (std::map<std::string, std::string> {{"SOLVARIN_EDITOR_INSTRUCTION_TOKEN_1", "sekrit one "},
                                {"SOLVARIN_EDITOR_INSTRUCTION_TOKEN_3", "sekrit3"}}));
    // Both tokens contain this text, so one search covers them.
    EXPECT_EQ(list->first.find("sekrit"), std::string::npos);
    // Compares the exact text. The keys come out in alphabetical order because nlohmann's default
    // object is a sorted map. A built-in provider keeps its profile even with a blank token.
    EXPECT_EQ(SpatialWorkbenchModel::instructionModelList({evalModel(SpatialModelAPIProvider::Claude, "x", "")})
                  ->first,
        R"({"models":[{"endpoint":")" + builtInEndpoint(SpatialModelAPIProvider::Claude)
            + R"(","endpoint_profile":"anthropic","id":"anthropic-1","model_id":"x"}]})");
    // The byte 0xff is not valid UTF-8 and cannot be written as JSON, which gives an empty result
    // instead of a list.
    EXPECT_FALSE(SpatialWorkbenchModel::instructionModelList({evalModel(SpatialModelAPIProvider::Custom, "\xff", "")}));
}

// First three requests that have to be refused, then three launches: with a suite, as the
// route-safety variant and with neither.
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
    // The output lies in the folder that holds suite.json, which is refused so that a run cannot
    // write into its own input.
    model->runInstructionEvaluation(models, suite, true, suite.parent_path() / "inside");
    EXPECT_EQ(model->benchmarkStatus(), "Choose a new output folder outside the suite and run archives.");
    model->runInstructionEvaluation({evalModel(SpatialModelAPIProvider::Custom, "m", "t", "http://models.example.com/v1")},
        std::nullopt, false, temp.path() / "Out" / "clear");
    EXPECT_EQ(model->benchmarkStatus(), kSpatialTokenNeedsHTTPS);
    // Covers all three refusals above; none of them reached the runner.
    EXPECT_FALSE(model->runner().isRunning());

    const fs::path first = temp.path() / "Out" / "first";
    model->runInstructionEvaluation(models, suite, true, first);
    EXPECT_EQ(model->benchmarkStatus(), "Evaluating each model on matched camera inputs…");
    finishLaunch();
    EXPECT_EQ(model->benchmarkStatus(), "Instruction evaluation archived with camera evidence and physics replay.");
    ASSERT_TRUE(model->instructionEvaluation());
    EXPECT_EQ(model->instructionEvaluation()->report.summary.size(), 3u);

    // Also inside the suite's folder, but accepted, because this run is given no suite to keep
    // clear of.
    const fs::path second = suite.parent_path() / "variant";
    model->runInstructionEvaluation({models[1]}, std::nullopt, true, second);
    finishLaunch();
    const fs::path third = temp.path() / "Out" / "third";
    model->runInstructionEvaluation({models[1]}, std::nullopt, false, third);
    finishLaunch();

    const auto calls = invocations();
    // Three lines for three launches, so the refused requests left none. The indexing below
    // depends on this count.
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0]["tool"], "spatial_instruction_suite.py");
    // The flag was true here as well, yet "--route-safety" is absent: a given suite takes its
    // place. The second call, without a suite, does pass it.
    EXPECT_EQ(operation(calls[0]), (std::vector<std::string> {"--models-env", "SOLVARIN_EDITOR_INSTRUCTION_MODELS",
        "--output", first.string(), "--suite", suite.string()}));
    EXPECT_EQ(calls[0]["env"]["SOLVARIN_EDITOR_INSTRUCTION_TOKEN_1"], "secret ");
    EXPECT_EQ(calls[0]["env"]["SOLVARIN_EDITOR_INSTRUCTION_TOKEN_3"], "other");
    // The middle model has no token, so its number is left out and the third model keeps the
    // number 3.
    EXPECT_FALSE(calls[0]["env"].contains("SOLVARIN_EDITOR_INSTRUCTION_TOKEN_2"));
    EXPECT_EQ(calls[0]["env"]["SOLVARIN_EDITOR_INSTRUCTION_MODELS"],
        SpatialWorkbenchModel::instructionModelList(models)->first);
    // The arguments carry only the name of the variable that holds the list, so the token text
    // must not turn up in any of them.
    for (const Json& call : calls)
        EXPECT_EQ(call["argv"].dump().find("secret"), std::string::npos);
    EXPECT_EQ(operation(calls[1]), (std::vector<std::string> {"--models-env", "SOLVARIN_EDITOR_INSTRUCTION_MODELS",
        "--output", second.string(), "--route-safety"}));
    EXPECT_EQ(operation(calls[2]), (std::vector<std::string> {"--models-env", "SOLVARIN_EDITOR_INSTRUCTION_MODELS",
        "--output", third.string()}));
}

// Creates one archive, then verifies it and rebuilds it into a new folder. Diagnosis refuses to
// write to the archive itself or to a folder inside it, which keeps its source unchanged.
TEST_F(SpatialWorkbenchEvaluationsTest, VerificationAndDiagnosisReadTheirFolders)
{
    const fs::path archive = temp.path() / "Archive";
    model->runInstructionEvaluation(
        {evalModel(SpatialModelAPIProvider::Custom, "fake", "", "http://127.0.0.1:9/v1")}, std::nullopt, false, archive);
    finishLaunch();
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
    // After a diagnosis the model shows the rebuilt archive, not the one it was made from, and
    // names it by its canonical path.
    EXPECT_EQ(model->instructionEvaluation()->archive, fs::canonical(rebuilt));

    const auto calls = invocations();
    // One line each for the run, the verification and the diagnosis; the two refused diagnoses add
    // none.
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(operation(calls[1]), (std::vector<std::string> {"--verify", archive.string()}));
    EXPECT_EQ(operation(calls[2]), (std::vector<std::string> {"--diagnose", archive.string(), "--output",
        rebuilt.string()}));
    // Diagnosis works from the archive alone, so no model list or token is passed.
    EXPECT_TRUE(calls[2]["env"].empty());
}

// Follows the status from the plan shown on opening, through two runs and a verification, to the
// status shown on reopening.
TEST_F(SpatialWorkbenchEvaluationsTest, VisualMemoryRunsOneReadyModelAndOpensWithItsPlan)
{
    model->openVisualMemory();
    EXPECT_EQ(model->benchmarkStatus(), "2 layouts · 4 paired starts · 16 model requests");
    model->runVisualMemory(evalModel(SpatialModelAPIProvider::OpenAI, "gpt", ""), temp.path() / "Mem" / "none");
    EXPECT_FALSE(model->runner().isRunning()) << "a built-in provider without a token is not ready";

    const fs::path custom = temp.path() / "Mem" / "custom";
    // A custom endpoint is ready without a token, unlike the built-in provider above. The id is
    // passed with spaces and a newline and reaches the tool as "fake-1".
    model->runVisualMemory(evalModel(SpatialModelAPIProvider::Custom, " fake-1\n", "", "http://127.0.0.1:9/v1"), custom);
    EXPECT_EQ(model->benchmarkStatus(), "Comparing current-frame and two-frame decisions…");
    // Opening the view during a run must not replace the progress status with the plan.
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
    // With a finished run loaded, opening reports the archive instead of the plan and also
    // replaces the verification message.
    model->openVisualMemory();
    EXPECT_EQ(model->benchmarkStatus(), "Visual memory run archived.");

    const auto calls = invocations();
    // The custom run, the OpenAI run and the verification; the request without a token started
    // nothing.
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0]["tool"], "spatial_visual_memory.py");
    EXPECT_EQ(operation(calls[0]), (std::vector<std::string> {"--endpoint", "http://127.0.0.1:9/v1", "--model-id",
        "fake-1", "--output", custom.string()}));
    EXPECT_TRUE(calls[0]["env"].empty());
    // A built-in provider with a token adds its profile and the name of the token variable. The
    // token itself travels in the environment, with its trailing space kept.
    EXPECT_EQ(operation(calls[1]), (std::vector<std::string> {"--endpoint",
        builtInEndpoint(SpatialModelAPIProvider::OpenAI), "--model-id", "gpt", "--output", openai.string(),
        "--endpoint-profile", "openai", "--token-env", "SOLVARIN_EDITOR_MEMORY_TOKEN"}));
    EXPECT_EQ(calls[1]["env"], (Json {{"SOLVARIN_EDITOR_MEMORY_TOKEN", "tok "}}));
    EXPECT_EQ(operation(calls[2]), (std::vector<std::string> {"--verify", openai.string()}));
}

} // namespace
