/*
 * Shows one section of capture settings as a description above a column of editable property
 * fields. Showing the widget refreshes the model, whose change callback runs `sync` to match the
 * fields to the model's rows. Edits go the other way, from a field's save callback into the model
 * under that field's key.
 */
#include "Widgets/Inspector/Sections/LightingCaptureInspector.h"

#include "UI/State/EditorState.h"
#include "Widgets/Kit/EditorTheme.h"
#include "Widgets/Inspector/NativePropertyField.h"
#include "Widgets/Project/ProjectScreenStyle.h"

#include <QLabel>
#include <QShowEvent>
#include <QVBoxLayout>

namespace Solvarin {

using namespace ProjectScreenStyle;

LightingCaptureInspector::LightingCaptureInspector(EditorState& editor, std::string section, QWidget* parent)
    : QWidget(parent), m_model(editor.bridge(), editor.scheduler(), std::move(section))
{
    setObjectName(QString::fromStdString("lightingCapture:" + m_model.section()));
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(8);
    QLabel* description = label(QString::fromStdString(m_model.description()), EditorTheme::fontCaption().pointSizeF(),
        QFont::Normal, EditorTheme::secondaryText(), this);
    description->setObjectName("description");
    description->setWordWrap(true);
    m_column->addWidget(description);
    m_model.onChange = [this] { sync(); };
}

void LightingCaptureInspector::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system, such as restoring a minimised window,
    // and cause no new read.
    if (!event->spontaneous())
        m_model.refresh();
}

LightingCaptureInspector::~LightingCaptureInspector()
{
    // The model is a member and outlives this body, so clearing the callback keeps it from calling
    // `sync` on a partly destroyed widget.
    m_model.onChange = nullptr;
}

void LightingCaptureInspector::sync()
{
    std::vector<std::string> keys;
    std::map<std::string, std::string> stored;
    for (const auto& [key, json] : m_model.rows()) {
        keys.push_back(key);
        stored[key] = json;
    }
    // Index 1 keeps the description at 0 in place. `stored` is a local captured by reference, so
    // the factory must not outlive this call; `save` copies `key` because the field may use it
    // later.
    reconcileRows<NativePropertyField>(m_column, 1, m_fields, keys, [this, &stored](const std::string& key) {
        auto save = [this, key](const std::string& text, NativePropertyFieldModel::Done done) {
            m_model.save(key, text, std::move(done));
        };
        return new NativePropertyField(key, stored[key], save, this);
    });
    for (auto& [key, field] : m_fields)
        field->setJson(stored[key]);
}

} // namespace Solvarin
