#pragma once

// The notice a user gets when the job runner switches off the automatic running of a job action
// after too many rejections or failed runs in a row. Jobs run elsewhere; the runner hands its
// event to `RunAutomaticallyOffNotifier::notify`, which asks the notification centre to show it
// when notifications are wanted.

#include "model/Configuration.h"
#include "model/Job.h"
#include "model/JobAction.h"

#include <QMap>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

namespace bramblet {

// Why the runner stopped running an action automatically.
enum class JobRunAutomaticallyTurnOff { rejections, failedRuns };

// "<job>: Run automatically turned off for <action> after 3 rejections in a row" (or "failed runs").
QString runAutomaticallyTurnedOffText(const QString &jobName, const QString &actionName,
                                      JobRunAutomaticallyTurnOff reason);

// A system notification to deliver at once.
struct UserNotificationRequest {
    QString identifier;
    QString title;
    QString body;
    bool defaultSound = true;
    QMap<QString, QString> userInfo; // what a click on the notification opens
    bool operator==(const UserNotificationRequest &) const = default;
};

// The notification centre as the state uses it; the shell implements it on the desktop's
// notification service, asking for permission first where the desktop wants that.
class UserNotificationCentre {
public:
    virtual ~UserNotificationCentre();
    virtual void addRequestIfAuthorized(const UserNotificationRequest &request) = 0;
};

// The notice for one switch-off; none when notifications or job notifications are off. Its
// identifier is "job-automatic-off-" and the action's id, so a second switch-off replaces the first.
std::optional<UserNotificationRequest> runAutomaticallyTurnedOffNotice(const Job &job, const JobAction &action,
                                                                       JobRunAutomaticallyTurnOff reason,
                                                                       const std::optional<QUuid> &runId,
                                                                       const Configuration::Settings &settings);

// Installed as the job runner's switch-off handler once the load has completed.
class RunAutomaticallyOffNotifier {
public:
    // `settings` reads the current settings; `centre` may be null (no notifications on this desktop).
    RunAutomaticallyOffNotifier(std::function<const Configuration::Settings &()> settings,
                                UserNotificationCentre *centre);

    void notify(const Job &job, const JobAction &action, JobRunAutomaticallyTurnOff reason,
                const std::optional<QUuid> &runId) const;

private:
    std::function<const Configuration::Settings &()> m_settings;
    UserNotificationCentre *m_centre;
};

} // namespace bramblet
