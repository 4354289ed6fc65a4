/*
 * Types, clicks and expands groups in the property inspectors over a fake bridge, then checks both
 * what the widgets show and which calls reached the bridge. Stored values go in as JSON through
 * inspectorAnswers, while the nativeProperty and sceneProperty callbacks accept or refuse a write.
 * takeCalls hands over the calls recorded since it was last used, so a test empties it before the
 * action it wants to measure. Queued reads and updates are run with settleScreens before the
 * widgets are looked at.
 */
#include "Editor/UI/Kit/EditorModelFakes.h"
#include "Editor/Widgets/Kit/ScreenTestSupport.h"
#include "Editor/Widgets/Kit/WidgetTestApp.h"
#include "Widgets/Inspector/Sections/HLODInspectorSection.h"
#include "Widgets/Inspector/Sections/LightingCaptureInspector.h"
#include "Widgets/Inspector/NativePropertiesInspector.h"
#include "Widgets/Inspector/NativePropertyField.h"
#include "Widgets/Project/ProjectSettingsWorkspace.h"
#include "Widgets/Project/SettingsPanel.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <algorithm>

using namespace Solvarin;
using namespace Solvarin::Testing;
using nlohmann::json;

namespace {

// The fake returns this text and the test expects the same text in the field, so the message must
// arrive unchanged.
const char* kRefused = "Property unavailable or value outside its type/range.";

/// Replaces the JSON text area's text as typing does, then presses Return.
void typeAndReturn(QWidget* field, const QString& text)
{
    auto* area = field->findChild<QPlainTextEdit*>("jsonText");
    // A failed assertion leaves this helper but not the test that called it.
    ASSERT_TRUE(area);
    // With the old text selected, the first key replaces it; otherwise the new text would be added
    // to the old.
    area->selectAll();
    QTest::keyClicks(area, text);
    QTest::keyClick(area, Qt::Key_Return);
}

// The tests take an empty string as no error.
QString errorOf(QWidget* field) { return shownText(field, "error"); }

/// One camera entity (far clip 100) whose writes the fake checks as the bridge does: the near clip stays
/// within 0.01 .. far − 0.001, each accepted change is one history step, and undo puts the old value back.
struct CameraFixture : ModelFixture {
    // Members are initialised in the order they are declared, so the application exists before the
    // state and the inspector.
    QApplication& application = widgetTestApp();
    EditorState& e = make();
    // The value the fake engine holds. The inspector cannot see a change to it until publish()
    // copies it into the answer.
    double nearClip = 0.1;
    // Old values, newest last: an accepted write pushes one and pressUndo pops one.
    std::vector<double> undo;
    // Counts up on an undo as well as on a write, so going back to an old value still shows as a
    // new history state.
    uint64_t serial = 0;
    // Declared last and so destroyed first, while the state it refers to is still alive.
    std::unique_ptr<NativePropertiesInspector> inspector;

