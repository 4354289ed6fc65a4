#pragma once

#include "Spatial/Evaluations/SpatialEvaluationSheets.h"
#include "Widgets/Kit/ModelWatch.h"
#include "Widgets/Spatial/Evaluations/SpatialEvaluationPanel.h"

#include <QDialog>

#include <optional>
#include <string>
#include <vector>

class QComboBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QVBoxLayout;
class QWidget;

namespace Solvarin {

class EditorDialogs;
class SpatialWorkbenchModel;

/// "Instruction Evaluation": the suite (an included one or a manifest), the model cards, Run Evaluation… and
/// Verify Archive… through the workbench model, the log and, while the model holds an evaluation, its
/// results (per-model totals, route-closure cases and one block per paired start with replay and failure
/// inspection), over `SpatialInstructionEvaluationSheetState`. Escape and "Done" close it while idle; while
/// busy they cancel the tool. Tokens live only in the state and are emptied when the sheet closes. Main thread.
class SpatialInstructionEvaluationSheet final : public QDialog {
public:
    SpatialInstructionEvaluationSheet(SpatialWorkbenchModel& model, EditorDialogs& dialogs, QWidget* parent = nullptr);
    ~SpatialInstructionEvaluationSheet() override;
    SpatialInstructionEvaluationSheetState& state() { return m_state; }
    void refresh();
    void reject() override;
    void done(int result) override;

private:
    void rebuildCards();
    void rebuildResults();
    QWidget* closureDetails(const SpatialInstructionEvaluation& evaluation,
        const SpatialInstructionEvaluation::Report::Adaptation& adaptation, QWidget* parent);
    void replay(const std::filesystem::path& url, const std::string& title, std::optional<int64_t> tick);

    SpatialWorkbenchModel& m_model;
    EditorDialogs& m_dialogs;
    SpatialInstructionEvaluationSheetState m_state;
    QWidget* m_configuration = nullptr;
    QComboBox* m_includedSuite = nullptr;
    QLabel* m_suiteTitle = nullptr;
    QLabel* m_suiteCaption = nullptr;
    QPushButton* m_useIncluded = nullptr;
    QVBoxLayout* m_cards = nullptr;
    std::vector<std::string> m_cardIDs;
    QPushButton* m_run = nullptr;
    QVBoxLayout* m_resultsBox = nullptr;
    std::optional<std::string> m_shownResults;
    std::vector<std::string> m_openClosures;
    QPlainTextEdit* m_log = nullptr;
    QPushButton* m_logButton = nullptr;
    SpatialEvaluationPanel::Footer m_footer;
    bool m_refreshing = false;
    ModelWatch m_watch;
};

} // namespace Solvarin
