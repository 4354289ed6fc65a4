/*
 * Builds the small controls that inspectors are assembled from: tinted text, dividers, buttons,
 * segmented rows, slider rows and three-number rows. The free functions return widgets parented to
 * the caller's widget and wrap callbacks so that an empty one is ignored. The slider and vector
 * rows keep no copy of the edited value; they read it through a getter or a referenced list and
 * show what is stored after an edit. Programmatic updates block signals where a redraw would
 * otherwise be reported as an edit.
 */
#include "Widgets/Inspector/InspectorWidgets.h"

#include "Widgets/Kit/EditorTheme.h"
#include "Widgets/Kit/NumberFormatters.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace Solvarin {

namespace InspectorWidgets {

QLabel* tintedLabel(const QString& text, const QColor& color, QWidget* parent, bool wrap)
{
    auto* label = new QLabel(text, parent);
    label->setWordWrap(wrap);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    return label;
}

QLabel* caption(const QString& text, QWidget* parent, int pointSize)
{
    QLabel* label = tintedLabel(text, EditorTheme::secondaryText(), parent);
    QFont font = label->font();
    font.setPointSize(pointSize);
    label->setFont(font);
    return label;
}

QLabel* header(const QString& text, QWidget* parent)
{
    QLabel* label = tintedLabel(text, EditorTheme::isDark ? QColor::fromRgbF(1, 1, 1, 0.9f) : QColor::fromRgbF(0, 0, 0, 0.85f), parent, false);
    QFont font = label->font();
    font.setPointSize(11);
    font.setWeight(QFont::DemiBold);
    label->setFont(font);
    label->setObjectName(text);
    return label;
}

QFrame* divider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFixedHeight(1);
    QPalette palette = line->palette();
    palette.setColor(QPalette::WindowText, EditorTheme::hairline());
    line->setPalette(palette);
    return line;
}

QFrame* filledDivider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFixedHeight(1);
    // A plain widget paints its Window colour only when background filling is on; without this the
    // strip's colour would not show.
    line->setAutoFillBackground(true);
    QPalette palette = line->palette();
    palette.setColor(QPalette::Window, EditorTheme::hairline());
    line->setPalette(palette);
    return line;
}

QVBoxLayout* freshContent(QWidget*& content, QWidget* owner, int spacing)
{
    // The old widget lives on until the event loop runs, so it is hidden at once to keep it from
    // showing beside its replacement. A null content, as on the first build, skips this.
    if (content) {
        content->hide();
        content->deleteLater();
    }
    // The caller's pointer now refers to the new widget, which still has to be placed in the
    // owner's layout by the caller.
    content = new QWidget(owner);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(spacing);
    return column;
}

QCheckBox* toggle(const QString& label, bool on, std::function<void(bool)> toggled, QWidget* parent)
{
    auto* box = new QCheckBox(label, parent);
    box->setObjectName(label);
    box->setFont(EditorTheme::fontBodyMedium());
    // Set before the connection is made, so the initial state does not reach the callback.
    box->setChecked(on);
    QObject::connect(box, &QCheckBox::toggled, box, [toggled = std::move(toggled)](bool value) {
        if (toggled)
            toggled(value);
    });
    return box;
}

QPushButton* button(const QString& title, std::function<void()> clicked, QWidget* parent)
{
    auto* push = new QPushButton(title, parent);
    push->setObjectName(title);
    QFont font = push->font();
    font.setPointSize(11);
    font.setWeight(QFont::DemiBold);
    push->setFont(font);
    // Maximum makes the size hint the upper limit, so the button does not stretch across a wide
    // column.
    push->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    QObject::connect(push, &QPushButton::clicked, push, [clicked = std::move(clicked)] {
        if (clicked)
            clicked();
    });
    return push;
}

QWidget* segmented(const QString& name, const std::vector<QString>& titles, int selected,
    std::function<void(int)> chosen, QWidget* parent)
{
    auto* row = new QWidget(parent);
    row->setObjectName(name);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* group = new QButtonGroup(row);
    group->setExclusive(true);
    for (size_t i = 0; i < titles.size(); ++i) {
        auto* segment = new QPushButton(titles[i], row);
        segment->setObjectName(titles[i]);
        segment->setCheckable(true);
        segment->setChecked(int(i) == selected);
        // The id is the title's index, which is what the callback receives and what selectSegment
        // compares against.
        group->addButton(segment, int(i));
        layout->addWidget(segment, 1);
    }
    // idClicked follows clicks, not setChecked, so neither the initial selection nor selectSegment
    // triggers the callback.
    QObject::connect(group, &QButtonGroup::idClicked, row, [chosen = std::move(chosen)](int id) {
        if (chosen)
            chosen(id);
    });
    return row;
}

