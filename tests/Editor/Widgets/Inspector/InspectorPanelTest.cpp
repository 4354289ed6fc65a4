#include "Widgets/Inspector/InspectorPanel.h"
#include "Bridge/SolvarinEngineBridge.h"
#include "Editor/UI/Kit/EditorModelFakes.h"
#include "Host/MainQueue.h"
#include "Modules/Host/GameModules.h"
#include "Modules/Host/ModuleHost.h"
#include "Support/TestModuleTypes.h"
#include "Editor/Widgets/Kit/RealEngineSession.h"
#include "Rendering/Materials/Material.h"
#include "Scene/Components/Meshes/MeshRenderer.h"
#include "Scene/Entity.h"
#include "Scene/SceneManager.h"
#include "Scene/Transform.h"
#include "Serialization/SceneCommands.h"
#include "Support/Quietly.h"
#include "UI/Inspector/InspectorPanelModel.h"
#include "UI/Inspector/Sections/GameplayInteractionModel.h"
#include "UI/State/SharedEditorBridge.h"
#include "Editor/Widgets/Kit/WidgetTestApp.h"
#include "Widgets/Inspector/ComponentSection.h"
#include "Widgets/Inspector/Sections/GameplayInteractionInspector.h"
#include "Widgets/Inspector/Sections/IKInspector.h"
#include "Widgets/Inspector/InspectorFields.h"
#include "Widgets/Inspector/InspectorOverviewCard.h"
#include "Widgets/Inspector/InspectorTransformSection.h"
#include "Widgets/Kit/ControlWheelGuard.h"
#include "Widgets/Kit/PanelParts.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QWidgetAction>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

using namespace Solvarin;
using namespace Solvarin::Testing;
using nlohmann::json;
using Ids = std::vector<std::string>;
using Calls = std::vector<std::string>;

namespace {

struct NoteClipboard final : EditorClipboard {
    std::vector<std::string> texts;
    void setText(const std::string& text) override { texts.push_back(text); }
};

/// An inspector panel in a shown window over the fake engine, with entities "a", "b" and "c".
struct InspectorFixture : ModelFixture {
    QApplication& application = widgetTestApp();
    EditorState& e = make();
    NoteClipboard clipboard;
    QWidget window;
    InspectorPanel* panel = nullptr;

    InspectorFixture()
    {
        bridge.entities = json::array({row("a", "Crate"), row("b", "Empty"), row("c", "Lamp")});
        e.refreshEntityList();
        scheduler.drain();
        auto* column = new QVBoxLayout(&window);
        panel = new InspectorPanel(e, &clipboard, &window);
        column->addWidget(panel);
        window.resize(360, 900);
        window.show();
        settle();
    }
    void settle()
    {
        for (int i = 0; i < 3; ++i) {
            scheduler.drain();
            QApplication::processEvents();
        }
    }
    /// The "flags" reads since the last take.
    Calls reads(const std::string& section = "flags")
    {
        Calls out;
        for (const std::string& call : bridge.takeCalls())
            if (call.rfind("readInspector ", 0) == 0 && call.size() > section.size()
                && call.compare(call.size() - section.size(), section.size(), section) == 0)
                out.push_back(call.substr(14));
        return out;
    }
    void flags(json info) { bridge.inspectorAnswers["flags"] = {{"info", std::move(info)}}; }
};

/// The menu's component rows: neither the search field nor the group headings.
QList<QAction*> itemActions(QMenu* menu)
{
    QList<QAction*> out;
    for (QAction* a : menu->actions())
        if (!a->isSeparator() && !qobject_cast<QWidgetAction*>(a))
            out << a;
    return out;
}

/// The name of every entry of the menu, headings and embedded fields included, in order.
QStringList actionIds(QMenu* menu)
{
    QStringList out;
    for (QAction* a : menu->actions())
        out << a->objectName();
    return out;
}

const QStringList kTwelveQuickAdds {"rigidbody", "collider", "health", "door", "inventory", "interactionController",
    "characterController", "firstPersonController", "thirdPersonController", "boneAttachment", "audioSource",
    "volumeEffect"};

QStringList menuItems(QMenu* menu)
{
    QStringList out;
    for (QAction* a : itemActions(menu))
        out << a->text() + (a->isEnabled() ? "" : " (installed)");
    return out;
}

} // namespace

