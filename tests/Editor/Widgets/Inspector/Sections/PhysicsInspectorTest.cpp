/*
 * Drives the physics inspector widget from both ends: fixture tests run it over a fake bridge with
 * canned answers, and engine tests run it over a real session and read the results back from the
 * engine. A fixture test calls open() with the components an entity should have, looks widgets up
 * by object name, operates them, then checks what was pushed through sent(). Reads and rebuilds
 * are deferred, so a test has to pump the scheduler and Qt's events before it looks for changed
 * rows. Edits are checked without pumping, because a push is expected while the control's signal
 * is being handled.
 */
#include "Editor/UI/Kit/EditorModelFakes.h"
#include "Editor/Widgets/Kit/RealEngineSession.h"
#include "Editor/Widgets/Kit/WidgetTestApp.h"

#include "Animation/Skeleton.h"
#include "Scene/Components/Animation/BoneAttachment.h"
#include "Scene/Components/Physics/PhysicsCollider.h"
#include "Scene/Components/Physics/Rigidbody.h"
#include "Scene/Components/Meshes/SkinnedMeshRenderer.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/SceneManager.h"
#include "Scene/Transform.h"
#include "Support/Quietly.h"
#include "UI/State/SharedEditorBridge.h"

#include "UI/Inspector/Sections/PhysicsInspectorModel.h"
#include "Widgets/Inspector/Sections/PhysicsInspector.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace Solvarin;
using namespace Solvarin::Testing;
using nlohmann::json;

