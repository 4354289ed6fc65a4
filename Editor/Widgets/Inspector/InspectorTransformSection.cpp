/*
 * Shows position, rotation and scale as three rows that hold no values of their own: each reads
 * from and writes to one shared model through a pair of callbacks. A change reported by the model
 * refreshes all three rows, and the widget's show and hide events tell the model whether it is on
 * screen.
 */
#include "Widgets/Inspector/InspectorTransformSection.h"

#include "UI/State/EditorState.h"
#include "Widgets/Inspector/InspectorFields.h"

#include <QVBoxLayout>

namespace Solvarin {

InspectorTransformSection::InspectorTransformSection(EditorState& editor, std::set<std::string> selectedUUIDs,
    std::optional<std::string> primaryUUID, QWidget* parent)
    : QWidget(parent)
    , m_model(std::make_unique<InspectorTransformModel>(
          editor.bridge(), editor.scheduler(), std::move(selectedUUIDs), std::move(primaryUUID)))
{
    setObjectName("transformInspector");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(12);
    const std::pair<const char*, InspectorTransformKind> rows[] = {{"Position", InspectorTransformKind::Position},
        {"Rotation", InspectorTransformKind::Rotation}, {"Scale", InspectorTransformKind::Scale}};
    for (const auto& [label, kind] : rows) {
        auto* row = new VectorFieldRow(label, kind,
            [this, kind = kind]() -> const std::vector<float>& { return m_model->values(kind); },
            [this, kind = kind](int index, float value) { m_model->edit(kind, index, value); }, this);
        // The kind's numeric value is the index, so the three kinds must stay within 0 to 2.
        m_rows[size_t(kind)] = row;
        column->addWidget(row);
    }
    m_model->onChanged = [this] {
        for (VectorFieldRow* row : m_rows)
            row->refresh();
    };
}

// The model is destroyed before the QWidget base deletes the child rows, so the callback is
// cleared first to keep a late change from reaching them.
InspectorTransformSection::~InspectorTransformSection() { m_model->onChanged = nullptr; }

void InspectorTransformSection::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    m_model->setShown(true);
}

void InspectorTransformSection::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    m_model->setShown(false);
}

} // namespace Solvarin
