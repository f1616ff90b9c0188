#pragma once

// Find in a terminal through a find bar: what is typed there is searched in the shown terminal's
// screen and scroll-back (any case), the newest match becomes the current one, next and previous
// move through the matches and scroll the current one into view. The matches follow new output
// while the bar is open (looked for again a moment after the screen changed, not on every byte).
// The bar belongs to the host (a pane), which may show another terminal view over time.

#include <QObject>
#include <QPointer>
#include <QTimer>

namespace bramblet {
class FindBar;
}

namespace Gossamvex {

class TerminalView;
struct SearchMatch;

class TerminalFind : public QObject {
    Q_OBJECT

public:
    explicit TerminalFind(bramblet::FindBar &bar, QObject *parent = nullptr);

    // The view searched; null while the host shows none. A new view is searched for the bar's text.
    void setView(TerminalView *view);
    TerminalView *view() const { return m_view; }
    void findNext();
    void findPrevious();
    // The bar went: no query, no highlights.
    void clear();

    // How long after a change of the screen the matches are looked for again.
    static constexpr int refreshDelayMs = 150;
    bool isRefreshPending() const { return m_refresh.isActive(); }

private:
    void search(const QString &text);
    void refresh();
    void reveal(const SearchMatch &match);
    void report();

    bramblet::FindBar &m_bar;
    QPointer<TerminalView> m_view;
    QMetaObject::Connection m_updates;
    QTimer m_refresh;
};

} // namespace Gossamvex
