#pragma once

#include "UI/State/EditorRecords.h"
#include "UI/Project/ProjectHubModel.h"
#include "Widgets/Kit/ModelWatch.h"

#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace Solvarin {

class EditorState;

/// The drawn picture of a project purpose (gradient, lattice, blocks, the Spatial path, the label).
class ProjectTemplateArtwork final : public QWidget {
public:
    explicit ProjectTemplateArtwork(EditorWorkspace kind, QWidget* parent = nullptr);
    void setKind(EditorWorkspace kind);
    EditorWorkspace kind() const { return m_kind; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    EditorWorkspace m_kind;
};

/// The start screen: purpose cards, open and return buttons, and the searchable list of recent and
/// discovered projects. Made anew each time the window shows it; scans on creation. Main thread.
class ProjectHub final : public QWidget {
public:
    explicit ProjectHub(EditorState& editor, QWidget* parent = nullptr);

    ProjectHubModel& model() { return m_model; }
    /// The entries the search keeps, in the model's order.
    std::vector<RecentSolvarinProject> listed() const;
    /// True when `entry` matches `search` (name or path, case-insensitive; empty matches all).
    static bool matches(const RecentSolvarinProject& entry, const QString& search);

private:
    QWidget* makeSidebar();
    QWidget* makeContent();
    QPushButton* hubTemplate(EditorWorkspace kind, const QString& title, const QString& detail, const QString& tags);
    void refresh();
    void rebuildList();

    EditorState& m_editor;
    ProjectHubModel m_model;
    QLineEdit* m_search = nullptr;
    QPushButton* m_return = nullptr;
    QLabel* m_operation = nullptr;
    QLabel* m_message = nullptr;
    QWidget* m_list = nullptr;
    QVBoxLayout* m_rows = nullptr;
    QWidget* m_empty = nullptr;
    ModelWatch m_watch;
    ModelWatch m_listWatch;
};

} // namespace Solvarin
