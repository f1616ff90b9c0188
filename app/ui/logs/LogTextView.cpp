/*
 * Shows a growing log as rows on a fixed-width cell grid, with wrapping, filtering, selection,
 * links and highlights. A line is named by a sequence number, which is m_firstSeq plus its index
 * in m_lines. Lines that pass the filter go into m_shown, with their first row at the same index
 * of m_rowStart; painting and hit testing find them by binary search and wrap just the lines they
 * need. Code that changes lines, filter, fonts or width must keep those two lists in step and then
 * call updateScrollRange. Positions count characters of prefix plus content, so wrapping does not
 * disturb them.
 */
#include "ui/logs/LogTextView.h"

#include "processes/ANSIParser.h"
#include "ui/KitPainting.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScopeGuard>
#include <QScrollBar>
#include <QtMath>

#include <algorithm>
#include <cmath>

namespace bramblet {

namespace {

// Returned by shownIndexOf for a line that is filtered out or no longer held.
constexpr std::size_t npos = std::size_t(-1);

// Cells a code point takes in a monospaced grid: 0 for combining marks, 2 for wide East Asian
// characters and pictographs, 1 otherwise.
int cellsOf(char32_t c)
{
    // The limit must equal the one in measureLine, which counts units below it without asking
    // here. A format character under the limit, such as the soft hyphen U+00AD, therefore takes
    // one cell in both places.
    if (c < 0x300) {
        return 1;
    }
    const auto category = QChar::category(c);
    if (category == QChar::Mark_NonSpacing || category == QChar::Mark_Enclosing || category == QChar::Other_Format) {
        return 0;
    }
    // U+4E2D lies in the second range and takes 2 cells; U+303F is cut out of that range because
    // it is a half-width sign.
    if ((c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF && c != 0x303F) || (c >= 0xAC00 && c <= 0xD7A3) ||
        (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
        (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x1F300 && c <= 0x1F64F) || (c >= 0x1F900 && c <= 0x1F9FF) ||
        (c >= 0x20000 && c <= 0x3FFFD)) {
        return 2;
    }
    return 1;
}

// The code point at `i` and how many UTF-16 units it takes.
std::pair<char32_t, int> codePointAt(const QString &s, int i)
{
    const QChar c = s[i];
    // A surrogate without its partner is returned as a single unit, so loops that advance by the
    // count always move on and never read past the end.
    if (c.isHighSurrogate() && i + 1 < s.size() && s[i + 1].isLowSurrogate()) {
        return {QChar::surrogateToUcs4(c, s[i + 1]), 2};
    }
    return {c.unicode(), 1};
}

bool isWordChar(QChar c)
{
    // The punctuation keeps paths, host names and positions whole: a double click in
    // "src/main.cpp:42" takes all of it.
    return c.isLetterOrNumber() || c == u'_' || c == u'-' || c == u'.' || c == u'/' || c == u':';
}

} // namespace

LogTextView::LogTextView(QWidget *parent)
    : QAbstractScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setMouseTracking(true);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setAutoFillBackground(false);
    // Promises that paintEvent covers the exposed area itself. It does so by filling the event's
    // rectangle with the background before anything else; without that fill old pixels would stay.
    setAttribute(Qt::WA_OpaquePaintEvent);
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    m_dragScrollTimer.setInterval(16);
    connect(&m_dragScrollTimer, &QTimer::timeout, this, &LogTextView::dragScrollTick);
    m_flashTimer.setInterval(16);
    // Drives the repaints of a flash. When hold and fade are over the flash is dropped first and
    // the view updated once more, so the last frame shows no trace of it.
    connect(&m_flashTimer, &QTimer::timeout, this, [this] {
        if (!m_flash) {
            m_flashTimer.stop();
            return;
        }
        const qint64 elapsed = m_flash->clock.elapsed();
        if (elapsed >= m_flash->holdMs + m_flash->fadeMs) {
            m_flash.reset();
            m_flashTimer.stop();
        }
        viewport()->update();
    });
    m_background = palette().color(QPalette::Base);
    // The frame promises opaque painting, so nothing paints what lies under the scroll bar's
    // track: the bar fills it with the log's own background.
    verticalScrollBar()->setAutoFillBackground(true);
    paintScrollBarTrack();
    m_selectionColor = palette().color(QPalette::Highlight);
    m_filterMatchColor = QColor(255, 200, 0, 90);
    m_revealColor = QColor(255, 204, 0, 77);
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    setFonts({font, font, font});
}

// Derives the grid from the fonts. Cell widths and the line height are kept at 1 or more because
// other methods divide by them. Lines are measured before rewrap, which needs their column counts.
void LogTextView::setFonts(const Fonts &fonts)
{
    m_fonts = fonts;
    const QFontMetricsF regular(m_fonts.regular);
    const QFontMetricsF prefix(m_fonts.prefix);
    m_cell = std::max<qreal>(1, regular.horizontalAdvance(QLatin1Char('M')));
    m_prefixCell = std::max<qreal>(1, prefix.horizontalAdvance(QLatin1Char('0')));
    m_lineHeight = std::max(1, qCeil(regular.height()) + 2);
    // Centres the text in a row that is slightly taller than the font. With a height of 15.2 and
    // an ascent of 12, the row is 16 + 2 = 18 pixels and the baseline lies at 1.4 + 12, rounded to
    // 13.
    m_ascent = qRound((m_lineHeight - regular.height()) / 2 + regular.ascent());
    m_prefixAscent = m_ascent; // one baseline for the whole row
    for (Line &line : m_lines) {
        measureLine(line);
    }
    rewrap();
}

// Stores the line's width in cells and whether a content offset equals a column. For "a中b" the
// fast loop counts 1, the wide character adds 2 and the "b" adds 1: 4 columns, not simple.
void LogTextView::measureLine(Line &line) const
{
    // Most log text is below U+0300: one cell per unit, counted without decoding.
    const char16_t *units = reinterpret_cast<const char16_t *>(line.content.constData());
    const int size = int(line.content.size());
    int plain = 0;
    while (plain < size && units[plain] < 0x300) {
        ++plain;
    }
    int columns = plain;
    bool simple = true;
    for (int i = plain; i < line.content.size();) {
        const auto [c, units] = codePointAt(line.content, i);
        const int cells = cellsOf(c);
        // Both conditions are needed. A character of one cell but two units would also put offsets
        // and columns out of step, and the shortcuts taken for simple lines would be wrong.
        if (cells != 1 || units != 1) {
            simple = false;
        }
        columns += cells;
        i += units;
    }
    line.columns = columns;
    line.simple = simple;
    line.wrapColumns = 0; // new fonts: wrapped again
}

qreal LogTextView::prefixWidth(const Line &line) const
{
    return line.prefix.size() * m_prefixCell;
}

qreal LogTextView::contentX(const Line &line) const
{
    return margin + prefixWidth(line);
}

// Columns left for content beside the prefix, on continuation rows too, since these are indented
// to the same x. With a wrap width of 800, cells of 8 and an 11-character prefix, (800 - 88) / 8
// gives 89. The minimum of 1 keeps wrapping possible in a very narrow view.
int LogTextView::contentColumnsFor(const Line &line) const
{
    return std::max(1, int(std::floor((m_wrapWidth - prefixWidth(line)) / m_cell)));
}

// Measures sample prefixes of 11 and 17 characters, so the answer does not depend on the lines
// present.
int LogTextView::wrapColumns(bool withErrorPrefix) const
{
    Line probe;
    probe.prefix = withErrorPrefix ? QStringLiteral("[00:00:00] [ERR] ") : QStringLiteral("[00:00:00] ");
    return contentColumnsFor(probe);
}

// Returns the content offset at which each row begins; the first is 0, even for empty content. At
// 5 columns "aaa bb ccc" gives 0, 4 and 7: the row is full at offset 5, goes back to the break
// after the first space, and does the same at offset 9. Both branches below must break alike.
LogTextView::RowStarts LogTextView::rowStarts(const Line &line, int columns) const
{
    RowStarts starts{0};
    if (line.columns <= columns) {
        return starts;
    }
    if (line.simple) {
        // One cell per unit: the same breaks, without decoding.
        const char16_t *units = reinterpret_cast<const char16_t *>(line.content.constData());
        const int size = int(line.content.size());
        int rowStart = 0;
        int lastBreak = -1;
        for (int i = 0; i < size; ++i) {
            if (i - rowStart >= columns) {
                // Going back to the last space moves the started word down whole. Without a space
                // in this row the break falls right here, even if this character is itself a
                // space.
                rowStart = lastBreak > rowStart ? lastBreak : i;
                starts.push_back(rowStart);
                lastBreak = -1;
            }
            if (units[i] == u' ') {
                lastBreak = i + 1;
            }
        }
        return starts;
    }
    // Break after the last space of a full row; a word longer than a row breaks where it must.
    int rowStart = 0;
    int used = 0;
    int lastBreak = -1;
    int usedAtBreak = 0;
    for (int i = 0; i < line.content.size();) {
        const auto [c, units] = codePointAt(line.content, i);
        const int cells = cellsOf(c);
        // One break may not be enough for a wide character. At 3 columns " ab中" first breaks after
        // the space, leaving 2 used cells, and 2 + 2 is still too wide, so it breaks again before
        // the wide character. The test for used > 0 ends the loop when a character is wider than a
        // whole row.
        while (used + cells > columns && used > 0) {
            if (lastBreak > rowStart) {
                rowStart = lastBreak;
                // The part of the word already read moves to the new row, so its cells stay
                // counted.
                used -= usedAtBreak;
            } else {
                rowStart = i;
                used = 0;
            }
            starts.push_back(rowStart);
            lastBreak = -1;
        }
        used += cells;
        if (c == u' ') {
            lastBreak = i + units;
            usedAtBreak = used;
        }
        i += units;
    }
    return starts;
}

// Gives the number of rows, with the result of the last wrap cached in the line. A cached width of
// 0 means not wrapped yet and cannot match, as the column count is at least 1.
int LogTextView::rowCount(const Line &line) const
{
    const int columns = contentColumnsFor(line);
    if (line.columns <= columns) {
        return 1;
    }
    // Relayouts at an unchanged width (a height change, a scroll bar coming) cost nothing.
    if (line.wrapColumns != columns) {
        line.wrapRows = int(rowStarts(line, columns).size());
        line.wrapColumns = columns;
    }
    return line.wrapRows;
}

// Returns the sequence number of the first new line; for an empty list that is the number the next
// line will get. The lines take on consecutive numbers. The scroll bar's range grows but its value
// is not moved to the end here.
std::uint64_t LogTextView::appendLines(std::vector<Line> lines)
{
    const std::uint64_t first = m_firstSeq + m_lines.size();
    for (Line &line : lines) {
        measureLine(line);
        m_lines.push_back(std::move(line));
        // The line is already stored, so its own number is one less than first number plus size.
        appendShown(m_firstSeq + m_lines.size() - 1);
    }
    updateScrollRange();
    viewport()->update();
    if (!m_filter.isEmpty()) {
        emit matchesChanged();
    }
    return first;
}

// Adds a line to the visible rows if the filter lets it through. Calls must come in ascending
// sequence order, because m_shown, m_rowStart and m_matches are all searched as sorted lists.
void LogTextView::appendShown(std::uint64_t seq)
{
    const Line &line = lineAt(seq);
    // Prefix and content are searched separately, so a text that would span the border between
    // them does not count. collectMatches searches in the same way, which gives every line shown
    // under a filter at least one match.
    if (!m_filter.isEmpty() && !line.content.contains(m_filter, Qt::CaseInsensitive) &&
        !line.prefix.contains(m_filter, Qt::CaseInsensitive)) {
        return;
    }
    m_shown.push_back(seq);
    m_rowStart.push_back(m_rowEnd);
    m_rowEnd += rowsOf(line);
    collectMatches(seq, line);
}

// Records occurrences as offsets into prefix plus content, prefix ones first, which keeps
// m_matches in reading order for findNext and findPrevious. Occurrences do not overlap: "aa" in
// "aaaa" is found at 0 and 2.
void LogTextView::collectMatches(std::uint64_t seq, const Line &line)
{
    if (m_filter.isEmpty()) {
        return;
    }
    const int prefixLength = int(line.prefix.size());
    for (qsizetype at = line.prefix.indexOf(m_filter, 0, Qt::CaseInsensitive); at >= 0;
         at = line.prefix.indexOf(m_filter, at + m_filter.size(), Qt::CaseInsensitive)) {
        m_matches.push_back(Position{seq, int(at)});
    }
    for (qsizetype at = line.content.indexOf(m_filter, 0, Qt::CaseInsensitive); at >= 0;
         at = line.content.indexOf(m_filter, at + m_filter.size(), Qt::CaseInsensitive)) {
        m_matches.push_back(Position{seq, prefixLength + int(at)});
    }
}

std::optional<LogTextView::Position> LogTextView::currentMatchPosition() const
{
    if (!m_currentMatch || *m_currentMatch >= m_matches.size()) {
        return std::nullopt;
    }
    return m_matches[*m_currentMatch];
}

void LogTextView::findNext()
{
    if (m_matches.empty()) {
        return;
    }
    // Wraps from the last occurrence to the first, and starts at the first when none is current.
    moveToMatch(m_currentMatch ? (*m_currentMatch + 1) % m_matches.size() : 0);
}

void LogTextView::findPrevious()
{
    if (m_matches.empty()) {
        return;
    }
    // From the first occurrence, or from none, the step goes to the last.
    moveToMatch(m_currentMatch && *m_currentMatch > 0 ? *m_currentMatch - 1 : m_matches.size() - 1);
}

void LogTextView::moveToMatch(std::size_t index)
{
    m_currentMatch = index;
    const std::uint64_t seq = m_matches[index].seq;
    // Only a line out of view moves the view, and then into its middle.
    const QRect line = lineRect(seq);
    if (!line.isEmpty() && (line.top() < 0 || line.bottom() > viewport()->height())) {
        const std::size_t shown = shownIndexOf(seq);
        // Puts the line's centre at the view's centre. For row 100 at 18 pixels in a view of 400,
        // 1800 - (400 - 18) / 2 gives 1609, which is then held within the scroll range.
        const qint64 top = firstRowOf(shown) * m_lineHeight - (viewport()->height() - line.height()) / 2;
        verticalScrollBar()->setValue(int(std::clamp<qint64>(top, 0, verticalScrollBar()->maximum())));
    }
    viewport()->update();
    emit matchesChanged();
}

// Drops the oldest lines without renumbering the rest. Lines, rows and matches leave from the
// front of their lists, and positions in the dropped text move to the start of the first line
// kept. Asking for more lines than there are removes them all.
void LogTextView::removeLeadingLines(std::size_t count)
{
    count = std::min(count, m_lines.size());
    if (count == 0) {
        return;
    }
    const std::uint64_t newFirst = m_firstSeq + count;
    // Keep the text in view still: rows that leave above the top move the scroll position up.
    qint64 removedRows = 0;
    // Both lists lose their front together, since an index into one is used for the other.
    while (!m_shown.empty() && m_shown.front() < newFirst) {
        m_shown.pop_front();
        m_rowStart.pop_front();
    }
    std::size_t droppedMatches = 0;
    while (!m_matches.empty() && m_matches.front().seq < newFirst) {
        m_matches.pop_front();
        ++droppedMatches;
    }
    if (m_currentMatch) {
        // The current occurrence left with its line: none is current until the next move.
        m_currentMatch =
            *m_currentMatch >= droppedMatches ? std::optional(*m_currentMatch - droppedMatches) : std::nullopt;
    }
    // Row starts stay absolute and only the base moves. With starts 0, 3, 5 and an end of 8,
    // dropping the first line makes the base 3 and removes 3 rows, while the others keep 3 and 5.
    // With nothing left the base meets the end and the total is 0.
    const qint64 newBase = m_shown.empty() ? m_rowEnd : m_rowStart.front();
    removedRows = newBase - m_rowBase;
    m_rowBase = newBase;
    m_lines.erase(m_lines.begin(), m_lines.begin() + std::ptrdiff_t(count));
    m_firstSeq = newFirst;
    if (m_anchor && m_anchor->seq < newFirst) {
        m_anchor = Position{newFirst, 0};
    }
    if (m_cursor && m_cursor->seq < newFirst) {
        m_cursor = Position{newFirst, 0};
    }
    if (m_flash && m_flash->seq < newFirst) {
        m_flash.reset();
    }
    // Read before updateScrollRange, which lowers the maximum and may pull the value down with it.
    // The correction below has to start from the old value.
    const bool atBottom = isAtBottom();
    const int value = verticalScrollBar()->value();
    updateScrollRange();
    if (!atBottom) {
        verticalScrollBar()->setValue(int(std::max<qint64>(0, value - removedRows * m_lineHeight)));
    }
    viewport()->update();
    if (droppedMatches > 0) {
        emit matchesChanged();
    }
}

void LogTextView::clear()
{
    // Sequence numbers keep counting, so positions in the old text never name new lines.
    m_firstSeq += m_lines.size();
    m_lines.clear();
    m_shown.clear();
    m_rowStart.clear();
    m_rowBase = 0;
    m_rowEnd = 0;
    m_anchor.reset();
    m_cursor.reset();
    m_flash.reset();
    // Noted before the list is emptied, so that listeners hear of the change only if there were
    // matches.
    const bool hadMatches = !m_matches.empty();
    m_matches.clear();
    m_currentMatch.reset();
    updateScrollRange();
    verticalScrollBar()->setValue(0);
    viewport()->update();
    if (hadMatches) {
        emit matchesChanged();
    }
}

// Checked lookup: a number that was removed, or not given out yet, yields null.
const LogTextView::Line *LogTextView::line(std::uint64_t seq) const
{
    if (seq < m_firstSeq || seq >= m_firstSeq + m_lines.size()) {
        return nullptr;
    }
    return &lineAt(seq);
}

// Returns every line held, whether or not the filter shows it; selectedText is limited to shown
// lines.
QString LogTextView::text() const
{
    QString out;
    for (const Line &line : m_lines) {
        out += line.prefix + line.content + u'\n';
    }
    return out;
}

void LogTextView::setColors(const QColor &background, const QColor &selection, const QColor &filterMatch,
                            const QColor &revealHighlight)
{
    m_background = background;
    paintScrollBarTrack();
    m_selectionColor = selection;
    m_filterMatchColor = filterMatch;
    m_revealColor = revealHighlight;
    viewport()->update();
}

void LogTextView::paintScrollBarTrack()
{
    QScrollBar *bar = verticalScrollBar();
    QPalette palette = bar->palette();
    // The colour goes under the bar's own background role, the one automatic filling uses.
    palette.setColor(bar->backgroundRole(), m_background);
    bar->setPalette(palette);
}

void LogTextView::setPatternColors(std::function<QColor(LogPattern::Severity)> colorOf)
{
    m_patternColor = std::move(colorOf);
    viewport()->update();
}

void LogTextView::setPatternMark(std::uint64_t seq, std::optional<PatternMark> mark)
{
    // A mark that arrives for a line already dropped is ignored. An empty mark takes an existing
    // one away.
    if (seq < m_firstSeq || seq >= m_firstSeq + m_lines.size()) {
        return;
    }
    m_lines[std::size_t(seq - m_firstSeq)].pattern = mark;
    viewport()->update();
}

void LogTextView::setFilterText(const QString &text)
{
    if (text == m_filter) {
        return;
    }
    m_filter = text;
    // Needs the new filter in place and clears the current match, so the match is chosen
    // afterwards. The scroll to the end also has to wait for the new range.
    rebuildShown();
    scrollToBottom();
    // The newest occurrence, nearest the end the view shows.
    m_currentMatch = m_matches.empty() ? std::nullopt : std::optional<std::size_t>(m_matches.size() - 1);
    emit matchesChanged();
}

bool LogTextView::isShown(std::uint64_t seq) const
{
    return shownIndexOf(seq) != npos;
}

// Binary search over the ascending numbers in m_shown. The equality test is needed because
// lower_bound stops at the next larger number when the line itself is filtered out.
std::size_t LogTextView::shownIndexOf(std::uint64_t seq) const
{
    const auto it = std::lower_bound(m_shown.begin(), m_shown.end(), seq);
    return it != m_shown.end() && *it == seq ? std::size_t(it - m_shown.begin()) : npos;
}

// Builds the shown lines, their rows and the matches again from m_lines, with row numbers starting
// at 0. The current match is lost, as its index would mean nothing in the new list.
void LogTextView::rebuildShown()
{
    m_shown.clear();
    m_rowStart.clear();
    m_matches.clear();
    m_currentMatch.reset();
    m_rowBase = 0;
    m_rowEnd = 0;
    for (std::size_t i = 0; i < m_lines.size(); ++i) {
        appendShown(m_firstSeq + i);
    }
    updateScrollRange();
    viewport()->update();
}

// Counts the rows of the shown lines again after a change of width or fonts. Matches and selection
// need no work because they hold character offsets.
void LogTextView::rewrap()
{
    // Held from the start (a split dragged while the view appeared), it still takes the width once.
    if (!m_wrapHeld || m_wrapWidth <= 0) {
        m_wrapWidth = std::max(1, viewport()->width() - 2 * margin);
    }
    // Keep the first visible line at the top while the rows above it change height.
    const auto top = rowAt(verticalScrollBar()->value() / std::max(1, m_lineHeight));
    const std::optional<std::uint64_t> topSeq = top ? std::optional(m_shown[top->shownIndex]) : std::nullopt;
    const bool atBottom = isAtBottom();
    m_rowBase = 0;
    m_rowEnd = 0;
    // Overwrites m_rowStart in place, which relies on it having as many entries as m_shown.
    for (std::size_t i = 0; i < m_shown.size(); ++i) {
        m_rowStart[i] = m_rowEnd;
        m_rowEnd += rowsOf(lineAt(m_shown[i]));
    }
    updateScrollRange();
    if (atBottom) {
        scrollToBottom();
    } else if (topSeq) {
        scrollToLine(*topSeq);
    }
    viewport()->update();
}

// Holds the wrap width while a split is dragged or the layout is inactive, so that not every step
// of a drag wraps the whole log. Letting go of the hold wraps once at the width reached; starting
// it changes nothing on screen.
void LogTextView::updateWrapWidth()
{
    const bool hold = isSplitDragging || !isLayoutActive;
    if (hold == m_wrapHeld) {
        return;
    }
    m_wrapHeld = hold;
    if (!hold) {
        rewrap();
    }
}

qint64 LogTextView::totalRows() const
{
    return m_rowEnd - m_rowBase;
}

void LogTextView::updateScrollRange()
{
    // The text has 4 pixels of space above and below, and the same 4 appear wherever rows are
    // turned into pixels or back. 100 rows of 18 pixels make 1808; in a view of 400 the maximum is
    // 1408.
    const qint64 contentHeight = totalRows() * m_lineHeight + 2 * 4;
    const int maximum = int(std::clamp<qint64>(contentHeight - viewport()->height(), 0, INT_MAX));
    verticalScrollBar()->setRange(0, maximum);
    verticalScrollBar()->setPageStep(viewport()->height());
    verticalScrollBar()->setSingleStep(m_lineHeight);
}

// Finds the shown line holding a row, counted from the first row still held. With starts 3 and 5,
// a base of 3 and an end of 8, row 3 is absolute row 6: upper_bound passes both starts, so the
// answer is index 1, second row of that line.
std::optional<LogTextView::Row> LogTextView::rowAt(qint64 row) const
{
    if (m_shown.empty() || row < 0 || row >= totalRows()) {
        return std::nullopt;
    }
    const qint64 absolute = row + m_rowBase;
    const auto it = std::upper_bound(m_rowStart.begin(), m_rowStart.end(), absolute);
    const std::size_t index = std::size_t(it - m_rowStart.begin()) - 1;
    return Row{index, int(absolute - m_rowStart[index])};
}

// Anything within 50 pixels of the end counts as the bottom, and so does a log that fits the view.
// Callers must ask before they change the range.
bool LogTextView::isAtBottom() const
{
    const QScrollBar *bar = verticalScrollBar();
    return bar->maximum() <= 0 || bar->value() >= bar->maximum() - 50;
}

void LogTextView::scrollToBottom()
{
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

void LogTextView::scrollToLine(std::uint64_t seq)
{
    const std::size_t index = shownIndexOf(seq);
    if (index == npos) {
        return;
    }
    verticalScrollBar()->setValue(int(firstRowOf(index) * m_lineHeight));
}

// The line's rectangle in viewport coordinates. It may lie outside the view, with a negative top;
// an empty one means that the line is not shown.
QRect LogTextView::lineRect(std::uint64_t seq) const
{
    const std::size_t index = shownIndexOf(seq);
    if (index == npos) {
        return {};
    }
    const qint64 first = firstRowOf(index);
    const int rows = rowsOf(lineAt(seq));
    const int top = int(4 + first * m_lineHeight - verticalScrollBar()->value());
    return QRect(0, top, viewport()->width(), rows * m_lineHeight);
}

// The range counts UTF-16 units of the content without the prefix, and a range past the end is cut
// off there.
QRect LogTextView::contentRect(std::uint64_t seq, int start, int length) const
{
    const QRect rows = lineRect(seq);
    if (rows.isEmpty()) {
        return {};
    }
    const Line &l = lineAt(seq);
    // Columns before `start` and within the piece, on the first row.
    int before = 0;
    int within = 0;
    for (int i = 0; i < std::min<int>(start + length, l.content.size());) {
        const auto [c, units] = codePointAt(l.content, i);
        (i < start ? before : within) += cellsOf(c);
        i += units;
    }
    const qreal x = contentX(l) + before * m_cell;
    return QRectF(x, rows.top(), within * m_cell, m_lineHeight).toAlignedRect();
}

int LogTextView::columnToOffset(const Line &line, int rowStart, int rowEnd, qreal x) const
{
    const qreal column = (x - contentX(line)) / m_cell;
    if (column <= 0) {
        return rowStart;
    }
    qreal used = 0;
    for (int i = rowStart; i < rowEnd;) {
        const auto [c, units] = codePointAt(line.content, i);
        const int cells = cellsOf(c);
        if (column < used + cells / 2.0) {
            return i;
        }
        used += cells;
        i += units;
    }
    return rowEnd;
}

// Turns a point into a text position and returns nothing only when there is no row to hit. Points
// above the text give the start of the first shown line and points below give the end of the last,
// so a drag out of the view still selects.
std::optional<LogTextView::Position> LogTextView::positionAt(QPoint point) const
{
    if (m_shown.empty()) {
        return std::nullopt;
    }
    const qint64 y = qint64(point.y()) + verticalScrollBar()->value() - 4;
    qint64 row = y < 0 ? 0 : y / m_lineHeight;
    bool pastEnd = false;
    if (row >= totalRows()) {
        row = totalRows() - 1;
        pastEnd = true;
    }
    const auto hit = rowAt(row);
    if (!hit) {
        return std::nullopt;
    }
    const std::uint64_t seq = m_shown[hit->shownIndex];
    const Line &l = lineAt(seq);
    const int prefixLength = int(l.prefix.size());
    if (pastEnd) {
        return Position{seq, prefixLength + int(l.content.size())};
    }
    if (y < 0) {
        return Position{seq, 0};
    }
    // Only the first row carries the prefix, which has its own cell width. On a continuation row a
    // point in that area falls through and lands on the row's first character.
    if (hit->rowInLine == 0 && point.x() < contentX(l)) {
        const int index = qRound((point.x() - margin) / m_prefixCell);
        return Position{seq, std::clamp(index, 0, prefixLength)};
    }
    const RowStarts starts = rowStarts(l, contentColumnsFor(l));
    const int rowIndex = std::min<int>(hit->rowInLine, int(starts.size()) - 1);
    const int rowStart = starts[std::size_t(rowIndex)];
    const int rowEnd = rowIndex + 1 < int(starts.size()) ? starts[std::size_t(rowIndex) + 1] : int(l.content.size());
    return Position{seq, prefixLength + columnToOffset(l, rowStart, rowEnd, point.x())};
}

std::optional<int> LogTextView::linkAt(QPoint point) const
{
    // The character under the pointer (not the nearest boundary), on whichever row it is.
    const qint64 y = qint64(point.y()) + verticalScrollBar()->value() - 4;
    if (y < 0) {
        return std::nullopt;
    }
    const auto hit = rowAt(y / m_lineHeight);
    if (!hit) {
        return std::nullopt;
    }
    const Line &l = lineAt(m_shown[hit->shownIndex]);
    if (l.links.empty()) {
        return std::nullopt;
    }
    const RowStarts starts = rowStarts(l, contentColumnsFor(l));
    const qsizetype row = std::min<qsizetype>(hit->rowInLine, starts.size() - 1);
    const int end = row + 1 < starts.size() ? starts[row + 1] : int(l.content.size());
    const qreal column = (point.x() - contentX(l)) / m_cell;
    if (column < 0) {
        return std::nullopt;
    }
    int used = 0;
    for (int i = starts[row]; i < end;) {
        const auto [c, units] = codePointAt(l.content, i);
        const int cells = cellsOf(c);
        // Compares with the character's far edge, not its middle: column 2.6 is still the
        // character at 2, where columnToOffset would already answer 3.
        if (column < used + cells) {
            for (const Span &span : l.spans) {
                if (span.link >= 0 && i >= span.start && i < span.start + span.length) {
                    return span.link;
                }
            }
            return std::nullopt;
        }
        used += cells;
        i += units;
    }
    return std::nullopt;
}

void LogTextView::paintEvent(QPaintEvent *event)
{
    QPainter p(viewport());
    p.fillRect(event->rect(), m_background);
    // Runs on each way out of this method, the early returns included, so the focus ring lies over
    // the text and also appears on an empty log. It is declared after the painter and so runs
    // while that still exists.
    const auto ring = qScopeGuard([&] {
        if (m_focusRingColor.isValid() && showsFocusRing(this)) {
            p.setClipping(false);
            paintFocusRing(p, QRectF(viewport()->rect()), 0, m_focusRingColor);
        }
    });
    if (m_shown.empty()) {
        return;
    }
    const int scroll = verticalScrollBar()->value();
    // Limits the work to rows touching the exposed rectangle. Scrolled by 1000 with rows of 18, a
    // rectangle starting at 0 begins with row (1000 - 4) / 18 = 55.
    const qint64 firstRow = std::max<qint64>(0, (qint64(event->rect().top()) + scroll - 4) / m_lineHeight);
    const qint64 lastRow =
        std::min<qint64>(totalRows() - 1, (qint64(event->rect().bottom()) + scroll - 4) / m_lineHeight);
    auto hit = rowAt(firstRow);
    if (!hit) {
        return;
    }
    std::size_t index = hit->shownIndex;
    while (index < m_shown.size()) {
        const qint64 lineFirst = firstRowOf(index);
        if (lineFirst > lastRow) {
            break;
        }
        const std::uint64_t seq = m_shown[index];
        const Line &l = lineAt(seq);
        const qreal top = 4 + lineFirst * m_lineHeight - scroll;
        // The row limits are passed relative to the line. The first line may start in its middle;
        // for later ones the difference is negative and becomes 0.
        paintLine(p, seq, l, int(std::max<qint64>(0, firstRow - lineFirst)), int(lastRow - lineFirst), top);
        ++index;
    }
}

// Paints one line in layers: pattern tint, flash, filter matches, selection, then text, so that no
// wash covers the letters. The washes span the whole line, while firstRow and lastRow limit the
// text alone.
void LogTextView::paintLine(QPainter &p, std::uint64_t seq, const Line &l, int firstRow, int lastRow, qreal top) const
{
    const RowStarts starts = rowStarts(l, contentColumnsFor(l));
    const int rows = int(starts.size());
    lastRow = std::min(lastRow, rows - 1);
    const qreal x0 = contentX(l);
    const QRectF whole(0, top, viewport()->width(), rows * m_lineHeight);
    const auto rowEnd = [&](int r) { return r + 1 < rows ? starts[std::size_t(r) + 1] : int(l.content.size()); };
    // Columns from the row start to a content offset in that row.
    const auto columnsTo = [&](int r, int offset) {
        // In a simple line an offset is a column, so long lines need no walk through their
        // characters.
        if (l.simple) {
            return offset - starts[std::size_t(r)];
        }
        int used = 0;
        for (int i = starts[std::size_t(r)]; i < offset && i < int(l.content.size());) {
            const auto [c, units] = codePointAt(l.content, i);
            used += cellsOf(c);
            i += units;
        }
        return used;
    };
    // A content range [from, to) as rectangles, one per row.
    const auto fillRange = [&](int from, int to, const QColor &color) {
        // Cuts the range at the row borders. With rows starting at 0 and 20, the range 10 to 30
        // becomes 10 to 20 on the first row and 20 to 30 on the second.
        for (int r = 0; r < rows; ++r) {
            const int a = std::max(from, starts[std::size_t(r)]);
            const int b = std::min(to, rowEnd(r));
            if (a >= b) {
                continue;
            }
            p.fillRect(QRectF(x0 + columnsTo(r, a) * m_cell, top + r * m_lineHeight,
                              (columnsTo(r, b) - columnsTo(r, a)) * m_cell, m_lineHeight),
                       color);
        }
    };

    // Pattern tint: a faint wash over the line, a bar at the edge, the matched piece stronger.
    if (l.pattern && m_patternColor) {
        QColor color = m_patternColor(l.pattern->severity);
        QColor wash = color;
        wash.setAlphaF(0.10f);
        p.fillRect(whole, wash);
        p.fillRect(QRectF(0, top, 3, rows * m_lineHeight), color);
        if (l.pattern->start >= 0 && l.pattern->length > 0) {
            QColor strong = color;
            strong.setAlphaF(0.28f);
            fillRange(l.pattern->start, l.pattern->start + l.pattern->length, strong);
        }
    }
    if (m_flash && m_flash->seq == seq) {
        const qint64 elapsed = m_flash->clock.elapsed();
        // Full strength during the hold, then a straight fall to 0. With a hold of 1000 and a fade
        // of 500, 1250 ms gives 1 - 250 / 500 = 0.5. The divisor is at least 1 so that a fade of 0
        // does not divide by zero.
        const qreal fade = elapsed <= m_flash->holdMs
            ? 1.0
            : std::max<qreal>(0, 1.0 - qreal(elapsed - m_flash->holdMs) / std::max(1, m_flash->fadeMs));
        QColor color = m_revealColor;
        color.setAlphaF(float(m_revealColor.alphaF() * fade));
        const qreal width = std::max<qreal>(x0 + std::min(l.columns, contentColumnsFor(l)) * m_cell, x0) - margin;
        p.fillRect(QRectF(margin, top, width, rows * m_lineHeight), color);
    }
    if (!m_filter.isEmpty()) {
        // This line's occurrences; the current one stronger.
        QColor current = m_filterMatchColor;
        // The constructor's colour has an alpha of 90 / 255, about 0.35, which becomes about 0.85
        // for the current match. The limit of 1 matters for colours that are stronger from the
        // start.
        current.setAlphaF(std::min(1.0f, current.alphaF() * 2.4f));
        const int prefixLength = int(l.prefix.size());
        const int length = int(m_filter.size());
        // The matches are sorted by line, so this finds the line's first one without a walk
        // through the whole list.
        auto it = std::lower_bound(m_matches.begin(), m_matches.end(), seq,
                                   [](const Position &match, std::uint64_t s) { return match.seq < s; });
        for (; it != m_matches.end() && it->seq == seq; ++it) {
            const bool isCurrent = m_currentMatch && std::size_t(it - m_matches.begin()) == *m_currentMatch;
            const QColor &color = isCurrent ? current : m_filterMatchColor;
            // A match lies wholly in the prefix or wholly in the content. The prefix does not wrap
            // and can be filled directly; a content match has the prefix length taken off and may
            // cover several rows.
            if (it->offset < prefixLength) {
                p.fillRect(QRectF(margin + it->offset * m_prefixCell, top, length * m_prefixCell, m_lineHeight), color);
            } else {
                fillRange(it->offset - prefixLength, it->offset - prefixLength + length, color);
            }
        }
    }
    if (hasSelection()) {
        const auto [from, to] = orderedSelection();
        if (seq >= from.seq && seq <= to.seq) {
            const int prefixLength = int(l.prefix.size());
            const int a = seq == from.seq ? from.offset : 0;
            // The extra 1 stands for the line feed, which belongs to the selection whenever it
            // runs on into a later line.
            const int b = seq == to.seq ? to.offset : prefixLength + int(l.content.size()) + 1;
            if (a < prefixLength && b > a) {
                const int pb = std::min(b, prefixLength);
                p.fillRect(QRectF(margin + a * m_prefixCell, top, (pb - a) * m_prefixCell, m_lineHeight),
                           m_selectionColor);
            }
            // Turns positions of the full line into content offsets. With a prefix of 11, a
            // selection from 5 to 20 covers prefix characters 5 to 11 and content 0 to 9.
            const int ca = std::max(0, a - prefixLength);
            const int cb = std::min(int(l.content.size()), b - prefixLength);
            if (cb > ca) {
                fillRange(ca, cb, m_selectionColor);
            }
            // The line feed of a line selected to its end shows as a cell past the text.
            if (b > prefixLength + int(l.content.size())) {
                const int r = rows - 1;
                p.fillRect(QRectF(x0 + columnsTo(r, int(l.content.size())) * m_cell, top + r * m_lineHeight, m_cell / 2,
                                  m_lineHeight),
                           m_selectionColor);
            }
        }
    }

    if (firstRow == 0) {
        p.setFont(m_fonts.prefix);
        p.setPen(l.prefixColor);
        p.drawText(QPointF(margin, top + m_prefixAscent), l.prefix);
    }
    for (int r = std::max(0, firstRow); r <= lastRow; ++r) {
        const int a = starts[std::size_t(r)];
        const int b = rowEnd(r);
        const qreal baseline = top + r * m_lineHeight + m_ascent;
        // Text is drawn through its spans, so content outside of every span stays invisible. A
        // span crossing a row border is drawn in one piece per row.
        for (const Span &span : l.spans) {
            const int from = std::max(a, span.start);
            const int to = std::min(b, span.start + span.length);
            if (from >= to) {
                continue;
            }
            p.setFont(span.bold ? m_fonts.bold : m_fonts.regular);
            p.setPen(span.color);
            const qreal x = x0 + columnsTo(r, from) * m_cell;
            if (l.simple) {
                p.drawText(QPointF(x, baseline), l.content.mid(from, to - from));
            } else {
                // One cluster at a time, each on its own cells, so wide characters keep the grid.
                qreal cx = x;
                for (int i = from; i < to;) {
                    auto [c, units] = codePointAt(l.content, i);
                    int end = i + units;
                    // Characters of zero cells are taken along with the one before them, so that
                    // marks are drawn joined to their base and not alone.
                    while (end < to) {
                        const auto [next, nextUnits] = codePointAt(l.content, end);
                        if (cellsOf(next) != 0) {
                            break;
                        }
                        end += nextUnits;
                    }
                    p.drawText(QPointF(cx, baseline), l.content.mid(i, end - i));
                    cx += cellsOf(c) * m_cell;
                    i = end;
                }
            }
            if (span.link >= 0) {
                const qreal width = (columnsTo(r, to) - columnsTo(r, from)) * m_cell;
                const qreal y = baseline + 2;
                p.fillRect(QRectF(x, y, width, 1), span.color);
            }
        }
    }
}

void LogTextView::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    // With the width held the rows stay as they are, but the height may have changed and with it
    // the scroll range.
    if (m_wrapHeld) {
        updateScrollRange();
    } else {
        rewrap();
    }
    emit scrolled();
}

void LogTextView::showEvent(QShowEvent *event)
{
    QAbstractScrollArea::showEvent(event);
    // Laid out by now: the lines are wrapped for the first time, at the real width.
    if (!m_hasWidth) {
        m_hasWidth = true;
        rewrap();
    }
}

// Until the first show the width means nothing, so a line counts as one row and lines added early
// are not wrapped in vain. showEvent then counts them properly.
int LogTextView::rowsOf(const Line &line) const
{
    return m_hasWidth ? rowCount(line) : 1;
}

// Repaints the whole viewport in place of moving its pixels, as the focus ring must not scroll
// along with the text.
void LogTextView::scrollContentsBy(int, int)
{
    viewport()->update();
    emit scrolled();
}

// Puts anchor and cursor in reading order, since a selection may be dragged upwards. Both must be
// set; callers check hasSelection first.
std::pair<LogTextView::Position, LogTextView::Position> LogTextView::orderedSelection() const
{
    const Position a = *m_anchor;
    const Position b = *m_cursor;
    if (a.seq < b.seq || (a.seq == b.seq && a.offset <= b.offset)) {
        return {a, b};
    }
    return {b, a};
}

QString LogTextView::selectedText() const
{
    if (!hasSelection()) {
        return {};
    }
    const auto [from, to] = orderedSelection();
    QString out;
    // Starts at the first shown line at or after the selection's start, which may itself have been
    // filtered out since. Hidden lines in between are left out of the text.
    std::size_t index = std::size_t(std::lower_bound(m_shown.begin(), m_shown.end(), from.seq) - m_shown.begin());
    for (; index < m_shown.size() && m_shown[index] <= to.seq; ++index) {
        const std::uint64_t seq = m_shown[index];
        const Line &l = lineAt(seq);
        // Offsets refer to this same joined text, prefix included. Lines before the last one take
        // their line feed along.
        const QString full = l.prefix + l.content + u'\n';
        const int a = seq == from.seq ? from.offset : 0;
        const int b = seq == to.seq ? to.offset : int(full.size());
        out += full.mid(a, std::max(0, b - a));
    }
    return out;
}

void LogTextView::selectAll()
{
    if (m_shown.empty()) {
        return;
    }
    const Line &last = lineAt(m_shown.back());
    // Covers the shown lines alone and stops before the last line feed, so the copied text does
    // not end in an empty line.
    setSelection({m_shown.front(), 0}, {m_shown.back(), int(last.prefix.size() + last.content.size())});
}

void LogTextView::setSelection(Position anchor, Position cursor)
{
    m_anchor = anchor;
    m_cursor = cursor;
    viewport()->update();
}

void LogTextView::clearSelection()
{
    m_anchor.reset();
    m_cursor.reset();
    viewport()->update();
}

void LogTextView::copy() const
{
    if (hasSelection()) {
        QApplication::clipboard()->setText(selectedText());
    }
}

void LogTextView::publishSelection() const
{
    // Fills the separate selection clipboard of platforms that have one, such as X11; elsewhere
    // nothing happens. The ordinary clipboard is left to copy.
    if (hasSelection() && QApplication::clipboard()->supportsSelection()) {
        QApplication::clipboard()->setText(selectedText(), QClipboard::Selection);
    }
}

void LogTextView::addPatternFromSelection()
{
    if (!hasSelection()) {
        return;
    }
    const QString text = ANSIParser::stripColorCodes(selectedText()).trimmed();
    if (onAddPatternFromSelection) {
        onAddPatternFromSelection(text);
    }
}

QMenu *LogTextView::createContextMenu(QWidget *parent)
{
    auto *menu = new QMenu(parent);
    if (hasSelection()) {
        menu->addAction(tr("Add Pattern from Selection"), this, &LogTextView::addPatternFromSelection);
        menu->addSeparator();
    }
    QAction *copyAction = menu->addAction(tr("Copy"), this, &LogTextView::copy);
    copyAction->setShortcut(QKeySequence::Copy);
    copyAction->setEnabled(hasSelection());
    QAction *all = menu->addAction(tr("Select All"), this, &LogTextView::selectAll);
    all->setShortcut(QKeySequence::SelectAll);
    return menu;
}

void LogTextView::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu *menu = createContextMenu(this);
    // The menu is a child of this view, so without this attribute each right click would leave one
    // more behind until the view is destroyed.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

void LogTextView::selectWordAt(const Position &position)
{
    const Line &l = lineAt(position.seq);
    const QString full = l.prefix + l.content;
    int a = std::clamp(position.offset, 0, int(full.size()));
    int b = a;
    // With no word on either side of the position, the single character there is selected. If the
    // position is right behind a word, that word is taken by the loops below.
    if (a < full.size() && !isWordChar(full[a]) && (a == 0 || !isWordChar(full[a - 1]))) {
        setSelection({position.seq, a}, {position.seq, std::min<int>(a + 1, int(full.size()))});
        return;
    }
    while (a > 0 && isWordChar(full[a - 1])) {
        --a;
    }
    while (b < full.size() && isWordChar(full[b])) {
        ++b;
    }
    setSelection({position.seq, a}, {position.seq, b});
}

void LogTextView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    setFocus(Qt::MouseFocusReason);
    const QPoint point = event->position().toPoint();
    m_pressPoint = point;
    m_pressedLink = linkAt(point);
    m_pressedLinkSeq.reset();
    if (m_pressedLink) {
        // A link was hit, so the point lies on a shown line and positionAt has a result. The line
        // is kept because link numbers count within one line.
        m_pressedLinkSeq = positionAt(point)->seq;
    }
    const auto position = positionAt(point);
    if (!position) {
        clearSelection();
        return;
    }
    // Shift keeps the old anchor and moves the other end; a plain press starts an empty selection
    // at this point.
    if (event->modifiers() & Qt::ShiftModifier && m_anchor) {
        m_cursor = *position;
    } else {
        m_anchor = *position;
        m_cursor = *position;
    }
    m_selecting = true;
    m_dragScrollClock.invalidate();
    viewport()->update();
}

