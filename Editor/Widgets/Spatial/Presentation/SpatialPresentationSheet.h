#pragma once

#include "Spatial/Presentation/SpatialPresentationSheetState.h"
#include "Widgets/Kit/ModelWatch.h"

#include <QDialog>

#include <functional>

class QComboBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QToolButton;
class QWidget;

namespace Solvarin {

class EditorDialogs;
class SpatialWorkbenchModel;

/// "HD Replay Video": one column over `SpatialPresentationSheetState` with the run, the seed and the two
/// runs, the render's progress and log, and Done / Export or, while rendering or encoding, Cancel. It cannot
/// be closed while running: Escape then cancels. Shows itself to the state on its first display. Main thread.
class SpatialPresentationSheet final : public QDialog {
public:
    SpatialPresentationSheet(SpatialWorkbenchModel& model, std::optional<std::filesystem::path> initialArchive,
        std::optional<std::filesystem::path> automaticOutput, EditorDialogs& dialogs, QWidget* parent = nullptr);
    SpatialPresentationSheetState& state() { return m_state; }
    void refresh();
    void reject() override;

    /// Opens the exported video; the system's default application unless a test replaces it.
    std::function<void(const std::filesystem::path&)> openVideo;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    SpatialPresentationSheetState m_state;
    QLabel* m_task = nullptr;
    QPushButton* m_choose = nullptr;
    QWidget* m_options = nullptr;
    QComboBox* m_seed = nullptr;
    QComboBox* m_left = nullptr;
    QComboBox* m_right = nullptr;
    QLabel* m_pauseNote = nullptr;
    QWidget* m_progress = nullptr;
    QLabel* m_status = nullptr;
    QWidget* m_logSection = nullptr;
    QToolButton* m_logToggle = nullptr;
    QPlainTextEdit* m_log = nullptr;
    QPushButton* m_play = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_done = nullptr;
    QPushButton* m_export = nullptr;
    bool m_appeared = false;
    bool m_refreshing = false;
    ModelWatch m_watch;
};

} // namespace Solvarin
