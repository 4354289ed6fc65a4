/*
 * Builds the hand-IK part of the inspector: a toolbar that starts the two viewport fitting stages,
 * and below it the editable fields of the entity's IK constraint. User edits go straight from a
 * field's callback into the model. The way back is the model's onChanged, which runs refresh() and
 * copies the model's values into the widgets. Fields with keyboard focus are skipped on that way
 * back, and the checkbox is set with its signals blocked. The toolbar and the field list each own
 * a separate model for the same entity UUID.
 */
#include "Widgets/Inspector/Sections/IKInspector.h"

#include "Widgets/Inspector/InspectorFields.h"
#include "Widgets/Inspector/InspectorWidgets.h"
#include "Widgets/Kit/EditorSymbols.h"
#include "Widgets/Kit/EditorTheme.h"
#include "Widgets/Kit/NumberFormatters.h"
#include "Widgets/Kit/WidgetHelpers.h"

#include "UI/State/EditorState.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace Solvarin {

namespace {

// Listens to textEdited, which Qt emits for user input but not for setText(). That is what lets
// refresh() fill these fields without writing the same text back through the model.
QLineEdit* ikInspectorField(const QString& label, QWidget* parent, std::function<void(const std::string&)> edited)
{
    auto* field = new QLineEdit(parent);
    field->setObjectName(label);
    field->setPlaceholderText(label);
    QFont font = field->font();
    font.setPointSize(10);
    field->setFont(font);
    // Every keystroke writes the whole record.
    QObject::connect(field, &QLineEdit::textEdited, field,
        [edited = std::move(edited)](const QString& text) { edited(text.toStdString()); });
    return field;
}

/// Only a field that is not being edited takes the engine's text, so a re-read never fights the user.
void ikInspectorShow(QLineEdit* field, const std::string& text)
{
    const QString value = QString::fromStdString(text);
    // The comparison matters as well as the focus test: setText() resets the cursor and the undo
    // history, so an unchanged value leaves the field alone.
    if (!field->hasFocus() && field->text() != value)
        field->setText(value);
}

// Fills the row's three fields from the model's list, with the focus rule of ikInspectorShow
// applied to each field separately. While the user types in the second one, the first and third
// still update.
void ikInspectorShowVector(Vector3InputRow* row, const std::vector<float>& values)
{
    for (int i = 0; i < 3; ++i) {
        QLineEdit* field = row->field(i);
        // A short list is padded with zeros instead of being read past its end: {1, 2} shows 1, 2
        // and 0, and an empty list shows three zeros.
        const float value = size_t(i) < values.size() ? values[size_t(i)] : 0.0f;
        // The comparison below is between formatted texts, so a change too small to alter the
        // formatted number does not touch the field.
        const QString text = NumberFormatters::formatFloat(double(value));
        if (!field->hasFocus() && field->text() != text)
            field->setText(text);
    }
}

QLabel* ikToolbarText(const QString& text, QWidget* parent, const QColor& colour, int size, QFont::Weight weight)
{
    QLabel* label = InspectorWidgets::tintedLabel(text, colour, parent);
    QFont font = label->font();
    font.setPointSize(size);
    font.setWeight(weight);
    label->setFont(font);
    return label;
}

QPushButton* ikToolbarStageButton(const QString& icon, const QString& title, QWidget* parent)
{
    auto* button = new QPushButton(EditorSymbols::glyph(icon.toStdString()) + "  " + title, parent);
    // The object name is the bare title, without the glyph that the visible text starts with.
    button->setObjectName(title);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    QPalette palette = button->palette();
    palette.setColor(QPalette::Button, EditorTheme::accent());
    palette.setColor(QPalette::ButtonText, Qt::white);
    button->setPalette(palette);
    return button;
}

} // namespace

// --- The IK inspector -------------------------------------------------------------------------------------

IKInspector::IKInspector(EditorState& editor, std::string entityUUID, QWidget* parent)
    : QWidget(parent), m_model(editor, std::move(entityUUID))
{
    setObjectName("ikInspector");
    // The flat buttons, the switch and the slider's label draw in the theme's text colour.
    WidgetHelpers::setWindowAndButtonTextColor(this, EditorTheme::primaryText());
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addWidget(InspectorWidgets::header("IK", this));
    m_add = InspectorWidgets::button("Add IK Constraint", [this] { m_model.addIK(); }, this);
    m_add->setFlat(true);
    column->addWidget(m_add);

    m_fields = new QWidget(this);
    m_fields->setObjectName("ikFields");
    auto* fields = new QVBoxLayout(m_fields);
    fields->setContentsMargins(0, 0, 0, 0);
    fields->setSpacing(8);
    m_root = ikInspectorField("Root Bone", m_fields, [this](const std::string& text) { m_model.setRootBone(text); });
    m_mid = ikInspectorField("Mid Bone", m_fields, [this](const std::string& text) { m_model.setMidBone(text); });
    m_end = ikInspectorField("End Bone", m_fields, [this](const std::string& text) { m_model.setEndBone(text); });
    for (QLineEdit* field : {m_root, m_mid, m_end})
        fields->addWidget(field);
    m_target = new Vector3InputRow("Target", m_model.target, [this] { m_model.pushIK(); }, m_fields);
    fields->addWidget(m_target);
    m_targetEntity = ikInspectorField(
        "Target Entity UUID", m_fields, [this](const std::string& text) { m_model.setTargetEntityUUID(text); });
    fields->addWidget(m_targetEntity);
    // The model takes the target from the selection, and the explicit refresh() then brings the
    // result into the fields at once instead of waiting for the next change notice.
    auto* useSelected = InspectorWidgets::button("Use Selected Target", [this] {
        m_model.useSelectedTarget();
        refresh();
    }, m_fields);
    useSelected->setFlat(true);
    fields->addWidget(useSelected);
    m_offset = new Vector3InputRow("Target Offset", m_model.targetOffset, [this] { m_model.pushIK(); }, m_fields);
    fields->addWidget(m_offset);
    m_world = InspectorWidgets::toggle("Target In World", m_model.targetInWorld,
        [this](bool on) { m_model.setTargetInWorld(on); }, m_fields);
    fields->addWidget(m_world);
    m_weight = new SliderRow("Weight", m_model.weight, {0.0f, 1.0f, 0.01f}, inspectorTintColor(InspectorTint::Blue),
        [this](float value) { m_model.setWeight(value); }, m_fields);
    fields->addWidget(m_weight);
    column->addWidget(m_fields);

    // Hooked up last, because refresh() dereferences each of the widgets made above. The direct
    // call after it sets the first state, including which of the add button and the field block is
    // visible.
    m_model.onChanged = [this] { refresh(); };
    refresh();
}

