/*
 * Offers a button that builds one HLOD proxy from the uuids handed in at construction, and a
 * selectable text line that reports on the last build. A click runs the model's build first and
 * only then reads its line and proxy UUID, so the widget keeps no result of its own.
 */
#include "Widgets/Inspector/Sections/HLODInspectorSection.h"

#include "UI/State/EditorState.h"
#include "Widgets/Kit/EditorTheme.h"
#include "Widgets/Project/ProjectScreenStyle.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace Solvarin {

using namespace ProjectScreenStyle;

HLODInspectorSection::HLODInspectorSection(EditorState& editor, std::vector<std::string> uuids, QWidget* parent)
    : QWidget(parent), m_model(editor.bridge(), std::move(uuids))
{
    setObjectName("hlodSection");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto* build = new QPushButton("Build HLOD From Selection", this);
    build->setObjectName("buildHLOD");
    QFont font = build->font();
    font.setPointSizeF(11);
    font.setWeight(QFont::DemiBold);
    build->setFont(font);
    column->addWidget(build, 0, Qt::AlignLeft);
    m_line = label(QString(), 10, QFont::Normal, EditorTheme::secondaryText(), this);
    m_line->setObjectName("proxyLine");
    m_line->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_line->hide();
    column->addWidget(m_line);
    connect(build, &QPushButton::clicked, this, [this] {
        m_model.build();
        m_line->setText(QString::fromStdString(m_model.line()));
        // Visibility follows the proxy UUID and not the text: while the model holds no UUID the
        // label stays hidden, even though its text was just set.
        m_line->setVisible(!m_model.lastProxyUUID().empty());
    });
}

} // namespace Solvarin
