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

class AnimationSequenceWindow;
class AnimationWorkspaceModel;
class EditorState;
class ModelWatch;

/// The animation document: the scene's rigs with a filter on the left, the target's header and page
/// buttons and the page on the right (Clips, State Graph, Skeleton & IK). The pages are built anew for
/// every target; the Clips page stays alive, hidden, while the other two show. Main thread.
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
    /// The State Graph or Skeleton & IK page, or the placeholder; null on the Clips page.
    QWidget* m_content = nullptr;
    AnimationSequenceWindow* m_sequence = nullptr;
    std::string m_sequenceTarget;
    /// What the content shows: the kind, the target and the page it was built for.
    std::string m_contentKey;
    bool m_appeared = false;
};

} // namespace Solvarin
