/*
 * Checks the state behind two vision sheets: the one that sets up a run of a vision model on the
 * open task, and the one that compares two finished runs. Tests edit the task through the
 * workbench model, call shown() to let the sheet read it, change fields or use setters, and then
 * ask connection() whether a run could start. The setters matter because they also clear or store
 * values, which plain field writes do not show here. The comparison sheet is fed run lists
 * directly, without files on disk.
 */
#include "Editor/Spatial/SpatialWorkbenchFixture.h"

#include "Spatial/Tools/SpatialToolLaunch.h"
#include "Spatial/Evaluations/SpatialVisionSheets.h"

#include <nlohmann/json.hpp>

#include <sys/stat.h>

namespace fs = std::filesystem;
using Json = nlohmann::json;

namespace Solvarin::Testing {
namespace {

using TaskSheet = SpatialVisionTaskSheetState;

struct SpatialVisionSheetStates : SpatialWorkbenchFixture {
    // The base class has to go first, since the model and project used here come from it. Draining
    // runs the work queued by opening the project before a test edits the task.
    void SetUp() override
    {
        SpatialWorkbenchFixture::SetUp();
        model->useProject(project);
        scheduler.drain();
    }
    // Starts from a valid task with a single camera of id 1, lets the caller change the JSON, and
    // sends the text through editTask() as an edit would. A caller that sets "cameras" replaces
    // that camera.
    void task(const std::function<void(Json&)>& change)
    {
        Json spec = Json::parse(taskText(3));
        spec["cameras"] = {{{"id", 1}}};
        change(spec);
        model->editTask(spec.dump());
    }
    // The digest stands for the task the run was made with; two runs with equal digests count as
    // runs of one task.
    static SpatialArchivedRun visionRun(const fs::path& folder, const std::string& digest)
    {
        SpatialArchivedRun run;
        run.directory = folder;
        run.report.taskSha256 = digest;
        run.report.cases.push_back({});
        run.report.cases.back().controller = "vision";
        return run;
    }
};

TEST_F(SpatialVisionSheetStates, CameraRowsAndThePrefilledInstruction)
{
    // The camera with the text id "4" gets no row, one without a name is labelled from its id, and
    // 0 is a valid id in the list.
    task([](Json& t) {
        t["cameras"] = {{{"id", 3}}, {{"id", "4"}, {"name", "Text id"}}, {{"id", 0}, {"name", "Zero"}},
            {{"id", 5}, {"name", "Cam"}}};
        t["source"] = {{"entity_names", {{"2", "Crate"}, {"4", "Wall"}, {"5", "Shelf"}}},
            {"goal_marker", {{"name", "Dock"}}}};
        // Forbidden contacts are numbers while the keys of entity_names are texts, so 4 has to
        // find "4" to become Wall in the instruction.
        t["forbidden_contacts"] = {4, 5};
    });
    EXPECT_EQ(TaskSheet::cameraRows(*model),
        (std::vector<TaskSheet::CameraRow> {{3, "Camera 3"}, {0, "Zero"}, {5, "Cam"}}));
    TaskSheet sheet(settings);
    sheet.shown(*model);
    EXPECT_EQ(sheet.camera, 3);
    EXPECT_EQ(sheet.instruction, "Move Crate to Dock. Avoid touching Wall, Shelf.");

    // A first camera without an integer id leaves none chosen, whatever follows; no marker, no instruction.
    task([](Json& t) { t["cameras"] = {{{"name", "No id"}}, {{"id", 2}}}; });
    TaskSheet other(settings);
    other.shown(*model);
    EXPECT_EQ(other.camera, 0);
    EXPECT_EQ(other.instruction, "");

    // The last run's inputs come back for an unchanged task only.
    model->previousVisionInput = SpatialWorkbenchModel::VisionInput {model->taskText(), "Earlier", 2};
    TaskSheet again(settings);
    again.shown(*model);
    EXPECT_EQ(std::pair(again.camera, again.instruction), std::pair(int64_t(2), std::string("Earlier")));
    // The task is compared as text: one added space makes the stored input stale, although the
    // JSON means the same. The sheet then falls back to the task, whose first camera has no id,
    // hence 0.
    model->previousVisionInput->task += " ";
    TaskSheet changed(settings);
    changed.shown(*model);
    EXPECT_EQ(changed.camera, 0);
}

TEST_F(SpatialVisionSheetStates, TokensAreEmptiedAndTheConnectionFollowsTheEntries)
{
    task([](Json&) {});
    TaskSheet sheet(settings);
    sheet.shown(*model);
    sheet.instruction = "Push";
    sheet.setSource(TaskSheet::ModelSource::API);
    sheet.modelID = "gpt";
    sheet.token = "key";
    EXPECT_TRUE(sheet.connection(*model));
    // A change of provider empties both the token and the model name, so a key typed for one
    // provider is not carried to another.
    sheet.setProvider(SpatialModelAPIProvider::Custom);
    EXPECT_EQ(sheet.token, "");
    EXPECT_EQ(sheet.modelID, "");
    sheet.endpoint = " https://models.example/v1 ";
    sheet.modelID = "m";
    EXPECT_TRUE(sheet.connection(*model)) << "a custom endpoint needs no token";
    // The custom endpoint survives a trip to another provider and back, with its surrounding
    // spaces untouched.
    sheet.setProvider(SpatialModelAPIProvider::OpenAI);
    sheet.setProvider(SpatialModelAPIProvider::Custom);
    EXPECT_EQ(sheet.endpoint, " https://models.example/v1 ");
    sheet.token = "key";
    sheet.setSource(TaskSheet::ModelSource::Local);
    EXPECT_EQ(sheet.token, "");
    sheet.setSource(TaskSheet::ModelSource::API);
    sheet.token = "key";
    sheet.disappear();
    EXPECT_EQ(sheet.token, "");

    sheet.modelID = "m";
    // The token is empty by now, which the custom endpoint allows, so only instruction and camera
    // decide. An instruction may have up to 4096 characters, blank text is no instruction, and
    // camera 0 is not in this task.
    const struct {
        std::string instruction;
        int64_t camera;
        bool ready;
    } cases[] = {
        {std::string(4096, 'a'), 1, true},
        {std::string(4097, 'a'), 1, false},
        {" " + std::string(4095, 'a'), 1, true},
        {"   \n", 1, false},
        {"Push", 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.instruction.size());
        sheet.instruction = c.instruction;
        sheet.camera = c.camera;
        EXPECT_EQ(sheet.connection(*model).has_value(), c.ready);
    }
    sheet.instruction = "Push";
    sheet.camera = 1;
    // Plain http is refused here because a token would travel with it, and transportRefusal()
    // gives the text for it.
    sheet.endpoint = "http://models.example/v1";
    sheet.token = "key";
    EXPECT_FALSE(sheet.connection(*model));
    EXPECT_EQ(sheet.transportRefusal(), std::optional<std::string>("Use an https endpoint to send an API token."));
}

TEST_F(SpatialVisionSheetStates, LocalFilesLiveInTheUserDefaultsAndMustDiffer)
{
    task([](Json&) {});
    const fs::path server = temp.path() / "llama-server";
    writeFile(server.string(), "#!/bin/sh\n");
    ::chmod(server.c_str(), 0755);
    model->toolLaunch().setLocalLlamaFiles(server, std::nullopt);
    writeFile((temp.path() / "w.gguf").string(), "w");
    writeFile((temp.path() / "p.gguf").string(), "p");
    TaskSheet sheet(settings);
    sheet.shown(*model);
    sheet.instruction = "Push";
    EXPECT_EQ(TaskSheet::fileName(sheet.weightsPath), "No file selected");
    sheet.setWeightsPath((temp.path() / "w.gguf").string());
    // Weights and projector must be two different files; pointing both at w.gguf blocks the
    // connection until the projector changes.
    sheet.setProjectorPath((temp.path() / "w.gguf").string());
    EXPECT_FALSE(sheet.connection(*model)) << "one file twice";
    sheet.setProjectorPath((temp.path() / "p.gguf").string());
    EXPECT_TRUE(sheet.connection(*model));
    EXPECT_FALSE(TaskSheet::needsRunnerSettings(*model));
    // A new sheet over the same settings has the paths at construction, before shown() is called.
    TaskSheet reopened(settings);
    EXPECT_EQ(reopened.projectorPath, (temp.path() / "p.gguf").string());
    fs::remove(temp.path() / "p.gguf");
    // The stored path is kept after its file is gone; only the label changes.
    EXPECT_EQ(TaskSheet::fileName(reopened.projectorPath), "File unavailable");
    EXPECT_EQ(TaskSheet::fileName(reopened.weightsPath), "w.gguf");
}

TEST_F(SpatialVisionSheetStates, TheComparisonProposesTheNewestRunAndAnOlderOneOfItsTask)
{
    const fs::path a = temp.path() / "A", b = temp.path() / "B", c = temp.path() / "C";
    SpatialVisionComparisonSheetState sheet;
    model->runs.set({visionRun(a, "x"), visionRun(b, "y"), visionRun(c, "x")});
    sheet.defaults(*model);
    // The first run in the list is proposed as the candidate. Its baseline is the next run with
    // the same digest, so C is taken and B skipped.
    EXPECT_EQ(std::pair(sheet.candidateID, sheet.baselineID), std::pair(std::optional(a), std::optional(c)));
    model->runs.set({visionRun(a, "x"), visionRun(b, "y"), visionRun(c, "z")});
    sheet.defaults(*model);
    // With no other run of that task left, the next run in the list is proposed, and a comparison
    // across tasks is still allowed.
    EXPECT_EQ(sheet.baselineID, std::optional(b));
    EXPECT_TRUE(sheet.canCompare(*model));
    sheet.setBaseline(a);
    EXPECT_FALSE(sheet.canCompare(*model)) << "the same run twice";
    model->runs.set({visionRun(a, "x")});
    sheet.defaults(*model);
    // With one run, defaults() also removes the baseline set above instead of keeping a run
    // compared with itself.
    EXPECT_EQ(std::pair(sheet.candidateID, sheet.baselineID), std::pair(std::optional(a), std::optional<fs::path>()));
    EXPECT_FALSE(sheet.canCompare(*model));
    sheet.error = "earlier";
    sheet.setCandidate(std::nullopt);
    EXPECT_FALSE(sheet.error);
}

} // namespace
} // namespace Solvarin::Testing
