#pragma once

#include "Spatial/Workbench/SpatialWorkbenchSheets.h"
#include "Widgets/Kit/ModelWatch.h"

#include <QDialog>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace Solvarin {

class EditorDialogs;
class SpatialWorkbenchModel;

/// "Local Llama Settings": the llama.cpp server and the GGUF weights, chosen with open panels and stored
/// through the model's launch frame on "Save Settings". Main thread.
class SpatialLocalLlamaSheet final : public QDialog {
public:
    SpatialLocalLlamaSheet(SpatialWorkbenchModel& model, EditorDialogs& dialogs, QWidget* parent = nullptr);
    SpatialLocalLlamaSheetState& state() { return m_state; }
    void chooseServer();
    void chooseWeights();
    void refresh();

private:
    SpatialWorkbenchModel& m_model;
    EditorDialogs& m_dialogs;
    SpatialLocalLlamaSheetState m_state;
    QLabel* m_serverFile = nullptr;
    QLabel* m_weightsFile = nullptr;
    QLabel* m_issue = nullptr;
    QPushButton* m_save = nullptr;
};

/// "Compare Controllers": the controllers, seeds per controller and the model's first seed; "Run
/// Comparison" hands the run to the model and closes. Main thread.
class SpatialCompareSheet final : public QDialog {
public:
    explicit SpatialCompareSheet(SpatialWorkbenchModel& model, QWidget* parent = nullptr);
    SpatialCompareSheetState& state() { return m_state; }
    void refresh();

private:
    SpatialWorkbenchModel& m_model;
    SpatialCompareSheetState m_state;
    std::vector<QCheckBox*> m_switches;
    QLabel* m_llamaNote = nullptr;
    QLabel* m_countLabel = nullptr;
    QSpinBox* m_count = nullptr;
    QLineEdit* m_seed = nullptr;
    QLabel* m_seedWarning = nullptr;
    QPushButton* m_run = nullptr;
    ModelWatch m_watch;
};

} // namespace Solvarin
