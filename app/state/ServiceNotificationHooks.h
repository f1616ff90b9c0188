#pragma once

// Where the services' user notifications go: the shell's notification manager, which the shell
// installs on the state when it starts and takes away before it goes. The view models report to the
// state as their host; the state passes each report on here. Unset hooks drop the report, so a state
// without a shell (tests, the headless API) stays quiet.

#include "model/LogPattern.h"
#include "model/ProcessState.h"
#include "model/ProcessTermination.h"
#include "processes/LogEntry.h"
#include "processes/ServiceHost.h"

#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

namespace bramblet {

struct ServiceNotificationHooks {
    // One titled notice of a kind (an action finished or failed, input is wanted).
    std::function<void(const QString &title, const QString &body, ServiceHost::NotificationKind,
                       const std::optional<QUuid> &serviceId)>
        notification;
    // A service failed or crashed, with how its process ended when known; the manager folds a storm of
    // them into a summary.
    std::function<void(const QString &serviceName, const QString &workspaceName, const QString &viewNames, ProcessState,
                       const QUuid &serviceId, const std::optional<ProcessTermination> &)>
        processFailure;
    // A log line matched one of the service's patterns; the manager counts and posts them later.
    std::function<void(const LogPattern &, const LogEntry &, const QString &serviceName, const QUuid &serviceId)>
        logPatternMatch;
};

} // namespace bramblet