    CameraFixture()
    {
        publish();
        bridge.nativeProperty = [this](const std::string&, const std::string& component, const std::string& field,
                                    const std::string& text) {
            // Without exceptions, unreadable text parses to a discarded value, which is not a
            // number and is refused below.
            const json value = json::parse(text, nullptr, false);
            // is_number must come before the range tests, as get<double> throws on a value that is
            // not a number. The text 0 parses well but is under 0.01, so it is refused.
            if (component != "Camera" || field != "nearClip" || !value.is_number() || value.get<double>() < 0.01
                || value.get<double>() > 99.9990005493164)
                return json {{"ok", false}, {"message", kRefused}};
            // The old value is saved before it is overwritten, and the answer is published before
            // success is returned, so a read that follows finds the new value.
            undo.push_back(nearClip);
            nearClip = value.get<double>();
            publish();
            bridge.history["mutationSerial"] = ++serial;
            return json {{"ok", true}};
        };
        // Built after the answer and the write handler are set, so it starts with both in place.
        inspector = std::make_unique<NativePropertiesInspector>(e, "CAM");
        inspector->resize(420, 700);
        inspector->show();
        settleScreens(*this);
    }
    void publish()
    {
        // A field's value is JSON text inside the JSON, hence dump(): 0.1 is sent as the string
        // "0.1". The order matters too, since a test below changes farClip by its index, 2.
        json fields = {{{"component", "Entity"}, {"name", "layer"}, {"json", "0"}},
            {{"component", "Camera"}, {"name", "nearClip"}, {"json", json(nearClip).dump()}},
            {{"component", "Camera"}, {"name", "farClip"}, {"json", "100.0"}},
            {{"component", "VisibilityCell"}, {"name", "size"}, {"json", "[10.0,4.0,10.0]"}}};
        // Camera and VisibilityCell are listed as addable although the entity has them, so the
        // menu has something to filter out. VisibilityCell is present but disabled.
        bridge.inspectorAnswers["nativeProperties"] = {{"fields", fields},
            {"components", {{{"type", "Transform"}, {"enabled", true}}, {{"type", "Camera"}, {"enabled", true}},
                               {{"type", "VisibilityCell"}, {"enabled", false}}}},
            {"addable", {"Camera", "CameraController", "VisibilityCell", "VisibilityPortal", "AudioAmbienceZone", "WaterBody",
                            "RotationAnimation"}}};
    }
    /// Ctrl+Z as the engine answers it: the old value back and a new history serial.
    void pressUndo()
    {
        // Needs an accepted write beforehand, as back() on an empty vector is undefined. After 0.1
        // became 0.5 with serial 1, this brings back 0.1 with serial 2.
        nearClip = undo.back();
        undo.pop_back();
        publish();
        bridge.history["mutationSerial"] = ++serial;
        // Called once the old value and the new serial are in place, so the read it leads to finds
        // them.
        e.undoEditorAction();
        settleScreens(*this);
    }
    QWidget* group(const char* name)
    {
        // The group is opened and settled before it is looked up, so callers get it with its
        // contents expanded.
        inspector->setGroupExpanded(name, true);
        settleScreens(*this);
        return inspector->findChild<QWidget*>(QString("group:") + name);
    }
    // The parameter hides the method of the same name, hence this->. The group must exist, because
    // its result is used without a test.
    QWidget* field(const char* group, const char* name) { return this->group(group)->findChild<QWidget*>(QString("field:") + name); }
    // Reads the actions afresh on every call, so it gives the menu as it stands now.
    QStringList menu() const
    {
        QStringList items;
        for (QAction* action : inspector->findChild<QToolButton*>("addNativeComponent")->menu()->actions())
            items << action->text();
        return items;
    }
};

} // namespace

