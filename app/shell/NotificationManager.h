#pragma once

// The application's user notifications about services: one notification with a title, a body and a
// kind (filtered by the notification settings, with a sound by kind and removal after ten seconds),
// process failures with storm suppression (when services stop together the user gets at most two
// single notices, one summary and then twenty quiet seconds), and log-pattern matches counted per
// service and pattern: one notice five seconds after the first match, then none for that pattern of
// that service until the user has seen it (clicked or closed it) or the service starts again. It also registers the job
// categories and their actions, removes what an earlier run left, and routes the user's clicks:
// to the service, log line, agent session or quick-command run a notification names, or to the job
// action its button asks for.
//
// Time comes from the options, so tests move it by hand. GUI thread only.

#include "config/TimerSource.h"
#include "model/LogPattern.h"
#include "model/NotificationSettings.h"
#include "model/ProcessState.h"
#include "model/ProcessTermination.h"
#include "processes/LogEntry.h"
#include "shell/NotificationCenter.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QUuid>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <variant>

namespace bramblet {

class AppState;

// The kind of a service notification; it picks the sound and the setting that gates it.
enum class NotificationKind { info, warning, error, quickActionSucceeded, quickActionFailed, inputRequired, notice };

// The action buttons of job notifications.
enum class JobNotificationAction { open, snoozeOneHour, review };
QString jobNotificationActionIdentifier(JobNotificationAction action);
std::optional<JobNotificationAction> jobNotificationActionFromIdentifier(const QString &identifier);

// What a click on a job notification asks for.
struct JobNotificationResponse {
    struct OpenRun {
        QUuid jobId, runId;
        bool operator==(const OpenRun &) const = default;
    };
    struct OpenItem {
        QUuid jobId, itemId;
        bool operator==(const OpenItem &) const = default;
    };
    struct SnoozeItem {
        QUuid jobId, itemId;
        bool operator==(const SnoozeItem &) const = default;
    };
    struct Review {
        QUuid jobId;
        bool operator==(const Review &) const = default;
    };
    std::variant<OpenRun, OpenItem, SnoozeItem, Review> value;
    bool operator==(const JobNotificationResponse &) const = default;
};

// Where clicks lead; the navigation manager and the job pages fill it in.
class NotificationRoutes {
public:
    virtual ~NotificationRoutes() = default;
    virtual void navigateToLogEntry(const QUuid & /*serviceId*/, const QUuid & /*entryId*/) {}
    virtual void navigateToService(const QUuid & /*serviceId*/) {}
    virtual void navigateToAgentSession(const QUuid & /*sessionId*/, std::optional<QUuid> /*projectId*/) {}
    virtual void showQuickCommandRun(const QUuid & /*serviceId*/) {}
    virtual void openJobReview(const QUuid & /*jobId*/) {}
    // Brings the application in front of the others and the main window to the front.
    virtual void bringApplicationForward() {}
    virtual void showJobInDashboard(const QUuid & /*jobId*/, std::optional<QUuid> /*runId*/) {}
    virtual void setJobsFocusId(const QUuid & /*itemId*/) {}
    virtual void snoozeItem(const QUuid & /*jobId*/, const QUuid & /*itemId*/, const QDateTime & /*until*/) {}
};

class NotificationManager : public QObject {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds debounceInterval{5000};
    static constexpr std::chrono::milliseconds autoDismissInterval{10000};
    static constexpr std::chrono::milliseconds autoDismissRepeat{2000};
    static constexpr std::chrono::milliseconds processFailureStormWindow{6000};
    static constexpr std::chrono::milliseconds processFailureStormCooldown{20000};
    static constexpr int processFailureStormThreshold = 3;
    // The sound of requests that carry the default sound.
    static constexpr const char *defaultSound = "message-new-instant";

    struct Options {
        std::shared_ptr<TimerSource> timers; // null: the event loop's timers
        std::function<QDateTime()> now;      // null: the wall clock
        std::shared_ptr<NotificationRoutes> routes;
    };

    NotificationManager(AppState &state, NotificationCenter &center, Options options = {}, QObject *parent = nullptr);
    ~NotificationManager() override;

    NotificationCenter &center() { return m_center; }
    QDateTime now() const;

    // The global settings, or a service's own override when it has one.
    NotificationSettings effectiveSettings(std::optional<QUuid> serviceId) const;
    // The sound-theme name a kind plays; none for kinds without one.
    static std::optional<QString> soundName(std::optional<NotificationKind> kind);

    void sendNotification(const QString &title, const QString &body, std::optional<NotificationKind> kind,
                          std::optional<QUuid> serviceId);
    // True when this failure was posted on its own; false when suppressed or folded into a summary.
    // The body says how the process ended ("Exited with code 1") when the termination is known.
    bool notifyProcessFailure(const QString &serviceName, const QString &workspaceName, const QString &viewName,
                              ProcessState state, std::optional<QUuid> serviceId,
                              const std::optional<ProcessTermination> &termination = std::nullopt);
    void bufferLogPatternMatch(const LogPattern &pattern, const LogEntry &entry, const QString &serviceName,
                               std::optional<QUuid> serviceId);
    void flushLogPatternBuffer(const QUuid &serviceId, const QUuid &patternId);
    // The user has seen the log-pattern notices of a service (of one pattern, or of all): the next
    // match may notify again.
    void markLogPatternSeen(const QUuid &serviceId, std::optional<QUuid> patternId);
    static QString logPatternIdentifier(const QUuid &serviceId, const QUuid &patternId);

    // The common delivery path: posts, then (optionally) removes it after the dismiss interval.
    void deliver(const NotificationRequest &request, NotificationCenter::Completion completion, bool autoDismiss);
    void scheduleAutoDismiss(const QString &identifier);

    // A click or an action button.
    void handleResponse(const NotificationResponse &response);
    static std::optional<JobNotificationResponse> decodeJobResponse(const QVariantMap &userInfo,
                                                                    const QString &actionIdentifier);
    void performJobResponse(const JobNotificationResponse &response);

    bool isStormActive() const;
    int pendingLogPatternBuffers() const { return int(m_logPatternBuffers.size()); }

private:
    struct ProcessFailureEvent {
        QDateTime timestamp;
        ProcessState state;
        QString projectName;
    };
    // A service and one of its patterns.
    using LogPatternKey = std::pair<QUuid, QUuid>;
    struct LogPatternBuffer {
        int count = 0;
        LogPattern::Severity highestSeverity = LogPattern::Severity::info;
        QString projectName;
        QUuid projectId;
        std::unique_ptr<PendingTimer> timer;
    };
    // Whether the user has seen the last notice of a key.
    struct LogPatternNotice {
        bool seen = false;
    };

    std::unique_ptr<PendingTimer> startTimer(std::chrono::milliseconds delay, std::function<void()> fired);
    void later(std::function<void()> work);

    AppState &m_state;
    NotificationCenter &m_center;
    Options m_options;
    std::map<LogPatternKey, LogPatternBuffer> m_logPatternBuffers;
    std::map<LogPatternKey, LogPatternNotice> m_logPatternNotices;
    QList<ProcessFailureEvent> m_processFailureEvents;
    std::optional<QDateTime> m_processFailureStormActiveUntil;
    std::map<quint64, std::unique_ptr<PendingTimer>> m_dismissals;
    quint64 m_nextDismissal = 0;
};

} // namespace bramblet
