/*
 * Checks when a custom spatial task may be created and how the sheet hands the finished request to
 * the workbench model. The fixture feeds a canned catalogue through the fake bridge, lets the
 * scheduler deliver it, then fills in the marker, instruction, project and saved scene. Tests
 * start from that ready sheet and either spoil one input at a time or answer the save panel.
 * Results are read back from the sheet and from the model's published values.
 */
#include "Spatial/Tasks/SpatialTaskAuthoringModel.h"
#include "Spatial/Tools/SpatialToolLaunch.h"
#include "UI/State/EditorState.h"

#include "Editor/Spatial/SpatialWorkbenchFixture.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace Solvarin::Testing {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

/// The authoring sheet in custom-task mode over a catalogue with an agent, a marker and a camera.
struct SpatialCustomWorldTaskTest : SpatialWorkbenchFixture {
    FakeEditorBridge bridge;
    std::unique_ptr<EditorState> editor;
    std::unique_ptr<SpatialTaskAuthoringModel> sheet;

    void SetUp() override
    {
        SpatialWorkbenchFixture::SetUp();
        editor = std::make_unique<EditorState>(
            EditorServices {bridge, scheduler, dialogs, settings, scheduler, SOLVARIN_SOURCE_ROOT});
        const Json crate = {{"uuid", "00000000000000c1"}, {"name", "Crate"}};
        const Json marker = {{"uuid", "00000000000000c3"}, {"name", "Marker"}};
        const Json camera = {{"uuid", "00000000000000c4"}, {"name", "Cam"}};
        // The answer has to be registered before refresh() asks for it. The crate is both the only
        // agent and one of the markers, so the setup later selects the separate marker.
        bridge.inspectorAnswers["spatialTaskCatalog"] = {{"info", {{"ok", true}, {"scene_uuid", "00000000000000aa"},
            {"scene_name", "Push"}, {"revision", 4}, {"agents", {crate}}, {"markers", {crate, marker}},
            {"obstacles", {crate}}, {"cameras", {camera}}}}};
        sheet = std::make_unique<SpatialTaskAuthoringModel>(*editor, *model, true);
        sheet->refresh();
        scheduler.drain();
        sheet->setMarker("00000000000000c3");
        sheet->instruction = "Push the crate.";
        model->useProject(project);
        scheduler.drain();
        editor->projectRootURL.set(project);
        editor->sceneURL.set(projectFile("Scenes/Push.sscene", "{}"));
    }
    void TearDown() override
    {
        // The sheet was built from references to the editor and the model, so it is destroyed
        // first. The last drain runs whatever they left queued.
        sheet.reset();
        model.reset();
        editor.reset();
        scheduler.drain();
    }
};

TEST_F(SpatialCustomWorldTaskTest, CreationNeedsACameraAnIdAnInstructionAndASavedScene)
{
    EXPECT_EQ(sheet->camera, "00000000000000c4") << "the only camera";
    sheet->camera.clear();
    EXPECT_FALSE(sheet->canCreate());
    sheet->camera = "00000000000000c4";
    EXPECT_TRUE(sheet->canCreate());
    struct Case {
        std::function<void()> change;
        bool ok;
    };
    // The rows sit on both sides of each limit: 3072 steps, an id of 1 to 48 characters, an
    // instruction of 4096. The padded instruction has 4099 characters in total and still passes,
    // so surrounding whitespace is not counted.
    const std::vector<Case> cases {
        {[&] { sheet->steps = 3072; }, true},
        {[&] { sheet->steps = 3073; }, false},
        {[&] { sheet->taskID = "a"; }, true},
        {[&] { sheet->taskID = std::string(48, 'a'); }, true},
        {[&] { sheet->taskID = std::string(49, 'a'); }, false},
        {[&] { sheet->taskID = ""; }, false},
        {[&] { sheet->taskID = "9a"; }, false},
        {[&] { sheet->taskID = "_a"; }, false},
        {[&] { sheet->taskID = "aB"; }, false},
        {[&] { sheet->taskID = "a b"; }, false},
        {[&] { sheet->instruction = " \n "; }, false},
        {[&] { sheet->instruction = "  " + std::string(4096, 'x') + "\n"; }, true},
        {[&] { sheet->instruction = std::string(4097, 'x'); }, false},
        {[&] { editor->sceneDirty.set(true); }, false},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        cases[i].change();
        EXPECT_EQ(sheet->canCreate(), cases[i].ok);
        // Restoring the good values after each row keeps a failing input from leaking into the
        // next one.
        sheet->steps = 600;
        sheet->taskID = "world-task";
        sheet->instruction = "Push the crate.";
        editor->sceneDirty.set(false);
    }
}

TEST_F(SpatialCustomWorldTaskTest, CreateAsksForTheBundleFolderAndHandsTheChoicesToTheModel)
{
    sheet->camera = "00000000000000c4";
    sheet->create();
    // No panel answer is queued for this first call, which the fake treats as a cancel.
    ASSERT_EQ(dialogs.savePanels.size(), 1u);
    EXPECT_EQ(dialogs.savePanels[0].proposedName, "world-task");
    EXPECT_EQ(dialogs.savePanels[0].prompt, "Create");
    EXPECT_FALSE(sheet->destination) << "a cancelled panel changes nothing";

    const fs::path bundle = temp.path() / "bundle";
    dialogs.panelAnswers = {bundle.string()};
    sheet->create();
    EXPECT_EQ(sheet->destination, bundle);
    // The model took the request; the fixture has no runtime libraries, so the launch stops at its check.
    EXPECT_EQ(model->benchmarkStatus(), SpatialToolLaunch::kMissingTools);
    EXPECT_FALSE(sheet->createdTask());
    // The folder must exist for the link to resolve to it. The sheet then answers with the path as
    // published, not with its own destination.
    fs::create_directories(bundle);
    fs::create_directory_symlink(bundle, temp.path() / "link");
    model->createdCustomTask.set(temp.path() / "link");
    EXPECT_EQ(sheet->createdTask(), temp.path() / "link") << "the same folder through a link";
    model->createdCustomTask.set(temp.path() / "other");
    EXPECT_FALSE(sheet->createdTask());
}

} // namespace
} // namespace Solvarin::Testing