TEST(NativePropertyFieldWidget, ControlsByStoredKind)
{
    QApplication& application = widgetTestApp();
    (void)application;
    std::vector<std::string> sent;
    // Stands in for a bridge that accepts everything: it records the text, then reports no error
    // at once, before returning to the field.
    auto save = [&](const std::string& text, NativePropertyFieldModel::Done done) {
        sent.push_back(text);
        done(std::nullopt);
    };
    NativePropertyField toggle("denoise", "true", save);
    auto* sw = toggle.findChild<QCheckBox*>("switch");
    ASSERT_TRUE(sw);
    EXPECT_TRUE(sw->isChecked());
    EXPECT_EQ(sw->text(), "Denoise");
    EXPECT_FALSE(toggle.findChild<QPushButton*>("apply")) << "a switch has no Apply";
    sw->click();
    // One click sends the new value straight away.
    EXPECT_EQ(sent, std::vector<std::string> {"false"});

    // Stored texts that fall back to the text area. The leading space keeps " true" from becoming
    // a switch, and arrays that are too long, empty or not all numbers get no element fields.
    for (const auto& [json, placeholder] : {std::pair {" true", "Value"}, {"[1,2,3,4,5]", "JSON array"}, {"[]", "JSON array"},
             {"[1,\"a\"]", "JSON array"}}) {
        SCOPED_TRACE(json);
        NativePropertyField field("v", json, save);
        auto* area = field.findChild<QPlainTextEdit*>("jsonText");
        ASSERT_TRUE(area);
        EXPECT_EQ(area->placeholderText(), placeholder);
    }

    // Three numbers give one line edit per element, labelled by axis and shown as stored, so 1 is
    // not padded to 1.0.
    NativePropertyField vector("probeBoundsMin", "[1,2.5,-3]", save);
    QStringList axes, shown;
    for (int i = 0; i < 3; ++i) {
        axes << vector.findChild<QLabel*>(QString("axis:%1").arg(i))->text();
        shown << vector.findChild<QLineEdit*>(QString("element:%1").arg(i))->text();
    }
    EXPECT_EQ(axes, (QStringList {"X", "Y", "Z"}));
    EXPECT_EQ(shown, (QStringList {"1", "2.5", "-3"}));
    EXPECT_FALSE(vector.findChild<QLineEdit*>("element:3"));
    auto* y = vector.findChild<QLineEdit*>("element:1");
    y->selectAll();
    QTest::keyClicks(y, "0,5");
    // Typing changes the draft before anything is sent, and the draft is written as decimals
    // throughout: the untouched 1 and -3 become 1.0 and -3.0.
    EXPECT_EQ(vector.model().draft(), "[1.0,0.0,-3.0]") << "the comma ends the number: 0, never 0.5 or 5";
    y->selectAll();
    QTest::keyClicks(y, "0.75");
    QTest::keyClick(y, Qt::Key_Return);
    // Return sends the whole array, not just the element that was edited.
    EXPECT_EQ(sent.back(), "[1.0,0.75,-3.0]");

    NativePropertyField text("outputDirectory", "\"Baked\"", save);
    auto* line = text.findChild<QLineEdit*>("textField");
    ASSERT_TRUE(line);
    EXPECT_EQ(line->text(), "Baked");
    EXPECT_EQ(line->placeholderText(), "Output Directory");
    line->clear();
    // The field shows a string without its JSON quotes and puts them back on sending: the inner
    // quotes are escaped and the slash is left alone.
    QTest::keyClicks(line, "a/\"b\"");
    QTest::keyClick(line, Qt::Key_Return);
    EXPECT_EQ(sent.back(), "\"a/\\\"b\\\"\"");

    // The count is taken first to show that 1.2.3 is stopped in the field and never reaches save.
    const size_t before = sent.size();
    NativePropertyField number("texelsPerUnit", "8.0", save);
    typeAndReturn(&number, "1.2.3");
    EXPECT_EQ(errorOf(&number), "Enter a valid value.");
    EXPECT_EQ(sent.size(), before);
}

TEST(NativePropertiesInspector, GroupsMenuRemoveButtonsNoteAndInventory)
{
    CameraFixture f;
    // Both types are in the addable list, but a component the entity already has is not offered,
    // even a disabled one such as VisibilityCell.
    EXPECT_FALSE(f.menu().contains("Camera"));
    EXPECT_FALSE(f.menu().contains("VisibilityCell"));
    EXPECT_TRUE(f.menu().contains("WaterBody"));
    EXPECT_EQ(f.group("Camera")->findChild<QPushButton*>("remove")->text(), "Remove Camera");
    // Entity groups plain fields such as layer and is not in the components list, so there is
    // nothing to remove.
    EXPECT_FALSE(f.group("Entity")->findChild<QPushButton*>("remove"));
    QWidget* cell = f.group("VisibilityCell");
    EXPECT_TRUE(cell->findChild<QLabel*>("captureNote"));
    // The size has three elements, so index 2 is its last field.
    EXPECT_TRUE(cell->findChild<QLineEdit*>("element:2"));
    // The 3 counts the components, the disabled one included; the Entity group is not among them.
    EXPECT_EQ(f.inspector->findChild<QToolButton*>("inventoryHeader")->text(), QString::fromUtf8("Component Inventory \u00b7 3"));

    f.bridge.takeCalls();
    // Camera heads the addable list but is filtered out, so the first action is CameraController.
    f.inspector->findChild<QToolButton*>("addNativeComponent")->menu()->actions().front()->trigger();
    settleScreens(f);
    const std::vector<std::string> calls = f.bridge.takeCalls();
    ASSERT_FALSE(calls.empty());
    // Just the first call is compared, as others may follow it once the add is done.
    EXPECT_EQ(calls.front(), "nativeComponent CAM add CameraController");

    // While the scene plays, adding, editing and removing must all be disabled.
    f.e.isPlaying.set(true);
    settleScreens(f);
    EXPECT_FALSE(f.inspector->findChild<QToolButton*>("addNativeComponent")->isEnabled());
    EXPECT_FALSE(f.field("Camera", "nearClip")->isEnabled());
    EXPECT_FALSE(f.group("Camera")->findChild<QPushButton*>("remove")->isEnabled());
}

