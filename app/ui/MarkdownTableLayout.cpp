/*
 * Places the cells of a Markdown table in aligned columns with thin separators between the rows.
 * Items carry no row or column of their own: their index in m_items decides where they go, so the
 * order of adding them matters. columnWidths() comes first and rowHeights() measures the cells at
 * those widths. sizeHint() and setGeometry() both work from these two, so the size asked for and
 * the placement agree.
 */
#include "ui/MarkdownTableLayout.h"

#include <QWidget>

#include <cmath>

namespace bramblet {

MarkdownTableLayout::MarkdownTableLayout(int rowCount, std::vector<MarkdownBlock::ColumnAlignment> alignments,
                                         QWidget *parent)
    : QLayout(parent)
    , m_rows(rowCount)
    , m_alignments(std::move(alignments))
{
    setContentsMargins(0, 0, 0, 0);
    setSpacing(0);
}

MarkdownTableLayout::~MarkdownTableLayout()
{
    // Deletes the layout items, not the widgets they stand for, which belong to their parent
    // widget. takeAt() returns null once the list is empty, which ends the loop.
    while (QLayoutItem *item = takeAt(0))
        delete item;
}

void MarkdownTableLayout::addItem(QLayoutItem *item)
{
    m_items.push_back(item);
}

QLayoutItem *MarkdownTableLayout::itemAt(int index) const
{
    return index >= 0 && index < count() ? m_items[size_t(index)] : nullptr;
}

QLayoutItem *MarkdownTableLayout::takeAt(int index)
{
    // The caller owns the returned item. Later items move down one index, so taking a single cell
    // out shifts the place of all that follow it.
    if (index < 0 || index >= count())
        return nullptr;
    QLayoutItem *item = m_items[size_t(index)];
    m_items.erase(m_items.begin() + index);
    return item;
}

namespace {

int heightAt(QLayoutItem *item, int width)
{
    return item->hasHeightForWidth() ? item->heightForWidth(width) : item->sizeHint().height();
}

} // namespace

std::vector<int> MarkdownTableLayout::columnWidths() const
{
    const size_t columns = m_alignments.size();
    std::vector<int> widths(columns, 0);
    // Until all cells have been added, the widths stay zero and no missing item is read.
    if (count() < m_rows * int(columns))
        return widths;
    for (int r = 0; r < m_rows; ++r)
        for (size_t c = 0; c < columns; ++c) {
            const int ideal = m_items[size_t(r) * columns + c]->sizeHint().width();
            // Ideal widths of 120 and 400 in one column give 280, and the second cell then wraps.
            widths[c] = std::max(widths[c], std::min(ideal, maximumColumnWidth));
        }
    return widths;
}

std::vector<int> MarkdownTableLayout::rowHeights(const std::vector<int> &widths) const
{
    const size_t columns = m_alignments.size();
    std::vector<int> heights(size_t(std::max(m_rows, 0)), 0);
    if (count() < m_rows * int(columns))
        return heights;
    for (int r = 0; r < m_rows; ++r)
        for (size_t c = 0; c < columns; ++c)
            heights[size_t(r)] = std::max(heights[size_t(r)], heightAt(m_items[size_t(r) * columns + c], widths[c]));
    return heights;
}

QSize MarkdownTableLayout::sizeHint() const
{
    const std::vector<int> widths = columnWidths();
    const std::vector<int> heights = rowHeights(widths);
    int w = 0;
    for (int x : widths)
        w += x;
    // Each separator adds one pixel: three rows of 30 need 92.
    int h = std::max(m_rows - 1, 0);
    for (int y : heights)
        h += y;
    return {w, h};
}

void MarkdownTableLayout::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    const size_t columns = m_alignments.size();
    if (count() < m_rows * int(columns))
        return;
    const std::vector<int> widths = columnWidths();
    const std::vector<int> heights = rowHeights(widths);
    int y = rect.top();
    for (int r = 0; r < m_rows; ++r) {
        int x = rect.left();
        for (size_t c = 0; c < columns; ++c) {
            QLayoutItem *cell = m_items[size_t(r) * columns + c];
            const int measured = std::min(cell->sizeHint().width(), widths[c]);
            // In a column of 100, a right-aligned cell of 60 has a slack of 40, so it starts 40
            // further right and keeps a width of 60.
            const int slack = std::max(widths[c] - measured, 0);
            const double f = m_alignments[c] == MarkdownBlock::ColumnAlignment::center ? 0.5
                : m_alignments[c] == MarkdownBlock::ColumnAlignment::right             ? 1.0
                                                                                       : 0.0;
            const int shift = int(std::lround(slack * f));
            cell->setGeometry(QRect(x + shift, y, widths[c] - shift, heightAt(cell, widths[c])));
            x += widths[c];
        }
        y += heights[size_t(r)];
        // Separators follow the cells: with 3 rows and 2 columns the cells are 0 to 5, and the
        // line below row 1 is item 7.
        const int separator = m_rows * int(columns) + r;
        if (r < m_rows - 1 && separator < count()) {
            m_items[size_t(separator)]->setGeometry(QRect(rect.left(), y, rect.width(), 1));
            y += 1;
        }
    }
}

} // namespace bramblet
