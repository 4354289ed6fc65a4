/*
 * Paints a horizontal strip of time ticks, event dots with tags, audio bars and a playhead, and
 * turns mouse input on markers into select and move callbacks. New state and resizes both go
 * through relayout, which recomputes the one layout that painting and hit testing share. A press
 * stores the id of the hit event; moves and the release then hand the distance from the press
 * point to the drag helper, which answers with a new time or nothing. The view does not change an
 * event's time itself: it reports the time through onMoveEvent and shows what the next setState
 * brings.
 */
#include "Widgets/Animation/EventTimelineView.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace Solvarin {

namespace {

const QColor kEtvOrange(255, 149, 0);
const QColor kEtvTeal(48, 176, 199);

QColor etvAlpha(QColor c, double a)
{
    c.setAlphaF(float(a));
    return c;
}

} // namespace

EventTimelineView::EventTimelineView(QWidget* parent)
    : QWidget(parent)
{
    setObjectName("eventTimeline");
    setFixedHeight(120);
    setMinimumWidth(200);
}

void EventTimelineView::setState(
    std::vector<SequenceEvent> events, float duration, float currentTime, std::optional<uint64_t> selectedID)
{
    m_events = std::move(events);
    m_duration = duration;
    m_currentTime = currentTime;
    m_selectedID = selectedID;
    relayout();
}

// The layout's dots refer to events by index, so it has to be rebuilt whenever m_events is
// replaced, as well as when the size changes.
void EventTimelineView::relayout()
{
    m_layout.rebuild(m_events, m_duration, m_currentTime, m_selectedID, width(), height());
    update();
}

void EventTimelineView::resizeEvent(QResizeEvent*)
{
    relayout();
}

// Gives the time of the first event with this id, or nullopt once the event has left the list.
std::optional<float> EventTimelineView::timeOf(uint64_t id) const
{
    for (const SequenceEvent& e : m_events)
        if (e.id == id)
            return e.time;
    return std::nullopt;
}

void EventTimelineView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double w = m_layout.width;
    const double h = height();
    QPainterPath track;
    // The half-pixel inset centres the one-pixel outline on whole pixels, so its edge stays crisp
    // and inside the widget.
    track.addRoundedRect(QRectF(0.5, 0.5, w - 1, h - 1), 8, 8);
    p.fillPath(track, QColor::fromRgbF(0.125f, 0.138f, 0.165f));
    p.setPen(QPen(QColor(255, 255, 255, 19), 1));
    p.drawPath(track);

    QFont small = font();
    small.setPointSizeF(8);
    small.setFamily("monospace");
    p.setFont(small);
    const QFontMetricsF metrics(small);
    for (const EventTimelineLayout::Tick& tick : m_layout.ticks) {
        p.setPen(QPen(etvAlpha(Qt::white, tick.opacity), 1));
        p.drawLine(QPointF(tick.x, 16), QPointF(tick.x, h - 16));
        p.setPen(QColor(255, 255, 255, 143));
        const QString label = QString::fromStdString(EventTimelineLayout::tickLabel(tick.time, m_duration));
        // labelX is the centre of the label, and the y given to drawText is the baseline. At
        // height 120 with an ascent of 8, the baseline is 110 + 4 = 114.
        p.drawText(QPointF(tick.labelX - metrics.horizontalAdvance(label) / 2, h - 10 + metrics.ascent() / 2), label);
    }
    // The clamp keeps the axis from getting a negative width when the strip is narrower than its
    // two 12-pixel margins.
    p.fillRect(QRectF(12, EventTimelineLayout::kAxisY - 1, std::max(w - 24, 0.0), 2), QColor(255, 255, 255, 20));
    QFont caption = font();
    caption.setPointSizeF(9);
    caption.setWeight(QFont::DemiBold);
    p.setFont(caption);
    p.setPen(QColor(255, 255, 255, 143));
    p.drawText(QRectF(14, EventTimelineLayout::kLaneY - 8, 40, 16), Qt::AlignCenter, "Audio");

    QFont barFont = font();
    barFont.setPointSizeF(8);
    barFont.setWeight(QFont::Medium);
    for (const EventTimelineLayout::Bar& bar : m_layout.bars) {
        const QColor lane = bar.selected ? kEtvOrange : kEtvTeal;
        const QRectF r(bar.centerX - bar.width / 2, EventTimelineLayout::kLaneY - 11, bar.width, 22);
        QPainterPath path;
        path.addRoundedRect(r, 6, 6);
        p.fillPath(path, etvAlpha(lane, 0.35));
        p.setPen(QPen(etvAlpha(lane, 0.85), 1.5));
        p.drawPath(path);
        p.setFont(barFont);
        p.setPen(QColor(255, 255, 255, 230));
        const QRectF text(bar.centerX - bar.labelWidth / 2, r.top(), bar.labelWidth, r.height());
        p.drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
            QFontMetricsF(barFont).elidedText(QString::fromUtf8(bar.label.data(), qsizetype(bar.label.size())), Qt::ElideRight, bar.labelWidth));
    }
    p.setFont(small);
    for (const EventTimelineLayout::Dot& dot : m_layout.dots) {
        if (dot.event >= m_events.size())
            continue;
        const double y = EventTimelineLayout::kDotY;
        const QString tag = QString::fromStdString(m_events[dot.event].eventTag);
        const double tagWidth = metrics.horizontalAdvance(tag);
        // The dot (8), a gap of 4 and the tag are centred on kDotY as one block. With a text
        // height of 12 the block is 24 high, so top is y - 12, the dot's centre y - 8, and the
        // text starts at y.
        const double top = y - (8 + 4 + metrics.height()) / 2;
        p.setPen(Qt::NoPen);
        p.setBrush(dot.selected ? kEtvOrange : etvAlpha(kEtvOrange, 0.75));
        p.drawEllipse(QPointF(dot.x, top + 4), 4, 4);
        p.setPen(dot.selected ? QColor(255, 255, 255, 230) : QColor(255, 255, 255, 143));
        p.drawText(QPointF(dot.x - tagWidth / 2, top + 12 + metrics.ascent()), tag);
    }
    p.fillRect(QRectF(m_layout.playheadX - 1, 9, 2, h - 18), etvAlpha(kEtvOrange, 0.9));
}