TEST(NativePropertiesInspector, RefusedNearClipLeavesTheCameraThenAnEditIsWrittenAndUndone)
{
    CameraFixture f;
    // This pointer is used to the end of the test, through a refusal, a write and an undo, so a
    // new read must update the field in place and not replace it.
    QWidget* nearClip = f.field("Camera", "nearClip");
    ASSERT_TRUE(nearClip);
    f.bridge.takeCalls();
    // 0 is a valid number, so the field lets it through and the refusal comes from the bridge.
    typeAndReturn(nearClip, "0");
    settleScreens(f);
    EXPECT_EQ(errorOf(nearClip), kRefused);
    EXPECT_EQ(f.nearClip, 0.1);
    EXPECT_EQ(f.bridge.takeCalls(), std::vector<std::string> {"nativeProperty CAM Camera.nearClip 0"}) << "a refusal reads nothing";

    typeAndReturn(nearClip, "0.5");
    settleScreens(f);
    EXPECT_EQ(f.nearClip, 0.5);
    // A write that succeeds must also clear the message left by the refused one.
    EXPECT_EQ(errorOf(nearClip), "");
    EXPECT_EQ(nearClip->findChild<QPlainTextEdit*>("jsonText")->toPlainText(), "0.5");

    f.pressUndo();
    EXPECT_EQ(f.nearClip, 0.1);
    EXPECT_EQ(nearClip->findChild<QPlainTextEdit*>("jsonText")->toPlainText(), "0.1") << "the undo's revision re-read the field";
}

TEST(NativePropertiesInspector, RevisionChangeReReadsAndKeepsAnUnsavedDraft)
{
    CameraFixture f;
    QWidget* nearClip = f.field("Camera", "nearClip");
    QWidget* farClip = f.field("Camera", "farClip");
    auto* area = nearClip->findChild<QPlainTextEdit*>("jsonText");
    area->selectAll();
    QTest::keyClicks(area, "0.7");
    // Set directly, with no undo step or serial, to act as a change from elsewhere. The stored
    // value is now 0.2 while the draft says 0.7.
    f.nearClip = 0.2;
    f.publish();
    // Must come after publish(), which rewrites the whole answer and would put farClip back to
    // 100.0.
    f.bridge.inspectorAnswers["nativeProperties"]["fields"][2]["json"] = "50.0";
    f.bridge.takeCalls();
    f.e.inspectorRevision.set(f.e.inspectorRevision() + 1);
    settleScreens(f);
    // One read serves the whole inspector, not one per field.
    EXPECT_EQ(f.bridge.takeCalls(), std::vector<std::string> {"readInspector CAM/nativeProperties"});
    EXPECT_EQ(area->toPlainText(), "0.7");
    // Apply stays enabled because the kept draft still differs from what is stored.
    EXPECT_TRUE(nearClip->findChild<QPushButton*>("apply")->isEnabled());
    EXPECT_EQ(farClip->findChild<QPlainTextEdit*>("jsonText")->toPlainText(), "50.0") << "a clean draft follows";
}

