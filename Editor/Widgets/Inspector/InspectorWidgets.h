#pragma once

#include <QColor>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QCheckBox;
class QFrame;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class QVBoxLayout;

namespace Solvarin {

/// Small pieces the component inspectors share. Main thread.
namespace InspectorWidgets {

/// A label in `color`; wrapped unless `wrap` is false.
QLabel* tintedLabel(const QString& text, const QColor& color, QWidget* parent, bool wrap = true);
/// A dimmed caption.
QLabel* caption(const QString& text, QWidget* parent, int pointSize = 10);
/// A section header: semibold 11, white at 0.9 in the dark theme, black at 0.85 in the light one.
QLabel* header(const QString& text, QWidget* parent);
/// A one-point hairline.
QFrame* divider(QWidget* parent);
/// A one-point hairline drawn as a filled strip, between the cards of a section.
QFrame* filledDivider(QWidget* parent);
/// Puts a fresh content widget of `owner` with an empty column (no margins, `spacing` points apart) in place
/// of `content`, which is hidden and deleted on the next turn of the event loop, so a control of the old
/// content is never deleted inside its own signal. Returns the column.
QVBoxLayout* freshContent(QWidget*& content, QWidget* owner, int spacing);
/// A toggle named after its label, in 11-point medium; `toggled` runs only for the user's changes.
QCheckBox* toggle(const QString& label, bool on, std::function<void(bool)> toggled, QWidget* parent);
/// A bordered button named after its title (semibold 11).
QPushButton* button(const QString& title, std::function<void()> clicked, QWidget* parent);
/// A row of exclusive buttons named after their titles; the checked one is `selected`. `chosen` gets the
/// index the user picked.
QWidget* segmented(const QString& name, const std::vector<QString>& titles, int selected,
    std::function<void(int)> chosen, QWidget* parent);
/// Checks segment `selected` of a `segmented` row (none when out of range) without reporting it.
void selectSegment(QWidget* row, int selected);

/// A number typed in any ordinary form: "1.5", "1,5", " 2 ", "1e3". None for text that is no finite number.
std::optional<float> lenientNumber(const QString& text);

/// The read-out of a `SliderWithValue`: six decimals below 0.001, four below 1, two below 100, none
/// otherwise (NaN included), with "." whatever the locale.
std::string sliderWithValueText(float value);

} // namespace InspectorWidgets

/// The light inspector's numeric row: a caption and its value as text over a slider that works in
/// whole steps of `step` from the lower bound (continuous in thousandths of the range without one); every
/// position it delivers stores through `set` and then calls `onCommit` with `get()`. Main thread.
class SliderWithValue final : public QWidget {
public:
    SliderWithValue(const QString& label, std::function<float()> get, std::function<void(float)> set, float lower,
        float upper, std::optional<float> step, QWidget* parent = nullptr);

    /// Redraws the text and the position from `get()`.
    void refresh();
    /// A new range (the slider's last step moves with it), redrawn without reporting.
    void setBounds(float lower, float upper);
    QString formattedValue() const;
    QSlider* slider() const { return m_slider; }

    std::function<void(float)> onCommit;

private:
    float valueAt(int position) const;

    std::function<float()> m_get;
    std::function<void(float)> m_set;
    float m_lower;
    float m_upper;
    std::optional<float> m_step;
    QLabel* m_text = nullptr;
    QSlider* m_slider = nullptr;
};

/// Three numeric fields (70 points wide, 8 apart, with the placeholders "X", "Y" and "Z") under a dimmed
/// 11-point medium title, editing entries 0..2 of a list in the shared float format; a committed number sets
/// its entry (when the list has it) and calls `changed` either way. Text that is no finite number restores the shown value and calls nothing. Main thread.
class Vector3InputRow final : public QWidget {
public:
    Vector3InputRow(const QString& title, std::vector<float>& values, std::function<void()> changed,
        QWidget* parent = nullptr);
    QLineEdit* field(int index) const { return m_fields[size_t(index)]; }

private:
    std::vector<float>& m_values;
    std::vector<QLineEdit*> m_fields;
};

/// A section's title row: the title at the left, a flexible space, and trailing controls at the right.
/// Main thread.
class SectionTitleRow final : public QWidget {
public:
    SectionTitleRow(QLabel* title, QWidget* parent);
    void addTrailing(QWidget* control);

private:
    QHBoxLayout* m_row;
};

} // namespace Solvarin
