/*
 * Wraps items into rows with a single routine, arrange(), which both the size queries and
 * setGeometry() call, so the measured height and the final placing follow the same rules.
 * arrange() works without margins; its callers take them off the width first and add them back to
 * the result. Changes to the items or the spacing call invalidate() so that Qt asks again.
 */
#include "ui/FlowLayout.h"

#include <QWidget>

#include <algorithm>
#include <limits>

namespace bramblet {

FlowLayout::FlowLayout(QWidget *parent, int spacing)
    : QLayout(parent)
    , m_spacing(spacing)
{
    setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout()
{
    // The layout owns its items, and takeAt(0) returns null once the list is empty, which ends the
    // loop.
    while (QLayoutItem *item = takeAt(0))
        delete item;
}

void FlowLayout::addItem(QLayoutItem *item)
{
    m_items.append(item);
    invalidate();
}

int FlowLayout::count() const
{
    return int(m_items.size());
}

QLayoutItem *FlowLayout::itemAt(int index) const
{
    return index >= 0 && index < m_items.size() ? m_items.at(index) : nullptr;
}

QLayoutItem *FlowLayout::takeAt(int index)
{
    if (index < 0 || index >= m_items.size())
        return nullptr;
    QLayoutItem *item = m_items.takeAt(index);
    invalidate();
    return item;
}

void FlowLayout::setSpacing(int spacing)
{
    m_spacing = spacing;
    invalidate();
}

FlowLayout::Arrangement FlowLayout::arrange(int width) const
{
    // A negative width becomes the largest int, so no row ever fills up; sizeHint() relies on
    // this.
    const int available = width < 0 ? std::numeric_limits<int>::max() : width;
    Arrangement result{{}, QSize(0, 0)};
    QList<int> rowOf;
    QList<int> rowHeights;
    int x = 0;
    int y = 0;
    int rowHeight = 0;
    for (QLayoutItem *item : m_items) {
        if (item->isEmpty())
            continue;
        QSize size = item->sizeHint();
        // Wider than the whole row: it gets the row's width, and the height it needs there.
        if (size.width() > available) {
            size.setWidth(available);
            if (item->hasHeightForWidth())
                size.setHeight(item->heightForWidth(available));
        }
        // The first item of a row never breaks; one that ends exactly at the edge stays.
        if (x > 0 && qint64(x) + size.width() > available) {
            rowHeights.append(rowHeight);
            y += rowHeight + m_spacing;
            rowHeight = 0;
            x = 0;
        }
        result.frames.append(QRect(QPoint(x, y), size));
        // rowHeights holds finished rows only, so its size is the index of the row still being
        // filled.
        rowOf.append(int(rowHeights.size()));
        rowHeight = std::max(rowHeight, size.height());
        x += size.width() + m_spacing;
        // x already includes the gap after this item, which is no part of the row's width.
        result.size.setWidth(std::max(result.size.width(), x - m_spacing));
    }
    // The last row is closed here, before centring, which needs the final height of each row: an
    // item 20 high in a row of 30 moves down by 5.
    rowHeights.append(rowHeight);
    for (int i = 0; i < result.frames.size(); ++i)
        result.frames[i].translate(0, (rowHeights.at(rowOf.at(i)) - result.frames.at(i).height()) / 2);
    result.size.setHeight(result.frames.isEmpty() ? 0 : y + rowHeight);
    return result;
}

int FlowLayout::heightForWidth(int width) const
{
    const QMargins m = contentsMargins();
    // Clamped at 0 because arrange() would read a negative width as unbounded.
    return arrange(std::max(width - m.left() - m.right(), 0)).size.height() + m.top() + m.bottom();
}

QSize FlowLayout::sizeHint() const
{
    const QMargins m = contentsMargins();
    return arrange(-1).size.grownBy(m);
}

QSize FlowLayout::minimumSize() const
{
    QSize widest;
    for (QLayoutItem *item : m_items) {
        if (!item->isEmpty())
            widest = widest.expandedTo(item->minimumSize());
    }
    const QMargins m = contentsMargins();
    // heightForWidth() expects the margins in its width and includes them in its result, so they
    // are added going in and taken off again before grownBy() applies them once.
    return QSize(widest.width(), heightForWidth(widest.width() + m.left() + m.right()) - m.top() - m.bottom())
        .grownBy(m);
}

void FlowLayout::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    const QRect content = rect.marginsRemoved(contentsMargins());
    const Arrangement arrangement = arrange(content.width());
    // Counts visible items only: arrange() skips the empty ones too, so frames has no entry for
    // them.
    int i = 0;
    for (QLayoutItem *item : m_items) {
        if (item->isEmpty())
            continue;
        item->setGeometry(arrangement.frames.at(i++).translated(content.topLeft()));
    }
}

} // namespace bramblet
