/*
 * Drives the hand-IK section, its three-number vector row and its target toolbar offscreen, with a
 * fake bridge in place of the engine. Each bridge-backed test sets the answer the bridge will
 * give, acts on a real Qt widget, then checks what the widget shows and which calls the bridge
 * logged. Widget refreshes run through a fake scheduler and the Qt event queue, so a changed
 * answer has to be followed by settling before the fields are read. The vector row test needs no
 * bridge and works on a plain list of floats.
 */
#include "Editor/UI/Kit/EditorModelFakes.h"
#include "Editor/Widgets/Kit/WidgetTestApp.h"

#include "UI/State/EditorState.h"
#include "Widgets/Inspector/Sections/IKInspector.h"
#include "Widgets/Inspector/InspectorFields.h"
#include "Widgets/Inspector/InspectorWidgets.h"
#include "Widgets/Kit/EditorTheme.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

using namespace Solvarin;
using namespace Solvarin::Testing;
using json = nlohmann::json;

namespace {

/// The hand-IK section offscreen over the fake bridge.
struct HandIKWidgetFixture : ModelFixture {
    HandIKWidgetFixture()
    {
        // Qt requires a QApplication before any widget is constructed, so this comes first.
        widgetTestApp();
        make();
        // The "socket" id is the one the toolbar test later returns as the IK target and expects
        // to find selected.
        bridge.entities = {ModelFixture::row("hero", "Hero"), ModelFixture::row("socket", "Support Hand Target")};
    }
    void settle()
    {
        // Scheduled work can post Qt events and handling those can schedule more work, so the two
        // queues are pumped alternately. The fixed count keeps a task that reschedules itself from
        // hanging the test.
        for (int i = 0; i < 4; ++i) {
            scheduler.drain();
            QApplication::processEvents();
        }
    }
    // Taking the calls empties the bridge's log, so each use reports only the writes since the
    // previous take. Calls of other kinds are dropped along with it.
    std::vector<std::string> ikWrites()
    {
        std::vector<std::string> kept;
        for (const std::string& call : bridge.takeCalls())
            if (call.starts_with("setIKConstraintInfo"))
                kept.push_back(call);
        return kept;
    }
    /// On the inspector's dark ground, as the panel shows it.
    static void shoot(QWidget& widget, const char* name)
    {
        QPalette palette = widget.palette();
        palette.setColor(QPalette::Window, EditorTheme::appBackdrop());
        widget.setPalette(palette);
        // Without this a child-style widget may leave its background unpainted, and the palette
        // colour would not reach the grabbed image.
        widget.setAutoFillBackground(true);
        // Images are written only when the variable names a folder; an ordinary run still changes
        // the palette but saves nothing.
        if (const char* folder = std::getenv("SOLVARIN_WIDGET_SHOTS"))
            widget.grab().save(QString::fromStdString((std::filesystem::path(folder) / name).string()));
    }
};

TEST(HandIKSectionWidget, AddsTheConstraintThenEditsItAndFollowsTheEngine)
{
    HandIKWidgetFixture f;
    // An empty info object stands for an entity without a constraint, which is the state that
    // offers the add button.
    f.bridge.inspectorAnswers["ik"] = {{"info", json::object()}};
    HandIKSection section(*f.editor, "hero");
    section.resize(320, 700);
    section.show();
    f.settle();
    ASSERT_TRUE(dynamic_cast<IKInspector*>(section.findChild<QWidget*>("ikInspector")));
    auto* add = section.findChild<QPushButton*>("Add IK Constraint");
    ASSERT_TRUE(add);
    // Visibility is asked relative to the section, so the result does not depend on whether the
    // section's own window is on screen.
    EXPECT_TRUE(add->isVisibleTo(&section));
    EXPECT_FALSE(section.findChild<QWidget*>("ikFields")->isVisibleTo(&section));

    // The fake does not build this record from the write, so the answer is swapped before the
    // click for the following refresh to read.
    f.bridge.inspectorAnswers["ik"] = {{"info", {{"root", "Shoulder"}, {"mid", "Elbow"}, {"end", "Hand"},
        {"target", {0.0, 1.5, 0.25}}, {"targetEntityUUID", ""}, {"targetOffset", {0.0, 0.1, 0.3}}, {"world", false},
        {"weight", 0.5}}}};
    // Discards what was logged while the section loaded, leaving the click's own write to be
    // counted.
    f.bridge.takeCalls();
    QTest::mouseClick(add, Qt::LeftButton);
    // Counted before settling, so the write has to happen during the click itself.
    EXPECT_EQ(f.ikWrites().size(), 1u);
    f.settle();
    EXPECT_FALSE(add->isVisibleTo(&section));
    auto* root = section.findChild<QLineEdit*>("Root Bone");
    EXPECT_EQ(root->text(), "Shoulder");
    EXPECT_EQ(root->placeholderText(), "Root Bone");
    EXPECT_EQ(section.findChild<QWidget*>("Target")->findChild<QLineEdit*>("Y")->text(), "1.5");
    EXPECT_EQ(section.findChild<QWidget*>("Target Offset")->findChild<QLineEdit*>("Z")->text(), "0.3");
    EXPECT_FALSE(section.findChild<QCheckBox*>("Target In World")->isChecked());
    EXPECT_EQ(section.findChild<QWidget*>("Weight")->findChild<QLabel*>("readout")->text(), "0.50");
    // The weight row is tinted blue, not with the accent the other rows take.
    auto* weight = dynamic_cast<SliderRow*>(section.findChild<QWidget*>("Weight"));
    ASSERT_TRUE(weight);
    const QColor blue = EditorTheme::namedColor(EditorTheme::NamedColor::Blue);
    EXPECT_EQ(weight->slider()->palette().color(QPalette::Highlight), blue);
    // If both colours were equal, the check above would pass even for a row left untinted.
    EXPECT_NE(blue, EditorTheme::accent());
    HandIKWidgetFixture::shoot(section, "hand-ik-section.png");

    // Typing: one whole-record write per keystroke.
    root->setFocus();
    // With the old name selected, the first key replaces "Shoulder": the field goes through "A",
    // "Ar" and "Arm", giving three writes, the last holding the full name.
    root->selectAll();
    QTest::keyClicks(root, "Arm");
    const auto typed = f.ikWrites();
    ASSERT_EQ(typed.size(), 3u);
    EXPECT_NE(typed.back().find("\"root\":\"Arm\""), std::string::npos);
    EXPECT_EQ(typed.back().find("right"), std::string::npos) << "the second chain is never sent";
    section.findChild<QCheckBox*>("Target In World")->click();
    ASSERT_EQ(f.ikWrites().size(), 1u);

    // Removed elsewhere: the add button is back within one tick.
    f.bridge.inspectorAnswers["ik"] = {{"info", json::object()}};
    // Moving the fake clock triggers the periodic re-read without a real delay; no click or edit
    // prompts the section here.
    f.scheduler.advance(0.81);
    f.settle();
    EXPECT_TRUE(add->isVisibleTo(&section));
}

TEST(HandIKSectionWidget, VectorRowsCommitFormattedNumbersIntoTheSlotsTheListHas)
{
    widgetTestApp();
    // The row edits this list in place, so the list and the counter are declared first and outlive
    // it. Two entries for three fields leave Z without a slot.
    std::vector<float> values {1.23456f, 2.0f};
    int changes = 0;
    Vector3InputRow row("Target", values, [&] { ++changes; });
    row.show();
    // Only the display is rounded: the cases below still expect 1.23456 in the list after other
    // fields are committed.
    EXPECT_EQ(row.field(0)->text(), "1.235");
    EXPECT_EQ(row.field(2)->text(), "0") << "a list of two shows 0 in Z";
    const struct {
        int field;
        const char* text;
        // Running total after the case, not the number of reports it causes.
        int changes;
        std::vector<float> values;
        const char* shown;
    } cases[] = {
        {2, "5", 1, {1.23456f, 2.0f}, "0"}, // no slot: nothing stored, still reported
        {1, "abc", 1, {1.23456f, 2.0f}, "2"}, // rejected: nothing sent
        {1, "inf", 1, {1.23456f, 2.0f}, "2"},
        {1, "-0.5", 2, {1.23456f, -0.5f}, "-0.5"},
    };
    // The cases share one row and depend on their order. The total goes to 1 with the Z edit,
    // stays there through "abc" and "inf", and reaches 2 with "-0.5". Rejected text is replaced by
    // the stored value, so Y returns to "2".
    for (const auto& item : cases) {
        SCOPED_TRACE(item.text);
        QLineEdit* field = row.field(item.field);
        field->setText(item.text);
        // Setting text from code does not emit this signal, so it is raised by hand as Enter or
        // loss of focus would.
        emit field->editingFinished();
        EXPECT_EQ(changes, item.changes);
        EXPECT_EQ(values, item.values);
        EXPECT_EQ(field->text(), item.shown);
    }
}

TEST(HandIKSectionWidget, ToolbarStagesShowTheirStatusLine)
{
    HandIKWidgetFixture f;
    f.bridge.inspectorAnswers["ik"] = {{"info", json::object()}};
    IKTargetAuthoringToolbar toolbar(*f.editor, "hero");
    toolbar.resize(320, 300);
    toolbar.show();
    f.settle();
    auto* status = toolbar.findChild<QLabel*>("ikAuthoringStatus");
    ASSERT_TRUE(status);
    EXPECT_FALSE(status->isVisibleTo(&toolbar));
    QTest::mouseClick(toolbar.findChild<QPushButton*>("Fit Right Hand Pose in Viewport"), Qt::LeftButton);
    EXPECT_TRUE(status->isVisibleTo(&toolbar));
    EXPECT_EQ(status->text(), "Right-hand target needs an attached weapon.");
    // From here the bridge names an existing entity as the target, so the support-hand stage can
    // succeed and move the editor's selection to it.
    f.bridge.ikTargetAnswer = "socket";
    QTest::mouseClick(toolbar.findChild<QPushButton*>("Fit Support Hand in Viewport"), Qt::LeftButton);
    EXPECT_EQ(status->text(), "Support-hand target selected.");
    EXPECT_EQ(f.editor->primarySelectionUUID(), std::string("socket"));
    // The save hint names the key this editor saves with.
    QStringList hints;
    for (QLabel* label : toolbar.findChildren<QLabel*>())
        if (label->text().contains("saves the socket"))
            hints << label->text();
    // Stops the test before the index below if the phrase matches no label, and also catches a
    // duplicated hint.
    ASSERT_EQ(hints.size(), 1);
    EXPECT_TRUE(hints[0].endsWith("Ctrl+S saves the socket with the scene.")) << hints[0].toStdString();
    EXPECT_FALSE(hints[0].contains("Command")) << hints[0].toStdString();
    f.settle();
    HandIKWidgetFixture::shoot(toolbar, "hand-ik-toolbar.png");
}

} // namespace
