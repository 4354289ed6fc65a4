#pragma once

#include "Spatial/Workbench/SpatialRunsBrowserState.h"

#include <QWidget>

#include <functional>

class QLabel;
class QListWidget;
class QPushButton;
class QStackedWidget;
class QTableWidget;
class QHBoxLayout;

namespace Solvarin {

class SpatialWorkbenchModel;

/// The runs browser: the project's recorded runs in a sidebar and the chosen run's header, controller
/// cards, model line, trial table, selected trial and digests; or the empty state without runs. Follows
/// the model's latest run. Main thread; the model must outlive it.
class SpatialRunsBrowser final : public QWidget {
public:
    using CompareBuilds = std::function<void(const SpatialArchivedRun&)>;
    SpatialRunsBrowser(SpatialWorkbenchModel& model, CompareBuilds compareBuilds, QWidget* parent = nullptr);

    SpatialRunsBrowserState& state() { return m_state; }
    void refresh();

private:
    void rebuildDetail(const SpatialArchivedRun& run);

    SpatialWorkbenchModel& m_model;
    CompareBuilds m_compareBuilds;
    SpatialRunsBrowserState m_state;
    std::optional<std::filesystem::path> m_lastLatest;
    QStackedWidget* m_pages = nullptr;
    QListWidget* m_sidebar = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_caption = nullptr;
    QPushButton* m_play = nullptr;
    QPushButton* m_verifyVision = nullptr;
    QPushButton* m_reveal = nullptr;
    QHBoxLayout* m_cards = nullptr;
    QWidget* m_modelLine = nullptr;
    QLabel* m_modelText = nullptr;
    QPushButton* m_compare = nullptr;
    QLabel* m_cadence = nullptr;
    QTableWidget* m_table = nullptr;
    QWidget* m_trialRow = nullptr;
    QLabel* m_trialText = nullptr;
    QPushButton* m_verifyActions = nullptr;
    QLabel* m_footer = nullptr;
    /// The model's runs that are still on disk.
    std::vector<SpatialArchivedRun> m_present;
    const SpatialArchivedRun* m_shown = nullptr;
    std::optional<SpatialArchivedRun> m_builtFor;
    bool m_syncing = false;
    std::vector<std::filesystem::path> m_sidebarIDs;
};

} // namespace Solvarin
