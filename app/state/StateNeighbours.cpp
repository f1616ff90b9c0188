/*
 * Passes breadcrumbs and failures to the crash reporter, counts running agents, and puts default
 * ports into empty neighbour slots. Both capture methods reduce their input to an optional
 * FailureInfo and end in the same reporter call at warning level. The agent queries read only the
 * session fields, so a store that keeps those fields current need not override them.
 */
#include "state/StateNeighbours.h"

#include "model/Log.h"
#include "telemetry/CrashReporter.h"

#include <QDesktopServices>

namespace bramblet {

void TelemetryPort::breadcrumb(CrashBreadcrumbCategory category, const QString &level, const QString &message,
                               const QMap<QString, QString> &data)
{
    // Only the exact text "warning" gives the warning level; "error" or "Warning" goes out as
    // info.
    const CrashLevel crashLevel = level == u"warning" ? CrashLevel::warning : CrashLevel::info;
    CrashReporter::shared().addBreadcrumb(category, crashLevel, message, data);
}

void TelemetryPort::captureFailure(CrashFailureOperation operation, const QString &error,
                                   const QMap<QString, QString> &context)
{
    std::optional<FailureInfo> info;
    if (!error.isEmpty()) {
        // The services hand over the error's text only.
        info = FailureInfo{QStringLiteral("ServiceViewModel"), 0, error, false, std::nullopt};
    }
    CrashReporter::shared().captureFailure(operation, info, CrashLevel::warning, context);
}

void TelemetryPort::captureError(CrashFailureOperation operation, std::exception_ptr error,
                                 const QMap<QString, QString> &context)
{
    std::optional<FailureInfo> info;
    // Rethrowing a null exception_ptr is undefined, so null skips this and leaves info empty.
    if (error) {
        try {
            std::rethrow_exception(error);
        } catch (const std::exception &caught) {
            info = failureInfo(caught);
        } catch (...) {
            // Catches thrown values not derived from std::exception, such as an int, which would
            // otherwise escape to the caller.
            info = FailureInfo{QStringLiteral("unknown"), 0, QStringLiteral("Unknown error"), false, std::nullopt};
        }
    }
    CrashReporter::shared().captureFailure(operation, info, CrashLevel::warning, context);
}

int SessionStorePort::runningAgentCount() const
{
    int count = 0;
    for (auto it = agentSessions.cbegin(); it != agentSessions.cend(); ++it) {
        // Tests each session instead of subtracting set sizes, since removeAgentSession can leave
        // an exited mark behind: sessions A and B with exited B and C give 1, not 0.
        count += exitedAgentSessions.contains(it.key()) ? 0 : 1;
    }
    return count;
}

QSet<QString> SessionStorePort::runningAgentKinds() const
{
    QSet<QString> kinds;
    for (auto it = agentSessions.cbegin(); it != agentSessions.cend(); ++it) {
        if (!exitedAgentSessions.contains(it.key())) {
            // Two running agents of the same type add one entry.
            kinds.insert(it->agentType.id());
        }
    }
    return kinds;
}

bool DesktopPort::openUrl(const QUrl &url)
{
    return QDesktopServices::openUrl(url);
}

QCoro::Task<> StatePiecesPort::startAPIServer(AppState &)
{
    // Makes the body a coroutine, so the returned task completes without waiting.
    co_return;
}

QCoro::Task<> StatePiecesPort::awaitMCPBinaryInstall(AppState &)
{
    co_return;
}

namespace {

template<typename T>
void fill(std::shared_ptr<T> &slot, const char *what)
{
    if (!slot) {
        slot = std::make_shared<T>();
        log(u"State", QStringLiteral("%1 not available; using a detached stand-in").arg(QString::fromLatin1(what)));
    }
}

} // namespace

void StateNeighbours::fillDetached()
{
    fill(sessions, "Session store");
    fill(browsers, "Browser manager");
    fill(terminals, "Agent terminal manager");
    fill(jobs, "Job runner");
    fill(drawer, "File drawer");
    fill(panels, "Pane UI store");
    fill(voice, "Voice input");
    fill(metrics, "Usage metrics");
    fill(worktrees, "Worktree store");
    // This slot and the next three are filled without a log line.
    if (!layoutOps) {
        layoutOps = std::make_shared<LayoutOpsPort>(); // the state runs the view operations itself
    }
    if (!devices) {
        devices = std::make_shared<DevicePort>(); // no devices: nothing to say
    }
    if (!telemetry) {
        telemetry = std::make_shared<TelemetryPort>(); // breadcrumbs still reach the crash reporter
    }
    if (!desktop) {
        desktop = std::make_shared<DesktopPort>(); // the real desktop
    }
    fill(pomodoro, "Focus timer");
    // The start-up pieces are the state core's own (StatePieces); AppState makes them.
}

} // namespace bramblet
