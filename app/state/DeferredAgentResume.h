#pragma once

// Saved agent sessions that ran at the last quit come back without a terminal and start only when a
// pane shows them. The load's reconciliation names them; once the load is done, the unfolded panes
// of the view on screen start theirs (origin restore, in tree order), another view's start when it
// is selected, a folded pane's when it unfolds. Nothing runs for a view nobody looks at. A session
// whose folder is gone is not started in some other folder: it is shown stopped, and saved so.
// One per application state, a child of it. GUI thread only.

#include <QObject>
#include <QSet>
#include <QUuid>

namespace bramblet {

class AppState;

class DeferredAgentResume : public QObject {
    Q_OBJECT

public:
    // The state's own, made on first use.
    static DeferredAgentResume &of(AppState &state);

    // The sessions that wait: running at the last quit and shown by some view. A reload leaves out
    // those already running or stopped.
    void defer(const QSet<QUuid> &ids);
    // Starts the waiting sessions that the view on screen shows unfolded; nothing while the state
    // loads (the load calls again when it is done).
    void startShown();
    const QSet<QUuid> &waiting() const { return m_waiting; }

private:
    explicit DeferredAgentResume(AppState &state);

    AppState &m_state;
    QSet<QUuid> m_waiting;
};

} // namespace bramblet
