/*
 * Drives the clip and event window through synthesized mouse and key input and checks what reaches
 * the engine, the backup file and the audio hook. The fixture puts two clips on one entity and two
 * events on the second clip; openWave then shows the window, selects that clip and waits for its
 * events, which has to happen before the strip, the dialog or the play button is used. Playback
 * time comes from a scheduler that the test advances, so the number of cues can be foretold. A
 * script for the modal dialog must be queued before the click that opens it.
 */
#include "Editor/UI/Kit/EditorModelFakes.h"
#include "Editor/Widgets/Kit/RealEngineSession.h"
#include "Editor/Widgets/Kit/WidgetSettle.h"
#include "Editor/Widgets/Kit/WidgetTestApp.h"
#include "Host/MainQueue.h"

#include "Animation/AnimationClip.h"
#include "Animation/Skeleton.h"
#include "Scene/Components/Meshes/SkinnedMeshRenderer.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/SceneManager.h"
#include "UI/Animation/AnimationSequenceWindowModel.h"
#include "UI/State/EditorState.h"
#include "UI/State/SharedEditorBridge.h"
#include "Widgets/Animation/AnimationSequenceWindow.h"
#include "Widgets/Animation/AnimationWorkspace.h"
#include "Widgets/Animation/EventTimelineView.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <fstream>

using namespace Solvarin;
using namespace Solvarin::Testing;
using nlohmann::json;

namespace {

/// Arm: skinned, clips Idle (1 s) and Wave (1 s) with "Step" at 0.2 and the sound cue "Blip" at 0.5.
struct SequenceWidgetFixture {
    QApplication& application = widgetTestApp();
    RealEngineSession session;
    SolvarinEngineBridge& engine = SolvarinEngineBridge::shared();
    SharedEditorBridge bridge;
    ManualEditorScheduler scheduler;
    FakeDialogs dialogs;
    MemorySettings settings;
    std::unique_ptr<EditorState> editor;
    std::string armUuid;
    std::vector<std::string> sounds;

    // Builds the scene, then the events, and sets the target last, so a window opened afterwards
    // finds all of it in place. False means that the engine is not available.
    bool start()
    {
        if (!session.started || !session.scene)
            return false;
        editor = std::make_unique<EditorState>(
            EditorServices {bridge, scheduler, dialogs, settings, scheduler, SOLVARIN_SOURCE_ROOT});
        // backup() looks under this same folder, so the project root has to be set before anything
        // is saved.
        editor->projectRootURL.set(session.folder.path() / "Game");
        engine.performSync([&] {
            Entity* arm = SceneManager::getInstance().getActiveScene()->createEntity("Arm");
            auto* renderer = arm->addComponent<SkinnedMeshRenderer>();
            auto skeleton = std::make_shared<Skeleton>();
            skeleton->addBone("Shoulder", -1, Math::Matrix4x4(), Math::Matrix4x4());
            renderer->setSkeleton(skeleton);
            std::vector<std::shared_ptr<AnimationClip>> clips;
            for (const char* name : {"Idle", "Wave"}) {
                auto clip = std::make_shared<AnimationClip>();
                clip->name = name;
                // 25 ticks make the clip one second long, so an event's time and its fraction of
                // the clip are the same number: 0.5 is halfway.
                clip->durationTicks = 25.0f;
                clips.push_back(clip);
            }
            renderer->setAnimationClips(clips);
            armUuid = arm->getUUIDString();
        });
        // Events belong to a clip index. Here it is 1, which is Wave; Idle keeps none.
        engine.setAnimationEvents(armUuid, 1,
            json::array({{{"name", "Step"}, {"eventTag", "Step"}, {"eventType", "step"}, {"time", 0.2}},
                {{"name", "Blip"}, {"eventTag", "Blip"}, {"eventType", "audio"}, {"time", 0.5},
                    {"payload", "Assets/Audio/Blip.wav"}}}));
        editor->animationTargetUUID.set(armUuid);
        return true;
    }
    ~SequenceWidgetFixture()
    {
        // Queued closures may still refer to the editor, so they go first.
        MainQueue::discardPending();
        editor.reset();
    }
    AnimationSequenceWindowModel::Hooks recordingHooks()
    {
        // The hook notes the path of a cue in `sounds` in place of playing it. It captures the
        // fixture, which must therefore outlive the window; the tests declare the fixture first.
        AnimationSequenceWindowModel::Hooks hooks;
        hooks.playAudio = [this](const std::string& path, float, float) {
            sounds.push_back(path);
            return false;
        };
        return hooks;
    }
    /// The window with clip Wave selected and its events read.
    bool openWave(AnimationSequenceWindow& window)
    {
        window.resize(1100, 900);
        window.show();
        // The clip rows come from this read, so the button cannot be looked up before it is done.
        if (!settleWidgets(scheduler, [&] { return window.model().clips.size() == 2; }))
            return false;
        QPushButton* row = visibleChild<QPushButton>(window, "clip:Wave");
        if (!row)
            return false;
        row->click();
        // Two events identify Wave, as Idle has none.
        return settleWidgets(scheduler, [&] { return window.model().events.events.size() == 2; });
    }
    json engineEvents() { return engine.getAnimationEvents(armUuid, 1); }
    std::filesystem::path backup() const
    {
        // One file per entity and clip, named after the entity's UUID and the clip's name.
        return session.folder.path() / "Game" / "Library" / "AnimationEventBackups" / (armUuid + "_Wave.json");
    }
};

/// Runs `script` on the event dialog once it is up (bounded retries inside its loop).
void whenDialogShows(std::function<void(QDialog&)> script, int attempts = 200)
{
    // The click that opens the dialog does not return until the dialog is closed. The script
    // therefore waits in a timer that fires inside the dialog's own event loop.
    QTimer::singleShot(0, [script = std::move(script), attempts] {
        if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            script(*dialog);
            return;
        }
        // A look that comes too early queues another with one attempt less. The default of 200
        // allows 201 looks, counting the one at zero, and then the test fails instead of hanging
        // here.
        if (attempts > 0)
            whenDialogShows(script, attempts - 1);
        else
            ADD_FAILURE() << "the event dialog never showed";
    });
}

