/*
 * Builds the animation column of one entity from AnimationInspectorModel and keeps it current.
 * build() lays the controls out from the model's fields, and the controls call the model's
 * setters. When the model reports a change, modelChanged() compares a text dump of the shown
 * values with the last one: if they match it just moves the time display, otherwise it schedules a
 * rebuild, unless the user is typing or holding a mouse button. Showing the widget starts the
 * model and hiding it stops the model.
 */
#include "Widgets/Inspector/Sections/AnimationInspector.h"

#include "Widgets/Inspector/Sections/IKInspector.h"

#include "UI/Inspector/Sections/AnimationInspectorModel.h"
#include "UI/State/EditorState.h"
#include "Widgets/Inspector/InspectorFields.h"
#include "Widgets/Inspector/InspectorWidgets.h"
#include "Widgets/Kit/EditorTheme.h"
#include "Widgets/Kit/WidgetHelpers.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleValidator>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <cmath>
#include <cstdio>

namespace Solvarin {

using WidgetHelpers::qt;

namespace {

// Reads isDark on each call, so a rebuilt column takes the colours of the current theme.
QColor aiSecondary()
{
    return EditorTheme::isDark ? QColor::fromRgbF(1, 1, 1, 0.56f) : QColor::fromRgbF(0, 0, 0, 0.55f);
}

QColor aiPrimary()
{
    return EditorTheme::isDark ? QColor::fromRgbF(1, 1, 1, 0.9f) : QColor::fromRgbF(0, 0, 0, 0.85f);
}

// The label's object name is its text. Callers whose text varies, such as the clip list and the
// time readout, set a fixed name afterwards.
QLabel* aiText(const QString& text, QWidget* parent, int size, bool secondary, QFont::Weight weight = QFont::Normal,
    bool mono = false)
{
    QLabel* label = InspectorWidgets::tintedLabel(text, secondary ? aiSecondary() : aiPrimary(), parent, false);
    QFont font = label->font();
    font.setPointSize(size);
    font.setWeight(weight);
    // The style hint steers the font matching if no family called "monospace" is found.
    if (mono)
        font.setStyleHint(QFont::Monospace), font.setFamily("monospace");
    label->setFont(font);
    label->setObjectName(text);
    return label;
}

// The title becomes the object name too. The callback must not be empty, since calling an empty
// std::function throws.
QPushButton* aiBorderless(const QString& title, std::function<void()> clicked, QWidget* parent)
{
    auto* button = new QPushButton(title, parent);
    button->setObjectName(title);
    button->setFlat(true);
    QObject::connect(button, &QPushButton::clicked, parent, [clicked = std::move(clicked)] { clicked(); });
    return button;
}

QComboBox* aiPicker(const QString& name, const std::vector<std::string>& items, int64_t selected,
    std::function<void(int64_t)> chosen, QWidget* parent)
{
    auto* picker = new QComboBox(parent);
    picker->setObjectName(name);
    picker->setFont(EditorTheme::fontBodyMedium());
    for (const std::string& item : items)
        picker->addItem(qt(item));
    // An index outside the list shows no selection: with three items, 3 becomes -1, as does any
    // negative value.
    picker->setCurrentIndex(selected >= 0 && selected < int64_t(items.size()) ? int(selected) : -1);
    // activated is emitted for a choice by the user and not by setCurrentIndex(), so building the
    // picker does not call chosen.
    QObject::connect(picker, QOverload<int>::of(&QComboBox::activated), parent,
        [chosen = std::move(chosen)](int index) { chosen(index); });
    return picker;
}

QString aiNumberText(float value)
{
    // Six significant digits in the C locale, the same locale the field is read in: 0.5 gives
    // "0.5" and 12.3456789 gives "12.3457".
    return QLocale::c().toString(double(value), 'g', 6);
}

/// A C-locale number field; a committed entry that is a finite number goes to `committed`.
QLineEdit* aiNumberField(const QString& name, float value, std::function<void(float)> committed, QWidget* parent)
{
    auto* field = new QLineEdit(aiNumberText(value), parent);
    field->setObjectName(name);
    field->setPlaceholderText(name);
    field->setFixedWidth(72);
    QObject::connect(field, &QLineEdit::editingFinished, parent, [field, committed = std::move(committed)] {
        bool ok = false;
        const double number = QLocale::c().toDouble(field->text().trimmed(), &ok);
        // Rejected text stays in the field as typed and the callback is not run, so the model
        // keeps its earlier number.
        if (ok && std::isfinite(number))
            committed(float(number));
    });
    return field;
}

// Returns the holder and hands its layout out through row. Children are created with the holder as
// parent, and the caller adds the holder to its own column.
QWidget* aiRow(QWidget* parent, QHBoxLayout*& row, int spacing = 8)
{
    auto* holder = new QWidget(parent);
    row = new QHBoxLayout(holder);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(spacing);
    return holder;
}

} // namespace

AnimationInspector::AnimationInspector(EditorState& editor, const std::string& entityUUID,
    std::function<void(AnimationEditorPage)> openTool, QWidget* parent)
    : EffectInspectorView(parent)
    , m_model(std::make_unique<AnimationInspectorModel>(editor, entityUUID, std::move(openTool)))
    , m_editor(editor)
    , m_entityUUID(entityUUID)
{
    setObjectName("Animation");
    m_model->onChanged = [this] { modelChanged(); };
    // build() reads m_model, so the first build waits until the model exists. m_shown is not set
    // here, so the first change report finds a difference even if no value has moved.
    rebuild();
}

AnimationInspector::~AnimationInspector()
{
    // The callback captures this, so it is cut before the members it uses are destroyed.
    m_model->onChanged = nullptr;
}

namespace {

/// Everything the column shows, so that a read bringing nothing new rebuilds nothing.
std::string aiShownState(const AnimationInspectorModel& m)
{
    // The playback time is left out: it moves while a clip plays and is shown in place (`showTime`).
    nlohmann::json shown = {m.clipNames, m.clipIndex, m.stateNames, m.stateIndex, m.blendDuration, m.playing,
        m.looping, m.speed, m.duration, m.rootMotionEnabled, m.rootMotionPosition, m.rootMotionRotation};
    // Nothing outside this dump can trigger a rebuild from modelChanged(), so a new control in
    // build() needs its value added here. The lists are appended entry by entry, which makes a
    // change of length or order count as a difference as well.
    for (const AnimatorParam& p : m.parameters)
        shown.push_back({p.name, p.type, p.floatValue, p.intValue, p.boolValue});
    for (const auto* list : {&m.clipEvents, &m.eventLog})
        for (const AnimationEventItem& e : *list)
            shown.push_back({e.eventType, e.eventTag, e.time});
    for (const AnimationClipSourceItem& source : m.clipSources)
        shown.push_back({source.id, source.name, source.clipCount});
    return shown.dump();
}

} // namespace

// Ends in one of three ways: the time alone is updated, the change is put off, or a rebuild is
// scheduled.
void AnimationInspector::modelChanged()
{
    std::string shown = aiShownState(*m_model);
    // While a clip plays from 1.20 to 1.25 seconds the dump stays the same, so the controls
    // survive and just the time display moves.
    if (shown == m_shown) {
        showTime();
        return;
    }
    // Rebuilding would take the focus from a field being typed in; the next read rebuilds instead.
    QWidget* focused = QApplication::focusWidget();
    // Covers line edits inside this widget; focus elsewhere in the editor does not hold a rebuild
    // back.
    if (focused && qobject_cast<QLineEdit*>(focused) && isAncestorOf(focused))
        return;
    // Nor while a slider or button of it is held.
    if (QApplication::mouseButtons() != Qt::NoButton && underMouse())
        return;
    // Recorded only when a rebuild is really scheduled. Both early returns above keep the old
    // text, so the next report still differs and tries again.
    m_shown = std::move(shown);
    scheduleRebuild();
}

QString AnimationInspector::timeText() const
{
    char text[64];
    // A time of 1.234 in a clip of 2.5 seconds reads "1.23s / 2.50s". The size argument cuts
    // longer text to the buffer.
    std::snprintf(text, sizeof text, "%.2fs / %.2fs", double(m_model->time), double(m_model->duration));
    return text;
}

void AnimationInspector::showTime()
{
    // A held button may be a drag on this very slider, so its value is left alone until release;
    // the text readout keeps following the model.
    if (m_timeRow && !QApplication::mouseButtons())
        m_timeRow->setValue(m_model->time);
    if (m_timeText)
        m_timeText->setText(timeText());
}

void AnimationInspector::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Spontaneous events are not filtered out, so restoring a minimised window starts the model
    // again after hideEvent() stopped it.
    m_model->start();
}

