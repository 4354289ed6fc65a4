#include "Widgets/Kit/EditorPanelFrame.h"

#include "Widgets/Kit/EditorTheme.h"

#include <QChildEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <QVBoxLayout>

namespace Solvarin {

namespace {

QPainterPath roundedOutline(const QRectF& rect, qreal radius)
{
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    return path;
}

/// The hairline, as a child above every other child: a parent paints before its children.
class PanelOutline final : public QWidget {
public:
    PanelOutline(qreal radius, QWidget* parent)
        : QWidget(parent)
        , m_radius(radius)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setPen(QPen(EditorTheme::hairline(), 1.0));
        painter.setBrush(Qt::NoBrush);
        // Half a point in, so the whole stroke lies inside the clip.
        painter.drawPath(roundedOutline(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), m_radius));
    }

private:
    qreal m_radius;
};

} // namespace

EditorPanelFrame::EditorPanelFrame(qreal cornerRadius, QWidget* parent)
    : QWidget(parent)
    , m_cornerRadius(cornerRadius)
{
    m_outline = new PanelOutline(cornerRadius, this);
    m_outline->setObjectName("panelOutline");
}

void EditorPanelFrame::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRectF area = rect();
    painter.fillRect(area, EditorTheme::panelGradient(area));
}

void EditorPanelFrame::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_outline->setGeometry(rect());
    m_outline->raise();
    updateClip();
}

bool EditorPanelFrame::event(QEvent* event)
{
    // A child added later stacks above the outline: put the outline back on top.
    if ((event->type() == QEvent::ChildAdded || event->type() == QEvent::ChildPolished) && m_outline
        && static_cast<QChildEvent*>(event)->child() != m_outline)
        m_outline->raise();
    return QWidget::event(event);
}

void EditorPanelFrame::updateClip()
{
    // The mask clips the frame and every child to the rounded rectangle.
    const QPolygon polygon = roundedOutline(QRectF(rect()), m_cornerRadius).toFillPolygon().toPolygon();
    setMask(QRegion(polygon));
}

EditorPanelFrame* editorPanel(QWidget* content, qreal cornerRadius, QWidget* parent)
{
    auto* frame = new EditorPanelFrame(cornerRadius, parent);
    auto* layout = new QVBoxLayout(frame);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(content);
    return frame;
}

} // namespace Solvarin
