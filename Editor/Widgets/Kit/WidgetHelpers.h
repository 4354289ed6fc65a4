#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QString>
#include <QWidget>

#include <string_view>

namespace Solvarin::WidgetHelpers {

/// UTF-8 text as a QString.
inline QString qt(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

/// A title as written on a menu item, an action or a button: the toolkit reads a lone "&" as the mark of
/// the next letter's shortcut ("Lighting & Capture Settings" would show as "Lighting  Capture Settings"),
/// so each one is doubled.
inline QString literalTitle(QString title)
{
    return title.replace(QLatin1Char('&'), QLatin1String("&&"));
}

/// An sRGB colour from 0–1 components, opaque unless an alpha is given.
inline QColor rgb(double r, double g, double b, double a = 1.0)
{
    return QColor::fromRgbF(float(r), float(g), float(b), float(a));
}

/// The application's default font at `size` points and `weight`.
inline QFont defaultFont(double size, QFont::Weight weight = QFont::Normal)
{
    QFont font;
    font.setPointSizeF(size);
    font.setWeight(weight);
    return font;
}

/// Sets the colour a label (window text) or a button (button text) draws its text in.
inline void setWindowAndButtonTextColor(QWidget* widget, const QColor& color)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::ButtonText, color);
    widget->setPalette(palette);
}

} // namespace Solvarin::WidgetHelpers