TEST(InspectorPanel, EmptyProgressThenCardAndSectionsKeptByIdentity)
{
    InspectorFixture f;
    EXPECT_TRUE(f.panel->emptyState()->isVisible());
    EXPECT_EQ(f.panel->emptyState()->findChild<QLabel*>("title")->text(), "No Selection");
    EXPECT_FALSE(f.panel->card()->isVisible());

    f.flags({{"rigidbody", 1}, {"animation", 1}, {"ikConstraint", 1}});
    f.bridge.holdReads = true;
    f.e.selectEntity("a", false);
    f.settle();
    EXPECT_TRUE(f.panel->progress()->isVisible());
    EXPECT_FALSE(f.panel->card()->isVisible());
    f.bridge.holdReads = false;
    for (auto& held : f.bridge.heldReads)
        held();
    f.bridge.heldReads.clear();
    f.settle();
    EXPECT_FALSE(f.panel->progress()->isVisible());
    ASSERT_TRUE(f.panel->card()->isVisible());
    EXPECT_EQ(f.panel->card()->nameField()->text(), "Crate");
    EXPECT_EQ(f.panel->sectionIds(),
        (Ids {"transform", "material", "projectShader", "physics", "audio", "animation", "handIK", "nativeProperties"}));
    ComponentSection* physics = f.panel->section("physics");
    EXPECT_TRUE(physics->isExpanded());
    EXPECT_EQ(physics->badgeText(), "CONFIGURED");
    // The hand-IK section holds the authoring toolbar above the IK inspector.
    ComponentSection* hand = f.panel->section("handIK");
    ASSERT_TRUE(hand->body());
    EXPECT_TRUE(dynamic_cast<HandIKSection*>(hand->body()));
    EXPECT_TRUE(dynamic_cast<IKTargetAuthoringToolbar*>(hand->body()->findChild<QWidget*>("ikTargetAuthoringToolbar")));
    EXPECT_TRUE(dynamic_cast<IKInspector*>(hand->body()->findChild<QWidget*>("ikInspector")));
    EXPECT_TRUE(dynamic_cast<InspectorTransformSection*>(f.panel->section("transform")->body()));

    // A toggle survives the poll's redraws: the section is kept by its identity.
    QTest::mouseClick(physics->header(), Qt::LeftButton);
    EXPECT_FALSE(physics->isExpanded());
    f.reads();
    f.scheduler.advance(2.0);
    f.settle();
    EXPECT_EQ(f.reads(), (Calls {"a/flags"}));
    EXPECT_EQ(f.panel->section("physics"), physics);
    EXPECT_FALSE(physics->isExpanded());

    // A second selected entity rebuilds the sections at once: HLOD after transform, collapsed, the rest anew.
    f.e.selectEntity("b", true);
    f.e.selectEntity("a", true);
    f.e.selectEntity("a", true);
    f.settle();
    EXPECT_EQ(f.panel->sectionIds(),
        (Ids {"transform", "hlod", "material", "projectShader", "physics", "audio", "animation", "handIK", "nativeProperties"}));
    EXPECT_FALSE(f.panel->section("hlod")->isExpanded());
    EXPECT_FALSE(f.panel->section("physics")->isExpanded());
    EXPECT_TRUE(f.panel->section("transform")->isExpanded());
    EXPECT_EQ(f.panel->card()->selectionText(), "2 objects selected");

    // Collapsing hides the content and stops reads; nothing selected shows "No Selection" again.
    QTest::mouseClick(f.panel->collapseButton(), Qt::LeftButton);
    f.settle();
    EXPECT_TRUE(f.e.inspectorCollapsed());
    EXPECT_FALSE(f.panel->card()->isVisible());
    EXPECT_TRUE(f.panel->sectionIds().empty());
    f.reads();
    f.scheduler.advance(4.0);
    f.settle();
    EXPECT_TRUE(f.reads().empty());
    QTest::mouseClick(f.panel->collapseButton(), Qt::LeftButton);
    f.e.clearSelection();
    f.settle();
    EXPECT_TRUE(f.panel->emptyState()->isVisible());
}

