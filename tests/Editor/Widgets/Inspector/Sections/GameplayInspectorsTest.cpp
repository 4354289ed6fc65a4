// The gameplay sections of the physics inspector and the interaction inspector: over the fake bridge for what
// they send and show, and over the real bridge with the sample's module and the test module loaded.
#include "Editor/UI/Kit/EditorModelFakes.h"
#include "Editor/Widgets/Inspector/ShownSliderRow.h"
#include "Editor/Widgets/Kit/RealEngineSession.h"
#include "Editor/Widgets/Kit/FontChecks.h"
#include "Editor/Widgets/Kit/WidgetTestApp.h"

#include "Gameplay/Player/ThirdPersonController.h"
#include "Host/MainQueue.h"
#include "Modules/Components/GameComponent.h"
#include "Modules/Host/GameModules.h"
#include "Modules/Host/ModuleHost.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/SceneManager.h"
#include "Serialization/SceneCommands.h"
#include "Support/ModuleFixtures.h"
#include "Support/Quietly.h"
#include "UI/Inspector/Sections/GameplayInteractionModel.h"
#include "UI/Inspector/Sections/PhysicsInspectorModel.h"
#include "UI/State/SharedEditorBridge.h"
#include "Widgets/Inspector/InspectorFields.h"
#include "Widgets/Inspector/Sections/EffectInspectors.h"
#include "Widgets/Inspector/Sections/GameplayInteractionInspector.h"
#include "Widgets/Kit/EditorTheme.h"
#include "Widgets/Inspector/Sections/PhysicsInspector.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>

using namespace Solvarin;
using namespace Solvarin::Testing;
using nlohmann::json;

