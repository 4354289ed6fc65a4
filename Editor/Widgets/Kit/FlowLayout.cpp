/*
 * Arranges items in wrapping rows, with one routine serving both to measure and to place them.
 * Placing also records the wrapped height, which then feeds the size hints, so the owner's layout
 * learns the real height only after a first geometry pass.
 */
#include "Widgets/Kit/FlowLayout.h"

#include <QWidget>

#include <algorithm>

namespace Solvarin {

FlowLayout::FlowLayout(QWidget* parent, int spacing)
    : QLayout(parent)
    , m_spacing(spacing)
{
    setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout()
{
    // Deletes the layout items only; the widgets they wrap belong to their parent widget.
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

void FlowLayout::addItem(QLayoutItem* item) { m_items.append(item); }

void FlowLayout::insertWidget(int index, QWidget* widget)
{
    addChildWidget(widget);
    // A negative index puts the widget first, and one past the end appends it.
    m_items.insert(std::clamp(index, 0, int(m_items.size())), new QWidgetItem(widget));
    invalidate();
}

int FlowLayout::count() const { return int(m_items.size()); }

QLayoutItem* FlowLayout::itemAt(int index) const { return index >= 0 && index < m_items.size() ? m_items[index] : nullptr; }

QLayoutItem* FlowLayout::takeAt(int index)
{
    return index >= 0 && index < m_items.size() ? m_items.takeAt(index) : nullptr;
}

Qt::Orientations FlowLayout::expandingDirections() const { return {}; }

bool FlowLayout::hasHeightForWidth() const { return true; }

int FlowLayout::heightForWidth(int width) const { return arrange(QRect(0, 0, width, 0), false); }

QSize FlowLayout::minimumSize() const
{
    // As narrow as the widest single item: everything else wraps.
    QSize size;
    for (const QLayoutItem* item : m_items)
        if (!item->isEmpty())
            size = size.expandedTo(item->minimumSize());
    const QMargins m = contentsMargins();
    size += QSize(m.left() + m.right(), m.top() + m.bottom());
    // The height is the larger of the tallest single item with margins and the last wrapped
    // height.
    return size.expandedTo(QSize(0, m_wrappedHeight));
}

QSize FlowLayout::sizeHint() const { return minimumSize(); }

void FlowLayout::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    const int height = arrange(rect, true);
    // Box layouts and scroll areas size by size hints, not by height-for-width: the wrapped height at the
    // last width given becomes the hint, and a change asks the owner's layout again.
    if (height != m_wrappedHeight) {
        m_wrappedHeight = height;
        // Done only on a change, so a repeated pass at the same width settles instead of asking
        // for layout forever.
        invalidate();
        if (QWidget* owner = parentWidget())
            owner->updateGeometry();
    }
}

int FlowLayout::arrange(const QRect& rect, bool apply) const
{
    const QRect area = rect.marginsRemoved(contentsMargins());
    int x = area.x(), y = area.y(), lineHeight = 0;
    for (QLayoutItem* item : m_items) {
        if (item->isEmpty())
            continue;
        QSize size = item->sizeHint().boundedTo(QSize(area.width(), QWIDGETSIZE_MAX));
        if (item->hasHeightForWidth())
            size.setHeight(item->heightForWidth(size.width()));
        // QRect::right() is x + width - 1, hence the + 1. In an area 100 wide with spacing 6, two
        // items of 47 end exactly at 100 and share a line; a second one of 48 wraps. The first
        // item of a line never wraps.
        if (x > area.x() && x + size.width() > area.right() + 1) {
            x = area.x();
            y += lineHeight + m_spacing;
            lineHeight = 0;
        }
        if (apply)
            item->setGeometry(QRect(QPoint(x, y), size));
        x += size.width() + m_spacing;
        lineHeight = std::max(lineHeight, size.height());
    }
    const QMargins m = contentsMargins();
    // y began below the top margin, so the result covers both margins, even with no items.
    return y + lineHeight - rect.y() + m.bottom();
}

} // namespace Solvarin
