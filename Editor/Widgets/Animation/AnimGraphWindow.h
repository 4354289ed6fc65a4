#pragma once

#include <QWidget>

#include <memory>

class QVBoxLayout;

namespace Solvarin {

class AnimGraphWindowModel;
class AnimatorGraphEditorView;
class EditorState;
class ModelWatch;

/// The State Graph page: the graph editor of the animation target, or "No Rig Selected". A new target
/// gets a fresh editor; the editor stays visible but disabled in play mode. Main thread.
class AnimGraphWindow final : public QWidget {
public:
    explicit AnimGraphWindow(EditorState& editor, QWidget* parent = nullptr);
    ~AnimGraphWindow() override;
    AnimGraphWindowModel& model() { return *m_model; }
    /// The editor view, or null while the placeholder shows.
    AnimatorGraphEditorView* editorView() const { return m_view; }

private:
    void refresh();

    EditorState& m_editor;
    std::unique_ptr<AnimGraphWindowModel> m_model;
    std::unique_ptr<ModelWatch> m_watch;
    QVBoxLayout* m_column = nullptr;
    QWidget* m_content = nullptr;
    AnimatorGraphEditorView* m_view = nullptr;
    const void* m_shownEditor = nullptr;
    std::vector<std::string> m_shownClips;
};

} // namespace Solvarin
