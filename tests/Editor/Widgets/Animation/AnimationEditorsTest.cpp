/*
 * Drives the animation widgets against a real engine session, with a scheduler that moves only
 * when the test moves it. The fixture builds a small scene with an animator over a skinned child;
 * a test then shows a widget, waits for it to read the engine, acts on it with clicks, keys or
 * model calls, and checks the widget, its model or the engine itself. Reads and rebuilds arrive
 * late, so a change must be followed by a settle before the children are searched. Where the
 * engine cannot start, the tests skip instead of failing.
 */
#include "Editor/UI/Kit/EditorModelFakes.h"
#include "Editor/Widgets/Kit/RealEngineSession.h"
#include "Editor/Widgets/Kit/WidgetSettle.h"
#include "Editor/Widgets/Kit/WidgetTestApp.h"
#include "Host/MainQueue.h"

#include "Animation/AnimationClip.h"
#include "Animation/Skeleton.h"
#include "Scene/Components/Animation/Animator.h"
#include "Scene/Components/Meshes/SkinnedMeshRenderer.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/SceneManager.h"
#include "Scene/Transform.h"
#include "Serialization/SceneCommands.h"
#include "UI/Animation/AnimGraphWindowModel.h"
#include "UI/Animation/AnimationWorkspaceModel.h"
#include "UI/Animation/AnimatorGraphEditorModel.h"
#include "UI/Inspector/Sections/AnimationInspectorModel.h"
#include "UI/State/EditorState.h"
#include "UI/State/SharedEditorBridge.h"
#include "Widgets/Animation/AnimGraphWindow.h"
#include "Widgets/Animation/SkeletonWindow.h"
#include "Widgets/Animation/AnimationWorkspace.h"
#include "Widgets/Animation/AnimatorGraphCanvas.h"
#include "Widgets/Animation/AnimatorGraphEditorView.h"
#include "Widgets/Inspector/Sections/AnimationInspector.h"
#include "Widgets/Inspector/Sections/IKInspector.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace Solvarin;
using namespace Solvarin::Testing;
using nlohmann::json;

namespace {

// The order of the members matters: they are destroyed in reverse, so the bridge, scheduler,
// dialogs and settings outlast the editor that was built with them. The application comes first
// because no widget can exist without one.
struct AnimationWidgetFixture {
    QApplication& application = widgetTestApp();
    RealEngineSession session;
    SolvarinEngineBridge& engine = SolvarinEngineBridge::shared();
    SharedEditorBridge bridge;
    ManualEditorScheduler scheduler;
    FakeDialogs dialogs;
    MemorySettings settings;
    std::unique_ptr<EditorState> editor;
    std::string heroUuid;
    std::string armUuid;