namespace {

// Finds the first visible widget of that name below the root, or null. Going through all matches
// matters because a hidden one may share the name. Visibility is judged relative to the root, so
// the root itself need not be on screen.
template<typename T> T* visibleIn(QWidget* root, const QString& name)
{
    for (T* widget : root->findChildren<T*>(name))
        if (widget->isVisibleTo(root))
            return widget;
    return nullptr;
}

// Null when the row is hidden or absent as well as when it holds no slider, so callers test the
// result before using it where that is in question.
QSlider* sliderIn(QWidget* root, const QString& row)
{
    QWidget* w = visibleIn<QWidget>(root, row);
    return w ? w->findChild<QSlider*>("slider") : nullptr;
}

// Stands in for typing and leaving the field: setText does not emit editingFinished, so the signal
// that commits the entry is sent by hand.
void commitText(QLineEdit* edit, const QString& text)
{
    edit->setText(text);
    emit edit->editingFinished();
}

/// A shown physics inspector over the fake bridge, answering `physics` to every read.
struct GameplaySectionsTest : ::testing::Test {
    void SetUp() override
    {
        // Qt needs its application before any widget is made, and the fixture's editor has to
        // exist before open dereferences it.
        widgetTestApp();
        fixture.make();
    }
    // The answer is placed in the bridge before the inspector is made, so the very first read
    // already finds it. Settling then delivers that answer and builds the rows.
    void open(const json& physics)
    {
        fixture.bridge.inspectorAnswers["physics"] = physics;
        view = std::make_unique<PhysicsInspector>(*fixture.editor, "42");
        view->show();
        settle();
        // Throws away the calls made while opening, so a test sees only what its own actions send.
        fixture.bridge.takeCalls();
    }
    void settle()
    {
        // Three rounds, because an answer can trigger a rebuild, and a rebuild posts events and
        // deletions that run only in a later round.
        for (int i = 0; i < 3; ++i) {
            fixture.scheduler.drain();
            QApplication::processEvents();
            // Called outside a running event loop, processEvents leaves deferred deletions
            // pending. Without this line replaced widgets would linger and could still be found by
            // name.
            QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
    // Returns the JSON arguments of the calls of one operation. In "setEnemyControllerInfo 42
    // {...}" the prefix is matched at position 0, the search from just past the operation finds
    // the space after 42, and the rest is parsed. It empties the whole call list, other operations
    // included, so a second use sees only newer calls.
    std::vector<json> sent(const std::string& op)
    {
        std::vector<json> out;
        for (const std::string& call : fixture.bridge.takeCalls())
            if (call.rfind(op + " 42 ", 0) == 0)
                out.push_back(json::parse(call.substr(call.find(' ', op.size() + 1) + 1)));
        return out;
    }

    ModelFixture fixture;
    // Declared after the fixture, so it is destroyed before the editor and bridge it works with.
    std::unique_ptr<PhysicsInspector> view;
};

// A push carries the whole controller record, not just the edited field. The answer gives three
// fields, yet 34 entries go out, among them the volume of a hidden row and a look button the list
// has no option for. Leaving either out, or replacing it by what the widget shows, would change a
// setting the user never touched.
TEST_F(GameplaySectionsTest, FirstPersonPushesSendHiddenRowsAndAnUnlistedLookButton)
{
    open({{"firstPerson", {{"lookButton", 3}, {"enableFootsteps", false}, {"footstepVolume", 0.8}}}});
    EXPECT_FALSE(visibleIn<QWidget>(view.get(), "Footstep Volume")) << "hidden while Footsteps is off";
    EXPECT_TRUE(visibleIn<QWidget>(view.get(), "View Bob"));
    auto* look = visibleIn<QComboBox>(view.get(), "Look Button");
    ASSERT_TRUE(look);
    // An index of -1 is a combo box with nothing selected, so the unlisted value is not disguised
    // as one of the options.
    EXPECT_EQ(look->currentIndex(), -1) << "no option for 3";
    for (const char* fov : {"Unarmed Camera FOV", "Armed Camera FOV"}) {
        QSlider* s = sliderIn(view.get(), fov);
        ASSERT_TRUE(s) << fov;
        EXPECT_EQ(s->maximum(), 75) << "35 to 110 in steps of 1";
    }

    sliderIn(view.get(), "Mouse Sensitivity")->setValue(10);
    const auto pushes = sent("setFirstPersonControllerInfo");
    // An assertion rather than an expectation, because the lines below index the first push.
    ASSERT_EQ(pushes.size(), 1u);
    EXPECT_EQ(pushes[0].size(), 34u);
    EXPECT_EQ(pushes[0]["lookButton"], 3) << "sent back unchanged";
    EXPECT_FLOAT_EQ(pushes[0]["footstepVolume"].get<float>(), 0.8f);
    EXPECT_EQ(pushes[0]["enableFootsteps"], false);
    EXPECT_FLOAT_EQ(pushes[0]["mouseSensitivity"].get<float>(), 0.0015f);
}

TEST_F(GameplaySectionsTest, ThirdPersonGripEditsCarryTheMaskAndTheUntouchedGrips)
{
    // The mask has all 32 bits set, which a signed 32-bit integer cannot hold, so a narrowing on
    // the way out would show. The grip has two numbers where three are needed.
    open({{"thirdPerson", {{"meleeHitMask", 4294967295u}, {"weaponGripRotationOffset", {1, 2}}, {"cameraDistance", 4}}}});
    auto* y = visibleIn<QLineEdit>(view.get(), "Weapon Grip Rot Y");
    ASSERT_TRUE(y);
    commitText(y, "12.5");
    auto pushes = sent("setThirdPersonControllerInfo");
    ASSERT_EQ(pushes.size(), 1u);
    EXPECT_EQ(pushes[0].size(), 31u);
    // Only Y was edited: X and Z are the defaults of -95 and -100, not the 1 from the short
    // answer.
    EXPECT_EQ(pushes[0]["weaponGripRotationOffset"].dump(), json({-95.0f, 12.5f, -100.0f}).dump())
        << "a two-number grip left the default";
    EXPECT_EQ(pushes[0]["meleeHitMask"], 4294967295u);
    EXPECT_EQ(pushes[0]["weaponGripPositionOffset"].dump(), json({0.06f, -0.14f, -0.1f}).dump());

    // JSON has no form for infinity, so such an entry must be stopped before it becomes a push.
    commitText(visibleIn<QLineEdit>(view.get(), "Weapon Grip Rot X"), "inf");
    EXPECT_TRUE(sent("setThirdPersonControllerInfo").empty()) << "a non-finite entry is refused";
}

TEST_F(GameplaySectionsTest, DraggingLoseRangeBelowDetectionHoldsItThere)
{
    open({{"enemy", {{"detectionRange", 9}, {"loseRange", 13}, {"attackMask", 4294967295u}}}});
    // Step 45 asks for 0.5 + 4.5 = 5, which is below the detection range of 9, so both the push
    // and the model get 9.
    sliderIn(view.get(), "Lose Range")->setValue(45); // 0.5 + 45 steps of 0.1
    auto pushes = sent("setEnemyControllerInfo");
    ASSERT_EQ(pushes.size(), 1u);
    EXPECT_EQ(pushes[0].size(), 14u);
    EXPECT_FLOAT_EQ(pushes[0]["loseRange"].get<float>(), 9.0f);
    EXPECT_FLOAT_EQ(view->model().enemy.loseRange, 9.0f);
    EXPECT_EQ(pushes[0]["attackMask"], 4294967295u);

    visibleIn<QToolButton>(view.get(), "remove Enemy Controller")->click();
    settle();
    EXPECT_TRUE(visibleIn<QPushButton>(view.get(), "Add Enemy Controller"));
    // Only the first call is compared, so calls that follow the removal do not matter. Taking the
    // list also empties it for the add checked next.
    EXPECT_EQ(fixture.bridge.takeCalls().front(), "removeEnemyController 42");
    visibleIn<QPushButton>(view.get(), "Add Enemy Controller")->click();
    EXPECT_EQ(fixture.bridge.takeCalls().front(), "addEnemyController 42");
}

// Showing the physics inspector again reads its sections and the project component list anew (the
// interaction cards read on their first showing only); its own rebuilds are no showing.
TEST_F(GameplaySectionsTest, ShowingAgainReadsTheProjectComponentsAndARebuildDoesNot)
{
    fixture.bridge.inspectorAnswers["projectComponents"] = {{"info", json::object()}};
    open({{"rigidbody", {{"mass", 2}}}});
    // Counts reads by section name. The prefix "readInspector 42/" is 17 characters long, so
    // "readInspector 42/physics" is counted under "physics". It drains the call list, so each use
    // covers only the time since the last.
    const auto reads = [&] {
        std::map<std::string, int> n;
        for (const std::string& call : fixture.bridge.takeCalls())
            if (call.rfind("readInspector 42/", 0) == 0)
                ++n[call.substr(17)];
        return n;
    };
    // Flipping debug draw serves here to make the inspector rebuild itself without being hidden.
    fixture.editor->setPhysicsDebugDraw(!fixture.editor->physicsDebugDraw());
    settle();
    EXPECT_EQ(reads(), (std::map<std::string, int> {})) << "a rebuild reads nothing";

    // The hiding is settled on its own before the next show, so that what follows is a new
    // showing.
    view->hide();
    settle();
    view->show();
    settle();
    // The whole map is compared, so a second read of either section, or a read of the interaction
    // cards, would fail as well.
    EXPECT_EQ(reads(), (std::map<std::string, int> {{"physics", 1}, {"projectComponents", 1}}));
}

// Every slider of the physics sections, the interaction cards and the reverb zone is the shared row: title
// and two-decimal read-out on one line, the slider under it in the tint its section names; at the end of its
// track it reads the top of its range (a float step of 0.05 or 0.1 once lost the last one).
TEST_F(GameplaySectionsTest, SlidersAreTheSharedRowInTheirTints)
{
    // Both answers are set before open, because the interaction cards sit inside the physics
    // inspector and read as soon as it is shown.
    fixture.bridge.inspectorAnswers["interaction"] = {{"controller", {{"maxDistance", 3}}}, {"door", {{"openAngleDegrees", 80}}}};
    fixture.bridge.inspectorAnswers["reverb"] = {{"info", {{"size", {4, 3, 2}}, {"priority", 2}}}};
    open({{"rigidbody", {{"mass", 2}}}, {"health", {{"max", 120}, {"current", 0.006}}}});
    AudioReverbZoneInspector reverb(*fixture.editor, "42");
    reverb.show();
    settle();
    const QColor accent = EditorTheme::accent();
    // One line per slider. A null read-out marks a value the answers leave out, whose starting
    // text is not checked. The lines run in order against the same models, so dragging one row can
    // change the range of a later one.
    const struct {
        QWidget* root;
        const char* title;
        QColor tint;
        const char* readOut;
        const char* top;
    } rows[] = {
        {view.get(), "Mass", inspectorTintColor(InspectorTint::Orange), "2.00", "200.00"},
        {view.get(), "Linear Damping", accent, nullptr, "2.00"},
        // Current before Max: the current row's top follows the maximum.
        {view.get(), "Current Health", accent, "0.01", "120.00"},
        {view.get(), "Max Health", accent, "120.00", "500.00"},
        {view.get(), "Use Distance", accent, "3.00", "6.00"},
        {view.get(), "Nearby Search", accent, nullptr, "6.00"},
        {view.get(), "Open Angle", accent, "80.00", "179.00"},
        {&reverb, "Size X", accent, "4.00", "100.00"},
        {&reverb, "Priority", accent, "2.00", "10.00"},
    };
    // If orange equalled the accent, the "Mass" row could not show that it has a tint of its own.
    EXPECT_NE(inspectorTintColor(InspectorTint::Orange), accent);
    for (const auto& r : rows) {
        SCOPED_TRACE(r.title);
        SliderRow* row = Testing::shownSliderRow(*r.root, r.title);
        ASSERT_TRUE(row) << "not the shared slider row";
        EXPECT_EQ(row->slider()->palette().color(QPalette::Highlight), r.tint);
        if (r.readOut) {
            EXPECT_EQ(row->readOut(), r.readOut);
        }
        auto* readOut = row->findChild<QLabel*>("readout");
        ASSERT_TRUE(readOut);
        EXPECT_TRUE(isMonospaced(readOut->font()));
        // Positions mean something only after layout, which the showing and settling above have
        // done.
        EXPECT_GT(row->slider()->y(), readOut->y()) << "the slider lies under the read-out";
        // Dragged to the end of its track, the row writes the top of its range.
        row->slider()->setValue(row->slider()->maximum());
        // The top is compared as text, so a range that stops one step short fails here: "1.95" is
        // not "2.00".
        EXPECT_EQ(row->readOut(), r.top);
    }
}

/// The interaction inspector over the fake bridge.
struct InteractionCardsTest : GameplaySectionsTest {
    // May be called more than once in a test: assigning the new inspector destroys the old one.
    // Unlike open it leaves the call list alone, so a test that counts calls clears the list
    // first.
    void show(const json& interaction, const json& components = json::object())
    {
        fixture.bridge.inspectorAnswers["interaction"] = interaction;
        fixture.bridge.inspectorAnswers["projectComponents"] = {{"info", components}};
        cards = std::make_unique<GameplayInteractionInspector>(*fixture.editor, "42");
        cards->show();
        settle();
    }
    // Counts the interaction reads since the list was last taken, adding 0 or 1 per call, and
    // empties the list. Reads of other sections are not counted.
    size_t reads()
    {
        size_t n = 0;
        for (const std::string& call : fixture.bridge.takeCalls())
            n += call == "readInspector 42/interaction";
        return n;
    }
    // A member of the derived fixture, so it is destroyed before the base's view, editor and
    // bridge.
    std::unique_ptr<GameplayInteractionInspector> cards;
};

TEST_F(InteractionCardsTest, PeriodicReadsTakeOnlyRuntimeValuesAndOnlyWhileSomethingRuns)
{
    show({{"controller", {{"maxDistance", 3}, {"prompt", "Use"}, {"layerMask", 4294967295u}}}});
    // Refers into the current cards. The second show below destroys them, so this reference is not
    // used after that.
    GameplayInteractionModel& m = cards->model();
    ASSERT_TRUE(m.hasInteraction);
    EXPECT_FLOAT_EQ(m.interactionDistance, 3.0f);
    EXPECT_EQ(visibleIn<QLabel>(cards.get(), "prompt")->text(), "Prompt: Use");

    fixture.bridge.inspectorAnswers["interaction"] = {{"controller", {{"maxDistance", 5}}}};
    fixture.bridge.takeCalls();
    // One advance of 0.75 brings exactly one read. The answer now says 5 and has no prompt: the
    // distance stays at 3, because a user may be editing it, while the prompt follows the answer
    // and goes.
    fixture.scheduler.advance(0.75);
    settle();
    EXPECT_EQ(reads(), 1u);
    EXPECT_FLOAT_EQ(m.interactionDistance, 3.0f) << "a periodic read never takes an editable value";
    EXPECT_FALSE(visibleIn<QLabel>(cards.get(), "prompt")) << "the prompt line goes with the prompt";

    // With only an inventory nothing runs.
    show({{"inventory", {{"items", {{"key", 1}}}}}});
    fixture.bridge.takeCalls();
    // Twice the earlier wait, so a read that merely came later would show too. The cards replaced
    // by the second show must have stopped reading as well, since their reads would count under
    // the same entity.
    fixture.scheduler.advance(1.5);
    settle();
    EXPECT_EQ(reads(), 0u);
}

TEST_F(InteractionCardsTest, DoorAnswersKeepWhatTheyLeaveOut)
{
    // The answer names no runtime value, so the checks below see the defaults: closed, fraction 0
    // and unlocked. The two axes are deliberately one number short and one too long.
    show({{"door", {{"openAngleDegrees", 80}, {"hingeAxisLocal", {1, 0}}, {"handleAxisLocal", {0, 0, 1, 9}}}}});
    GameplayInteractionModel& m = cards->model();
    ASSERT_TRUE(m.hasDoor);
    EXPECT_EQ(m.door.runtimeState, "Closed");
    EXPECT_FLOAT_EQ(m.door.runtimeFraction, 0.0f);
    EXPECT_FALSE(m.door.runtimeLocked);
    EXPECT_EQ(m.door.hingeAxis, (GameplayInteractionModel::Float3 {0, 1, 0})) << "two numbers are ignored";
    EXPECT_EQ(m.door.handleAxis, (GameplayInteractionModel::Float3 {0, 0, 1})) << "four take three";
    EXPECT_TRUE(visibleIn<QLabel>(cards.get(), "doorResolution")->text().startsWith(QString::fromUtf8("Door target bulunamadı")));
    EXPECT_EQ(visibleIn<QLabel>(cards.get(), "doorRuntime")->text(), "Closed  0%");

    // The first answer carries runtime values only, the second only an editable one. Applied in
    // this order they show which values survive an answer that leaves them out.
    const json answers[] = {
        {{"door", {{"state", "Opening"}, {"openFraction", 0.425}, {"locked", true}, {"doorTargetResolved", true}}}},
        {{"door", {{"openAngleDegrees", 80}}}},
    };
    // The answer is handed straight to the model, in place of a read; the labels follow once the
    // view has settled.
    m.apply(answers[0]);
    settle();
    // 0.425 is 42.5 percent and reads as 42%, so the half is not rounded up.
    EXPECT_EQ(visibleIn<QLabel>(cards.get(), "doorRuntime")->text(), "Opening  42%");
    // The target is resolved but the answer names no part, so nothing follows the colon.
    EXPECT_EQ(visibleIn<QLabel>(cards.get(), "doorResolution")->text(), "Resolved moving part: ");
    m.apply(answers[1]);
    settle();
    EXPECT_EQ(m.door.runtimeState, "Opening") << "a missing state keeps the last one";
    EXPECT_TRUE(m.door.runtimeLocked);
    EXPECT_TRUE(visibleIn<QLabel>(cards.get(), "doorResolution")->text().startsWith(QString::fromUtf8("Door target")))
        << "the resolution is never kept";

    // An empty door object means there is no door. That differs from an object with some keys
    // missing, which keeps the earlier runtime values.
    m.apply({{"door", json::object()}});
    settle();
    EXPECT_FALSE(m.hasDoor);
    EXPECT_TRUE(visibleIn<QPushButton>(cards.get(), "Add Door"));
    EXPECT_FLOAT_EQ(m.door.openAngle, 80.0f) << "hidden fields keep their values";
}

// The cases run in order on one inventory, each expecting the list the previous one left. From
// three coins, a key with count 0 is added as 1, the coins become 5 instead of 8, and a count of
// -2 stores 1. The last id is only spaces and sends nothing.
TEST_F(InteractionCardsTest, SetTrimsTheIdReplacesItsCountAndStoresAtLeastOne)
{
    show({{"inventory", {{"items", {{"coin", 3}}}}}});
    struct Case {
        const char* id;
        const char* count;
        json items;
    };
    const Case cases[] = {
        {"  key \n", "0", {{"coin", 3}, {"key", 1}}},
        {"coin", "5", {{"coin", 5}, {"key", 1}}},
        {"coin", "-2", {{"coin", 1}, {"key", 1}}},
        {"   ", "4", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        // The fields are looked up anew for every case, since settling after the previous push may
        // have rebuilt the card.
        auto* id = visibleIn<QLineEdit>(cards.get(), "Item ID");
        auto* count = visibleIn<QLineEdit>(cards.get(), "Item Count");
        ASSERT_TRUE(id && count);
        id->setText(c.id);
        // setText alone does not emit textEdited, the signal of a user's typing, so it is sent by
        // hand for both fields.
        emit id->textEdited(c.id);
        count->setText(c.count);
        emit count->textEdited(c.count);
        visibleIn<QPushButton>(cards.get(), "Set")->click();
        const auto pushes = sent("setInventoryInfo");
        // Null items mark the case in which no push may go out.
        if (c.items.is_null()) {
            EXPECT_TRUE(pushes.empty()) << "an id of spaces is ignored";
        } else {
            ASSERT_EQ(pushes.size(), 1u);
            EXPECT_EQ(pushes[0]["items"], c.items);
        }
        settle();
        EXPECT_EQ(visibleIn<QLineEdit>(cards.get(), "Item ID")->text(), QString(c.id)) << "the drafts stay";
    }
}

TEST_F(InteractionCardsTest, TheComponentListOrdersTypesByNameAndKeepsUnknownOnes)
{
    // Each entry tests one rule of the order: two share a name, one has none, and two differ only
    // in case. By bytes "A" comes before "S" and "S" before "a", so "Alpha" is ahead of "Same" and
    // "alpha" is last.
    const json catalog = json::array({{{"id", "a.A"}, {"name", "Same"}}, {{"id", "b.B"}, {"name", "Same"}},
        {{"id", "c.C"}}, {{"id", "d.D"}, {"name", "Alpha"}}, {{"id", "e.E"}, {"name", "alpha"}}});
    show(json::object(), {{"attached", {{{"type", "gone.Type"}, {"name", "Gone"}, {"error", "Module not loaded"}}}},
                             {"catalog", catalog}});
    ProjectComponentsModel& m = cards->projectComponents().model();
    std::vector<std::string> order;
    for (const json& entry : m.available())
        order.push_back(entry["id"]);
    EXPECT_EQ(order, (std::vector<std::string> {"c.C", "d.D", "a.A", "b.B", "e.E"}))
        << "unnamed first, byte order of names, equal names by id";
    // Without a name, the id serves as the label.
    EXPECT_EQ(m.labelOf("c.C"), "c.C");

    QToolButton* section = visibleIn<QToolButton>(cards.get(), "section gone.Type");
    ASSERT_TRUE(section) << "an attached type the catalog lacks is listed";
    // The section is clicked open first; the remove button is looked for among the rows this
    // shows.
    section->click();
    settle();
    QPushButton* remove = visibleIn<QPushButton>(cards.get(), "Remove Component gone.Type");
    ASSERT_TRUE(remove);
    remove->click();
    settle();
    const auto calls = fixture.bridge.takeCalls();
    // Searched for anywhere in the list, because reads may surround it. The type goes out as a
    // JSON string, hence the quotes inside the call.
    EXPECT_NE(std::find(calls.begin(), calls.end(), "removeProjectComponent 42 \"gone.Type\""), calls.end());
}

// A module component's editable field is a "JSON value" text labelled with the field's name (its id
// without one) whatever the value's kind; typing and Return send nothing, "Apply" sends the text as typed,
// and a refusal marks the row and keeps the text. Every showing starts the rows from the engine's text.
TEST_F(InteractionCardsTest, AFieldRowIsAJsonValueThatOnlyApplyCommits)
{
    // Builds an answer in which the given text is the offset's value. Values travel as JSON text,
    // so "0.5" stands for a number and "true" for a boolean. The other three properties cover a
    // field without a name, one that is not editable and one that has no text at all.
    const auto components = [](const char* offset) {
        const json properties = json::array({
            {{"id", "attackForwardOffset"}, {"name", "Hit Fwd Offset"}, {"json", offset}, {"editable", true}},
            {{"id", "alerted"}, {"json", "true"}, {"editable", true}},
            {{"id", "hp"}, {"name", "HP"}, {"json", "3"}},
            {{"id", "noText"}, {"name", "No Text"}, {"editable", true}},
        });
        return json {{"attached", {{{"type", "g.Zombie"}, {"name", "Zombie"}, {"properties", properties}}}}, {"catalog", json::array()}};
    };
    show(json::object(), components("0.5"));
    visibleIn<QToolButton>(cards.get(), "section g.Zombie")->click();
    settle();
    // Clears the calls made by showing and opening, so that the check after typing can demand an
    // empty list.
    fixture.bridge.takeCalls();

    const struct {
        const char* id;
        const char* label;
        bool editable;
    } rows[] = {{"attackForwardOffset", "Hit Fwd Offset", true}, {"alerted", "alerted", true}, {"hp", "HP", false}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.id);
        QWidget* row = visibleIn<QWidget>(cards.get(), QString("field:") + r.id);
        ASSERT_TRUE(row);
        EXPECT_EQ(row->findChild<QLabel*>("fieldName")->text(), r.label);
        auto* text = visibleIn<QPlainTextEdit>(row, "jsonValue");
        EXPECT_EQ(text != nullptr, r.editable);
        EXPECT_FALSE(row->findChild<QCheckBox*>()) << "a boolean is a JSON value too";
        if (text) {
            EXPECT_EQ(text->placeholderText(), "JSON value");
            EXPECT_FALSE(visibleIn<QPushButton>(row, "apply")->isEnabled()) << "nothing to apply yet";
        }
    }
    EXPECT_EQ(visibleIn<QLabel>(cards.get(), "value hp")->text(), "3");
    EXPECT_FALSE(visibleIn<QWidget>(cards.get(), "field:noText")) << "no JSON text, no row";

    QWidget* row = visibleIn<QWidget>(cards.get(), "field:attackForwardOffset");
    auto* text = visibleIn<QPlainTextEdit>(row, "jsonValue");
    auto* apply = visibleIn<QPushButton>(row, "apply");
    // The height of a single line, kept as the measure for the growth checks here and near the
    // end.
    const int oneLine = text->height();
    text->setFocus();
    // Selecting everything makes the typed text replace the old one. Return then adds a line
    // break, which ends up in the value that is sent.
    text->selectAll();
    QTest::keyClicks(text, "0.75");
    QTest::keyClick(text, Qt::Key_Return);
    settle();
    EXPECT_TRUE(fixture.bridge.takeCalls().empty()) << "typing and Return send nothing";
    EXPECT_GT(text->height(), oneLine) << "the text grows with its lines";
    EXPECT_TRUE(apply->isEnabled());
    apply->click();
    // The exact list also fixes the order: the field is set first and the new read follows. The
    // typed line break is still there, so the text is passed on untrimmed.
    EXPECT_EQ(fixture.bridge.takeCalls(), (std::vector<std::string> {
        R"(setProjectComponentField 42 ["g.Zombie","attackForwardOffset","0.75\n"])",
        "readInspector 42/projectComponents"}));
    EXPECT_EQ(text->toPlainText(), "0.5") << "the engine's text until the re-read";
    // The next answer is set by hand to hold what the engine would report after the change, and
    // refresh then asks for it.
    fixture.bridge.inspectorAnswers["projectComponents"] = {{"info", components("0.75")}};
    cards->projectComponents().model().refresh();
    settle();
    // Looked up again, because the re-read may have replaced the row and the earlier pointers must
    // not be used after that.
    row = visibleIn<QWidget>(cards.get(), "field:attackForwardOffset");
    text = visibleIn<QPlainTextEdit>(row, "jsonValue");
    EXPECT_EQ(text->toPlainText(), "0.75");
    EXPECT_FALSE(visibleIn<QPushButton>(row, "apply")->isEnabled());

    // Text that is not JSON reaches the engine as typed; its refusal marks the row and starts no read.
    fixture.bridge.fieldResult = false;
    // Removes the calls of the re-read, so the list checked below can contain the refused call
    // alone.
    fixture.bridge.takeCalls();
    text->selectAll();
    QTest::keyClicks(text, "fast");
    visibleIn<QPushButton>(row, "apply")->click();
    settle();
    EXPECT_EQ(fixture.bridge.takeCalls(),
        std::vector<std::string> {R"(setProjectComponentField 42 ["g.Zombie","attackForwardOffset","fast"])"});
    row = visibleIn<QWidget>(cards.get(), "field:attackForwardOffset");
    text = visibleIn<QPlainTextEdit>(row, "jsonValue");
    EXPECT_TRUE(visibleIn<QLabel>(row, "rejected"));
    EXPECT_EQ(visibleIn<QLabel>(row, "rejected")->text(), "Value rejected");
    EXPECT_EQ(text->toPlainText(), "fast") << "the text stays for correction";
    // These keys go into the text that was kept, without applying it, so the mark has to outlast
    // an edit.
    QTest::keyClicks(text, "er");
    EXPECT_TRUE(visibleIn<QLabel>(row, "rejected")) << "typing keeps the mark";

    // One line to four, no more.
    text->selectAll();
    // Back to a single line, so the box must shrink as well as grow.
    QTest::keyClicks(text, "1");
    EXPECT_EQ(text->height(), oneLine);
    std::vector<int> heights;
    // After each Return the text has one more line: the four heights belong to two, three, four
    // and five lines. The last two must be equal, because the box stops growing at four.
    for (int i = 0; i < 4; ++i) {
        QTest::keyClick(text, Qt::Key_Return);
        heights.push_back(text->height());
    }
    EXPECT_LT(heights[0], heights[1]);
    EXPECT_LT(heights[1], heights[2]) << "four lines";
    EXPECT_EQ(heights[3], heights[2]) << "a fifth line scrolls";

    // Hidden and shown again: the rows start from the engine's text; the mark stays.
    cards->hide();
    settle();
    cards->show();
    settle();
    row = visibleIn<QWidget>(cards.get(), "field:attackForwardOffset");
    text = visibleIn<QPlainTextEdit>(row, "jsonValue");
    // The unsent draft of "1" and its line breaks is gone, and the row starts again from the text
    // the bridge answers with.
    EXPECT_EQ(text->toPlainText(), "0.75");
    EXPECT_TRUE(visibleIn<QLabel>(row, "rejected"));
}

// --- Over the real bridge, with the sample's module and the test module loaded ---------------------------------

struct LoadedGameplay {
    // Copies the built sample module into a project inside the session's folder and loads it there
    // together with the test module, so the sample's own folder is only read. When the module has
    // not been built it returns early with loaded still false, and the test skips.
    explicit LoadedGameplay(RealEngineSession& session)
    {
        const std::filesystem::path root = session.folder.path() / "Game";
        const std::filesystem::path published
            = std::filesystem::path(SOLVARIN_SOURCE_ROOT) / "samples/SampleProject/Library/Modules";
        // The manifest is the sign that the module was built; without it there is nothing to copy.
        if (!std::filesystem::exists(published / "SampleGame.json"))
            return;
        // The copies below do not create missing parent folders, so these have to exist first.
        std::filesystem::create_directories(root / "Library/Modules");
        std::filesystem::copy(published / "SampleGame", root / "Library/Modules/SampleGame",
            std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
        std::filesystem::copy_file(published / "SampleGame.json", root / "Library/Modules/SampleGame.json",
            std::filesystem::copy_options::overwrite_existing);
        // The sample's manifest path is given relative to the project root that loadProject
        // receives.
        const json entries = json::array({{{"id", "SampleGame"}, {"artifactManifest", "Library/Modules/SampleGame.json"}},
            SolvarinTest::fixtureModuleEntry(root, "ProjectFields", "ProjectFields")});
        std::string error;
        SolvarinEngineBridge& engine = SolvarinEngineBridge::shared();
        engine.performSync([&] { loaded = GameModules::loadProject(root.string(), entries, error); });
        EXPECT_TRUE(loaded) << error;
        // The new scene is made only if loading succeeded, because the right side is skipped after
        // a failure.
        loaded = loaded && engine.newSceneNamed(std::string("Gameplay"));
    }
    // Unloads on the engine's queue. The test declares its editor and view after this object, so
    // they are already gone when the modules are cleared.
    ~LoadedGameplay()
    {
        SolvarinEngineBridge::shared().performSync([] { GameModules::clear(); });
    }
    bool loaded = false;
};

// One entity goes through door, inventory, test component and sample actor in turn. At each step
// the engine is asked directly whether the change arrived, and the view is then awaited
// separately, because its answers come back through queues.
TEST(GameplayInspectorsEngine, CardsAndFieldsReachTheEngine)
{
    widgetTestApp();
    RealEngineSession session;
    if (!session.scene)
        GTEST_SKIP() << "the engine cannot start here";
    LoadedGameplay modules(session);
    if (!modules.loaded)
        GTEST_SKIP() << "the sample's module is not built";
    SolvarinEngineBridge& engine = SolvarinEngineBridge::shared();
    std::string uuid;
    engine.performSync([&] { uuid = SceneManager::getInstance().getActiveScene()->createEntity("Keeper")->getUUIDString(); });

    SharedEditorBridge bridge;
    ManualEditorScheduler scheduler;
    FakeDialogs dialogs;
    MemorySettings settings;
    EditorState editor(EditorServices {bridge, scheduler, dialogs, settings, scheduler, SOLVARIN_SOURCE_ROOT});
    GameplayInteractionInspector view(editor, uuid);
    view.show();
    // One round runs the main queue first and the scheduler next, then Qt's events and deferred
    // deletions, so an answer can reach the model and the widgets within a round. Four rounds let
    // follow-up work finish too.
    const auto settle = [&] {
        for (int i = 0; i < 4; ++i) {
            quietly([&] {
                MainQueue::pump();
                scheduler.drain();
            });
            QApplication::processEvents();
            QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    };
    // Pumps until the condition holds, then settles so that the rest of the rebuild is done.
    // Inside a lambda a failure is only recorded and the test goes on, so the text given names the
    // step that timed out.
    const auto until = [&](const std::function<bool()>& done, const char* what) {
        // Engine answers come through the bridge's main queue, which the pump does not run by itself.
        EXPECT_TRUE(scheduler.pumpUntil([&] {
            quietly([&] {
                MainQueue::pump();
                scheduler.drain();
            });
            QApplication::processEvents();
            QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return done();
        })) << what;
        settle();
    };
    // The first read's answer comes from the engine, which a loaded machine gives later than a few pumps.
    until([&] { return visibleIn<QPushButton>(&view, "Add Door") != nullptr; }, "the first read shows the cards");

    // A door, then its lock reported by the runtime read.
    ASSERT_TRUE(visibleIn<QPushButton>(&view, "Add Door"));
    visibleIn<QPushButton>(&view, "Add Door")->click();
    // Asked right after the click, before any pumping, so the add has to be complete when the
    // click returns.
    ASSERT_FALSE(engine.getDoorInfo(uuid).empty()) << "the add reached the engine";
    until([&] { return view.model().hasDoor; }, "the door card after its add");
    // The lock is set on the component itself, past the inspector, so the view can learn of it
    // only by reading. The scope is opened before the module's action is invoked.
    engine.performSync([&] {
        ModuleHost::ExecutionScope scope;
        Entity* e = SceneCommands::getEntityByUUID(SceneManager::getInstance().getActiveScene(), uuid);
        GameModules::find(e, "SampleGame.Door")->invokeAction("door.lock");
    });
    // Makes the periodic read due. Its answer still has to come from the engine, which is why a
    // wait follows.
    scheduler.advance(0.75);
    until([&] { return view.model().door.runtimeLocked; }, "the lock after a runtime read");
    EXPECT_EQ(visibleIn<QLabel>(&view, "doorRuntime")->text(), "Closed  0%");

    // An inventory item.
    visibleIn<QPushButton>(&view, "Add Inventory")->click();
    until([&] { return view.model().hasInventory; }, "the inventory card after its add");
    auto* id = visibleIn<QLineEdit>(&view, "Item ID");
    id->setText("SampleGame.Key");
    // Emitted by hand, as setText does not announce an edit the way typing does.
    emit id->textEdited(id->text());
    auto* count = visibleIn<QLineEdit>(&view, "Item Count");
    count->setText("2");
    emit count->textEdited(count->text());
    visibleIn<QPushButton>(&view, "Set")->click();
    EXPECT_EQ(engine.getInventoryInfo(uuid)["items"], json({{"SampleGame.Key", 2}}));

    // The test module's integer: text that is not JSON is refused by the engine and changes nothing, a
    // number typed and applied is the field's new value; then the component's removal.
    ProjectComponentsModel& components = view.projectComponents().model();
    ASSERT_TRUE(components.add("ProjectFields.Tally"));
    until([&] { return visibleIn<QWidget>(&view, "field:count") != nullptr; }, "the count row");
    // Finds the record of the test component in a list of attached ones. A null result means it is
    // not attached, which the removal checks rely on.
    const auto tally = [](const json& attached) {
        for (const json& record : attached)
            if (record.value("type", "") == "ProjectFields.Tally")
                return record;
        return json();
    };
    // The value's JSON text before the refused edit, against which the engine's text is compared
    // afterwards.
    const json before = tally(engine.getProjectComponents(uuid)["attached"])["properties"][0]["json"];
    // The row is looked up on every call, because an applied value leads to a new read that may
    // rebuild it. The assertion leaves only this lambda, not the test.
    const auto typeAndApply = [&](const char* typed) {
        QWidget* row = visibleIn<QWidget>(&view, "field:count");
        auto* text = row->findChild<QPlainTextEdit*>("jsonValue");
        ASSERT_TRUE(text);
        text->setFocus();
        text->selectAll();
        QTest::keyClicks(text, typed);
        row->findChild<QPushButton*>("apply")->click();
    };
    typeAndApply("seven");
    settle();
    EXPECT_TRUE(visibleIn<QLabel>(&view, "rejected"));
    EXPECT_EQ(tally(engine.getProjectComponents(uuid)["attached"])["properties"][0]["json"], before);
    typeAndApply("7");
    // Waits for the mark to go as well as for the text, since the text alone reads "7" as soon as
    // it is typed.
    until([&] {
        auto* row = visibleIn<QWidget>(&view, "field:count");
        auto* text = row ? row->findChild<QPlainTextEdit*>("jsonValue") : nullptr;
        return text && text->toPlainText() == "7" && !visibleIn<QLabel>(row, "rejected");
    }, "the count after the next read");
    EXPECT_EQ(tally(engine.getProjectComponents(uuid)["attached"])["properties"][0]["json"], "7");

    visibleIn<QPushButton>(&view, "Remove Component ProjectFields.Tally")->click();
    engine.performSync([] {}); // an engine frame's flush
    // Removal is deferred: the component stays in the scene until this flush, which a running
    // frame would do.
    engine.performSync([] { SceneManager::getInstance().getActiveScene()->flushComponentRemovals(); });
    // The list's answer came before the flush; its retry a frame later shows the removal.
    until([&] {
        // The time moves on inside the condition, so each pass brings the list's retry closer.
        // Pumping alone would leave the scheduler's clock where it is.
        scheduler.advance(0.05);
        return tally(json(components.attached)).is_null();
    }, "the list without the removed component");
    EXPECT_TRUE(tally(engine.getProjectComponents(uuid)["attached"]).is_null());

    // The sample's actor driver: a tuning field labelled with its name, edited as JSON and applied.
    ASSERT_TRUE(components.add("SampleGame.Zombie"));
    until([&] { return visibleIn<QWidget>(&view, "field:attackForwardOffset") != nullptr; }, "the zombie's rows");
    QWidget* offset = visibleIn<QWidget>(&view, "field:attackForwardOffset");
    EXPECT_EQ(offset->findChild<QLabel*>("fieldName")->text(), "Hit Fwd Offset");
    auto* offsetText = offset->findChild<QPlainTextEdit*>("jsonValue");
    offsetText->setFocus();
    offsetText->selectAll();
    QTest::keyClicks(offsetText, "1.25");
    offset->findChild<QPushButton*>("apply")->click();
    const auto zombieOffset = [&] {
        // The answer is kept in a local because the loop below iterates over a part of it; a
        // temporary would be destroyed before the first pass.
        const json answer = engine.getProjectComponents(uuid);
        for (const json& record : answer["attached"])
            if (record.value("type", "") == "SampleGame.Zombie")
                for (const json& property : record["properties"])
                    if (property.value("id", "") == "attackForwardOffset")
                        return json::parse(property.value("json", "null"), nullptr, false);
        return json();
    };
    EXPECT_EQ(zombieOffset(), json(1.25));
    until([&] {
        auto* row = visibleIn<QWidget>(&view, "field:attackForwardOffset");
        // The expected text is taken from the engine's own value, so the row has to show what is
        // stored, not just what was typed.
        return row && row->findChild<QPlainTextEdit*>("jsonValue")->toPlainText() == QString::fromStdString(zombieOffset().dump());
    }, "the offset after the next read");
    // Saves a picture of the finished view on request only; no check depends on it.
    if (const char* folder = std::getenv("SOLVARIN_WIDGET_SHOTS")) {
        view.resize(360, view.sizeHint().height());
        settle();
        view.grab().save(QString(folder) + "/projectComponents.png");
    }
}

TEST(GameplayInspectorsEngine, DraggingCameraDistanceMovesTheOrbit)
{
    widgetTestApp();
    RealEngineSession session;
    if (!session.scene)
        GTEST_SKIP() << "the engine cannot start here";
    SolvarinEngineBridge& engine = SolvarinEngineBridge::shared();
    std::string uuid;
    // Kept so that the test can read the fields straight from the component. It is used only
    // inside performSync.
    ThirdPersonController* controller = nullptr;
    engine.performSync([&] {
        Entity* hero = SceneManager::getInstance().getActiveScene()->createEntity("Hero");
        controller = hero->addComponent<ThirdPersonController>();
        uuid = hero->getUUIDString();
    });
    SharedEditorBridge bridge;
    ManualEditorScheduler scheduler;
    FakeDialogs dialogs;
    MemorySettings settings;
    EditorState editor(EditorServices {bridge, scheduler, dialogs, settings, scheduler, SOLVARIN_SOURCE_ROOT});
    PhysicsInspector view(editor, uuid);
    view.show();
    // The condition asks the model, not the widgets, so a few more rounds of events follow to
    // build the rows before the slider is looked up.
    EXPECT_TRUE(scheduler.pumpUntil([&] {
        quietly([&] {
            MainQueue::pump();
            scheduler.drain();
        });
        QApplication::processEvents();
        return view.model().has(PhysicsSection::ThirdPerson);
    })) << "the third-person section after the first read";
    for (int i = 0; i < 3; ++i)
        QApplication::processEvents();
    QSlider* distance = sliderIn(&view, "Camera Distance");
    ASSERT_TRUE(distance);
    // Step 250 asks for 0.5 + 2.5 = 3.
    distance->setValue(250); // 0.5 + 250 steps of 0.01
    float orbit = 0, stored = 0;
    uint32_t mask = 0;
    // Read without pumping: moving the slider has to reach the component before setValue returns.
    // All three values come from one engine call.
    engine.performSync([&] {
        orbit = controller->targetDistance;
        stored = controller->cameraDistance;
        mask = uint32_t(controller->meleeHitMask);
    });
    EXPECT_NEAR(stored, 3.0f, 1e-4);
    // The stored distance alone would not move the camera at once, so the distance the orbit aims
    // for is compared too.
    EXPECT_NEAR(orbit, 3.0f, 1e-4);
    // The drag pushes the whole record, mask included. Compared as unsigned, every one of the 32
    // bits has to survive the trip through JSON.
    EXPECT_EQ(mask, 0xFFFFFFFFu) << "moving the camera keeps every melee layer";
}

} // namespace
