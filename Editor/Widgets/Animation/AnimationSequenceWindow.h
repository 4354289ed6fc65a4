#pragma once

#include "UI/Animation/AnimationSequenceWindowModel.h"
#include "Views/MetalView.h"

#include <QWidget>

#include <memory>

class QCheckBox;
class QLabel;
class QPushButton;
class QSlider;
class QStackedLayout;
class QVBoxLayout;

namespace Solvarin {

class EditorState;
class EventTimelineView;
class MetalDisplayView;

/// The Clips page: the target's clips on the left; on the right the selected clip's title, the engine's
/// preview picture with its transport controls, the event strip, "Add Event..." and "Save Events" and the
/// event rows. The host keeps it alive while other pages show and says whether it is visible. Main thread.
class AnimationSequenceWindow final : public QWidget {
public:
    /// `hooks` reach the sounds and their lengths (tests record them); empty ones go to the bridge.
    AnimationSequenceWindow(EditorState& editor, bool visible, QWidget* parent = nullptr,
        AnimationSequenceWindowModel::Hooks hooks = {});
    ~AnimationSequenceWindow() override;
    AnimationSequenceWindowModel& model() { return *m_model; }
    /// Whether the host shows the page (the Clips page of the active animation document).
    void setPageVisible(bool visible);

private:
    void rebuild();
    void rebuildClipList();
    void rebuildEventRows();
    void refreshPreview();
    void runAddDialog();
    void runEditDialog(size_t index);

    EditorState& m_editor;
    std::unique_ptr<AnimationSequenceWindowModel> m_model;
    std::unique_ptr<MetalView::Coordinator> m_coordinator;
    QStackedLayout* m_stack = nullptr;
    QWidget* m_empty = nullptr;
    QWidget* m_editorRow = nullptr;
    QVBoxLayout* m_clipColumn = nullptr;
    QWidget* m_clipRows = nullptr;
    QLabel* m_clipTitle = nullptr;
    MetalDisplayView* m_preview = nullptr;
    QPushButton* m_play = nullptr;
    QCheckBox* m_loop = nullptr;
    QSlider* m_speed = nullptr;
    QLabel* m_speedText = nullptr;
    QSlider* m_time = nullptr;
    QLabel* m_timeText = nullptr;
    EventTimelineView* m_strip = nullptr;
    QVBoxLayout* m_eventColumn = nullptr;
    QWidget* m_eventRows = nullptr;
};

} // namespace Solvarin
