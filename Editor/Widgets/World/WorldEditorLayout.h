#pragma once

#include <QWidget>

#include <memory>
#include <optional>

namespace Solvarin {

class DockPanel;
class EditorState;
class ModelWatch;
class PanelResizeHandle;
class SceneViewport;

/// The world document: the toolbar over three columns (hierarchy, the viewport over the dock, the
/// inspector), sized by the window's bands and the user's drags. The drags live only as long as the view.
/// Main thread.
class WorldEditorLayout final : public QWidget {
public:
    explicit WorldEditorLayout(EditorState& editor, QWidget* parent = nullptr);
    ~WorldEditorLayout() override;

    SceneViewport* viewport() const { return m_viewport; }
    DockPanel* dock() const { return m_dock; }
    QWidget* hierarchy() const { return m_hierarchy; }
    QWidget* inspector() const { return m_inspector; }
    PanelResizeHandle* hierarchyHandle() const { return m_hierarchyHandle; }
    PanelResizeHandle* inspectorHandle() const { return m_inspectorHandle; }
    PanelResizeHandle* dockHandle() const { return m_dockHandle; }
    /// Lays the children out for the current size and flags now.
    void relayout();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    EditorState& m_editor;
    QWidget* m_toolbar = nullptr;
    QWidget* m_hierarchy = nullptr;
    SceneViewport* m_viewport = nullptr;
    DockPanel* m_dock = nullptr;
    QWidget* m_inspector = nullptr;
    PanelResizeHandle* m_hierarchyHandle = nullptr;
    PanelResizeHandle* m_inspectorHandle = nullptr;
    PanelResizeHandle* m_dockHandle = nullptr;
    std::optional<double> m_hierarchyWidthOverride;
    std::optional<double> m_inspectorWidthOverride;
    std::optional<double> m_dockHeightOverride;
    int m_toolbarHeight = 0;
    std::unique_ptr<ModelWatch> m_watch;
};

} // namespace Solvarin
