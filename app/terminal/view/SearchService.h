#pragma once

// Find in a terminal's display buffer, scroll-back included: plain text or a regular expression,
// with or without case, forward or backward from a position, wrapping at either end. A match that
// runs over a wrapped row is found as one. The view paints `matches()` and scrolls to `current()`.

#include <QString>

#include <optional>
#include <vector>

#include "terminal/core/Terminal.h"

namespace Gossamvex {

struct SearchMatch {
    Position start; // first cell
    Position end;   // the cell after the last one (on the last cell's row)
    bool operator==(const SearchMatch &) const = default;
};

struct SearchOptions {
    bool regex = false;
    bool caseSensitive = false;
    bool wrap = true;
    bool operator==(const SearchOptions &) const = default;
};

class SearchService {
public:
    explicit SearchService(Terminal &terminal);

    // Sets the query and finds every match; false (and no matches) when a regular expression is invalid.
    bool setQuery(const QString &query, const SearchOptions &options = {});
    const QString &query() const { return m_query; }
    const QString &error() const { return m_error; }
    // Finds the matches again (after new output).
    void refresh();
    const std::vector<SearchMatch> &matches() const { return m_matches; }
    std::optional<SearchMatch> current() const;
    // Where the current match stands among matches(), from 0.
    std::optional<size_t> currentIndex() const
    {
        return m_current && *m_current < m_matches.size() ? m_current : std::nullopt;
    }
    // The first match that starts after `from` (by default the current match, or just before the top
    // of the screen when none is current); wraps to the first match when allowed. Becomes current.
    std::optional<SearchMatch> findNext(std::optional<Position> from = std::nullopt);
    // The last match that starts before `from` (by default the current match, or the end of the
    // buffer when none is current); wraps to the last match when allowed. Becomes current.
    std::optional<SearchMatch> findPrevious(std::optional<Position> from = std::nullopt);
    void clear();

    // Whether a cell lies inside any match, and inside the current one (for painting).
    bool isMatched(int col, int row) const;
    bool isCurrent(int col, int row) const;

private:
    Terminal &m_terminal;
    QString m_query;
    QString m_error;
    SearchOptions m_options;
    std::vector<SearchMatch> m_matches;
    std::optional<size_t> m_current;
};

} // namespace Gossamvex
