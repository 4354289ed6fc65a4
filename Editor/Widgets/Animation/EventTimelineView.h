#pragma once

#include "UI/Animation/EventTimelineLayout.h"

#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

namespace Solvarin {

/// The clip page's event strip: ruler, marker and audio lanes and the playhead, painted from
/// `EventTimelineLayout`; a tap on a marker selects its event, a drag moves it (commit on release).
/// Main thread.
class EventTimelineView final : public QWidget {
public:
    explicit EventTimelineView(QWidget* parent = nullptr);

    /// Shows a new state; a drag in progress stays with its event.
    void setState(std::vector<SequenceEvent> events, float duration, float currentTime, std::optional<uint64_t> selectedID);
    const EventTimelineLayout& layout() const { return m_layout; }

    std::function<void(uint64_t id)> onSelectEvent;
    std::function<void(uint64_t id, float time, bool commit)> onMoveEvent;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void relayout();
    std::optional<float> timeOf(uint64_t id) const;

    std::vector<SequenceEvent> m_events;
    float m_duration = 0.0f;
    float m_currentTime = 0.0f;
    std::optional<uint64_t> m_selectedID;
    EventTimelineLayout m_layout;
    EventTimelineDrag m_drag;
    std::optional<uint64_t> m_pressed;
    QPointF m_pressPoint;
};

} // namespace Solvarin
