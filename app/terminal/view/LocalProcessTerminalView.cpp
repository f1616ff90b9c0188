/*
 * Connects a terminal widget to a session and the program running in it. Output arrives in
 * dataReceived and is fed to the terminal, input leaves through send to the session, and size
 * changes are passed on to the process while it runs. The view is its own terminal delegate, so
 * the base view's reports come back to the overrides here, which forward them to processDelegate
 * and the callbacks. Scroll reports take their origin from a context that is set only while
 * withScrollOrigin runs its action. The session must be attached before use and is handed back
 * before the view is torn down.
 */
#include "terminal/view/LocalProcessTerminalView.h"

#include "processes/QtTerminalScheduler.h"
#include "terminal/core/TerminalGraphicsAccess.h"
#include "terminal/view/SelectionService.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QStringDecoder>
#include <QWheelEvent>

#include <algorithm>
#include <cstdio>
#include <sys/ioctl.h>

namespace Gossamvex {

namespace {

std::string boolText(bool b)
{
    return b ? "true" : "false";
}

// The fraction is cut off before clamping, and the result fits the 16-bit fields of winsize: 70000
// becomes 65535 and -3 becomes 0.
uint16_t clampSize(double v)
{
    return uint16_t(std::clamp(int(v), 0, 65535));
}

} // namespace

// Static because it runs while the delegating constructor's arguments are evaluated, before any
// base or member exists.
std::unique_ptr<TerminalSession> LocalProcessTerminalView::makeSession()
{
    // The session's timers and process reports run on the GUI thread; they stop with the session.
    return std::make_unique<TerminalSession>(std::make_unique<bramblet::QtTerminalScheduler>(qApp));
}

LocalProcessTerminalView::LocalProcessTerminalView(QWidget *parent, std::optional<QFont> font)
    : LocalProcessTerminalView(makeSession(), nullptr, false, parent, std::move(font))
{}

LocalProcessTerminalView::LocalProcessTerminalView(TerminalSession &session, QWidget *parent, std::optional<QFont> font)
    : LocalProcessTerminalView(nullptr, &session, true, parent, std::move(font))
{}

// Exactly one of owned and session is set. The base is initialised first and so reads the terminal
// through the parameter, before owned is moved into the member. After that move owned is empty,
// which is why m_session falls back to m_ownedSession; that member must stay declared before
// m_session.
LocalProcessTerminalView::LocalProcessTerminalView(std::unique_ptr<TerminalSession> owned, TerminalSession *session,
                                                   bool keepSize, QWidget *parent, std::optional<QFont> font)
    : TerminalView(parent, (session ? *session : *owned).terminal(), keepSize, std::move(font))
    , m_ownedSession(std::move(owned))
    , m_session(session ? session : m_ownedSession.get())
{
    terminalDelegate = this;
    m_session->attach({this, this, diagnostics()});
    // Picks up the selection that an earlier view saved in the session when it detached.
    selection().restore(m_session->selection());
}

LocalProcessTerminalView::~LocalProcessTerminalView()
{
    // The session is handed back before anything of the view goes: what it reports from now on
    // reaches no view. An owned session (and its process) goes with the view.
    detachFromSession();
    m_ownedSession.reset();
    // The base destructor still runs after this one, when the delegate part of this object is
    // already gone.
    terminalDelegate = nullptr;
}

void LocalProcessTerminalView::detachFromSession()
{
    // A view another one has replaced leaves the session as that view has it.
    if (m_session->attachedClient() != this)
        return;
    // Selection and pixel size are stored while this view is still the attached client, so that
    // the next view can take them over.
    m_session->setSelection(selection().saved());
    m_session->setPixelSize(width(), height());
    m_session->detach(this);
}

// The earlier origin is put back rather than cleared, so calls can nest: an output scroll inside a
// wheel event is labelled output, and what follows in the same event is labelled user again. Only
// work done synchronously in the action gets the label.
void LocalProcessTerminalView::withScrollOrigin(TerminalScrollChangeOrigin origin, const std::function<void()> &action)
{
    const auto saved = m_scrollOriginContext;
    m_scrollOriginContext = origin;
    action();
    m_scrollOriginContext = saved;
}

// Counts the rows between the viewport and the newest screen: with yBase 500 and yDisp 480 it is
// 20. The alternate buffer and a view that cannot scroll count as 0.
int LocalProcessTerminalView::viewportRowsFromBottom() const
{
    const Terminal &t = getTerminal();
    if (!canScroll() || t.isCurrentBufferAlternate())
        return 0;
    const Buffer &b = t.displayBuffer();
    return std::max(0, b.yBase() - b.yDisp());
}

bool LocalProcessTerminalView::isViewportAtBottom(double position) const
{
    if (getTerminal().isCurrentBufferAlternate())
        return true;
    // The threshold makes the last stretch count as bottom: position 0.996 qualifies even if a few
    // rows remain below.
    return !canScroll() || viewportRowsFromBottom() == 0 || position >= scrollBottomThreshold;
}

// --- starts

void LocalProcessTerminalView::startProcess(const std::string &executable, const std::vector<std::string> &args,
                                            std::optional<std::vector<std::string>> environment,
                                            std::optional<std::string> execName,
                                            std::optional<std::string> currentDirectory)
{
    LocalProcess::Launch launch;
    launch.executable = executable;
    launch.args = args;
    launch.environment = std::move(environment);
    launch.execName = std::move(execName);
    launch.currentDirectory = std::move(currentDirectory);
    process().startProcess(launch);
}

void LocalProcessTerminalView::startProcessAsync(LocalProcess::Launch launch, LocalProcess::StartCompletion completion)
{
    // The size is read here, before the start is handed over, because widget geometry belongs to
    // the GUI thread.
    launch.initialWindowSize = getWindowSize();
    process().startProcessAsync(launch, std::move(completion));
}

void LocalProcessTerminalView::startProcessWithSpawnTrampolineAsync(LocalProcess::Launch launch,
                                                                    const std::string &launcherPath,
                                                                    LocalProcess::StartCompletion completion)
{
    launch.initialWindowSize = getWindowSize();
    process().startProcessWithSpawnTrampolineAsync(launch, launcherPath, std::move(completion));
}

void LocalProcessTerminalView::terminate()
{
    process().terminate();
}

// --- sizes

winsize LocalProcessTerminalView::getWindowSize()
{
    // Rows and columns come from the terminal, the pixel size from the whole widget, so dividing
    // one by the other need not give the exact cell size.
    auto [cols, rows] = getTerminal().getDims();
    winsize ws{};
    ws.ws_row = clampSize(rows);
    ws.ws_col = clampSize(cols);
    ws.ws_xpixel = clampSize(width());
    ws.ws_ypixel = clampSize(height());
    return ws;
}

// Only schedules the size change, so the snapshot shows the state before it. The result is true on
// every call and does not tell whether the size differed.
bool LocalProcessTerminalView::syncTerminalSizeToViewIfNeeded()
{
    const std::string snapshot = terminalDebugSnapshot();
    scheduleProcessSizeChange(size());
    emitDebugTrace("syncTerminalSizeToView scheduled snapshot={" + snapshot + "}");
    return true;
}

void LocalProcessTerminalView::sizeChanged(TerminalView &, int newCols, int newRows)
{
    // Without a running process neither the process nor processDelegate hears of the new size.
    if (!process().running()) {
        emitDebugTrace("sizeChanged.BLOCKED processNotRunning cols=" + std::to_string(newCols) +
                       " rows=" + std::to_string(newRows));
        return;
    }
    const winsize ws = getWindowSize();
    process().setWindowSize(ws);
    if (debugTraceEmitter())
        emitDebugTrace("sizeChanged.SIGWINCH cols=" + std::to_string(newCols) + " rows=" + std::to_string(newRows) +
                       " ws_row=" + std::to_string(ws.ws_row) + " ws_col=" + std::to_string(ws.ws_col) +
                       " snapshot=" + terminalDebugSnapshot());
    if (processDelegate)
        processDelegate->sizeChanged(*this, newCols, newRows);
}

// Pushes the present size again without a resize having happened; unlike sizeChanged it does not
// notify processDelegate.
void LocalProcessTerminalView::sendCurrentSizeToProcess()
{
    if (!process().running())
        return;
    const winsize ws = getWindowSize();
    process().setWindowSize(ws);
    emitDebugTrace("sendCurrentSizeToProcess ws_row=" + std::to_string(ws.ws_row) +
                   " ws_col=" + std::to_string(ws.ws_col));
}

// --- output and input

void LocalProcessTerminalView::dataReceived(std::span<const uint8_t> slice)
{
    // Both callbacks run before the bytes are fed, so a listener that looks at the terminal still
    // sees the old content.
    if (onDataReceived)
        onDataReceived();
    if (onDataReceivedBytes)
        onDataReceivedBytes(int(slice.size()));
    Terminal &t = getTerminal();
    // The position is copied into integers because feeding changes the buffer. The active buffer
    // is fetched again afterwards, since the output may have switched between the normal and the
    // alternate one.
    const Buffer &before = TerminalGraphicsAccess(t).active();
    const int oldY = before.y();
    const int oldX = before.x();
    feed(slice);
    const Buffer &after = TerminalGraphicsAccess(t).active();
    // Only the trace depends on this; a cursor that stayed on its row is not worth a line.
    if (after.y() == oldY)
        return;
    if (debugTraceEmitter())
        emitDebugTrace("dataReceived cursorMoved y:" + std::to_string(oldY) + "\u2192" + std::to_string(after.y()) +
                       " x:" + std::to_string(oldX) + "\u2192" + std::to_string(after.x()) +
                       " bytes=" + std::to_string(slice.size()));
}

void LocalProcessTerminalView::send(TerminalView &, std::span<const uint8_t> data)
{
    if (debugTraceEmitter())
        emitDebugTrace("send.input bytes=" + std::to_string(data.size()) + " snapshot=" + terminalDebugSnapshot());
    m_session->sendInput(data);
}

void LocalProcessTerminalView::processTerminated(LocalProcess &, std::optional<int32_t> exitCode)
{
    if (processDelegate)
        processDelegate->processTerminated(*this, exitCode);
}

// --- forwarding

void LocalProcessTerminalView::setTerminalTitle(TerminalView &, const std::string &title)
{
    if (processDelegate)
        processDelegate->setTerminalTitle(*this, title);
}

void LocalProcessTerminalView::hostCurrentDirectoryUpdate(TerminalView &source,
                                                          const std::optional<std::string> &directory)
{
    if (processDelegate)
        processDelegate->hostCurrentDirectoryUpdate(source, directory);
}

void LocalProcessTerminalView::clipboardCopy(TerminalView &, std::span<const uint8_t> content)
{
    const QByteArray bytes(reinterpret_cast<const char *>(content.data()), qsizetype(content.size()));
    // Stateless makes a sequence cut off at the end an error instead of keeping it for a next
    // call. Decoding happens on the conversion to QString, so hasError is valid only after it. On
    // bad UTF-8 the clipboard keeps what it had.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return;
    QGuiApplication::clipboard()->setText(text);
}

// --- scrolling

void LocalProcessTerminalView::scrolled(TerminalView &, double position)
{
    // The earlier values are read before they are overwritten below; the trace decision compares
    // against them.
    const TerminalScrollChangeOrigin previousOrigin = m_lastScrollChangeOrigin;
    const bool previousAtBottom = m_lastScrollPositionIsAtBottom;
    const int rows = viewportRowsFromBottom();
    // A scroll outside any withScrollOrigin call counts as programmatic.
    const TerminalScrollChangeOrigin origin = m_scrollOriginContext.value_or(TerminalScrollChangeOrigin::programmatic);
    const bool atBottom = isViewportAtBottom(position);
    m_lastScrollChangeOrigin = origin;
    m_lastScrollPosition = position;
    m_lastScrollPositionIsAtBottom = atBottom;
    m_lastViewportRowsFromBottom = rows;
    // User scrolls are traced each time, others only when the origin or the bottom state changes,
    // so steady output does not fill the trace. The first scroll is traced too, because the logged
    // values start out empty.
    const bool trace = origin == TerminalScrollChangeOrigin::user || origin != previousOrigin ||
        atBottom != previousAtBottom || m_lastLoggedScrollOrigin != origin || m_lastLoggedScrollAtBottom != atBottom;
    if (trace) {
        if (debugTraceEmitter()) {
            char pos[32];
            std::snprintf(pos, sizeof pos, "%.3f", position);
            emitDebugTrace("scroll origin=" + traceName(origin) + " position=" + pos +
                           " atBottom=" + boolText(atBottom) + " rowsFromBottom=" + std::to_string(rows) +
                           " snapshot=" + terminalDebugSnapshot());
        }
        m_lastLoggedScrollOrigin = origin;
        m_lastLoggedScrollAtBottom = atBottom;
    }
    // Runs on each report, traced or not, and after the members are updated, so the listener can
    // use the last-scroll getters.
    if (onScrollStateChanged)
        onScrollStateChanged(position, origin, atBottom);
}

void LocalProcessTerminalView::scrolled(Terminal &source, int yDisp)
{
    withScrollOrigin(TerminalScrollChangeOrigin::output, [&] { TerminalView::scrolled(source, yDisp); });
}

void LocalProcessTerminalView::wheelEvent(QWheelEvent *event)
{
    withScrollOrigin(TerminalScrollChangeOrigin::user, [&] { TerminalView::wheelEvent(event); });
}

bool LocalProcessTerminalView::reconcileViewportToActiveCaretIfNeeded(TerminalScrollChangeOrigin origin,
                                                                      bool notifyAccessibility)
{
    // Taken before the repair so that the trace can show both states.
    const std::string before = terminalDebugSnapshot();
    bool repaired = false;
    withScrollOrigin(origin, [&] { repaired = repairCaretViewport(notifyAccessibility); });
    emitDebugTrace("reconcileViewportToCaret origin=" + traceName(origin) + " repaired=" + boolText(repaired) +
                   " notifyAccessibility=" + boolText(notifyAccessibility) + " before={" + before + "} after={" +
                   terminalDebugSnapshot() + "}");
    return repaired;
}

void LocalProcessTerminalView::bufferActivated(Terminal &source)
{
    // The base handles the switch first, so that the snapshot and the listener see the view after
    // it.
    TerminalView::bufferActivated(source);
    const bool alternate = source.isCurrentBufferAlternate();
    if (debugTraceEmitter())
        emitDebugTrace("bufferActivated alternate=" + boolText(alternate) + " snapshot=" + terminalDebugSnapshot());
    if (onBufferActivated)
        onBufferActivated(alternate);
}

} // namespace Gossamvex
