#pragma once

#include "Widgets/Inspector/Sections/EffectInspectors.h"
#include "UI/State/EditorRecords.h"

#include <QPointer>

#include <functional>
#include <memory>
#include <string>

class QLabel;

namespace Solvarin {

class SliderRow;
class EditorState;
class AnimationInspectorModel;
class IKInspector;

/// The "Animation" section: clip sources, the clip or state choice, the document buttons, playback,
/// root motion, parameters and the clip's notify events, over `AnimationInspectorModel`. Reads when shown
/// and once a second while shown; a rebuild waits while one of its text fields has the focus. Main thread.
class AnimationInspector final : public EffectInspectorView {
public:
    AnimationInspector(EditorState& editor, const std::string& entityUUID,
        std::function<void(AnimationEditorPage)> openTool, QWidget* parent = nullptr);
    ~AnimationInspector() override;
    AnimationInspectorModel& model() { return *m_model; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void build(QWidget* content, QVBoxLayout* column) override;

private:
    void buildClipSources(QWidget* content, QVBoxLayout* column);
    void buildEvents(QWidget* content, QVBoxLayout* column);
    void modelChanged();
    QString timeText() const;
    /// The playback time into the Time row and its read-out, without a rebuild.
    void showTime();

    std::unique_ptr<AnimationInspectorModel> m_model;
    /// The state the column was last built for.
    std::string m_shown;
    QPointer<SliderRow> m_timeRow;
    QPointer<QLabel> m_timeText;
    EditorState& m_editor;
    std::string m_entityUUID;
    /// The embedded IK editor keeps its own reads and fields, so each rebuild moves the same one along.
    QPointer<IKInspector> m_ik;
};

} // namespace Solvarin