    /// Hero (animator, states Idle and Wave) over Arm (skinned, clips Idle and Wave, three bones).
    bool start()
    {
        // False means the engine or its scene is not available, which the callers turn into a
        // skip.
        if (!session.started || !session.scene)
            return false;
        editor = std::make_unique<EditorState>(
            EditorServices {bridge, scheduler, dialogs, settings, scheduler, SOLVARIN_SOURCE_ROOT});
        // The UUIDs are filled in by reference inside this call, and the tests use them as soon as
        // start returns, so the work has to be finished by then.
        engine.performSync([&] {
            Scene* scene = SceneManager::getInstance().getActiveScene();
            Entity* hero = scene->createEntity("Hero");
            Entity* arm = scene->createEntity("Arm");
            arm->getTransform()->setParent(hero->getTransform(), false);
            auto* renderer = arm->addComponent<SkinnedMeshRenderer>();
            auto skeleton = std::make_shared<Skeleton>();
            // A bone names its parent by the index addBone returned for it, and -1 marks a root.
            // The parent must therefore be added first.
            const int32_t root = skeleton->addBone("Shoulder", -1, Math::Matrix4x4(), Math::Matrix4x4());
            skeleton->addBone("Elbow", root, Math::Matrix4x4(), Math::Matrix4x4());
            renderer->setSkeleton(skeleton);
            std::vector<std::shared_ptr<AnimationClip>> clips;
            for (const char* name : {"Idle", "Wave"}) {
                auto clip = std::make_shared<AnimationClip>();
                clip->name = name;
                // With the clip's other settings left alone, 25 ticks last one second: the
                // inspector shows such a clip as "0.00s / 1.00s".
                clip->durationTicks = 25.0f;
                clips.push_back(clip);
            }
            renderer->setAnimationClips(clips);
            hero->addComponent<Animator>()->setStates({{"Idle", 0}, {"Wave", 1}});
            heroUuid = hero->getUUIDString();
            armUuid = arm->getUUIDString();
        });
        return true;
    }
    ~AnimationWidgetFixture()
    {
        // Closures still queued may refer to the editor, so they are dropped before it is
        // destroyed. In the other order a later pump could run one against a dead object.
        MainQueue::discardPending();
        editor.reset();
    }
    // Gives the widgets three rounds without waiting for any particular state. A round can itself
    // queue a read or a rebuild, which then falls to a later round; one round could stop halfway.
    void settle()
    {
        for (int i = 0; i < 3; ++i)
            settleWidgets(scheduler, [] { return true; });
    }
    /// Whether a label showing exactly `text` is visible in `view`.
    bool shows(QWidget& view, const QString& text)
    {
        // Settling first makes the search see the labels of the current state and not those of a
        // column about to be rebuilt.
        settle();
        // isVisibleTo asks whether the label is shown as far as `view` is concerned, so a label
        // hidden by a parent inside the view does not count.
        for (QLabel* label : view.findChildren<QLabel*>())
            if (label->text() == text && label->isVisibleTo(&view))
                return true;
        return false;
    }
    // Finds a visible T by its object name after settling, or null. The tests rely on the null to
    // show that a control is absent, so a caller that means to use the widget has to check it
    // first.
    template<typename T> T* child(QWidget& view, const QString& name)
    {
        settle();
        return visibleChild<T>(view, name);
    }
    static void click(QPushButton* button)
    {
        // A fatal assertion leaves only this function. After a missing button the failure is
        // recorded, but the calling test goes on with its next line.
        ASSERT_NE(button, nullptr);
        button->click();
    }
};

// The inspector is opened on Arm while the Animator sits on its parent, Hero, so the state picker
// appears only if the animator is found from the child.
TEST(AnimationInspectorWidget, WithAnAnimatorOnlyTheStatePickerShowsAndAnAddedEventReadsBack)
{
    AnimationWidgetFixture f;
    if (!f.start())
        GTEST_SKIP() << "the engine cannot start here";
    AnimationInspector view(*f.editor, f.armUuid, nullptr);
    view.resize(420, 900);
    view.show();
    // The first read is asynchronous. Two clip names show that it has arrived; before that the
    // column has nothing to check.
    ASSERT_TRUE(settleWidgets(f.scheduler, [&] { return view.model().clipNames.size() == 2; }))
        << "the animation section never arrived";
    EXPECT_NE(f.child<QComboBox>(view, "State"), nullptr);
    EXPECT_NE(f.child<QWidget>(view, "Blend"), nullptr);
    EXPECT_EQ(f.child<QComboBox>(view, "Clip"), nullptr);
    EXPECT_NE(f.child<QWidget>(view, "Time"), nullptr);
    // The rig's clips are listed beside the state picker.
    QLabel* clips = f.child<QLabel>(view, "Clips");
    ASSERT_NE(clips, nullptr);
    EXPECT_EQ(clips->text().toStdString(),
        "Clips: " + view.model().clipNames[0] + ", " + view.model().clipNames[1]);
    QComboBox* state = f.child<QComboBox>(view, "State");
    EXPECT_EQ(state->font().pointSizeF(), 11.0);
    EXPECT_EQ(state->font().weight(), QFont::Medium);
    // The root-motion group is 6 apart and the parameter group 8, inside the column's 12.
    const auto shown = [&](const QString& text) -> QWidget* {
        // The captions measured below may belong to a label or to a check box, so both kinds are
        // matched on their exact text.
        for (QWidget* w : view.findChildren<QWidget*>()) {
            auto* label = qobject_cast<QLabel*>(w);
            auto* box = qobject_cast<QCheckBox*>(w);
            if (w->isVisibleTo(&view) && ((label && label->text() == text) || (box && box->text() == text)))
                return w;
        }
        return nullptr;
    };
    // Both edges are mapped into the view's coordinates, so the widgets need not share a parent.
    // If `above` ends at y = 100 and `below` starts at y = 106, the gap is 6.
    const auto gap = [&](QWidget* above, QWidget* below) {
        return below->mapTo(&view, QPoint()).y() - above->mapTo(&view, QPoint(0, above->height())).y();
    };
    QWidget* rootMotion = shown("Root Motion");
    QWidget* enabled = shown("Enabled");
    QWidget* parameters = shown("Parameters");
    QWidget* none = shown("No parameters yet. Use Open Graph Editor to add them.");
    // The pointers are checked together here because gap() dereferences both of its arguments.
    ASSERT_TRUE(rootMotion && enabled && parameters && none);
    EXPECT_EQ(gap(rootMotion, enabled), 6);
    EXPECT_EQ(gap(parameters, none), 8);

    // Clip names alone do not promise an events clip, so the event controls get a wait of their
    // own.
    ASSERT_TRUE(settleWidgets(f.scheduler, [&] { return view.model().eventsClip().has_value(); }));
    QLineEdit* tag = f.child<QLineEdit>(view, "Event tag");
    QLineEdit* time = f.child<QLineEdit>(view, "New Event Time");
    ASSERT_NE(tag, nullptr);
    ASSERT_NE(time, nullptr);
    // The spaces are deliberate: the engine must end up with "Step", so the tag has to be trimmed
    // on its way there.
    QTest::keyClicks(tag, " Step ");
    time->setFocus();
    // With the old number selected, the typed one replaces it instead of being inserted into it.
    time->selectAll();
    QTest::keyClicks(time, "0.5");
    // Return finishes the edit, so the new time is entered before Add is clicked.
    QTest::keyClick(time, Qt::Key_Return);
    QPushButton* add = f.child<QPushButton>(view, "Add");
    ASSERT_NE(add, nullptr);
    EXPECT_EQ(add->font().pointSizeF(), 10);
    EXPECT_EQ(add->font().weight(), QFont::DemiBold);
    QPushButton* addClip = f.child<QPushButton>(view, "Add Clip");
    ASSERT_NE(addClip, nullptr);
    EXPECT_EQ(addClip->font().pointSizeF(), 10);
    EXPECT_EQ(addClip->font().weight(), QFont::DemiBold);
    f.click(add);
    // Asks the engine and not the model, which shows that the event was really written, here to
    // clip 0.
    const json events = f.engine.getAnimationEvents(f.armUuid, 0);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]["name"], "Step");
    // 0.5 is exact in binary, so plain equality is enough.
    EXPECT_EQ(events[0]["time"], 0.5);
    // The test never picked a type, so "audio" is what a new event starts with.
    EXPECT_EQ(events[0]["eventType"], "audio");
}

