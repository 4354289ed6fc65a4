#pragma once

#include <QColor>
#include <QFont>
#include <QLinearGradient>
#include <QPalette>
#include <QRectF>

class QPainter;

namespace Solvarin {

/// The editor's shared typography and surface colours. Main thread; the fonts are made once on first use.
class EditorTheme {
public:
    EditorTheme() = delete;

    static const QFont& fontHero();
    static const QFont& fontBody();
    static const QFont& fontBodyMedium();
    static const QFont& fontCaption();
    /// The system fixed font at 10.5 points.
    static const QFont& fontMono();

    /// Dark values while true; the main window keeps it true.
    static bool isDark;

    /// Two-stop top-to-bottom gradients of one colour, built anew for the current `isDark` at `rect`.
    static QLinearGradient panelGradient(const QRectF& rect);
    static QLinearGradient sectionGradient(const QRectF& rect);
    static QLinearGradient inputGradient(const QRectF& rect);
    static QColor appBackdrop();
    /// The dark colour scheme the editor's windows are forced into: the main window and the popups that
    /// do not take their parent's palette.
    static QPalette windowPalette();
    static QColor accent();
    /// The hairline of the surfaces: white 0.075 (dark) or black 0.08 (light).
    static QColor hairline();
    /// Text on the panels: white 0.9 and white 0.56 (dark).
    static QColor primaryText();
    static QColor secondaryText();
    /// The fill under a hovered row.
    static QColor hoverFill();
    /// Panel header bars; drawn at 72 % opacity.
    static QColor barColor();

    /// The toolkit's standard colours of these names, as the dark appearance draws them.
    enum class NamedColor { Red, Orange, Yellow, Green, Teal, Mint, Cyan, Blue, Indigo, Purple, Pink, Gray };
    static QColor namedColor(NamedColor color);

    enum class Surface { Panel, Section, Input };
    /// A surface behind `rect`: the gradient, a 1-point rounded hairline of `cornerRadius` and, for what the
    /// caller draws next, a clip to that rounded rectangle.
    static void drawSurface(QPainter& painter, const QRectF& rect, double cornerRadius, Surface surface);
};

} // namespace Solvarin
