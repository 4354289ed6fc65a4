/*
 * Drives the custom task sheet with real widgets, through mouse clicks, typed keys and direct
 * changes of its state, and checks both the widgets and the state afterwards. The fixture builds
 * one workbench model on fake settings, dialogs and a scheduler that runs work only when drained.
 * A test therefore acts, settles the queues and then reads widgets by their object names. Most
 * tests construct the sheet themselves, while three reach it through the workbench window. Every
 * sheet refers to the model, so it has to be gone before the model is reset in TearDown.
 */
#include "Editor/Widgets/Kit/WidgetTestApp.h"
#include "Editor/UI/Kit/EditorModelFakes.h"

#include "Spatial/Tools/SpatialToolLaunch.h"
#include "Spatial/Workbench/SpatialWorkbenchModel.h"
#include "UI/Build/EditorTaskRunner.h"
#include "UI/State/EditorState.h"
#include "Widgets/Spatial/Tasks/SpatialCustomTaskSheet.h"
#include "Widgets/Spatial/Tasks/SpatialTaskAuthoringSheet.h"
#include "Widgets/Spatial/Workbench/SpatialWorkbenchWindow.h"

#include "Support/TempFolder.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace Solvarin::Testing {
namespace {

// Members are destroyed in reverse order, so the model goes before the temporary folder and the
// fakes it was built on, even when a test leaves early.
struct SpatialCustomTaskSheetWidgetTest : ::testing::Test {
    ModelFixture f;
    TempFolder temp;
    std::unique_ptr<SpatialWorkbenchModel> model;