TEST(AnimationInspectorWidget, APlayingClipsTimeMovesInPlaceWithoutRebuildingTheColumn)
{
    AnimationWidgetFixture f;
    if (!f.start())
        GTEST_SKIP() << "the engine cannot start here";
    AnimationInspector view(*f.editor, f.armUuid, nullptr);
    view.resize(420, 900);
    view.show();
    ASSERT_TRUE(settleWidgets(f.scheduler, [&] { return view.model().clipNames.size() == 2; }));
    // A QPointer turns null when its widget is deleted. Both still being set after the update is
    // the proof that the label and the picker were kept; plain pointers would dangle and prove
    // nothing.
    QPointer<QLabel> text = f.child<QLabel>(view, "timeText");
    QPointer<QComboBox> picker = f.child<QComboBox>(view, "State");
    ASSERT_TRUE(text && picker);
    EXPECT_EQ(text->text(), "0.00s / 1.00s");
    // Changes the time in the engine, past the inspector, so the label can only follow if the
    // inspector reads again by itself. Advancing the scheduler by a second gives it the occasion.
    f.engine.setSkinnedMeshInfo(f.armUuid, {{"time", 0.5}});
    f.scheduler.advance(1.0);
    ASSERT_TRUE(settleWidgets(f.scheduler, [&] { return view.model().time == 0.5f; })) << "no second read";
    // The model already holds the new time here; this gives a rebuild, if one were queued, the
    // chance to happen before the pointers are checked.
    f.settle();
    ASSERT_TRUE(text && picker) << "the column was rebuilt";
    EXPECT_EQ(text->text(), "0.50s / 1.00s");
}

