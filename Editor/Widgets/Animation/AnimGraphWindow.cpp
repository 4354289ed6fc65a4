/*
 * Shows the graph editor of the model's current target, or a placeholder when there is none. Model
 * changes and the watched play state both end in `refresh`, which compares the model with what is
 * on screen and does the least needed: swap the content, rebuild the pickers, or only set the
 * enabled state.
 */
#include "Widgets/Animation/AnimGraphWindow.h"

#include "UI/Animation/AnimGraphWindowModel.h"
#include "UI/State/EditorState.h"
#include "Widgets/Animation/AnimatorGraphEditorView.h"
#include "Widgets/Kit/ModelWatch.h"
#include "Widgets/Shell/WorkbenchEmptyState.h"

#include <QVBoxLayout>

namespace Solvarin {

AnimGraphWindow::AnimGraphWindow(EditorState& editor, QWidget* parent)
    : QWidget(parent)
    , m_editor(editor)
    , m_model(std::make_unique<AnimGraphWindowModel>(editor))
{
    setObjectName("animGraphWindow");
    setMinimumSize(650, 500);
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    // At once: a replaced editor must not stay on screen past the turn it was replaced in.
    m_model->onChanged = [this] { refresh(); };
    m_watch = std::make_unique<ModelWatch>(this, [this] { refresh(); });
    m_watch->watch(editor.isPlaying);
    m_model->refreshSelection();
    refresh();
}

AnimGraphWindow::~AnimGraphWindow()
{
    m_model->onChanged = nullptr;
    m_watch.reset();
}

void AnimGraphWindow::refresh()
{
    AnimatorGraphEditorModel* graph = m_model->editor();
    // `!m_content` covers the first call: with no target, null equals the initial `m_shownEditor`,
    // and the placeholder would never be built.
    if (graph != m_shownEditor || !m_content) {
        if (m_content) {
            m_content->hide();
            // Deletion waits for the event loop, as the change may come from a signal of the old
            // view itself; hiding takes it off the screen now.
            m_content->deleteLater();
        }
        m_view = nullptr;
        if (graph) {
            m_view = new AnimatorGraphEditorView(m_model->sharedEditor(), this);
            m_content = m_view;
        } else {
            m_content = new WorkbenchEmptyState(
                "figure.walk", AnimGraphWindowModel::kEmptyTitle, AnimGraphWindowModel::kEmptySubtitle, this);
        }
        m_column->addWidget(m_content);
        m_shownEditor = graph;
        m_shownClips = m_model->clipNames;
    } else if (m_view && m_shownClips != m_model->clipNames) {
        // The same entity with a newer clip list: the pickers change, the draft stays.
        m_shownClips = m_model->clipNames;
        m_view->rebuildLists();
    }
    if (m_view)
        m_view->setEnabled(m_model->controlsEnabled());
}

} // namespace Solvarin
