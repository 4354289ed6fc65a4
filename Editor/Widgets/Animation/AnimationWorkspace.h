#pragma once

#include "UI/State/EditorRecords.h"

#include <QWidget>

#include <memory>

class QLabel;
class QLineEdit;
class QListView;
class QPushButton;
class QStackedLayout;
class QStandardItemModel;

namespace Solvarin {

class AnimationWorkspaceModel;
class EditorState;
class ModelWatch;

/// The animation document: the scene's rigs with a filter on the left, the target's header and page
/// buttons and the page on the right (State Graph, Skeleton & IK; Clips is an empty page for now). The
/// pages are built anew for every target. Main thread.
class AnimationWorkspace final : public QWidget {
public:
    explicit AnimationWorkspace(EditorState& editor, QWidget* parent = nullptr);
    ~AnimationWorkspace() override;
    AnimationWorkspaceModel& model() { return *m_model; }
    QListView* rigList() const { return m_list; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();
    void refreshContent();

    EditorState& m_editor;
    std::unique_ptr<AnimationWorkspaceModel> m_model;
    std::unique_ptr<ModelWatch> m_watch;
    QListView* m_list = nullptr;
    QStandardItemModel* m_items = nullptr;
    QLineEdit* m_filter = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_subtitle = nullptr;
    QPushButton* m_stopPlay = nullptr;
    std::vector<QPushButton*> m_pageButtons;
    QWidget* m_contentHolder = nullptr;
    QWidget* m_content = nullptr;
    /// What the content shows: the kind, the target and the page it was built for.
    std::string m_contentKey;
    bool m_appeared = false;
};

} // namespace Solvarin
