/*
 * Ties a find bar to one terminal view at a time. Text typed in the bar becomes the view's query,
 * the match that gets chosen is scrolled into sight, and the current index and match count go back
 * to the bar. While a query stands, display updates start a one-shot timer that searches again.
 * The view may be destroyed at any moment, so the public and signal-driven methods test m_view
 * first; reveal and report rely on their callers having done that.
 */
#include "terminal/view/TerminalFind.h"

#include "terminal/view/SearchService.h"
#include "terminal/view/TerminalView.h"
#include "ui/FindBar.h"

namespace Gossamvex {

TerminalFind::TerminalFind(bramblet::FindBar &bar, QObject *parent)
    : QObject(parent)
    , m_bar(bar)
{
    m_refresh.setSingleShot(true);
    m_refresh.setInterval(refreshDelayMs);
    connect(&m_refresh, &QTimer::timeout, this, &TerminalFind::refresh);
    connect(&bar, &bramblet::FindBar::textChanged, this, &TerminalFind::search);
    connect(&bar, &bramblet::FindBar::nextRequested, this, &TerminalFind::findNext);
    connect(&bar, &bramblet::FindBar::previousRequested, this, &TerminalFind::findPrevious);
}

// Setting the same view again changes nothing, but null runs through even when the held view is
// already gone, so the bar's count is reset.
void TerminalFind::setView(TerminalView *view)
{
    if (view != nullptr && view == m_view)
        return;
    if (m_view) {
        m_view->search().clear();
        m_view->update();
    }
    disconnect(m_updates);
    m_view = view;
    if (view != nullptr) {
        // A running timer is not restarted, so steady output cannot keep putting the refresh off.
        m_updates = connect(view, &TerminalView::displayUpdated, this, [this] {
            if (m_view && !m_view->search().query().isEmpty() && !m_refresh.isActive())
                m_refresh.start();
        });
    }
    search(m_bar.text());
}

void TerminalFind::search(const QString &text)
{
    m_refresh.stop();
    if (!m_view) {
        m_bar.setResult(-1, 0);
        return;
    }
    SearchService &search = m_view->search();
    if (text.isEmpty()) {
        search.clear();
    } else {
        search.setQuery(text);
        // The newest match: nearest the prompt, where the person is.
        if (const std::optional<SearchMatch> match = search.findPrevious())
            reveal(*match);
    }
    m_view->update();
    report();
}

void TerminalFind::findNext()
{
    if (!m_view)
        return;
    if (const std::optional<SearchMatch> match = m_view->search().findNext())
        reveal(*match);
    m_view->update();
    report();
}

void TerminalFind::findPrevious()
{
    if (!m_view)
        return;
    if (const std::optional<SearchMatch> match = m_view->search().findPrevious())
        reveal(*match);
    m_view->update();
    report();
}

void TerminalFind::clear()
{
    m_refresh.stop();
    if (m_view) {
        m_view->search().clear();
        m_view->update();
    }
    m_bar.setResult(-1, 0);
}

void TerminalFind::refresh()
{
    if (!m_view || m_view->search().query().isEmpty())
        return;
    // Keeps the current match when it is still there; the view stays where the person put it.
    m_view->search().refresh();
    m_view->update();
    report();
}

void TerminalFind::reveal(const SearchMatch &match)
{
    Terminal &terminal = m_view->getTerminal();
    const int top = terminal.displayBuffer().yDisp();
    const int rows = terminal.getDims().second;
    // A match counts as shown only when its first and last rows both fit; otherwise it is centred:
    // row 100 with 24 rows gives top row 88, and row 5 gives 0.
    if (match.start.row >= top && match.end.row < top + rows)
        return;
    m_view->scrollTo(std::max(0, match.start.row - rows / 2), false);
}

void TerminalFind::report()
{
    const SearchService &search = m_view->search();
    const std::optional<size_t> current = search.currentIndex();
    m_bar.setResult(current ? int(*current) : -1, int(search.matches().size()));
}

} // namespace Gossamvex