void AnimationInspector::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    m_model->stop();
}

void AnimationInspector::build(QWidget* content, QVBoxLayout* column)
{
    AnimationInspectorModel& m = *m_model;
    column->setSpacing(12);
    // Comes before the early return below, so clips can be attached even while the entity has
    // none.
    buildClipSources(content, column);
    // With neither clips nor states, the rest of the column is left out, including the IK and
    // event sections.
    if (m.clipNames.empty() && m.stateNames.empty()) {
        column->addWidget(aiText("No animation clips", content, 11, true));
        return;
    }
    // States take precedence. Without them, two or more clips get a picker and a single clip is
    // just named, as there is nothing to choose.
    if (!m.stateNames.empty()) {
        QHBoxLayout* row = nullptr;
        QWidget* holder = aiRow(content, row);
        row->addWidget(aiText("State", holder, 11, false, QFont::Medium));
        row->addWidget(aiPicker("State", m.stateNames, m.stateIndex, [this](int64_t i) { m_model->chooseState(i); }, holder), 1);
        column->addWidget(holder);
        column->addWidget(new SliderRow("Blend", m.blendDuration, {0.0f, 1.5f, 0.01f}, EditorTheme::accent(),
            [this](float v) { m_model->setBlendDuration(v); }, content));
        // The states pick the clips; the rig's clips are still listed, as the Clips page lists them.
        if (!m.clipNames.empty()) {
            QStringList names;
            for (const std::string& name : m.clipNames)
                names.push_back(qt(name));
            QLabel* clips = aiText("Clips: " + names.join(", "), content, 11, true);
            clips->setObjectName("Clips");
            clips->setWordWrap(true);
            column->addWidget(clips);
        }
    } else if (m.clipNames.size() >= 2) {
        QHBoxLayout* row = nullptr;
        QWidget* holder = aiRow(content, row);
        row->addWidget(aiText("Clip", holder, 11, false, QFont::Medium));
        row->addWidget(aiPicker("Clip", m.clipNames, m.clipIndex, [this](int64_t i) { m_model->chooseClip(i); }, holder), 1);
        column->addWidget(holder);
    } else if (m.clipNames.size() == 1) {
        column->addWidget(aiText("Clip: " + qt(m.clipNames.front()), content, 11, false, QFont::Medium));
    }

    QHBoxLayout* tools = nullptr;
    QWidget* toolRow = aiRow(content, tools);
    tools->addWidget(InspectorWidgets::button("Graph", [this] { m_model->openTool(AnimationEditorPage::Graph); }, toolRow));
    tools->addWidget(InspectorWidgets::button("Sequence", [this] { m_model->openTool(AnimationEditorPage::Clips); }, toolRow));
    tools->addWidget(InspectorWidgets::button("Skeleton", [this] { m_model->openTool(AnimationEditorPage::Skeleton); }, toolRow));
    tools->addStretch(1);
    column->addWidget(toolRow);

    column->addWidget(InspectorWidgets::toggle("Play", m.playing, [this](bool on) { m_model->setPlaying(on); }, content));
    column->addWidget(InspectorWidgets::toggle("Loop", m.looping, [this](bool on) { m_model->setLooping(on); }, content));
    column->addWidget(new SliderRow("Speed", m.speed, {0.0f, 3.0f, 0.05f}, EditorTheme::accent(),
        [this](float v) { m_model->setSpeed(v); }, content));
    // The old row and readout belonged to the previous content. They are cleared before the
    // duration test, so a clip of zero length leaves both null and showTime() skips them.
    m_timeRow = nullptr;
    m_timeText = nullptr;
    // The duration is the slider's upper bound, so without one there is no range to offer.
    if (m.duration > 0.0f) {
        m_timeRow = new SliderRow("Time", m.time, {0.0f, m.duration, 0.01f}, EditorTheme::accent(),
            [this](float v) { m_model->setTime(v); }, content);
        column->addWidget(m_timeRow);
        QHBoxLayout* row = nullptr;
        QWidget* holder = aiRow(content, row);
        holder->setObjectName("Time Readout");
        m_timeText = aiText(timeText(), holder, 10, true, QFont::Normal, true);
        // Replaces the name taken from the text, which changes as the clip plays.
        m_timeText->setObjectName("timeText");
        row->addWidget(m_timeText);
        row->addStretch(1);
        row->addWidget(aiBorderless("Restart", [this] { m_model->restart(); }, holder));
        column->addWidget(holder);
    }

    column->addWidget(InspectorWidgets::divider(content));
    auto* rootMotion = new QVBoxLayout;
    rootMotion->setSpacing(6);
    rootMotion->addWidget(aiText("Root Motion", content, 11, false, QFont::DemiBold));
    rootMotion->addWidget(InspectorWidgets::toggle(
        "Enabled", m.rootMotionEnabled, [this](bool on) { m_model->setRootMotionEnabled(on); }, content));
    // The two parts are offered only while root motion is on. The flag is in the dump, so flipping
    // it brings them in or out with the next rebuild.
    if (m.rootMotionEnabled) {
        rootMotion->addWidget(InspectorWidgets::toggle(
            "Apply Position", m.rootMotionPosition, [this](bool on) { m_model->setRootMotionPosition(on); }, content));
        rootMotion->addWidget(InspectorWidgets::toggle(
            "Apply Rotation", m.rootMotionRotation, [this](bool on) { m_model->setRootMotionRotation(on); }, content));
    }
    column->addLayout(rootMotion);

    column->addWidget(InspectorWidgets::divider(content));
    auto* parameters = new QVBoxLayout;
    parameters->setSpacing(8);
    parameters->addWidget(aiText("Parameters", content, 11, false, QFont::DemiBold));
    if (m.parameters.empty())
        parameters->addWidget(aiText("No parameters yet. Use Open Graph Editor to add them.", content, 10, true));
    // The callbacks below capture the row number and not the parameter, which is a reference into
    // the model's list and may be invalid by the time a control fires. The number holds as long as
    // the list keeps its order, and a changed list leads to a rebuild.
    for (size_t row = 0; row < m.parameters.size(); ++row) {
        const AnimatorParam& parameter = m.parameters[row];
        const QString name = qt(parameter.name);
        // Bool, Int and Trigger get their own controls; any other type string falls through to the
        // float slider.
        if (parameter.type == "Bool") {
            parameters->addWidget(InspectorWidgets::toggle(
                name, parameter.boolValue, [this, row](bool on) { m_model->setParameterBool(row, on); }, content));
        } else if (parameter.type == "Int") {
            QHBoxLayout* line = nullptr;
            QWidget* holder = aiRow(content, line);
            line->addWidget(aiText(name, holder, 11, false, QFont::Medium));
            auto* stepper = new QSpinBox(holder);
            stepper->setObjectName(name);
            stepper->setFont(EditorTheme::fontBodyMedium());
            stepper->setRange(-100, 100);
            // Clamped as a 64-bit value before the cast, so a large number cannot wrap: 5000 shows
            // as 100.
            stepper->setValue(int(std::clamp<int64_t>(parameter.intValue, -100, 100)));
            // Connected after setValue(), so showing a clamped number does not write it to the
            // model; that happens when the user changes the value.
            connect(stepper, QOverload<int>::of(&QSpinBox::valueChanged), this,
                [this, row](int value) { m_model->setParameterInt(row, value); });
            line->addWidget(stepper);
            line->addStretch(1);
            parameters->addWidget(holder);
        } else if (parameter.type == "Trigger") {
            // A trigger has no value to show, so it gets a button in place of an editor.
            parameters->addWidget(aiBorderless("Fire " + name, [this, row] { m_model->fireTrigger(row); }, content));
        } else {
            parameters->addWidget(new SliderRow(name, parameter.floatValue, {-5.0f, 5.0f, 0.01f},
                inspectorTintColor(InspectorTint::Blue), [this, row](float v) { m_model->setParameterFloat(row, v); },
                content));
        }
    }
    column->addLayout(parameters);
    column->addWidget(InspectorWidgets::divider(content));
    // Reused while m_ik is set. addWidget() below moves it under the current content, so it does
    // not matter which content it was first made for.
    if (!m_ik)
        m_ik = new IKInspector(m_editor, m_entityUUID, content);
    column->addWidget(m_ik);
    column->addWidget(InspectorWidgets::divider(content));
    buildEvents(content, column);
}