void selectSegment(QWidget* row, int selected)
{
    // Relies on the group being a child of the row, as segmented makes it. A null row, or one
    // without a group, is left alone.
    auto* group = row ? row->findChild<QButtonGroup*>() : nullptr;
    if (!group)
        return;
    // An exclusive group keeps one button checked; none is shown by lifting that for a moment.
    group->setExclusive(false);
    // With exclusivity lifted, an index such as -1 matches no id and unchecks every segment. The
    // blockers silence the buttons' own toggled signals.
    for (QAbstractButton* segment : group->buttons()) {
        const QSignalBlocker quiet(segment);
        segment->setChecked(group->id(segment) == selected);
    }
    group->setExclusive(true);
}

// Tries the C locale, then the system locale, then the C locale with commas turned into dots. The
// order matters: "1.500" is read as 1.5 even on a system where the dot groups thousands, and "1,5"
// still works on a system that expects a dot.
std::optional<float> lenientNumber(const QString& text)
{
    const QString trimmed = text.trimmed();
    bool ok = false;
    double value = QLocale::c().toDouble(trimmed, &ok);
    if (!ok)
        value = QLocale::system().toDouble(trimmed, &ok);
    if (!ok) {
        QString swapped = trimmed;
        swapped.replace(',', '.');
        value = QLocale::c().toDouble(swapped, &ok);
    }
    // The second check catches overflow in the narrowing: 1e39 is a finite double but infinite as
    // a float.
    if (!ok || !std::isfinite(value) || !std::isfinite(float(value)))
        return std::nullopt;
    return float(value);
}

std::string sliderWithValueText(float value)
{
    // The tests use the signed value, so -5 falls in the first case and reads "-5.000000", while
    // 0.5 gives "0.5000" and 12.5 gives "12.50". NaN fails every comparison and ends in the last
    // case. The case is picked before rounding, so 0.99999 reads "1.0000".
    int digits = -1;
    if (value < 0.001f)
        digits = 6;
    else if (value < 1.0f)
        digits = 4;
    else if (value < 100.0f)
        digits = 2;
    else
        digits = 0;
    // snprintf with the C locale's "." (printf follows LC_NUMERIC, which Qt leaves at "C").
    char text[64];
    // The longest finite result, the most negative float with six decimals, takes 47 characters
    // and fits the buffer.
    std::snprintf(text, sizeof text, "%.*f", digits, double(value));
    std::string out(text);
    std::replace(out.begin(), out.end(), ',', '.');
    return out;
}

} // namespace InspectorWidgets

// The getter runs during construction through refresh, so it must be callable and its data ready
// by then. The slider holds integer positions, which valueAt turns into values and refresh turns
// back.
SliderWithValue::SliderWithValue(const QString& label, std::function<float()> get, std::function<void(float)> set,
    float lower, float upper, std::optional<float> step, QWidget* parent)
    : QWidget(parent), m_get(std::move(get)), m_set(std::move(set)), m_lower(lower), m_upper(upper), m_step(step)
{
    setObjectName(label);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    auto* top = new QHBoxLayout;
    auto* title = new QLabel(label, this);
    QFont font = title->font();
    font.setPointSize(11);
    font.setWeight(QFont::Medium);
    title->setFont(font);
    top->addWidget(title);
    top->addStretch(1);
    m_text = InspectorWidgets::tintedLabel(QString(), EditorTheme::secondaryText(), this, false);
    m_text->setObjectName("value");
    m_text->setFont(QFont(EditorTheme::fontMono().family(), 11));
    top->addWidget(m_text);
    column->addLayout(top);
    m_slider = new QSlider(Qt::Horizontal, this);
    m_slider->setObjectName("slider");
    const double span = double(m_upper) - double(m_lower);
    // The last position is the number of steps in the range: 0 to 2 by 0.25 gives 8. A missing,
    // zero or negative step falls back to 1000 positions.
    const int last = m_step && *m_step > 0 ? int(std::lround(span / double(*m_step))) : 1000;
    m_slider->setRange(0, std::max(0, last));
    column->addWidget(m_slider);
    refresh();
    // Connected after the first refresh, so building the row stores nothing. The text and onCommit
    // both read back through the getter after the store, so a setter that adjusts the value has
    // its result shown and reported.
    connect(m_slider, &QSlider::valueChanged, this, [this](int position) {
        m_set(valueAt(position));
        m_text->setText(formattedValue());
        if (onCommit)
            onCommit(m_get());
    });
}