TEST(InspectorPanel, TransformRowsReadEveryTenthOfASecondWhileExpandedAndSendTypedDeltas)
{
    InspectorFixture f;
    f.bridge.inspectorAnswers["transform"] = {{"info", {{"localPosition", {1, 2, 3}}, {"rotation", {0, 179, 0}},
        {"scale", {1, 1, 1}}}}};
    f.e.selectEntity("a", false);
    f.settle();
    ComponentSection* transform = f.panel->section("transform");
    ASSERT_TRUE(transform && transform->body());
    auto* section = dynamic_cast<InspectorTransformSection*>(transform->body());
    ASSERT_TRUE(section);
    AxisField* x = section->row(InspectorTransformKind::Position)->field(0);
    EXPECT_EQ(x->entry()->text(), "1.000");
    f.bridge.inspectorAnswers["transform"]["info"]["rotation"] = {0, -179, 0};
    f.scheduler.advance(0.1);
    f.settle();
    EXPECT_EQ(section->row(InspectorTransformKind::Rotation)->field(1)->entry()->text(), "181.000");

    // Typed entry: only the selected axis edits; "abc" and " 2" restore, 2.5 sends +1.5.
    f.bridge.takeCalls();
    QTest::mouseClick(x->entry(), Qt::LeftButton);
    EXPECT_TRUE(x->isSelected());
    EXPECT_TRUE(section->row(InspectorTransformKind::Position)->slider()->isVisible());
    for (const char* bad : {"abc", " 2", "nan", "inf"}) {
        SCOPED_TRACE(bad);
        x->entry()->setFocus();
        x->entry()->setText(bad);
        QTest::keyClick(x->entry(), Qt::Key_Return);
        EXPECT_EQ(x->entry()->text(), "1.000");
    }
    x->entry()->setText("2.5");
    QTest::keyClick(x->entry(), Qt::Key_Return);
    Calls deltas;
    for (const std::string& call : f.bridge.takeCalls())
        if (call.rfind("delta ", 0) == 0)
            deltas.push_back(call);
    EXPECT_EQ(deltas, (Calls {"delta a, position 0 1.5"}));

    // A value too long for the narrow field drops decimals rather than being cut; Return on it sends nothing.
    x->entry()->clearFocus();
    f.bridge.inspectorAnswers["transform"]["info"]["localPosition"] = {-1234567.875, 2, 3};
    f.scheduler.advance(0.1);
    f.settle();
    const QString shown = x->entry()->text();
    EXPECT_TRUE(shown.startsWith("-123456")) << shown.toStdString();
    EXPECT_LE(x->entry()->fontMetrics().horizontalAdvance(shown), x->entry()->contentsRect().width())
        << shown.toStdString() << " is cut";
    f.bridge.takeCalls();
    x->entry()->setFocus();
    QTest::keyClick(x->entry(), Qt::Key_Return);
    for (const std::string& call : f.bridge.takeCalls())
        EXPECT_NE(call.rfind("delta ", 0), 0u) << call;
    x->entry()->clearFocus();

    // Collapsed, the section reads nothing; expanded again it starts from the initial values.
    QTest::mouseClick(transform->header(), Qt::LeftButton);
    f.reads();
    for (int i = 0; i < 5; ++i) {
        f.scheduler.advance(0.1);
        f.settle();
    }
    EXPECT_TRUE(f.reads("transform").empty());
    f.bridge.holdReads = true;
    QTest::mouseClick(transform->header(), Qt::LeftButton);
    f.settle();
    section = dynamic_cast<InspectorTransformSection*>(transform->body());
    ASSERT_TRUE(section);
    EXPECT_EQ(section->row(InspectorTransformKind::Position)->field(0)->entry()->text(), "0.000");
    EXPECT_EQ(section->row(InspectorTransformKind::Scale)->field(2)->entry()->text(), "1.000");
    f.bridge.holdReads = false;
    f.bridge.heldReads.clear();
}

TEST(InspectorOverviewCard, RenameCopyMultiSelectionAndAddComponent)
{
    InspectorFixture f;
    f.e.selectEntity("a", false);
    f.settle();
    InspectorOverviewCard* card = f.panel->card();
    EXPECT_EQ(card->badgeTexts(), (QStringList {"ENTITY=A", "SECTIONS=2"}));
    EXPECT_EQ(card->pillIds(), (QStringList {"transform", "material", "physics", "audio"}));

    // Rename: trimmed, sent once, and the list reloads; spaces only restore the name.
    f.bridge.takeCalls();
    card->nameField()->setText("  Box ");
    QTest::keyClick(card->nameField(), Qt::Key_Return);
    f.settle();
    Calls names;
    for (const std::string& call : f.bridge.takeCalls())
        if (call.rfind("name ", 0) == 0)
            names.push_back(call);
    EXPECT_EQ(names, (Calls {"name a = Box"}));
    EXPECT_EQ(card->nameField()->text(), "Box");
    card->nameField()->setText(" \t ");
    QTest::keyClick(card->nameField(), Qt::Key_Return);
    EXPECT_EQ(card->nameField()->text(), "Box");

    card->copyButton()->click();
    EXPECT_EQ(f.clipboard.texts, (Ids {"a"}));

    // The menu: all twelve, installed ones disabled; a true add re-reads the flags, a false one nothing.
    f.flags({{"rigidbody", 1}});
    f.scheduler.advance(2.0);
    f.settle();
    QMenu* menu = card->addComponentMenu();
    ASSERT_EQ(itemActions(menu).size(), 12);
    EXPECT_EQ(actionIds(menu), kTwelveQuickAdds) << "the twelve rows alone, in order";
    EXPECT_EQ(menuItems(menu).first(), "Rigidbody (installed)");
    f.bridge.takeCalls();
    itemActions(menu)[1]->trigger();
    f.settle();
    Calls after = f.bridge.takeCalls();
    EXPECT_EQ(std::count(after.begin(), after.end(), "addCollider a"), 1);
    EXPECT_EQ(std::count(after.begin(), after.end(), "readInspector a/flags"), 1);
    f.bridge.addResult = false;
    itemActions(menu)[2]->trigger();
    f.settle();
    after = f.bridge.takeCalls();
    EXPECT_EQ(std::count(after.begin(), after.end(), "readInspector a/flags"), 0);

    f.flags({{"light", 1}});
    f.scheduler.advance(2.0);
    f.settle();
    EXPECT_EQ(menuItems(card->addComponentMenu()), (QStringList {"Audio Source", "Volume Effect"}));
    EXPECT_EQ(actionIds(card->addComponentMenu()), (QStringList {"audioSource", "volumeEffect"}));

    // Three selected: the count, no menu, no copy button.
    f.e.selectEntity("b", true);
    f.e.selectEntity("c", true);
    f.settle();
    EXPECT_EQ(card->selectionText(), "3 objects selected");
    EXPECT_FALSE(card->addComponentButton()->isVisible());
    EXPECT_FALSE(card->copyButton()->isVisible());
    EXPECT_EQ(card->badgeTexts().first(), "SELECTION=3");
}

