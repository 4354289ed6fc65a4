/*
 * Runs the player's one-shot command modes against a fake set of engine operations and checks the
 * exit code, both output streams and the exact order of engine calls. Each test sets the fake's
 * answers, passes arguments through the run helper and compares what was printed and recorded.
 * Modes that work on a project initialize, open it, do their steps and shut down; a failed step
 * ends the work but not the shutdown, while a failed initialize has no shutdown after it. The
 * headless lighting switch is process-wide state, so tests that look at it begin with a scoped
 * override.
 */
#include "Player/PlayerCommandLine.h"

#include "Core/EnvironmentSwitches.h"
#include "Support/ScopedEnv.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sstream>

using namespace Solvarin;
using json = nlohmann::json;

namespace {

/// Records the calls in order; each answer is set by the test.
class FakeOperations final : public PlayerCommandLine::Operations {
public:
    // Everything succeeds unless a test clears a flag. cookOk answers for the model, lightmap and
    // environment cooks alike, whereas a cooked scene has cookedOk and a plain scene save has
    // saveOk.
    bool initOk = true, openOk = true, loadOk = true, saveOk = true, cookedOk = true, cookOk = true;
    // Used only while openOk is false. An empty text stands for a refusal without a reason, which
    // the modes print differently.
    std::string openFailure = "cannot load game module M: Incompatible module ABI or module ID: M";
    // An empty object is an answer with every key absent: counts then print as 0, and a probe bake
    // without "succeeded" counts as failed.
    json layout = json::object(), probes = json::object(), bake = json::object();
    // One string a call, the operation's word first and then its arguments, so a whole sequence
    // can be compared at once.
    std::vector<std::string> calls;

    bool initialize() override { return record("initialize", initOk); }
    void shutdown() override { calls.push_back("shutdown"); }
    Result<void> openProjectAtPath(const std::string& p) override
    {
        // The call is recorded before its answer is looked at, so a refused open still shows up in
        // the sequence.
        return record("open " + p, openOk) ? Result<void>() : Result<void>::failure(openFailure);
    }
    bool loadSceneAtPath(const std::string& p) override { return record("load " + p, loadOk); }
    bool saveSceneAtPath(const std::string& p) override { return record("save " + p, saveOk); }
    bool saveCookedRuntimeSceneAtPath(const std::string& p, bool editorOnly) override
    {
        // The flag becomes a trailing 1 or 0, which lets a test see from the recorded text whether
        // editor-only content was asked for.
        return record("cooked " + p + (editorOnly ? " 1" : " 0"), cookedOk);
    }
    bool cookModelAsset(const std::string& m, const std::string& o) override { return record("model " + m + " " + o, cookOk); }
    json buildSceneStaticLightingLayout() override { return recordJson("layout", layout); }
    json bakeSceneStaticProbes() override { return recordJson("probes", probes); }
    json bakeSceneStaticLighting() override { return recordJson("bake", bake); }
    bool cookStaticLightmapAtPath(const std::string& s, const std::string& o) override
    {
        return record("lightmap " + s + " " + o, cookOk);
    }
    bool cookEnvironmentMapAtPath(const std::string& s, const std::string& o) override
    {
        return record("environment " + s + " " + o, cookOk);
    }

private:
    bool record(std::string call, bool answer)
    {
        calls.push_back(std::move(call));
        return answer;
    }
    json recordJson(std::string call, const json& answer)
    {
        calls.push_back(std::move(call));
        return answer;
    }
};

struct ToolRun {
    // Empty when the arguments name no mode, which is different from a mode that ran and returned
    // 0.
    std::optional<int> code;
    std::string out, err;
};

// Gives each run its own two streams, so no output carries over from an earlier run. The fake is
// the caller's and keeps its calls when it is used again.
ToolRun run(std::vector<std::string> args, FakeOperations& ops)
{
    // The command line expects the program's name first; the tests write only what follows it. The
    // vector is a copy, so a case's own arguments stay as they were.
    args.insert(args.begin(), "SolvarinPlayer");
    std::ostringstream out, err;
    ToolRun r;
    r.code = PlayerCommandLine::run(args, ops, out, err);
    r.out = out.str();
    r.err = err.str();
    return r;
}

} // namespace

