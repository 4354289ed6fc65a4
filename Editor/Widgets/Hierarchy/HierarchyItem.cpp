/*
 * Works out how one hierarchy row looks and draws it, from plain values the caller has already
 * filled in. layout turns the row's rectangle, depth, name and badge into rectangles for the
 * parts; paint fills the background, clips to it and draws the parts into those rectangles. Colors
 * and fonts come from EditorTheme, glyphs from EditorSymbols. The panel uses the same layout for
 * hit testing and for placing the rename field, so what is drawn, clicked and edited lines up.
 */
#include "Widgets/Hierarchy/HierarchyItem.h"

#include "Widgets/Kit/EditorSymbols.h"
#include "Widgets/Kit/EditorTheme.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace Solvarin {

namespace {

constexpr qreal kLeadingInset = 6;
constexpr qreal kItemSpacing = 4;
constexpr qreal kBadgeSpacing = 6;
constexpr qreal kBadgePadding = 4;

using Named = EditorTheme::NamedColor;

// Multiplies the alpha the color already has instead of replacing it: a color at 0.5 scaled by
// 0.14 ends at 0.07.
QColor scaledAlpha(QColor color, qreal alpha)
{
    color.setAlphaF(static_cast<float>(color.alphaF() * alpha));
    return color;
}

QFont badgeFont()
{
    QFont font = EditorTheme::fontMono();
    font.setPointSizeF(8.5);
    return font;
}

QFont disclosureFont()
{
    QFont font = EditorTheme::fontCaption();
    font.setWeight(QFont::DemiBold);
    return font;
}

} // namespace

std::string_view HierarchyItem::iconForEntity(const QString& text) const
{
    // The flag comes from the item, the rest from the passed text, so an animated "Camera Rig"
    // still gets the walking figure.
    if (hasAnimator)
        return "figure.walk";
    if (text.contains("Camera"))
        return "video.fill";
    if (text.contains("Light"))
        return "lightbulb.fill";
    for (const char* shape : {"Cube", "Sphere", "Plane", "Cylinder"})
        if (text.contains(QLatin1String(shape)))
            return "cube.fill";
    return "cube.transparent";
}

QColor HierarchyItem::colorForEntity(const QString& text) const
{
    if (hasAnimator)
        return EditorTheme::namedColor(Named::Teal);
    if (text.contains("Camera"))
        return EditorTheme::namedColor(Named::Blue);
    if (text.contains("Light"))
        return EditorTheme::namedColor(Named::Yellow);
    return EditorTheme::namedColor(Named::Gray);
}

// paint compares the result with "ANIM" to pick the pill's colors, so the two texts must stay
// equal.
QString HierarchyItem::badge() const
{
    if (hasAnimator)
        return "ANIM";
    if (hasSkinned)
        return "SKIN";
    return {};
}

QColor HierarchyItem::rowBackground(bool isHovered) const
{
    if (isDropTarget)
        return scaledAlpha(EditorTheme::accent(), 0.22);
    if (isSelected)
        return scaledAlpha(EditorTheme::accent(), 0.14);
    if (isHovered)
        return scaledAlpha(EditorTheme::hoverFill(), 0.72);
    return Qt::transparent;
}

QColor HierarchyItem::rowStroke() const
{
    if (isDropTarget)
        return EditorTheme::accent();
    if (isSelected)
        return scaledAlpha(EditorTheme::accent(), 0.72);
    return Qt::transparent;
}

bool HierarchyItem::offersLookThroughCamera(const QString& text)
{
    // Looser than the icon rule: "maincamera" gets the menu entry, yet iconForEntity gives it the
    // transparent cube.
    return text.contains("camera", Qt::CaseInsensitive);
}