// Lists the attached clip files with a Remove button each, closed by a divider so that what
// follows in build() starts a new section.
void AnimationInspector::buildClipSources(QWidget* content, QVBoxLayout* column)
{
    AnimationInspectorModel& m = *m_model;
    QHBoxLayout* head = nullptr;
    QWidget* headRow = aiRow(content, head);
    head->addWidget(aiText("Clip Assets", headRow, 11, false, QFont::DemiBold));
    head->addStretch(1);
    QPushButton* addClip = InspectorWidgets::button("Add Clip", [this] { m_model->chooseClipFiles(); }, headRow);
    QFont addClipFont = addClip->font();
    addClipFont.setPointSize(10);
    addClip->setFont(addClipFont);
    head->addWidget(addClip);
    column->addWidget(headRow);
    if (m.clipSources.empty())
        column->addWidget(aiText("Attach separate FBX/GLB animation clips to this skeleton.", content, 10, true));
    // As with the parameters, the button captures the row number, which stays right until the list
    // changes.
    for (size_t row = 0; row < m.clipSources.size(); ++row) {
        const AnimationClipSourceItem& source = m.clipSources[row];
        QHBoxLayout* line = nullptr;
        QWidget* holder = aiRow(content, line);
        holder->setObjectName(qt(source.id));
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        texts->addWidget(aiText(qt(source.name), holder, 10, false, QFont::Medium));
        texts->addWidget(aiText(qt(source.path), holder, 9, true, QFont::Normal, true));
        texts->addWidget(aiText(QString::number(source.clipCount) + " clip", holder, 9, true));
        line->addLayout(texts, 1);
        line->addWidget(aiBorderless("Remove", [this, row] { m_model->removeClipSource(row); }, holder));
        column->addWidget(holder);
    }
    column->addWidget(InspectorWidgets::divider(content));
}

