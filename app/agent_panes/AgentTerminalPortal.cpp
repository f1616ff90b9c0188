/*
 * Keeps a session's terminal view attached to one pane widget by checking again after changes and
 * retrying on a timer. New inputs, shows, resizes and parent changes lead to prepareAttachment(),
 * which leaves a confirmed attachment alone and otherwise goes to attemptAttach(); application and
 * window activation go there directly. Pinning has two independent holders, the divider drag and
 * the window's live resize, and is released when the last of them ends. Nothing attaches before
 * the first apply() or after dismantle(), which the destructor runs.
 */
#include "agent_panes/AgentTerminalPortal.h"

#include "agent_terminals/AgentTerminalManager.h"
#include "agent_terminals/ManagedTerminalView.h"
#include "agents/SessionStore.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QTimer>
#include <QWindow>

#include <utility>

namespace bramblet {

namespace {

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

AgentTerminalPortal::AgentTerminalPortal(AgentTerminalManager *manager, SessionStore *store, QWidget *parent)
    : QWidget(parent)
    , m_manager(manager)
    , m_store(store)
    , m_retry(new QTimer(this))
{
    // The terminal never draws outside the pane, whatever size it is pinned to.
    setAttribute(Qt::WA_NoSystemBackground);
    setObjectName(QStringLiteral("agentTerminalPortal"));
    m_retry->setSingleShot(true);
    m_retry->setInterval(retryDelayMs);
    connect(m_retry, &QTimer::timeout, this, [this] {
        // The reason is taken out before the attempt, because a failed attempt stores the next one
        // in the same field and clearing afterwards would wipe it. A first reason of prepare comes
        // back as retry:prepare, then as retry:retry:prepare.
        const QString reason = m_retryReason;
        m_retryReason.clear();
        attemptAttach(QStringLiteral("retry:") + reason);
    });
}

AgentTerminalPortal::~AgentTerminalPortal()
{
    dismantle();
}

// Tests just the widget parent; isAttached() asks the manager and passes the leading inset along.
bool AgentTerminalPortal::holdsTerminal() const
{
    if (!m_manager || m_inputs.sessionId.isNull())
        return false;
    ManagedTerminalView *view = m_manager->terminalView(m_inputs.sessionId);
    return view != nullptr && view->parentWidget() == this;
}

void AgentTerminalPortal::trace(const QString &event, const QString &detail) const
{
    if (m_manager && !m_inputs.sessionId.isNull())
        m_manager->traceContainerEvent(event, m_inputs.sessionId, this, detail);
}

void AgentTerminalPortal::apply(const Inputs &inputs)
{
    m_inputs = inputs;
    m_hasInputs = true;
    // A portal not placed in a pane yet is never shown as a window of its own.
    const bool shown = inputs.isLayoutActive && !inputs.isHiddenForPanelDrag;
    if (!shown || parentWidget() != nullptr)
        setVisible(shown);

    // The flag changes after setVisible(), whose showEvent() can run at once: on activation that
    // event still sees the inactive state and attaches nothing, and the attempt follows further
    // down. The view is hidden only while it sits in here, since another container may hold it by
    // now.
    const bool wasActive = m_isLayoutActive;
    m_isLayoutActive = inputs.isLayoutActive;
    if (wasActive && !inputs.isLayoutActive && holdsTerminal())
        m_manager->hideTerminal(inputs.sessionId);

    const quint64 previousEpoch = m_lastRefreshEpoch;
    m_lastRefreshEpoch = inputs.refreshEpoch;

    const bool wasDragging = m_isSplitDragging;
    m_isSplitDragging = inputs.isSplitDragging;
    ManagedTerminalView *view = m_manager ? m_manager->terminalView(inputs.sessionId) : nullptr;
    // Pin and freeze react to the start and end of a drag, not to updates during it. If the
    // divider is released while the window is still resizing, the pin stays and
    // liveResizeChanged(false) lifts it.
    if (wasDragging != inputs.isSplitDragging && m_manager) {
        if (inputs.isSplitDragging)
            m_manager->pinTerminalView(inputs.sessionId, this);
        else if (!m_isLiveResizing)
            m_manager->unpinTerminalView(inputs.sessionId, this);
        if (view != nullptr)
            view->setFreezeSizeUpdates(inputs.isSplitDragging);
    }

    // A folded pane or a view in the background starts nothing; it does when it is shown.
    if (m_manager && !m_manager->hasTerminal(inputs.sessionId) && inputs.isLayoutActive)
        recreateMissingTerminal();

    // m_isLayoutActive starts out true, so a first apply() with an active layout is no activation
    // and goes through prepareAttachment() instead.
    if (!wasActive && inputs.isLayoutActive) {
        attemptAttach(QStringLiteral("layoutActivated"));
        return;
    }
    const bool dragEnded = wasDragging && !inputs.isSplitDragging;
    prepareAttachment(dragEnded || previousEpoch != inputs.refreshEpoch);
}

void AgentTerminalPortal::recreateMissingTerminal()
{
    // A session that should run but lost its terminal (destroyed behind the pane's back) gets one
    // again; a stopped or suspended one stays without.
    const auto shouldRun = [](SessionStore *store, const QUuid &id) {
        const auto session = store->session(id);
        return session && session->wasRunning && !store->suspendedAgentSessionIds().contains(id);
    };
    if (!m_store || !m_manager || !shouldRun(m_store, m_inputs.sessionId))
        return;
    QPointer<AgentTerminalManager> manager = m_manager;
    QPointer<SessionStore> store = m_store;
    const QUuid id = m_inputs.sessionId;
    // Creation waits for a later event loop turn, so the conditions are checked again there: the
    // session may have stopped, or an earlier queued call may have made the terminal.
    QTimer::singleShot(0, manager, [manager, store, id, shouldRun] {
        if (!manager || !store || !shouldRun(store, id) || manager->hasTerminal(id))
            return;
        manager->createTerminal(*store->session(id));
    });
}

bool AgentTerminalPortal::isAttached() const
{
    if (!m_manager || m_inputs.sessionId.isNull())
        return false;
    return m_manager->isTerminalAttached(m_inputs.sessionId, const_cast<AgentTerminalPortal *>(this),
                                         m_inputs.leadingInset);
}

bool AgentTerminalPortal::isRetryPending() const
{
    return m_retry->isActive();
}

void AgentTerminalPortal::cancelRetry()
{
    m_retry->stop();
    m_retryReason.clear();
}

// The force flag selects just the reason text and the trace detail; the attachment is checked
// either way. An inactive layout drops a pending retry, so a hidden pane does not keep polling.
void AgentTerminalPortal::prepareAttachment(bool force)
{
    installWakeObservers();
    if (!m_isLayoutActive) {
        cancelRetry();
        return;
    }
    if (!isAttached()) {
        attemptAttach(force ? QStringLiteral("prepareForce") : QStringLiteral("prepare"));
        return;
    }
    trace(QStringLiteral("panelPrepareSkippedAlreadyAttached"), QStringLiteral("force=") + boolText(force));
    cancelRetry();
}

void AgentTerminalPortal::attemptAttach(const QString &reason)
{
    if (!m_manager || m_inputs.sessionId.isNull() || m_dismantled)
        return;
    if (!m_isLayoutActive) {
        cancelRetry();
        return;
    }
    // While a pane is dragged the container is hidden with the terminal in it; the drag's end
    // updates the portal again.
    if (m_inputs.isHiddenForPanelDrag) {
        cancelRetry();
        return;
    }
    // During a divider drag a view already in here is left as it is, but a portal without the view
    // may still attach it.
    if (m_isSplitDragging && holdsTerminal()) {
        cancelRetry();
        return;
    }
    // Both sides must exceed 1 pixel: a width of 1 blocks the attempt, 2 passes.
    const bool ready = parentWidget() != nullptr && window()->isVisible() && isVisible() &&
        width() > minimumAttachSize && height() > minimumAttachSize;
    const QString detail = QStringLiteral("reason=") + reason;
    if (!ready) {
        trace(QStringLiteral("panelAttachBlocked"), detail);
        scheduleRetry(reason);
        return;
    }
    trace(QStringLiteral("panelAttachAttempt"), detail);
    m_manager->attachTerminal(m_inputs.sessionId, this, m_inputs.leadingInset);
    // The manager is asked again after the call, so an attach that did not take effect is retried.
    if (isAttached()) {
        trace(QStringLiteral("panelAttachConfirmed"), detail);
        cancelRetry();
    } else {
        trace(QStringLiteral("panelAttachPendingRetry"), detail);
        scheduleRetry(reason);
    }
}

void AgentTerminalPortal::scheduleRetry(const QString &reason)
{
    // A pending retry keeps its deadline and first reason: with failed attempts at 0 and 50 ms it
    // fires at 80 ms, not 130, so a stream of resize events cannot keep pushing it back.
    if (m_retry->isActive())
        return;
    trace(QStringLiteral("panelRetryScheduled"), QStringLiteral("reason=") + reason);
    m_retryReason = reason;
    m_retry->start();
}

bool AgentTerminalPortal::wakeSuppressed() const
{
    return wakeSuppressedUntil && QDateTime::currentDateTimeUtc() < wakeSuppressedUntil();
}

void AgentTerminalPortal::installWakeObservers()
{
    // prepareAttachment() comes here on each run; the guard keeps the connections from piling up.
    if (!m_wakeObservers.isEmpty())
        return;
    m_wakeObservers.append(
        connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            if (state == Qt::ApplicationActive && !wakeSuppressed())
                attemptAttach(QStringLiteral("appDidBecomeActive"));
        }));
    m_wakeObservers.append(connect(qGuiApp, &QGuiApplication::focusWindowChanged, this, [this](QWindow *focused) {
        if (focused == nullptr || wakeSuppressed())
            return;
        QWidget *top = window();
        if (top != nullptr && top->windowHandle() == focused)
            attemptAttach(QStringLiteral("windowDidBecomeKey"));
    }));
}