// A name typed and not sent stays with its entity: selecting another of the same name shows that one's name,
// and Return there renames nothing.
TEST(InspectorOverviewCard, AnUnsentNameDoesNotFollowTheSelectionToAnEntityOfTheSameName)
{
    InspectorFixture f;
    f.bridge.entities = json::array({f.row("m1", "Mesh"), f.row("m2", "Mesh")});
    f.e.refreshEntityList();
    f.settle();
    f.e.selectEntity("m1", false);
    f.settle();
    InspectorOverviewCard* card = f.panel->card();
    ASSERT_EQ(card->nameField()->text(), "Mesh");
    card->nameField()->setText("Renamed");

    f.e.selectEntity("m2", false);
    f.settle();
    EXPECT_EQ(card->nameField()->text(), "Mesh");
    f.bridge.takeCalls();
    QTest::keyClick(card->nameField(), Qt::Key_Return);
    f.settle();
    for (const std::string& call : f.bridge.takeCalls())
        EXPECT_NE(call.rfind("name ", 0), 0u) << call;
}

TEST(InspectorOverviewCard, EveryPartStaysReadableInsideTheColumn)
{
    // The world layout's narrowest inspector, and a wide one.
    for (const int width : {280, 640}) {
        SCOPED_TRACE(width);
        InspectorFixture f;
        f.bridge.entities[0]["name"] = "Crate Stack";
        f.e.refreshEntityList();
        f.flags({{"rigidbody", 1}, {"collider", 1}, {"health", 1}, {"audioSource", 1}, {"audioReverbZone", 1},
            {"animation", 1}, {"ikConstraint", 1}});
        f.window.resize(width + f.window.width() - f.panel->width(), 900);
        f.e.selectEntity("a", false);
        // A wrapped line reaches the card through a few posted layout passes.
        for (int i = 0; i < 4; ++i)
            f.settle();
        InspectorOverviewCard* card = f.panel->card();
        const QRect inside = card->rect();
        auto inCard = [&](QWidget* w) { return QRect(w->mapTo(card, QPoint(0, 0)), w->size()); };

        // The name keeps the width its text needs; Add Component moves under it only when both do not fit.
        QLineEdit* name = card->nameField();
        EXPECT_GE(name->width(), name->fontMetrics().horizontalAdvance(name->text()) + 4);
        const QRect add = inCard(card->addComponentButton());
        EXPECT_FALSE(add.intersects(inCard(name)));
        EXPECT_TRUE(inside.contains(add));
        EXPECT_EQ(add.top() >= inCard(name).bottom(), width < 400);

        // Badges and pills wrap rather than pass the card's edge.
        ASSERT_GE(card->badgeTexts().size(), 4);
        ASSERT_GE(card->pillIds().size(), 4);
        for (const char* row : {"badgeRow", "pillRow"})
            for (QWidget* part : card->findChild<QWidget*>(row)->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
                SCOPED_TRACE(part->objectName().toStdString());
                EXPECT_TRUE(inside.contains(inCard(part)));
            }

        // Each axis field shows five characters of its value.
        auto* transform = dynamic_cast<InspectorTransformSection*>(f.panel->section("transform")->body());
        ASSERT_TRUE(transform);
        QLineEdit* entry = transform->row(InspectorTransformKind::Rotation)->field(2)->entry();
        EXPECT_GE(entry->width() - 4, entry->fontMetrics().horizontalAdvance("0.000"));

        // The hand-IK section's toolbar stays inside the panel's width.
        ComponentSection* hand = f.panel->section("handIK");
        ASSERT_TRUE(hand && hand->body());
        auto* toolbar = hand->body()->findChild<QWidget*>("ikTargetAuthoringToolbar");
        ASSERT_TRUE(toolbar);
        EXPECT_LE(toolbar->width(), f.panel->width());
    }
}

TEST(InspectorPanel, ASectionExpandedAtStartIsScrolledToTheTop)
{
    InspectorFixture f;
    f.window.resize(f.window.width(), 300);
    f.panel->setStartExpanded({"nativeProperties", "material"});
    f.e.selectEntity("a", false);
    f.settle();
    ComponentSection* material = f.panel->section("material");
    ASSERT_TRUE(material && material->isExpanded());
    EXPECT_TRUE(f.panel->section("nativeProperties")->isExpanded());
    // The first of them in the column's order sits at the top of the view, or as near as the content allows.
    auto* scroll = f.panel->findChild<QScrollArea*>("inspectorScroll");
    const QScrollBar* bar = scroll->verticalScrollBar();
    const int top = material->mapTo(scroll->viewport(), QPoint(0, 0)).y();
    EXPECT_GT(bar->value(), 0);
    EXPECT_GE(top, 0);
    EXPECT_TRUE(top <= 8 || bar->value() == bar->maximum()) << top;
}

