#pragma once

// Notifications about coding agents and jobs: an agent waiting for input (at most one a minute per
// session, none while the user looks at its view), memory growth of an agent, a service or the
// application, a job whose scheduled runs are skipped until the user confirms it (each set of
// changes announced once), and a finished job run (by the job's own notify choice, with a line when
// the schedule was switched off). It posts through the notification manager's delivery path and
// takes such notifications back when they stop mattering. GUI thread only.

#include "jobs/JobApproval.h"
#include "model/AgentSession.h"
#include "model/Job.h"
#include "shell/NotificationManager.h"
#include "state/JobRunEvents.h"

#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <chrono>
#include <functional>
#include <optional>

namespace bramblet {

struct MemoryGrowth;

class AgentNotificationManager : public QObject {
    Q_OBJECT

public:
    static constexpr std::chrono::seconds idleNotificationCooldown{60};

    struct Options {
        // Whether the application is in front; the platform's answer by default.
        std::function<bool()> isApplicationActive;
        // The display name of an agent type's harness; the harness registry by default.
        std::function<std::optional<QString>(const QString &agentType)> harnessName;
        // Times of day in the user's short style; the locale's by default.
        std::function<QString(const QDateTime &)> shortTime;
    };

    AgentNotificationManager(AppState &state, NotificationManager &notifications, Options options = {},
                             QObject *parent = nullptr);

    void notifyAgentIdle(const QUuid &sessionId);
    void removeIdleNotification(const QUuid &sessionId);
    // The texts of the memory log: its summary and detail lines and the formatted new size.
    void notifyMemoryGrowth(const MemoryGrowth &growth, const QString &summaryText, const QString &detailText,
                            const QString &formattedSize);
    void notifyJobNeedsConfirmation(const Job &job, const QStringList &changeLines, JobApprovalStatus::Kind status);
    void removeReviewNotification(const QUuid &jobId);
    void markScheduleTurnedOff(const QUuid &jobId) { m_jobsWithScheduleTurnedOff.insert(jobId); }
    void notifyRunFinished(const FinishedJobRun &run, const Job &job);

    // Where a session waits: its service's name, else the last folder of its working directory.
    QString locationName(const AgentSession &session) const;

private:
    AppState &m_state;
    NotificationManager &m_notifications;
    Options m_options;
    QHash<QUuid, QDateTime> m_lastIdleNotificationAt;
    QSet<QUuid> m_jobsWithScheduleTurnedOff;
    QHash<QUuid, QString> m_notifiedReviews;
};

} // namespace bramblet