// The empty code tells the caller that no mode took the arguments; nothing may be printed as a
// mode's work or asked of the engine by then.
TEST(PlayerCommandLine, NamesNoModeWithoutOrWithOtherFirstArgument)
{
    ScopedEnv headless("SOLVARIN_HEADLESS_STATIC_LIGHTING", nullptr);
    // A bare --verify names no mode, although --verify-scene does in the next test, so that match
    // needs more than the word itself.
    for (const std::vector<std::string>& args : {std::vector<std::string> {}, {"--project", "x"}, {"--verify"},
             {"--headless", "--frames", "3"}}) {
        FakeOperations ops;
        const ToolRun r = run(args, ops);
        EXPECT_FALSE(r.code.has_value());
        EXPECT_TRUE(ops.calls.empty());
    }
    // Arguments that name no mode must leave the process environment as it was, or a normal start
    // would inherit the headless switch.
    EXPECT_FALSE(EnvironmentSwitches::valueOf("SOLVARIN_HEADLESS_STATIC_LIGHTING").has_value());
}

// The arguments after the option are not examined: one "a" is enough to get the message, and
// initialize is never recorded.
TEST(PlayerCommandLine, VerifyPrefixExitsTwoBeforeAnyEngine)
{
    FakeOperations ops;
    const ToolRun r = run({"--verify-scene", "a"}, ops);
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.err, "Scene diagnostics are a separate tool. Run scripts/build_runtime_diagnostics.py.\n");
    EXPECT_TRUE(ops.calls.empty());
}

// Argument counts are checked before the engine is initialized, so a mistyped command costs no
// start. --cook-model wants exactly three arguments and refuses a fourth, while --resave-scene
// wants at least three.
TEST(PlayerCommandLine, ArgumentCountsGiveUsageAndTwo)
{
    struct Case {
        std::vector<std::string> args;
        std::optional<int> code;
        const char* usage;
    };
    const Case cases[] = {
        {{"--cook-model", "p", "m"}, 2, "Usage: SolvarinPlayer --cook-model <Project.sproj> <ModelID> <Output.scscene>\n"},
        {{"--cook-model", "p", "m", "o", "extra"}, 2,
            "Usage: SolvarinPlayer --cook-model <Project.sproj> <ModelID> <Output.scscene>\n"},
        {{"--resave-scene", "p", "s"}, 2,
            "Usage: SolvarinPlayer --resave-scene <Project.sproj> <SourceScene.sscene> <OutputScene.sscene>\n"},
        {{"--bake-scene-probes", "p"}, 2,
            "Usage: SolvarinPlayer --bake-scene-probes <Project.sproj> <SourceScene.sscene>\n"},
        {{"--cook-environment", "p", "s"}, 2,
            "Usage: SolvarinPlayer --cook-environment <Project.sproj> <SourceHDRI> <Output.senv>\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0]);
        FakeOperations ops;
        const ToolRun r = run(c.args, ops);
        EXPECT_EQ(r.code, c.code);
        EXPECT_EQ(r.err, c.usage);
        EXPECT_TRUE(ops.calls.empty());
    }
    // Extra trailing arguments are ignored by the "at least" modes.
    FakeOperations ops;
    EXPECT_EQ(run({"--resave-scene", "p", "s", "o", "more"}, ops).code, 0);
}

// Shutdown is paired with a successful initialize only, so the record holds the one call. The
// switch is still set after the failed start, which shows that setting it does not wait for the
// engine to come up.
TEST(PlayerCommandLine, InitialisationFailureSkipsShutdownAndSetsHeadlessFirst)
{
    ScopedEnv headless("SOLVARIN_HEADLESS_STATIC_LIGHTING", nullptr);
    FakeOperations ops;
    ops.initOk = false;
    const ToolRun r = run({"--cook-scene", "p", "s", "o"}, ops);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "Failed to initialize runtime bridge for scene cooking.\n");
    EXPECT_EQ(ops.calls, std::vector<std::string> {"initialize"});
    EXPECT_EQ(EnvironmentSwitches::valueOf("SOLVARIN_HEADLESS_STATIC_LIGHTING"), std::optional<std::string>("1"));

    FakeOperations model;
    model.initOk = false;
    const ToolRun m = run({"--cook-model", "p", "m", "o"}, model);
    EXPECT_EQ(m.code, 1);
    // Cooking a model prints no failure line of its own; the exit code is the only sign.
    EXPECT_EQ(m.err, "");
}