TEST(AnimationSequenceWindowWidget, DraggingStepThenSaveWritesTheEngineAndTheBackup)
{
    SequenceWidgetFixture f;
    if (!f.start())
        GTEST_SKIP() << "the engine cannot start here";
    AnimationSequenceWindow window(*f.editor, true, nullptr, f.recordingHooks());
    ASSERT_TRUE(f.openWave(window)) << "the Wave events never arrived";
    EventTimelineView* strip = window.findChild<EventTimelineView*>("eventTimeline");
    ASSERT_NE(strip, nullptr);
    // Lets the strip take in the events before its layout is read.
    settleWidgets(f.scheduler, [] { return true; });
    const EventTimelineLayout& layout = strip->layout();
    ASSERT_EQ(layout.dots.size(), 2u);
    const double from = layout.dots[0].x;
    // Turns a time into a position on the strip: the inset, plus the usable width times the
    // fraction. In a clip of one second, 0.8 of the width is the time 0.8.
    const double to = EventTimelineLayout::kInset + layout.usable * 0.8;
    QTest::mousePress(strip, Qt::LeftButton, {}, QPoint(int(from), 26));
    QMouseEvent move(QEvent::MouseMove, QPointF(to, 26), strip->mapToGlobal(QPointF(to, 26)), Qt::NoButton,
        Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(strip, &move);
    QTest::mouseRelease(strip, Qt::LeftButton, {}, QPoint(int(to), 26));
    QPushButton* save = visibleChild<QPushButton>(window, "Save Events");
    ASSERT_NE(save, nullptr);
    save->click();

    const json events = f.engineEvents();
    ASSERT_EQ(events.size(), 2u);
    // Step was dragged from 0.2 to 0.8, past Blip at 0.5, and the events are kept in order of
    // time, so the two have changed places.
    EXPECT_EQ(events[0]["name"], "Blip");
    EXPECT_EQ(events[1]["name"], "Step");
    // Mouse positions are cut to whole pixels, so the time is compared with a tolerance.
    EXPECT_NEAR(events[1]["time"].get<double>(), 0.8, 0.01);
    const json written = json::parse(std::ifstream(f.backup()));
    EXPECT_EQ(written["clipName"], "Wave");
    EXPECT_EQ(written["events"][1]["eventTag"], "Step");
    EXPECT_NEAR(written["events"][1]["time"].get<double>(), 0.8, 0.01);
}

TEST(AnimationSequenceWindowWidget, TheDialogAddsOnReturnAndReturnsNothingOnEscapeOrClose)
{
    SequenceWidgetFixture f;
    if (!f.start())
        GTEST_SKIP() << "the engine cannot start here";
    AnimationSequenceWindow window(*f.editor, true, nullptr, f.recordingHooks());
    ASSERT_TRUE(f.openWave(window));
    window.model().newEventTag = "Beat";
    // The cases share one engine and one window, so their order matters: the two that cancel must
    // leave the count at 2 before Return raises it to 3.
    const struct {
        const char* name;
        std::function<void(QDialog&)> end;
        size_t count;
    } cases[] = {
        {"escape", [](QDialog& d) { QTest::keyClick(&d, Qt::Key_Escape); }, 2},
        {"close", [](QDialog& d) { d.close(); }, 2},
        {"return", [](QDialog& d) { QTest::keyClick(d.findChild<QLineEdit*>("Volume"), Qt::Key_Return); }, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cancelled cases expect an unchanged count, which a dialog that never opened would
        // give as well. This flag tells the two apart.
        bool ran = false;
        whenDialogShows([&](QDialog& dialog) {
            ran = true;
            QLineEdit* tag = dialog.findChild<QLineEdit*>("Tag");
            ASSERT_NE(tag, nullptr);
            EXPECT_EQ(tag->selectedText(), "Beat") << "the tag field opens selected";
            // Beat is selected, so typing replaces it; otherwise the tag would hold both words.
            QTest::keyClicks(tag, "Clap");
            QLineEdit* time = dialog.findChild<QLineEdit*>("Time");
            // A decimal comma has to be read like a point, giving 0.4.
            time->setText("0,4");
            dialog.findChild<QLineEdit*>("Pitch Min")->setText("inf");
            c.end(dialog);
        });
        QPushButton* add = visibleChild<QPushButton>(window, "Add Event...");
        ASSERT_NE(add, nullptr);
        // Returns only after the script has ended the dialog, so the engine can be asked on the
        // next lines.
        add->click();
        EXPECT_TRUE(ran);
        EXPECT_EQ(f.engineEvents().size(), c.count);
    }
    const json events = f.engineEvents();
    ASSERT_EQ(events.size(), 3u);
    // In order of time the events are Step at 0.2, Clap at 0.4 and Blip at 0.5, which puts the new
    // one at index 1. The selection checked below moves to it.
    EXPECT_EQ(events[1]["name"], "Clap");
    EXPECT_NEAR(events[1]["time"].get<double>(), 0.4, 1e-6);
    EXPECT_EQ(events[1]["pitchMin"], 1.0) << "a non-finite number keeps the field's value";
    EXPECT_EQ(window.model().events.selectedIndex, 1u);
}

TEST(AnimationSequenceWindowWidget, PlaySoundsTheCueOncePerLoopAndTheWorkspaceKeepsThePage)
{
    SequenceWidgetFixture f;
    if (!f.start())
        GTEST_SKIP() << "the engine cannot start here";
    AnimationSequenceWindow window(*f.editor, true, nullptr, f.recordingHooks());
    ASSERT_TRUE(f.openWave(window));
    QPushButton* play = visibleChild<QPushButton>(window, "previewPlay");
    ASSERT_NE(play, nullptr);
    play->click();
    EXPECT_EQ(play->text(), "Pause");
    for (int i = 0; i < 60; ++i)
        f.scheduler.advance(AnimationSequenceWindowModel::kTickSeconds);
    // The cue sits at 0.5 in a clip of one second, so it is due at 0.5 and again at 1.5 in the
    // second loop. The 60 ticks must reach the second but not a third at 2.5.
    EXPECT_EQ(f.sounds, (std::vector<std::string> {"Assets/Audio/Blip.wav", "Assets/Audio/Blip.wav"}));
    QLabel* time = visibleChild<QLabel>(window, "timeText");
    ASSERT_NE(time, nullptr);
    // Only the length is compared; the part before it is the playhead, which depends on the ticks.
    EXPECT_EQ(time->text().right(7), " / 1.00");

    // The workspace keeps one Clips page across visits to the other pages.
    f.editor->openDocument(EditorDocument::Animation);
    AnimationWorkspace workspace(*f.editor);
    workspace.resize(1280, 800);
    workspace.show();
    ASSERT_TRUE(settleWidgets(f.scheduler, [&] { return visibleChild<AnimationSequenceWindow>(workspace, "animationSequenceWindow"); }))
        << "the Clips page never showed";
    AnimationSequenceWindow* page = visibleChild<AnimationSequenceWindow>(workspace, "animationSequenceWindow");
    EXPECT_TRUE(page->model().isVisible());
    // Serves as a mark: a page built anew on the way back would not be expected to have Wave
    // selected.
    page->model().selectClip(1);
    f.editor->setAnimationPage(AnimationEditorPage::Skeleton);
    settleWidgets(f.scheduler, [] { return true; });
    EXPECT_FALSE(page->isVisible());
    // The model must learn that its page is hidden, not just the widget.
    EXPECT_FALSE(page->model().isVisible());
    f.editor->setAnimationPage(AnimationEditorPage::Clips);
    settleWidgets(f.scheduler, [] { return true; });
    // Comparing the pointers shows that the page was hidden and shown again, not replaced.
    EXPECT_EQ(visibleChild<AnimationSequenceWindow>(workspace, "animationSequenceWindow"), page);
    EXPECT_EQ(page->model().selectedClipIndex, 1u);
}

} // namespace
