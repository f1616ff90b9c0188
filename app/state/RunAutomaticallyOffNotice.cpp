/*
 * Turns one switch-off event into at most one notification request. The notifier fetches the
 * settings when the event arrives, a free function decides from them whether a notice is wanted
 * and builds it, and the notification centre receives the finished request. Nothing is kept
 * between events.
 */
#include "state/RunAutomaticallyOffNotice.h"

#include "model/Json.h"

namespace bramblet {

namespace {

// The runner's limit of rejections or failed runs in a row.
constexpr int kTurnOffCount = 3;

} // namespace

QString runAutomaticallyTurnedOffText(const QString &jobName, const QString &actionName,
                                      JobRunAutomaticallyTurnOff reason)
{
    const QString what = reason == JobRunAutomaticallyTurnOff::rejections ? QStringLiteral(" rejections in a row")
                                                                          : QStringLiteral(" failed runs in a row");
    // The number comes from the constant above and not from the caller, so the text is right only
    // while the runner counts to the same limit.
    return jobName + QStringLiteral(": Run automatically turned off for ") + actionName + QStringLiteral(" after ") +
        QString::number(kTurnOffCount) + what;
}

UserNotificationCentre::~UserNotificationCentre() = default;

std::optional<UserNotificationRequest> runAutomaticallyTurnedOffNotice(const Job &job, const JobAction &action,
                                                                       JobRunAutomaticallyTurnOff reason,
                                                                       const std::optional<QUuid> &runId,
                                                                       const Configuration::Settings &settings)
{
    // Both switches must be on; either one being off is enough to drop the notice.
    if (!settings.notifications.enabled || !settings.jobs.notificationsEnabled) {
        return std::nullopt;
    }
    UserNotificationRequest request;
    // Keyed by the action and not the job, so notices for two actions of one job stand side by
    // side.
    request.identifier = QStringLiteral("job-automatic-off-") + json::uuidText(action.id);
    request.title = job.name;
    request.body = runAutomaticallyTurnedOffText(job.name, action.name, reason);
    // Without a run id the map stays empty, so the request names neither a job nor a run to open.
    if (runId) {
        request.userInfo = {{QStringLiteral("type"), QStringLiteral("jobRun")},
                            {QStringLiteral("jobId"), json::uuidText(job.id)},
                            {QStringLiteral("runId"), json::uuidText(*runId)}};
    }
    return request;
}

RunAutomaticallyOffNotifier::RunAutomaticallyOffNotifier(std::function<const Configuration::Settings &()> settings,
                                                         UserNotificationCentre *centre)
    : m_settings(std::move(settings))
    , m_centre(centre)
{}

void RunAutomaticallyOffNotifier::notify(const Job &job, const JobAction &action, JobRunAutomaticallyTurnOff reason,
                                         const std::optional<QUuid> &runId) const
{
    // Checked first, so the settings callback is not called when there is nobody to deliver to.
    if (m_centre == nullptr) {
        return;
    }
    if (const auto request = runAutomaticallyTurnedOffNotice(job, action, reason, runId, m_settings())) {
        m_centre->addRequestIfAuthorized(*request);
    }
}

} // namespace bramblet
