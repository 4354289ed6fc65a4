/*
 * Builds the inspector's number editors: a row of three axis fields sharing one slider, and a
 * titled slider that moves in steps. In the axis row, input travels up through callbacks to the
 * row's edit function, and the row then reads all values again and pushes them down into the
 * fields and slider. Values set from code move the sliders with their signals blocked, so showing
 * a value never counts as an edit. One selected axis, held by the row, decides which field can be
 * typed in and what the slider controls.
 */
#include "Widgets/Inspector/InspectorFields.h"

#include "Widgets/Kit/EditorTheme.h"
#include "Widgets/Kit/PanelParts.h"

#include <QEvent>
#include <QResizeEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QSignalBlocker>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QVBoxLayout>

#include <cstdio>

namespace Solvarin {

using namespace PanelParts;

QColor inspectorTintColor(InspectorTint tint)
{
    using N = EditorTheme::NamedColor;
    switch (tint) {
    case InspectorTint::AccentBlue: return EditorTheme::accent();
    case InspectorTint::MaterialAmber: return QColor::fromRgbF(0.98f, 0.74f, 0.42f);
    case InspectorTint::Orange: return EditorTheme::namedColor(N::Orange);
    case InspectorTint::Teal: return EditorTheme::namedColor(N::Teal);
    case InspectorTint::Mint: return EditorTheme::namedColor(N::Mint);
    case InspectorTint::Cyan: return EditorTheme::namedColor(N::Cyan);
    case InspectorTint::Purple: return EditorTheme::namedColor(N::Purple);
    case InspectorTint::Pink: return EditorTheme::namedColor(N::Pink);
    case InspectorTint::Indigo: return EditorTheme::namedColor(N::Indigo);
    case InspectorTint::Yellow: return EditorTheme::namedColor(N::Yellow);
    case InspectorTint::Red: return EditorTheme::namedColor(N::Red);
    case InspectorTint::Green: return EditorTheme::namedColor(N::Green);
    case InspectorTint::Blue: return EditorTheme::namedColor(N::Blue);
    case InspectorTint::Gray: return EditorTheme::namedColor(N::Gray);
    }
    // Reached only by a value outside the cases above. With no default case, the compiler can warn
    // when a new tint is not handled.
    return EditorTheme::accent();
}

// The transparent base lets whatever the parent paints behind the entry show through, such as the
// axis field's rounded value area.
void setFlatEntry(QLineEdit* entry, const QFont& font)
{
    entry->setFrame(false);
    entry->setFont(font);
    QPalette palette = entry->palette();
    palette.setColor(QPalette::Base, Qt::transparent);
    palette.setColor(QPalette::Text, EditorTheme::primaryText());
    entry->setPalette(palette);
}

namespace {

constexpr int kFieldHeight = 20;
// QSlider counts in whole numbers, so a float range is cut into this many steps. For rotation, 360
// degrees over 10000 steps gives 0.036 degrees a step.
constexpr int kContinuousSteps = 10000;

QString axisText(float value) { return QString::fromStdString(InspectorFieldFormat::axisText(value)); }

void trace(const std::string& line)
{
    std::fprintf(stdout, "%s\n", line.c_str());
    // Flushed per line, so the trace shows up at once even when the output is buffered.
    std::fflush(stdout);
}

struct KindStyle {
    float lower;
    float upper;
    InspectorTint tint;
};

// Slider limits and tint for each kind. The limits bind the slider only: a number typed into a
// field is passed on without being clamped to them.
KindStyle styleOf(InspectorTransformKind kind)
{
    switch (kind) {
    case InspectorTransformKind::Rotation: return {-180.0f, 180.0f, InspectorTint::Purple};
    case InspectorTransformKind::Scale: return {0.01f, 10.0f, InspectorTint::Teal};
    case InspectorTransformKind::Position: break;
    }
    return {-100.0f, 100.0f, InspectorTint::Orange};
}

// Both tables are indexed by axis, 0 to 2, and must keep the same order.
const InspectorTint kAxisTints[] = {InspectorTint::Red, InspectorTint::Green, InspectorTint::Blue};
const char* const kAxisNames[] = {"X", "Y", "Z"};

} // namespace

AxisField::AxisField(const QString& axis, const QColor& color, QWidget* parent)
    : QWidget(parent)
    , m_axis(axis)
    , m_color(color)
{
    setObjectName("axis" + axis);
    setFixedHeight(kFieldHeight);
    auto* row = new QHBoxLayout(this);
    // The badge is painted; the entry fills the value area to its right. The 6-pixel inset counts the
    // entry's own 2-pixel text margin.
    row->setContentsMargins(16 + 4 + 4, 0, 4, 0);
    m_entry = new QLineEdit(axisText(0.0f), this);
    m_entry->setObjectName("entry");
    // Pixel sizes, as the field's design measures them: in points a narrow column shows four digits.
    QFont mono(EditorTheme::fontMono().family());
    mono.setPixelSize(11);
    setFlatEntry(m_entry, mono);
    m_entry->setReadOnly(true);
    m_entry->setMinimumWidth(24);
    // Focus comes by click only, so the Tab key does not stop at these entries.
    m_entry->setFocusPolicy(Qt::ClickFocus);
    m_entry->installEventFilter(this);
    row->addWidget(m_entry);
    // This signal comes on Return and also when the entry loses focus, so commit has to sort out
    // the cases with nothing to send.
    connect(m_entry, &QLineEdit::editingFinished, this, [this] { commit(); });
}

// The value is stored at once, but the text is left alone while the entry has focus, so a refresh
// cannot overwrite what is being typed.
void AxisField::setValue(float value)
{
    m_value = value;
    if (!m_entry->hasFocus())
        showValue();
}

void AxisField::showValue()
{
    // Fewer decimals rather than a number cut at the field's edge.
    QString text = axisText(m_value);
    // The 4 pixels are the entry's text margins, 2 on each side. If the standard text is too wide,
    // -123.456 is tried as -123.46, then -123.5, then -123; the last is shown even if it does not
    // fit either.
    const int room = m_entry->contentsRect().width() - 4;
    for (int decimals = 2; decimals >= 0 && m_entry->fontMetrics().horizontalAdvance(text) > room; --decimals)
        text = QString::number(double(m_value), 'f', decimals);
    // Kept so that commit can tell an untouched text from an edited one.
    m_shownText = text;
    m_entry->setText(text);
    // Puts the view at the start, so a text that is still too long shows its leading digits rather
    // than its end.
    m_entry->setCursorPosition(0);
}

// A new width can make room for more decimals or force fewer, so the text is chosen again unless
// the user is typing.
void AxisField::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (!m_entry->hasFocus())
        showValue();
}

