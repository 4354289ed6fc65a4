#pragma once

#include "Spatial/Replay/SpatialTaskAlternateActionScreen.h"
#include "UI/State/EditorServices.h"
#include "Widgets/Kit/ModelWatch.h"

#include <QWidget>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace Solvarin {

class SpatialWorkbenchModel;

/// Branches a recorded decision: opens a run archive (or the given selection's), picks a trial and a
/// decision, shows what the controller saw, builds an alternate action or plan, starts the replay through
/// the workbench model and shows the published result of that decision beside the recorded branch, with
/// its playback and evidence tools. Verifies packages received from others. Main thread.
class SpatialTaskAlternateAction final : public QWidget {
public:
    /// The model, scheduler and dialogs must outlive the view; `selection` is fixed for its life.
    SpatialTaskAlternateAction(SpatialWorkbenchModel& model, EditorScheduler& scheduler, EditorDialogs& dialogs,
        std::optional<SpatialTaskDecisionSelection> selection, QWidget* parent = nullptr);
    ~SpatialTaskAlternateAction() override;
    SpatialTaskAlternateActionScreen& screen() { return m_screen; }
    /// Shows a file or folder in the file browser; the system's unless a test replaces it.
    std::function<void(const std::filesystem::path&)> reveal;
    /// Makes the identities of new selections.
    std::function<std::string()> newID;
    void refresh();

    void chooseArchive();
    void choosePackage();
    void loadPlan();
    void run();
    void exportPackage(const SpatialAlternateActionResult& result);

private:
    void rebuildDecision();
    void rebuildFields();
    void rebuildPlan();
    void rebuildEvidence();
    QWidget* branchColumn(const QString& title, const SpatialAlternateActionResult::Branch& branch, bool plan, QWidget* parent);
    void setPlaying(bool playing);

    SpatialWorkbenchModel& m_model;
    EditorScheduler& m_scheduler;
    EditorDialogs& m_dialogs;
    SpatialTaskAlternateActionScreen m_screen;
    QLabel* m_title = nullptr;
    QLabel* m_error = nullptr;
    QWidget* m_archive = nullptr;
    QVBoxLayout* m_decision = nullptr;
    QVBoxLayout* m_fields = nullptr;
    QVBoxLayout* m_plan = nullptr;
    QWidget* m_evidenceHost = nullptr;
    QVBoxLayout* m_evidence = nullptr;
    std::string m_decisionKey;
    std::string m_fieldsKey;
    std::string m_evidenceKey;
    /// The result the evidence panel was built for.
    std::optional<SpatialAlternateActionResult> m_evidenceResult;
    EditorScheduler::TimerId m_timer = 0;
    bool m_refreshing = false;
    bool m_appeared = false;
    ModelWatch m_watch;
};

} // namespace Solvarin
