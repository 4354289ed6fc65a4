#pragma once

#include <QWidget>

#include <functional>
#include <optional>

namespace Solvarin {

/// The invisible 12-point strip between two areas that the user drags to resize one. Hovering pushes the
/// resize cursor on the override-cursor stack; leaving, or the strip going while hovered, pops it once.
/// Main thread.
class PanelResizeHandle final : public QWidget {
public:
    /// `Vertical`: an upright strip dragged sideways; `Horizontal`: a flat strip dragged up and down.
    enum class Axis { Vertical, Horizontal };
    /// Called with the size at the drag's start and the total translation along the axis.
    using OnDrag = std::function<void(double start, double translation)>;
    static constexpr int kThickness = 12;

    PanelResizeHandle(Axis axis, OnDrag onDrag, QWidget* parent = nullptr);
    ~PanelResizeHandle() override;

    Axis axis() const { return m_axis; }
    void setCurrentValue(double value) { m_currentValue = value; }
    bool isHovering() const { return m_isHovering; }
    void updateCursor(bool hovering);

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    double along(QPointF global) const;

    Axis m_axis;
    OnDrag m_onDrag;
    double m_currentValue = 0;
    std::optional<double> m_dragStartValue;
    std::optional<double> m_pressAt;
    bool m_isHovering = false;
};

} // namespace Solvarin