void AxisField::setSelected(bool selected)
{
    m_selected = selected;
    // Set before the focus is dropped: losing focus raises editingFinished, and commit sends
    // nothing from a read-only entry.
    m_entry->setReadOnly(!selected);
    if (!selected && m_entry->hasFocus())
        m_entry->clearFocus();
    update();
}

// Passes a changed, readable number to onValueChange and puts the stored value back when the text
// does not parse. m_value is not set here; the row's refresh brings the new value back through
// setValue.
void AxisField::commit()
{
    if (m_entry->isReadOnly())
        return;
    // The shown text may have dropped decimals: sent back unchanged it would move the value.
    if (m_entry->text() == m_shownText)
        return;
    const std::optional<float> typed = InspectorFieldFormat::parseAxisText(m_entry->text().toStdString());
    if (!typed) {
        showValue();
        return;
    }
    if (onValueChange)
        onValueChange(*typed);
}

bool AxisField::eventFilter(QObject* watched, QEvent* event)
{
    // An unselected entry takes no clicks: the click selects the axis. A selected one edits; its badge
    // deselects.
    if (watched == m_entry && event->type() == QEvent::MouseButtonPress && !m_selected) {
        tapped();
        // Consuming the press keeps the entry from taking focus or placing a cursor.
        return true;
    }
    // The second press of a double click arrives as this event. If the first press selected the
    // axis, the entry is editable by now and takes the focus; returning false still lets it handle
    // the double click.
    if (watched == m_entry && event->type() == QEvent::MouseButtonDblClick) {
        trace("[INSPECTOR] Double-tap on " + m_axis.toStdString() + " field");
        if (m_selected)
            m_entry->setFocus(Qt::MouseFocusReason);
        return false;
    }
    return QWidget::eventFilter(watched, event);
}

