/*
 * Paints the state machine of a shared AnimatorGraphDraft and lets its boxes be dragged. Painting
 * and hit testing both take their geometry from boxRect, so a press finds the box where it was
 * drawn. A press remembers a state's id, moves write the new position into the draft and ask for a
 * repaint, and the release just ends the gesture. The canvas holds a reference to the draft, which
 * must therefore outlive it.
 */
#include "Widgets/Animation/AnimatorGraphCanvas.h"

#include "Widgets/Kit/EditorTheme.h"
#include "Widgets/Kit/WidgetHelpers.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace Solvarin {

using WidgetHelpers::qt;
using WidgetHelpers::rgb;

namespace {

QFont agcTitleFont()
{
    return WidgetHelpers::defaultFont(11, QFont::DemiBold);
}

QFont agcSubtitleFont()
{
    return WidgetHelpers::defaultFont(9);
}

} // namespace

AnimatorGraphCanvas::AnimatorGraphCanvas(AnimatorGraphDraft& draft, QWidget* parent) : QWidget(parent), m_draft(draft)
{
    setObjectName("graphCanvas");
    setFixedHeight(kHeight);
    setMinimumWidth(200);
    setMouseTracking(false);
}

// Padding, title line, gap, subtitle line, padding. With fonts 15 and 12 high that is 10 + 15 + 4
// + 12 + 10 = 51. The text layout in paintEvent uses the same 10 and 4, so change them together.
double AnimatorGraphCanvas::boxHeight() const
{
    return 10.0 + QFontMetricsF(agcTitleFont()).height() + 4.0 + QFontMetricsF(agcSubtitleFont()).height() + 10.0;
}

// The draft's point is the box's centre: at (300, 160) with a height of 50 the box runs from (220,
// 135) to (380, 185).
std::optional<QRectF> AnimatorGraphCanvas::boxRect(int64_t index) const
{
    const auto centre = m_draft.nodePoint(index, width(), height());
    if (!centre)
        return std::nullopt;
    const double h = boxHeight();
    return QRectF(centre->x - kBoxWidth / 2, centre->y - h / 2, kBoxWidth, h);
}

void AnimatorGraphCanvas::paintEvent(QPaintEvent*)
{
    // Comes before curves and boxes are computed, as both depend on the nodes' positions.
    m_draft.initializePositionsIfNeeded(width(), height());
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool dark = EditorTheme::isDark;
    const QRectF card = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(dark ? rgb(1, 1, 1, 0.075) : rgb(0, 0, 0, 0.08), 1));
    painter.setBrush(dark ? rgb(0.125, 0.138, 0.165) : rgb(0.90, 0.92, 0.96));
    painter.drawRoundedRect(card, 10, 10);

    // drawPath also fills with the current brush, so the card's brush is removed before the open
    // curves are drawn.
    painter.setBrush(Qt::NoBrush);
    for (const GraphCurve& curve : m_draft.curves(width(), height())) {
        QPen pen(rgb(1, 1, 1, curve.stub ? 0.20 : 0.25), 1);
        pen.setDashPattern(curve.stub ? QVector<qreal> {3, 3} : QVector<qreal> {4, 4});
        painter.setPen(pen);
        // Both control points sit at the middle x, so the curve leaves and arrives horizontally:
        // from (100, 50) to (300, 150) they are (200, 50) and (200, 150).
        const double mx = (curve.from.x + curve.to.x) / 2;
        QPainterPath path(QPointF(curve.from.x, curve.from.y));
        path.cubicTo(QPointF(mx, curve.from.y), QPointF(mx, curve.to.y), QPointF(curve.to.x, curve.to.y));
        painter.drawPath(path);
    }

    for (size_t i = 0; i < m_draft.states.size(); ++i) {
        const GraphState& state = m_draft.states[i];
        const QRectF box = *boxRect(int64_t(i));
        const bool blend = state.type == "BlendTree";
        QPainterPath shape;
        shape.addRoundedRect(box, 10, 10);
        // The opaque fill hides the curves running beneath the box; the tint that follows is only
        // a quarter opaque and would let them through.
        painter.fillPath(shape, dark ? rgb(0.125, 0.138, 0.165) : rgb(0.90, 0.92, 0.96));
        painter.fillPath(shape, blend ? rgb(0.04, 0.52, 1.0, 0.25) : rgb(0.19, 0.69, 0.78, 0.25));
        painter.setPen(QPen(dark ? rgb(1, 1, 1, 0.075) : rgb(0, 0, 0, 0.08), 1));
        painter.drawPath(shape);
        // The clip cuts long names off at the box outline, and restore lifts it again before the
        // next box.
        painter.save();
        painter.setClipPath(shape);
        const QRectF text = box.adjusted(10, 10, -10, -10);
        painter.setFont(agcTitleFont());
        painter.setPen(dark ? rgb(1, 1, 1, 0.9) : rgb(0, 0, 0, 0.85));
        const double titleHeight = QFontMetricsF(agcTitleFont()).height();
        painter.drawText(QRectF(text.left(), text.top(), text.width(), titleHeight), Qt::AlignLeft | Qt::AlignVCenter,
            qt(state.name.empty() ? std::string("State") : state.name));
        painter.setFont(agcSubtitleFont());
        painter.setPen(dark ? rgb(1, 1, 1, 0.56) : rgb(0, 0, 0, 0.55));
        painter.drawText(QRectF(text.left(), text.top() + titleHeight + 4, text.width(),
                             QFontMetricsF(agcSubtitleFont()).height()),
            Qt::AlignLeft | Qt::AlignVCenter, blend ? "BlendTree" : "Clip");
        painter.restore();
    }
}

void AnimatorGraphCanvas::mousePressEvent(QMouseEvent* event)
{
    m_pressed.reset();
    m_dragging = false;
    // The top-most box under the pointer: later boxes are drawn over earlier ones.
    for (size_t i = m_draft.states.size(); i-- > 0;)
        if (const auto box = boxRect(int64_t(i)); box && box->contains(event->position())) {
            m_pressed = m_draft.states[i].id;
            m_pressPoint = event->position();
            break;
        }
    event->accept();
}

// The threshold counts from the press point: a move of (6, 8) is exactly 10 and starts the drag,
// (6, 7) does not. Once dragging, the test is skipped, so the box can be brought back close to
// where it started.
void AnimatorGraphCanvas::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_pressed)
        return;
    const QPointF delta = event->position() - m_pressPoint;
    if (!m_dragging && std::hypot(delta.x(), delta.y()) < 10.0)
        return;
    m_dragging = true;
    m_draft.nodePositions[*m_pressed] = {event->position().x(), event->position().y()};
    update();
}

void AnimatorGraphCanvas::mouseReleaseEvent(QMouseEvent*)
{
    m_pressed.reset();
    m_dragging = false;
}

} // namespace Solvarin