float SliderWithValue::valueAt(int position) const
{
    const double span = double(m_upper) - double(m_lower);
    const double at = m_step && *m_step > 0 ? double(m_lower) + double(position) * double(*m_step)
                                            : double(m_lower) + span * double(position) / 1000.0;
    return float(std::min(at, double(m_upper)));
}

// The text shows the stored value exactly as it is, while the slider takes the nearest position
// within its range: over 0 to 2 by 0.25, a value of 0.3 reads "0.3000" with the slider at 1. A
// non-finite value or an empty range puts it at 0.
void SliderWithValue::refresh()
{
    m_text->setText(formattedValue());
    const float value = m_get();
    const double span = double(m_upper) - double(m_lower);
    int position = 0;
    if (std::isfinite(value) && span > 0)
        position = m_step && *m_step > 0 ? int(std::lround((double(value) - m_lower) / double(*m_step)))
                                         : int(std::lround((double(value) - m_lower) / span * 1000.0));
    // Without the blocker, moving the slider would write the rounded position back over the stored
    // value.
    const QSignalBlocker quiet(m_slider);
    m_slider->setValue(std::clamp(position, m_slider->minimum(), m_slider->maximum()));
}

void SliderWithValue::setBounds(float lower, float upper)
{
    m_lower = lower;
    m_upper = upper;
    const double span = double(m_upper) - double(m_lower);
    const int last = m_step && *m_step > 0 ? int(std::lround(span / double(*m_step))) : 1000;
    {
        // Shrinking the range can move the slider's position, which would be stored as an edit if
        // signals were live. The stored value itself is not clamped to the new bounds.
        const QSignalBlocker quiet(m_slider);
        m_slider->setRange(0, std::max(0, last));
    }
    refresh();
}

QString SliderWithValue::formattedValue() const
{
    return QString::fromStdString(InspectorWidgets::sliderWithValueText(m_get()));
}

// The list is held by reference and must outlive the row. An entry the list lacks is shown as 0,
// and editing it does not grow the list.
Vector3InputRow::Vector3InputRow(
    const QString& title, std::vector<float>& values, std::function<void()> changed, QWidget* parent)
    : QWidget(parent), m_values(values)
{
    setObjectName(title);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    QLabel* caption = InspectorWidgets::caption(title, this, 11);
    caption->setFont(EditorTheme::fontBodyMedium());
    column->addWidget(caption);
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    for (int i = 0; i < 3; ++i) {
        auto* field = new QLineEdit(this);
        field->setObjectName(QString("XYZ"[i]));
        field->setPlaceholderText(QString("XYZ"[i]));
        field->setFixedWidth(70);
        field->setText(NumberFormatters::formatFloat(size_t(i) < values.size() ? double(values[size_t(i)]) : 0.0));
        connect(field, &QLineEdit::editingFinished, this, [this, i, field, changed] {
            // The shared float format decides what a number is; a finite one only, so no NaN reaches a record.
            auto number = NumberFormatters::parseFloat(field->text());
            if (number && !std::isfinite(*number))
                number.reset();
            if (number && size_t(i) < m_values.size())
                m_values[size_t(i)] = float(*number);
            // Reads the entry back, so rejected text reverts and accepted text takes the shared
            // format.
            const float shown = size_t(i) < m_values.size() ? m_values[size_t(i)] : 0.0f;
            field->setText(NumberFormatters::formatFloat(double(shown)));
            // Runs last, when the list and the field already hold the new value.
            if (number && changed)
                changed();
        });
        row->addWidget(field);
        m_fields.push_back(field);
    }
    row->addStretch(1);
    column->addLayout(row);
}

SectionTitleRow::SectionTitleRow(QLabel* title, QWidget* parent) : QWidget(parent), m_row(new QHBoxLayout(this))
{
    m_row->setContentsMargins(0, 0, 0, 0);
    title->setParent(this);
    // The stretch gives the title all spare width, which pushes the trailing controls to the right
    // edge.
    m_row->addWidget(title, 1);
}

void SectionTitleRow::addTrailing(QWidget* control)
{
    // The row becomes the control's parent and deletes it with itself. Controls line up left to
    // right in the order they are added.
    control->setParent(this);
    m_row->addWidget(control);
}

} // namespace Solvarin