    // The application object comes first because Qt widgets cannot be built without one. The tool
    // root is the source tree, so the bundled examples are found there, while the tool state goes
    // to the temporary folder and leaves the source tree alone.
    void SetUp() override
    {
        widgetTestApp();
        f.make();
        model = std::make_unique<SpatialWorkbenchModel>(f.scheduler, f.settings,
            std::make_unique<EditorTaskRunner>(f.scheduler, fs::path(SOLVARIN_SOURCE_ROOT) / "scripts/editor_task_host.py"),
            SpatialToolRoots {temp.path() / "State", SOLVARIN_SOURCE_ROOT, std::nullopt}, &f.dialogs);
    }
    // Settles while the model still exists, so queued work that refers to it can finish. The
    // second drain takes up whatever is still queued once the model is gone.
    void TearDown() override
    {
        settle();
        model.reset();
        f.scheduler.drain();
    }
    // Alternates the two queues, since a scheduler job can post a Qt event and a Qt event can
    // queue another job. The four rounds are a fixed bound and do not wait for a process to end.
    void settle()
    {
        for (int i = 0; i < 4; ++i) {
            f.scheduler.drain();
            QApplication::processEvents();
        }
    }
    // The sheet reads the model as it stands now, so a test that wants a bundle preselected sets
    // createdCustomTask before calling this. The caller owns the sheet and must let it go before
    // TearDown.
    std::unique_ptr<SpatialCustomTaskSheet> open()
    {
        auto sheet = std::make_unique<SpatialCustomTaskSheet>(*model, f.settings, f.scheduler, f.dialogs);
        sheet->show();
        settle();
        return sheet;
    }
    // Searches the whole widget tree below the sheet. ASSERT_NE cannot be used in a function that
    // returns a value, so a missing widget is reported with its name and null is still returned.
    template <class T>
    static T* child(QWidget& sheet, const char* name)
    {
        T* widget = sheet.findChild<T*>(name);
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
};

// Checks the state of a fresh sheet with no bundle chosen, then the upper limit of the model list.
TEST_F(SpatialCustomTaskSheetWidgetTest, OpensInRunTasksWithTheSandboxCaptionAndStopsAddingAtSixteen)
{
    auto sheet = open();
    EXPECT_TRUE(child<QPushButton>(*sheet, "mode:Run Tasks")->isChecked());
    EXPECT_FALSE(child<QPushButton>(*sheet, "mode:Playtest")->isChecked());
    EXPECT_EQ(child<QLabel>(*sheet, "runCaption")->text().toStdString(),
        "Run and Verify execute the selected bundle’s Python code in a sandbox without network.");
    EXPECT_EQ(child<QLabel>(*sheet, "bundleName")->text(), "Task or suite");
    EXPECT_FALSE(child<QPushButton>(*sheet, "runButton")->isEnabled());
    // With a single model card its remove button is off, which keeps the list from becoming empty.
    EXPECT_FALSE(child<QWidget>(*sheet, "modelCard:0")->findChild<QWidget*>("removeModel")->isEnabled());
    auto* add = child<QPushButton>(*sheet, "addModel");
    // The sheet starts with one card, so fifteen clicks make sixteen. Cards count from 0, which
    // makes modelCard:15 the last one.
    for (int i = 0; i < 15; ++i)
        QTest::mouseClick(add, Qt::LeftButton);
    settle();
    EXPECT_NE(sheet->findChild<QWidget*>("modelCard:15"), nullptr);
    EXPECT_FALSE(add->isEnabled());
    EXPECT_EQ(sheet->state().controllers.size(), 16u);

    const QImage picture = sheet->grab().toImage();
    // A grabbed picture is measured in device pixels, so this size equals the sheet's own size
    // only at a device pixel ratio of 1.
    EXPECT_EQ(picture.size(), QSize(740, 570));
    picture.save(QString::fromStdString((temp.path() / "custom-task-sheet.png").string()));
}

// Runs the sheet against four tool roots that differ only in which example files exist. The button
// itself has to disappear when there is nothing to offer.
TEST_F(SpatialCustomTaskSheetWidgetTest, TheExamplesMenuOffersOnlyTheExamplesThatExist)
{
    using Titles = QStringList;
    // The menu is not popped up here, so the signal Qt sends before showing a menu is emitted by
    // hand. A menu that fills itself on that signal is then up to date when its actions are read.
    auto titles = [](QMenu* menu) {
        emit menu->aboutToShow();
        Titles shown;
        for (QAction* action : menu->actions())
            shown << action->text();
        return shown;
    };
    // The label doubles as the folder name of the case, so each must be unique or one case would
    // see the files of another.
    struct Case {
        const char* what;
        bool delivery, dispatch;
        Titles menu;
    };
    const Case cases[] = {
        {"both", true, true, {"Delivery Suite", "Dispatch"}},
        {"only Delivery", true, false, {"Delivery Suite"}},
        {"only Dispatch", false, true, {"Dispatch"}},
        {"neither", false, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path root = temp.path() / c.what;
        const fs::path examples = root / SpatialToolLaunch::kToolFolder / "examples";
        // An empty JSON object is enough, because the menu entry depends on the file being there
        // and not on a usable suite.
        if (c.delivery)
            writeFile((examples / "delivery/suite.json").string(), "{}");
        if (c.dispatch)
            writeFile((examples / "dispatch/task.json").string(), "{}");
        // The tool root is handed over at construction, so each case needs its own model. It is
        // declared before the sheet and therefore outlives it.
        SpatialWorkbenchModel examplesModel(f.scheduler, f.settings,
            std::make_unique<EditorTaskRunner>(f.scheduler, fs::path(SOLVARIN_SOURCE_ROOT) / "scripts/editor_task_host.py"),
            SpatialToolRoots {temp.path() / "State", root, std::nullopt}, &f.dialogs);
        SpatialCustomTaskSheet sheet(examplesModel, f.settings, f.scheduler, f.dialogs);
        sheet.show();
        settle();
        auto* button = child<QToolButton>(sheet, "examples");
        // isVisibleTo asks whether the button would show if the sheet did, so the answer does not
        // depend on the sheet being on screen.
        EXPECT_EQ(button->isVisibleTo(&sheet), c.delivery || c.dispatch);
        EXPECT_EQ(titles(button->menu()), c.menu);
        // Dispatch is the last entry both alone and after Delivery Suite, so back() finds it in
        // either case.
        if (c.dispatch) {
            EXPECT_EQ(titles(button->menu()->actions().back()->menu()),
                (Titles {"Single Task…", "Development Suite…", "Evaluation Suite…"}));
        }
    }
}

// Uses both bundled examples: delivery is a suite and gets the resume hint, dispatch is a single
// task and must not.
TEST_F(SpatialCustomTaskSheetWidgetTest, ASuiteShowsHowToResumeBelowItsPartition)
{
    auto sheet = open();
    const fs::path examples = fs::path(SOLVARIN_SOURCE_ROOT) / SpatialToolLaunch::kToolFolder / "examples";
    auto* caption = child<QLabel>(*sheet, "resumeCaption");
    for (const auto& [bundle, suite] : {std::pair {examples / "delivery", true}, std::pair {examples / "dispatch", false}}) {
        SCOPED_TRACE(bundle.string());
        // Changing the state directly does not go through a widget, so refresh is called by hand
        // to bring the labels in line before they are read.
        sheet->state().setBundle(bundle);
        sheet->refresh();
        EXPECT_EQ(caption->isVisibleTo(sheet.get()), suite);
    }
    sheet->state().setBundle(examples / "delivery");
    sheet->refresh();
    EXPECT_EQ(caption->text().toStdString(),
        "To resume an interrupted suite, run it again with the same settings and output folder.");
    auto* partition = child<QComboBox>(*sheet, "partition");
    // Both positions are mapped to the sheet, as the widgets may have different parents. With the
    // partition's bottom edge at 200, a caption top of 200 passes and 199 fails, so the caption
    // may touch the box but not overlap it.
    EXPECT_GT(caption->mapTo(sheet.get(), QPoint(0, 0)).y(),
        partition->mapTo(sheet.get(), QPoint(0, partition->height())).y() - 1);
}

// Opens two sheets one after the other over the same model and settings. The first is destroyed at
// the end of the inner block, so whatever the second shows must have been kept outside the sheet.
TEST_F(SpatialCustomTaskSheetWidgetTest, ClosingWipesTokensAndOnlyTheHDReplaySwitchSurvives)
{
    const fs::path bundle = fs::path(SOLVARIN_SOURCE_ROOT) / "tools/DadevudOzuru/examples/dispatch";
    // Set before the sheet opens, which then starts with this bundle as its selection.
    model->createdCustomTask.set(bundle);
    {
        auto sheet = open();
        EXPECT_EQ(child<QLabel>(*sheet, "bundleName")->text(), "dispatch");
        EXPECT_TRUE(child<QPushButton>(*sheet, "validateTask")->isVisibleTo(sheet.get()));
        auto* token = child<QWidget>(*sheet, "modelCard:0")->findChild<QLineEdit*>("token");
        ASSERT_NE(token, nullptr);
        QTest::keyClicks(token, "sk-secret");
        auto* modelID = child<QWidget>(*sheet, "modelCard:0")->findChild<QLineEdit*>("modelID");
        QTest::keyClicks(modelID, "gpt-test");
        settle();
        EXPECT_EQ(sheet->state().controllers[0].token, "sk-secret");
        // Run was off in an empty sheet. With a bundle, a token and a model ID in place it is on.
        EXPECT_TRUE(child<QPushButton>(*sheet, "runButton")->isEnabled());
        EXPECT_EQ(child<QPushButton>(*sheet, "runButton")->text().toStdString(), "Run Pilot…");
        // A click lands on the box only over its indicator and label; click() is the user's toggle.
        child<QCheckBox>(*sheet, "autoExportHD")->click();
        // Leaves the sheet in another mode on purpose, so that the second sheet shows whether the
        // mode is remembered.
        QTest::mouseClick(child<QPushButton>(*sheet, "mode:Compare Runs"), Qt::LeftButton);
        settle();
        EXPECT_EQ(sheet->state().mode, SpatialCustomTaskSheetState::Mode::compare);
        EXPECT_TRUE(child<QWidget>(*sheet, "comparisonForm")->isVisibleTo(sheet.get()));
        QTest::mouseClick(child<QPushButton>(*sheet, "doneButton"), Qt::LeftButton);
        settle();
        // Done closes the sheet but the unique_ptr still owns it, so its state can be read. The
        // token is gone while the model ID next to it stays, so the wipe is limited to the secret.
        EXPECT_EQ(sheet->state().controllers[0].token, "");
        EXPECT_EQ(sheet->state().controllers[0].modelID, "gpt-test");
    }
    auto again = open();
    // The switch was turned on in the first sheet and is still on, while the mode is back to Run
    // Tasks and the token field is empty.
    EXPECT_TRUE(child<QCheckBox>(*again, "autoExportHD")->isChecked());
    EXPECT_TRUE(child<QPushButton>(*again, "mode:Run Tasks")->isChecked());
    EXPECT_EQ(child<QWidget>(*again, "modelCard:0")->findChild<QLineEdit*>("token")->text(), "");
}

// Checks that a readable task.json is not enough: the bundle counts as a task only when its
// contract is complete.
TEST_F(SpatialCustomTaskSheetWidgetTest, ATaskJsonThatIsNoContractGivesNoSeedsAndNoPilot)
{
    // Seeds alone are no action contract: no actions, no step budget.
    const fs::path bundle = temp.path() / "Seeds Only";
    writeFile((bundle / "task.json").string(), R"({"id": "t", "seeds": [1, 2]})");
    model->createdCustomTask.set(bundle);
    auto sheet = open();
    auto* card = child<QWidget>(*sheet, "modelCard:0");
    QTest::keyClicks(card->findChild<QLineEdit*>("token"), "sk-secret");
    QTest::keyClicks(card->findChild<QLineEdit*>("modelID"), "gpt-test");
    settle();
    // Asserted so that the disabled Run button below cannot be put down to a missing token or
    // model ID. The bundle is what holds it back.
    ASSERT_TRUE(sheet->state().controllers[0].isReady());
    // The file does list seeds 1 and 2, yet none are offered, because they are taken only from a
    // valid contract.
    EXPECT_TRUE(sheet->state().taskSeeds().empty());
    EXPECT_FALSE(child<QWidget>(*sheet, "runScope")->isVisibleTo(sheet.get()));
    auto* run = child<QPushButton>(*sheet, "runButton");
    EXPECT_EQ(run->text().toStdString(), "Run Pilot…");
    // The label keeps naming the pilot although it cannot be started, so the text alone does not
    // tell whether a run is possible.
    EXPECT_FALSE(run->isEnabled());
}

// Puts a finished model check straight into the model, so no endpoint is contacted, and checks how
// the rows are worded.
TEST_F(SpatialCustomTaskSheetWidgetTest, ModelCheckRowsAreNamedByPositionAndTimedToOneDigit)
{
    auto sheet = open();
    // The surrounding blanks and the line break must not reach the row, which is expected to show
    // plain gpt-test.
    sheet->state().controllers[0].modelID = "  gpt-test \n";
    // The first result has an action and a duration but no error, the second only an error. Both
    // kinds of row are covered by one probe.
    model->customModelProbe.set(SpatialCustomModelProbe {1, "dispatch", "1", "{}",
        {{"model-1", std::string("{\"action\":\"deliver\"}"), 12.34, std::nullopt},
            {"model-2", std::nullopt, std::nullopt, std::string("the model endpoint answered HTTP 503")}}});
    settle();
    ASSERT_TRUE(child<QWidget>(*sheet, "modelCheckResults")->isVisibleTo(sheet.get()));
    EXPECT_EQ(child<QLabel>(*sheet, "modelCheckTitle")->text().toStdString(), "dispatch · Seed 1 · {}");
    const std::string first = child<QLabel>(*sheet, "modelCheck:model-1")->text().toStdString();
    // The duration is formatted with the user's locale, so 12.34 is expected as 12.3 or as 12,3.
    // The test builds the number the same way instead of fixing the separator, and looks for the
    // text anywhere in the label.
    EXPECT_NE(first.find("gpt-test\nAccepted {\"action\":\"deliver\"} · " + QLocale().toString(12.34, 'f', 1).toStdString() + " ms"),
        std::string::npos) << first;
    // A result past the model list is named by its id.
    const std::string second = child<QLabel>(*sheet, "modelCheck:model-2")->text().toStdString();
    EXPECT_NE(second.find("model-2\nthe model endpoint answered HTTP 503"), std::string::npos) << second;
    // A change of the selection drops the shown check.
    QTest::mouseClick(child<QPushButton>(*sheet, "addModel"), Qt::LeftButton);
    settle();
    EXPECT_FALSE(model->customModelProbe());
    EXPECT_FALSE(child<QWidget>(*sheet, "modelCheckResults")->isVisibleTo(sheet.get()));
}

// Covers the way in from the window's menu and the way out. After Done the window must report no
// sheet, or it would go on treating the closed one as current.
TEST_F(SpatialCustomTaskSheetWidgetTest, TheBenchmarkMenuOpensTheSheet)
{
    SpatialWorkbenchWindow window(*model, *f.editor);
    window.show();
    settle();
    // Triggers the action directly, without popping up a menu. The sheet is looked up only after
    // settling.
    window.trigger(SpatialMenuItem::Action::CustomTasks);
    settle();
    auto* sheet = dynamic_cast<SpatialCustomTaskSheet*>(window.sheet());
    ASSERT_NE(sheet, nullptr);
    QTest::mouseClick(sheet->findChild<QPushButton*>("doneButton"), Qt::LeftButton);
    settle();
    EXPECT_EQ(window.sheet(), nullptr);
}

// The project folder itself holds a task.json, so the sheet is expected to open with the project
// as its bundle.
TEST_F(SpatialCustomTaskSheetWidgetTest, RunAgentsOpensTheSheetOnTheProjectsTask)
{
    const fs::path project = temp.path() / "Project";
    writeFile((project / "task.json").string(), R"({"id": "t", "seeds": [1]})");
    writeFile((project / "Project.sproj").string(), "{}");
    model->useProject(project);
    SpatialWorkbenchWindow window(*model, *f.editor);
    window.show();
    settle();
    auto* runAgents = window.findChild<QPushButton*>("runAgents");
    ASSERT_NE(runAgents, nullptr);
    // Asserted before the click, because a mouse click on a hidden or disabled button does nothing
    // and the failure would show up only later as a missing sheet.
    ASSERT_TRUE(runAgents->isVisibleTo(&window));
    ASSERT_TRUE(runAgents->isEnabled());
    QTest::mouseClick(runAgents, Qt::LeftButton);
    settle();
    auto* sheet = dynamic_cast<SpatialCustomTaskSheet*>(window.sheet());
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->state().bundle, project);
    // The status still asks for a choice although the bundle is already filled in, so opening the
    // sheet has not started a run.
    EXPECT_EQ(model->benchmarkStatus(), "Choose a task or a suite to compare controllers.");
    QTest::mouseClick(sheet->findChild<QPushButton*>("doneButton"), Qt::LeftButton);
    settle();
}

// Follows the hand-over between two sheets of one window: the authoring sheet closes and the
// custom task sheet takes its place with the new bundle.
TEST_F(SpatialCustomTaskSheetWidgetTest, OpenCustomTasksAfterCreatingFromWorldOpensTheSheet)
{
    SpatialWorkbenchWindow window(*model, *f.editor);
    window.show();
    settle();
    // Sets the flag in the view state and not a widget. The refresh is what turns the flag into a
    // sheet.
    window.viewState().showCustomTaskAuthoring = true;
    window.refresh();
    settle();
    auto* authoring = dynamic_cast<SpatialTaskAuthoringSheet*>(window.sheet());
    ASSERT_NE(authoring, nullptr);
    // The bundle the sheet asked for has been created and verified.
    const fs::path bundle = fs::path(SOLVARIN_SOURCE_ROOT) / "tools/DadevudOzuru/examples/dispatch";
    // Destination and created bundle get the same path, which puts the sheet in the position it
    // has after a successful creation without running a tool.
    authoring->state().destination = bundle;
    model->createdCustomTask.set(bundle);
    settle();
    auto* open = authoring->findChild<QPushButton*>("openCustomTasks");
    ASSERT_NE(open, nullptr);
    ASSERT_TRUE(open->isVisibleTo(authoring));
    // After this click the authoring sheet is replaced, so neither its pointer nor the button's is
    // used again.
    QTest::mouseClick(open, Qt::LeftButton);
    settle();
    auto* sheet = dynamic_cast<SpatialCustomTaskSheet*>(window.sheet());
    ASSERT_NE(sheet, nullptr) << "the custom task sheet follows at once";
    EXPECT_EQ(sheet->state().bundle, bundle) << "the created bundle is chosen";
}

// Uses one menu throughout and reads it before and after a report is recorded, so the entries must
// follow the model and not be fixed when the sheet opens.
TEST_F(SpatialCustomTaskSheetWidgetTest, TheDeliveryMenuRefusesOtherRunsInItsAlertAndListsRecentReports)
{
    auto sheet = open();
    auto* button = child<QPushButton>(*sheet, "deliveryReports");
    EXPECT_TRUE(button->isEnabled());
    auto* menu = button->menu();
    ASSERT_NE(menu, nullptr);
    // Separators are written as a dash, so the expected lists also fix where the groups are
    // divided.
    auto titles = [&] {
        emit menu->aboutToShow();
        QStringList shown;
        for (QAction* action : menu->actions())
            shown << (action->isSeparator() ? QString("-") : action->text());
        return shown;
    };
    EXPECT_EQ(titles(), (QStringList {"Create from Saved Run…", "Verify Saved Report…"}));

    // The bundled Delivery suite opens from the Examples menu in its Development partition.
    const auto examples = child<QToolButton>(*sheet, "examples")->menu()->actions();
    ASSERT_FALSE(examples.isEmpty());
    EXPECT_EQ(examples[0]->text(), "Delivery Suite");
    // Starts from the other partition, so the Development value checked below can come only from
    // the menu entry.
    sheet->state().partition = SpatialCustomTaskPartition::evaluation;
    examples[0]->trigger();
    settle();
    EXPECT_EQ(sheet->state().bundle, fs::path(SOLVARIN_SOURCE_ROOT) / "tools/DadevudOzuru/examples/delivery");
    EXPECT_EQ(sheet->state().partition, SpatialCustomTaskPartition::development);
    EXPECT_TRUE(sheet->state().suiteSelected());

    // A task run is no Delivery run: the alert shows the text and dismissing it clears the error.
    f.dialogs.panelAnswers = {(fs::path(SOLVARIN_SOURCE_ROOT) / "tools/DadevudOzuru/examples/dispatch").string()};
    // The answer is queued before the trigger, as the fake dialog needs it when the action asks
    // for a folder.
    menu->actions()[0]->trigger();
    settle();
    ASSERT_EQ(f.dialogs.alerts.size(), 1u);
    EXPECT_EQ(f.dialogs.alerts[0].message, "Choose a Delivery Suite Run");
    EXPECT_EQ(f.dialogs.alerts[0].informativeText,
        "Choose a completed Delivery suite archive. It contains suite.json, report.json, and cases.");
    // The alert has been dismissed by now. The error must be cleared and the refused folder must
    // not be kept as the latest archive.
    EXPECT_FALSE(sheet->state().deliveryArchiveError);
    EXPECT_FALSE(sheet->state().latestDeliveryArchive);

    model->recordDeliveryReport({temp.path() / "run", temp.path() / "report", 0});
    // titles() sends the signal again, which brings in the recorded report. One report adds a
    // separator and two entries to the two fixed ones.
    EXPECT_EQ(titles(), (QStringList {"Create from Saved Run…", "Verify Saved Report…", "-", "Open Latest Paired Report",
                            "Recent Reports"}));
    QMenu* recent = menu->actions().back()->menu();
    ASSERT_NE(recent, nullptr);
    ASSERT_EQ(recent->actions().size(), 1);
    // Only the start is compared: the folder name and the divider. What follows is left open.
    EXPECT_TRUE(recent->actions()[0]->text().startsWith("report · "));
}

// Offers two archives that differ in folder name and partition, first the refused one and then the
// accepted one, so the second choice also has to clear the error left by the first.
TEST_F(SpatialCustomTaskSheetWidgetTest, TheDatasetPageTakesOnlyADevelopmentRun)
{
    // Writes a minimal run archive and returns its path as text, the form the fake panel takes.
    // One controller names a model and the other has no provider, which gives the two kinds of
    // label checked later.
    auto run = [&](const std::string& name, const std::string& partition) {
        const fs::path folder = temp.path() / name;
        writeFile((folder / "manifest.json").string(), "{}");
        writeFile((folder / "suite.json").string(), "{}");
        writeFile((folder / "report.json").string(),
            R"({"suite": "delivery", "partition": ")" + partition
                + R"(", "controllers": [{"id": "model-1", "provider": {"model_id": "fake-1"}}, {"id": "shortcut"}]})");
        return folder.string();
    };
    auto sheet = open();
    QTest::mouseClick(child<QPushButton>(*sheet, "mode:Export Dataset"), Qt::LeftButton);
    settle();
    EXPECT_TRUE(child<QWidget>(*sheet, "datasetPage")->isVisibleTo(sheet.get()));
    auto* exportButton = child<QPushButton>(*sheet, "exportTrainingData");
    auto* error = child<QLabel>(*sheet, "archiveError");
    EXPECT_FALSE(exportButton->isEnabled());
    EXPECT_FALSE(error->isVisibleTo(sheet.get()));

