/*
 * Operates two forms of the custom task sheet, lighting variants and run comparison, with mouse
 * clicks and typed text. The fixture writes small task bundles and run archives to a temporary
 * folder, and queued panel answers make the sheet choose them. After each step the test settles
 * and checks what the form offers and whether its main button is enabled. The tests stop short of
 * clicking that button, so they cover the checks before a tool starts and not the tool itself.
 */
#include "Editor/Widgets/Kit/WidgetTestApp.h"
#include "Editor/UI/Kit/EditorModelFakes.h"

#include "Spatial/Workbench/SpatialWorkbenchModel.h"
#include "UI/Build/EditorTaskRunner.h"
#include "Widgets/Spatial/Tasks/SpatialCustomTaskSheet.h"

#include "Support/TempFolder.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace fs = std::filesystem;

namespace Solvarin::Testing {
namespace {

using Mode = SpatialCustomTaskSheetState::Mode;
using json = nlohmann::json;

// The model is built on the scheduler, settings and dialogs of the first member, so it must be
// destroyed before them. TearDown does this explicitly, and the declaration order would do the
// same.
struct SpatialCustomTaskModeFormsTest : ::testing::Test {
    ModelFixture f;
    TempFolder temp;
    std::unique_ptr<SpatialWorkbenchModel> model;