TEST(AnimationInspectorWidget, WithoutAnAnimatorTwoClipsShowTheClipPickerAndNoLengthHidesTime)
{
    AnimationWidgetFixture f;
    if (!f.start())
        GTEST_SKIP() << "the engine cannot start here";
    // The scene is altered before the inspector exists, so its very first read finds no animator
    // and no clip length.
    f.engine.performSync([&] {
        Entity* arm = SceneCommands::getEntityByUUID(SceneManager::getInstance().getActiveScene(), f.armUuid);
        Entity* hero = arm->getParent();
        // The Animator belongs to Hero, so it is removed from the parent of the inspected entity.
        hero->removeComponent(hero->getComponent<Animator>());
        for (const auto& clip : arm->getComponent<SkinnedMeshRenderer>()->clips)
            clip->durationTicks = 0.0f;
    });
    AnimationInspector view(*f.editor, f.armUuid, nullptr);
    view.resize(420, 900);
    view.show();
    ASSERT_TRUE(settleWidgets(f.scheduler, [&] { return view.model().clipNames.size() == 2; }));
    EXPECT_NE(f.child<QComboBox>(view, "Clip"), nullptr);
    EXPECT_EQ(f.child<QComboBox>(view, "State"), nullptr);
    // A clip of zero ticks has no length to scrub through: Time and Restart go, while Speed stays.
    EXPECT_EQ(f.child<QWidget>(view, "Time"), nullptr);
    EXPECT_EQ(f.child<QPushButton>(view, "Restart"), nullptr);
    EXPECT_NE(f.child<QWidget>(view, "Speed"), nullptr);
}

TEST(AnimationInspectorWidget, TheEmbeddedIKEditorAddsTheConstraintAndKeepsItsFieldsAcrossRebuilds)
{
    AnimationWidgetFixture f;
    if (!f.start())
        GTEST_SKIP() << "the engine cannot start here";
    AnimationInspector view(*f.editor, f.armUuid, nullptr);
    view.resize(420, 1200);
    view.show();
    ASSERT_TRUE(settleWidgets(f.scheduler, [&] { return view.model().clipNames.size() == 2; }));
    // The names are in the model now; this lets the column be built from them before the embedded
    // editor is looked for.
    f.settle();
    // The views have no meta-object of their own, so they are told apart by a cast.
    const auto embedded = [&] {
        std::vector<IKInspector*> found;
        for (QWidget* widget : view.findChildren<QWidget*>("ikInspector"))
            if (auto* inspector = dynamic_cast<IKInspector*>(widget))
                found.push_back(inspector);
        return found;
    };
    ASSERT_EQ(embedded().size(), 1u);
    // Kept for the rest of the test: it turns null if a rebuild deletes the inspector, and at the
    // end it is compared with the one then in the column.
    QPointer<IKInspector> ik = embedded().front();
    // Without a constraint the engine answers with an empty object, so the one found later comes
    // from the button.
    ASSERT_TRUE(f.engine.getIKConstraintInfo(f.armUuid).empty());
    f.click(f.child<QPushButton>(view, "Add IK Constraint"));
    ASSERT_TRUE(settleWidgets(f.scheduler, [&] { return ik && ik->model().hasIK; })) << "the new constraint never read back";
    // Nothing has been typed yet, so these are the values a new constraint starts with: no root
    // bone, world on and full weight.
    const json made = f.engine.getIKConstraintInfo(f.armUuid);
    EXPECT_EQ(made["root"], "");
    EXPECT_EQ(made["world"], true);
    EXPECT_FLOAT_EQ(made["weight"].get<float>(), 1.0f);

    QLineEdit* root = f.child<QLineEdit>(view, "Root Bone");
    ASSERT_NE(root, nullptr);
    QTest::keyClicks(root, "Shoulder");
    // Neither Return nor a settle comes between the keys and this check, so the bone name has to
    // reach the engine as it is typed.
    EXPECT_EQ(f.engine.getIKConstraintInfo(f.armUuid)["root"], "Shoulder");
    // Another clip rebuilds the column around the same IK editor.
    root->clearFocus();
    view.model().chooseClip(1);
    ASSERT_TRUE(settleWidgets(f.scheduler, [&] { return view.model().clipIndex == 1; }));
    f.settle();
    // Comparing the vectors checks two things at once: there is exactly one IK editor, and it is
    // the same object as before the rebuild.
    EXPECT_EQ(embedded(), std::vector<IKInspector*> {ik.data()});
    // The field is looked up again and not taken from `root`, so the check holds for whatever the
    // rebuilt column shows.
    EXPECT_EQ(f.child<QLineEdit>(view, "Root Bone")->text(), "Shoulder");
}