// Gets the clicks beside the entry, such as those on the badge, so a selected axis can be tapped
// again to deselect it.
void AxisField::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        tapped();
}

void AxisField::tapped()
{
    trace("[INSPECTOR] Single-tap on " + m_axis.toStdString() + " field - isSelected: " + (m_selected ? "true" : "false"));
    if (onTap)
        onTap();
}

void AxisField::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF badge(0, 0, 16, kFieldHeight);
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_color);
    painter.drawRoundedRect(badge, 3, 3);
    QFont bold = EditorTheme::fontCaption();
    bold.setPixelSize(10);
    bold.setBold(true);
    painter.setFont(bold);
    painter.setPen(Qt::white);
    painter.drawText(badge, Qt::AlignCenter, m_axis);
    // Starts after the 16-pixel badge and a 4-pixel gap. The entry's layout margin in the
    // constructor counts the same 20 pixels plus a 4-pixel inset, so the two must change together.
    const QRectF area(20, 0, width() - 20, kFieldHeight);
    if (m_selected) {
        QColor fill = m_color;
        fill.setAlphaF(0.2f);
        painter.setBrush(fill);
        painter.setPen(QPen(m_color, 2));
        // A 2-pixel pen is centred on its path, so the outline is drawn 1 pixel inside to stay
        // within the area.
        painter.drawRoundedRect(area.adjusted(1, 1, -1, -1), 4, 4);
    } else {
        paintRounded(painter, area, 4, QColor::fromRgbF(0.09f, 0.10f, 0.12f), EditorTheme::hairline());
    }
}

// Both functions must be callable: values is already called by the refresh at the end of this
// constructor, and edit is called without a check on each change.
VectorFieldRow::VectorFieldRow(const QString& label, InspectorTransformKind kind, Values values, Edit edit, QWidget* parent)
    : QWidget(parent)
    , m_kind(kind)
    , m_values(std::move(values))
    , m_edit(std::move(edit))
{
    setObjectName(label);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    column->addWidget(PanelParts::label(label, EditorTheme::fontBodyMedium(), EditorTheme::secondaryText(), this));
    auto* fields = new QHBoxLayout;
    fields->setSpacing(6);
    for (int i = 0; i < 3; ++i) {
        auto* field = new AxisField(kAxisNames[i], inspectorTintColor(kAxisTints[i]), this);
        field->onTap = [this, i] { tap(i); };
        field->onValueChange = [this, i](float value) { edited(i, value); };
        fields->addWidget(field);
        m_fields.push_back(field);
    }
    column->addLayout(fields);

    const KindStyle style = styleOf(kind);
    m_sliderArea = new QWidget(this);
    auto* area = new QVBoxLayout(m_sliderArea);
    area->setContentsMargins(0, 4, 0, 0);
    area->setSpacing(2);
    auto* header = new QHBoxLayout;
    QFont semibold = EditorTheme::fontCaption();
    semibold.setWeight(QFont::DemiBold);
    m_sliderHeader = PanelParts::label(QString(), semibold, EditorTheme::primaryText(), m_sliderArea);
    m_sliderValue = PanelParts::label(QString(), EditorTheme::fontMono(), EditorTheme::secondaryText(), m_sliderArea);
    header->addWidget(m_sliderHeader);
    header->addStretch(1);
    header->addWidget(m_sliderValue);
    area->addLayout(header);
    m_slider = new QSlider(Qt::Horizontal, m_sliderArea);
    m_slider->setObjectName("axisSlider");
    m_slider->setRange(0, kContinuousSteps);
    QPalette tint = m_slider->palette();
    tint.setColor(QPalette::Highlight, inspectorTintColor(style.tint));
    m_slider->setPalette(tint);
    area->addWidget(m_slider);
    column->addWidget(m_sliderArea);
    m_sliderArea->hide();
    connect(m_slider, &QSlider::valueChanged, this, [this, style](int position) {
        if (!m_selectedAxis)
            return;
        // Maps the slider step to the kind's range: for rotation, step 7500 gives -180 + 360 *
        // 0.75 = 90.
        const double value = style.lower + (double(style.upper) - style.lower) * position / kContinuousSteps;
        edited(*m_selectedAxis, float(value));
    });
    refresh();
}