TEST(LightingCaptureInspector, FieldsOfTheGroupChecksAndRefusals)
{
    ModelFixture f;
    widgetTestApp();
    EditorState& e = f.make();
    f.bridge.inspectorAnswers["sceneSettings"] = {{"info",
        {{"staticLighting", {{"probeCountX", 4}, {"denoise", true}, {"lastBakeHash", "abc"}}},
            {"quality", {{"shadowResolution", 2048}}}}}};
    f.bridge.sceneProperty = [](const std::string&, const std::string& field, const std::string& text) {
        // The runtime's own range: whole numbers from 256 to 8192 in powers of two.
        const json v = json::parse(text, nullptr, false);
        // A power of two has a single bit set, so v & (v - 1) is 0: 2048 & 2047 gives 0, while
        // 3000 & 2999 gives 2992. The integer test comes first so that get<int> sees whole numbers
        // alone.
        const bool power = v.is_number_integer() && v.get<int>() >= 256 && v.get<int>() <= 8192 && (v.get<int>() & (v.get<int>() - 1)) == 0;
        // Other fields are accepted whatever the text, so a refusal on probeCountX has to come
        // from the field itself.
        if (field == "shadowResolution" && !power)
            return json {{"ok", false}, {"message", "Value is outside the property's type, shape or supported range."}};
        return json {{"ok", true}};
    };
    LightingCaptureInspector lighting(e, "staticLighting");
    LightingCaptureInspector quality(e, "quality");
    lighting.show();
    quality.show();
    settleScreens(f);
    EXPECT_TRUE(shownText(&lighting, "description").startsWith("Cycles bake"));
    EXPECT_EQ(shownText(&quality, "description"), "Scene authoring properties shared by Game and Spatial.");
    // The hash is in the answer, yet it must not be offered for editing.
    EXPECT_FALSE(lighting.findChild<QWidget*>("field:lastBakeHash"));
    EXPECT_TRUE(lighting.findChild<QWidget*>("field:denoise")->findChild<QCheckBox*>("switch"));

    QWidget* probes = lighting.findChild<QWidget*>("field:probeCountX");
    f.bridge.takeCalls();
    // The stored 4 is a whole number, so 2.5 is turned down in the field and no call is made.
    typeAndReturn(probes, "2.5");
    settleScreens(f);
    EXPECT_EQ(errorOf(probes), QString::fromUtf8("Keep the property\u2019s value type and vector shape."));
    EXPECT_TRUE(f.bridge.takeCalls().empty());
    // 3.0 has a whole value, so it passes, and it is sent as typed, not shortened to 3. The
    // accepted write is followed by one read.
    typeAndReturn(probes, "3.0");
    settleScreens(f);
    EXPECT_EQ(errorOf(probes), "");
    EXPECT_EQ(f.bridge.takeCalls(),
        (std::vector<std::string> {"sceneProperty staticLighting.probeCountX 3.0", "readInspector /sceneSettings"}));

    QWidget* shadows = quality.findChild<QWidget*>("field:shadowResolution");
    typeAndReturn(shadows, "3000");
    settleScreens(f);
    EXPECT_EQ(errorOf(shadows), "Value is outside the property's type, shape or supported range.");
    // 3000 is whole and passes the field's check, so the write goes out; after the bridge refuses
    // it no read follows.
    EXPECT_EQ(f.bridge.takeCalls(), std::vector<std::string> {"sceneProperty quality.shadowResolution 3000"});
}