void LogTextView::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint point = event->position().toPoint();
    m_lastMouse = point;
    if (!m_selecting) {
        viewport()->setCursor(linkAt(point) ? Qt::PointingHandCursor : Qt::IBeamCursor);
        return;
    }
    // Once the pointer has moved as far as a drag needs, the release selects text and must not
    // open the link, even if it ends over it again.
    if ((point - m_pressPoint).manhattanLength() >= QApplication::startDragDistance()) {
        m_pressedLink.reset();
    }
    if (const auto position = positionAt(point)) {
        m_cursor = *position;
        viewport()->update();
    }
    const bool outside = point.y() < 0 || point.y() > viewport()->height();
    // The clock starts once per stay outside the view. Restarting it on each move would throw away
    // the acceleration built up so far.
    if (outside && !m_dragScrollTimer.isActive()) {
        m_dragScrollClock.start();
        m_lastDragTickMs = 0;
        m_dragScrollRemainder = 0;
        m_dragScrollTimer.start();
    } else if (!outside) {
        m_dragScrollTimer.stop();
    }
}

void LogTextView::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mouseReleaseEvent(event);
        return;
    }
    m_selecting = false;
    m_dragScrollTimer.stop();
    const QPoint point = event->position().toPoint();
    // Opens a link only if the release is over the link number that was pressed.
    if (m_pressedLink && m_pressedLinkSeq && linkAt(point) == m_pressedLink) {
        // Looked up again by number, since lines may have been dropped between press and release;
        // a null result means that the link is gone.
        const Line *l = line(*m_pressedLinkSeq);
        if (l && std::size_t(*m_pressedLink) < l->links.size() && onLinkActivated) {
            // A copy, so the address stays valid whatever the callback does to the log.
            const QUrl url = l->links[std::size_t(*m_pressedLink)];
            clearSelection();
            onLinkActivated(url);
        }
    }
    m_pressedLink.reset();
    publishSelection();
}

