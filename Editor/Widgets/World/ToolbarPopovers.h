#pragma once

#include "Widgets/Kit/EditorPopover.h"

#include <nlohmann/json_fwd.hpp>

#include <QColor>

#include <memory>
#include <string>
#include <vector>

class QLabel;
class QCheckBox;
class QLineEdit;
class QSlider;
class QToolButton;

namespace Solvarin {

class EditorState;
class ModelWatch;

/// The foliage brush's switch and settings, bound straight to the model; a popover under the Tools menu.
/// Main thread.
class FoliageBrushPopover final : public EditorPopover {
public:
    explicit FoliageBrushPopover(EditorState& editor, QWidget* parent = nullptr);
    ~FoliageBrushPopover() override;

    /// The header switch: on turns the terrain brush off first and stays on only with a model chosen.
    void setBrushEnabled(bool on);
    /// "No model selected" or the model's file name.
    static QString modelName(const std::string& path);

private:
    void refresh();
    /// One step of the instances stepper, kept within 1 to 16.
    void stepInstances(int delta);

    EditorState& m_editor;
    QCheckBox* m_switch = nullptr;
    QLabel* m_model = nullptr;
    QLabel* m_instances = nullptr;
    QLineEdit* m_minScale = nullptr;
    QLineEdit* m_maxScale = nullptr;
    QCheckBox* m_randomYaw = nullptr;
    QCheckBox* m_alignToNormal = nullptr;
    std::unique_ptr<ModelWatch> m_watch;
};

/// The scene camera's move speed with presets and "Focus Selection (F)"; every change goes to the engine
/// at once. A popover under the camera button. Main thread.
class CameraSettingsPopover final : public EditorPopover {
public:
    static constexpr int kPresets[] = {5, 10, 25, 50};
    CameraSettingsPopover(EditorState& editor, float speed, QWidget* parent = nullptr);

    float cameraSpeed() const { return m_speed; }
    /// Stores the speed (within 1…50 from the slider) and sends it.
    void setSpeed(float speed);
    /// The preset drawn selected: the speed to the nearest whole number.
    static bool presetSelected(float speed, int preset);
    /// A preset tile's fill: the accent at 0.22 when selected, else the preset tile colour at 0.92.
    static QColor presetFill(bool selected);
    /// Its 1-point outline: the accent at 0.5 when selected, else the hairline.
    static QColor presetOutline(bool selected);
    /// The "speed" of a viewport-settings answer; 5 when it is missing or no number.
    static float speedFromAnswer(const nlohmann::json& answer);

private:
    void refresh();

    EditorState& m_editor;
    float m_speed;
    QLabel* m_value = nullptr;
    QSlider* m_slider = nullptr;
    std::vector<QToolButton*> m_presets;
};

} // namespace Solvarin