namespace {

// These are used as object names in find(), so each must match the name set on its button.
constexpr const char* kAddButtons[] = {"Add Rigidbody", "Add Collider", "Add Health", "Add Character Controller",
    "Add First Person Controller", "Add Third Person Controller", "Add Enemy Controller", "Add Bone Attachment"};

/// A shown physics inspector over the fake bridge, answering `physics` to every read.
struct PhysicsInspectorTest : ::testing::Test {
    void SetUp() override
    {
        // Qt needs its application object before a widget is constructed, so this goes first.
        widgetTestApp();
        fixture.make();
    }
    void open(const json& physics)
    {
        // The answer is stored before the inspector exists so that its first read can find it. The
        // id "42" is the one sent() looks for in the recorded calls.
        fixture.bridge.inspectorAnswers["physics"] = physics;
        view = std::make_unique<PhysicsInspector>(*fixture.editor, "42");
        view->show();
        settle();
    }
    /// Lets reads answer and the deferred rebuild run.
    void settle()
    {
        // One pass is not enough when an answer queues a rebuild and the rebuild queues more work.
        // processEvents() leaves deleteLater() requests alone here, so they are sent explicitly;
        // otherwise replaced widgets would still turn up in lookups.
        for (int i = 0; i < 3; ++i) {
            fixture.scheduler.drain();
            QApplication::processEvents();
            QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
    template<typename T> T* find(const QString& name) const
    {
        // Names can repeat, as "Radius" serves both the collider and the character, and hidden
        // rows remain children. Taking the first one not hidden within the view, or null, lets a
        // test use the result to check absence too.
        for (T* widget : view->findChildren<T*>(name))
            if (widget->isVisibleTo(view.get()))
                return widget;
        return nullptr;
    }
    QSlider* slider(const QString& row) const
    {
        QWidget* w = find<QWidget>(row);
        return w ? w->findChild<QSlider*>("slider") : nullptr;
    }
    /// The dictionaries sent with `op` since the last take.
    std::vector<json> sent(const std::string& op)
    {
        // A recorded call reads like "setHealthInfo 42 {...}". Matching the id and both spaces
        // keeps longer operation names and other entities out, and the JSON starts at the first
        // brace. The take empties the whole record, so calls of other operations are dropped as
        // well: finish one edit and its check before starting the next.
        std::vector<json> out;
        for (const std::string& call : fixture.bridge.takeCalls())
            if (call.rfind(op + " 42 ", 0) == 0)
                out.push_back(json::parse(call.substr(call.find('{'))));
        return out;
    }

    // Declared before the view so that it is destroyed after it; the view is built on the
    // fixture's editor.
    ModelFixture fixture;
    std::unique_ptr<PhysicsInspector> view;
};

TEST_F(PhysicsInspectorTest, AFreshInspectorShowsEveryAddButtonUntilTheAnswer)
{
    // Set before open(), so that the very first read is parked in heldReads and the unanswered
    // state can be observed.
    fixture.bridge.holdReads = true;
    open({{"rigidbody", {{"mass", 500}}}, {"health", {{"max", 100}}}});
    EXPECT_TRUE(find<QCheckBox>("Debug Draw"));
    for (const char* add : kAddButtons)
        EXPECT_TRUE(find<QPushButton>(add)) << add;
    // This search ignores visibility, so even a hidden trash button would fail it.
    EXPECT_TRUE(view->findChildren<QToolButton*>().isEmpty()) << "no trash button before an answer";

    for (auto& read : fixture.bridge.heldReads)
        read();
    fixture.bridge.heldReads.clear();
    settle();
    EXPECT_FALSE(find<QPushButton>("Add Rigidbody"));
    EXPECT_TRUE(find<QPushButton>("Add Collider"));
    EXPECT_EQ(find<QWidget>("Mass")->findChild<QLabel*>("readout")->text(), "500.00");
}

TEST_F(PhysicsInspectorTest, DraggingASliderSendsTheWholeDictionaryPerValue)
{
    // Each component gets a single field, yet the pushes below must carry the full set of keys.
    // "Static" shows that a field the slider does not touch survives.
    open({{"rigidbody", {{"type", "Static"}}}, {"character", {{"radius", 0.5}}}, {"health", {{"current", 80}}}});
    fixture.bridge.takeCalls();

    QSlider* mass = slider("Mass");
    ASSERT_TRUE(mass);
    // The steps stand for 2.1, 2.2 and 2.3, since mass is 0.1 plus 0.1 per step. Each differs from
    // the one before, because QSlider emits nothing for an unchanged value.
    for (int step : {20, 21, 22})
        mass->setValue(step);
    const auto pushes = sent("setRigidbodyInfo");
    ASSERT_EQ(pushes.size(), 3u);
    for (const json& push : pushes) {
        EXPECT_EQ(push.size(), 7u);
        EXPECT_EQ(push["type"], "Static");
    }
    EXPECT_NEAR(pushes.back()["mass"].get<double>(), 2.3, 1e-4);

    slider("Radius")->setValue(slider("Radius")->value() + 1);
    const auto character = sent("setCharacterControllerInfo");
    ASSERT_EQ(character.size(), 1u);
    EXPECT_EQ(character[0].size(), 20u);

    // The maximum pulls the current health down with it in the same push.
    slider("Max Health")->setValue(49); // 1 + 49 steps of 1
    // Current health starts at 80, above the new maximum of 50, so both values must arrive as 50.
    const auto health = sent("setHealthInfo");
    ASSERT_EQ(health.size(), 1u);
    EXPECT_EQ(health[0]["max"], 50.0);
    EXPECT_EQ(health[0]["current"], 50.0);
}

TEST_F(PhysicsInspectorTest, TheShapeChoosesItsRowsAndRemovalHidesAtOnce)
{
    open({{"collider", {{"shape", "Box"}}}});
    EXPECT_TRUE(find<QWidget>("Size X"));
    // The cases run in order on one view, so each also checks that the previous shape's rows are
    // gone. Mesh must stay last: the disabled scene editing check after the loop depends on it.
    const struct {
        const char* shape;
        std::vector<const char*> shown, hidden;
    } cases[] = {
        {"Capsule", {"Radius", "Height"}, {"Size X"}},
        {"Sphere", {"Radius"}, {"Height", "Size X"}},
        {"Ramp", {"Size X", "Flip", "Fit Ramp: Click Bottom, Then Top"}, {"Radius"}},
        {"Mesh", {"Center X"}, {"Size X", "Radius"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shape);
        // Looked up again for each case, as a rebuild may have replaced the box.
        QComboBox* shape = find<QComboBox>("Shape");
        ASSERT_TRUE(shape);
        shape->setCurrentText(c.shape);
        // Qt emits activated() only for a user's choice, not for setCurrentText(), so the test
        // emits it itself.
        emit shape->activated(shape->currentIndex());
        settle();
        for (const char* row : c.shown)
            EXPECT_TRUE(find<QWidget>(row)) << row;
        for (const char* row : c.hidden)
            EXPECT_FALSE(find<QWidget>(row)) << row;
    }
    EXPECT_FALSE(find<QCheckBox>("Edit Collider in Scene")->isEnabled());
    fixture.bridge.takeCalls();

    // The canned answer still lists a collider, so the returning Add button has to come from the
    // widget's own state. Removal must not be sent as an ordinary collider update either.
    find<QToolButton>("remove Collider")->click();
    settle();
    EXPECT_TRUE(find<QPushButton>("Add Collider"));
    EXPECT_EQ(sent("setColliderInfo").size(), 0u);
}

TEST_F(PhysicsInspectorTest, TypingABoneNameSendsOnePushPerKeystroke)
{
    open({{"bone", {{"boneName", ""}}}});
    QLineEdit* name = find<QLineEdit>("Bone Name");
    ASSERT_TRUE(name);
    QTest::keyClicks(name, "Hand");
    const auto pushes = sent("setBoneAttachmentInfo");
    // The pushes hold "H", "Ha", "Han" and "Hand". The count is asserted first because the lines
    // below index into them.
    ASSERT_EQ(pushes.size(), 4u);
    EXPECT_EQ(pushes[1]["boneName"], "Ha");
    EXPECT_EQ(pushes[3]["boneName"], "Hand");
    EXPECT_EQ(pushes[3].size(), 8u);
}

TEST_F(PhysicsInspectorTest, DebugDrawIsTheEditorsOneSettingInEveryInspector)
{
    open(json::object());
    // Built before the toggle and for another entity, so its box can only become checked by
    // following the shared editor state.
    PhysicsInspector other(*fixture.editor, "7");
    find<QCheckBox>("Debug Draw")->setChecked(true);
    settle();
    EXPECT_TRUE(fixture.editor->physicsDebugDraw());
    EXPECT_TRUE(other.findChild<QCheckBox*>("Debug Draw")->isChecked());
    EXPECT_EQ(fixture.settings.boolValue("solvarin.editor.physicsDebugDraw"), true);
}

// The widget over the real bridge. The "physics" read section is not served by this bridge yet, so the
// answer is gathered from the component getters the section will call.
TEST(PhysicsInspectorEngine, SlidersAndShapesReachTheEngine)
{
    widgetTestApp();
    RealEngineSession session;
    if (!session.scene)
        GTEST_SKIP() << "the engine cannot start here";
    SolvarinEngineBridge& engine = SolvarinEngineBridge::shared();
    std::string uuid;
    // The id is captured by reference and used right after, so this relies on the work being
    // finished when the call returns.
    engine.performSync([&] {
        Scene* scene = SceneManager::getInstance().getActiveScene();
        Entity* crate = scene->createEntity("Crate");
        crate->addComponent<Rigidbody>();
        crate->addComponent<PhysicsCollider>();
        uuid = crate->getUUIDString();
    });

    // The services come first, then the editor, then the view, so destruction runs the other way
    // and nothing outlives what it was built on.
    SharedEditorBridge bridge;
    ManualEditorScheduler scheduler;
    FakeDialogs dialogs;
    MemorySettings settings;
    EditorState editor(EditorServices {bridge, scheduler, dialogs, settings, scheduler, SOLVARIN_SOURCE_ROOT});
    PhysicsInspector view(editor, uuid);
    view.show();
    const auto settle = [&] {
        for (int i = 0; i < 3; ++i) {
            quietly([&] { scheduler.drain(); });
            QApplication::processEvents();
            QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    };
    const auto answer = [&] {
        settle(); // the bridge's own read first: it answers without the sections
        view.model().apply({{"rigidbody", engine.getRigidbodyInfo(uuid)}, {"collider", engine.getColliderInfo(uuid)}});
        for (int i = 0; i < 3; ++i)
            QApplication::processEvents();
    };
    const auto visible = [&](const QString& name) {
        for (QWidget* w : view.findChildren<QWidget*>(name))
            if (w->isVisibleTo(&view))
                return w;
        // The cast gives both returns the same type, which the lambda's deduced return type
        // requires.
        return static_cast<QWidget*>(nullptr);
    };
    answer();

    ASSERT_TRUE(visible("Mass"));
    QSlider* mass = visible("Mass")->findChild<QSlider*>("slider");
    mass->setValue(119); // 0.1 + 119 steps of 0.1
    EXPECT_NEAR(engine.getRigidbodyInfo(uuid)["mass"].get<double>(), 12.0, 1e-4);

    auto* shape = static_cast<QComboBox*>(visible("Shape"));
    ASSERT_TRUE(shape);
    shape->setCurrentText("Capsule");
    emit shape->activated(shape->currentIndex());
    // Only Qt's events are pumped here. Draining the scheduler could let another bridge read
    // answer without the sections.
    for (int i = 0; i < 3; ++i)
        QApplication::processEvents();
    EXPECT_EQ(engine.getColliderInfo(uuid)["shape"], "Capsule");
    EXPECT_TRUE(visible("Radius"));
    EXPECT_TRUE(visible("Height"));
    EXPECT_FALSE(visible("Size X"));
}

TEST(PhysicsInspectorEngine, FittingTheRifleByHandSavesItsPoseOnTheHand)
{
    widgetTestApp();
    RealEngineSession session;
    if (!session.scene)
        GTEST_SKIP() << "the engine cannot start here";
    SolvarinEngineBridge& engine = SolvarinEngineBridge::shared();
    std::string rifle;
    engine.performSync([&] {
        // "Hand" one unit above the hero, in its bind pose.
        Scene* scene = SceneManager::getInstance().getActiveScene();
        Entity* hero = scene->createEntity("Hero");
        auto skeleton = std::make_shared<Skeleton>();
        const Math::Matrix4x4 up = Math::Matrix4x4::Translation({0, 1, 0});
        skeleton->addBone("Hips", -1, Math::Matrix4x4::Identity, Math::Matrix4x4::Identity);
        // The parent is given by index, so "Hips" has to be added before "Hand" can refer to it as
        // 0.
        skeleton->addBone("Hand", 0, up, up.inversed());
        auto* renderer = hero->addComponent<SkinnedMeshRenderer>();
        renderer->setSkeleton(skeleton);
        // One matrix per bone. Identity means no movement away from the bind pose, which leaves
        // the hand at (0, 1, 0).
        renderer->boneMatrices.assign(2, Math::Matrix4x4::Identity);
        Entity* held = scene->createEntity("Rifle");
        held->getTransform()->setParent(hero->getTransform());
        held->addComponent<BoneAttachment>()->boneName = "Hand";
        rifle = held->getUUIDString();
    });

    SharedEditorBridge bridge;
    ManualEditorScheduler scheduler;
    FakeDialogs dialogs;
    MemorySettings settings;
    EditorState editor(EditorServices {bridge, scheduler, dialogs, settings, scheduler, SOLVARIN_SOURCE_ROOT});
    PhysicsInspector view(editor, rifle);
    view.show();
    // The bridge's own read is drained before the gathered answer is applied, so it cannot replace
    // that answer later.
    quietly([&] { scheduler.drain(); });
    view.model().apply({{"bone", engine.getBoneAttachmentInfo(rifle)}});
    for (int i = 0; i < 3; ++i)
        QApplication::processEvents();

    auto* fit = view.findChild<QPushButton*>("Fit Weapon Attachment in Viewport");
    ASSERT_TRUE(fit);
    fit->click();
    EXPECT_TRUE(engine.getBoneAttachmentInfo(rifle)["editorAuthoring"].get<bool>());
    EXPECT_EQ(editor.gizmoTool(), GizmoTool::Move);
    EXPECT_EQ(editor.gizmoSpace(), GizmoCoordinateSpace::Local);
    // Lets the rebuild after the click run, so that the save button can be found below.
    for (int i = 0; i < 3; ++i)
        QApplication::processEvents();

    engine.setEntityPositionByUUID(rifle, 1, 3, 0);
    QPushButton* save = nullptr;
    for (auto* button : view.findChildren<QPushButton*>("Save Weapon Attachment"))
        if (button->isVisibleTo(&view))
            save = button;
    ASSERT_TRUE(save);
    save->click();
    const nlohmann::json saved = engine.getBoneAttachmentInfo(rifle);
    EXPECT_EQ(saved["editorAuthoring"], false);
    // The rifle was placed at (1, 3, 0) and the hand is at (0, 1, 0), so the offset saved relative
    // to the hand is (1, 2, 0).
    const nlohmann::json expected = {1, 2, 0};
    for (size_t i = 0; i < 3; ++i)
        EXPECT_NEAR(saved["positionOffset"][i].get<double>(), expected[i].get<double>(), 1e-4);
}

} // namespace