void LogTextView::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        return;
    }
    if (const auto position = positionAt(event->position().toPoint())) {
        selectWordAt(*position);
        publishSelection();
    }
}

void LogTextView::keyPressEvent(QKeyEvent *event)
{
    if (event->matches(QKeySequence::Copy)) {
        copy();
        return;
    }
    if (event->matches(QKeySequence::SelectAll)) {
        selectAll();
        return;
    }
    if (event->matches(QKeySequence::MoveToEndOfDocument)) {
        scrollToBottom();
        return;
    }
    if (event->matches(QKeySequence::MoveToStartOfDocument)) {
        verticalScrollBar()->setValue(0);
        return;
    }
    // The remaining keys go to the base class, which handles line and page scrolling through the
    // scroll bar.
    QAbstractScrollArea::keyPressEvent(event);
}

void LogTextView::focusInEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusInEvent(event);
    // The ring is painted by paintEvent according to the focus, so gaining or losing focus needs a
    // repaint.
    viewport()->update();
}

void LogTextView::focusOutEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusOutEvent(event);
    viewport()->update();
}

// Pixels per second, growing with the distance outside the view and with time, negative for
// upwards. 20 pixels out with rows of 18 after one second gives (20 + 18) * 12 * 3 = 1368. The
// factor stops growing at 8, after 3.5 seconds.
double LogTextView::dragScrollSpeed(double overflow, double lineHeight, double elapsed)
{
    const double acceleration = std::min(8.0, 1.0 + 2.0 * elapsed);
    const double speed = (std::abs(overflow) + lineHeight) * 12.0 * acceleration;
    return overflow < 0 ? -speed : speed;
}

