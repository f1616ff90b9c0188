// Resize and reflow of a Buffer.
#include "terminal/core/Buffer.h"

#include <algorithm>
#include <climits>

namespace Gossamvex {

// The returned pointers share the ring's own lines, so a cell written through the group changes
// the buffer itself. The caller keeps first + size within the ring's count.
std::vector<Buffer::LinePtr> Buffer::groupAt(int first, int size)
{
    std::vector<LinePtr> group;
    group.reserve(size_t(size));
    for (int i = 0; i < size; i++)
        group.push_back(m_lines->line(first + i));
    return group;
}

void Buffer::resizeMadeLines(int newCols, bool onlyShorter)
{
    // Slots never made are made later at the new width, so only made lines need changing.
    for (auto &line : m_lines->array) {
        if (!line)
            continue;
        if (onlyShorter && line->dataSize() >= newCols)
            continue;
        line->resize(newCols, CharData::Null);
    }
}

// The order matters: lines are widened first, then rows are added or taken, the oldest lines
// trimmed and the cursor clamped. Reflow comes after that because it works from the final row
// count and ring capacity.
void Buffer::resize(int newCols, int newRows)
{
    // Reflow rewrites lines in place and moves them about: a frozen copy reading them takes its own.
    m_lines->settleBorrower();
    const int oldCols = m_cols;
    const int oldRows = m_rows;
    auto &ring = *m_lines;

    m_marginRight = std::min(m_marginRight, newCols - 1);
    m_marginLeft = std::min(m_marginLeft, m_marginRight);

    // The sum is made in 64 bits and capped at INT_MAX, so a huge scrollback can't overflow int.
    // Without scrollback the ring holds just the screen rows.
    int newCapacity = newRows;
    if (hasScrollback)
        newCapacity = int(std::min<int64_t>(int64_t(newRows) + scrollback.value_or(0), INT_MAX));
    // Only growth happens here. Shrinking waits until the rows are settled and the surplus oldest
    // lines are trimmed with their offsets.
    if (ring.maxLength() < newCapacity)
        ring.setMaxLength(newCapacity);

    if (ring.count() > 0) {
        // Must come before reflowWider, which writes cells up to newCols - 1 into these lines.
        if (newCols > oldCols)
            resizeMadeLines(newCols, false);

        int addToY = 0;
        if (newRows > oldRows) {
            for (int r = oldRows; r < newRows; r++) {
                if (ring.count() < newRows + m_yBase) {
                    // A new row is filled from history first. With 24 to 26 rows, 100 lines and
                    // m_yBase 76, both passes come here: m_yBase ends at 74 and addToY at 2, and
                    // 74 + 26 is again 100.
                    if (m_yBase > 0 && ring.count() <= m_yBase + r + addToY + 1) {
                        m_yBase--;
                        addToY++;
                        if (m_yDisp > 0)
                            m_yDisp--;
                    } else {
                        ring.push(std::make_shared<BufferLine>(newCols, CharData::Null, false));
                    }
                }
            }
        } else if (newRows < oldRows) {
            for (int i = 0; i < oldRows - newRows; i++) {
                if (newRows + m_yBase < ring.count()) {
                    if (m_yBase + m_y + 1 < ring.count()) {
                        ring.pop();
                    } else {
                        m_yBase++;
                        m_yDisp++;
                    }
                }
            }
        }

        if (newCapacity < ring.maxLength()) {
            const int amount = ring.count() - newCapacity;
            if (amount > 0) {
                // Trimming renumbers the remaining lines, so the base and display offsets must
                // fall by the same amount, stopping at 0.
                ring.trimStart(amount);
                m_yBase = std::max(m_yBase - amount, 0);
                m_yDisp = std::max(m_yDisp - amount, 0);
                savedY = std::max(savedY - amount, 0);
            }
            ring.setMaxLength(newCapacity);
        }

        m_x = std::min(m_x, newCols - 1);
        // Rows brought back from history push the screen content down, so the cursor moves down
        // with them and stays on its line.
        m_y = std::min(m_y, newRows - 1) + addToY;
        savedX = std::min(savedX, newCols - 1);
        savedY = std::clamp(savedY, 0, newRows - 1);
        m_scrollTop = 0;
    } else if (newCapacity < ring.maxLength()) {
        ring.setMaxLength(newCapacity);
    }

    m_scrollBottom = newRows - 1;

    // The max keeps a negative width from turning into a huge size_t.
    tabStops.resize(size_t(std::max(newCols, 0)), false);

    if (isReflowEnabled() && newCols != oldCols) {
        if (newCols > oldCols)
            reflowWider(oldCols, newCols, newRows);
        else
            reflowNarrower(oldCols, newCols, newRows);
        recountLinesWithImages();
        // The cut has to wait until here, because reflowNarrower still reads the columns beyond
        // the new width. With reflow disabled, lines keep their greater width, as the last pass
        // only widens.
        if (newCols < oldCols)
            resizeMadeLines(newCols, false);
    }

    // Every line must be at least as wide as the screen; lines made during the resize at the old width
    // are padded here instead of failing.
    if (ring.count() > 0)
        resizeMadeLines(newCols, true);

    // The reflow methods take the old and new sizes as arguments and don't read these two fields.
    m_rows = newRows;
    m_cols = newCols;
}

// Counts the cells of a line that belong to the text. The last line of a group is trimmed; the
// others count in full, except for a blank last cell left because a wide character didn't fit. At
// 80 columns such a line gives 79, so the padding isn't carried into the joined text.
int Buffer::wrappedLineLength(const std::vector<LinePtr> &group, int index, int oldCols) const
{
    const BufferLine &line = *group[size_t(index)];
    if (index == int(group.size()) - 1)
        return line.getTrimmedLength();
    const BufferLine &next = *group[size_t(index) + 1];
    const int last = oldCols - 1;
    if (last >= 0 && last < line.dataSize() && !line.hasContent(last) && line.getWidth(last) == 1 &&
        next.dataSize() > 0 && next.getWidth(0) == 2)
        return oldCols - 1;
    return oldCols;
}

// Does more than collect: it moves the text of each wrapped group up into the wider lines, then
// reports the tail lines left empty as pairs of first index and count. The indexes are ascending
// and refer to the ring before any removal.
std::vector<std::pair<int, int>> Buffer::collectLinesToRemove(int oldCols, int newCols)
{
    std::vector<std::pair<int, int>> result;
    auto &ring = *m_lines;
    const int cursorLine = m_yBase + m_y;
    const int n = newCols;
    int t = 0;
    while (t < ring.count() - 1) {
        if (!ring[t + 1].isWrapped) {
            t++;
            continue;
        }
        int size = 1;
        while (t + size < ring.count() && ring[t + size].isWrapped)
            size++;
        // The cursor's group keeps its line breaks, so m_x still points at the same cell.
        if (cursorLine >= t && cursorLine < t + size) {
            t += size;
            continue;
        }
        std::vector<LinePtr> group = groupAt(t, size);

        // d and dc are the line and column written next, s and sc those read next. Going from 4 to
        // 6 columns, "abcd" + "efgh" first copies "ef" behind "abcd", then moves "gh" to the start
        // of the second line. At 8 columns all four cells fit and the second line ends up empty.
        int d = 0;
        int dc = wrappedLineLength(group, 0, oldCols);
        int s = 1;
        int sc = 0;
        // Source lengths are taken before any cell moves (a group's lines are rewritten as we go).
        std::vector<int> lengths(static_cast<size_t>(size));
        for (int i = 0; i < size; i++)
            lengths[size_t(i)] = wrappedLineLength(group, i, oldCols);
        while (s < size) {
            const int sl = lengths[size_t(s)];
            const int k = std::min(sl - sc, n - dc);
            if (k > 0)
                group[size_t(d)]->copyFrom(*group[size_t(s)], sc, dc, k);
            dc += std::max(k, 0);
            if (dc >= n) {
                d++;
                dc = 0;
            }
            sc += std::max(k, 0);
            if (sc >= sl) {
                s++;
                sc = 0;
            }
            // The first half of a wide character landed in the last column. It moves to the start
            // of the next line and leaves a blank behind; dc = 1 lets the next copy put its second
            // half right after it.
            if (dc == 0 && d != 0 && group[size_t(d) - 1]->getWidth(n - 1) == 2) {
                group[size_t(d)]->copyFrom(*group[size_t(d) - 1], n - 1, 0, 1);
                group[size_t(d) - 1]->setCell(n - 1, CharData::Null);
                dc = 1;
            }
        }
        // Line d still holds old cells whose text has moved up. Lines after d aren't cleared, as
        // the count below treats them as removable whatever they hold.
        if (d < size)
            group[size_t(d)]->replaceCells(dc, n, CharData::Null);

        int removable = 0;
        for (int j = size - 1; j >= 1; j--) {
            if (j > d || group[size_t(j)]->getTrimmedLength() == 0)
                removable++;
            else
                break;
        }
        if (removable > 0)
            result.emplace_back(t + size - removable, removable);
        t += size;
    }
    return result;
}

// An empty list doesn't mean nothing changed: text may have moved within groups without freeing a
// line.
void Buffer::reflowWider(int oldCols, int newCols, int newRows)
{
    const auto toRemove = collectLinesToRemove(oldCols, newCols);
    if (toRemove.empty())
        return;
    auto &ring = *m_lines;
    std::vector<bool> drop(size_t(ring.count()), false);
    int removed = 0;
    for (const auto &[first, count] : toRemove) {
        for (int i = first; i < first + count && i < ring.count(); i++)
            drop[size_t(i)] = true;
        removed += count;
    }
    std::vector<LinePtr> kept;
    kept.reserve(size_t(ring.count()));
    for (int i = 0; i < ring.count(); i++)
        if (!drop[size_t(i)])
            kept.push_back(ring.line(i));
    for (size_t i = 0; i < kept.size(); i++)
        ring.setLine(kept[i], int(i));
    ring.setCount(int(kept.size()));

    for (int i = 0; i < removed; i++) {
        // Each removed line lets the screen take one more line from history, and a view that was
        // at the bottom stays there. Without history the cursor goes up a row, and a blank line is
        // added if the screen would not be filled.
        if (m_yBase > 0) {
            if (m_yDisp == m_yBase)
                m_yDisp--;
            m_yBase--;
        } else {
            if (m_y > 0)
                m_y--;
            if (ring.count() < newRows)
                ring.push(std::make_shared<BufferLine>(newCols, CharData::Null, false));
        }
    }
    savedY = std::max(savedY - removed, 0);
}

// Splits the text of a group into row lengths for the new width. Lines of 6 and 4 cells at width 4
// give 4, 4, 2. A group without text gives an empty list, which the caller skips.
std::vector<int> Buffer::newLineLengths(const std::vector<LinePtr> &group, int oldCols, int newCols) const
{
    const int size = int(group.size());
    std::vector<int> wrapped(static_cast<size_t>(size));
    int needed = 0;
    for (int i = 0; i < size; i++) {
        wrapped[size_t(i)] = wrappedLineLength(group, i, oldCols);
        needed += wrapped[size_t(i)];
    }
    std::vector<int> lengths;
    int total = 0;
    int srcLine = 0;
    int srcCol = 0;
    while (total < needed) {
        if (needed - total < newCols) {
            lengths.push_back(needed - total);
            break;
        }
        srcCol += newCols;
        // srcCol is the end of the new row, one past its last cell. The test is > and not >=, so a
        // row ending exactly at a line's end still looks at that line's last cell.
        while (srcLine < size && srcCol > wrapped[size_t(srcLine)]) {
            srcCol -= wrapped[size_t(srcLine)];
            srcLine++;
        }
        int len = newCols;
        // A wide character would be split at the row's end, so the row is one shorter and the next
        // starts with that character. At width 1 this would give length 0 and the loop would never
        // end, hence newCols > 1.
        if (newCols > 1 && srcLine < size && srcCol > 0 && srcCol - 1 < group[size_t(srcLine)]->dataSize() &&
            group[size_t(srcLine)]->getWidth(srcCol - 1) == 2) {
            len = newCols - 1;
            srcCol--;
        }
        lengths.push_back(len);
        total += len;
    }
    return lengths;
}

// Works from the bottom up and only records the extra lines, so indexes of groups still to come
// stay valid; applyInsertions places them all at the end.
void Buffer::reflowNarrower(int oldCols, int newCols, int newRows)
{
    auto &ring = *m_lines;
    std::vector<InsertionSet> toInsert;
    int inserted = 0;
    const int n = newCols;
    const int R = newRows;
    for (int t = ring.count() - 1; t >= 0; t--) {
        {
            BufferLine &line = ring[t];
            if (!line.isWrapped && line.getTrimmedLength() <= n)
                continue;
        }
        int size = 1;
        // Goes back to the first line of the group. The t > 0 test is needed because the ring's
        // first line may itself be marked as wrapped.
        while (ring[t].isWrapped && t > 0) {
            t--;
            size++;
        }
        const int cursorLine = m_yBase + m_y;
        if (t <= cursorLine && cursorLine < t + size)
            continue;
        std::vector<LinePtr> group = groupAt(t, size);
        // Taken before the added lines join the group; after that, wrappedLineLength would no
        // longer treat this line as the last.
        const int lastLength = group.back()->getTrimmedLength();
        const std::vector<int> lengths = newLineLengths(group, oldCols, n);
        const int add = int(lengths.size()) - size;
        // Nothing to spread, or a group that would need fewer rows: leave it as it is.
        if (lengths.empty() || add < 0)
            continue;
        const int capacity = ring.maxLength();
        // Number of added lines that don't fit in the ring. With 98 lines, capacity 100 and 5
        // added, 3 are over, so the offsets below move by at most 2.
        int trimmed =
            (m_yBase == 0 && m_y != ring.count() - 1) ? (m_y - capacity + add) : (ring.count() - capacity + add);
        trimmed = std::max(trimmed, 0);
        if (add > 0) {
            InsertionSet set;
            // Made at the new width: only columns below it are ever written, and the final cut to the new
            // width is then free for them.
            for (int i = 0; i < add; i++)
                set.lines.push_back(std::make_shared<BufferLine>(n, CharData(Attribute::plain, 0, 1), true));
            // Counts the lines already recorded further down, matching soFar in applyInsertions
            // when this set's turn comes.
            set.start = t + size + inserted;
            set.isNull = false;
            group.insert(group.end(), set.lines.begin(), set.lines.end());
            toInsert.push_back(std::move(set));
            inserted += add;
        }

        int d = int(lengths.size()) - 1;
        int dc = lengths[size_t(d)];
        if (dc == 0 && d > 0) {
            d--;
            dc = lengths[size_t(d)];
        }
        // Copies from the end backwards, since rows are written into the lines being read and text
        // only moves towards later cells. From 6 to 4 columns, "abcdef" + "ghij" places "ij",
        // "gh", "ef" and then "abcd".
        int s = int(group.size()) - add - 1;
        int sc = lastLength;
        while (s >= 0 && d >= 0) {
            const int k = std::min(sc, dc);
            if (k > 0)
                group[size_t(d)]->copyFrom(*group[size_t(s)], sc - k, dc - k, k);
            dc -= k;
            if (dc == 0) {
                d--;
                dc = d >= 0 ? lengths[size_t(d)] : 0;
            }
            sc -= k;
            if (sc == 0) {
                s--;
                sc = wrappedLineLength(group, std::max(s, 0), oldCols);
            }
        }
        // A row cut short for a wide character still has an old cell after its end. Blanking it
        // lets wrappedLineLength recognise the padding at the next resize.
        for (size_t i = 0; i < lengths.size(); i++)
            if (lengths[i] < n)
                group[i]->setCell(lengths[i], CharData::Null);

        for (int i = 0; i < add - trimmed; i++) {
            if (m_yBase == 0) {
                if (m_y < R - 1) {
                    m_y++;
                    ring.pop();
                } else {
                    m_yBase = 1;
                    m_yDisp++;
                }
            } else if (m_yBase < std::min(ring.count() + inserted, capacity) - R) {
                if (m_yDisp == m_yBase)
                    m_yDisp++;
                m_yBase++;
            }
        }
        savedY = std::min(savedY + add, m_yBase + R - 1);
    }
    applyInsertions(toInsert, inserted);
}

void Buffer::applyInsertions(std::vector<InsertionSet> &toInsert, int inserted)
{
    if (toInsert.empty())
        return;
    auto &ring = *m_lines;
    const int before = ring.count();
    // A copy is needed because, with a full ring, slots are overwritten before their old line has
    // been placed.
    std::vector<LinePtr> copy;
    copy.reserve(size_t(before));
    for (int i = 0; i < before; i++)
        copy.push_back(ring.line(i));
    const int capacity = ring.maxLength();
    ring.setCount(std::min(before + inserted, capacity));
    int o = before - 1;
    int soFar = 0;
    size_t next = 0;
    int i = std::min(capacity - 1, before + inserted - 1);
    while (i >= 0) {
        if (next < toInsert.size() && toInsert[next].start > o + soFar) {
            const auto &lines = toInsert[next].lines;
            for (int j = int(lines.size()) - 1; j >= 0 && i >= 0; j--, i--)
                ring.setLine(lines[size_t(j)], i);
            soFar += int(lines.size());
            next++;
        } else {
            if (o < 0)
                break;
            ring.setLine(copy[size_t(o)], i);
            o--;
            i--;
        }
    }
}

} // namespace Gossamvex
