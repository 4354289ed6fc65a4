#pragma once

#include <QPointer>
#include <QWidget>

#include <memory>
#include <vector>

class QMenu;
class QToolButton;

namespace Solvarin {

class EditorState;
class ModelWatch;

/// The world document's toolbar: scene and create menus, transform tools, the tools menu, camera and
/// physics buttons, undo and redo, play, pause, time scale, build and settings. Authoring controls are
/// disabled in play and in the game view. Main thread.
class EditorToolbar final : public QWidget {
public:
    explicit EditorToolbar(EditorState& editor, QWidget* parent = nullptr);
    ~EditorToolbar() override;

    /// Not playing and the scene view shown.
    bool authoring() const;
    /// Reads the engine's camera speed, then shows the camera popover on it.
    void openCameraPopover();
    QWidget* cameraPopover() const { return m_cameraPopover; }
    QSize sizeHint() const override { return {800, 37}; }
    /// The gap between the transform group's five controls; the row's items are 9 apart.
    static constexpr int kTransformGroupSpacing = 2;

private:
    void refresh();
    QToolButton* menuButton(const char* name, const QString& title, const char* symbol);
    QToolButton* iconButton(const char* name, const char* symbol, const QString& help);

    EditorState& m_editor;
    QToolButton* m_create = nullptr;
    QWidget* m_transform = nullptr;
    std::vector<QToolButton*> m_tools;
    QToolButton* m_space = nullptr;
    QToolButton* m_snap = nullptr;
    QToolButton* m_toolsMenu = nullptr;
    QAction* m_terrainItem = nullptr;
    QAction* m_foliageItem = nullptr;
    QAction* m_hlodItem = nullptr;
    QAction* m_bakeItem = nullptr;
    QToolButton* m_camera = nullptr;
    QToolButton* m_physics = nullptr;
    QToolButton* m_undo = nullptr;
    QToolButton* m_redo = nullptr;
    QToolButton* m_play = nullptr;
    QToolButton* m_pause = nullptr;
    QToolButton* m_timeScale = nullptr;
    QToolButton* m_build = nullptr;
    QPointer<QWidget> m_cameraPopover;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    std::unique_ptr<ModelWatch> m_watch;
};

} // namespace Solvarin
