#pragma once

#include "Spatial/Tasks/SpatialDeliveryReports.h"

#include <QWidget>

#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;

namespace Solvarin {

class EditorDialogs;
class SpatialCustomTaskSheetState;
class SpatialWorkbenchModel;

/// The Custom Tasks sheet's "Export Dataset" page: the "Development Run" archive row with its summary and
/// controller picker, "Successful episodes only", the sheet's archive error and "Export Training Data…",
/// over `SpatialDatasetForm`. Main thread.
class SpatialCustomTaskDatasetPage final : public QWidget {
public:
    SpatialCustomTaskDatasetPage(SpatialWorkbenchModel& model, SpatialCustomTaskSheetState& sheet, EditorDialogs& dialogs,
        QWidget* parent);
    SpatialDatasetForm& form() { return m_form; }
    /// Redraws from the form and the sheet state.
    void refresh();
    /// Told after a control changed the state.
    std::function<void()> changed;

private:
    SpatialCustomTaskSheetState& m_sheet;
    SpatialDatasetForm m_form;
    QLabel* m_summary = nullptr;
    QWidget* m_pickerRow = nullptr;
    QComboBox* m_controller = nullptr;
    QCheckBox* m_successOnly = nullptr;
    QLabel* m_error = nullptr;
    QPushButton* m_export = nullptr;
    bool m_refreshing = false;
};

} // namespace Solvarin
