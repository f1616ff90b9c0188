#pragma once

#include "model/CrashFailureOperation.h"
#include "model/LogPattern.h"
#include "model/ProcessState.h"
#include "model/ProcessTermination.h"
#include "model/Service.h"
#include "model/Workspace.h"
#include "processes/LogEntry.h"
#include "processes/PortChecker.h"

#include <QDateTime>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <QVariantMap>

#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>
#include <optional>

namespace bramblet {

class ServiceViewModel;

// What a service's view model needs of the application around it: settings, the workspaces and
// views it is shown in, the remembered running flags, notifications and usage records. The
// application state implements it; every answer has a quiet default, so a test names only what it
// looks at. GUI thread only.
class ServiceHost {
public:
    // Kinds of user notification.
    enum NotificationKind { quickActionSucceeded = 3, quickActionFailed = 4, inputRequired = 5 };

    virtual ~ServiceHost() = default;

    virtual QString shellPath() const;
    virtual bool showNotificationsOnCrash() const { return true; }
    virtual bool isResumingProjects() const { return false; }
    virtual bool isPendingResume(const QUuid &) const { return false; }
    virtual QList<Workspace> workspaces() const { return {}; }
    virtual QList<LogPattern> globalLogPatterns() const { return {}; }
    // The folder the service runs in (a chosen worktree folder, else its own).
    virtual QString effectiveWorkingDirectory(const Service &service) const { return service.workingDirectory; }
    // Names of the views that show the service, in order.
    virtual QStringList layoutNames(const QUuid &) const { return {}; }

    virtual void setProjectRunningState(const QUuid &, bool) {}
    virtual void setRestarting(const QUuid &, bool) {}
    virtual void sendNotification(const QString &, const QString &, NotificationKind, const std::optional<QUuid> &) {}
    // A failed or crashed service; the termination says how its process ended, when known.
    virtual void notifyProcessFailure(const QString &, const QString &, const QString &, ProcessState, const QUuid &,
                                      const std::optional<ProcessTermination> &)
    {}
    virtual void bufferLogPatternMatch(const LogPattern &, const LogEntry &, const QString &, const QUuid &) {}
    virtual void track(const QString &, const QVariantMap & = {}) {}
    // A failed operation for the crash reporter (at warning level); an empty error text: none given.
    virtual void captureFailure(CrashFailureOperation, const QString &, const QMap<QString, QString> &) {}
    // The same for a failure with the error itself (at warning level, no context), so that its kind
    // and code reach the report and a cancellation counts as stopped.
    virtual void captureError(CrashFailureOperation, std::exception_ptr) {}
    // A crash-report breadcrumb of the services ("info" or "warning"), kept only while reporting is on.
    virtual void breadcrumb(const QString & /*level*/, const QString & /*message*/) {}
    // Before a quick command's child starts: when browsers show the service, their retries of the
    // dev server are reset and a short pause lets them let go; true then. False at once otherwise.
    virtual QCoro::Task<bool> resetServiceBrowserRetries(QUuid serviceId);
    // After that start, whatever its outcome: with `prepared`, the browsers are put back in their panes.
    virtual void reattachServiceBrowsers(const QUuid & /*serviceId*/, bool /*prepared*/) {}
    virtual void noteResumedAppStarted(const Service &, const QString &) {}
    virtual void noteRunFinished(ServiceViewModel &) {}
    virtual void quickCommandRunsChanged() {}
    // The person clicked into a quick-command run's terminal.
    virtual void quickCommandTerminalFocused() {}
};

// The view model's sense of time: the real clock, or one a test moves by hand.
class ServiceClock {
public:
    virtual ~ServiceClock() = default;
    virtual QDateTime now() const = 0;
    virtual QCoro::Task<> sleep(double seconds) = 0;
    static ServiceClock &system();
};

// Who holds a port and how to take it back; tests decide which holders count as stale copies.
struct ServicePorts {
    std::function<QCoro::Task<PortChecker::CheckResult>(quint16)> check;
    std::function<bool(const PortConflict &)> isStaleAppInstance;
    std::function<QCoro::Task<PortChecker::KillResult>(PortConflict, double)> killAndWait;
    static ServicePorts system();
};

} // namespace bramblet