TEST(InspectorPanel, AnExpandedSectionStartsAtTheFirstCardOfAComponentTheEntityHas)
{
    InspectorFixture f;
    f.window.resize(f.window.width(), 400);
    f.flags({{"rigidbody", 1}});
    // Only the third-person and enemy controllers: the add-only rows above them are scrolled past.
    f.bridge.inspectorAnswers["physics"]
        = {{"thirdPerson", {{"cameraDistance", 3.6}}}, {"enemy", {{"detectionRange", 9.0}}}};
    f.panel->setStartExpanded({"physics"});
    f.e.selectEntity("a", false);
    f.settle();
    f.settle();
    ComponentSection* physics = f.panel->section("physics");
    ASSERT_TRUE(physics && physics->isExpanded());
    auto* scroll = f.panel->findChild<QScrollArea*>("inspectorScroll");
    QWidget* first = nullptr;
    int firstTop = 0;
    for (QWidget* child : physics->findChildren<QWidget*>())
        if (child->property(PanelParts::kInspectorFocusProperty).toBool() && child->isVisibleTo(physics)) {
            const int top = child->mapTo(scroll->viewport(), QPoint(0, 0)).y();
            if (!first || top < firstTop)
                first = child, firstTop = top;
        }
    ASSERT_TRUE(first) << "no card of a present component is marked";
    EXPECT_EQ(qobject_cast<QLabel*>(first) ? qobject_cast<QLabel*>(first)->text() : QString(),
        "Third Person Controller");
    EXPECT_GE(firstTop, 0);
    EXPECT_LE(firstTop, 8);
    // The section's own header is above the view: the Rigidbody row's "Add" line is not what shows first.
    EXPECT_LT(physics->mapTo(scroll->viewport(), QPoint(0, 0)).y(), 0);

    // A move that is not the user's (a field taking focus scrolls it into view) is undone; a wheel turn over
    // the view lets the start section go.
    QScrollBar* bar = scroll->verticalScrollBar();
    const int held = bar->value();
    bar->setValue(0);
    f.settle();
    EXPECT_EQ(bar->value(), held);
    QWheelEvent wheel(QPointF(10, 10), scroll->viewport()->mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, 120),
        Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(scroll->viewport(), &wheel);
    bar->setValue(0);
    f.settle();
    EXPECT_EQ(bar->value(), 0);
}

TEST(SliderRow, ReadOutAndStepsWrittenByTheSlider)
{
    widgetTestApp();
    SliderRow row("Mass", 1.0f, SliderSteps {0.0f, 2.0f, 0.5f}, Qt::red);
    std::vector<float> reported;
    row.onChange = [&](float v) { reported.push_back(v); };
    row.slider()->setValue(row.slider()->value() + 1);
    row.slider()->setValue(row.slider()->value() + 1);
    EXPECT_EQ(reported, (std::vector<float> {1.5f, 2.0f}));
    EXPECT_EQ(row.readOut(), "2.00");
    row.setValue(150.0f);
    EXPECT_EQ(row.readOut(), "150.00");
    EXPECT_EQ(row.slider()->value(), row.slider()->maximum());
    row.setValue(0.006f);
    EXPECT_EQ(row.readOut(), "0.01");
    EXPECT_EQ(reported.size(), 2u); // values set by the caller report nothing
}

