/*
 * Draws a card whose content exists only while the card is open. The constructor builds the header
 * row and a divider, fills the labels from the entry, then applies the entry's starting state, so
 * a card that starts open calls its body maker before the constructor returns. Header clicks go
 * through setExpanded, which makes or deletes the body. The body pointer is itself the state, so
 * no separate flag has to be kept in step.
 */
#include "Widgets/Inspector/ComponentSection.h"

#include "Widgets/Kit/EditorSymbols.h"
#include "Widgets/Kit/EditorTheme.h"
#include "Widgets/Inspector/InspectorFields.h"
#include "Widgets/Kit/PanelParts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

namespace Solvarin {

using namespace PanelParts;

ComponentSection::ComponentSection(const InspectorSectionEntry& entry, MakeBody makeBody, QWidget* parent)
    : QWidget(parent)
    , m_makeBody(std::move(makeBody))
{
    setObjectName(QString::fromStdString("section:" + entry.id));
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(0);

    m_header = new QToolButton(this);
    m_header->setObjectName("sectionHeader");
    m_header->setAutoRaise(true);
    m_header->setFocusPolicy(Qt::NoFocus);
    m_header->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_header->setStyleSheet("QToolButton { border: none; background: transparent; }");
    auto* row = new QHBoxLayout(m_header);
    row->setContentsMargins(10, 7, 10, 7);
    row->setSpacing(7);
    m_icon = new QLabel(m_header);
    m_icon->setFixedWidth(18);
    m_icon->setAlignment(Qt::AlignCenter);
    row->addWidget(m_icon);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    QFont semibold = EditorTheme::fontBody();
    semibold.setWeight(QFont::DemiBold);
    m_title = elidedLabel(QString(), semibold, EditorTheme::primaryText(), m_header);
    m_subtitle = elidedLabel(QString(), EditorTheme::fontCaption(), EditorTheme::secondaryText(), m_header);
    texts->addWidget(m_title);
    texts->addWidget(m_subtitle);
    row->addLayout(texts, 1);
    QFont small = EditorTheme::fontCaption();
    small.setPointSizeF(9);
    small.setWeight(QFont::DemiBold);
    m_badge = new QLabel(m_header);
    m_badge->setObjectName("badge");
    m_badge->setFont(small);
    row->addWidget(m_badge);
    m_chevron = label(QString(), EditorTheme::fontBody(), EditorTheme::secondaryText(), m_header);
    row->addWidget(m_chevron);
    // The labels cover the button, so they let the mouse through and a click on them counts as a
    // click on the header.
    for (QLabel* part : {m_icon, m_title, m_subtitle, m_badge, m_chevron})
        part->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Long texts end in an ellipsis at the column's edge rather than widening the inspector.
    for (QLabel* text : {m_title, m_subtitle})
        text->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // A tool button's size hint covers its own icon and text, not a layout placed on it, so the
    // row's height is handed over as a minimum.
    m_header->setMinimumHeight(row->sizeHint().height());
    m_column->addWidget(m_header);
    m_divider = new Divider(this);
    m_divider->hide();
    m_column->addWidget(m_divider);
    connect(m_header, &QToolButton::clicked, this, [this] { setExpanded(!isExpanded()); });

    // The body is appended to the column, so this runs after the header and divider are in it.
    setEntry(entry);
    setExpanded(entry.startsExpanded);
}

void ComponentSection::setEntry(const InspectorSectionEntry& entry)
{
    m_entry = entry;
    const QColor accent = inspectorTintColor(entry.accent);
    m_icon->setText(EditorSymbols::glyph(entry.icon));
    setTextColor(m_icon, accent);
    m_title->setText(QString::fromStdString(entry.title));
    m_subtitle->setText(QString::fromStdString(entry.subtitle));
    m_subtitle->setVisible(!entry.subtitle.empty());
    m_badge->setVisible(entry.badge.has_value());
    // HexArgb keeps the alpha in the style sheet; a plain colour name would make the faint fill
    // opaque.
    if (entry.badge) {
        QColor fill = accent;
        fill.setAlphaF(0.12f);
        m_badge->setText(QString::fromStdString(*entry.badge).toUpper());
        m_badge->setStyleSheet(QString("QLabel { color: %1; background: %2; border-radius: 4px; padding: 2px 6px; }")
                                   .arg(accent.name(QColor::HexArgb), fill.name(QColor::HexArgb)));
    }
}

// Asks the entry, because the hidden label keeps its last text when a new entry has no badge.
QString ComponentSection::badgeText() const { return m_entry.badge ? m_badge->text() : QString(); }

void ComponentSection::setExpanded(bool expanded)
{
    // The first call only sets the chevron when the card starts collapsed.
    if (expanded == isExpanded() && !m_chevron->text().isEmpty())
        return;
    if (expanded) {
        // Without a maker an empty widget stands in, since a null body would read as collapsed.
        m_body = m_makeBody ? m_makeBody(this) : new QWidget(this);
        m_body->setObjectName("sectionBody");
        m_column->addWidget(m_body);
        // A child made after its parent is on screen starts hidden.
        m_body->show();
    } else if (m_body) {
        // Deleting the body also takes it out of the column.
        delete m_body;
        m_body = nullptr;
    }
    m_divider->setVisible(expanded);
    m_chevron->setText(EditorSymbols::glyph(expanded ? "chevron.down" : "chevron.right"));
}

void ComponentSection::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    EditorTheme::drawSurface(painter, QRectF(rect()), 4.0, EditorTheme::Surface::Section);
}

} // namespace Solvarin
