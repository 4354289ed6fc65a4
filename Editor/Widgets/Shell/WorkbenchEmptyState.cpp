/*
 * Builds a placeholder once, in the constructor, from an icon name, a title and a message. The
 * style decides between a short row made by buildCompact() and a centred column made by the
 * constructor itself. No member keeps the labels, so a different text needs a new widget, and
 * fonts and colours are those in force at construction.
 */
#include "Widgets/Shell/WorkbenchEmptyState.h"

#include "Widgets/Kit/EditorSymbols.h"
#include "Widgets/Kit/EditorTheme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace Solvarin {

namespace {

QColor messageColor()
{
    return EditorTheme::isDark ? QColor::fromRgbF(1, 1, 1, 0.56f) : QColor::fromRgbF(0, 0, 0, 0.55f);
}

// Changes WindowText, the role QLabel draws plain text with, on a copy of the label's palette, so
// the other roles stay as they were.
QLabel* tinted(const QString& text, const char* name, const QFont& font, const QColor& color, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    return label;
}

// Installs a layout on self, which therefore must not have one yet.
void buildCompact(QWidget* self, const QString& icon, const QString& title, const QString& message)
{
    auto* row = new QHBoxLayout(self);
    row->setContentsMargins(10, 8, 10, 8);
    row->setSpacing(7);
    row->addWidget(tinted(EditorSymbols::glyph(icon.toStdString()), "icon", EditorTheme::fontBody(), EditorTheme::accent(), self),
        0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    QFont semibold = EditorTheme::fontBody();
    semibold.setWeight(QFont::DemiBold);
    texts->addWidget(tinted(title, "title", semibold, EditorTheme::primaryText(), self));
    // An empty message gets no label, so no gap is left under the title.
    if (!message.isEmpty()) {
        QLabel* text = tinted(message, "message", EditorTheme::fontCaption(), messageColor(), self);
        text->setWordWrap(true);
        texts->addWidget(text);
    }
    row->addLayout(texts, 1);
}

} // namespace

WorkbenchEmptyState::WorkbenchEmptyState(const QString& icon, const QString& title, const QString& message, QWidget* parent,
    Style style)
    : QWidget(parent)
{
    if (style == Style::Compact) {
        buildCompact(this, icon, title, message);
        // The return matters: the widget already has its row layout, and Qt refuses a second one.
        return;
    }
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(32, 32, 32, 32);
    column->setSpacing(12);
    column->addStretch(1);

    auto* symbol = new QLabel(EditorSymbols::glyph(icon.toStdString()), this);
    symbol->setObjectName("icon");
    QFont symbolFont = font();
    symbolFont.setPointSizeF(38);
    symbolFont.setWeight(QFont::Light);
    symbol->setFont(symbolFont);
    QPalette accent = symbol->palette();
    accent.setColor(QPalette::WindowText, EditorTheme::accent());
    symbol->setPalette(accent);

    auto* heading = new QLabel(title, this);
    heading->setObjectName("title");
    QFont titleFont = font();
    titleFont.setPointSizeF(18);
    titleFont.setWeight(QFont::DemiBold);
    heading->setFont(titleFont);

    auto* text = new QLabel(message, this);
    text->setObjectName("message");
    QFont messageFont = font();
    messageFont.setPointSizeF(12);
    text->setFont(messageFont);
    text->setWordWrap(true);
    // The fixed width gives the wrapped text a known line length; the column centres the label,
    // and the alignment below centres the lines inside it.
    text->setFixedWidth(400);
    text->setAlignment(Qt::AlignHCenter);
    QPalette secondary = text->palette();
    secondary.setColor(QPalette::WindowText, messageColor());
    text->setPalette(secondary);

    for (QLabel* label : {symbol, heading, text})
        column->addWidget(label, 0, Qt::AlignHCenter);
    column->addStretch(1);
}

} // namespace Solvarin
