/*
 * Builds a placeholder page once, in the constructor: a large symbol, a heading and a wrapped
 * message, stacked and centred in the space available.
 */
#include "Widgets/WorkbenchEmptyState.h"

#include "Widgets/EditorSymbols.h"
#include "Widgets/EditorTheme.h"

#include <QLabel>
#include <QVBoxLayout>

namespace Solvarin {

WorkbenchEmptyState::WorkbenchEmptyState(const QString& icon, const QString& title, const QString& message, QWidget* parent)
    : QWidget(parent)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(32, 32, 32, 32);
    column->setSpacing(12);
    // This stretch and the equal one at the end share the spare height, which keeps the block in
    // the vertical middle.
    column->addStretch(1);

    auto* symbol = new QLabel(EditorSymbols::glyph(icon.toStdString()), this);
    symbol->setObjectName("icon");
    // Each font starts from the widget's own, so the family carries over and just size and weight
    // change.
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
    // The fixed width gives word wrap a line length to break at, so long messages grow downwards.
    text->setFixedWidth(400);
    text->setAlignment(Qt::AlignHCenter);
    QPalette secondary = text->palette();
    secondary.setColor(QPalette::WindowText,
        EditorTheme::isDark ? QColor::fromRgbF(1, 1, 1, 0.56f) : QColor::fromRgbF(0, 0, 0, 0.55f));
    text->setPalette(secondary);

    for (QLabel* label : {symbol, heading, text})
        column->addWidget(label, 0, Qt::AlignHCenter);
    column->addStretch(1);
}

} // namespace Solvarin
