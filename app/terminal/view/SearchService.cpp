/*
 * Searches the terminal's buffer and steps through the hits. A refresh joins wrapped rows into one
 * text, runs the pattern over it and maps each hit back to cells, storing matches from top to
 * bottom. The find methods rely on that order and move an index that marks the current match.
 * Matches hold buffer positions, so they describe the buffer as it was at the last refresh, which
 * must be repeated when the content changes.
 */
#include "terminal/view/SearchService.h"

#include "terminal/view/BufferRows.h"
#include "terminal/view/SelectionService.h"

#include <QRegularExpression>

namespace Gossamvex {

namespace {

// One wrapped line as UTF-16 text, with the cell of every code unit.
struct LineText {
    // The three stay equally long, one entry per UTF-16 unit. A character outside the basic plane
    // at column 4 adds two units, both pointing to column 4.
    QString text;
    std::vector<Position> cells;
    std::vector<int> widths;
};

void appendCell(LineText &out, const Terminal &terminal, const CharData &cell, int col, int row)
{
    QString piece;
    if (cell.code == 0)
        piece = QStringLiteral(" ");
    else if (CharData::isValidScalar(cell.code))
        piece = QString::fromUcs4(reinterpret_cast<const char32_t *>(&cell.code), 1);
    else
        piece = QString::fromStdString(terminal.stringForCellCode(cell.code));
    // Each cell yields at least one unit, so blank cells keep their place in the text.
    if (piece.isEmpty())
        piece = QStringLiteral(" ");
    for (qsizetype i = 0; i < piece.size(); ++i) {
        out.text.append(piece.at(i));
        out.cells.push_back(Position{col, row});
        out.widths.push_back(std::max<int>(cell.width, 1));
    }
}

} // namespace

SearchService::SearchService(Terminal &terminal)
    : m_terminal(terminal)
{}

// False means an invalid pattern only; a valid query without matches, or an empty one, returns
// true.
bool SearchService::setQuery(const QString &query, const SearchOptions &options)
{
    m_query = query;
    m_options = options;
    m_error.clear();
    refresh();
    return m_error.isEmpty();
}

void SearchService::clear()
{
    m_query.clear();
    m_error.clear();
    m_matches.clear();
    m_current.reset();
}

void SearchService::refresh()
{
    // Copied before the list is cleared, so that the same match can be selected again at the end.
    const std::optional<SearchMatch> previous = current();
    m_matches.clear();
    m_current.reset();
    if (m_query.isEmpty())
        return;
    QRegularExpression re(m_options.regex ? m_query : QRegularExpression::escape(m_query),
                          m_options.caseSensitive ? QRegularExpression::NoPatternOption
                                                  : QRegularExpression::CaseInsensitiveOption);
    if (!re.isValid()) {
        m_error = re.errorString();
        return;
    }
    const int count = BufferRows::count(m_terminal);
    const int cols = m_terminal.getDims().first;
    int row = 0;
    while (row < count) {
        // A wrapped line is searched as one: a match may cross the row boundary.
        int last = row;
        while (last + 1 < count && BufferRows::line(m_terminal, last + 1)->isWrapped)
            ++last;
        LineText line;
        for (int r = row; r <= last; ++r) {
            const BufferLine *l = BufferRows::line(m_terminal, r);
            // Rows that wrap on keep their trailing blanks, since these lie inside the joined
            // line; only the last row is trimmed.
            const int width = r < last ? std::min(cols, l->count()) : std::min(l->getTrimmedLength(), l->count());
            for (int c = 0; c < width; ++c) {
                const CharData &cell = (*l)[c];
                if (c > 0 && cell.width == 0 && (*l)[c - 1].width == 2)
                    continue; // the right half of a wide character
                appendCell(line, m_terminal, cell, c, r);
            }
        }
        auto it = re.globalMatch(line.text);
        while (it.hasNext()) {
            const QRegularExpressionMatch m = it.next();
            // A pattern such as a* can match nothing, and then there is no last unit to look up.
            if (m.capturedLength() == 0)
                continue;
            const qsizetype first = m.capturedStart();
            const qsizetype lastUnit = m.capturedEnd() - 1;
            // The end column is exclusive: a hit on columns 3 and 4 ends at 5, or at 6 if column 4
            // holds a wide character.
            const Position end{line.cells[size_t(lastUnit)].col + line.widths[size_t(lastUnit)],
                               line.cells[size_t(lastUnit)].row};
            m_matches.push_back(SearchMatch{line.cells[size_t(first)], end});
        }
        row = last + 1;
    }
    // If no match has the same position any more, none is current.
    if (previous)
        for (size_t i = 0; i < m_matches.size(); ++i)
            if (m_matches[i] == *previous)
                m_current = i;
}

std::optional<SearchMatch> SearchService::current() const
{
    if (!m_current || *m_current >= m_matches.size())
        return std::nullopt;
    return m_matches[*m_current];
}

// Takes the first match that starts strictly after the given position, or after the current
// match's start. With neither, column -1 of the top visible row lets a match at column 0 there
// count. Without wrap, reaching the end returns nothing and leaves the current match as it is.
std::optional<SearchMatch> SearchService::findNext(std::optional<Position> from)
{
    if (m_matches.empty())
        return std::nullopt;
    Position after;
    if (from)
        after = *from;
    else if (auto c = current())
        after = c->start;
    else
        after = Position{-1, m_terminal.displayBuffer().yDisp()};
    for (size_t i = 0; i < m_matches.size(); ++i)
        if (comparePositions(m_matches[i].start, after) == PositionOrder::after) {
            m_current = i;
            return m_matches[i];
        }
    if (!m_options.wrap)
        return std::nullopt;
    m_current = 0;
    return m_matches.front();
}

// Mirrors findNext, but with no position and no current match it begins one row past the end, so
// the last match in the buffer is found first.
std::optional<SearchMatch> SearchService::findPrevious(std::optional<Position> from)
{
    if (m_matches.empty())
        return std::nullopt;
    Position before;
    if (from)
        before = *from;
    else if (auto c = current())
        before = c->start;
    else
        before = Position{0, BufferRows::count(m_terminal)};
    for (size_t i = m_matches.size(); i-- > 0;)
        if (comparePositions(m_matches[i].start, before) == PositionOrder::before) {
            m_current = i;
            return m_matches[i];
        }
    if (!m_options.wrap)
        return std::nullopt;
    m_current = m_matches.size() - 1;
    return m_matches.back();
}

namespace {

// Subtracting 1 turns the exclusive end into the last covered cell. A match from column 8 of row 5
// to end column 3 of row 6 covers columns 0 to 2 of row 6.
bool inside(const SearchMatch &m, int col, int row)
{
    const Position p{col, row};
    return comparePositions(p, m.start) != PositionOrder::before &&
        comparePositions(p, Position{m.end.col - 1, m.end.row}) != PositionOrder::after;
}

} // namespace

bool SearchService::isMatched(int col, int row) const
{
    for (const SearchMatch &m : m_matches)
        if (inside(m, col, row))
            return true;
    return false;
}

bool SearchService::isCurrent(int col, int row) const
{
    auto c = current();
    return c && inside(*c, col, row);
}

} // namespace Gossamvex