TEST(PlayerCommandLine, ResaveStepsAndFailures)
{
    {
        FakeOperations ops;
        const ToolRun r = run({"--resave-scene", "P", "S", "O"}, ops);
        EXPECT_EQ(r.code, 0);
        EXPECT_EQ(r.out, "Resaved scene: O\n");
        // The full order matters: the project is opened before its scene is loaded, and shutdown
        // comes after the save.
        EXPECT_EQ(ops.calls, (std::vector<std::string> {"initialize", "open P", "load S", "save O", "shutdown"}));
    }
    {
        // A scene that does not load is not written over its output.
        FakeOperations ops;
        ops.loadOk = false;
        const ToolRun r = run({"--resave-scene", "P", "S", "O"}, ops);
        EXPECT_EQ(r.code, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "Failed to resave scene.\n");
        // No "save O" between load and shutdown, so an existing output keeps its content.
        EXPECT_EQ(ops.calls, (std::vector<std::string> {"initialize", "open P", "load S", "shutdown"}));
    }
}

// Every mode's failure line, one row a step that fails: the project (with the engine's reason after the mode's
// own line in place of its full stop, or the line as it is without one), the scene, the write. Each exits 1
// after shutting the engine down, prints nothing on standard output and goes no further.
TEST(PlayerCommandLine, EachModesFailureLines)
{
    const std::string reason = "cannot open P: not a project file";
    // Project and ProjectSilently both refuse the open; they differ in whether the engine gives a
    // reason.
    enum class Fails { Project, ProjectSilently, Scene, Write };
    struct Case {
        std::vector<std::string> args;
        Fails fails;
        std::string line; // empty: the mode prints none of its own
        // The call that fails, which must also be the last one before shutdown.
        std::string lastCall;
    };
    const std::vector<std::string> cook = {"--cook-scene", "P", "S", "O"}, model = {"--cook-model", "P", "M", "O"},
                                   resave = {"--resave-scene", "P", "S", "O"},
                                   layout = {"--inspect-scene-lighting-layout", "P", "S"},
                                   probes = {"--bake-scene-probes", "P", "S"},
                                   lighting = {"--bake-scene-lighting", "P", "S", "O"},
                                   lightmap = {"--cook-static-lightmap", "P", "L.exr", "L.ktx2"},
                                   environment = {"--cook-environment", "P", "E.hdr", "E.senv"};
    // For example, the cook row at Write opens and loads without trouble, then cookedOk is false:
    // the record ends "cooked O 0", "shutdown", and the error stream holds the row's line with a
    // newline.
    const Case cases[] = {
        {cook, Fails::Project, "Failed to open project for scene cooking: " + reason, "open P"},
        {model, Fails::Project, "", "open P"},
        {resave, Fails::Project, "Failed to resave scene: " + reason, "open P"},
        {layout, Fails::Project, "Failed to load source scene for lighting layout inspection: " + reason, "open P"},
        {probes, Fails::Project, "Failed to load source scene for probe baking: " + reason, "open P"},
        {lighting, Fails::Project, "Failed to open project for baked lighting: " + reason, "open P"},
        {lightmap, Fails::Project, "Failed to open project for static lightmap cooking: " + reason, "open P"},
        {environment, Fails::Project, "Failed to open project for environment cooking: " + reason, "open P"},

        {cook, Fails::ProjectSilently, "Failed to open project for scene cooking.", "open P"},
        {model, Fails::ProjectSilently, "", "open P"},
        {resave, Fails::ProjectSilently, "Failed to resave scene.", "open P"},
        {layout, Fails::ProjectSilently, "Failed to load source scene for lighting layout inspection.", "open P"},
        {probes, Fails::ProjectSilently, "Failed to load source scene for probe baking.", "open P"},
        {lighting, Fails::ProjectSilently, "Failed to open project for baked lighting.", "open P"},
        {lightmap, Fails::ProjectSilently, "Failed to open project for static lightmap cooking.", "open P"},
        {environment, Fails::ProjectSilently, "Failed to open project for environment cooking.", "open P"},

        {cook, Fails::Scene, "Failed to load source scene for scene cooking.", "load S"},
        {resave, Fails::Scene, "Failed to resave scene.", "load S"},
        {layout, Fails::Scene, "Failed to load source scene for lighting layout inspection.", "load S"},
        {probes, Fails::Scene, "Failed to load source scene for probe baking.", "load S"},
        {lighting, Fails::Scene, "Failed to load source scene for baked lighting.", "load S"},

        {cook, Fails::Write, "Failed to write cooked runtime scene.", "cooked O 0"},
        {model, Fails::Write, "", "model M O"},
        {resave, Fails::Write, "Failed to resave scene.", "save O"},
        {lighting, Fails::Write, "Failed to save baked source scene.", "save O"},
        {lightmap, Fails::Write, "Failed to cook static lightmap.", "lightmap L.exr L.ktx2"},
        {environment, Fails::Write, "Failed to cook environment map.", "environment E.hdr E.senv"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " failing at step " + std::to_string(int(c.fails)));
        FakeOperations ops;
        ops.openFailure = reason;
        // Without this the lighting mode would stop at the bake with another message and never
        // reach the final save its Write row is about.
        ops.bake = {{"succeeded", true}};
        switch (c.fails) {
        case Fails::ProjectSilently:
            // Clears the reason and then shares the refusal below; the order of the two cases is
            // what makes the fallthrough work.
            ops.openFailure.clear();
            [[fallthrough]];
        case Fails::Project:
            ops.openOk = false;
            break;
        case Fails::Scene:
            ops.loadOk = false;
            break;
        case Fails::Write:
            // The modes write through different operations, so all three flags are cleared and
            // each row meets the one its mode uses.
            ops.saveOk = ops.cookedOk = ops.cookOk = false;
            break;
        }
        const ToolRun r = run(c.args, ops);
        EXPECT_EQ(r.code, 1);
        EXPECT_EQ(r.out, "");
        // A mode without a line of its own must print nothing at all, not even an empty line.
        EXPECT_EQ(r.err, c.line.empty() ? std::string() : c.line + "\n");
        // Has to stop the test: with fewer than two calls the unsigned subtraction below would
        // wrap round and index far outside the vector.
        ASSERT_GE(ops.calls.size(), 2u);
        EXPECT_EQ(ops.calls[ops.calls.size() - 2], c.lastCall);
        EXPECT_EQ(ops.calls.back(), "shutdown");
    }
}

