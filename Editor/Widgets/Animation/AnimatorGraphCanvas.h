#pragma once

#include "UI/Animation/AnimatorGraphDraft.h"

#include <QWidget>

#include <functional>
#include <optional>

namespace Solvarin {

/// The picture of a draft's state machine: one box per state, a dashed S-curve per transition (a fainter
/// stub from the card's left edge for one from any state). Boxes are dragged after the pointer has moved
/// 10 points; positions go into the draft's `nodePositions` only. Main thread.
class AnimatorGraphCanvas final : public QWidget {
public:
    static constexpr int kHeight = 320;
    static constexpr double kBoxWidth = 160.0;

    AnimatorGraphCanvas(AnimatorGraphDraft& draft, QWidget* parent = nullptr);
    /// The box rectangle of state `index` as last drawn; none out of range.
    std::optional<QRectF> boxRect(int64_t index) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    double boxHeight() const;

    AnimatorGraphDraft& m_draft;
    std::optional<GraphRecordId> m_pressed;
    QPointF m_pressPoint;
    bool m_dragging = false;
};

} // namespace Solvarin
