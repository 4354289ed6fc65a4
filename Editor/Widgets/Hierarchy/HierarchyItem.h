#pragma once

#include <QColor>
#include <QRectF>
#include <QString>

#include <string_view>

class QPainter;

namespace Solvarin {

/// One hierarchy row's presentation: plain values only, never the entity's uuid, the model or the bridge
/// (the panel binds the gestures). Main thread.
struct HierarchyItem {
    QString name;
    bool hasAnimator = false;
    bool hasSkinned = false;
    int depth = 0;
    bool hasChildren = false;
    bool isExpanded = false;
    bool isSelected = false;
    bool isDropTarget = false;

    static constexpr qreal kIndentPerLevel = 12;
    static constexpr qreal kDisclosureSize = 14;
    static constexpr qreal kIconWidth = 18;
    static constexpr qreal kMinimumHeight = 25;
    static constexpr qreal kCornerRadius = 4;

    /// The first rule that holds: an animator "figure.walk"; "Camera" in the name "video.fill"; "Light"
    /// "lightbulb.fill"; "Cube", "Sphere", "Plane" or "Cylinder" "cube.fill"; else "cube.transparent".
    /// The name tests are case-sensitive.
    std::string_view iconForEntity(const QString& name) const;
    /// An animator teal; "Camera" blue; "Light" yellow; else gray.
    QColor colorForEntity(const QString& name) const;
    /// "ANIM" with an animator, else "SKIN" when skinned, else empty.
    QString badge() const;
    /// Drop target, then selection, then hover decide; a drop target is marked more strongly.
    QColor rowBackground(bool isHovered) const;
    QColor rowStroke() const;
    /// Whether the row's menu offers "Look Through Camera": "camera" anywhere in the name, any case.
    static bool offersLookThroughCamera(const QString& name);

    /// Where the parts of a row go, leading to trailing. The indentation lies inside the row, so the fill
    /// spans its full width; a leaf keeps the disclosure's space empty, so its icon lines up.
    struct Layout {
        QRectF disclosure;
        QRectF icon;
        QRectF name;
        QRectF badge;
    };
    Layout layout(const QRectF& row) const;
    /// The row's fill, outline and parts; `isRenaming` leaves the name to the rename field.
    void paint(QPainter& painter, const QRectF& row, bool isHovered, bool isRenaming) const;
};

} // namespace Solvarin
