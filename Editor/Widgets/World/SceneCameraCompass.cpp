/*
 * Paints a translucent disc with coloured axis lines and letters over it; setBasis() stores the
 * camera's basis and asks for a repaint, and compassMarkers() turns that basis into line ends and
 * opacities.
 */
#include "Widgets/World/SceneCameraCompass.h"

#include "Widgets/Kit/EditorTheme.h"

#include <QPainter>

#include <algorithm>

namespace Solvarin {

SceneCameraCompass::SceneCameraCompass(QWidget* parent) : QWidget(parent)
{
    setFixedSize(kSize, kSize);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void SceneCameraCompass::setBasis(const CameraBasis& basis)
{
    m_basis = basis;
    update();
}

void SceneCameraCompass::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double side = std::min(width(), height());
    painter.setPen(QPen(EditorTheme::isDark ? QColor::fromRgbF(1, 1, 1, 0.075) : QColor::fromRgbF(0, 0, 0, 0.08), 1));
    painter.setBrush(QColor::fromRgbF(0, 0, 0, 0.25));
    // The half-unit inset keeps the 1-wide outline inside the widget: at side 56 the ellipse spans
    // 0.5 to 55.5, and its stroke reaches exactly 0 and 56.
    painter.drawEllipse(QRectF(0.5, 0.5, side - 1, side - 1));
    // System red, green and blue as the dark appearance draws them.
    const QColor colours[3] {QColor(255, 69, 58), QColor(48, 209, 88), QColor(10, 132, 255)};
    painter.setFont(EditorTheme::fontMono());
    const QPointF centre(side / 2, side / 2);
    const auto markers = compassMarkers(m_basis, side);
    // Colours are matched to markers by index, so there may be no more than three markers.
    for (size_t i = 0; i < markers.size(); ++i) {
        QColor colour = colours[i];
        colour.setAlphaF(float(markers[i].opacity));
        const QPointF end(markers[i].endX, markers[i].endY);
        painter.setPen(QPen(colour, 2));
        painter.drawLine(centre, end);
        // Centres the name on the line's end: an end at (40, 20) gives a box from (32, 12) to (48,
        // 28).
        painter.drawText(QRectF(end.x() - 8, end.y() - 8, 16, 16), Qt::AlignCenter, QString::fromStdString(markers[i].name));
    }
}

} // namespace Solvarin
