#pragma once

// The health of one agent terminal under a flood of output. Visible sessions are measured in
// windows of at least a second; each closed window gives three rates (bytes, display updates and
// updated rows per second), which together with the session's runtime and the machine's memory
// figures rate the session healthy, warming, degraded or critical. A status only changes after
// the same verdict came several windows in a row. Degraded and critical sessions run with reduced
// fidelity (AgentTerminalRenderProfile); the pane shows the snapshot as a chip or a banner.
//
// AgentSessionHealthRecords holds the per-session records of the manager and runs the measurement;
// what it needs of the manager comes through AgentSessionHealthHost.

#include "model/EnumText.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QUuid>
#include <QVariant>

#include <optional>

namespace bramblet {

enum class AgentSessionHealthStatus { healthy, warming, degraded, critical };
EnumNames<AgentSessionHealthStatus> enumNames(AgentSessionHealthStatus);
inline bool isReducedStatus(AgentSessionHealthStatus status)
{
    return status == AgentSessionHealthStatus::degraded || status == AgentSessionHealthStatus::critical;
}

enum class AgentSessionHealthIndicatorKind { none, chip, banner };
EnumNames<AgentSessionHealthIndicatorKind> enumNames(AgentSessionHealthIndicatorKind);

// "12m 5s", "2h 3m": minutes and seconds below an hour, hours and minutes from there.
QString healthDurationText(qint64 seconds);

struct AgentSessionHealthSnapshot {
    AgentSessionHealthStatus status = AgentSessionHealthStatus::healthy;
    AgentSessionHealthIndicatorKind indicatorKind = AgentSessionHealthIndicatorKind::none;
    qint64 runtimeSeconds = 0;
    qint64 bytesPerSecond = 0;
    qint64 displayUpdatesPerSecond = 0;
    qint64 rowsUpdatedPerSecond = 0;
    qint64 mitigationActiveSeconds = 0;
    bool isReducedFidelity = false;
    bool showsWarning = false;
    bool recommendsFreshSession = false;
    std::optional<QDateTime> warningSuppressedUntil;
    double appResidentMB = 0;
    double processTreeRSSMB = 0;
    qint64 orphanMCPCount = 0;

    static AgentSessionHealthSnapshot initial() { return {}; }

    // The pane's texts; each is empty where it does not apply.
    QString chipLabel() const;
    QString chipTooltip() const;
    QString pressureBannerText() const;
    QString mitigationNote() const;

    bool operator==(const AgentSessionHealthSnapshot &) const = default;
};

struct AgentSessionHealthDebugContext {
    AgentSessionHealthStatus targetStatus = AgentSessionHealthStatus::healthy;
    int observedStatusStreak = 0;
    qint64 mitigationActiveSeconds = 0;
    bool warmingCandidate = false;
    bool degradedCandidate = false;
    bool criticalCandidate = false;
    bool memoryPressureActive = false;
    bool severeMemoryPressureActive = false;
    bool extremeMemoryPressureActive = false;
    bool extremeRenderPressureActive = false;
    bool emergencyPressureActive = false;
    bool operator==(const AgentSessionHealthDebugContext &) const = default;
};

struct AgentSessionHealthEvaluation {
    AgentSessionHealthStatus oldStatus = AgentSessionHealthStatus::healthy;
    AgentSessionHealthStatus newStatus = AgentSessionHealthStatus::healthy;
    AgentSessionHealthSnapshot snapshot;
    bool shouldApplyReducedFidelity = false;
    bool shouldRestoreDefaultFidelity = false;
    AgentSessionHealthDebugContext debugContext;
    bool operator==(const AgentSessionHealthEvaluation &) const = default;
};

struct AgentSessionMemoryFigures {
    qint64 orphanMCPCount = 0;
    double appResidentMB = 0;
    double processTreeRSSMB = 0;
};

// What the evaluation sees of one closed window.
struct AgentSessionHealthInput {
    qint64 runtimeSeconds = 0;
    qint64 bytesPerSecond = 0;
    qint64 displayUpdatesPerSecond = 0;
    qint64 rowsUpdatedPerSecond = 0;
    AgentSessionMemoryFigures memory;
};

struct AgentSessionHealthTracker {
    AgentSessionHealthStatus status = AgentSessionHealthStatus::healthy;
    std::optional<QDateTime> warningSuppressedUntil;
    bool isReducedFidelity = false;
    AgentSessionHealthSnapshot lastSnapshot;
    std::optional<QDateTime> reducedFidelitySince;
    AgentSessionHealthStatus observedStatus = AgentSessionHealthStatus::healthy;
    int observedStatusStreak = 0;

