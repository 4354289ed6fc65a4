#pragma once

#include "UI/Inspector/InspectorEntitySnapshot.h"
#include "UI/Inspector/InspectorFieldFormat.h"
#include "UI/Inspector/InspectorTransformModel.h"

#include <QColor>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QLabel;
class QLineEdit;
class QSlider;

namespace Solvarin {

/// The colour the inspector draws a tint in: the editor palette and the toolkit's standard colours.
QColor inspectorTintColor(InspectorTint tint);
/// A borderless entry on a transparent ground in the primary text colour.
void setFlatEntry(QLineEdit* entry, const QFont& font);

/// One component of a vector row: a coloured axis badge and a three-decimal entry. A click selects or
/// deselects the axis; only the selected axis takes typed entry, committed on Return or when the focus
/// leaves. Text that is not a whole finite number restores the shown value. Main thread.
class AxisField final : public QWidget {
public:
    AxisField(const QString& axis, const QColor& color, QWidget* parent = nullptr);

    /// The component shown; the text follows it unless the user is typing.
    void setValue(float value);
    float value() const { return m_value; }
    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }
    QLineEdit* entry() const { return m_entry; }

    /// Called with a committed typed value.
    std::function<void(float)> onValueChange;
    /// Called on a single click.
    std::function<void()> onTap;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void commit();
    void tapped();
    /// The value with as many of its three decimals as the entry has room for.
    void showValue();

    QString m_axis;
    QColor m_color;
    float m_value = 0.0f;
    bool m_selected = false;
    QLineEdit* m_entry = nullptr;
    QString m_shownText;
};

/// A transform row: label, X/Y/Z fields and, while one axis is selected, that axis's slider over the
/// kind's range. Reads its values through `values` and sends every edit through `edit`. Main thread.
class VectorFieldRow final : public QWidget {
public:
    using Values = std::function<const std::vector<float>&()>;
    using Edit = std::function<void(int index, float value)>;
    VectorFieldRow(const QString& label, InspectorTransformKind kind, Values values, Edit edit, QWidget* parent = nullptr);

    /// Shows the current values (text being typed stays).
    void refresh();
    AxisField* field(int index) const { return m_fields[size_t(index)]; }
    std::optional<int> selectedAxisIndex() const { return m_selectedAxis; }
    /// The selected axis's slider; hidden without one.
    QSlider* slider() const { return m_slider; }

private:
    void tap(int index);
    void edited(int index, float value);

    InspectorTransformKind m_kind;
    Values m_values;
    Edit m_edit;
    std::vector<AxisField*> m_fields;
    std::optional<int> m_selectedAxis;
    QWidget* m_sliderArea = nullptr;
    QLabel* m_sliderHeader = nullptr;
    QLabel* m_sliderValue = nullptr;
    QSlider* m_slider = nullptr;
};

/// One bounded number, the inspectors' one slider: title and two-decimal monospaced read-out on one line,
/// the stepped slider in `tint` under it. The row is named after its title, its parts "slider" and
/// "readout". Every slider movement writes the value (only the lower bound plus whole steps) and calls
/// `onChange`; values set by the caller never do. Main thread.
class SliderRow final : public QWidget {
public:
    SliderRow(const QString& title, float value, SliderSteps steps, const QColor& tint, QWidget* parent = nullptr);
    /// The same, with `onChange` given.
    SliderRow(const QString& title, float value, SliderSteps steps, const QColor& tint,
        std::function<void(float)> onChange, QWidget* parent);

    /// The caller's value: redraws the read-out and the slider position only.
    void setValue(float value);
    /// A new range with the same step; the position follows without reporting.
    void setRange(float lower, float upper);
    float value() const { return m_value; }
    QSlider* slider() const { return m_slider; }
    QString readOut() const;

    /// Called with each value the slider writes; may be left empty.
    std::function<void(float)> onChange;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    SliderSteps m_steps;
    float m_value = 0.0f;
    QLabel* m_readOut = nullptr;
    QSlider* m_slider = nullptr;
};

} // namespace Solvarin
