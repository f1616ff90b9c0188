/*
 * Decides whether an event becomes a desktop notification and what a click on one does. Outgoing
 * notices are checked against the service's settings or the global ones, then go through
 * deliver(), which posts them and starts the timers that take them away again. Process failures
 * are first thinned by a sliding window and a cooldown, log pattern matches by a buffer per
 * service and pattern and a record of notices not yet seen. Clicks come back through
 * handleResponse(), which reads the userInfo written at posting time and calls the routes on a
 * later pass of the event loop.
 */
#include "shell/NotificationManager.h"

#include "config/ConfigurationManager.h"
#include "model/Json.h"
#include "model/Log.h"
#include "processes/ProcessManager.h"
#include "state/SettingsStore.h"
#include "state/StateAccess.h"
#include "state/StateNeighbours.h"

#include <QStringList>
#include <QTimer>

#include <cstdio>

namespace bramblet {

namespace {

// A userInfo id: text that is a UUID, else absent.
std::optional<QUuid> idValue(const QVariantMap &info, const char *key)
{
    const QVariant value = info.value(QString::fromLatin1(key));
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    const QUuid id(value.toString());
    if (id.isNull())
        return std::nullopt;
    return id;
}

std::optional<QString> textValue(const QVariantMap &info, const char *key)
{
    const QVariant value = info.value(QString::fromLatin1(key));
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    return value.toString();
}

int rank(LogPattern::Severity severity)
{
    // The comparison in bufferLogPatternMatch() relies on the enumerators running from mildest to
    // worst.
    return int(severity);
}

} // namespace

// These strings go to the notification server as action identifiers and come back in the response,
// where jobNotificationActionFromIdentifier() has to find the same text.
QString jobNotificationActionIdentifier(JobNotificationAction action)
{
    switch (action) {
    case JobNotificationAction::open:
        return QStringLiteral("job-open");
    case JobNotificationAction::snoozeOneHour:
        return QStringLiteral("job-snooze-1h");
    case JobNotificationAction::review:
        return QStringLiteral("job-review");
    }
    return {};
}

std::optional<JobNotificationAction> jobNotificationActionFromIdentifier(const QString &identifier)
{
    // The inverse searches the forward mapping, so the two cannot disagree, but an action missing
    // from this list is not recognised. The identifier of a plain click, default, matches none.
    for (auto action :
         {JobNotificationAction::open, JobNotificationAction::snoozeOneHour, JobNotificationAction::review}) {
        if (jobNotificationActionIdentifier(action) == identifier)
            return action;
    }
    return std::nullopt;
}

NotificationManager::NotificationManager(AppState &state, NotificationCenter &center, Options options, QObject *parent)
    : QObject(parent)
    , m_state(state)
    , m_center(center)
    , m_options(std::move(options))
{
    // Timers and routes must be set before an event arrives: startTimer() and performJobResponse()
    // use them without a null check.
    if (!m_options.timers)
        m_options.timers = TimerSource::system();
    if (!m_options.routes)
        m_options.routes = std::make_shared<NotificationRoutes>();
    m_center.setCategories({
        {QStringLiteral("job-item"),
         {{jobNotificationActionIdentifier(JobNotificationAction::open), tr("Open")},
          {jobNotificationActionIdentifier(JobNotificationAction::snoozeOneHour), tr("Snooze 1 Hour")}}},
        {QStringLiteral("job-review-change"),
         {{jobNotificationActionIdentifier(JobNotificationAction::review), tr("Review")}}},
    });
    // What an earlier run left is of no use now.
    m_center.removeAllDelivered();
    connect(&m_center, &NotificationCenter::responded, this, &NotificationManager::handleResponse);
    connect(&m_center, &NotificationCenter::closedByUser, this, [this](const QString &identifier) {
        for (const auto &[key, notice] : m_logPatternNotices) {
            // The identifier is rebuilt for each recorded notice and compared, and at most one key
            // can match. Notifications from sendNotification() match none and need no mark.
            if (logPatternIdentifier(key.first, key.second) == identifier) {
                markLogPatternSeen(key.first, key.second);
                return;
            }
        }
    });
    // A notice nobody clicked or closed holds its pattern back only for the run that matched: a
    // service that starts again may notify again.
    connect(&processManagerOf(m_state), &ProcessManager::pidStarted, this,
            [this](QUuid serviceId, qint32) { markLogPatternSeen(serviceId, std::nullopt); });
}

NotificationManager::~NotificationManager() = default;

QDateTime NotificationManager::now() const
{
    return m_options.now ? m_options.now() : QDateTime::currentDateTimeUtc();
}

std::unique_ptr<PendingTimer> NotificationManager::startTimer(std::chrono::milliseconds delay,
                                                              std::function<void()> fired)
{
    return m_options.timers->start(delay, Qt::CoarseTimer, std::move(fired));
}

void NotificationManager::later(std::function<void()> work)
{
    // Even with zero delay the work waits until control is back in the event loop. The manager is
    // the context object, so work still queued when it is destroyed does not run.
    QTimer::singleShot(0, this, std::move(work));
}

NotificationSettings NotificationManager::effectiveSettings(std::optional<QUuid> serviceId) const
{
    if (serviceId) {
        const auto service = configManagerOf(m_state).configuration().serviceWithId(*serviceId);
        // An override replaces the global settings as a whole; the two are not merged field by
        // field. A service the configuration does not know gets the global ones.
        if (service && service->notificationOverride)
            return *service->notificationOverride;
    }
    return settingsStoreOf(m_state).settings().notifications;
}

std::optional<QString> NotificationManager::soundName(std::optional<NotificationKind> kind)
{
    // notifyProcessFailure() passes no kind, so a missing kind sounds like an error, while an
    // empty result below means silence.
    if (!kind)
        return QStringLiteral("dialog-error");
    switch (*kind) {
    case NotificationKind::info:
    case NotificationKind::notice:
        return std::nullopt;
    case NotificationKind::warning:
        return QStringLiteral("dialog-warning");
    case NotificationKind::error:
    case NotificationKind::quickActionFailed:
        return QStringLiteral("dialog-error");
    case NotificationKind::quickActionSucceeded:
        return QStringLiteral("complete");
    case NotificationKind::inputRequired:
        return QStringLiteral("dialog-question");
    }
    return std::nullopt;
}

void NotificationManager::deliver(const NotificationRequest &request, NotificationCenter::Completion completion,
                                  bool autoDismiss)
{
    m_center.add(request, std::move(completion));
    if (autoDismiss)
        scheduleAutoDismiss(request.identifier);
}

void NotificationManager::scheduleAutoDismiss(const QString &identifier)
{
    // Removed after the interval and once more a little later, in case the first removal raced
    // the posting.
    const quint64 key = m_nextDismissal++;
    // Each delivery has a key of its own, so two with the same identifier keep separate timers.
    // The first callback overwrites its entry with the second timer, whose callback erases it;
    // both do so as their last step, since the entry holds the timer that is just firing.
    m_dismissals[key] = startTimer(autoDismissInterval, [this, identifier, key] {
        m_center.removeDelivered({identifier});
        m_dismissals[key] = startTimer(autoDismissRepeat, [this, identifier, key] {
            m_center.removeDelivered({identifier});
            m_dismissals.erase(key);
        });
    });
}

void NotificationManager::sendNotification(const QString &title, const QString &body,
                                           std::optional<NotificationKind> kind, std::optional<QUuid> serviceId)
{
    const NotificationSettings settings = effectiveSettings(serviceId);
    // Switched off means nothing is posted, whatever the kind. Beyond that, just the input request
    // and the two quick action results have a switch of their own; an absent kind equals none of
    // them and passes.
    if (!settings.enabled)
        return;
    if (kind == NotificationKind::inputRequired && !settings.notifyOnInputRequired)
        return;
    if (kind == NotificationKind::quickActionFailed && !settings.notifyOnQuickActionFailure)
        return;
    if (kind == NotificationKind::quickActionSucceeded && !settings.notifyOnQuickActionSuccess)
        return;

    NotificationRequest request;
    // A fresh identifier each time, so these notifications do not replace one another.
    request.identifier = json::uuidText(QUuid::createUuid());
    request.title = title;
    request.body = body;
    if (settings.playSounds)
        request.sound = soundName(kind).value_or(QString());
    const bool quickCommand = kind == NotificationKind::quickActionSucceeded ||
        kind == NotificationKind::quickActionFailed || kind == NotificationKind::inputRequired;
    // These entries lead a click to showQuickCommandRun(); without them a click leaves just a
    // breadcrumb. The service id goes under projectId, the key that handleResponse() reads.
    if (quickCommand && serviceId) {
        request.userInfo.insert(QStringLiteral("type"), QStringLiteral("quickCommand"));
        request.userInfo.insert(QStringLiteral("projectId"), json::uuidText(*serviceId));
    }
    deliver(
        request,
        [title](std::optional<QString> error) {
            logLine(error ? QStringLiteral("Error scheduling notification: ") + *error
                          : QStringLiteral("Notification scheduled successfully: ") + title);
        },
        true);
}

bool NotificationManager::isStormActive() const
{
    return m_processFailureStormActiveUntil && *m_processFailureStormActiveUntil > now();
}

// Returns true when the failure was handed to sendNotification() on its own, even if the settings
// then held it back, and false when it set off a storm summary or fell into the cooldown. With a
// threshold of 3, say, the first two failures in the window are announced singly and the third
// brings the summary.
bool NotificationManager::notifyProcessFailure(const QString &serviceName, const QString &workspaceName,
                                               const QString &viewName, ProcessState state,
                                               std::optional<QUuid> serviceId,
                                               const std::optional<ProcessTermination> &termination)
{
    const QDateTime current = now();
    // An event exactly at the window's edge still counts.
    m_processFailureEvents.removeIf([&](const ProcessFailureEvent &event) {
        return event.timestamp.msecsTo(current) > processFailureStormWindow.count();
    });
    // Recorded before the cooldown check, so failures during a cooldown still count. If enough of
    // them are in the window when it ends, the next failure starts a new storm at once.
    m_processFailureEvents.append(ProcessFailureEvent{current, state, serviceName});

    if (m_processFailureStormActiveUntil && *m_processFailureStormActiveUntil > current)
        return false;

    if (m_processFailureEvents.size() < processFailureStormThreshold) {
        QString title;
        if (state == ProcessState::failed)
            title = QStringLiteral("❌ Process Failed: ") + serviceName;
        else if (state == ProcessState::crashed)
            title = QStringLiteral("❌ Process Crashed: ") + serviceName;
        else
            title = QStringLiteral("❌ Process Error: ") + serviceName;
        // A service in no view (or in no workspace) has no empty part and no bare separator.
        QStringList where;
        // Both names give "Shop > Backend", a workspace with a blank view just "Shop".
        for (const QString &part : {workspaceName, viewName}) {
            if (!part.trimmed().isEmpty())
                where.append(part.trimmed());
        }
        QStringList lines;
        if (QString how = termination ? termination->userText() : QString(); !how.isEmpty()) {
            how[0] = how[0].toUpper();
            lines.append(how);
        }
        if (!where.isEmpty())
            lines.append(where.join(QStringLiteral(" > ")));
        sendNotification(title, lines.join(QLatin1Char('\n')), std::nullopt, serviceId);
        return true;
    }

    // Set once as the storm begins: later failures return above, so they do not prolong the
    // cooldown.
    m_processFailureStormActiveUntil = current.addMSecs(processFailureStormCooldown.count());
    int failed = 0, crashed = 0;
    QSet<QString> names;
    // Events in another state than failed or crashed count in the total alone, so the two counts
    // can add up to less. The set holds distinct names: three failures of one service read as 3
    // across 1.
    for (const ProcessFailureEvent &event : m_processFailureEvents) {
        failed += event.state == ProcessState::failed ? 1 : 0;
        crashed += event.state == ProcessState::crashed ? 1 : 0;
        names.insert(event.projectName);
    }
    const int total = int(m_processFailureEvents.size());
    const int windowSeconds = int(processFailureStormWindow.count() / 1000);
    // A storm can span services, so no service id is passed and the global settings decide, not
    // the override of the service that failed last.
    sendNotification(
        QStringLiteral("❌ Multiple Processes Stopped"),
        QStringLiteral("%1 failures/crashes across %2 projects in %3s").arg(total).arg(names.size()).arg(windowSeconds),
        std::nullopt, std::nullopt);
    neighboursOf(m_state).telemetry->track(QStringLiteral("process_failure_storm_detected"),
                                           {{QStringLiteral("total_count"), QString::number(total)},
                                            {QStringLiteral("failed_count"), QString::number(failed)},
                                            {QStringLiteral("crashed_count"), QString::number(crashed)},
                                            {QStringLiteral("window_seconds"), QString::number(windowSeconds)}});
    return false;
}

QString NotificationManager::logPatternIdentifier(const QUuid &serviceId, const QUuid &patternId)
{
    // The text depends on the two ids alone, so a repeated notice replaces one still on screen,
    // and the closedByUser handler can rebuild it to find the notice.
    return QStringLiteral("logPattern-") + json::uuidText(serviceId) + QLatin1Char('-') + json::uuidText(patternId);
}

void NotificationManager::markLogPatternSeen(const QUuid &serviceId, std::optional<QUuid> patternId)
{
    // Without a pattern id, each notice of the service is marked. Entries stay in the map: seen
    // lets bufferLogPatternMatch() collect again, and the next flush resets it.
    for (auto &[key, notice] : m_logPatternNotices) {
        if (key.first == serviceId && (!patternId || key.second == *patternId))
            notice.seen = true;
    }
}

void NotificationManager::bufferLogPatternMatch(const LogPattern &pattern, const LogEntry &entry,
                                                const QString &serviceName, std::optional<QUuid> serviceId)
{
    const QUuid service = serviceId.value_or(entry.projectId);
    // Asked here and again at the flush, as the settings may change while the buffer waits.
    if (!effectiveSettings(service).enabled)
        return;
    const LogPatternKey key{service, pattern.id};
    const auto notice = m_logPatternNotices.find(key);
    // One notice per pattern and service until the user has seen it: a chatty service does not
    // post the same news again and again.
    if (notice != m_logPatternNotices.end() && !notice->second.seen)
        return;
    // Matches held back above are dropped, not counted later. The first one to get here creates
    // the buffer, and a count of 0 is the sign to fill in its name and id.
    LogPatternBuffer &buffer = m_logPatternBuffers[key];
    if (buffer.count == 0) {
        buffer.projectName = serviceName;
        buffer.projectId = service;
    }
    ++buffer.count;
    if (rank(pattern.severity) > rank(buffer.highestSeverity))
        buffer.highestSeverity = pattern.severity;
    // The wait runs from the first match after the last notice, not from the last match: a burst
    // that never ends is still reported.
    if (!buffer.timer)
        buffer.timer = startTimer(debounceInterval, [this, key] { flushLogPatternBuffer(key.first, key.second); });
}

void NotificationManager::flushLogPatternBuffer(const QUuid &serviceId, const QUuid &patternId)
{
    const LogPatternKey key{serviceId, patternId};
    const auto found = m_logPatternBuffers.find(key);
    if (found == m_logPatternBuffers.end())
        return;
    const int count = found->second.count;
    const LogPattern::Severity severity = found->second.highestSeverity;
    const QString name = found->second.projectName;
    // With the buffer gone, the next match starts a new count and a new wait. If the settings were
    // switched off meanwhile, the collected matches are dropped.
    m_logPatternBuffers.erase(found);

    const NotificationSettings settings = effectiveSettings(serviceId);
    if (!settings.enabled)
        return;
    NotificationRequest request;
    if (settings.playSounds) {
        if (severity == LogPattern::Severity::warning)
            request.sound = QStringLiteral("dialog-warning");
        else if (severity == LogPattern::Severity::error)
            request.sound = QStringLiteral("dialog-error");
    }
    const QString mark = severity == LogPattern::Severity::error ? QStringLiteral("❌")
        : severity == LogPattern::Severity::warning              ? QStringLiteral("⚠️")
                                                                 : QStringLiteral("ℹ️");
    if (count == 1) {
        request.title = mark + QStringLiteral(" Error in ") + name;
        request.body = QStringLiteral("A log pattern matched");
    } else {
        // The name goes in last, so a %1 inside it is not filled by a later arg(). Three matches
        // in api read as the mark followed by "3 errors in api".
        request.title = QStringLiteral("%1 %2 errors in %3").arg(mark).arg(count).arg(name);
        // The notice is of one pattern: the count is of the lines it matched.
        request.body = QStringLiteral("A log pattern matched %1 lines").arg(count);
    }
    // handleResponse() reads these back to find the service to open and the pattern whose notice
    // counts as seen.
    request.userInfo = {{QStringLiteral("type"), QStringLiteral("logPatternAggregated")},
                        {QStringLiteral("projectId"), json::uuidText(serviceId)},
                        {QStringLiteral("patternId"), json::uuidText(patternId)}};
    request.identifier = logPatternIdentifier(serviceId, patternId);
    // Recorded before the post, so a match that arrives while the server has not yet answered is
    // already held back.
    m_logPatternNotices[key] = LogPatternNotice{false};
    deliver(
        request,
        [](std::optional<QString> error) {
            if (error)
                logLine(QStringLiteral("Error scheduling log pattern notification: ") + *error);
        },
        true);
}

void NotificationManager::handleResponse(const NotificationResponse &response)
{
    const QVariantMap &info = response.userInfo;
    const std::optional<QString> type = textValue(info, "type");
    neighboursOf(m_state).telemetry->breadcrumb(CrashBreadcrumbCategory::notification, QStringLiteral("info"),
                                                QStringLiteral("Notification clicked"),
                                                {{QStringLiteral("type"), type.value_or(QStringLiteral("unknown"))},
                                                 {QStringLiteral("action_identifier"), response.actionIdentifier}});

    // The deferred calls hold this shared pointer by value, which keeps the routes alive until
    // they run.
    const auto routes = m_options.routes;
    const auto projectId = idValue(info, "projectId");
    if (type == u"logPattern") {
        if (const auto entry = idValue(info, "logEntry"); projectId && entry)
            later([routes, service = *projectId, e = *entry] { routes->navigateToLogEntry(service, e); });
    } else if (type == u"logPatternAggregated") {
        if (projectId) {
            // Marked at once, not deferred, so new matches are collected from the click on. A
            // missing pattern id releases all notices of the service.
            markLogPatternSeen(*projectId, idValue(info, "patternId"));
            later([routes, service = *projectId] { routes->navigateToService(service); });
        }
    } else if (type == u"agentIdle" || type == u"memoryGrowth") {
        // The session is preferred, with the service id passed along if there is one; without a
        // session the service itself is opened.
        if (const auto session = idValue(info, "sessionId"))
            later([routes, s = *session, projectId] { routes->navigateToAgentSession(s, projectId); });
        else if (projectId)
            later([routes, service = *projectId] { routes->navigateToService(service); });
    } else if (type == u"quickCommand") {
        if (projectId)
            later([routes, service = *projectId] { routes->showQuickCommandRun(service); });
    }
    // Stands outside the chain because it goes by jobId. The types it accepts, jobReview and
    // jobRun, have no branch above, so a click is not handled twice.
    if (const auto job = decodeJobResponse(info, response.actionIdentifier))
        later([this, job = *job] { performJobResponse(job); });
}

std::optional<JobNotificationResponse> NotificationManager::decodeJobResponse(const QVariantMap &info,
                                                                              const QString &actionIdentifier)
{
    const auto jobId = idValue(info, "jobId");
    if (!jobId)
        return std::nullopt;
    const auto action = jobNotificationActionFromIdentifier(actionIdentifier);
    // A plain click has no JobNotificationAction but is allowed; another identifier that is not
    // one of ours is refused, so an unknown button is not taken for opening.
    if (actionIdentifier != QLatin1String(NotificationResponse::defaultAction) && !action)
        return std::nullopt;
    const auto type = textValue(info, "type");
    if (type == u"jobReview")
        return JobNotificationResponse{JobNotificationResponse::Review{*jobId}};
    if (type == u"jobRun") {
        // An item wins over a run: with an itemId, job-snooze-1h gives SnoozeItem, while default
        // and job-open give OpenItem. The runId is consulted just when there is no usable itemId.
        if (const auto item = idValue(info, "itemId")) {
            if (action == JobNotificationAction::snoozeOneHour)
                return JobNotificationResponse{JobNotificationResponse::SnoozeItem{*jobId, *item}};
            return JobNotificationResponse{JobNotificationResponse::OpenItem{*jobId, *item}};
        }
        if (const auto run = idValue(info, "runId"))
            return JobNotificationResponse{JobNotificationResponse::OpenRun{*jobId, *run}};
    }
    return std::nullopt;
}

void NotificationManager::performJobResponse(const JobNotificationResponse &response)
{
    // Called through later(), so the hour of a snooze counts from the handling of the click, not
    // from the time the notification was posted.
    NotificationRoutes &routes = *m_options.routes;
    if (const auto *run = std::get_if<JobNotificationResponse::OpenRun>(&response.value)) {
        routes.bringApplicationForward();
        routes.showJobInDashboard(run->jobId, run->runId);
    } else if (const auto *item = std::get_if<JobNotificationResponse::OpenItem>(&response.value)) {
        routes.bringApplicationForward();
        // Set before the dashboard is asked for the job, so the item is already in place when
        // showJobInDashboard() runs.
        routes.setJobsFocusId(item->itemId);
        routes.showJobInDashboard(item->jobId, std::nullopt);
    } else if (const auto *snooze = std::get_if<JobNotificationResponse::SnoozeItem>(&response.value)) {
        // Snoozing leaves the application where it is.
        routes.snoozeItem(snooze->jobId, snooze->itemId, now().addSecs(3600));
    } else if (const auto *review = std::get_if<JobNotificationResponse::Review>(&response.value)) {
        routes.openJobReview(review->jobId);
    }
}

} // namespace bramblet