void EventTimelineView::mousePressEvent(QMouseEvent* event)
{
    const QFontMetricsF metrics(font());
    const std::optional<size_t> hit = m_layout.hit(event->position().x(), event->position().y(), m_events,
        [&](const std::string& tag) { return metrics.horizontalAdvance(QString::fromStdString(tag)); });
    // A press that misses leaves m_pressed empty, which turns the following moves and release into
    // no-ops. A hit is kept as an id, not an index, so a setState during the drag may reorder the
    // list.
    m_pressed.reset();
    if (hit && *hit < m_events.size()) {
        m_pressed = m_events[*hit].id;
        m_pressPoint = event->position();
    }
}

void EventTimelineView::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_pressed)
        return;
    const QPointF d = event->position() - m_pressPoint;
    const std::optional<float> current = timeOf(*m_pressed);
    if (!current)
        return;
    const uint64_t id = *m_pressed;
    if (std::optional<float> time = m_drag.change(id, *current, d.x(), d.y(), m_duration, m_layout.usable)) {
        if (onSelectEvent)
            onSelectEvent(id);
        if (onMoveEvent)
            onMoveEvent(id, *time, false);
    }
}

void EventTimelineView::mouseReleaseEvent(QMouseEvent* event)
{
    if (!m_pressed)
        return;
    // The id is copied and the press cleared before any callback runs, so a handler that re-enters
    // the view finds no press in progress.
    const uint64_t id = *m_pressed;
    m_pressed.reset();
    const QPointF d = event->position() - m_pressPoint;
    const float current = timeOf(id).value_or(0.0f);
    // A time from m_drag.end is reported with commit true; without one, the press counts as a
    // click and just selects the event.
    if (std::optional<float> time = m_drag.end(id, current, d.x(), d.y(), m_duration, m_layout.usable)) {
        if (onMoveEvent)
            onMoveEvent(id, *time, true);
    } else if (onSelectEvent) {
        onSelectEvent(id);
    }
}

} // namespace Solvarin