// Reads the values afresh and brings fields and slider in line with them and with the selected
// axis. With fewer than three values, the missing fields show 0 and selecting one of them opens no
// slider.
void VectorFieldRow::refresh()
{
    const std::vector<float>& values = m_values();
    for (size_t i = 0; i < 3; ++i) {
        m_fields[i]->setValue(i < values.size() ? values[i] : 0.0f);
        m_fields[i]->setSelected(m_selectedAxis && size_t(*m_selectedAxis) == i);
    }
    const bool slider = m_selectedAxis && size_t(*m_selectedAxis) < values.size();
    m_sliderArea->setVisible(slider);
    if (!slider)
        return;
    const int axis = *m_selectedAxis;
    const float value = values[size_t(axis)];
    const KindStyle style = styleOf(m_kind);
    m_sliderHeader->setText(QString(kAxisNames[axis]) + " Axis");
    setTextColor(m_sliderHeader, inspectorTintColor(kAxisTints[axis]));
    m_sliderValue->setText(axisText(value));
    // Without the block, moving the knob would send an edit. A position of 250 puts the knob at
    // its upper end, and the signal would then write 100 over it.
    const QSignalBlocker quiet(m_slider);
    // The reverse of the mapping in the constructor. A scale of 1 gives 0.99 / 9.99, about 0.0991,
    // so step 991.
    const double fraction = (double(value) - style.lower) / (double(style.upper) - style.lower);
    m_slider->setValue(int(std::lround(std::clamp(fraction, 0.0, 1.0) * kContinuousSteps)));
}

void VectorFieldRow::tap(int index)
{
    const bool x = index == 0;
    if (x)
        trace("[INSPECTOR] X axis tapped - current selection: " + std::to_string(m_selectedAxis.value_or(-1)));
    // Tapping the selected axis clears the selection; tapping another moves it there, so at most
    // one axis is selected. The trace writes -1 for none.
    m_selectedAxis = m_selectedAxis == index ? std::nullopt : std::optional<int>(index);
    if (x)
        trace("[INSPECTOR] New selection: " + std::to_string(m_selectedAxis.value_or(-1)));
    refresh();
}

// Reads back after writing, so the row shows what the values function now returns, not simply what
// was entered.
void VectorFieldRow::edited(int index, float value)
{
    m_edit(index, value);
    refresh();
}

SliderRow::SliderRow(const QString& title, float value, SliderSteps steps, const QColor& tint, QWidget* parent)
    : QWidget(parent)
    , m_steps(steps)
{
    setObjectName(title);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto* header = new QHBoxLayout;
    header->addWidget(PanelParts::label(title, EditorTheme::fontBodyMedium(), EditorTheme::primaryText(), this));
    header->addStretch(1);
    m_readOut = PanelParts::label(QString(), QFont(EditorTheme::fontMono().family(), 10), EditorTheme::secondaryText(), this);
    m_readOut->setObjectName("readout");
    header->addWidget(m_readOut);
    column->addLayout(header);
    m_slider = new QSlider(Qt::Horizontal, this);
    m_slider->setObjectName("slider");
    m_slider->setRange(0, m_steps.lastIndex());
    QPalette palette = m_slider->palette();
    palette.setColor(QPalette::Highlight, tint);
    m_slider->setPalette(palette);
    column->addWidget(m_slider);
    m_slider->installEventFilter(this);
    setValue(value);
    // Runs for the user's moves and for the track click in eventFilter. The knob's index becomes
    // the value and the read-out is updated before onChange hears of it.
    connect(m_slider, &QSlider::valueChanged, this, [this](int index) {
        m_value = m_steps.valueAt(index);
        m_readOut->setText(QString::fromStdString(InspectorFieldFormat::sliderText(m_value)));
        if (onChange)
            onChange(m_value);
    });
}

