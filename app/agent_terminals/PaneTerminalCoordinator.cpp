/*
 * Stands between one agent terminal view and its owner: size and exit reports arrive through the
 * delegate methods and leave through the function hooks, tagged with the session id. Attaching to
 * a visible container starts the event filter and opens a short period in which size reports are
 * dropped. cleanUp, which the destructor also runs, detaches from the view and stops the watchers,
 * and exit reports after it go nowhere.
 */
#include "agent_terminals/PaneTerminalCoordinator.h"

#include "agents/ClaudeSessionWatcher.h"
#include "agents/CodexSessionWatcher.h"
#include "agents/HarnessSessionWatcher.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QMouseEvent>

namespace bramblet {

PaneTerminalCoordinator::PaneTerminalCoordinator(const QUuid &agentSessionId)
    : agentSessionId(agentSessionId)
{}

PaneTerminalCoordinator::~PaneTerminalCoordinator()
{
    cleanUp();
}

void PaneTerminalCoordinator::emitTrace(const std::string &line) const
{
    if (terminalView && terminalView->debugTraceEmitter())
        terminalView->emitDebugTrace(line);
}

void PaneTerminalCoordinator::sizeChanged(Gossamvex::LocalProcessTerminalView &source, int newCols, int newRows)
{
    const std::string size = "cols=" + std::to_string(newCols) + " rows=" + std::to_string(newRows);
    // A dropped size is not remembered, so the same size reported later still counts as new. With
    // the 250 ms period, a report 100 ms after attaching is dropped and one at 250 ms passes.
    if (m_suppressResizeUntil && currentTime() < *m_suppressResizeUntil) {
        emitTrace("coordinator.sizeChangedSuppressed " + size + " snapshot=" + source.terminalDebugSnapshot());
        return;
    }
    m_suppressResizeUntil.reset();
    // Both fields start empty, and an empty optional equals no number, so the first report gets
    // through.
    if (m_lastResizeCols == newCols && m_lastResizeRows == newRows)
        return;
    m_lastResizeCols = newCols;
    m_lastResizeRows = newRows;
    emitTrace("coordinator.sizeChangedForwarded " + size + " snapshot=" + source.terminalDebugSnapshot());
    if (onSizeChanged)
        onSizeChanged(agentSessionId, source, newCols, newRows);
}

void PaneTerminalCoordinator::processTerminated(Gossamvex::LocalProcessTerminalView &, std::optional<int32_t> exitCode)
{
    processEnded(exitCode);
}

void PaneTerminalCoordinator::processEnded(std::optional<int32_t> exitCode)
{
    if (m_isCleanedUp)
        return;
    if (onProcessTerminated)
        onProcessTerminated(agentSessionId, exitCode);
}

void PaneTerminalCoordinator::willAttachToVisibleContainer()
{
    // Tested here as well as in emitTrace because the snapshot is read from the view while the
    // argument is being built.
    if (terminalView && terminalView->debugTraceEmitter())
        emitTrace("coordinator.willAttachToVisibleContainer snapshot=" + terminalView->terminalDebugSnapshot());
    startInputMonitoring();
    m_suppressResizeUntil = currentTime().addMSecs(kAttachResizeSuppressionMs);
}

void PaneTerminalCoordinator::startInputMonitoring()
{
    // Without a view the flag stays false, so a later call can still install the filter.
    if (m_inputMonitoringActive || !terminalView)
        return;
    m_inputMonitoringActive = true;
    terminalView->installEventFilter(this);
}

void PaneTerminalCoordinator::stopInputMonitoring()
{
    if (!m_inputMonitoringActive)
        return;
    m_inputMonitoringActive = false;
    if (terminalView)
        terminalView->removeEventFilter(this);
}

void PaneTerminalCoordinator::cleanUp()
{
    if (m_isCleanedUp)
        return;
    // Set before the teardown, so that an exit report arriving during it is not passed on.
    m_isCleanedUp = true;
    // The view may have been given another delegate since, and that one must stay in place.
    if (terminalView && terminalView->processDelegate == this)
        terminalView->processDelegate = nullptr;
    stopInputMonitoring();
    // The watchers are shared, so dropping our pointers need not end them; they are stopped
    // explicitly.
    if (claudeSessionWatcher)
        claudeSessionWatcher->stop();
    if (codexSessionWatcher)
        codexSessionWatcher->stop();
    if (harnessSessionWatcher)
        harnessSessionWatcher->stop();
}

bool PaneTerminalCoordinator::eventFilter(QObject *watched, QEvent *event)
{
    // Only presses matter; the view's last events come from ~QWidget, when it is a terminal view
    // no more, so the cast answers null for them and nothing else touches it.
    if (event->type() != QEvent::MouseButtonPress && event->type() != QEvent::KeyPress)
        return false;
    auto *view = qobject_cast<Gossamvex::LocalProcessTerminalView *>(watched);
    if (view == nullptr || terminalView.isNull() || view != terminalView.data())
        return false;
    if (event->type() == QEvent::MouseButtonPress) {
        // A click into the shown terminal takes the keyboard; the click still reaches the view.
        if (static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton && view->window() != nullptr)
            view->setFocus(Qt::MouseFocusReason);
        return false;
    }
    if (event->type() != QEvent::KeyPress)
        return false;
    auto *key = static_cast<QKeyEvent *>(event);
    const auto mods = key->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier | Qt::MetaModifier);
    // The masked modifiers must match exactly: Ctrl+Shift+Alt+C goes on to the view, while a
    // keypad flag makes no difference.
    if (mods != (Qt::ControlModifier | Qt::ShiftModifier) || !view->hasFocus() || !view->window()->isActiveWindow())
        return false;
    if (key->key() == Qt::Key_C) {
        view->copy();
        // Returning true ends the event here, so the key press does not reach the view as input.
        return true;
    }
    if (key->key() == Qt::Key_V) {
        // Swallowed also when the clipboard holds no text.
        const QString text = QApplication::clipboard()->text();
        if (!text.isEmpty() && pasteHandler)
            pasteHandler(text, *view);
        return true;
    }
    return false;
}

} // namespace bramblet