    AgentSessionHealthEvaluation evaluate(const QDateTime &now, const AgentSessionHealthInput &input);
    // Hides the warning until the given time; the snapshot keeps only the chip of a reduced session.
    void snoozeWarning(const QDateTime &until);

    bool operator==(const AgentSessionHealthTracker &) const = default;
};

// The counters of the current measurement window of one session.
struct SessionTelemetry {
    std::optional<int> lastResizeCols;
    std::optional<int> lastResizeRows;
    qint64 bytesInWindow = 0;
    qint64 totalBytes = 0;
    qint64 displayUpdatesInWindow = 0;
    qint64 rowsUpdatedInWindow = 0;
    QDateTime windowStart;

    static SessionTelemetry started(const QDateTime &now)
    {
        SessionTelemetry telemetry;
        telemetry.windowStart = now;
        return telemetry;
    }
    void restartWindow(const QDateTime &now);
};

// The analytics properties and crash-report context of a change to degraded or critical, in the
// order the report lists them.
struct AgentSessionHealthReport {
    QList<QPair<QString, QVariant>> context;
    bool isError = false; // critical: error, degraded: warning
    static inline const QString message = QStringLiteral("Agent session performance degraded");
    static AgentSessionHealthReport make(const QString &agentKind, const AgentSessionHealthEvaluation &evaluation);
};

// The application's resident memory in MiB; 0 when it cannot be read.
double applicationResidentMB();

class AgentSessionHealthHost {
public:
    virtual ~AgentSessionHealthHost();
    virtual bool isSessionVisible(const QUuid &session) const = 0;
    virtual bool hasTerminal(const QUuid &session) const = 0;
    virtual bool isSettling(const QUuid &session) const = 0;
    virtual void checkSettlingQuiet(const QUuid &session, qint64 bytesPerSecond, const QDateTime &now) = 0;
    // Seconds since the session was created, 0 for an unknown session.
    virtual qint64 sessionRuntimeSeconds(const QUuid &session, const QDateTime &now) const = 0;
    virtual bool isHealthMonitoringEnabled() const = 0;
    virtual AgentSessionMemoryFigures sampleMemoryFigures() = 0;
    virtual void publishHealthSnapshot(const QUuid &session, const AgentSessionHealthSnapshot &snapshot) = 0;
    virtual void enableReducedFidelity(const QUuid &session, AgentSessionHealthStatus status) = 0;
    virtual void disableReducedFidelity(const QUuid &session) = 0;
    virtual void reportHealthChange(const QUuid &session, const AgentSessionHealthEvaluation &evaluation) = 0;
};

// The manager's sessionTelemetry and sessionHealthTrackers with the operations on them.
class AgentSessionHealthRecords {
public:
    // A fresh tracker and telemetry window for a new terminal.
    void addSession(const QUuid &session, const QDateTime &now);
    void removeSession(const QUuid &session);

    // AgentTerminalManager::recordOutputBytes: counts a flushed batch into the window and, once the
    // window is a second old, closes it and rates the session.
    void recordOutputBytes(AgentSessionHealthHost &host, const QUuid &session, qint64 bytes, const QDateTime &now);
    // AgentTerminalManager::recordDisplayUpdate; the caller passes only visible sessions.
    void recordDisplayUpdate(const QUuid &session, int rows, const QDateTime &now);
    // AgentTerminalManager::resetTelemetryWindow, when a terminal is attached.
    void resetTelemetryWindow(const QUuid &session, const QDateTime &now);
    // AgentTerminalManager::snoozeHealthWarning: the snapshot to publish, none without a tracker.
    std::optional<AgentSessionHealthSnapshot> snoozeHealthWarning(const QUuid &session, double intervalSeconds,
                                                                  const QDateTime &now);

    const SessionTelemetry *telemetry(const QUuid &session) const;
    const AgentSessionHealthTracker *tracker(const QUuid &session) const;
    void setTracker(const QUuid &session, const AgentSessionHealthTracker &tracker) { m_trackers[session] = tracker; }

private:
    QHash<QUuid, SessionTelemetry> m_telemetry;
    QHash<QUuid, AgentSessionHealthTracker> m_trackers;
};

} // namespace bramblet