// Shows the clip's events as editable rows, then the row for a new event, then the log. Name edits
// reach the model with each keystroke, times once editing ends.
void AnimationInspector::buildEvents(QWidget* content, QVBoxLayout* column)
{
    AnimationInspectorModel& m = *m_model;
    auto* group = new QWidget(content);
    group->setObjectName("Events Card");
    auto* events = new QVBoxLayout(group);
    events->setContentsMargins(0, 0, 0, 0);
    events->setSpacing(8);
    events->addWidget(aiText("Events", group, 11, false, QFont::DemiBold));
    if (m.clipEvents.empty())
        events->addWidget(aiText("No events on this clip", group, 10, true));
    for (size_t row = 0; row < m.clipEvents.size(); ++row) {
        const AnimationEventItem& item = m.clipEvents[row];
        QHBoxLayout* line = nullptr;
        QWidget* holder = aiRow(group, line);
        holder->setObjectName("Event " + QString::number(row));
        auto* name = new QLineEdit(qt(item.eventTag), holder);
        name->setObjectName("Name");
        name->setPlaceholderText("Name");
        // The focus is in this line edit while typing, so modelChanged() puts off the rebuild and
        // the cursor stays where it is.
        connect(name, &QLineEdit::textEdited, this,
            [this, row](const QString& text) { m_model->setEventName(row, text.toStdString()); });
        line->addWidget(name, 1);
        line->addWidget(aiNumberField("Time", item.time, [this, row](float v) { m_model->setEventTime(row, v); }, holder));
        // Deleting row 1 of three moves row 2 up, while its controls still carry the number 2
        // until they are rebuilt. The rebuild is asked for directly because modelChanged() can put
        // its own off while a line edit has the focus, and it is scheduled because this button is
        // part of the content being replaced.
        line->addWidget(aiBorderless("Delete", [this, row] {
            m_model->removeEvent(row);
            scheduleRebuild();
        }, holder));
        events->addWidget(holder);
    }
    QHBoxLayout* add = nullptr;
    QWidget* addRow = aiRow(group, add);
    addRow->setObjectName("Add Event Row");
    // Starts from the draft kept in the model, so a half-typed tag survives a rebuild.
    auto* tag = new QLineEdit(qt(m.newEventName), addRow);
    tag->setObjectName("Event tag");
    tag->setPlaceholderText("Event tag");
    connect(tag, &QLineEdit::textEdited, this, [this](const QString& text) { m_model->newEventName = text.toStdString(); });
    add->addWidget(tag, 1);
    // The draft time is kept in the model as well, but it is stored only when editing ends with a
    // finite number.
    add->addWidget(aiNumberField("New Event Time", m.newEventTime, [this](float v) { m_model->newEventTime = v; }, addRow));
    QPushButton* addEvent = aiBorderless("Add", [this, tag] {
        // Takes the text from the field once more, since text set by code does not emit textEdited
        // and would not have reached the model.
        m_model->newEventName = tag->text().toStdString();
        m_model->addEvent();
        scheduleRebuild();
    }, addRow);
    QFont addEventFont = addEvent->font();
    addEventFont.setPointSize(10);
    addEventFont.setWeight(QFont::DemiBold);
    addEvent->setFont(addEventFont);
    add->addWidget(addEvent);
    events->addWidget(addRow);
    // The log is part of the dump, so a newly logged event brings this list up to date by a
    // rebuild.
    if (!m.eventLog.empty()) {
        events->addWidget(aiText("Recent Events", group, 10, true, QFont::DemiBold));
        for (const AnimationEventItem& item : m.eventLog) {
            char text[32];
            // An event at 1.5 seconds starts its line with "1.50s", followed by a bullet and the
            // tag.
            std::snprintf(text, sizeof text, "%.2fs", double(item.time));
            events->addWidget(aiText(QString(text) + " \u2022 " + qt(item.eventTag), group, 9, true, QFont::Normal, true));
        }
    }
    column->addWidget(group);
}

} // namespace Solvarin
