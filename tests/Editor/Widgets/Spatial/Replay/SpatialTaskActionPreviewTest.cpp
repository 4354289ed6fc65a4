#include "Editor/UI/Kit/EditorModelFakes.h"
#include "Editor/Widgets/Kit/WidgetTestApp.h"

#include "Spatial/Tools/SpatialToolLaunch.h"
#include "Spatial/Workbench/SpatialWorkbenchModel.h"
#include "UI/Build/EditorTaskRunner.h"
#include "Widgets/Spatial/Tasks/SpatialCustomTaskSheet.h"
#include "Widgets/Spatial/SpatialSheetParts.h"
#include "Widgets/Spatial/Replay/SpatialTaskActionPreview.h"

#include "Support/TempFolder.h"

#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QThreadPool>
#include <QToolButton>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace fs = std::filesystem;

namespace Solvarin::Testing {
namespace {

using json = nlohmann::json;

/// Stands in for the custom-task tool: plays every requested action as one step whose frame is the
/// bundle's "frame.png", named by its index.
constexpr const char* kPreviewStandIn = R"(import json, os, shutil, sys
a = sys.argv
output, sequence, bundle = a[a.index("--output") + 1], a[a.index("--sequence") + 1], a[a.index("--validate") + 1]
os.mkdir(output)
with open(sequence, encoding="utf-8") as stream:
    actions = json.load(stream)
steps = [{"data": {"t": 0}}]
for i, action in enumerate(actions):
    shutil.copy(os.path.join(bundle, "frame.png"), os.path.join(output, "%03d.png" % (i + 1)))
    steps.append({"data": {"t": i + 1}, "image": "%03d.png" % (i + 1), "feedback": {"reward": 0.5, "reason": "moved"}})
report = {"version": 1, "seed": a[a.index("--seed") + 1], "actions": actions, "steps": steps, "outcome": "goal_reached",
          "reward": 0.5 * len(actions)}
with open(os.path.join(output, "report.json"), "w", encoding="utf-8") as stream:
    json.dump(report, stream)
)";

// A small contract that reaches its limits quickly: two steps at most, one action without
// parameters and one with an integer from 0 to 5. Lists whose entries are pairs starting with a
// string become JSON objects, while {9, 3} stays an array. An empty brace pair would become null,
// so the missing parameters are written as json::object().
const json kPreviewContract = {{"id", "t"}, {"seeds", {9, 3}}, {"max_steps", 2},
    {"actions",
        {{"wait", {{"description", "Wait a tick."}, {"parameters", json::object()}}},
            {"push", {{"description", "Push the crate."},
                         {"parameters", {{"force", {{"type", "integer"}, {"min", 0}, {"max", 5}}}}}}}}}};

struct SpatialTaskActionPreviewWidgetTest : ::testing::Test {
    ModelFixture f;
    TempFolder temp;
    fs::path root;
    std::unique_ptr<SpatialWorkbenchModel> model;

