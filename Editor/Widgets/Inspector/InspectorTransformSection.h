#pragma once

#include "UI/Inspector/InspectorTransformModel.h"

#include <QWidget>

#include <memory>
#include <optional>
#include <set>
#include <string>

namespace Solvarin {

class EditorState;
class VectorFieldRow;

/// The transform section's content: Position, Rotation and Scale rows over an `InspectorTransformModel`
/// that polls while the content is shown. Main thread.
class InspectorTransformSection final : public QWidget {
public:
    InspectorTransformSection(EditorState& editor, std::set<std::string> selectedUUIDs,
        std::optional<std::string> primaryUUID, QWidget* parent = nullptr);
    ~InspectorTransformSection() override;

    InspectorTransformModel& model() { return *m_model; }
    VectorFieldRow* row(InspectorTransformKind kind) const { return m_rows[size_t(kind)]; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    std::unique_ptr<InspectorTransformModel> m_model;
    VectorFieldRow* m_rows[3] = {};
};

} // namespace Solvarin
