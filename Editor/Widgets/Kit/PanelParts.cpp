/*
 * Provides the small building blocks of the editor's panels: functions that make or restyle
 * standard Qt widgets, and widgets that paint themselves. Colours are passed in by the caller or
 * read from the theme while painting. Text colours go through the palette, which is also where the
 * eliding label looks up its pen when it paints.
 */
#include "Widgets/Kit/PanelParts.h"

#include "Widgets/Kit/EditorSymbols.h"
#include "Widgets/Kit/EditorTheme.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QToolButton>

namespace Solvarin::PanelParts {

void setProminent(QPushButton* button, const QColor& tint)
{
    // A style sheet, not the palette: the style lightens a palette's button colour into a pale gradient.
    button->setStyleSheet(QString("QPushButton { background: %1; color: white; border: none; border-radius: 5px;"
                                  " padding: 3px 10px; } QPushButton:pressed { background: %2; }")
            .arg(tint.name(), tint.darker(115).name()));
}

void setTextColor(QWidget* widget, const QColor& color)
{
    // Changes a copy of the widget's palette, so its other roles survive. Three roles are set
    // because labels, buttons and text fields each take their text colour from a different one.
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::ButtonText, color);
    palette.setColor(QPalette::Text, color);
    widget->setPalette(palette);
}

void setSymbol(QToolButton* button, const char* symbol, const QColor& color)
{
    button->setIcon(EditorSymbols::icon(symbol, color, 14));
    // The name and colour are kept as dynamic properties because they cannot be read back from the
    // finished icon.
    button->setProperty("symbol", QString(symbol));
    button->setProperty("symbolColor", color);
}

QToolButton* headerButton(QWidget* parent, const char* name, const QString& help)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setAutoRaise(true);
    button->setToolTip(help);
    button->setFocusPolicy(Qt::NoFocus);
    button->setIconSize(QSize(14, 14));
    return button;
}

QLabel* label(const QString& text, const QFont& font, const QColor& color, QWidget* parent)
{
    auto* item = new QLabel(text, parent);
    item->setFont(font);
    setTextColor(item, color);
    return item;
}

void paintRounded(QPainter& painter, const QRectF& rect, double radius, const QColor& fill, const QColor& outline)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    QPainterPath shape;
    // Half a unit in on each side, so the 1-wide outline lies wholly inside rect instead of
    // straddling its edge.
    shape.addRoundedRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    if (fill.alpha() > 0)
        painter.fillPath(shape, fill);
    painter.strokePath(shape, QPen(outline, 1.0));
    painter.restore();
}

void HeaderBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    QColor fill = EditorTheme::barColor();
    fill.setAlphaF(0.72f);
    painter.fillRect(rect(), fill);
}

Divider::Divider(QWidget* parent)
    : QWidget(parent)
{
    setFixedHeight(1);
}

void Divider::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), EditorTheme::hairline());
}

void InputRow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    EditorTheme::drawSurface(painter, QRectF(rect()), 4, EditorTheme::Surface::Input);
}

QSize ElidedLabel::minimumSizeHint() const
{
    const QMargins m = contentsMargins();
    // Allows the label to shrink to a lone ellipsis; QLabel's own minimum would keep a layout from
    // making it narrower than its text.
    return QSize(fontMetrics().horizontalAdvance(QStringLiteral("\u2026")) + m.left() + m.right(),
        QLabel::minimumSizeHint().height());
}

void ElidedLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(palette().color(foregroundRole()));
    const QRect area = contentsRect();
    // The text is shortened at each paint for the current width, while text() keeps the full
    // string, so widening the label brings the rest back.
    painter.drawText(area, int(alignment()), fontMetrics().elidedText(text(), Qt::ElideRight, area.width()));
}

ElidedLabel* elidedLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent)
{
    auto* item = new ElidedLabel(text, parent);
    item->setFont(font);
    setTextColor(item, color);
    return item;
}

} // namespace Solvarin::PanelParts