void AgentTerminalPortal::removeWakeObservers()
{
    for (const auto &connection : std::as_const(m_wakeObservers))
        disconnect(connection);
    m_wakeObservers.clear();
}

void AgentTerminalPortal::liveResizeChanged(bool live)
{
    m_isLiveResizing = live;
    if (!m_manager || m_inputs.sessionId.isNull())
        return;
    if (live)
        m_manager->pinTerminalView(m_inputs.sessionId, this);
    else if (!m_isSplitDragging)
        m_manager->unpinTerminalView(m_inputs.sessionId, this);
}

void AgentTerminalPortal::dismantle()
{
    if (m_dismantled)
        return;
    // The flag goes up first so that later attempts stop at their guards. The observers are cut by
    // hand because connections bound to this object last until its QObject base is destroyed,
    // after the members their handlers read are gone.
    m_dismantled = true;
    cancelRetry();
    removeWakeObservers();
    if (!m_manager || m_inputs.sessionId.isNull())
        return;
    // The selected view still shows the session: the pane that takes its place attaches it.
    if (m_isLayoutActive && m_inputs.selectedLayoutAgentSessionIds.contains(m_inputs.sessionId))
        return;
    if (holdsTerminal())
        m_manager->parkTerminal(m_inputs.sessionId);
}

void AgentTerminalPortal::readyForAttach()
{
    // Resize, show and parent events can come before the first apply(), when there is no session
    // to attach.
    if (m_hasInputs && !m_dismantled)
        prepareAttachment(false);
}

void AgentTerminalPortal::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    readyForAttach();
}

void AgentTerminalPortal::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    readyForAttach();
}

void AgentTerminalPortal::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ParentChange)
        readyForAttach();
}

} // namespace bramblet