// The callback captures this widget, so it is cleared before the members and child widgets start
// to go away.
IKInspector::~IKInspector() { m_model.onChanged = nullptr; }

void IKInspector::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // shown() and hidden() are paired with the widget's visibility, so a new way of showing or
    // hiding this section must still pass through these two events.
    m_model.shown();
}

void IKInspector::hideEvent(QHideEvent* event)
{
    m_model.hidden();
    QWidget::hideEvent(event);
}

// Copies the whole model state into the widgets and can be called at any time on the main thread.
// Exactly one of the add button and the field block is meant to be visible, chosen by hasIK; the
// hidden fields are still filled, so they are current when they appear.
void IKInspector::refresh()
{
    m_add->setVisible(!m_model.hasIK);
    m_fields->setVisible(m_model.hasIK);
    ikInspectorShow(m_root, m_model.rootBone);
    ikInspectorShow(m_mid, m_model.midBone);
    ikInspectorShow(m_end, m_model.endBone);
    ikInspectorShow(m_targetEntity, m_model.targetEntityUUID);
    ikInspectorShowVector(m_target, m_model.target);
    ikInspectorShowVector(m_offset, m_model.targetOffset);
    {
        // setChecked() emits toggled when the state changes. Blocked, a value read from the model
        // cannot travel through the toggle's callback and be written again.
        const QSignalBlocker quiet(m_world);
        m_world->setChecked(m_model.targetInWorld);
    }
    m_weight->setValue(m_model.weight);
}

// --- The hand-IK authoring toolbar ------------------------------------------------------------------------

IKTargetAuthoringToolbar::IKTargetAuthoringToolbar(EditorState& editor, std::string entityUUID, QWidget* parent)
    : QFrame(parent), m_model(editor, std::move(entityUUID))
{
    setObjectName("ikTargetAuthoringToolbar");
    const QColor accent = EditorTheme::accent();
    // The selector names this frame's object, so the tint does not spread to the labels and
    // buttons inside it. The alpha of 20 is out of 255, about 8 percent of the accent colour.
    setStyleSheet(QString("QFrame#ikTargetAuthoringToolbar { background-color: rgba(%1, %2, %3, 20); border-radius: 5px; }")
                      .arg(accent.red())
                      .arg(accent.green())
                      .arg(accent.blue()));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(8);
    column->addWidget(ikToolbarText("Stage 2 — Right Hand Pose", this, EditorTheme::primaryText(), 11, QFont::DemiBold));
    auto* rightHand = ikToolbarStageButton("hand.point.up.left.fill", "Fit Right Hand Pose in Viewport", this);
    // The model acts first and leaves its status text; showStatus() then copies it. The label is
    // created further down, which is fine because the handler runs only on a click.
    connect(rightHand, &QPushButton::clicked, this, [this] {
        m_model.fitRightHandPose();
        showStatus();
    });
    column->addWidget(rightHand);
    column->addWidget(ikToolbarText("Moves and rotates the right arm/palm around the weapon. The weapon attachment remains fixed.",
        this, EditorTheme::secondaryText(), 10, QFont::Medium));
    column->addWidget(ikToolbarText("Stage 3 — Support Hand Target", this, EditorTheme::primaryText(), 11, QFont::DemiBold));
    auto* supportHand = ikToolbarStageButton("move.3d", "Fit Support Hand in Viewport", this);
    connect(supportHand, &QPushButton::clicked, this, [this] {
        m_model.fitSupportHand();
        showStatus();
    });
    column->addWidget(supportHand);
    column->addWidget(ikToolbarText("The pistol remains attached to the right hand. W moves the support hand and E rotates its "
                                    "palm independently. Ctrl+S saves the socket with the scene.",
        this, EditorTheme::secondaryText(), 10, QFont::Medium));
    m_status = ikToolbarText("", this, accent, 10, QFont::DemiBold);
    m_status->setObjectName("ikAuthoringStatus");
    column->addWidget(m_status);
    showStatus();
}

// Called once at construction and after each stage button. An empty status hides the label, so it
// takes up no room in the column.
void IKTargetAuthoringToolbar::showStatus()
{
    m_status->setText(QString::fromStdString(m_model.statusText()));
    m_status->setVisible(!m_model.statusText().empty());
}

HandIKSection::HandIKSection(EditorState& editor, const std::string& entityUUID, QWidget* parent) : QWidget(parent)
{
    setObjectName("handIKSection");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    // Both children receive the same UUID but share no state here. The parent argument gives this
    // section ownership of them, so no pointers are kept.
    column->addWidget(new IKTargetAuthoringToolbar(editor, entityUUID, this));
    column->addWidget(InspectorWidgets::divider(this));
    column->addWidget(new IKInspector(editor, entityUUID, this));
}

} // namespace Solvarin