    void SetUp() override
    {
        widgetTestApp();
        f.make();
        model = std::make_unique<SpatialWorkbenchModel>(f.scheduler, f.settings,
            std::make_unique<EditorTaskRunner>(f.scheduler, fs::path(SOLVARIN_SOURCE_ROOT) / "scripts/editor_task_host.py"),
            SpatialToolRoots {temp.path() / "State", SOLVARIN_SOURCE_ROOT, std::nullopt}, &f.dialogs);
    }
    // Pending work is run while the model is alive, and the second drain clears what remains on
    // the scheduler after it is gone.
    void TearDown() override
    {
        settle();
        model.reset();
        f.scheduler.drain();
    }
    void settle()
    {
        for (int i = 0; i < 4; ++i) {
            f.scheduler.drain();
            QApplication::processEvents();
        }
    }
    template <class T>
    static T* child(QWidget& sheet, const char* name)
    {
        T* widget = sheet.findChild<T*>(name);
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    /// A World task whose saved scene has a lit "Key", an unlit "Fill" and a lit light without a name.
    fs::path worldTask()
    {
        const fs::path bundle = temp.path() / "World Task";
        // The first of the two seeds, 4, is the one the form selects at the start.
        writeFile((bundle / "task.json").string(),
            R"({"id": "w", "seeds": [4, 9], "max_steps": 8, "actions": {"wait": {"description": "Wait", "parameters": {}}}})");
        writeFile((bundle / "world.json").string(), R"({"scene": "Scenes/World.sscene"})");
        // Of the three lights only two can be offered: "Fill" has intensity 0 and counts as unlit,
        // and the third has no name, so its uuid "Z9" stands in as the label.
        json scene {{"entities",
            {{{"uuid", "b2"}, {"name", "Key"}, {"components", {{"Light", {{"intensity", 3.0}}}}}},
                {{"uuid", "a1"}, {"name", "Fill"}, {"components", {{"Light", {{"intensity", 0}}}}}},
                {{"uuid", "Z9"}, {"components", {{"Light", {{"intensity", 0.5}}}}}}}}};
        writeFile((bundle / "Project/Scenes/World.sscene").string(), scene.dump());
        return bundle;
    }
    // The suite flag decides both the key in the report and the JSON written beside it, so the two
    // agree on the kind of archive. The controllers are the same for both kinds, and only the
    // second has a model id, which gives the entry "model-1 · fake-1".
    fs::path archive(const std::string& name, bool suite)
    {
        const fs::path folder = temp.path() / name;
        writeFile((folder / "manifest.json").string(), "{}");
        json report {{"controllers", {{{"id", "reference"}}, {{"id", "model-1"}, {"provider", {{"model_id", "fake-1"}}}}}},
            {"partition", "development"}};
        if (suite) {
            report["suite"] = "s";
            writeFile((folder / "suite.json").string(), "{}");
        } else {
            report["task"] = "t";
            writeFile((folder / "task/task.json").string(), "{}");
        }
        writeFile((folder / "report.json").string(), report.dump());
        return folder;
    }
};

// Starts with a usable task, tries multipliers around the limit, then swaps in a folder of the
// wrong kind.
TEST_F(SpatialCustomTaskModeFormsTest, LightingVariantsOffersTheLitLightsAndGuardsGenerate)
{
    // Set before the sheet is built, so the form opens with this task and no panel is needed.
    model->createdCustomTask.set(worldTask());
    SpatialCustomTaskSheet sheet(*model, f.settings, f.scheduler, f.dialogs);
    sheet.show();
    settle();
    QTest::mouseClick(child<QPushButton>(sheet, "mode:Lighting Variants"), Qt::LeftButton);
    settle();
    ASSERT_TRUE(child<QWidget>(sheet, "lightingForm")->isVisible());
    EXPECT_EQ(child<QLabel>(sheet, "lightingTask")->text(), "World Task");
    auto* light = child<QComboBox>(sheet, "light");
    ASSERT_EQ(light->count(), 2);
    EXPECT_EQ(light->itemText(0), "Key");
    EXPECT_EQ(light->itemText(1), "Z9");
    EXPECT_EQ(child<QComboBox>(sheet, "physicsSeed")->currentText(), "4");
    auto* generate = child<QPushButton>(sheet, "generateSuite");
    EXPECT_TRUE(generate->isEnabled());

    // The upper bound is inclusive: 16 enables the button and 16.5 does not. The valid value sits
    // between two invalid ones, so the button has to switch on and off again.
    auto* maximum = child<QLineEdit>(sheet, "maximumMultiplier");
    // Typed in the user's locale; text that is no number fails the bounds.
    for (const auto& [text, enabled] : std::vector<std::pair<QString, bool>> {
             {QLocale().toString(16.5), false}, {QLocale().toString(16), true}, {"x", false}}) {
        SCOPED_TRACE(text.toStdString());
        maximum->setFocus();
        maximum->clear();
        // Key clicks go through the field's normal editing path, including any input checks, which
        // setText() would skip in part.
        QTest::keyClicks(maximum, text);
        settle();
        EXPECT_EQ(generate->isEnabled(), enabled);
    }

    // A suite is no World task: the status replaces the controls.
    writeFile((temp.path() / "suite/suite.json").string(), R"({"cases": []})");
    // This folder has a suite.json but none of the World task's JSON, so the light list must give
    // way to the status text.
    f.dialogs.panelAnswers = {(temp.path() / "suite").string()};
    QTest::mouseClick(child<QPushButton>(sheet, "chooseWorldTask"), Qt::LeftButton);
    settle();
    EXPECT_EQ(child<QLabel>(sheet, "lightingStatus")->text(), "Choose a task exported with Create Custom Task from World.");
    EXPECT_FALSE(light->isVisibleTo(&sheet));
}

// Pairs a task run with a suite run, which cannot be compared, then replaces one side to make the
// pair valid.
TEST_F(SpatialCustomTaskModeFormsTest, CompareRunsShowsBothRowsAndTheKindMessage)
{
    SpatialCustomTaskSheet sheet(*model, f.settings, f.scheduler, f.dialogs);
    sheet.show();
    settle();
    QTest::mouseClick(child<QPushButton>(sheet, "mode:Compare Runs"), Qt::LeftButton);
    settle();
    auto* compare = child<QPushButton>(sheet, "compareRuns");
    EXPECT_FALSE(compare->isEnabled());
    // Answers are used in order, so the baseline gets the task run and the candidate the suite
    // run. Swapping them would leave two different kinds after the later replacement as well.
    f.dialogs.panelAnswers = {archive("Task Run", false).string(), archive("Suite Run", true).string()};
    QTest::mouseClick(child<QPushButton>(sheet, "chooseBaseline"), Qt::LeftButton);
    QTest::mouseClick(child<QPushButton>(sheet, "chooseCandidate"), Qt::LeftButton);
    settle();
    auto* controllers = child<QComboBox>(sheet, "candidateController");
    ASSERT_EQ(controllers->count(), 2);
    EXPECT_EQ(controllers->itemText(1), "model-1 · fake-1");
    EXPECT_EQ(child<QLabel>(sheet, "comparisonMessage")->text().toStdString(), SpatialCustomTaskSheetState::kKindMismatch);
    EXPECT_FALSE(compare->isEnabled());
    EXPECT_FALSE(child<QWidget>(sheet, "firstDifference")->isVisibleTo(&sheet));
    ASSERT_EQ(f.dialogs.openPanels.size(), 2u);
    EXPECT_EQ(f.dialogs.openPanels[0].prompt, "Choose Baseline Archive");

    // Only the candidate is chosen again. The baseline keeps its task run, so both sides are now
    // of one kind, the message goes away and the button is enabled.
    f.dialogs.panelAnswers = {archive("Other Task Run", false).string()};
    QTest::mouseClick(child<QPushButton>(sheet, "chooseCandidate"), Qt::LeftButton);
    settle();
    EXPECT_FALSE(child<QLabel>(sheet, "comparisonMessage")->isVisibleTo(&sheet));
    EXPECT_TRUE(compare->isEnabled());
    EXPECT_EQ(compare->text(), "Verify and Compare…");
}

} // namespace
} // namespace Solvarin::Testing