bool SliderRow::eventFilter(QObject* watched, QEvent* event)
{
    // A left click on the track moves the knob to the step under the pointer, where the toolkit would page
    // towards it; the press then goes on as a drag of the knob.
    if (watched != m_slider || event->type() != QEvent::MouseButtonPress)
        return false;
    auto* press = static_cast<QMouseEvent*>(event);
    if (press->button() != Qt::LeftButton)
        return false;
    // Filled by hand because QSlider's own initStyleOption is protected. The style needs these
    // fields to work out where groove and knob lie.
    QStyleOptionSlider option;
    option.initFrom(m_slider);
    option.orientation = m_slider->orientation();
    option.minimum = m_slider->minimum();
    option.maximum = m_slider->maximum();
    option.sliderPosition = m_slider->sliderPosition();
    option.sliderValue = m_slider->value();
    option.singleStep = m_slider->singleStep();
    option.pageStep = m_slider->pageStep();
    option.upsideDown = m_slider->invertedAppearance();
    option.subControls = QStyle::SC_SliderGroove | QStyle::SC_SliderHandle;
    QStyle* style = m_slider->style();
    const QRect handle = style->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, m_slider);
    const QPoint at = press->position().toPoint();
    // A press on the knob itself is left to the slider, which starts its normal drag.
    if (handle.contains(at))
        return false;
    const QRect groove = style->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, m_slider);
    // The knob's left edge travels the groove's width less its own, and half a knob is taken off
    // to centre it on the pointer. With a groove of 200 from x 0, a knob of 20 and steps 0 to 10,
    // a click at 110 gives offset 100 of 180, so step 6. Offsets beyond either end give the first
    // or last step.
    const int span = groove.width() - handle.width();
    const int offset = at.x() - groove.x() - handle.width() / 2;
    m_slider->setValue(QStyle::sliderValueFromPosition(option.minimum, option.maximum, offset, span, option.upsideDown));
    // With few steps the knob can land beside the pointer: the press is then spent, never a page jump.
    option.sliderPosition = m_slider->sliderPosition();
    option.sliderValue = m_slider->value();
    return !style->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, m_slider).contains(at);
}

SliderRow::SliderRow(const QString& title, float value, SliderSteps steps, const QColor& tint,
    std::function<void(float)> changed, QWidget* parent)
    : SliderRow(title, value, steps, tint, parent)
{
    // Assigned after the other constructor has finished, so setting the first value cannot call
    // it.
    onChange = std::move(changed);
}

// Keeps the stored value and only places the knob anew.
void SliderRow::setRange(float lower, float upper)
{
    m_steps.lower = lower;
    m_steps.upper = upper;
    // Must come before the new range, since QSlider may shift its value to fit and would report
    // that as a change.
    const QSignalBlocker quiet(m_slider);
    m_slider->setRange(0, m_steps.lastIndex());
    m_slider->setValue(m_steps.indexOf(m_value));
}

// Shows a value without calling onChange. The blocked signal would have updated the read-out, so
// that is done here. The exact value is kept even where the knob can only stand on a nearby step.
void SliderRow::setValue(float value)
{
    m_value = value;
    m_readOut->setText(QString::fromStdString(InspectorFieldFormat::sliderText(value)));
    const QSignalBlocker quiet(m_slider);
    m_slider->setValue(m_steps.indexOf(value));
}

QString SliderRow::readOut() const { return m_readOut->text(); }

} // namespace Solvarin