HierarchyItem::Layout HierarchyItem::layout(const QRectF& row) const
{
    Layout parts;
    const qreal middle = row.center().y();
    // With a row starting at 0 and depth 2, x is 6 + 2 * 12 = 30: the disclosure spans 30 to 44,
    // the icon 48 to 66, and the name starts at 70.
    qreal x = row.left() + kLeadingInset + depth * kIndentPerLevel;
    parts.disclosure = QRectF(x, middle - kDisclosureSize / 2, kDisclosureSize, kDisclosureSize);
    x += kDisclosureSize + kItemSpacing;
    parts.icon = QRectF(x, row.top(), kIconWidth, row.height());
    x += kIconWidth + kItemSpacing;
    const qreal trailing = row.right() - kLeadingInset;
    const QString tag = badge();
    qreal badgeWidth = 0;
    if (!tag.isEmpty())
        badgeWidth = QFontMetricsF(badgeFont()).horizontalAdvance(tag) + 2 * kBadgePadding;
    // The badge's room is taken off before the name is sized, so a long name shrinks and the badge
    // stays visible. On a very narrow or deeply indented row the room stops at 0 instead of going
    // negative.
    const qreal nameRoom
        = std::max<qreal>(0, trailing - x - (badgeWidth > 0 ? badgeWidth + kBadgeSpacing : 0));
    const qreal nameWidth
        = std::min(nameRoom, QFontMetricsF(EditorTheme::fontBodyMedium()).horizontalAdvance(name) + 2);
    parts.name = QRectF(x, row.top(), nameWidth, row.height());
    if (badgeWidth > 0) {
        const qreal badgeHeight = QFontMetricsF(badgeFont()).height() + 2;
        // The badge follows the end of the name rather than the row's right edge.
        parts.badge
            = QRectF(parts.name.right() + kBadgeSpacing, middle - badgeHeight / 2, badgeWidth, badgeHeight);
    }
    return parts;
}

void HierarchyItem::paint(QPainter& painter, const QRectF& row, bool isHovered, bool isRenaming) const
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    QPainterPath shape;
    // Half a unit of inset keeps the one-unit outline, which is centered on the path, inside the
    // row.
    shape.addRoundedRect(row.adjusted(0.5, 0.5, -0.5, -0.5), kCornerRadius, kCornerRadius);
    painter.fillPath(shape, rowBackground(isHovered));
    const QColor stroke = rowStroke();
    if (stroke.alpha() > 0)
        painter.strokePath(shape, QPen(stroke, 1.0));
    // Parts pushed past the edge by deep indentation are cut off here; the restore at the end
    // lifts the clip again for the next row.
    painter.setClipPath(shape);

    const Layout parts = layout(row);
    if (hasChildren) {
        painter.setFont(disclosureFont());
        painter.setPen(EditorTheme::secondaryText());
        painter.drawText(parts.disclosure, Qt::AlignCenter,
            EditorSymbols::glyph(isExpanded ? "chevron.down" : "chevron.right"));
    }
    painter.setFont(EditorTheme::fontBody());
    painter.setPen(colorForEntity(name));
    painter.drawText(parts.icon, Qt::AlignCenter, EditorSymbols::glyph(iconForEntity(name)));
    if (!isRenaming) {
        painter.setFont(EditorTheme::fontBodyMedium());
        painter.setPen(isSelected ? EditorTheme::primaryText() : EditorTheme::secondaryText());
        const QString shown = QFontMetricsF(EditorTheme::fontBodyMedium())
                                  .elidedText(name, Qt::ElideRight, parts.name.width());
        painter.drawText(parts.name, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
    }
    const QString tag = badge();
    if (!tag.isEmpty()) {
        const bool anim = tag == "ANIM";
        QPainterPath pill;
        pill.addRoundedRect(parts.badge, 3, 3);
        painter.fillPath(
            pill, scaledAlpha(EditorTheme::namedColor(anim ? Named::Teal : Named::Blue), anim ? 0.75 : 0.6));
        painter.setFont(badgeFont());
        painter.setPen(QColor::fromRgbF(1, 1, 1, anim ? 0.9f : 0.85f));
        painter.drawText(parts.badge, Qt::AlignCenter, tag);
    }
    painter.restore();
}

} // namespace Solvarin
