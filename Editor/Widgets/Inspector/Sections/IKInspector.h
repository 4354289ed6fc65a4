#pragma once

#include "UI/Inspector/Sections/IKInspectorModel.h"
#include "UI/Inspector/Sections/IKTargetAuthoringModel.h"

#include <QFrame>
#include <QWidget>

#include <memory>
#include <string>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace Solvarin {

class EditorState;
class Vector3InputRow;

class SliderRow;

/// The two-bone IK inspector of one entity: "Add IK Constraint" without a constraint, else the chain's
/// bones, the target, its entity and offset, world space and the weight; every edit writes the whole record,
/// and the fields follow the engine's record every 0.8 s while shown. Main thread; the editor outlives it.
class IKInspector final : public QWidget {
public:
    IKInspector(EditorState& editor, std::string entityUUID, QWidget* parent = nullptr);
    ~IKInspector() override;

    IKInspectorModel& model() { return m_model; }
    /// Shows the model's fields; a field being edited keeps its text.
    void refresh();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    IKInspectorModel m_model;
    QPushButton* m_add = nullptr;
    QWidget* m_fields = nullptr;
    QLineEdit* m_root = nullptr;
    QLineEdit* m_mid = nullptr;
    QLineEdit* m_end = nullptr;
    QLineEdit* m_targetEntity = nullptr;
    Vector3InputRow* m_target = nullptr;
    Vector3InputRow* m_offset = nullptr;
    QCheckBox* m_world = nullptr;
    SliderRow* m_weight = nullptr;
};

/// The hand-IK authoring toolbar: stage 2 fits the right-hand pose around the attached weapon, stage 3
/// places the support-hand target; each selects its target for the move gizmo in local space and leaves a
/// status line. Main thread; the editor outlives it.
class IKTargetAuthoringToolbar final : public QFrame {
public:
    IKTargetAuthoringToolbar(EditorState& editor, std::string entityUUID, QWidget* parent = nullptr);

    IKTargetAuthoringModel& model() { return m_model; }

private:
    void showStatus();

    IKTargetAuthoringModel m_model;
    QLabel* m_status = nullptr;
};

/// The inspector's "Hand IK" section: the authoring toolbar, a divider and the IK inspector.
class HandIKSection final : public QWidget {
public:
    HandIKSection(EditorState& editor, const std::string& entityUUID, QWidget* parent = nullptr);
};

} // namespace Solvarin
