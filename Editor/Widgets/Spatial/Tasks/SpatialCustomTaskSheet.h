#pragma once

#include "Spatial/Tasks/SpatialCustomTaskSheetState.h"
#include "Widgets/Kit/ModelWatch.h"

#include <QDialog>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QPointer>

class QCheckBox;
class QComboBox;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;
class QWidget;

namespace Solvarin {

class SpatialComparisonForm;
class SpatialLightingForm;

class EditorDialogs;
class EditorScheduler;
class EditorSettingsStore;
class SpatialCustomTaskDatasetPage;
class SpatialDecisionRecordingSheet;
class SpatialDeliveryReportsMenu;
class SpatialPresentationSheet;
class SpatialTaskActionPreview;
class SpatialWorkbenchModel;

/// "Custom Tasks": runs a task bundle or suite against up to 16 model endpoints, checks them, recovers a
/// failed trial and verifies archives, over `SpatialCustomTaskSheetState`. Escape and "Done" close it while
/// idle; while the model is busy they cancel the tool instead. Main thread.
class SpatialCustomTaskSheet final : public QDialog {
public:
    SpatialCustomTaskSheet(SpatialWorkbenchModel& model, EditorSettingsStore& settings, EditorScheduler& scheduler,
        EditorDialogs& dialogs, QWidget* parent = nullptr);
    ~SpatialCustomTaskSheet() override;
    SpatialCustomTaskSheetState& state() { return m_state; }
    void refresh();
    void reject() override;
    /// The hand-over of a recorded decision: shows "Alternate Action" for it.
    void inspectDecision(const SpatialTaskDecisionSelection& selection);
    /// The HD replay sheet over the latest report's run folder, exporting `automaticVideo` when set.
    void presentPresentation();
    /// The presented sheets; null while none is shown.
    SpatialDecisionRecordingSheet* recordingSheet() const;
    SpatialPresentationSheet* presentationSheet() const;

private:
    /// The "Examples" menu: "Delivery Suite" and the "Dispatch" submenu for the examples that exist.
    void fillExamples(QMenu* examples);
    void buildRunForm(QVBoxLayout* column, QWidget* page);
    void rebuildModelCards();
    void rebuildProbeResults();
    void stateChanged();
    // The "Playtest" and "Alternate Action" modes (their own source file).
    void buildReplayModes();
    void refreshReplayModes();
    /// "Open Recording…": a trial's recording sheet, whose "Try Alternate Action" comes back here.
    void chooseRecording();
    /// The content page of the current mode.
    int modePage() const;
    /// The "Delivery Reports" menu rebuilt from the model's recent reports each time it opens.
    void fillDeliveryMenu(QMenu* menu);
    /// The alert "Choose a Delivery Suite Run" while the menu's error is set; dismissing it clears the error.
    void showDeliveryError();

    SpatialWorkbenchModel& m_model;
    SpatialCustomTaskSheetState m_state;
    std::unique_ptr<SpatialDeliveryReportsMenu> m_deliveryMenu;
    EditorDialogs& m_dialogs;
    QPushButton* m_delivery = nullptr;
    SpatialCustomTaskDatasetPage* m_datasetPage = nullptr;
    std::vector<QPushButton*> m_modeButtons;
    QStackedWidget* m_content = nullptr;
    QLabel* m_otherMode = nullptr;
    SpatialLightingForm* m_lightingForm = nullptr;
    SpatialComparisonForm* m_comparisonForm = nullptr;
    QWidget* m_lightingPage = nullptr;
    QWidget* m_comparisonPage = nullptr;
    QLabel* m_bundleName = nullptr;
    QLabel* m_bundlePath = nullptr;
    QToolButton* m_examples = nullptr;
    QWidget* m_partitionRow = nullptr;
    QComboBox* m_partition = nullptr;
    QWidget* m_scopeRow = nullptr;
    QComboBox* m_scope = nullptr;
    QComboBox* m_seed = nullptr;
    QVBoxLayout* m_cards = nullptr;
    std::vector<std::string> m_cardIDs;
    QComboBox* m_jobs = nullptr;
    QCheckBox* m_autoHD = nullptr;
    QPushButton* m_addModel = nullptr;
    QPushButton* m_checkModels = nullptr;
    QPushButton* m_run = nullptr;
    QWidget* m_caseRow = nullptr;
    QComboBox* m_case = nullptr;
    QWidget* m_probe = nullptr;
    QVBoxLayout* m_probeRows = nullptr;
    const void* m_shownProbe = nullptr;
    QWidget* m_errorPanel = nullptr;
    QLabel* m_errorTitle = nullptr;
    QLabel* m_errorCaption = nullptr;
    QPushButton* m_tryOffline = nullptr;
    QPushButton* m_retry = nullptr;
    QWidget* m_failedRow = nullptr;
    QLabel* m_failedCaption = nullptr;
    QPushButton* m_inspect = nullptr;
    QPushButton* m_validate = nullptr;
    QPushButton* m_playtest = nullptr;
    QPlainTextEdit* m_log = nullptr;
    QLabel* m_status = nullptr;
    QWidget* m_busy = nullptr;
    QPushButton* m_openReport = nullptr;
    QPushButton* m_logButton = nullptr;
    QPushButton* m_done = nullptr;
    bool m_refreshing = false;
    EditorScheduler& m_scheduler;
    QWidget* m_previewPage = nullptr;
    QLabel* m_previewTitle = nullptr;
    QLabel* m_previewHint = nullptr;
    QVBoxLayout* m_previewHost = nullptr;
    SpatialTaskActionPreview* m_preview = nullptr;
    QPushButton* m_openRecording = nullptr;
    QWidget* m_alternatePage = nullptr;
    QVBoxLayout* m_alternateHost = nullptr;
    QWidget* m_alternate = nullptr;
    std::optional<std::string> m_alternateFor;
    ModelWatch m_watch;
    QPushButton* m_exportHD = nullptr;
    QPointer<SpatialDecisionRecordingSheet> m_recordingSheet;
    QPointer<SpatialPresentationSheet> m_presentationSheet;
};

} // namespace Solvarin