// A left click on the track takes the step under the pointer and writes it once; the toolkit's own answer
// pages ten steps towards the pointer, or past every step of a short range.
TEST(SliderRow, AClickOnTheTrackTakesTheStepUnderThePointer)
{
    widgetTestApp();
    struct Case {
        SliderSteps steps;
        float start;
        double at; // of the slider's width
        float written;
        float within;
    };
    for (const Case& c : {Case {{0.0f, 1.0f, 0.01f}, 0.2f, 0.9f, 0.9f, 0.03f}, Case {{0.0f, 2.0f, 0.5f}, 0.0f, 0.5f, 1.0f, 0.0f},
             Case {{0.0f, 2.0f, 0.5f}, 0.0f, 0.99f, 2.0f, 0.0f}, Case {{0.0f, 100.0f, 1.0f}, 10.0f, 0.75f, 75.0f, 3.0f}}) {
        SCOPED_TRACE(std::to_string(c.steps.upper) + " at " + std::to_string(c.at));
        SliderRow row("Mass", c.start, c.steps, Qt::red);
        row.resize(320, row.sizeHint().height());
        row.show();
        std::vector<float> reported;
        row.onChange = [&](float v) { reported.push_back(v); };
        QSlider* slider = row.slider();
        QTest::mouseClick(slider, Qt::LeftButton, Qt::NoModifier,
            QPoint(int(c.at * slider->width()), slider->height() / 2));
        ASSERT_EQ(reported.size(), 1u);
        EXPECT_NEAR(reported[0], c.written, c.within + 1e-6f);
        EXPECT_NEAR(row.value(), c.written, c.within + 1e-6f);
    }
    // The right button writes nothing; a left press on the track goes on as a drag of the knob.
    SliderRow row("Mass", 0.0f, SliderSteps {0.0f, 1.0f, 0.01f}, Qt::red);
    row.resize(320, row.sizeHint().height());
    row.show();
    std::vector<float> reported;
    row.onChange = [&](float v) { reported.push_back(v); };
    QSlider* slider = row.slider();
    const auto at = [&](double fraction) { return QPoint(int(fraction * slider->width()), slider->height() / 2); };
    QTest::mouseClick(slider, Qt::RightButton, Qt::NoModifier, at(0.8));
    EXPECT_TRUE(reported.empty());
    QTest::mousePress(slider, Qt::LeftButton, Qt::NoModifier, at(0.5));
    QMouseEvent move(QEvent::MouseMove, QPointF(at(0.75)), slider->mapToGlobal(QPointF(at(0.75))), Qt::NoButton,
        Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(slider, &move);
    QTest::mouseRelease(slider, Qt::LeftButton, Qt::NoModifier, at(0.75));
    ASSERT_GE(reported.size(), 2u);
    EXPECT_NEAR(reported.front(), 0.5f, 0.03f);
    EXPECT_NEAR(row.value(), 0.75f, 0.03f);
    // A press on the knob itself drags it from where it is.
    QTest::mousePress(slider, Qt::LeftButton, Qt::NoModifier, at(0.75));
    QMouseEvent back(QEvent::MouseMove, QPointF(at(0.25)), slider->mapToGlobal(QPointF(at(0.25))), Qt::NoButton,
        Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(slider, &back);
    QTest::mouseRelease(slider, Qt::LeftButton, Qt::NoModifier, at(0.25));
    EXPECT_NEAR(row.value(), 0.25f, 0.03f);
}

namespace {

/// An inspector panel over the real engine with the entities "Crate" and "Empty" in a fresh scene.
struct RealInspector {
    QApplication& application = widgetTestApp();
    RealEngineSession session;
    SolvarinEngineBridge& engine = SolvarinEngineBridge::shared();
    SharedEditorBridge bridge;
    ManualEditorScheduler scheduler;
    FakeDialogs dialogs;
    MemorySettings settings;
    NoteClipboard clipboard;
    std::unique_ptr<EditorState> editor;
    QWidget window;
    InspectorPanel* panel = nullptr;
    std::string crate, empty;

    /// False where the engine cannot start.
    bool start()
    {
        if (!session.started || !session.scene)
            return false;
        engine.performSync([&] {
            Scene* scene = SceneManager::getInstance().getActiveScene();
            SceneCommands::createEmpty(scene, "Crate");
            SceneCommands::createEmpty(scene, "Empty");
        });
        editor = std::make_unique<EditorState>(
            EditorServices {bridge, scheduler, dialogs, settings, scheduler, SOLVARIN_SOURCE_ROOT});
        auto* column = new QVBoxLayout(&window);
        panel = new InspectorPanel(*editor, &clipboard, &window);
        column->addWidget(panel);
        window.resize(360, 900);
        window.show();
        editor->refreshEntityList();
        if (!settleUntil([&] { return editor->entityList().size() == 2; }))
            return false;
        crate = editor->entityList()[0].uuid;
        empty = editor->entityList()[1].uuid;
        return true;
    }
    /// Runs both queues and the event loop until `done` holds (engine answers come from its thread).
    bool settleUntil(const std::function<bool()>& done)
    {
        return scheduler.pumpUntil([&] {
            quietly([&] {
                MainQueue::pump();
                scheduler.drain();
            });
            QApplication::processEvents();
            return done();
        });
    }
    void select(const std::string& uuid, bool toggle = false)
    {
        editor->selectEntity(uuid, toggle);
        settleUntil([] { return true; });
    }
    /// Selects the entity alone and waits until the card and that section are shown.
    bool inspect(const std::string& uuid, const std::string& section)
    {
        select(uuid);
        return settleUntil([&] { return panel->card()->isVisible() && panel->section(section); });
    }
    ~RealInspector()
    {
        delete panel;
        editor.reset();
    }
};

} // namespace

TEST(InspectorPanel, OnTheRealEngineTypedPositionMovesTheEntityAsOneUndoStepAndTheCardRenames)
{
    RealInspector f;
    if (!f.start())
        GTEST_SKIP() << "the engine cannot start here";
    ASSERT_TRUE(f.inspect(f.crate, "transform"));
    auto* section = dynamic_cast<InspectorTransformSection*>(f.panel->section("transform")->body());
    ASSERT_TRUE(section);
    AxisField* x = section->row(InspectorTransformKind::Position)->field(0);
    QTest::mouseClick(x->entry(), Qt::LeftButton);
    x->entry()->setFocus();
    x->entry()->setText("2.5");
    QTest::keyClick(x->entry(), Qt::Key_Return);
    float shown = 0.0f;
    f.engine.performSync([&] {
        Entity* entity = SceneCommands::getEntityByUUID(SceneManager::getInstance().getActiveScene(), f.crate);
        shown = entity->getTransform()->getLocalPosition().x;
    });
    EXPECT_FLOAT_EQ(shown, 2.5f);
    EXPECT_EQ(f.engine.getEditorHistoryState()["undoLabel"], "Inspector position");
    ASSERT_TRUE(f.engine.undoEditorTransform());
    EXPECT_FALSE(f.engine.getEditorHistoryState()["canUndo"].get<bool>());

    f.panel->card()->nameField()->setText("Box");
    QTest::keyClick(f.panel->card()->nameField(), Qt::Key_Return);
    EXPECT_TRUE(f.settleUntil([&] { return f.editor->entityList().front().name == "Box"; }));

    // Ctrl-adding a second entity shows the HLOD section collapsed.
    f.select(f.empty, true);
    EXPECT_TRUE(f.settleUntil([&] { return f.panel->section("hlod") != nullptr; }));
    EXPECT_FALSE(f.panel->section("hlod")->isExpanded());
}

TEST(InspectorPanel, OnTheRealEngineAddingAColliderTurnsThePhysicsBadgeConfigured)
{
    RealInspector f;
    if (!f.start())
        GTEST_SKIP() << "the engine cannot start here";
    ASSERT_TRUE(f.inspect(f.empty, "physics"));
    EXPECT_EQ(f.panel->section("physics")->badgeText(), "AVAILABLE");
    itemActions(f.panel->card()->addComponentMenu())[1]->trigger();
    EXPECT_TRUE(f.settleUntil([&] { return f.panel->section("physics")->badgeText() == "CONFIGURED"; }));
}

// Turning the wheel over a slider while reading down the inspector scrolls the inspector: the material keeps
// its roughness and the scene stays saved.
TEST(InspectorPanel, OnTheRealEngineAWheelOverASliderScrollsThePanelAndChangesNothing)
{
    ControlWheelGuard guard;
    widgetTestApp().installEventFilter(&guard);
    RealInspector f;
    if (!f.start())
        GTEST_SKIP() << "the engine cannot start here";
    std::string guardUUID;
    f.engine.performSync([&] {
        Entity* entity = SceneCommands::createCube(SceneManager::getInstance().getActiveScene(), "Guard");
        auto material = std::make_shared<Material>("Guard Material");
        material->roughness = 0.8f;
        entity->getComponent<MeshRenderer>()->setMaterial(material);
        guardUUID = entity->getUUIDString();
    });
    f.editor->refreshEntityList();
    ASSERT_TRUE(f.settleUntil([&] { return f.editor->entityList().size() == 3; }));
    f.window.resize(f.window.width(), 420);
    f.panel->setStartExpanded({"material"});
    ASSERT_TRUE(f.inspect(guardUUID, "material"));
    // The section rebuilds its rows when the material's read arrives: wait for the row that shows it.
    const auto shownRoughness = [&]() -> SliderRow* {
        for (QWidget* w : f.panel->section("material")->findChildren<QWidget*>("Roughness"))
            if (auto* row = dynamic_cast<SliderRow*>(w); row && row->isVisible() && std::abs(row->value() - 0.8f) < 1e-4f)
                return row;
        return nullptr;
    };
    ASSERT_TRUE(f.settleUntil([&] { return shownRoughness() != nullptr; })) << "the material's roughness never showed";
    f.editor->refreshEditorHistoryState();
    ASSERT_TRUE(f.settleUntil([&] { return true; }));
    ASSERT_FALSE(f.editor->sceneDirty());

    QPointer<QSlider> slider = shownRoughness()->slider();
    auto* scroll = f.panel->findChild<QScrollArea*>("inspectorScroll");
    QScrollBar* bar = scroll->verticalScrollBar();
    bar->setValue(0);
    ASSERT_GT(bar->maximum(), 0) << "the inspector does not scroll at this height";
    const int value = slider->value();
    const int top = bar->value();
    for (int click = 0; click < 20; ++click) {
        const QPointF at = QRectF(slider->rect()).center();
        QWheelEvent wheel(at, slider->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
            Qt::NoScrollPhase, false);
        QApplication::sendEvent(slider, &wheel);
    }
    f.settleUntil([] { return true; });
    ASSERT_TRUE(slider) << "the section rebuilt its rows under the wheel";
    EXPECT_EQ(slider->value(), value);
    EXPECT_GT(bar->value(), top);
    float kept = 0.0f;
    f.engine.performSync([&] {
        Entity* entity = SceneCommands::getEntityByUUID(SceneManager::getInstance().getActiveScene(), guardUUID);
        kept = entity->getComponent<MeshRenderer>()->getMaterial(0)->roughness;
    });
    EXPECT_FLOAT_EQ(kept, 0.8f);
    f.editor->refreshEditorHistoryState();
    f.settleUntil([] { return true; });
    EXPECT_FALSE(f.editor->sceneDirty());
}

// Add Component on the real engine is an undo step and dirties the scene, so closing the editor asks to save.
TEST(InspectorPanel, OnTheRealEngineAddComponentIsAnUndoStepAndClosingAsksToSave)
{
    RealInspector f;
    if (!f.start())
        GTEST_SKIP() << "the engine cannot start here";
    ASSERT_TRUE(f.inspect(f.empty, "physics"));
    f.editor->refreshEditorHistoryState();
    ASSERT_TRUE(f.settleUntil([&] { return true; }));
    ASSERT_FALSE(f.editor->sceneDirty());
    QAction* rigidbody = f.panel->card()->addComponentMenu()->findChild<QAction*>("rigidbody");
    ASSERT_TRUE(rigidbody);
    rigidbody->trigger();
    EXPECT_EQ(f.engine.getEditorHistoryState()["undoLabel"], "Add Rigidbody");
    f.editor->refreshEditorHistoryState();
    EXPECT_TRUE(f.settleUntil([&] { return f.editor->sceneDirty(); }));

    EXPECT_FALSE(f.editor->canCloseEditor()) << "the fake answers Cancel";
    ASSERT_FALSE(f.dialogs.alerts.empty());
    EXPECT_EQ(f.dialogs.alerts.back().message.rfind("Save changes to ", 0), 0u)
        << f.dialogs.alerts.back().message;
    EXPECT_EQ(
        f.dialogs.alerts.back().buttons, (std::vector<std::string> {"Save", "Discard Changes", "Cancel"}));

    f.editor->undoEditorAction();
    EXPECT_TRUE(f.settleUntil([&] { return !f.editor->sceneDirty(); }));
    EXPECT_EQ(f.engine.getRigidbodyInfo(f.empty), json::object());
}

// Add Component keeps to its twelve built-ins while the project has a module type: the type is added through
// the project component list's own menu, as one undo step.
TEST(InspectorPanel, OnTheRealEngineAModuleComponentIsAddedThroughTheProjectComponentList)
{
    RealInspector f;
    SolvarinTest::SessionState state;
    auto type = SolvarinTest::makeSessionType(state, {"session.arcade.begin"}, "test.Arcade");
    type->name = "Arcade Cabinet";
    type->moduleId = "Arcade";
    bool registered = false;
    f.engine.performSync([&] {
        ModuleHost::ExecutionScope scope;
        registered = GameModules::registerComponentType(type);
    });
    struct Unregister {
        SolvarinEngineBridge& engine;
        ~Unregister()
        {
            engine.performSync([] { GameModules::unregisterComponentType("test.Arcade"); });
        }
    } unregister {f.engine};
    ASSERT_TRUE(registered);
    // A scene takes the published types when it is made.
    if (!f.session.scene || !f.engine.newSceneNamed(std::string("Arcade")) || !f.start())
        GTEST_SKIP() << "the engine cannot start here";
    ASSERT_TRUE(f.inspect(f.empty, "physics"));
    ComponentSection* physics = f.panel->section("physics");
    if (!physics->isExpanded())
        physics->setExpanded(true);
    ProjectComponentInspector* list = nullptr;
    QAction* row = nullptr;
    ASSERT_TRUE(f.settleUntil([&] {
        // The view has no meta-object of its own, so it is told apart by a cast.
        list = nullptr;
        for (QWidget* w : physics->findChildren<QWidget*>())
            if (auto* found = dynamic_cast<ProjectComponentInspector*>(w))
                list = found;
        auto* button = list ? list->findChild<QToolButton*>("Add Component") : nullptr;
        row = button && button->menu() ? button->menu()->findChild<QAction*>("test.Arcade") : nullptr;
        return row != nullptr;
    })) << "the project component list offers the module type";
    for (int i = 0; i < 3; ++i)
        f.settleUntil([] { return true; });
    EXPECT_EQ(actionIds(f.panel->card()->addComponentMenu()), kTwelveQuickAdds);

    row->trigger();
    EXPECT_EQ(f.engine.getEditorHistoryState()["undoLabel"], "Add test.Arcade");
    const json attached = f.engine.getProjectComponents(f.empty)["attached"];
    ASSERT_EQ(attached.size(), 1u);
    EXPECT_EQ(attached[0].value("type", ""), "test.Arcade");
    // The attached component's disclosure is labelled in 11-point medium.
    QToolButton* disclosure = nullptr;
    ASSERT_TRUE(f.settleUntil([&] {
        disclosure = physics->findChild<QToolButton*>("section test.Arcade");
        return disclosure != nullptr;
    })) << "the attached component has no disclosure";
    EXPECT_EQ(disclosure->font().pointSizeF(), 11.0);
    EXPECT_EQ(disclosure->font().weight(), QFont::Medium);

    f.editor->undoEditorAction();
    EXPECT_TRUE(f.settleUntil([&] { return f.engine.getProjectComponents(f.empty)["attached"].empty(); }));
}