TEST(PlayerCommandLine, CookSceneLeavesEditorOnlyOut)
{
    FakeOperations ops;
    EXPECT_EQ(run({"--cook-scene", "P", "S", "O"}, ops).code, 0);
    // Index 3 follows initialize, open and load; the closing 0 is the editor-only flag.
    EXPECT_EQ(ops.calls[3], "cooked O 0");
    FakeOperations failing;
    failing.cookedOk = false;
    EXPECT_EQ(run({"--cook-scene", "P", "S", "O"}, failing).err, "Failed to write cooked runtime scene.\n");
}

// A missing count is not an error: the mode still exits 0 and prints the full line.
TEST(PlayerCommandLine, LayoutLinePrintsZerosForMissingCounts)
{
    FakeOperations ops;
    const ToolRun r = run({"--inspect-scene-lighting-layout", "P", "S"}, ops);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, "Lighting layout: 0 receivers, 0 atlases, 0 skipped (outside light: 0, preview cell: 0, invalid "
                     "geometry: 0, UV: 0, atlas capacity: 0).\n");
    FakeOperations counted;
    // A count of the wrong type is treated like a missing one: the text "x" for UV prints as 0, as
    // do the three counts left out altogether or not numeric.
    counted.layout = {{"rendererCount", 7}, {"atlasCount", 2}, {"skippedRendererCount", 3},
        {"outOfInfluenceRendererCount", 1}, {"uvFailedRendererCount", "x"}};
    EXPECT_EQ(run({"--inspect-scene-lighting-layout", "P", "S"}, counted).out,
        "Lighting layout: 7 receivers, 2 atlases, 3 skipped (outside light: 1, preview cell: 0, invalid geometry: 0, "
        "UV: 0, atlas capacity: 0).\n");
}

