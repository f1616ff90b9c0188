#pragma once

// The chrome's bars are rebuilt from the published state, never patched: every change of the
// state or the theme asks for one rebuild on the next turn of the event loop, so a burst of
// changes costs one. While a tab of the bar is being dragged the rebuild waits for the drag's end,
// so the tab that runs the drag stays alive.

#include <QObject>

#include <functional>

namespace bramblet {

class AppState;
class Theme;

class ChromeRefresh : public QObject {
    Q_OBJECT

public:
    ChromeRefresh(AppState &state, Theme &theme, std::function<void()> rebuild, QObject *parent);

    void schedule();
    void beginDrag() { ++m_drags; }
    void endDrag();

private:
    std::function<void()> m_rebuild;
    bool m_scheduled = false;
    int m_drags = 0;
    bool m_waiting = false;
};

} // namespace bramblet