// The scene-settings editor in a collapsed settings group reads only once it is shown, and every showing
// reads again and starts each field's draft from the stored text: an unsaved edit does not outlive a collapse.
TEST(LightingCaptureInspector, EachShowingReadsAndStartsTheDraftsAnew)
{
    ModelFixture f;
    widgetTestApp();
    EditorState& e = f.make();
    // Changes just the answer and signals nothing, so the widgets learn of it at their next read.
    const auto stored = [&](int probes) {
        f.bridge.inspectorAnswers["sceneSettings"] = {{"info", {{"staticLighting", {{"probeCountX", probes}}}}}};
    };
    // Taking the calls empties the record, so a count covers the time since the previous one.
    const auto reads = [&] {
        const std::vector<std::string> calls = f.bridge.takeCalls();
        return std::count(calls.begin(), calls.end(), "readInspector /sceneSettings");
    };
    stored(4);
    SettingsGroup group("Static Lighting", new LightingCaptureInspector(e, "staticLighting"), nullptr, false);
    group.show();
    settleScreens(f);
    EXPECT_EQ(reads(), 0) << "nothing is read while the group is collapsed";

    group.setExpanded(true);
    settleScreens(f);
    EXPECT_EQ(reads(), 1);
    // If the child is missing or of another type the cast gives null, and the assertion below
    // catches both.
    auto* field = dynamic_cast<NativePropertyField*>(group.findChild<QWidget*>("field:probeCountX"));
    ASSERT_TRUE(field);
    auto* area = field->findChild<QPlainTextEdit*>("jsonText");
    // The first showing leaves the stored 4 alone, so the draft must be reset even when nothing
    // has changed; the second stores 5 and the draft must follow.
    const struct {
        int storedAfterHide;
        const char* draft;
    } showings[] = {{4, "4"}, {5, "5"}};
    for (const auto& showing : showings) {
        SCOPED_TRACE(showing.storedAfterHide);
        area->selectAll();
        QTest::keyClicks(area, "9");
        EXPECT_EQ(field->model().draft(), "9") << "an unsaved edit";
        group.setExpanded(false);
        settleScreens(f);
        EXPECT_EQ(reads(), 0) << "hiding reads nothing";
        // Stored while the group is hidden, so the reading on the next showing is what brings it
        // in.
        stored(showing.storedAfterHide);
        group.setExpanded(true);
        settleScreens(f);
        EXPECT_EQ(reads(), 1) << "each showing reads";
        // The same field and text area are checked after every showing, so they must outlive the
        // collapse.
        EXPECT_EQ(field->model().draft(), showing.draft);
        EXPECT_EQ(area->toPlainText().toStdString(), showing.draft);
        EXPECT_FALSE(field->findChild<QPushButton*>("apply")->isEnabled()) << "nothing left to apply";
    }
}

TEST(ProjectSettingsWorkspace, SceneSectionsEditTheirSettingsGroups)
{
    ModelFixture f;
    widgetTestApp();
    EditorState& e = f.make();
    ProjectSettingsWorkspace workspace(e);
    // Pairs a page title with the settings groups it must hold; a page may hold several.
    const std::pair<const char*, std::vector<const char*>> pages[] = {{"Environment", {"environment", "fog", "ambientDust"}},
        {"Rendering", {"quality", "postProcess"}}, {"Lighting & Captures", {"staticLighting"}}};
    for (const auto& [page, groups] : pages) {
        SCOPED_TRACE(page);
        workspace.setPage(page);
        settleScreens(f);
        for (const char* group : groups)
            EXPECT_TRUE(workspace.findChild<QWidget*>(QString("lightingCapture:") + group)) << group;
    }
    EXPECT_EQ(ProjectSettingsWorkspace::pageForId("lighting"), "Lighting & Captures");
    // Ids are matched by case: "lighting" leads to the page, while "Lighting" gives nothing.
    EXPECT_EQ(ProjectSettingsWorkspace::pageForId("Lighting"), std::nullopt);
}

TEST(HLODInspectorSection, TheLineNamesTheLastBuiltProxy)
{
    ModelFixture f;
    widgetTestApp();
    EditorState& e = f.make();
    HLODInspectorSection section(e, {"A", "B"});
    section.show();
    auto* build = section.findChild<QPushButton*>("buildHLOD");
    EXPECT_EQ(shownText(&section, "proxyLine"), "");
    // The empty name stands for a build that yields no proxy. P2 replaces P1, and the third click
    // must leave the line at P2.
    for (const char* proxy : {"P1", "P2", ""}) {
        f.bridge.hlodName = proxy;
        build->click();
    }
    EXPECT_EQ(shownText(&section, "proxyLine"), "Created HLOD Proxy: P2");
}