TEST(AnimatorGraphEditorWidget, StatesAndAConditionedTransitionApplyAndRemovingAStateDropsItsTransition)
{
    AnimationWidgetFixture f;
    if (!f.start())
        GTEST_SKIP() << "the engine cannot start here";
    // Starts from a graph without states, so the rows added below are numbered from 0. The
    // parameter gives no type and is treated as a Float, as the threshold field further down
    // shows.
    f.engine.setAnimatorGraph(f.heroUuid, {{"states", json::array()}, {"parameters", {{{"name", "speed"}}}}});
    // Follows the model through its callback: adding states must set it, and Apply must clear it
    // again.
    bool dirty = false;
    auto model = std::make_shared<AnimatorGraphEditorModel>(
        f.bridge, f.scheduler, f.heroUuid, std::vector<std::string> {"Idle", "Wave"}, [&](bool d) { dirty = d; });
    AnimatorGraphEditorView view(model);
    view.resize(900, 1200);
    view.show();
    ASSERT_TRUE(settleWidgets(f.scheduler, [&] { return model->loaded(); })) << "the graph never loaded";
    f.settle();

    f.click(f.child<QPushButton>(view, "Add State"));
    f.click(f.child<QPushButton>(view, "Add State"));
    f.settle();
    ASSERT_EQ(model->draft.states.size(), 2u);
    EXPECT_TRUE(dirty);
    // Every state row has a field called "Name", so the row's own object name tells them apart.
    // Rows count from 0, which makes "state 1" the second one.
    QLineEdit* second = nullptr;
    for (QLineEdit* field : view.findChildren<QLineEdit*>("Name"))
        if (field->parentWidget()->objectName() == "state 1")
            second = field;
    ASSERT_NE(second, nullptr);
    QTest::keyClicks(second, "Run");
    // The draft follows the keys directly; no Return is sent.
    EXPECT_EQ(model->draft.states[1].name, "Run");

    f.click(f.child<QPushButton>(view, "Add Transition"));
    f.click(f.child<QPushButton>(view, "Add Condition"));
    f.settle();
    QComboBox* to = f.child<QComboBox>(view, "To");
    ASSERT_NE(to, nullptr);
    // Changing the index in code does not emit activated, which Qt keeps for a choice made by the
    // user, so the signal is sent by hand. The index is set first, so the box already shows the
    // new target.
    to->setCurrentIndex(1);
    emit to->activated(1);
    QLineEdit* threshold = nullptr;
    // "condition 0.0" is the first condition of the first transition. The visibility check passes
    // over a hidden field of the same name.
    for (QLineEdit* field : view.findChildren<QLineEdit*>("Float"))
        if (field->parentWidget()->objectName() == "condition 0.0" && field->isVisibleTo(&view))
            threshold = field;
    ASSERT_NE(threshold, nullptr) << "a condition on a Float parameter shows the Float field";
    threshold->setFocus();
    // The field already shows a threshold; selecting it makes the typed number replace it.
    threshold->selectAll();
    QTest::keyClicks(threshold, "0.5");
    QTest::keyClick(threshold, Qt::Key_Return);

    f.click(f.child<QPushButton>(view, "Apply"));
    EXPECT_FALSE(dirty);
    // Everything up to Apply changed only the draft. From here on the checks read what the engine
    // received.
    const json graph = f.engine.getAnimatorGraph(f.heroUuid);
    ASSERT_EQ(graph["states"].size(), 2u);
    EXPECT_EQ(graph["states"][1]["name"], "Run");
    ASSERT_EQ(graph["transitions"].size(), 1u);
    // The source was never chosen, so a new transition starts from any state, which is stored as
    // -1 and not as a position in the list of states.
    EXPECT_EQ(graph["transitions"][0]["from"], -1);
    EXPECT_EQ(graph["transitions"][0]["to"], 1);
    EXPECT_EQ(graph["transitions"][0]["conditions"][0]["parameter"], "speed");
    EXPECT_EQ(graph["transitions"][0]["conditions"][0]["threshold"], 0.5);

    // Removing the first state keeps the any-state transition, now ending at Run's new number.
    QPushButton* trash = nullptr;
    // State rows are not the only place where a "trash" button may sit, so the parent's name
    // selects the one that belongs to the first state.
    for (QPushButton* button : view.findChildren<QPushButton*>("trash"))
        if (button->parentWidget()->objectName() == "state 0")
            trash = button;
    f.click(trash);
    f.settle();
    ASSERT_EQ(model->draft.transitions.size(), 1u);
    // toState is a position in the list of states. With the first of two states gone, Run moves
    // from 1 to 0; a transition left at 1 would point past the end.
    EXPECT_EQ(model->draft.transitions[0].toState, 0);
    QComboBox* shown = f.child<QComboBox>(view, "To");
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->currentText(), "Run");
    // And removing Run, its target, removes the transition.
    for (QPushButton* button : view.findChildren<QPushButton*>("trash"))
        if (button->parentWidget()->objectName() == "state 0" && button->isVisibleTo(&view))
            trash = button;
    // The rows were renumbered by the first removal, so "state 0" is now Run and its button had to
    // be looked up again.
    f.click(trash);
    f.settle();
    // A transition cannot outlive the state it leads to, even though its any-state source is still
    // valid.
    EXPECT_TRUE(model->draft.transitions.empty());
    EXPECT_EQ(f.child<QComboBox>(view, "To"), nullptr);
}