    f.dialogs.panelAnswers = {run("eval", "evaluation")};
    QTest::mouseClick(child<QPushButton>(*sheet, "chooseDevelopmentRun"), Qt::LeftButton);
    settle();
    EXPECT_EQ(f.dialogs.openPanels.back().prompt, "Choose Development Run Archive");
    EXPECT_TRUE(error->isVisibleTo(sheet.get()));
    EXPECT_EQ(error->text(), "Choose a Development archive to export training data.");
    EXPECT_FALSE(exportButton->isEnabled());

    f.dialogs.panelAnswers = {run("dev", "development")};
    QTest::mouseClick(child<QPushButton>(*sheet, "chooseDevelopmentRun"), Qt::LeftButton);
    settle();
    EXPECT_FALSE(error->isVisibleTo(sheet.get()));
    EXPECT_TRUE(exportButton->isEnabled());
    // The summary joins the folder name, the suite and the partition, the last with a capital
    // although the report writes it in lower case.
    EXPECT_EQ(child<QLabel>(*sheet, "datasetRunSummary")->text(), "dev · delivery · Development");
    auto* controller = child<QComboBox>(*sheet, "datasetController");
    QStringList items;
    for (int i = 0; i < controller->count(); ++i)
        items << controller->itemText(i);
    EXPECT_EQ(items, (QStringList {"All Controllers", "model-1 · fake-1", "shortcut"}));
    // Entry 0 stands for all controllers, so index 2 is the second controller of the report.
    controller->setCurrentIndex(2);
    child<QCheckBox>(*sheet, "successOnly")->click();
    settle();
    EXPECT_TRUE(sheet->state().successOnly);
    // The selection must outlast the refresh caused by the check box. A list that is refilled
    // without restoring its index would fall back to All Controllers.
    EXPECT_EQ(controller->currentText(), "shortcut");

    const QImage picture = sheet->grab().toImage();
    picture.save(QString::fromStdString((temp.path() / "dataset-page.png").string()));
    // A cancelled save panel starts nothing.
    QTest::mouseClick(exportButton, Qt::LeftButton);
    settle();
    // No answer was queued for the save panel, so it counts as cancelled. The proposed name is
    // built from the suite's name, and no benchmark may be in progress afterwards.
    EXPECT_EQ(f.dialogs.savePanels.back().proposedName, "delivery Dataset");
    EXPECT_FALSE(model->benchmarkInProgress());
}

} // namespace
} // namespace Solvarin::Testing
