#pragma once

// The place in an agent pane where the session's terminal appears. The portal is an empty,
// clipping container: it asks the agent terminal manager to move the session's one terminal view
// into it, to hide it in place while the pane's view is not the active one, to pin its size while
// a divider or the window is dragged, and to park it again when the pane goes away. It never
// makes, copies or destroys a terminal view; the only terminal it causes to exist is a missing one
// of a session that should run, and the manager makes that one.
//
// The pane calls apply() with fresh inputs whenever what it shows changes; an attach that cannot
// happen yet (no window, no size, not verified) is retried every 80 ms, one retry at a time, until
// it succeeds, the view becomes inactive or the portal goes. GUI thread only.

#include <QDateTime>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUuid>
#include <QWidget>

#include <functional>

class QTimer;

namespace bramblet {

class AgentTerminalManager;
class SessionStore;

class AgentTerminalPortal : public QWidget {
    Q_OBJECT

public:
    struct Inputs {
        QUuid sessionId;
        // The pane state's host refresh epoch; a change forces a fresh attach check.
        quint64 refreshEpoch = 0;
        // The agent sessions the panes of the selected view show.
        QSet<QUuid> selectedLayoutAgentSessionIds;
        bool isSplitDragging = false;
        bool isHiddenForPanelDrag = false;
        bool isLayoutActive = true;
        double leadingInset = 4;
    };

    static constexpr int retryDelayMs = 80;
    static constexpr double minimumAttachSize = 1.0;

    AgentTerminalPortal(AgentTerminalManager *manager, SessionStore *store, QWidget *parent = nullptr);
    ~AgentTerminalPortal() override;

    void apply(const Inputs &inputs);
    // The window starts or ends a live resize: the terminal keeps its size meanwhile.
    void liveResizeChanged(bool live);

    bool isAttached() const;
    bool isRetryPending() const;
    const Inputs &inputs() const { return m_inputs; }

    // Until this instant the wake observers do nothing (a notification was just clicked); empty:
    // never suppressed.
    std::function<QDateTime()> wakeSuppressedUntil;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void readyForAttach();
    void prepareAttachment(bool force);
    void attemptAttach(const QString &reason);
    void scheduleRetry(const QString &reason);
    void cancelRetry();
    void installWakeObservers();
    void removeWakeObservers();
    void dismantle();
    void recreateMissingTerminal();
    bool holdsTerminal() const;
    bool wakeSuppressed() const;
    void trace(const QString &event, const QString &detail) const;

    QPointer<AgentTerminalManager> m_manager;
    QPointer<SessionStore> m_store;
    Inputs m_inputs;
    bool m_hasInputs = false;
    bool m_isLayoutActive = true;
    bool m_isSplitDragging = false;
    bool m_isLiveResizing = false;
    quint64 m_lastRefreshEpoch = 0;
    QTimer *m_retry;
    QString m_retryReason;
    QList<QMetaObject::Connection> m_wakeObservers;
    bool m_dismantled = false;
};

} // namespace bramblet