TEST(AnimatorGraphEditorWidget, TypingABoolParametersNameTurnsTheThresholdIntoAToggleAndKeepsTheField)
{
    AnimationWidgetFixture f;
    if (!f.start())
        GTEST_SKIP() << "the engine cannot start here";
    // The condition starts on "speed", which has no type and shows the Float field, while "on" is
    // declared Bool. Changing the name alone must therefore change the kind of control.
    f.engine.setAnimatorGraph(f.heroUuid, {{"parameters", {{{"name", "speed"}}, {{"name", "on"}, {"type", "Bool"}}}},
        {"transitions", {{{"from", -1}, {"to", 0}, {"conditions", {{{"parameter", "speed"}}}}}}}});
    // The dirty callback is null here although the draft is edited below, so the model has to cope
    // without one.
    auto model = std::make_shared<AnimatorGraphEditorModel>(
        f.bridge, f.scheduler, f.heroUuid, std::vector<std::string> {"Idle", "Wave"}, nullptr);
    AnimatorGraphEditorView view(model);
    view.resize(900, 1200);
    view.show();
    // A widget has keyboard focus only in the active window; without this the focus checks at the
    // end could fail for a reason that has nothing to do with the editor.
    QApplication::setActiveWindow(&view);
    ASSERT_TRUE(settleWidgets(f.scheduler, [&] { return model->loaded(); }));
    f.settle();
    auto conditionField = [&](const QString& name) -> QWidget* {
        // Only fields of the first condition count, and only visible ones, so null means that the
        // control is not shown there.
        for (QWidget* w : view.findChildren<QWidget*>(name))
            if (w->parentWidget()->objectName() == "condition 0.0" && w->isVisibleTo(&view))
                return w;
        return nullptr;
    };
    auto* parameter = qobject_cast<QLineEdit*>(conditionField("Parameter"));
    ASSERT_NE(parameter, nullptr);
    ASSERT_NE(conditionField("Float"), nullptr);
    parameter->setFocus();
    parameter->selectAll();
    // The name passes through "o", which is no parameter, before it becomes "on". The row has to
    // survive that step too.
    QTest::keyClicks(parameter, "on");
    f.settle();
    EXPECT_EQ(model->draft.transitions[0].conditions[0].parameter, "on");
    EXPECT_EQ(conditionField("Float"), nullptr);
    EXPECT_NE(conditionField("Value"), nullptr);
    // Looked up again because the row may have been rebuilt when its value control changed; the
    // earlier pointer is not relied on.
    auto* retyped = qobject_cast<QLineEdit*>(conditionField("Parameter"));
    ASSERT_NE(retyped, nullptr);
    EXPECT_EQ(retyped->text(), "on");
    EXPECT_TRUE(retyped->hasFocus());
    // Typing on goes on in the same field.
    QTest::keyClicks(QApplication::focusWidget(), "x");
    // "onx" also shows where the caret is. Had the text come back selected, the x would have
    // replaced it, and with the caret at the start the result would be "xon".
    EXPECT_EQ(model->draft.transitions[0].conditions[0].parameter, "onx");
}

