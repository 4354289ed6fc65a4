#pragma once

#include <QWidget>

#include <memory>
#include <string>

class QToolButton;

namespace Solvarin {

class EditorState;
class ModelWatch;
class ViewportPanel;

/// The Scene and Game tabs over the two viewport panels, stacked; only the panel of the view mode shows
/// and takes input. The scene panel is the target for files dropped from outside. Main thread.
class SceneViewport final : public QWidget {
public:
    explicit SceneViewport(EditorState& editor, QWidget* parent = nullptr);
    ~SceneViewport() override;

    ViewportPanel* scenePanel() const { return m_scene; }
    ViewportPanel* gamePanel() const { return m_game; }
    /// The panel of the current view mode.
    ViewportPanel* activePanel() const;
    /// One dropped file, on the main thread.
    void handleDropURL(const std::string& path);

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void refresh();
    bool dropsAllowed() const;

    EditorState& m_editor;
    QWidget* m_tabBar = nullptr;
    QToolButton* m_sceneTab = nullptr;
    QToolButton* m_gameTab = nullptr;
    ViewportPanel* m_scene = nullptr;
    ViewportPanel* m_game = nullptr;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    std::unique_ptr<ModelWatch> m_watch;
};

} // namespace Solvarin
