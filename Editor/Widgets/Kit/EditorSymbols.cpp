/*
 * Turns symbol names into text glyphs or small icons through one constant table. An icon is
 * painted into a transparent pixmap with twice the requested pixels per side, normally by centring
 * the table's glyph in it. One name is caught before the lookup and gets a page drawn with lines
 * instead. Nothing is cached, so each icon request paints a new pixmap, and a name the table lacks
 * still yields a visible dot.
 */
#include "Widgets/Kit/EditorSymbols.h"

#include <QFont>
#include <QPainter>
#include <QPixmap>

#include <algorithm>
#include <array>
#include <utility>

namespace Solvarin {

namespace {

// Glyphs the fonts of a plain Debian desktop draw (DejaVu covers all of them).
constexpr std::pair<std::string_view, const char*> kSymbols[] = {
    {"cube.transparent", "\u25A3"},
    {"curlybraces", "{}"},
    {"flask", "\u2697"},
    {"figure.walk", "\u25B7"},
    {"chevron.down", "\u25BE"},
    {"chevron.right", "\u25B8"},
    {"chevron.up", "\u25B4"},
    {"video.fill", "\u25C9"},
    {"lightbulb", "\u263C"},
    {"lightbulb.fill", "\u263C"},
    {"cube.fill", "\u25A0"},
    {"trash", "\u232B"},
    {"plus", "+"},
    {"tray.and.arrow.up", "\u21EA"},
    {"hammer", "\u2692"},
    {"hammer.fill", "\u2692"},
    {"slider.horizontal.3", "\u2630"},
    {"magnifyingglass", "\u2315"},
    {"moon.stars.fill", "\u263E"},
    {"square.grid.2x2", "\u2637"},
    {"folder.badge.gearshape", "\u2699"},
    {"folder", "\u25A4"},
    {"folder.fill", "\u25A4"},
    {"doc.badge.plus", "\u271A"},
    {"doc.badge.ellipsis", "\u2026"},
    {"square.and.arrow.down", "\u21E9"},
    {"play.fill", "\u25B6"},
    {"stop.fill", "\u25A0"},
    {"plus.square.on.square", "\u229E"},
    {"arrow.up.and.down.and.arrow.left.and.right", "\u2725"},
    {"rotate.3d", "\u21BB"},
    {"arrow.up.left.and.arrow.down.right", "\u2922"},
    {"globe", "\u25CE"},
    {"list.bullet.indent", "\u2261"},
    {"sidebar.right", "\u25E8"},
    {"terminal.fill", "\u2328"},
    {"terminal", "\u2328"},
    {"sun.max.fill", "\u2600"},
    {"exclamationmark.triangle.fill", "\u26A0"},
    {"xmark.circle", "\u2297"},
    {"xmark.circle.fill", "\u2297"},
    {"list.bullet", "\u2261"},
    {"rectangle.grid.2x2", "\u229E"},
    {"tray", "\u25AD"},
    {"eye", "\u2299"},
    {"photo.fill", "\u25A8"},
    {"sparkles", "\u2734"},
    {"speaker.wave.2.fill", "\u266B"},
    {"waveform", "\u223F"},
    {"paintpalette.fill", "\u25D0"},
    {"film", "\u25A6"},
    {"flame.fill", "\u2668"},
    // Project hub and new-project sheet.
    {"gamecontroller", "\u2295"},
    {"target", "\u25CE"},
    {"arrow.up.right", "\u2197"},
    {"arrow.left", "\u2190"},
    {"arrow.clockwise", "\u21BB"},
    {"circle", "\u25CB"},
    {"checkmark.circle.fill", "\u25C9"},
    {"square.grid.2x2.fill", "\u25A6"},
    {"doc.text", "\u25AF"},
    {"square.stack.3d.up", "\u2752"},
    {"square.grid.3x3", "\u25A6"},
    {"wrench.and.screwdriver", "\u2692"},
    {"video", "\u25C9"},
    {"arrow.uturn.backward", "\u21B6"},
    {"arrow.uturn.forward", "\u21B7"},
    {"pause.fill", "\u2016"},
    {"shippingbox", "\u25A7"},
    {"gearshape", "\u2699"},
    {"play.tv", "\u25BA"},
    {"rectangle.inset.filled", "\u25A2"},
    {"waveform.path.ecg", "\u223F"},
    {"info.circle.fill", "\u2139"},
    {"leaf.fill", "\u2618"},
    {"move.3d", "\u2725"},
    {"atom", "\u269B"},
    {"function", "\u0192"},
    {"hand.raised.fill", "\u261C"},
    {"hand.point.up.left.fill", "\u261D"},
    {"square.on.square", "\u2750"},
    {"rectangle.3.group", "\u25A5"},
    {"cursorarrow.rays", "\u27A4"},
    {"doc.on.doc", "\u2751"},
    {"plus.circle.fill", "\u2295"},
    {"square.stack.3d.up.fill", "\u2752"},
    {"circle.hexagongrid.fill", "\u25C8"},
    {"square.dashed", "\u2B1A"},
    {"heart.text.square.fill", "\u2665"},
    {"door.left.hand.open", "\u25AE"},
    {"shippingbox.fill", "\u25A7"},
    {"hand.tap.fill", "\u261D"},
    {"figure.stand", "\u263B"},
    {"scope", "\u25CE"},
    {"figure.run", "\u00BB"},
    {"link.circle.fill", "\u221E"},
    // The spatial workbench.
    {"square.3.layers.3d", "\u25A4"},
    {"person.crop.circle", "\u25C9"},
    {"hand.raised", "\u270B"},
    {"camera", "\u25A3"},
    {"camera.viewfinder", "\u2316"},
    {"camera.aperture", "\u25CE"},
    {"clock.arrow.circlepath", "\u21BA"},
    {"cpu", "\u25A6"},
    {"play.circle.fill", "\u25B6"},
    // The custom task sheet.
    {"minus.circle", "\u2296"},
    {"checkmark.circle", "\u2713"},
    {"exclamationmark.triangle", "\u26A0"},
    {"exclamationmark.circle.fill", "!"},
    {"arrow.up.right.square", "\u2197"},
    // Vision comparison sheet.
    {"arrow.left.and.right", "\u2194"},
    {"checkmark.seal", "\u2713"},
    // Decision replay and branching.
    {"arrow.left.arrow.right", "\u21C4"},
    {"checkmark.shield", "\u2713"},
    {"arrow.triangle.branch", "\u2387"},
};

} // namespace

QString EditorSymbols::glyph(std::string_view name)
{
    // A linear scan in which the first match wins, so a second entry with the same name further
    // down would never be reached.
    for (const auto& [symbol, text] : kSymbols)
        if (symbol == name)
            return QString::fromUtf8(text);
    return QString::fromUtf8("\u00B7");
}

std::vector<std::string_view> EditorSymbols::names()
{
    // The views point at the table's string literals, so they stay valid for the whole run; their
    // order is the table's. "doc.text" is among them, because it has an entry too, even though
    // icon() does not use that glyph.
    std::vector<std::string_view> out;
    for (const auto& entry : kSymbols)
        out.push_back(entry.first);
    return out;
}

namespace {

/// A page with a folded corner and three lines of text, which no glyph of the font draws: its nearest, an
/// upright rectangle, reads as the box of a missing glyph.
void drawTextPage(QPainter& painter, const QColor& color, int size)
{
    // Every measure is a fraction of size, so the page scales as a whole. At size 16 it is 9.92
    // wide and 13.12 high with a fold of 3.2, and centring puts its top left corner at (3.04,
    // 1.44).
    const qreal w = size * 0.62, h = size * 0.82, fold = size * 0.2;
    const qreal x = (size - w) / 2, y = (size - h) / 2;
    // The stroke grows with the page but never gets thinner than 1: size 14 gives 1.0, size 28
    // gives 2.0.
    QPen pen(color, std::max(1.0, size / 14.0));
    pen.setJoinStyle(Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // Five corners, clockwise from the top left; the edge from the second to the third is the
    // slanted cut of the fold.
    const QPointF outline[] = {{x, y}, {x + w - fold, y}, {x + w, y + fold}, {x + w, y + h}, {x, y + h}};
    painter.drawPolygon(outline, 5);
    // The flap runs down from one end of the cut and across to the other. It stays an open line
    // because the polygon has already drawn the slanted side.
    painter.drawPolyline(std::array<QPointF, 3> {QPointF(x + w - fold, y), QPointF(x + w - fold, y + fold),
                             QPointF(x + w, y + fold)}
                             .data(),
        3);
    for (int line = 0; line < 3; ++line) {
        // The lines sit at 42, 60 and 78 percent of the height, below the fold, which ends at
        // about 24 percent.
        const qreal at = y + h * (0.42 + 0.18 * line);
        // The last line stops at 60 percent of the width instead of 78, like the short end of a
        // paragraph.
        painter.drawLine(QPointF(x + w * 0.22, at), QPointF(x + w * (line == 2 ? 0.6 : 0.78), at));
    }
}

} // namespace

QIcon EditorSymbols::icon(std::string_view name, const QColor& color, int size)
{
    const qreal scale = 2.0;
    // Size 16 gives a pixmap of 32 by 32 pixels. With the ratio set to 2 before the painter opens,
    // the painter works in 16 by 16 coordinates, so the drawing below uses size unscaled.
    QPixmap pixmap(QSize(size, size) * scale);
    pixmap.setDevicePixelRatio(scale);
    // A new pixmap starts with undefined pixels; without this fill they would show around the
    // glyph.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::TextAntialiasing);
    if (name == "doc.text") {
        painter.setRenderHint(QPainter::Antialiasing);
        drawTextPage(painter, color, size);
        painter.end();
        return QIcon(pixmap);
    }
    QFont font = painter.font();
    // Two less than the box leaves the glyph some room. The size passed in must be above 2, since
    // QFont accepts only pixel sizes greater than zero.
    font.setPixelSize(size - 2);
    painter.setFont(font);
    painter.setPen(color);
    painter.drawText(QRectF(0, 0, size, size), Qt::AlignCenter, glyph(name));
    // Painting ends before the icon takes its copy of the pixmap, so the copy holds the finished
    // drawing.
    painter.end();
    return QIcon(pixmap);
}

} // namespace Solvarin