TEST(AnimatorGraphEditorWidget, DraggingABoxStoresItsCentreAndLeavesTheDraftClean)
{
    AnimationWidgetFixture f;
    if (!f.start())
        GTEST_SKIP() << "the engine cannot start here";
    bool dirty = false;
    auto model = std::make_shared<AnimatorGraphEditorModel>(
        f.bridge, f.scheduler, f.heroUuid, std::vector<std::string> {"Idle", "Wave"}, [&](bool d) { dirty = d; });
    AnimatorGraphEditorView view(model);
    view.resize(900, 900);
    view.show();
    ASSERT_TRUE(settleWidgets(f.scheduler, [&] { return model->loaded(); }));
    f.settle();
    AnimatorGraphCanvas* canvas = view.canvas();
    // These are the Idle and Wave states that the fixture gave to Hero's Animator.
    ASSERT_EQ(model->draft.states.size(), 2u);
    // The centre of the first box, as the position checked after the small move confirms. Pressing
    // exactly there makes the box's centre and the cursor coincide.
    const QPoint start(120, 90);
    QTest::mousePress(canvas, Qt::LeftButton, {}, start);
    // The move is built by hand so that it reports the left button as held. Its own button is
    // NoButton, since a move is not caused by one.
    QMouseEvent small(QEvent::MouseMove, QPointF(start + QPoint(6, 6)), canvas->mapToGlobal(QPointF(start + QPoint(6, 6))),
        Qt::NoButton, Qt::LeftButton, {});
    QApplication::sendEvent(canvas, &small);
    // A shift of (6, 6), about 8.5 pixels, still counts as an unsteady click and must not move the
    // box.
    EXPECT_EQ(model->draft.nodePositions.at(model->draft.states[0].id), (GraphPoint {120, 90}));
    const QPointF far(300, 250);
    QMouseEvent move(QEvent::MouseMove, far, canvas->mapToGlobal(far), Qt::NoButton, Qt::LeftButton, {});
    QApplication::sendEvent(canvas, &move);
    QTest::mouseRelease(canvas, Qt::LeftButton, {}, far.toPoint());
    // The box was taken at its centre, so that centre ends where the cursor was let go, at (300,
    // 250).
    EXPECT_EQ(model->draft.nodePositions.at(model->draft.states[0].id), (GraphPoint {300, 250}));
    // Placing a box is not an edit of the graph: neither the callback nor the model may report
    // unsaved changes.
    EXPECT_FALSE(dirty);
    EXPECT_FALSE(model->isDirty());
}

TEST(AnimationWorkspaceWidget, ListsTheRigAndShowsTheGraphPageForTheTargetDisabledInPlay)
{
    AnimationWidgetFixture f;
    if (!f.start())
        GTEST_SKIP() << "the engine cannot start here";
    AnimationWorkspace workspace(*f.editor);
    workspace.resize(1100, 800);
    workspace.show();
    ASSERT_TRUE(settleWidgets(f.scheduler, [&] { return !workspace.model().rigs.empty(); })) << "no catalogue";
    // Two entities exist, but only Arm has a skinned renderer, so the list holds a single row.
    EXPECT_EQ(workspace.rigList()->model()->rowCount(), 1);
    EXPECT_EQ(workspace.rigList()->model()->index(0, 0).data().toString(), "Arm");
    EXPECT_TRUE(f.shows(workspace, "Choose an animated entity"));

    f.editor->setAnimationPage(AnimationEditorPage::Graph);
    f.editor->setAnimationTarget(f.heroUuid);
    f.settle();
    // Hero carries no skinned renderer, so it is no rig of the list.
    EXPECT_TRUE(f.shows(workspace, "Choose an animated entity"));
    f.editor->animationTargetUUID.set(f.armUuid);
    f.settle();
    auto* window = f.child<AnimGraphWindow>(workspace, "animGraphWindow");
    ASSERT_NE(window, nullptr);
    // Arm has no Animator of its own; its parent has. An editor view here means that the graph was
    // found from the child, while the title still names Arm.
    ASSERT_NE(window->editorView(), nullptr);
    EXPECT_EQ(f.child<QLabel>(workspace, "animationTitle")->text(), "Arm");
    // Only the editor's flag is switched, which is enough for the page to react as it does in
    // play.
    f.editor->isPlaying.set(true);
    f.settle();
    // During play the graph can be looked at but not changed: the view stays visible and is
    // disabled, and Stop Play is offered.
    EXPECT_TRUE(window->editorView()->isVisible());
    EXPECT_FALSE(window->editorView()->isEnabled());
    EXPECT_NE(f.child<QPushButton>(workspace, "Stop Play"), nullptr);
    // The graph window goes with its page; the skeleton page lists the rig's bones.
    f.editor->isPlaying.set(false);
    f.editor->setAnimationPage(AnimationEditorPage::Skeleton);
    EXPECT_NE(f.child<SkeletonWindow>(workspace, "skeletonWindow"), nullptr);
    EXPECT_NE(f.child<QPushButton>(workspace, "bone:Elbow"), nullptr);
    EXPECT_EQ(f.child<AnimGraphWindow>(workspace, "animGraphWindow"), nullptr);
}

