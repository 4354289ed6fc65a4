// The type the inspectors' switches and captions are set in: every row a label the user reads, with the size,
// weight and pitch its section gives it.
#include "Editor/UI/Kit/EditorModelFakes.h"
#include "Editor/Widgets/Kit/FontChecks.h"
#include "Editor/Widgets/Kit/WidgetTestApp.h"

#include "Widgets/Inspector/Sections/IKInspector.h"
#include "Widgets/Inspector/Sections/PhysicsInspector.h"
#include "Widgets/Kit/EditorTheme.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QLabel>
#include <QLineEdit>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace Solvarin;
using namespace Solvarin::Testing;
using nlohmann::json;

namespace {

// One expected row. The text is also the search key, so it must equal what the widget shows to the
// character, spaces and dashes included.
struct Typography {
    const char* text;
    double points;
    QFont::Weight weight;
    bool monospaced;
};

// Qt names this weight DemiBold; the aliases keep the tables below short.
constexpr QFont::Weight kSemibold = QFont::DemiBold;
constexpr QFont::Weight kMedium = QFont::Medium;
constexpr QFont::Weight kRegular = QFont::Normal;

/// The visible label or button of `root` that reads `text`.
QWidget* typographyShowing(QWidget* root, const QString& text)
{
    // The search goes through all descendants and the first match wins, so a text shown twice is
    // checked at one place. isVisibleTo(root) skips a widget hidden itself or through a parent
    // below root, and does not need root to be on screen.
    for (QWidget* widget : root->findChildren<QWidget*>()) {
        if (!widget->isVisibleTo(root))
            continue;
        // The comparison is exact, so "Health" never finds "Add Health", nor "Target" the "Target
        // Offset" row.
        if (auto* button = qobject_cast<QAbstractButton*>(widget); button && button->text() == text)
            return widget;
        if (auto* label = qobject_cast<QLabel*>(widget); label && label->text() == text)
            return widget;
    }
    // Null means not shown; callers must test for it before using the result.
    return nullptr;
}

// Checks the rows independently of one another, so one run reports every wrong row, not just the
// first.
void expectTypography(QWidget* root, const std::vector<Typography>& rows)
{
    for (const Typography& row : rows) {
        SCOPED_TRACE(row.text);
        // Some texts hold an em dash, so the bytes are decoded as UTF-8.
        QWidget* widget = typographyShowing(root, QString::fromUtf8(row.text));
        if (!widget) {
            // ADD_FAILURE records the miss and lets the loop go on; a fatal assertion would return
            // here and leave the later rows unchecked.
            ADD_FAILURE() << "not shown";
            continue;
        }
        const QFont font = widget->font();
        // pointSizeF is -1 for a font sized in pixels, so a widget styled that way fails here even
        // if it looks the right size.
        EXPECT_DOUBLE_EQ(font.pointSizeF(), row.points);
        EXPECT_EQ(font.weight(), row.weight);
        EXPECT_EQ(Testing::isMonospaced(font), row.monospaced);
    }
}

struct InspectorTypographyTest : ::testing::Test {
    void SetUp() override
    {
        // Qt needs the application object before the first widget, so it is fetched before the
        // model and the views are made.
        widgetTestApp();
        fixture.make();
    }
    // Runs queued work until the view is stable. One round may not do: a scheduler task can post
    // events and an event can schedule a task, hence four rounds. Deferred deletes are sent by
    // hand because processEvents alone does not deliver them here, and a widget awaiting deletion
    // could still be found by its text.
    void settle()
    {
        for (int i = 0; i < 4; ++i) {
            fixture.scheduler.drain();
            QApplication::processEvents();
            QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
    ModelFixture fixture;
};

TEST_F(InspectorTypographyTest, PhysicsAndInteractionSwitchesAndCaptionsTakeTheirSectionsType)
{
    // The answers are in place before the view is built, so its first read finds them. They are
    // sparse on purpose of the rows: health holds just max and current, yet "Destroy On Death" is
    // still expected below.
    fixture.bridge.inspectorAnswers["physics"] = {{"health", {{"max", 100}, {"current", 80}}},
        {"character", {{"radius", 0.5}}}, {"firstPerson", {{"walkSpeed", 4}, {"enableFootsteps", true}}}, {"thirdPerson", {{"walkSpeed", 4}}},
        {"enemy", {{"detectionRange", 12}}}, {"bone", {{"boneName", "hand_r"}, {"resolvedSource", "Guard"}}}};
    // These values come back as text in the table: the item key with count 3 reads "key" and "x3",
    // and the state Opening at fraction 0.5 reads "Opening  50%", with two spaces.
    fixture.bridge.inspectorAnswers["interaction"] = {{"controller", {{"maxDistance", 3}, {"prompt", "Open"}}},
        {"inventory", {{"items", {{"key", 3}}}}},
        {"door", {{"openAngleDegrees", 80}, {"doorTargetResolved", true}, {"doorTargetName", "Leaf"},
                     {"state", "Opening"}, {"openFraction", 0.5}}}};
    PhysicsInspector view(*fixture.editor, "42");
    view.resize(360, 4000);
    view.show();
    settle();
    expectTypography(&view, {
        {"Destroy On Death", 11, kMedium, false},
        {"Use Input", 11, kMedium, false},
        {"Snap To Ground", 11, kMedium, false},
        {"Collision Mask", 11, kMedium, false},
        {"Require Look Button", 11, kMedium, false},
        {"Footsteps", 11, kMedium, false},
        {"Look Button", 11, kMedium, false},
        {"Footstep Event", 11, kMedium, false},
        {"Melee Hit Triggers", 11, kMedium, false},
        {"Attack Mask", 11, kMedium, false},
        {"Attack Hit Triggers", 11, kMedium, false},
        {"Debug Logging", 11, kMedium, false},
        {"Source", 11, kMedium, false},
        {"Guard", 10, kMedium, false},
        {"Position Offset", 11, kMedium, false},
        {"Inherit Bone Scale", 11, kMedium, false},
        {"Hit Trigger Colliders", 11, kMedium, false},
        {"Show Action Text", 11, kMedium, false},
        {"Prompt: Open", 10, kMedium, false},
        {"key", 10, kRegular, true},
        {"x3", 10, kRegular, true},
        {"Start Open", 11, kMedium, false},
        {"Auto Close", 11, kMedium, false},
        {"Health", 11, kSemibold, false},
        {"Character Controller", 11, kSemibold, false},
        {"First Person Controller", 11, kSemibold, false},
        {"Third Person Controller", 11, kSemibold, false},
        {"Enemy Controller", 11, kSemibold, false},
        {"Stage 1 — Weapon Attachment", 11, kSemibold, false},
        {"Use Selected Source", 11, kSemibold, false},
        {"Fit Weapon Attachment in Viewport", 10, kSemibold, false},
        {"Scene debug: magenta capsule = movement query, white/cyan = height/radius, orange = step, red/green = "
         "ground probe, yellow = FPS eye height.", 9, kMedium, false},
        {"Interaction Controller", 11, kSemibold, false},
        {"Inventory", 11, kSemibold, false},
        {"Door", 11, kSemibold, false},
        {"Layer Mask", 10, kMedium, false},
        {"Child Name", 10, kMedium, false},
        {"Hinge Pivot", 10, kMedium, false},
        {"Resolved moving part: Leaf", 9, kMedium, false},
        {"Opening  50%", 10, kRegular, true},
    });
    // A text field row: the label, a flexible space, then the 155-point field at the trailing edge.
    for (const int width : {360, 700}) {
        // Two widths show that the field keeps its 155 while the space between takes up the
        // difference.
        SCOPED_TRACE(width);
        view.resize(width, 4000);
        settle();
        // The field is found by object name and the label by its shown text; both happen to be
        // "Child Name".
        auto* field = view.findChild<QLineEdit*>("Child Name");
        QWidget* label = typographyShowing(&view, "Child Name");
        ASSERT_TRUE(field && label);
        EXPECT_EQ(field->width(), 155);
        // Both points are mapped into the view, since the two widgets need not share a parent. A
        // label from x 12 that is 60 wide ends at 72, so the field must start beyond 80.
        EXPECT_GT(field->mapTo(&view, QPoint()).x(), label->mapTo(&view, QPoint(label->width(), 0)).x() + 8);
    }
}

TEST_F(InspectorTypographyTest, AbsentComponentsOfferTheirAddButtonsInSemibold11)
{
    // An empty object means the section was answered but holds no component, which is what brings
    // up the Add buttons.
    fixture.bridge.inspectorAnswers["physics"] = json::object();
    fixture.bridge.inspectorAnswers["interaction"] = json::object();
    PhysicsInspector view(*fixture.editor, "42");
    view.resize(360, 2000);
    view.show();
    settle();
    expectTypography(&view, {
        {"Add Health", 11, kSemibold, false},
        {"Add Character Controller", 11, kSemibold, false},
        {"Add First Person Controller", 11, kSemibold, false},
        {"Add Third Person Controller", 11, kSemibold, false},
        {"Add Enemy Controller", 11, kSemibold, false},
        {"Add Bone Attachment", 11, kSemibold, false},
        {"Add Interaction Controller", 11, kSemibold, false},
        {"Add Inventory", 11, kSemibold, false},
        {"Add Door", 11, kSemibold, false},
    });
    // Section and card titles are in the primary text colour, not the palette's.
    for (const char* title : {"Health", "Stage 1 — Weapon Attachment", "Door"}) {
        SCOPED_TRACE(title);
        QWidget* header = typographyShowing(&view, QString::fromUtf8(title));
        ASSERT_TRUE(header);
        // WindowText is the palette role a QLabel draws its text with. The titles must be there
        // even though their components are absent.
        EXPECT_EQ(header->palette().color(QPalette::WindowText), EditorTheme::primaryText());
    }
}

TEST_F(InspectorTypographyTest, AnAbsentComponentsAddButtonStandsUnderItsTitleAtEveryWidth)
{
    fixture.bridge.inspectorAnswers["physics"] = json::object();
    fixture.bridge.inspectorAnswers["interaction"] = json::object();
    PhysicsInspector view(*fixture.editor, "42");
    view.show();
    settle();
    for (const int width : {260, 700}) {
        for (const char* title : {"First Person Controller", "Interaction Controller", "Health", "Rigidbody"}) {
            SCOPED_TRACE(std::to_string(width) + " " + title);
            view.resize(width, 2000);
            // A new width reaches the children through the layout, so positions are measured after
            // settling.
            settle();
            QWidget* label = typographyShowing(&view, title);
            // The button's text is the title with "Add " in front, so exact matching keeps the two
            // lookups apart.
            QWidget* add = typographyShowing(&view, QString("Add ") + title);
            ASSERT_TRUE(label && add);
            // The whole title shows, never cut to make room for the button.
            EXPECT_GE(label->width(), QFontMetrics(label->font()).horizontalAdvance(title));
            // This is the first y below the label: at y 40 with height 16 it is 56, and a button
            // starting at 56 passes, so touching is allowed but overlap is not.
            const int labelBottom = label->mapTo(&view, QPoint(0, label->height())).y();
            const int addTop = add->mapTo(&view, QPoint()).y();
            EXPECT_GE(addTop, labelBottom);
            // Leading-aligned under the title, not stretched across the column.
            EXPECT_EQ(add->mapTo(&view, QPoint()).x(), label->mapTo(&view, QPoint()).x());
        }
    }
}

TEST_F(InspectorTypographyTest, TheBoneAttachmentAuthoringPanelTakesItsType)
{
    // The editorAuthoring flag is what this answer adds to the bone of the first test, and the
    // authoring panel is expected with it.
    fixture.bridge.inspectorAnswers["physics"] = {{"bone", {{"boneName", "hand_r"}, {"editorAuthoring", true}}}};
    PhysicsInspector view(*fixture.editor, "42");
    view.resize(360, 2000);
    view.show();
    settle();
    expectTypography(&view, {
        {"Weapon Attachment Preview", 10, kSemibold, false},
        {"Stage 1 — Weapon Grip: use W / E / R to fit the weapon itself to the right hand. Save Grip stores "
         "position, rotation and scale as bone-local offsets.", 9, kMedium, false},
    });
    QWidget* panel = view.findChild<QWidget*>("boneAuthoringPanel");
    ASSERT_TRUE(panel);
    // The margins read left, top, right, bottom; the spacing is the gap between neighbouring items
    // in the panel.
    EXPECT_EQ(panel->layout()->contentsMargins(), QMargins(8, 8, 8, 8));
    EXPECT_EQ(panel->layout()->spacing(), 6);
}

TEST_F(InspectorTypographyTest, TheIKSwitchAndVectorRowsTakeTheirType)
{
    // The answer gives a target but no offset, and the "Target Offset" row must still appear with
    // its three fields.
    fixture.bridge.inspectorAnswers["ik"] = {{"info", {{"root", "Shoulder"}, {"target", {0.0, 1.5, 0.25}}}}};
    IKInspector view(*fixture.editor, "hero");
    view.resize(320, 700);
    view.show();
    settle();
    expectTypography(&view, {
        {"Target In World", 11, kMedium, false},
        {"Target", 11, kMedium, false},
        {"Target Offset", 11, kMedium, false},
    });
    for (const char* row : {"Target", "Target Offset"}) {
        SCOPED_TRACE(row);
        QWidget* vector = view.findChild<QWidget*>(row);
        ASSERT_TRUE(vector);
        // The axis fields are sought inside their own row, because both rows use the names X, Y
        // and Z and a search from the view would find the first row's twice.
        for (const char* axis : {"X", "Y", "Z"}) {
            auto* field = vector->findChild<QLineEdit*>(axis);
            ASSERT_TRUE(field) << axis;
            EXPECT_EQ(field->placeholderText(), axis);
        }
    }
}

} // namespace
