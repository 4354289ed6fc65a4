#pragma once

#include <QWidget>

#include <functional>
#include <memory>

class QLabel;
class QVBoxLayout;

namespace Solvarin {

class AnimatorGraphCanvas;
class AnimatorGraphEditorModel;

/// The animator graph editor of one entity: the header with Apply and Reload, the canvas, and the
/// parameter, blend-tree, state and transition editors, each a list of rows whose controls write one field
/// of their record (checked by id, so a control whose record went away writes nothing). Loads when first
/// shown. Main thread; the view shares the model.
class AnimatorGraphEditorView final : public QWidget {
public:
    AnimatorGraphEditorView(std::shared_ptr<AnimatorGraphEditorModel> model, QWidget* parent = nullptr);
    ~AnimatorGraphEditorView() override;
    AnimatorGraphEditorModel& model() { return m_model; }
    AnimatorGraphCanvas* canvas() const { return m_canvas; }
    /// Builds the lists anew on the next turn of the event loop (once however often asked).
    void scheduleRebuild();
    /// The lists anew at once (after a new clip list, say).
    void rebuildLists();

protected:
    void showEvent(QShowEvent* event) override;

private:
    /// The draft changed: the dirty check and a redraw of the canvas.
    void edited(bool structural);
    void buildParameters(QVBoxLayout* column, QWidget* owner);
    void buildBlendTrees(QVBoxLayout* column, QWidget* owner);
    void buildStates(QVBoxLayout* column, QWidget* owner);
    void buildTransitions(QVBoxLayout* column, QWidget* owner);

    std::shared_ptr<AnimatorGraphEditorModel> m_shared;
    AnimatorGraphEditorModel& m_model;
    AnimatorGraphCanvas* m_canvas = nullptr;
    QWidget* m_body = nullptr;
    QVBoxLayout* m_bodyColumn = nullptr;
    QWidget* m_lists = nullptr;
    QLabel* m_banner = nullptr;
    bool m_rebuildQueued = false;
    bool m_appeared = false;
};

} // namespace Solvarin
