/*
 * Drives the inspector's light section against a running engine session and checks both what it
 * writes and what it shows. Tests built on the fixture create a light on the engine, open the view
 * on its UUID, act on the widgets, and then compare three things: the writes recorded by the
 * bridge, the light held by the engine and the rows now on screen. The editor is stepped through
 * one manual scheduler, so an engine answer counts only after a settle call. Recorded writes are
 * cleared just before an action, so that their number belongs to that action alone.
 */
#include "Editor/UI/Kit/EditorModelFakes.h"
#include "Editor/Widgets/Kit/RealEngineSession.h"
#include "Editor/Widgets/Kit/WidgetSettle.h"
#include "Editor/Widgets/Kit/WidgetTestApp.h"
#include "Host/MainQueue.h"

#include "Rendering/Renderer.h"
#include "Rendering/Shadows/RendererDebugSwitches.h"
#include "Runtime/Engine.h"
#include "Scene/Components/Lights/Light.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/SceneManager.h"
#include "Serialization/SceneCommands.h"
#include "UI/Inspector/Sections/LightInspectorModel.h"
#include "UI/State/SharedEditorBridge.h"
#include "Widgets/Inspector/InspectorWidgets.h"
#include "Widgets/Inspector/Sections/LightInspector.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDropEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QSlider>
#include <QTest>

#include <gtest/gtest.h>

using namespace Solvarin;
using namespace Solvarin::Testing;
using nlohmann::json;

namespace {

/// A shown numeric row (the row class has no meta-object of its own, so it is told apart by a cast).
template<typename T = SliderWithValue> T* lightRow(QWidget& view, const QString& name)
{
    // Several children can carry the same name, so the search goes on past those of another class
    // and those that are hidden. isVisibleTo asks about visibility relative to the view, which
    // makes a null result mean "this row is not offered", and the tests use it in that sense.
    for (QWidget* widget : view.findChildren<QWidget*>(name))
        if (auto* row = dynamic_cast<T*>(widget); row && row->isVisibleTo(&view))
            return row;
    return nullptr;
}

/// The shared bridge, with the light writes written down before they are passed on.
class LightRecordingBridge final : public SharedEditorBridge {
public:
    bool setLightInfo(const std::string& uuid, const json& info) override
    {
        // The write is noted before it is forwarded, so one that the engine turns down is counted
        // too. Tests that expect silence therefore prove that the inspector itself sent nothing.
        writes.push_back(info);
        return SharedEditorBridge::setLightInfo(uuid, info);
    }
    std::vector<json> writes;
};

// Members are built in this order: the application comes first because widgets cannot exist
// without it, and the editor comes last because it is made from the bridge, scheduler, dialogs and
// settings above it.
struct LightInspectorFixture {
    QApplication& application = widgetTestApp();
    RealEngineSession session;
    SolvarinEngineBridge& engine = SolvarinEngineBridge::shared();
    LightRecordingBridge bridge;
    ManualEditorScheduler scheduler;
    FakeDialogs dialogs;
    MemorySettings settings;
    std::unique_ptr<EditorState> editor;

