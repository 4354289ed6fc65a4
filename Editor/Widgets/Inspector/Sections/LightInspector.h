#pragma once

#include "Widgets/Inspector/Sections/EffectInspectors.h"

#include <QFrame>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QCheckBox;
class QLineEdit;
class QVBoxLayout;

namespace Solvarin {

class EditorBridge;
class EditorState;
class LightInspectorModel;

/// The sun's intensity: a caption, a text field taking an exact value (also above the slider's end), and a
/// painted slider over a curve that is nearly linear below `knee` and nearly logarithmic above it. It keeps
/// no intensity of its own: every new value leaves through `onChange`, and the owner hands it back with
/// `setValue`. Main thread.
class DirectionalIntensityControl final : public QWidget {
public:
    DirectionalIntensityControl(float value, std::function<void(float)> onChange, double sliderLimit,
        double knee, QWidget* parent = nullptr);

    /// The owner's value; the field follows it unless it has the focus.
    void setValue(float value);
    float value() const { return m_value; }
    /// The slider's position 0..1 for the current value.
    double position() const;
    /// What a slider move to `position` delivers.
    void moveSlider(double position);
    QLineEdit* field() const { return m_field; }
    QWidget* slider() const { return m_slider; }

    void commit();
    void refreshDraft();

protected:
    /// Leaving the field commits: the line edit reports no finished editing when the text is unchanged
    /// since Return, and the text is then rewritten in its standard form.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    float m_value;
    std::function<void(float)> m_onChange;
    double m_limit;
    double m_knee;
    QLineEdit* m_field = nullptr;
    QWidget* m_slider = nullptr;
};

/// The "Debug" block: the renderer's shadow atlas, cascade and point-frustum overlays. The flags belong to
/// the renderer, so a new block shows what it draws now. Main thread.
class DebugToggles final : public QWidget {
public:
    DebugToggles(EditorBridge& bridge, QWidget* parent = nullptr);
    /// Reads the renderer's flags into the toggles, without sending anything.
    void sync();
    bool showAtlas = false;
    bool showCascades = false;
    bool showPointFrusta = false;

private:
    EditorBridge& m_bridge;
    std::vector<QCheckBox*> m_boxes;
};

/// The "Light" section: type, colour and temperature, intensity and unit, range and falloff, spot and area
/// shape, source size, shadows and cascades, volumetric fog with its emissive source, mobility and bake,
/// and the debug block, over `LightInspectorModel`. Reads each time it is shown. A read that leaves the column's
/// rows as they are updates the controls in place (a field being typed in keeps its text and focus); only a
/// change of rows rebuilds. Main thread.
class LightInspector final : public EffectInspectorView {
public:
    LightInspector(EditorState& editor, const std::string& entityUUID, QWidget* parent = nullptr);
    ~LightInspector() override;
    LightInspectorModel& model() { return *m_model; }
    /// The open emissive-source popover, or null.
    QFrame* emissivePicker() const { return m_picker.data(); }

protected:
    void showEvent(QShowEvent* event) override;
    void build(QWidget* content, QVBoxLayout* column) override;

private:
    /// What decides which rows the column has.
    std::string layoutKey() const;
    void modelChanged();
    /// Runs after every control of the column was built, so a refresh reaches each one.
    void keep(std::function<void()> refresher) { m_refreshers.push_back(std::move(refresher)); }
    void keepChecked(QCheckBox* box, const bool& field);
    void buildShadows(QWidget* content, QVBoxLayout* column);
    void buildVolumetric(QWidget* content, QVBoxLayout* column);
    void openPicker(QWidget* anchor);
    void fillPickerList();

    EditorState& m_editor;
    std::unique_ptr<LightInspectorModel> m_model;
    QPointer<QFrame> m_picker;
    QWidget* m_pickerList = nullptr;
    std::vector<std::function<void()>> m_refreshers;
    std::string m_builtLayout;
};

} // namespace Solvarin
