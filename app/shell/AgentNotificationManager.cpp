/*
 * Turns events about agents, memory use and jobs into notification requests and posts them through
 * one NotificationManager. A notify method first runs its gates (settings, cooldown or duplicate
 * check), then fills a request whose userInfo holds a "type" and the ids it concerns. Identifiers
 * are built from those ids alone or with a pid, so a remove method can rebuild the same string and
 * withdraw the notification. Three tables keyed by session or job id carry state between calls. A
 * job's mark from markScheduleTurnedOff has to be set before notifyRunFinished is called for that
 * job, because that call uses it up.
 */
#include "shell/AgentNotificationManager.h"

#include "agents/HarnessRegistry.h"
#include "agents/MemoryGrowth.h"
#include "config/ConfigurationManager.h"
#include "model/Json.h"
#include "model/Log.h"
#include "state/LayoutStore.h"
#include "state/SelectionStore.h"
#include "state/SettingsStore.h"
#include "state/StateAccess.h"
#include "state/StateNeighbours.h"
#include "state/WorkspaceStore.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QLocale>

#include <cstdio>

namespace bramblet {

namespace {

// The result becomes part of the memory notification's identifier. The word before the bracket
// keeps an agent and a service apart, and the application itself has no id to add.
QString subjectText(const MemoryGrowth::Subject &subject)
{
    switch (subject.kind) {
    case MemoryGrowth::Subject::Kind::agent:
        return QStringLiteral("agent(") + json::uuidText(subject.id) + u')';
    case MemoryGrowth::Subject::Kind::service:
        return QStringLiteral("service(") + json::uuidText(subject.id) + u')';
    // Leaves the switch for the return below. With no default label, a compiler that warns about
    // unhandled enumerators can point here when a kind is added.
    case MemoryGrowth::Subject::Kind::bramblet:
        break;
    }
    return QStringLiteral("bramblet");
}

} // namespace

// Fills each option the caller left empty, so the other methods call them without a check; calling
// an empty std::function would throw. The state and the notification manager are held by reference
// and must outlive this object.
AgentNotificationManager::AgentNotificationManager(AppState &state, NotificationManager &notifications, Options options,
                                                   QObject *parent)
    : QObject(parent)
    , m_state(state)
    , m_notifications(notifications)
    , m_options(std::move(options))
{
    if (!m_options.isApplicationActive)
        m_options.isApplicationActive = [] { return QGuiApplication::applicationState() == Qt::ApplicationActive; };
    if (!m_options.harnessName) {
        m_options.harnessName = [](const QString &type) -> std::optional<QString> {
            if (const auto definition = HarnessRegistry::shared().definition(type))
                return definition->name;
            // An unknown type gives no name, and notifyAgentIdle then shows the raw type id
            // instead.
            return std::nullopt;
        };
    }
    if (!m_options.shortTime)
        m_options.shortTime = [](const QDateTime &t) {
            return QLocale().toString(t.toLocalTime().time(), QLocale::ShortFormat);
        };
}

// A project id that matches no service in any workspace falls through to the folder name, as does
// a session without one. "/home/me/shop" gives "shop"; a path ending in a slash gives an empty
// name, because QFileInfo takes what follows the last slash.
QString AgentNotificationManager::locationName(const AgentSession &session) const
{
    if (session.projectId) {
        for (const Workspace &workspace : workspaceStoreOf(m_state).workspaces()) {
            for (const Service &service : workspace.projects) {
                if (service.id == *session.projectId)
                    return service.name;
            }
        }
    }
    return QFileInfo(session.workingDirectory).fileName();
}

// The gates run in order: known session, settings, cooldown, session in view. The time is recorded
// only after the last of them, so a skipped call does not start or extend the cooldown.
void AgentNotificationManager::notifyAgentIdle(const QUuid &sessionId)
{
    const auto &sessions = neighboursOf(m_state).sessions->agentSessions;
    const auto found = sessions.constFind(sessionId);
    if (found == sessions.constEnd()) {
        logLine(QStringLiteral("[AgentNotification] Session ") + json::uuidText(sessionId) +
                QStringLiteral(" not found, skipping"));
        return;
    }
    // Copied out of the hash, so the rest of the method does not depend on the entry staying where
    // it is.
    const AgentSession session = *found;
    const auto &settings = configManagerOf(m_state).configuration().settings;
    if (!settings.notifications.enabled || !settings.agentNotificationsEnabled) {
        logLine(QStringLiteral("[AgentNotification] Notifications disabled, skipping"));
        return;
    }
    // The clock is the notification manager's, and the same reading is compared here and stored
    // below, so both ends of the cooldown come from one source.
    const QDateTime now = m_notifications.now();
    // The comparison is strict: 59,999 ms after the last notification is still skipped, 60,000 ms
    // passes. A session with no entry has no cooldown.
    if (const auto last = m_lastIdleNotificationAt.constFind(sessionId); last != m_lastIdleNotificationAt.constEnd() &&
        last->msecsTo(now) < std::chrono::milliseconds(idleNotificationCooldown).count()) {
        logLine(QStringLiteral("[AgentNotification] Cooldown active, skipping notification for session ") +
                json::uuidText(sessionId));
        return;
    }
    // Being in the selected layout counts only while the application is active. With it in the
    // background, or with no layout selected, the notification goes out.
    if (m_options.isApplicationActive()) {
        if (const auto layoutId = selectionStoreOf(m_state).selectedLayoutId()) {
            if (const auto layout = layoutStoreOf(m_state).layoutWithId(*layoutId);
                layout && layout->root.agentSessionIds().contains(sessionId)) {
                logLine(QStringLiteral("[AgentNotification] User is viewing layout containing session, skipping "
                                       "notification for session ") +
                        json::uuidText(sessionId));
                return;
            }
        }
    }
    const QString place = locationName(session);
    const QString agentName = m_options.harnessName(session.agentType.id()).value_or(session.agentType.id());

    NotificationRequest request;
    // removeIdleNotification builds this same string, so the two must change together.
    request.identifier = QStringLiteral("agent-idle-") + json::uuidText(sessionId);
    request.title = agentName + QStringLiteral(" is waiting");
    request.body = QStringLiteral("Waiting for input in ") + place;
    request.sound = QString::fromLatin1(NotificationManager::defaultSound);
    request.userInfo = {{QStringLiteral("type"), QStringLiteral("agentIdle")},
                        {QStringLiteral("sessionId"), json::uuidText(sessionId)}};
    if (session.projectId)
        request.userInfo.insert(QStringLiteral("projectId"), json::uuidText(*session.projectId));
    // Recorded before delivery, so a failed post still starts the cooldown.
    m_lastIdleNotificationAt.insert(sessionId, now);
    // The callback holds its own copies of the two names, because it may run after this method has
    // returned.
    m_notifications.deliver(
        request,
        [agentName, place](std::optional<QString> error) {
            logLine(error ? QStringLiteral("[AgentNotification] Error sending notification: ") + *error
                          : QStringLiteral("[AgentNotification] Sent idle notification for ") + agentName +
                            QStringLiteral(" in ") + place);
        },
        true);
}

// Withdraws only the posted notification. The cooldown entry stays, so a session that turns idle
// again within the 60 seconds is still skipped.
void AgentNotificationManager::removeIdleNotification(const QUuid &sessionId)
{
    m_notifications.center().removeDelivered({QStringLiteral("agent-idle-") + json::uuidText(sessionId)});
}

// Checks the general notification switch but not the one for agents, since the subject may also be
// a service or the application. There is no cooldown or duplicate check here: the caller decides
// how often to report growth.
void AgentNotificationManager::notifyMemoryGrowth(const MemoryGrowth &growth, const QString &summaryText,
                                                  const QString &detailText, const QString &formattedSize)
{
    if (!configManagerOf(m_state).configuration().settings.notifications.enabled)
        return;
    NotificationRequest request;
    const bool agent = growth.subject.kind == MemoryGrowth::Subject::Kind::agent;
    // For an agent the title is put together here, for example "Helper uses 2 GB"; other subjects
    // take the summary line as it is.
    request.title = agent ? growth.name + QStringLiteral(" uses ") + formattedSize : summaryText;
    request.body = detailText;
    request.sound = QString::fromLatin1(NotificationManager::defaultSound);
    request.userInfo.insert(QStringLiteral("type"), QStringLiteral("memoryGrowth"));
    if (agent) {
        request.userInfo.insert(QStringLiteral("sessionId"), json::uuidText(growth.subject.id));
        const auto &sessions = neighboursOf(m_state).sessions->agentSessions;
        // The session may be gone by now. The notification is then still posted, just without a
        // project id.
        if (const auto session = sessions.constFind(growth.subject.id);
            session != sessions.constEnd() && session->projectId)
            request.userInfo.insert(QStringLiteral("projectId"), json::uuidText(*session->projectId));
    } else if (growth.subject.kind == MemoryGrowth::Subject::Kind::service) {
        // A service's own id goes under "projectId", the key that also carries an agent's project.
        request.userInfo.insert(QStringLiteral("projectId"), json::uuidText(growth.subject.id));
    }
    // For a service with process 4120 this reads "memory-growth-service(<id>)-4120". The pid gives
    // a restarted process an identifier of its own.
    request.identifier = QStringLiteral("memory-growth-%1-%2").arg(subjectText(growth.subject)).arg(growth.pid);
    m_notifications.deliver(
        request,
        [](std::optional<QString> error) {
            if (error)
                logLine(QStringLiteral("[AgentNotification] Error sending memory notification: ") + *error);
        },
        false);
}

// Announces a job when its joined change lines differ from those last remembered for it. The
// status is not part of that comparison, so a job without change lines is announced once, whatever
// status follows.
void AgentNotificationManager::notifyJobNeedsConfirmation(const Job &job, const QStringList &changeLines,
                                                          JobApprovalStatus::Kind status)
{
    const QString signature = changeLines.join(u'\n');
    // Only the latest signature is kept per job: lines A, then B, then A again pass this check
    // three times, while A twice in a row passes once.
    if (const auto known = m_notifiedReviews.constFind(job.id);
        known != m_notifiedReviews.constEnd() && *known == signature)
        return;
    // Remembered even when nothing is posted: switching notifications on later does not repeat it.
    m_notifiedReviews.insert(job.id, signature);
    const auto &settings = settingsStoreOf(m_state).settings();
    if (!settings.notifications.enabled || !settings.jobs.notificationsEnabled || job.notify == JobNotify::never)
        return;

    NotificationRequest request;
    request.title = job.name;
    request.subtitle = status == JobApprovalStatus::Kind::changed
        ? QStringLiteral("Bramblet skips this job's scheduled runs until you confirm the change.")
        : QStringLiteral("Bramblet skips this job's scheduled runs until you confirm the job.");
    if (!changeLines.isEmpty()) {
        // Only the first line is shown, though the signature above covers them all. A change in a
        // later line therefore announces the job again with the same body.
        request.body = changeLines.first();
    } else {
        // Reached only without change lines, where the status has to explain why the job waits.
        switch (status) {
        case JobApprovalStatus::Kind::notApproved:
            request.body = QStringLiteral(
                "Nobody confirmed this job on this computer yet: the job was made through Bramblet's API, in the "
                "job's file, or on another computer. Bramblet skips the job's scheduled runs until you confirm it.");
            break;
        case JobApprovalStatus::Kind::unverified:
            request.body = QStringLiteral("Bramblet couldn't check its record of what you confirmed for this job. "
                                          "Bramblet skips the job's scheduled runs until you confirm the job again.");
            break;
        case JobApprovalStatus::Kind::changed:
            request.body =
                QStringLiteral("This job changed after you last confirmed it, through Bramblet's API or in the job's "
                               "file. Bramblet skips the job's scheduled runs until you confirm the change or revert "
                               "it.");
            break;
        case JobApprovalStatus::Kind::approved:
            break;
        }
    }
    request.sound = QString::fromLatin1(NotificationManager::defaultSound);
    request.category = QStringLiteral("job-review-change");
    request.userInfo = {{QStringLiteral("type"), QStringLiteral("jobReview")},
                        {QStringLiteral("jobId"), json::uuidText(job.id)}};
    // Named after the job alone, not its changes, so removeReviewNotification needs nothing but
    // the job id.
    request.identifier = QStringLiteral("job-review-") + json::uuidText(job.id);
    m_notifications.deliver(
        request,
        [](std::optional<QString> error) {
            if (error)
                logLine(QStringLiteral("[AgentNotification] Error sending job notification: ") + *error);
        },
        false);
}

// Forgetting the signature as well lets the same changes be announced again if they come back
// later.
void AgentNotificationManager::removeReviewNotification(const QUuid &jobId)
{
    m_notifiedReviews.remove(jobId);
    m_notifications.center().removeDelivered({QStringLiteral("job-review-") + json::uuidText(jobId)});
}

void AgentNotificationManager::notifyRunFinished(const FinishedJobRun &run, const Job &job)
{
    // Taken out before any return below, so a run that is not announced uses the mark up too.
    // Otherwise the line about the schedule would turn up under a later run.
    const bool scheduleTurnedOff = m_jobsWithScheduleTurnedOff.remove(job.id);
    if (run.isTestTrigger || run.wasStopped)
        return;
    const auto &settings = settingsStoreOf(m_state).settings();
    if (!settings.notifications.enabled || !settings.jobs.notificationsEnabled)
        return;
    switch (job.notify) {
    case JobNotify::never:
        return;
    case JobNotify::always:
        break;
    // One of the three conditions is enough to post; a run with none of them stays silent.
    case JobNotify::attentionOrFailure:
        if (!scheduleTurnedOff && !run.leftItemWaiting && !run.needsAttention)
            return;
        break;
    }
    // The status comes first and the other lines only when they apply, for example "Done", then
    // "Due 09:00, ran 09:12".
    QStringList lines{run.statusText};
    if (run.isLate && run.scheduledFor)
        lines << QStringLiteral("Due ") + m_options.shortTime(*run.scheduledFor) + QStringLiteral(", ran ") +
                m_options.shortTime(run.startedAt);
    // The 3 is fixed text. Nothing in this class counts failures, so it has to agree with the code
    // that calls markScheduleTurnedOff.
    if (scheduleTurnedOff)
        lines << QStringLiteral("Bramblet turned the schedule off after 3 failed runs in a row.");

    NotificationRequest request;
    request.title = job.name;
    request.body = lines.join(u'\n');
    request.sound = QString::fromLatin1(NotificationManager::defaultSound);
    request.userInfo = {{QStringLiteral("type"), QStringLiteral("jobRun")},
                        {QStringLiteral("jobId"), json::uuidText(job.id)},
                        {QStringLiteral("runId"), json::uuidText(run.id)}};
    // Only a run with an item gets the "job-item" category and the item's id.
    if (run.itemId) {
        request.userInfo.insert(QStringLiteral("itemId"), json::uuidText(*run.itemId));
        request.category = QStringLiteral("job-item");
    }
    // Named after the run, so two runs of one job have separate notifications.
    request.identifier = QStringLiteral("job-run-") + json::uuidText(run.id);
    m_notifications.deliver(
        request,
        [](std::optional<QString> error) {
            if (error)
                logLine(QStringLiteral("[AgentNotification] Error sending job notification: ") + *error);
        },
        true);
}

} // namespace bramblet
