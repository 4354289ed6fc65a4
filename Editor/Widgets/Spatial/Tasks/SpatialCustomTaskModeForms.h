#pragma once

#include <QWidget>

#include <functional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QVBoxLayout;

namespace Solvarin {

class SpatialCustomTaskSheetState;

/// The custom task sheet's "Lighting Variants" form over its state: the World task, the light, the
/// multiplier range, the physics and lighting seeds, the case counts and "Generate Suite…". `changed` runs
/// after every edit (the sheet's rules and redraw). Main thread.
class SpatialLightingForm final : public QWidget {
public:
    SpatialLightingForm(SpatialCustomTaskSheetState& state, std::function<void()> changed, QWidget* parent);
    void refresh();

private:
    SpatialCustomTaskSheetState& m_state;
    std::function<void()> m_changed;
    QLabel* m_title = nullptr;
    QLabel* m_status = nullptr;
    QWidget* m_controls = nullptr;
    QComboBox* m_light = nullptr;
    QLineEdit* m_minimum = nullptr;
    QLineEdit* m_maximum = nullptr;
    QWidget* m_physicsRow = nullptr;
    QComboBox* m_physicsSeed = nullptr;
    QLineEdit* m_seed = nullptr;
    QSpinBox* m_development = nullptr;
    QSpinBox* m_evaluation = nullptr;
    QPushButton* m_generate = nullptr;
    bool m_refreshing = false;
};

/// The custom task sheet's "Compare Runs" form: the "Baseline" and "Candidate" archive rows, the message,
/// the Compare button and the first differing decision of each listed trial. Main thread.
class SpatialComparisonForm final : public QWidget {
public:
    SpatialComparisonForm(SpatialCustomTaskSheetState& state, std::function<void()> changed, QWidget* parent);
    void refresh();

private:
    struct Row {
        QLabel* summary = nullptr;
        QComboBox* controller = nullptr;
    };
    Row buildRow(int side, QVBoxLayout* column);
    void refreshRow(int side, Row& row);

    SpatialCustomTaskSheetState& m_state;
    std::function<void()> m_changed;
    Row m_rows[2];
    QLabel* m_message = nullptr;
    QPushButton* m_compare = nullptr;
    QWidget* m_section = nullptr;
    QComboBox* m_trial = nullptr;
    QPushButton* m_inspect[2] = {nullptr, nullptr};
    bool m_refreshing = false;
};

} // namespace Solvarin
