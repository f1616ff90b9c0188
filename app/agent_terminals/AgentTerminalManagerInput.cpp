// What the manager does with a live terminal besides placing and launching it: initial settling,
// keyboard focus, typed and pasted input, the process check of the agent hooks, follow mode and
// appearance.

#include "agent_terminals/AgentLaunchCommand.h"
#include "agent_terminals/AgentTerminalManager.h"
#include "agent_terminals/IdleAgentWork.h"
#include "agent_terminals/ManagedTerminalView.h"
#include "agent_terminals/TraceText.h"
#include "terminal/process/TerminalSession.h"
#include "terminal/view/TerminalPaste.h"
#include "ui/Theme.h"

#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontInfo>
#include <QTimer>
#include <QWidget>

#include <cmath>

namespace bramblet {

// --- initial settling

void AgentTerminalManager::finishInitialSettling()
{
    // Sessions that were still waiting to begin lose their place first, so
    // beginInitialSettlingIfPending does nothing for them afterwards.
    m_pendingInitialSettling.clear();
    // Iterates over a copy, because revealSettlingTerminal removes each id from m_settlingSessions
    // while the loop runs.
    const auto settling = m_settlingSessions;
    for (const auto &id : settling)
        revealSettlingTerminal(id);
}

// Runs at most once per pending entry: the id leaves m_pendingInitialSettling before anything else
// is decided. From here the session ends its settling through revealSettlingTerminal (quiet
// output, the time limit or finishInitialSettling) or through stopSettlingWhileHidden.
void AgentTerminalManager::beginInitialSettlingIfPending(const QUuid &id)
{
    if (!m_pendingInitialSettling.contains(id))
        return;
    m_pendingInitialSettling.remove(id);
    ManagedTerminalView *view = terminalView(id);
    // A missing provider counts as "no settling". State left from an earlier round is cleared too,
    // so no old timer can fire for this id.
    if (!m_shouldRunInitialSettlingProvider || !m_shouldRunInitialSettlingProvider()) {
        clearSettlingState(id);
        panelState(id).setSettling(false);
        return;
    }
    m_settlingSessions.insert(id);
    m_settlingStartTimes.insert(id, currentTime());
    if (view)
        view->setWindowOpacity(1);
    panelState(id).setSettling(true);
    // take() yields null when there is no timer and deleting null does nothing, so a restarted
    // settling ends up with exactly one limit timer.
    delete m_settlingMaxTimers.take(id);
    auto *timer = new QTimer(this);
    timer->setSingleShot(true);
    // The upper bound on settling: a program that never stops printing is still revealed after
    // this time. The constant is in seconds, QTimer wants milliseconds.
    timer->setInterval(int(settlingMaxDuration * 1000));
    connect(timer, &QTimer::timeout, this, [this, id] { revealSettlingTerminal(id); });
    m_settlingMaxTimers.insert(id, timer);
    timer->start();
}

// Turns output rate samples into a reveal. Once the minimum time has passed, a sample below the
// threshold starts the quiet timer, and the terminal is revealed if no loud sample arrives before
// that timer fires. A hidden session, or one that is not settling, is left alone.
void AgentTerminalManager::checkSettlingQuiet(const QUuid &id, qint64 bytesPerSecond, const QDateTime &now)
{
    if (!m_visibleSessions.contains(id) || !m_settlingStartTimes.contains(id))
        return;
    // A rate exactly at the threshold still counts as loud.
    if (bytesPerSecond >= settlingByteThreshold) {
        // Output is still pouring in: quiet has to be found again.
        delete m_settlingQuietTimers.take(id);
        return;
    }
    const double since = double(m_settlingStartTimes.value(id).msecsTo(now)) / 1000.0;
    // The minimum itself is still too early; only a longer time passes. A quiet timer already
    // running is kept and not restarted, otherwise a steady trickle of samples below the threshold
    // would push the reveal back again and again.
    if (since <= settlingMinDuration || m_settlingQuietTimers.contains(id))
        return;
    auto *timer = new QTimer(this);
    timer->setSingleShot(true);
    timer->setInterval(int(settlingQuietDuration * 1000));
    connect(timer, &QTimer::timeout, this, [this, id] { revealSettlingTerminal(id); });
    m_settlingQuietTimers.insert(id, timer);
    timer->start();
}

// Common end for both timers and finishInitialSettling. The membership test lets the first caller
// win; later ones find the id gone and return.
void AgentTerminalManager::revealSettlingTerminal(const QUuid &id)
{
    if (!m_settlingSessions.contains(id))
        return;
    clearSettlingState(id);
    // The terminal may have been removed while it settled. Its timers and times are cleaned up by
    // now, but there is no viewport or panel left to update.
    if (!m_terminals.contains(id))
        return;
    if (ManagedTerminalView *view = terminalView(id); view && followMode(id) == ScrollFollowMode::following)
        reconcileFollowingViewport(id, *view);
    panelState(id).setSettling(false);
}

// Ends settling as revealSettlingTerminal does, but leaves the viewport where it is.
void AgentTerminalManager::stopSettlingWhileHidden(const QUuid &id)
{
    if (!m_settlingSessions.contains(id))
        return;
    clearSettlingState(id);
    panelState(id).setSettling(false);
}

// Drops all settling state of one session and may be called when there is none. The timers go
// through deleteLater because this can run inside the timeout handler of the very timer being
// removed, and deleting a sender during its own signal would crash.
void AgentTerminalManager::clearSettlingState(const QUuid &id)
{
    m_settlingSessions.remove(id);
    m_settlingStartTimes.remove(id);
    // Deleting a timer stops it; a timer already fired finds the session no longer settling.
    if (auto *timer = m_settlingQuietTimers.take(id))
        timer->deleteLater();
    if (auto *timer = m_settlingMaxTimers.take(id))
        timer->deleteLater();
}

// --- focus

bool AgentTerminalManager::focusTerminal(const QUuid &id)
{
    // Returns true only if the view really holds the keyboard focus afterwards. Sessions that are
    // not visible and windows that are not active are refused, so a background window is not
    // prepared for focus here.
    ManagedTerminalView *view = terminalView(id);
    if (view == nullptr || !m_visibleSessions.contains(id))
        return false;
    QWidget *window = view->window();
    if (window == nullptr || !window->isActiveWindow())
        return false;
    view->setFocus(Qt::OtherFocusReason);
    return view->hasFocus();
}

// Asks each window for its focusWidget() and not the view for hasFocus(). A window remembers its
// focus widget while it is inactive, so the answer stays the same when the user switches to
// another application.
std::optional<QUuid> AgentTerminalManager::focusedSessionId() const
{
    for (auto it = m_terminals.begin(); it != m_terminals.end(); ++it) {
        const auto *view = it->terminalView.data();
        if (view && view->window() && view->window()->focusWidget() == view)
            return it.key();
    }
    return std::nullopt;
}

// --- input

namespace {

// Input for a session: through its view while one is shown (the view scrolls to the caret as for
// typing), else straight to the session.
void sendToSession(Gossamvex::TerminalSession &session, ManagedTerminalView *view, const QByteArray &bytes)
{
    // The span borrows the memory of bytes and owns nothing; it must not be used after this
    // function returns.
    const std::span<const uint8_t> data(reinterpret_cast<const uint8_t *>(bytes.constData()), size_t(bytes.size()));
    if (view)
        view->send(data);
    else
        session.sendInput(data);
}

} // namespace

// Sends the text as typed input in UTF-8, without paste markers, so a newline in it reaches the
// program as it is. True means that the session exists, not that the program has read the text.
bool AgentTerminalManager::sendText(const QUuid &id, const QString &text)
{
    Gossamvex::TerminalSession *terminal = session(id);
    if (terminal == nullptr)
        return false;
    sendToSession(*terminal, terminalView(id), text.toUtf8());
    return true;
}

void AgentTerminalManager::sendBracketedPaste(const QString &text, Gossamvex::LocalProcessTerminalView &view)
{
    // The same cleaning as the view's own paste: text holding ESC [ 201 ~ cannot end the paste early
    // and have the rest run as typed input.
    const QByteArray bytes = Gossamvex::TerminalPaste::encode(text, view.getTerminal().modes().bracketedPaste);
    view.send(std::span<const uint8_t>(reinterpret_cast<const uint8_t *>(bytes.constData()), size_t(bytes.size())));
}

// For a session without a view: the mode comes from the session's own terminal and the bytes go
// straight to its input. The encoding must stay the same as in the overload for views.
void AgentTerminalManager::sendBracketedPaste(const QString &text, Gossamvex::TerminalSession &session)
{
    const QByteArray bytes = Gossamvex::TerminalPaste::encode(text, session.terminal().modes().bracketedPaste);
    session.sendInput(
        std::span<const uint8_t>(reinterpret_cast<const uint8_t *>(bytes.constData()), size_t(bytes.size())));
}

// The result tells only whether a session was there to take the text. Focusing is an extra:
// pasteText still returns true when focusTerminal refuses, for example because the window is
// inactive.
bool AgentTerminalManager::pasteText(const QString &text, const QUuid &id)
{
    Gossamvex::TerminalSession *terminal = session(id);
    if (terminal == nullptr)
        return false;
    if (ManagedTerminalView *view = terminalView(id))
        sendBracketedPaste(text, *view);
    else
        sendBracketedPaste(text, *terminal);
    focusTerminal(id);
    return true;
}

// False means either that the mode is off or that the session does not exist.
bool AgentTerminalManager::isBracketedPasteOn(const QUuid &id) const
{
    const Gossamvex::TerminalSession *terminal = session(id);
    return terminal != nullptr && terminal->terminal().modes().bracketedPaste;
}

// Pastes at once and sends the Return as a separate write after submitDelayMs. True is therefore
// returned before the Return has gone out, and the Return is dropped silently if the session is
// replaced in the meantime.
bool AgentTerminalManager::pasteAndSubmit(const QString &text, const QUuid &id)
{
    if (!pasteText(text, id))
        return false;
    QPointer<AgentTerminalManager> self(this);
    // Held weakly, so the delay does not keep a closed session alive.
    std::weak_ptr<Gossamvex::TerminalSession> weakTerminal = m_terminals.value(id).session;
    // The Return goes only to the terminal that took the paste.
    QTimer::singleShot(submitDelayMs, this, [self, weakTerminal, id] {
        const auto terminal = weakTerminal.lock();
        // Locking alone is not enough: the old session may still be held elsewhere while the id
        // already belongs to a new one. Comparing the pointers catches that case.
        if (self && terminal && self->session(id) == terminal.get())
            sendToSession(*terminal, self->terminalView(id), QByteArrayLiteral("\r"));
    });
    return true;
}

// Accepts a process id in two cases: it is the terminal's own child, or a direct child of that
// child while the child is still the login shell. With shell 100 and agent 101 started from it,
// 101 passes; a tool 102 started by 101 does not, because its parent is 101. Any lookup that fails
// gives false.
bool AgentTerminalManager::isSessionProcess(qint32 pid, const QUuid &id) const
{
    if (pid <= 0)
        return false;
    Gossamvex::TerminalSession *terminal = session(id);
    if (terminal == nullptr || !terminal->process().running())
        return false;
    const auto child = processId(id);
    if (!child || *child <= 0)
        return false;
    if (pid == *child)
        return true;
    const auto reported = processParentAndName(qint32(pid));
    // The pair holds the parent's process id first and the process name second.
    if (!reported || reported->first != *child)
        return false;
    const auto terminalChild = processParentAndName(qint32(*child));
    if (!terminalChild)
        return false;
    // A direct child counts only while the terminal's child is still the login shell the agent
    // was started under; once the shell has exec'ed the agent, its children are the agent's tools.
    return terminalChild->second == QFileInfo(AgentLaunchCommand::loginShell()).fileName();
}

// --- follow mode

void AgentTerminalManager::setFollowMode(const QUuid &id, ScrollFollowMode mode)
{
    // Setting the mode that already holds does nothing, so there is no trace line and no extra
    // scrolling.
    const ScrollFollowMode current = followMode(id);
    if (mode == current)
        return;
    // Only the detached mode is stored. An id without an entry stands for following, so the map
    // holds just the exceptions.
    if (mode == ScrollFollowMode::detached)
        m_terminalFollowModes.insert(id, mode);
    else
        m_terminalFollowModes.remove(id);
    panelState(id).setDetached(mode == ScrollFollowMode::detached);
    traceEvent(QStringLiteral("followModeChanged"), id,
               QStringLiteral("from=") + followModeText(current) + QStringLiteral(" to=") + followModeText(mode));
    // The mode is stored by now, which matters because reconcileFollowingViewport returns early
    // for a detached session.
    if (mode == ScrollFollowMode::following) {
        if (ManagedTerminalView *view = terminalView(id))
            reconcileFollowingViewport(id, *view);
    }
}

// Lets the user's scrolling switch the follow mode: leaving the bottom detaches, reaching it again
// resumes following. Scroll events during settling are ignored, since the viewport is still moving
// with the first output.
void AgentTerminalManager::handleScrollStateChange(const QUuid &id, Gossamvex::TerminalScrollChangeOrigin origin,
                                                   bool atBottom, int rowsFromBottom, double position)
{
    if (m_settlingSessions.contains(id) && m_visibleSessions.contains(id))
        return;
    if (!m_visibleSessions.contains(id) || !m_terminals.contains(id))
        return;
    // reconcileFollowingViewport scrolls with the programmatic origin. Without this test its own
    // movements could be read as the user scrolling away and would detach the session.
    if (origin != Gossamvex::TerminalScrollChangeOrigin::user)
        return;
    const QString detail = QStringLiteral("position=") + QString::number(position, 'f', 3) +
        QStringLiteral(" rowsFromBottom=") + QString::number(rowsFromBottom);
    const ScrollFollowMode mode = followMode(id);
    if (atBottom && mode == ScrollFollowMode::detached) {
        setFollowMode(id, ScrollFollowMode::following);
        traceEvent(QStringLiteral("resumeFollowingAtBottom"), id, detail);
    } else if (!atBottom && mode == ScrollFollowMode::following) {
        setFollowMode(id, ScrollFollowMode::detached);
        traceEvent(QStringLiteral("detachUserScroll"), id, detail);
    }
}

// A change between the normal and the alternate buffer puts other content under the viewport, so a
// following session is aligned again. The direction of the change only goes into the trace.
void AgentTerminalManager::handleBufferActivated(const QUuid &id, bool alternate)
{
    ManagedTerminalView *view = terminalView(id);
    if (view == nullptr || !m_visibleSessions.contains(id) || followMode(id) == ScrollFollowMode::detached)
        return;
    traceEvent(QStringLiteral("bufferActivated"), id, QStringLiteral("alternate=") + boolText(alternate));
    reconcileFollowingViewport(id, *view);
}

// Aligns the view to the active caret first and then scrolls it, both marked as programmatic so
// that handleScrollStateChange ignores them. The snapshots before and after go into one trace
// line.
void AgentTerminalManager::reconcileFollowingViewport(const QUuid &id, Gossamvex::LocalProcessTerminalView &view)
{
    if (followMode(id) == ScrollFollowMode::detached)
        return;
    const std::string before = view.terminalDebugSnapshot();
    const bool repaired =
        view.reconcileViewportToActiveCaretIfNeeded(Gossamvex::TerminalScrollChangeOrigin::programmatic, false);
    view.withScrollOrigin(Gossamvex::TerminalScrollChangeOrigin::programmatic, [&] { view.scroll(1.0); });
    traceEvent(QStringLiteral("reconcileFollowingViewport"), id,
               QStringLiteral("repaired=") + boolText(repaired) + QStringLiteral(" before={") +
                   QString::fromStdString(before) + QStringLiteral("} after={") +
                   QString::fromStdString(view.terminalDebugSnapshot()) + u'}');
}

void AgentTerminalManager::reconcileIfFollowing(const QUuid &id, Gossamvex::LocalProcessTerminalView &view)
{
    if (followMode(id) != ScrollFollowMode::detached)
        reconcileFollowingViewport(id, view);
}

void AgentTerminalManager::handleTerminalSizeChanged(const QUuid &id, Gossamvex::LocalProcessTerminalView &view,
                                                     int cols, int rows)
{
    const QString detail = QStringLiteral("cols=%1 rows=%2").arg(cols).arg(rows);
    // Tells whether this view is still the one shown for the session and the session still
    // follows. It is used now and again in the delayed call, where it may run only after self was
    // found alive, because it captures the manager as a plain pointer.
    const auto holds = [this, id](const Gossamvex::LocalProcessTerminalView *v) {
        return m_visibleSessions.contains(id) && followMode(id) != ScrollFollowMode::detached &&
            static_cast<const QWidget *>(terminalView(id)) == static_cast<const QWidget *>(v);
    };
    if (!holds(&view)) {
        traceEvent(QStringLiteral("resizeIgnored"), id, detail);
        return;
    }
    QPointer<AgentTerminalManager> self(this);
    QPointer<Gossamvex::LocalProcessTerminalView> weakView(&view);
    // A zero delay moves the work to the next turn of the event loop, after the current resize
    // handling has returned. By then the view may be gone, replaced, hidden or detached, hence the
    // second test.
    QTimer::singleShot(0, this, [self, weakView, id, detail, holds] {
        if (!self || !weakView || !holds(weakView.data()))
            return;
        self->traceEvent(QStringLiteral("resizeReconcileScheduled"), id, detail);
        self->reconcileFollowingViewport(id, *weakView);
    });
}

// --- appearance

void AgentTerminalManager::applyTheme(const Theme &theme)
{
    // Both comparisons must come before setColors, which overwrites the old values they are
    // compared with.
    const bool colorsChanged = !(theme.terminal() == m_theme->terminal());
    const bool backgroundChanged = theme.pane() != m_theme->pane();
    if (!colorsChanged && !backgroundChanged)
        return;
    m_theme->setColors(theme.colors());
    for (const auto &terminal : std::as_const(m_terminals)) {
        if (!terminal.terminalView)
            continue;
        if (colorsChanged)
            applyTerminalColors(*terminal.terminalView);
        terminal.terminalView->setNativeBackgroundColor(m_theme->pane());
    }
}

void AgentTerminalManager::applyTerminalColors(Gossamvex::LocalProcessTerminalView &view) const
{
    view.applyTheme(*m_theme);
}

// A chosen family is used only if it is installed; an empty, absent or unknown one falls back to
// fixedPitchFont. Size and normal weight are applied in both cases. A chosen family is not checked
// for fixed pitch.
QFont AgentTerminalManager::makeTerminalFont(const std::optional<QString> &family, double size)
{
    if (family && !family->isEmpty() && QFontDatabase::hasFamily(*family)) {
        QFont font(*family);
        font.setPointSizeF(size);
        font.setWeight(QFont::Normal);
        return font;
    }
    QFont font = fixedPitchFont();
    font.setPointSizeF(size);
    font.setWeight(QFont::Normal);
    return font;
}

QFont AgentTerminalManager::fixedPitchFont()
{
    // The desktop's fixed font where it names one; a platform without that setting (no desktop
    // theme) answers its general font, which is proportional. Then the "monospace" alias, and
    // failing that the first installed family of fixed pitch: a terminal's columns need one.
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // QFontInfo describes the font that was really matched, while QFont only repeats the request,
    // so the pitch has to be asked here.
    if (QFontInfo(font).fixedPitch())
        return font;
    font = QFont(QStringLiteral("monospace"));
    font.setStyleHint(QFont::TypeWriter);
    // This only states a wish to the font matcher; the QFontInfo test after it decides whether the
    // wish was met.
    font.setFixedPitch(true);
    if (QFontInfo(font).fixedPitch())
        return font;
    const QStringList families = QFontDatabase::families();
    for (const QString &family : families) {
        if (QFontDatabase::isFixedPitch(family))
            return QFont(family);
    }
    // With no family of fixed pitch installed, the "monospace" request is returned anyway, so
    // callers get a usable font even if its columns do not line up.
    return font;
}

// Keeps the size without zoom, and each panel multiplies it by its own factor. With size 12 and
// zoom 1.5 a panel shows 18; a later setPanelZoom of 1.25 gives 15, not 22.5.
void AgentTerminalManager::setTerminalFont(const std::optional<QString> &family, double size)
{
    m_fontFamily = family;
    m_fontSize = size;
    for (auto it = m_terminals.begin(); it != m_terminals.end(); ++it) {
        if (it->terminalView)
            it->terminalView->setTerminalFont(makeTerminalFont(family, size * panelZoom(it.key())));
    }
}

// The factor is absolute and not relative to the previous zoom. It is stored even when the session
// has no view at the moment.
void AgentTerminalManager::setPanelZoom(const QUuid &id, double factor)
{
    m_panelZoomLevels.insert(id, factor);
    if (ManagedTerminalView *view = terminalView(id))
        view->setTerminalFont(makeTerminalFont(m_fontFamily, m_fontSize * factor));
}

// Merges into the stored levels: an id missing from the map keeps the zoom it had.
void AgentTerminalManager::setPanelZoomLevels(const QMap<QUuid, double> &levels)
{
    for (auto it = levels.begin(); it != levels.end(); ++it)
        setPanelZoom(it.key(), it.value());
}

} // namespace bramblet