    bool start()
    {
        // On false the editor stays null, so a test has to skip before it uses the editor or opens
        // a view.
        if (!session.started || !session.scene)
            return false;
        // The same manual scheduler fills two of the service places, so settling that one object
        // drives both.
        editor = std::make_unique<EditorState>(
            EditorServices {bridge, scheduler, dialogs, settings, scheduler, SOLVARIN_SOURCE_ROOT});
        return true;
    }
    ~LightInspectorFixture()
    {
        // Queued work is thrown away while the editor still exists; the editor then goes before
        // the services it was built from.
        MainQueue::discardPending();
        editor.reset();
    }
    static Scene* scene() { return SceneManager::getInstance().getActiveScene(); }
    // The maker and the furnishing run in one engine call, so the first read of a view already
    // finds the furnished light. The maker must return an entity with a Light, since the component
    // is dereferenced unchecked. Tests keep the UUID, not the pointer, and look the entity up
    // again when they need it.
    std::string make(Entity* (*maker)(Scene*, const std::string&), const std::string& name,
        const std::function<void(Light&)>& furnish = {})
    {
        std::string uuid;
        engine.performSync([&] {
            Entity* entity = maker(scene(), name);
            if (furnish)
                furnish(*entity->getComponent<Light>());
            uuid = entity->getUUIDString();
        });
        return uuid;
    }
    template<typename Read> auto light(const std::string& uuid, Read read)
    {
        // The result starts value-initialised and is assigned inside the engine call, so the
        // reader has to return a plain, default-constructible value and not a reference. The UUID
        // must name an entity that has a Light.
        decltype(read(std::declval<Light&>())) value {};
        engine.performSync(
            [&] { value = read(*SceneCommands::getEntityByUUID(scene(), uuid)->getComponent<Light>()); });
        return value;
    }
    /// Shows the inspector and waits for its first read.
    void open(LightInspector& view)
    {
        view.show();
        // A failed ASSERT leaves only this helper, not the test that called it, and the macro
        // compiles here only because the function returns void.
        ASSERT_TRUE(settleWidgets(scheduler, [&] { return !view.model().lightData.empty(); }))
            << "the light section never arrived";
        for (int i = 0; i < 3; ++i)
            settleWidgets(scheduler, [] { return true; });
    }
    void settle()
    {
        // The condition holds from the start, so these passes wait for no particular state. They
        // only give work that follows an answer, such as a rebuild of the rows, further turns to
        // run.
        for (int i = 0; i < 3; ++i)
            settleWidgets(scheduler, [] { return true; });
    }
};

TEST(LightInspector, ChoosingAreaRectWritesTypeSizeAndUnitOnceAndShowsTheAreaRows)
{
    LightInspectorFixture f;
    if (!f.start())
        GTEST_SKIP() << "the engine cannot start here";
    const std::string uuid = f.make(&SceneCommands::createPointLight, "Bulb", [](Light& l) {
        l.areaSize = {0.3f, 0.2f};
        l.intensityUnit = 0;
    });
    LightInspector view(*f.editor, uuid);
    f.open(view);
    EXPECT_FALSE(lightRow(view, "Source Radius")) << "a point light has no source size";
    auto* type = visibleChild<QComboBox>(view, "Type");
    ASSERT_TRUE(type);
    EXPECT_EQ(type->currentText(), "Point");
    f.bridge.writes.clear();
    // QComboBox emits activated only for a choice made by the user, not for setCurrentIndex, so
    // the test sets the index and then emits the signal by hand.
    type->setCurrentIndex(3);
    emit type->activated(3);
    f.settle();
    ASSERT_EQ(f.bridge.writes.size(), 1u);
    // The whole object is compared, so an extra or missing key fails as well. Type, size and unit
    // have to travel in one write.
    EXPECT_EQ(f.bridge.writes[0],
        json({{"type", 3}, {"areaSize", {1.0, 0.5}}, {"intensityUnit", 1}, {"uuid", uuid}}));
    EXPECT_EQ(f.light(uuid, [](Light& l) { return l.type; }), Light::Type::RectArea);
    EXPECT_TRUE(lightRow(view, "Area Width"));
    EXPECT_TRUE(lightRow(view, "Source Length"));
    // The new rows and the checked unit button show that the view was redrawn for the type just
    // written, with unit 1 appearing as Lumens.
    auto* lumens = visibleChild<QPushButton>(view, "Lumens");
    ASSERT_TRUE(lumens);
    EXPECT_TRUE(lumens->isChecked());
}

TEST(LightInspector, TheSpotAngleCannotBeDraggedUnderTheInnerAngle)
{
    LightInspectorFixture f;
    if (!f.start())
        GTEST_SKIP() << "the engine cannot start here";
    const std::string uuid = f.make(&SceneCommands::createSpotLight, "Spot", [](Light& l) {
        l.spotAngle = 45;
        l.innerSpotAngle = 30;
    });
    LightInspector view(*f.editor, uuid);
    f.open(view);
    auto* spot = lightRow(view, "Spot Angle");
    auto* inner = lightRow(view, "Inner Angle");
    ASSERT_TRUE(spot && inner);
    // The inner row's range is tied to the outer angle: with the spot at 45 degrees its slider
    // ends at 45.
    EXPECT_EQ(inner->slider()->maximum(), 45);
    f.bridge.writes.clear();
    // Position 19 asks for 20 degrees, which lies under the inner angle of 30. The value is raised
    // to 30 before it is sent, so the write, the model, the row's text and the engine's light all
    // hold 30 and 20 appears nowhere.
    spot->slider()->setValue(19); // 20 degrees
    ASSERT_EQ(f.bridge.writes.size(), 1u);
    EXPECT_EQ(f.bridge.writes[0]["spotAngle"], 30.0);
    EXPECT_EQ(view.model().spotAngle, 30.0f);
    EXPECT_EQ(spot->formattedValue(), "30.00");
    EXPECT_EQ(inner->slider()->maximum(), 30) << "the inner row ends at the spot angle";
    EXPECT_EQ(f.light(uuid, [](Light& l) { return l.spotAngle; }), 30.0f);
}

TEST(LightInspector, AHierarchyRowDroppedOnTheEmissiveRowBecomesTheSource)
{
    LightInspectorFixture f;
    if (!f.start())
        GTEST_SKIP() << "the engine cannot start here";
    const std::string lamp
        = f.make(&SceneCommands::createPointLight, "Lamp", [](Light& l) { l.volumetric = true; });
    std::string fixture;
    f.engine.performSync(
        [&] { fixture = SceneCommands::createCube(f.scene(), "Desk LAMP")->getUUIDString(); });
    // The list is filled by hand with the two entities. The capitals in "Desk LAMP" matter later,
    // when a lower-case search has to find it.
    f.editor->entityList.set({{lamp, "Lamp", ""}, {fixture, "Desk LAMP", ""}});
    LightInspector view(*f.editor, lamp);
    f.open(view);
    auto drop = [&](const QString& text) {
        // The row is looked up on every call, because an earlier drop may have rebuilt the section
        // and left an old pointer dangling.
        QWidget* row = visibleChild<QWidget>(view, "Emissive Source Row");
        EXPECT_TRUE(row);
        if (!row)
            return;
        QMimeData mime;
        mime.setText(text);
        // The events go straight to the row, so no real drag is needed. Entering is accepted for
        // any text used here, even one that names no entity; the decision about the text falls at
        // the drop.
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(row, &enter);
        EXPECT_TRUE(enter.isAccepted());
        EXPECT_TRUE(view.model().emissiveDropTargeted);
        QDropEvent event(QPointF(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(row, &event);
        f.settle();
    };
    auto* source = visibleChild<QPushButton>(view, "Emissive Source");
    ASSERT_TRUE(source);
    EXPECT_EQ(source->text(), "Own Mesh / Light Color");
    EXPECT_FALSE(visibleChild<QPushButton>(view, "Clear Emissive Source"));

    f.bridge.writes.clear();
    // The UUID is matched exactly: with one trailing space it names nothing and no write follows.
    drop(QString::fromStdString(fixture + " "));
    drop("no such entity");
    EXPECT_TRUE(f.bridge.writes.empty()) << "texts naming no entity change nothing";
    drop(QString::fromStdString(fixture));
    ASSERT_EQ(f.bridge.writes.size(), 1u);
    EXPECT_EQ(f.light(lamp, [](Light& l) { return l.volumetricEmissiveEntity; }), fixture);
    // Found again after the drop, since the button seen earlier may belong to a column that has
    // been replaced.
    source = visibleChild<QPushButton>(view, "Emissive Source");
    ASSERT_TRUE(source);
    EXPECT_EQ(source->text(), "Desk LAMP");
    auto* clear = visibleChild<QPushButton>(view, "Clear Emissive Source");
    ASSERT_TRUE(clear);
    EXPECT_EQ(clear->text(), QString::fromUtf8("\u2297")) << "the circled cross";
    // A light may be its own source, so its own UUID is stored like any other.
    drop(QString::fromStdString(lamp));
    EXPECT_EQ(f.light(lamp, [](Light& l) { return l.volumetricEmissiveEntity; }), lamp) << "its own source";

    // The popover searches, and clearing sends empty text.
    visibleChild<QPushButton>(view, "Emissive Source")->click();
    ASSERT_TRUE(view.emissivePicker());
    auto* search = view.emissivePicker()->findChild<QLineEdit*>("Search scene entities");
    ASSERT_TRUE(search);
    // Unlike a dropped UUID, the search text is trimmed and compared without regard to case: "
    // lamp " finds "Desk LAMP". Each result button is named by the entity's UUID, which is how it
    // is found here.
    search->setText(" lamp ");
    EXPECT_TRUE(view.emissivePicker()->findChild<QPushButton*>(QString::fromStdString(fixture)));
    view.emissivePicker()->findChild<QPushButton*>("Own Mesh / Light Color")->click();
    f.settle();
    EXPECT_FALSE(view.model().showEmissivePicker);
    EXPECT_EQ(f.bridge.writes.back()["volumetricEmissiveEntity"], "");
}

// The field writes seven significant digits: an eighth is rounded away, and seven digits before the point still
// show whole.
TEST(LightInspector, TheSunIntensityFieldWritesSevenSignificantDigits)
{
    // The control is a widget and needs the application, but no engine, so this test has nothing
    // to skip.
    widgetTestApp();
    // 12345678 has eight digits before the point, one more than the field writes, so it turns to
    // exponent form and is rounded to 1.234568e+07. 0.5 gets no trailing zeros.
    const std::pair<float, const char*> cases[] = {
        {1.2345678f, "1.234568"}, {1234567.0f, "1234567"}, {12345678.0f, "1.234568e+07"}, {0.5f, "0.5"}};
    for (const auto& [value, shown] : cases) {
        DirectionalIntensityControl control(value, {}, 16.0, 4.0);
        EXPECT_EQ(control.field()->text().toStdString(), shown) << value;
    }
}

TEST(LightInspector, TheSunControlAndTheDebugToggles)
{
    LightInspectorFixture f;
    if (!f.start())
        GTEST_SKIP() << "the engine cannot start here";
    const std::string sun
        = f.make(&SceneCommands::createDirectionalLight, "Sun", [](Light& l) { l.intensity = 1; });
    LightInspector view(*f.editor, sun);
    f.open(view);
    EXPECT_FALSE(lightRow(view, "Intensity")) << "the sun has its own control";
    auto* control = lightRow<DirectionalIntensityControl>(view, "Directional Intensity");
    ASSERT_TRUE(control);
    EXPECT_EQ(control->field()->text(), "1");
    f.bridge.writes.clear();
    control->moveSlider(0.5);
    ASSERT_EQ(f.bridge.writes.size(), 1u);
    // The expected number is itself rounded to four places, hence the tolerance.
    EXPECT_NEAR(f.bridge.writes[0]["intensity"].get<double>(), 1.1689, 1e-4);

    // Typed values: 100 goes past the slider's end; bad text and the same value send nothing.
    control->field()->setFocus();
    // The rows build on each other: "100.0" is silent only because the row before it has just sent
    // 100. Negative numbers and words are refused and the field falls back to 100, while 0 is a
    // valid intensity and is sent.
    for (const auto& [typed, sends, shown] : std::vector<std::tuple<QString, std::optional<float>, QString>> {
             {"100", 100.0f, "100"}, {"100.0", std::nullopt, "100"}, {"-2", std::nullopt, "100"},
             {"lots", std::nullopt, "100"}, {"0", 0.0f, "0"}}) {
        f.bridge.writes.clear();
        control->field()->setText(typed);
        control->commit();
        if (sends) {
            ASSERT_EQ(f.bridge.writes.size(), 1u) << typed.toStdString();
            EXPECT_EQ(f.bridge.writes[0]["intensity"].get<float>(), *sends);
        } else {
            EXPECT_TRUE(f.bridge.writes.empty()) << typed.toStdString();
        }
        if (sends && *sends == 100.0f) {
            EXPECT_EQ(control->position(), 1.0) << "the slider rests at its end";
        }
        // Committing may leave the typed text standing, so the draft is refreshed first; only then
        // does the field show the number the control holds.
        control->refreshDraft();
        EXPECT_EQ(control->field()->text(), shown) << typed.toStdString();
    }

    QCheckBox* cascades = visibleChild<QCheckBox>(view, "Show Cascades");
    ASSERT_TRUE(cascades);
    EXPECT_FALSE(cascades->isChecked());
    auto drawn = [&] {
        bool on = false;
        f.engine.performSync([&] {
            if (Renderer* renderer = Engine::getInstance().getRenderer())
                on = renderer->debugSwitches().getDebugDrawCascades();
        });
        return on;
    };
    bool hasRenderer = false;
    f.engine.performSync([&] { hasRenderer = Engine::getInstance().getRenderer() != nullptr; });
    cascades->click();
    // Without a renderer there is no flag to set and drawn() stays false, so the expectation
    // follows hasRenderer. The second click leaves the flag off on the shared engine.
    EXPECT_EQ(drawn(), hasRenderer);
    cascades->click();
    EXPECT_FALSE(drawn());
}

} // namespace

namespace {

TEST(LightInspector, AReadUnderTheUsersHandsKeepsTheColumnTheTypedTextAndTheRenderersDebugFlags)
{
    LightInspectorFixture f;
    if (!f.start())
        GTEST_SKIP() << "the engine cannot start here";
    const std::string sun
        = f.make(&SceneCommands::createDirectionalLight, "Sun", [](Light& l) { l.intensity = 1; });
    LightInspector view(*f.editor, sun);
    f.open(view);
    // A field reports focus only in an active window, so the window is activated before the focus
    // checks below.
    view.activateWindow();
    auto* control = lightRow<DirectionalIntensityControl>(view, "Directional Intensity");
    ASSERT_TRUE(control);
    QCheckBox* cascades = visibleChild<QCheckBox>(view, "Show Cascades");
    ASSERT_TRUE(cascades);
    // The flag is switched on first, so that the rebuilds at the end have something other than the
    // default to show.
    cascades->click();
    bool hasRenderer = false;
    f.engine.performSync([&] { hasRenderer = Engine::getInstance().getRenderer() != nullptr; });
    ASSERT_TRUE(hasRenderer) << "the debug flags are the renderer's";

    // Typing, then a read that changes the intensity: the same field keeps the text and the focus.
    control->field()->setFocus();
    control->field()->setText("2.5");
    f.engine.performSync(
        [&] { SceneCommands::getEntityByUUID(f.scene(), sun)->getComponent<Light>()->intensity = 7; });
    // The 7 was put straight into the engine's light, past the bridge, so the model learns of it
    // only through this read.
    view.model().refresh();
    ASSERT_TRUE(settleWidgets(f.scheduler, [&] { return view.model().intensity == 7.0f; }))
        << "the read never arrived";
    f.settle();
    // The pointers are compared on purpose: a new control could show the same number, yet the
    // focus and the half-typed text would be lost.
    EXPECT_EQ(lightRow<DirectionalIntensityControl>(view, "Directional Intensity"), control)
        << "a read that keeps the rows rebuilt the column";
    EXPECT_TRUE(control->field()->hasFocus());
    EXPECT_EQ(control->field()->text(), "2.5");

    // Return sends the typed number and keeps the text; leaving the field rewrites it in standard form.
    f.bridge.writes.clear();
    control->field()->setText("2.50");
    QTest::keyClick(control->field(), Qt::Key_Return);
    ASSERT_EQ(f.bridge.writes.size(), 1u);
    EXPECT_EQ(f.bridge.writes[0]["intensity"].get<float>(), 2.5f);
    EXPECT_EQ(control->field()->text(), "2.50");
    // Losing the focus commits again, but 2.5 was already sent by Return, so there is no second
    // write and only the text changes from "2.50" to "2.5".
    control->field()->clearFocus();
    EXPECT_EQ(control->field()->text(), "2.5");
    EXPECT_EQ(f.bridge.writes.size(), 1u) << "the same number is not sent again";

    // Without the focus the field follows a read at once.
    f.engine.performSync(
        [&] { SceneCommands::getEntityByUUID(f.scene(), sun)->getComponent<Light>()->intensity = 3; });
    view.model().refresh();
    ASSERT_TRUE(settleWidgets(f.scheduler, [&] { return view.model().intensity == 3.0f; }));
    EXPECT_EQ(control->field()->text(), "3");

    // Rebuilds (a colour pick, a type change) show what the renderer draws, not a fresh off.
    f.dialogs.colorAnswers.push_back(std::array<float, 4> {1.0f, 0.5f, 0.25f, 1.0f});
    // The fake dialog answers with the colour queued just above, so the answer has to be in place
    // before the click.
    visibleChild<QPushButton>(view, "Color")->click();
    f.settle();
    ASSERT_TRUE(visibleChild<QCheckBox>(view, "Show Cascades"));
    EXPECT_TRUE(visibleChild<QCheckBox>(view, "Show Cascades")->isChecked());
    auto* type = visibleChild<QComboBox>(view, "Type");
    type->setCurrentIndex(1);
    emit type->activated(1);
    f.settle();
    ASSERT_TRUE(visibleChild<QCheckBox>(view, "Show Cascades"));
    EXPECT_TRUE(visibleChild<QCheckBox>(view, "Show Cascades")->isChecked());
    // The atlas box stays off beside the checked cascades box, so each box shows its own flag.
    EXPECT_FALSE(visibleChild<QCheckBox>(view, "Show Shadow Atlas")->isChecked());
    // Switched off again, because the renderer with its flags is not private to this test.
    visibleChild<QCheckBox>(view, "Show Cascades")->click();
}

} // namespace

// The inspector keeps its section views while it is hidden: showing it again reads the light anew.
TEST(LightInspector, ShowingTheViewAgainReadsTheLightAgain)
{
    LightInspectorFixture f;
    if (!f.start())
        GTEST_SKIP() << "the engine cannot start here";
    const std::string sun
        = f.make(&SceneCommands::createDirectionalLight, "Sun", [](Light& l) { l.intensity = 3; });
    // The view is a child of this widget and is deleted with it. Being declared after the fixture,
    // the widget goes first, while the editor used by the view still exists.
    QWidget inspector;
    auto* view = new LightInspector(*f.editor, sun, &inspector);
    inspector.show();
    ASSERT_TRUE(settleWidgets(f.scheduler, [&] { return !view->model().lightData.empty(); }))
        << "the light section never arrived";
    f.settle();
    auto* control = lightRow<DirectionalIntensityControl>(*view, "Directional Intensity");
    ASSERT_TRUE(control);
    EXPECT_EQ(control->field()->text(), "3");

    inspector.hide();
    f.engine.performSync(
        [&] { SceneCommands::getEntityByUUID(f.scene(), sun)->getComponent<Light>()->intensity = 7; });
    // The same settling that brings in reads for a shown view passes here without one, so the 3
    // that remains is not just an answer still on its way.
    f.settle();
    EXPECT_EQ(view->model().intensity, 3.0f) << "a hidden view does not read";
    inspector.show();
    EXPECT_TRUE(settleWidgets(f.scheduler, [&] { return view->model().intensity == 7.0f; }))
        << "showing the view again did not read the light";
    f.settle();
    control = lightRow<DirectionalIntensityControl>(*view, "Directional Intensity");
    ASSERT_TRUE(control);
    EXPECT_EQ(control->field()->text(), "7");
}