TEST(SkeletonWindowWidget, LeftArmWritesTheChainAndTheBadgesFollow)
{
    AnimationWidgetFixture f;
    if (!f.start())
        GTEST_SKIP() << "the engine cannot start here";
    f.engine.performSync([&] {
        Scene* scene = SceneManager::getInstance().getActiveScene();
        auto skeleton = std::make_shared<Skeleton>();
        int32_t parent = -1;
        // The index of one bone becomes the parent of the next, which gives a single chain from
        // Hips down to Hand_L.
        for (const char* name : {"Hips", "Spine", "Shoulder_L", "UpperArm_L", "LowerArm_L", "Hand_L"})
            parent = skeleton->addBone(name, parent, Math::Matrix4x4(), Math::Matrix4x4());
        SceneCommands::getEntityByUUID(scene, f.armUuid)->getComponent<SkinnedMeshRenderer>()->setSkeleton(skeleton);
    });
    // The target is set before the window is built, so the window opens on this rig.
    f.editor->animationTargetUUID.set(f.armUuid);
    SkeletonWindow window(*f.editor);
    window.resize(800, 520);
    window.show();
    // The bones come from the engine's thread.
    ASSERT_TRUE(settleWidgets(f.scheduler, [&] { return f.child<QPushButton>(window, "bone:Hand_L") != nullptr; }))
        << "no bone rows";
    EXPECT_TRUE(f.shows(window, "Select a bone to assign IK."));
    f.click(f.child<QPushButton>(window, "Left Arm"));
    f.settle();
    const json ik = f.engine.getIKConstraintInfo(f.armUuid);
    // The names ending in _L decide the roles. UpperArm_L lies between root and mid and gets none,
    // which leaves it free for the next step.
    EXPECT_EQ(ik["root"], "Shoulder_L");
    EXPECT_EQ(ik["mid"], "LowerArm_L");
    EXPECT_EQ(ik["end"], "Hand_L");
    EXPECT_TRUE(f.shows(window, "Mid: LowerArm_L"));
    EXPECT_EQ(f.child<QLabel>(window, "badge:Shoulder_L")->text(), "ROOT");
    // A bone selected, then "Set End": one write with that role replaced.
    f.click(f.child<QPushButton>(window, "bone:UpperArm_L"));
    f.click(f.child<QPushButton>(window, "Set End"));
    f.settle();
    // Hand_L loses the role to UpperArm_L, since a constraint has one end.
    EXPECT_EQ(f.engine.getIKConstraintInfo(f.armUuid)["end"], "UpperArm_L");
    EXPECT_EQ(f.child<QLabel>(window, "badge:UpperArm_L")->text(), "END");
    // The search filters rows and keeps their indentation.
    f.child<QLineEdit>(window, "searchBones")->setText(" arm ");
    // The search text is trimmed and compared without regard to case: " arm " keeps LowerArm_L and
    // hides Hips.
    EXPECT_EQ(f.child<QPushButton>(window, "bone:Hips"), nullptr);
    EXPECT_NE(f.child<QPushButton>(window, "bone:LowerArm_L"), nullptr);
}

TEST(AnimGraphWindowWidget, WithoutATargetShowsNoRigSelected)
{
    AnimationWidgetFixture f;
    if (!f.start())
        GTEST_SKIP() << "the engine cannot start here";
    // The fixture sets no animation target, so the window has no rig to edit: it makes no editor
    // view and shows its message in place of one.
    AnimGraphWindow window(*f.editor);
    window.show();
    f.settle();
    EXPECT_EQ(window.editorView(), nullptr);
    EXPECT_TRUE(f.shows(window, "No Rig Selected"));
}

} // namespace