TEST(PlayerCommandLine, ProbeBakeLines)
{
    FakeOperations ok;
    ok.probes = {{"succeeded", true}, {"probeCount", 12}};
    EXPECT_EQ(run({"--bake-scene-probes", "P", "S"}, ok).out,
        "Baked 12 irradiance probes and local reflection captures.\n");
    // The untouched fake answers with an empty object, which means failure without a message, so
    // the mode's own default reason is printed.
    FakeOperations failed;
    const ToolRun r = run({"--bake-scene-probes", "P", "S"}, failed);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "Probe bake failed: Cycles probe/reflection bake failed\n");
}

// A failed bake can still leave work worth resuming, so it saves a checkpoint unless the layout
// itself failed; a good bake saves its result. Either way the exit code follows the bake and the
// final save, not the checkpoint.
TEST(PlayerCommandLine, LightingBakeCheckpointAndResultLine)
{
    {
        FakeOperations ops;
        // No layout count is given, so none stands in the way of the checkpoint. The two streams
        // then differ: the saved line goes to standard output, the reason to the error stream.
        ops.bake = {{"succeeded", false}, {"message", "no baker"}};
        const ToolRun r = run({"--bake-scene-lighting", "P", "S", "O"}, ops);
        EXPECT_EQ(r.code, 1);
        EXPECT_EQ(r.out, "Saved static-lighting resume checkpoint: O\n");
        EXPECT_EQ(r.err, "Static lighting bake failed: no baker\n");
        // Exactly one save: the checkpoint is not followed by the save a finished bake makes.
        EXPECT_EQ(std::count(ops.calls.begin(), ops.calls.end(), "save O"), 1);
    }
    // Each layout failure alone, the other counts zero, keeps the checkpoint from being saved.
    for (const char* count : {"layoutInvalidGeometryRendererCount", "layoutUVFailedRendererCount",
             "layoutAtlasCapacityRendererCount"}) {
        SCOPED_TRACE(count);
        FakeOperations ops;
        ops.bake = {{"succeeded", false}, {"layoutInvalidGeometryRendererCount", 0},
            {"layoutUVFailedRendererCount", 0}, {"layoutAtlasCapacityRendererCount", 0}};
        // Raises one count from 0 to 1 and leaves the other two at 0, so a check that skipped this
        // one would save and fail the test.
        ops.bake[count] = 1;
        const ToolRun r = run({"--bake-scene-lighting", "P", "S", "O"}, ops);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "Static lighting bake failed: Cycles lightmap bake failed\n");
        EXPECT_EQ(std::count(ops.calls.begin(), ops.calls.end(), "save O"), 0);
    }
    {
        FakeOperations ops;
        ops.bake = {{"succeeded", true}, {"atlasCount", 2}, {"bakedLightCount", 3}, {"bakedTexelCount", 4096}};
        const ToolRun r = run({"--bake-scene-lighting", "P", "S", "O"}, ops);
        EXPECT_EQ(r.code, 0);
        EXPECT_EQ(r.out, "Baked 2 lightmap atlases from 3 lights (4096 texels).\n");
    }
    {
        FakeOperations ops;
        // The texel count is missing, and here that drops the result line altogether instead of
        // printing a 0; the scene is still saved and the exit code is 0.
        ops.bake = {{"succeeded", true}, {"atlasCount", 2}, {"bakedLightCount", 3}};
        const ToolRun r = run({"--bake-scene-lighting", "P", "S", "O"}, ops);
        EXPECT_EQ(r.code, 0);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(ops.calls.back(), "shutdown");
        EXPECT_EQ(ops.calls[ops.calls.size() - 2], "save O");
    }
    {
        // A bake whose scene cannot be saved has not finished: the baked lighting is not in the output.
        FakeOperations ops;
        ops.bake
            = {{"succeeded", true}, {"atlasCount", 2}, {"bakedLightCount", 3}, {"bakedTexelCount", 4096}};
        ops.saveOk = false;
        const ToolRun r = run({"--bake-scene-lighting", "P", "S", "O"}, ops);
        EXPECT_EQ(r.code, 1);
        // The result line reports the bake, not the save, so it appears even though the run ends
        // with 1.
        EXPECT_EQ(r.out, "Baked 2 lightmap atlases from 3 lights (4096 texels).\n");
        EXPECT_EQ(r.err, "Failed to save baked source scene.\n");
        EXPECT_EQ(ops.calls.back(), "shutdown");
    }
    {
        // Nor does a checkpoint that was not written claim to be.
        FakeOperations ops;
        ops.bake = {{"succeeded", false}, {"message", "no baker"}};
        ops.saveOk = false;
        const ToolRun r = run({"--bake-scene-lighting", "P", "S", "O"}, ops);
        EXPECT_EQ(r.code, 1);
        EXPECT_EQ(r.out, "");
        // The failed checkpoint save adds no line of its own; the bake's reason remains the only
        // error.
        EXPECT_EQ(r.err, "Static lighting bake failed: no baker\n");
    }
}

