/*
 * Supplies the fonts, colours and surface painting that the editor's widgets share. Most colours
 * are chosen at the moment of the call from one static flag, while fonts are built once and handed
 * out by reference. Surfaces go through gradients whose two stops are equal, so they look flat but
 * still fit code that expects a gradient. The window palette and the surface drawing are put
 * together from these same colour functions.
 */
#include "Widgets/Kit/EditorTheme.h"

#include "Widgets/Kit/WidgetHelpers.h"

#include <QFontDatabase>
#include <QPainter>
#include <QPainterPath>

namespace Solvarin {

using WidgetHelpers::rgb;

// Read at each call, so a new value reaches painted surfaces at their next repaint. Palettes and
// icons built earlier keep the colours they were made with, and nothing here asks for a repaint.
bool EditorTheme::isDark = true;

namespace {

QFont systemFont(double points, QFont::Weight weight)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPointSizeF(points);
    font.setWeight(weight);
    return font;
}

QLinearGradient flat(const QRectF& rect, const QColor& color)
{
    // The axis runs down the middle of rect from top to bottom. With equal stops it has no visible
    // effect; it would matter as soon as the two colours differed.
    QLinearGradient gradient(QPointF(rect.center().x(), rect.top()), QPointF(rect.center().x(), rect.bottom()));
    gradient.setColorAt(0.0, color);
    gradient.setColorAt(1.0, color);
    return gradient;
}

} // namespace

// Function-local statics: initialised once, thread-safely, on first use.
const QFont& EditorTheme::fontHero() { static const QFont f = systemFont(18, QFont::Bold); return f; }
const QFont& EditorTheme::fontBody() { static const QFont f = systemFont(11, QFont::Normal); return f; }
const QFont& EditorTheme::fontBodyMedium() { static const QFont f = systemFont(11, QFont::Medium); return f; }
const QFont& EditorTheme::fontCaption() { static const QFont f = systemFont(10, QFont::Normal); return f; }
const QFont& EditorTheme::fontMono()
{
    // Built apart from systemFont() because it starts from the platform's fixed-width font, not
    // the general one.
    static const QFont f = [] {
        QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        font.setPointSizeF(10.5);
        font.setWeight(QFont::Normal);
        return font;
    }();
    return f;
}

QLinearGradient EditorTheme::panelGradient(const QRectF& rect)
{
    return flat(rect, isDark ? rgb(0.09, 0.10, 0.12) : rgb(0.97, 0.98, 0.99));
}

QLinearGradient EditorTheme::sectionGradient(const QRectF& rect)
{
    return flat(rect, isDark ? rgb(0.125, 0.138, 0.165) : rgb(0.90, 0.92, 0.96));
}

QLinearGradient EditorTheme::inputGradient(const QRectF& rect)
{
    return flat(rect, isDark ? rgb(0.105, 0.115, 0.138) : rgb(0.93, 0.95, 0.98));
}

QColor EditorTheme::appBackdrop()
{
    return isDark ? rgb(0.035, 0.039, 0.048) : rgb(0.86, 0.89, 0.95);
}

QPalette EditorTheme::windowPalette()
{
    QPalette p;
    // The window colour and the highlight below come from functions that follow isDark; the
    // literal values are dark ones whatever the flag says.
    p.setColor(QPalette::Window, appBackdrop());
    p.setColor(QPalette::WindowText, rgb(1, 1, 1, 0.9));
    p.setColor(QPalette::Base, rgb(0.07, 0.078, 0.094));
    p.setColor(QPalette::AlternateBase, rgb(0.09, 0.10, 0.12));
    p.setColor(QPalette::Text, rgb(1, 1, 1, 0.9));
    p.setColor(QPalette::PlaceholderText, rgb(1, 1, 1, 0.35));
    p.setColor(QPalette::Button, rgb(0.125, 0.138, 0.165));
    p.setColor(QPalette::ButtonText, rgb(1, 1, 1, 0.85));
    p.setColor(QPalette::BrightText, Qt::white);
    p.setColor(QPalette::Highlight, accent());
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::ToolTipBase, rgb(0.115, 0.126, 0.15));
    p.setColor(QPalette::ToolTipText, rgb(1, 1, 1, 0.9));
    // Setting a role without a group writes it for all groups, so these dimmer disabled colours
    // must come after the general ones or they would be overwritten.
    p.setColor(QPalette::Disabled, QPalette::WindowText, rgb(1, 1, 1, 0.35));
    p.setColor(QPalette::Disabled, QPalette::ButtonText, rgb(1, 1, 1, 0.35));
    p.setColor(QPalette::Disabled, QPalette::Text, rgb(1, 1, 1, 0.35));
    return p;
}

QColor EditorTheme::accent()
{
    return isDark ? rgb(0.27, 0.62, 0.98) : rgb(0.14, 0.39, 0.66);
}

QColor EditorTheme::hairline()
{
    return isDark ? rgb(1, 1, 1, 0.075) : rgb(0, 0, 0, 0.08);
}

QColor EditorTheme::primaryText()
{
    return isDark ? rgb(1, 1, 1, 0.9) : rgb(0, 0, 0, 0.85);
}

QColor EditorTheme::secondaryText()
{
    return isDark ? rgb(1, 1, 1, 0.56) : rgb(0, 0, 0, 0.55);
}

QColor EditorTheme::hoverFill()
{
    return isDark ? rgb(0.155, 0.173, 0.207) : rgb(0.84, 0.87, 0.92);
}

QColor EditorTheme::barColor()
{
    return isDark ? rgb(0.115, 0.126, 0.15) : rgb(0.93, 0.94, 0.96);
}

QColor EditorTheme::namedColor(NamedColor color)
{
    // These colours do not depend on isDark. The switch has no default, which lets a compiler warn
    // when an enumerator is added without a case.
    switch (color) {
    case NamedColor::Red: return QColor(255, 69, 58);
    case NamedColor::Orange: return QColor(255, 159, 10);
    case NamedColor::Yellow: return QColor(255, 214, 10);
    case NamedColor::Green: return QColor(48, 209, 88);
    case NamedColor::Teal: return QColor(64, 200, 224);
    case NamedColor::Mint: return QColor(102, 212, 207);
    case NamedColor::Cyan: return QColor(100, 210, 255);
    case NamedColor::Blue: return QColor(10, 132, 255);
    case NamedColor::Indigo: return QColor(94, 92, 230);
    case NamedColor::Purple: return QColor(191, 90, 242);
    case NamedColor::Pink: return QColor(255, 55, 95);
    case NamedColor::Gray: return QColor(152, 152, 157);
    }
    // Reached only by a value outside the enumeration, which gets the same gray as Gray.
    return QColor(152, 152, 157);
}

void EditorTheme::drawSurface(QPainter& painter, const QRectF& rect, double cornerRadius, Surface surface)
{
    const QLinearGradient gradient = surface == Surface::Panel ? panelGradient(rect)
        : surface == Surface::Section                          ? sectionGradient(rect)
                                                               : inputGradient(rect);
    QPainterPath outline;
    outline.addRoundedRect(rect, cornerRadius, cornerRadius);
    painter.setRenderHint(QPainter::Antialiasing, true);
    // Replaces any clip the painter already had and stays set on return, as do the pen, the empty
    // brush and antialiasing. A caller that needs its earlier state back must save and restore the
    // painter around the call.
    painter.setClipPath(outline);
    painter.fillRect(rect, gradient);
    QPen pen(hairline(), 1.0, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    pen.setMiterLimit(10.0);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // The stroke is centred on the very path used as the clip, so only its inner half shows.
    painter.drawPath(outline);
}

} // namespace Solvarin