    void SetUp() override
    {
        widgetTestApp();
        f.make();
        root = temp.path() / "root";
        writeFile((root / SpatialToolLaunch::kToolFolder / "spatial_custom_task.py").string(), kPreviewStandIn);
        writeFile((root / ".solvarin-local/SVDK-Sim/lib/libSolvarinSpatial.so").string(), "");
        model = std::make_unique<SpatialWorkbenchModel>(f.scheduler, f.settings,
            std::make_unique<EditorTaskRunner>(f.scheduler, fs::path(SOLVARIN_SOURCE_ROOT) / "scripts/editor_task_host.py"),
            SpatialToolRoots {temp.path() / "State", root, std::nullopt}, &f.dialogs);
    }
    void TearDown() override
    {
        settle();
        model.reset();
        f.scheduler.drain();
    }
    void settle()
    {
        // Contract and image reads can run on the global thread pool, so each round waits for it
        // before delivering events. Several rounds are needed because a finished read can queue
        // further work.
        for (int i = 0; i < 4; ++i) {
            f.scheduler.drain();
            QThreadPool::globalInstance()->waitForDone();
            QApplication::processEvents();
            // Without a running event loop, processEvents() does not carry out deleteLater().
            // Replaced widgets would linger as children, and a lookup by name could return the old
            // one.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
    fs::path bundle(const std::string& name, const std::string& task)
    {
        const fs::path folder = temp.path() / name;
        writeFile((folder / "task.json").string(), task);
        QImage frame(4, 2, QImage::Format_RGB32);
        frame.fill(Qt::red);
        frame.save(QString::fromStdString((folder / "frame.png").string()));
        return folder;
    }
    template <class T>
    static T* child(QWidget& parent, const char* name)
    {
        T* widget = parent.findChild<T*>(name);
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
};

TEST_F(SpatialTaskActionPreviewWidgetTest, PlaytestsTheQueuedSequenceAndStepsThroughItsFrames)
{
    // The constructor only starts reading the contract, so the loading view is visible until
    // settle() delivers the result.
    SpatialTaskActionPreview view(*model, f.scheduler, bundle("crate", kPreviewContract.dump()));
    SpatialSheetParts::paintDark(&view);
    view.resize(700, 900);
    view.show();
    EXPECT_TRUE(child<QWidget>(view, "contractLoading")->isVisible()) << "loading until the read comes back";
    settle();
    ASSERT_TRUE(child<QWidget>(view, "previewForm")->isVisible());
    EXPECT_EQ(child<QComboBox>(view, "seed")->currentText(), "9");
    // nlohmann::json writes object keys in sorted order, so "push" precedes "wait" in the file;
    // the preselected action is not simply the first key there.
    EXPECT_EQ(child<QComboBox>(view, "action")->currentText(), "wait");
    auto* run = child<QPushButton>(view, "runPreview");
    // With an empty queue the button offers to run the picked action alone; once something is
    // queued it reads "Run Sequence".
    EXPECT_TRUE(run->text().endsWith("Preview First Action"));

    auto* action = child<QComboBox>(view, "action");
    action->setCurrentIndex(action->findText("push"));
    // QComboBox emits activated only for a choice made by the user, not for setCurrentIndex(), so
    // the signal is sent by hand. The same goes for textEdited after setText() below.
    emit action->activated(action->currentIndex());
    settle();
    auto* force = child<QLineEdit>(view, "parameter:force");
    // The new field starts at 0, the contract's minimum, so it is valid before the user types.
    EXPECT_EQ(force->text(), "0");
    EXPECT_EQ(child<QLabel>(view, "bounds:force")->text().toStdString(), "0 \u2026 5");
    force->setText("7");
    emit force->textEdited("7");
    settle();
    auto* add = child<QPushButton>(view, "addAction");
    EXPECT_FALSE(add->isEnabled()) << "7 is outside the bounds";
    EXPECT_FALSE(run->isEnabled());
    force->setText("4");
    emit force->textEdited("4");
    settle();
    // Both clicks queue the same push with force 4; duplicates are allowed, and the second one
    // fills the limit of two.
    add->click();
    settle();
    add->click();
    settle();
    EXPECT_FALSE(add->isEnabled()) << "max_steps 2 reached";
    EXPECT_EQ(child<QLabel>(view, "sequenceCount")->text(), "2 / 2 actions");
    EXPECT_EQ(child<QScrollArea>(view, "sequenceScroll")->height(), 52);
    auto* first = child<QWidget>(view, "sequenceRow:0");
    EXPECT_FALSE(child<QToolButton>(*first, "moveUp")->isEnabled());
    EXPECT_TRUE(child<QToolButton>(*first, "moveDown")->isEnabled());
    child<QToolButton>(*child<QWidget>(view, "sequenceRow:1"), "removeAction")->click();
    settle();
    EXPECT_TRUE(add->isEnabled()) << "removing one enables it again";
    // The row is looked up again after the removal instead of reusing the earlier pointer, which
    // may belong to a widget that has been deleted. As the only row it can move neither up nor
    // down.
    auto* only = child<QWidget>(view, "sequenceRow:0");
    EXPECT_FALSE(child<QToolButton>(*only, "moveUp")->isEnabled());
    EXPECT_FALSE(child<QToolButton>(*only, "moveDown")->isEnabled());
    EXPECT_TRUE(run->text().endsWith("Run Sequence"));

    run->click();
    EXPECT_FALSE(child<QWidget>(view, "previewResult")->isVisible()) << "the old result went when the run started";
    // Background work is run inside the predicate, so it keeps advancing while the scheduler waits
    // for the tool to end.
    ASSERT_TRUE(f.scheduler.pumpUntil([&] {
        f.scheduler.runBackground();
        return !model->benchmarkInProgress();
    })) << "the tool hangs";
    settle();
    // The status is printed on failure, since it is the quickest hint to why the tool gave no
    // result.
    ASSERT_TRUE(model->customTaskPreview()) << model->benchmarkStatus();
    // The force typed as text has to arrive as the number 4, not as the string "4".
    EXPECT_EQ(readFile((model->customTaskPreview()->files->directory() / "actions.json").string()),
        R"([{"action":"push","args":{"force":4}}])");
    ASSERT_TRUE(child<QWidget>(view, "previewResult")->isVisible());
    EXPECT_TRUE(child<QLabel>(view, "resultTitle")->text().endsWith("Replay matched · Seed 9"));
    EXPECT_EQ(child<QLabel>(view, "resultSummary")->text().toStdString(),
        "Goal Reached \u00b7 1/1 actions applied \u00b7 Total reward 0.5");
    EXPECT_EQ(child<QLabel>(view, "stepReward")->text(), "Step reward 0.5");
    auto* before = dynamic_cast<SpatialPlaytestFrame*>(child<QWidget>(view, "beforeFrame"));
    auto* after = dynamic_cast<SpatialPlaytestFrame*>(child<QWidget>(view, "afterFrame"));
    ASSERT_TRUE(before && after);
    EXPECT_FALSE(before->hasImage()) << "the initial observation names no image";
    EXPECT_TRUE(after->hasImage());
    EXPECT_NE(child<QLabel>(*before, "observationText")->text().indexOf("\"t\": 0"), -1);
    std::vector<fs::path> opened;
    view.openFile = [&](const fs::path& file) { opened.push_back(file); };
    child<QPushButton>(view, "openPlaytestReport")->click();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], model->customTaskPreview()->files->directory() / "preview" / "report.html");
    view.grab().save(QString::fromStdString((fs::temp_directory_path() / "solvarin-action-preview.png").string()));

    // A copy of the real result in which only the bundle differs, so nothing but the bundle
    // comparison can hide it.
    SpatialTaskPreviewResult other = *model->customTaskPreview();
    other.bundle = temp.path() / "another";
    model->customTaskPreview.set(other);
    settle();
    EXPECT_FALSE(child<QWidget>(view, "previewResult")->isVisible()) << "a result of another bundle is not shown";
}

TEST_F(SpatialTaskActionPreviewWidgetTest, AFrameImageIsReadWithinTheCameraFrameBound)
{
    QImage pixels(4, 2, QImage::Format_RGB32);
    pixels.fill(Qt::blue);
    const fs::path png = temp.path() / "frame.png";
    pixels.save(QString::fromStdString(png.string()));
    const std::string encoded = readFile(png.string());
    // The two sizes sit on either side of the limit: 4,000,000 bytes are still read, one byte more
    // is refused.
    for (const uintmax_t size : {uintmax_t(4000000), uintmax_t(4000001)}) {
        SCOPED_TRACE(size);
        const fs::path padded = temp.path() / (std::to_string(size) + ".png");
        // Bytes after the image's end are ignored by the decoder, so only the size differs.
        writeFile(padded.string(), encoded + std::string(size - encoded.size(), '\0'));
        // The frame starts loading on construction. A refused file must end the loading state just
        // as a decoded one does, or the view would seem to load forever.
        SpatialPlaytestFrame frame("After action", {padded, "{}"});
        settle();
        EXPECT_FALSE(frame.loading());
        EXPECT_EQ(frame.hasImage(), size == 4000000);
    }
}

TEST_F(SpatialTaskActionPreviewWidgetTest, PlaytestModeHostsOnePreviewPerTaskBundle)
{
    const fs::path suite = temp.path() / "suite";
    // The folder has a suite.json and no task.json, which is how it is told apart from a single
    // task.
    writeFile((suite / "suite.json").string(), "{}");
    const fs::path crate = bundle("crate", kPreviewContract.dump());
    // A lone brace is incomplete JSON, so reading this contract fails.
    const fs::path broken = bundle("broken", "{");
    SpatialCustomTaskSheet sheet(*model, f.settings, f.scheduler, f.dialogs);
    sheet.show();
    settle();
    child<QPushButton>(sheet, "mode:Playtest")->click();
    settle();
    EXPECT_EQ(child<QLabel>(sheet, "playtestTitle")->text(), "Custom task");
    EXPECT_TRUE(child<QLabel>(sheet, "playtestHint")->isVisible());

    // The answer has to be queued before the click that opens the panel; settling afterwards lets
    // the chosen bundle's contract be read.
    auto choose = [&](const fs::path& folder) {
        f.dialogs.panelAnswers.push_back(folder.string());
        child<QPushButton>(sheet, "playtestChooseBundle")->click();
        settle();
    };
    choose(suite);
    EXPECT_EQ(child<QLabel>(sheet, "playtestTitle")->text(), "suite");
    EXPECT_TRUE(child<QLabel>(sheet, "playtestHint")->isVisible()) << "a suite gets the hint, not a preview";
    EXPECT_EQ(dynamic_cast<SpatialTaskActionPreview*>(sheet.findChild<QWidget*>("actionPreview")), nullptr);

    choose(crate);
    auto* preview = dynamic_cast<SpatialTaskActionPreview*>(sheet.findChild<QWidget*>("actionPreview"));
    ASSERT_NE(preview, nullptr);
    EXPECT_FALSE(child<QLabel>(sheet, "playtestHint")->isVisible());
    // One action is queued so that the empty sequence after the next choice proves a fresh preview
    // rather than one that was never used.
    child<QPushButton>(*preview, "addAction")->click();
    settle();
    EXPECT_EQ(preview->state().sequence.size(), 1u);

    choose(broken);
    // The preview is fetched again because choosing another bundle replaces it; the earlier
    // pointer must not be used after that.
    preview = dynamic_cast<SpatialTaskActionPreview*>(sheet.findChild<QWidget*>("actionPreview"));
    ASSERT_NE(preview, nullptr);
    EXPECT_EQ(preview->bundle(), broken);
    EXPECT_TRUE(preview->state().sequence.empty()) << "another bundle starts a fresh preview";
    auto* failed = child<QLabel>(*preview, "contractFailed");
    EXPECT_TRUE(failed->isVisible());
    EXPECT_EQ(failed->text().toStdString(), SpatialTaskActionPreviewState::kContractUnreadable);
    EXPECT_FALSE(child<QWidget>(*preview, "previewForm")->isVisible());
}

} // namespace
} // namespace Solvarin::Testing