TEST(PlayerCommandLine, CookLines)
{
    // One fake serves both runs, as only the printed text is compared; its recorded calls pile up
    // unread.
    FakeOperations ok;
    EXPECT_EQ(run({"--cook-static-lightmap", "P", "L.exr", "L.ktx2"}, ok).out, "Cooked static lightmap: L.ktx2\n");
    EXPECT_EQ(run({"--cook-environment", "P", "E.hdr", "E.senv"}, ok).out, "Cooked environment: E.senv\n");
    FakeOperations failing;
    failing.cookOk = false;
    EXPECT_EQ(run({"--cook-static-lightmap", "P", "L.exr", "L.ktx2"}, failing).err, "Failed to cook static lightmap.\n");
    EXPECT_EQ(run({"--cook-environment", "P", "E.hdr", "E.senv"}, failing).err, "Failed to cook environment map.\n");
    const ToolRun model = run({"--cook-model", "P", "M", "O"}, failing);
    EXPECT_EQ(model.code, 1);
    EXPECT_EQ(model.err, "");
}

// Unlike --cook-static-lightmap this mode takes no project: it goes straight to the cook, without
// initialize, open or shutdown, and leaves the headless switch alone.
TEST(PlayerCommandLine, CookLightmapStartsNoEngine)
{
    ScopedEnv headless("SOLVARIN_HEADLESS_STATIC_LIGHTING", nullptr);
    FakeOperations ops;
    ToolRun r = run({"--cook-lightmap", "L.exr"}, ops);
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.err, "Usage: SolvarinPlayer --cook-lightmap <SourceLightmap.exr|.hdr> <OutputLightmap.ktx2>\n");
    EXPECT_TRUE(ops.calls.empty());

    // A cook that answers true but leaves no readable file is a failure too.
    for (const bool answer : {false, true}) {
        SCOPED_TRACE(answer);
        FakeOperations cook;
        // The fake writes nothing whatever it answers, so with true the missing output file alone
        // must turn the run into a failure.
        cook.cookOk = answer;
        // The output lies in a folder that is expected not to exist where the tests run. The
        // fourth argument is ignored.
        r = run({"--cook-lightmap", "L.exr", "missing/L.ktx2", "extra"}, cook);
        EXPECT_EQ(r.code, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "Failed to cook static lightmap.\n");
        EXPECT_EQ(cook.calls, std::vector<std::string> {"lightmap L.exr missing/L.ktx2"});
    }
    EXPECT_FALSE(EnvironmentSwitches::valueOf("SOLVARIN_HEADLESS_STATIC_LIGHTING").has_value());
}