void LogTextView::dragScrollTick()
{
    const int y = m_lastMouse.y();
    const double overflow = y < 0 ? double(y) : (y > viewport()->height() ? double(y - viewport()->height()) : 0.0);
    if (overflow == 0 || !m_selecting) {
        m_dragScrollTimer.stop();
        return;
    }
    const qint64 now = m_dragScrollClock.elapsed();
    // Uses the time really passed, not the timer's interval, so late ticks do not slow the
    // scrolling.
    const double dt = double(now - m_lastDragTickMs) / 1000.0;
    m_lastDragTickMs = now;
    const double delta = dt * dragScrollSpeed(overflow, m_lineHeight, double(now) / 1000.0) + m_dragScrollRemainder;
    const int step = int(delta);
    // The scroll bar takes whole pixels, so the fraction is carried to the next tick: of 21.9
    // pixels 21 are moved and 0.9 is kept. Without this, slow scrolling would lag behind its
    // speed.
    m_dragScrollRemainder = delta - step;
    QScrollBar *bar = verticalScrollBar();
    bar->setValue(std::clamp(bar->value() + step, 0, bar->maximum()));
    // The height is limited to the view, so the selection's end follows the text that scrolls in
    // at the edge.
    if (const auto position = positionAt(QPoint(m_lastMouse.x(), std::clamp(y, 0, viewport()->height())))) {
        m_cursor = *position;
    }
    viewport()->update();
}

// Starts a flash, replacing one still running. The timer asks for the repaints and paintLine works
// out the strength from the clock; a line that is not shown simply gets no flash.
void LogTextView::flashLine(std::uint64_t seq, int holdMs, int fadeMs)
{
    m_flash = Flash{seq, {}, holdMs, fadeMs};
    m_flash->clock.start();
    m_flashTimer.start();
    viewport()->update();
}

} // namespace bramblet
