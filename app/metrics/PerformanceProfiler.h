#pragma once

// The performance profiler: while switched on (only by "enabled" in its own state file,
// metrics/perf/state.json under the profile folder) each launch records one run in
// metrics/perf/runs/<run id>: "meta.json" describes it, "samples.jsonl" gets a line of process
// counts and memory at each tick of the sampling timer and after each view or workspace switch, and
// "events.jsonl" the timed operations other parts report. A run left open by a crash is closed at
// the next launch; old runs beyond the kept number are deleted, the active and the pinned one never.
//
// GUI thread; files are small and written synchronously. The process table is read off the GUI
// thread at most every 5 seconds. Failures never reach the callers: they print one line,
// "[PerformanceProfiler] <operation> failed: <description>".

#include "processes/ProcessTableRow.h"

#include <QDateTime>
#include <QFuture>
#include <QJsonObject>
#include <QMap>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class QTimer;

namespace bramblet {

class PerformanceProfiler : public QObject {
    Q_OBJECT

public:
    struct ProfilerState {
        int schemaVersion = 2;
        bool enabled = false;
        std::optional<QString> activeRunId;
        std::optional<QDateTime> lastStartedAt;
        int samplingIntervalSec = 60;
        int retentionRunLimit = 30;
        std::optional<QString> pinnedBaselineRunId;

        QJsonObject toJson() const;
        // None when a required key is missing or a date is not in the whole-second form.
        static std::optional<ProfilerState> fromJson(const QJsonObject &object);
        bool operator==(const ProfilerState &) const = default;
    };

    struct RunMeta {
        int schemaVersion = 1;
        QString runId;
        QString scenario;
        std::optional<QString> label;
        QString triggeredBy;
        QString appVersion = QStringLiteral("1.0.0");
        QString buildNumber = QStringLiteral("0");
        QString osVersion;
        QDateTime startedAt;
        std::optional<QDateTime> endedAt;
        std::optional<QString> stopReason;

        QJsonObject toJson() const;
        static std::optional<RunMeta> fromJson(const QJsonObject &object);
    };

    struct ProcessSnapshot {
        qint64 brambletCount = 0;
        double brambletRSSMB = 0;
        qint64 cefHelperCount = 0;
        double cefHelperRSSMB = 0;
        qint64 mcpCount = 0;
        double mcpRSSMB = 0;
        qint64 claudeCount = 0;
        double claudeRSSMB = 0;
        qint64 codexCount = 0;
        double codexRSSMB = 0;
        qint64 orphanMCPCount = 0;
        bool operator==(const ProcessSnapshot &) const = default;
    };

    struct Options {
        std::function<QDateTime()> now;                                  // empty: the wall clock
        std::function<std::optional<QList<ProcessTableRow>>()> readRows; // empty: the system's table
        std::function<double()> appResidentMB;                           // empty: /proc/self/statm
        QString buildNumber = QStringLiteral("0");
        QString osVersion; // empty: the system's pretty name
        qint32 ownPid = 0; // 0: this process
        bool runTimer = true;
    };

    explicit PerformanceProfiler(const QString &configFolder, QObject *parent = nullptr);
    PerformanceProfiler(const QString &configFolder, Options options, QObject *parent = nullptr);
    ~PerformanceProfiler() override;

    bool isEnabled() const { return m_state.enabled; }
    std::optional<QString> activeRunId() const { return m_state.activeRunId; }
    const ProfilerState &state() const { return m_state; }
    QString perfFolder() const;
    QString runFolder(const QString &runId) const;
    // Counts of the application state written into every sample; empty: none.
    void setSnapshotProvider(std::function<QMap<QString, QString>()> provider);

    void updateConfigFolder(const QString &folder);
    void handleLaunch();
    std::optional<QString> startRun(const QString &scenario, const std::optional<QString> &label,
                                    const QString &triggeredBy);
    void stopRun(const QString &reason);
    void enforceRetention();
    bool loadState();
    void saveState();

    void recordSample(const QString &trigger);
    void recordTiming(const QString &eventType, double seconds, std::optional<bool> success,
                      const QMap<QString, QString> &metadata);
    bool isRefreshingProcesses() const { return m_refreshInFlight; }
    const ProcessSnapshot &lastProcessSnapshot() const { return m_lastSnapshot; }

    static ProcessSnapshot makeProcessSnapshot(const QList<ProcessTableRow> &rows, qint32 ownPid);
    // "yyyyMMdd-HHmmss-" and eight lower-case hex digits.
    static QString makeRunId(const QDateTime &localStart);
    // Appends one compact object and a line feed, making the folder first. Throws on failure.
    static void appendJsonLine(const QJsonObject &value, const QString &filePath);

private:
    QDateTime now() const;
    void ensureDirectories() const;
    void restartSampleTimer();
    void refreshProcessSnapshotIfNeeded(const QDateTime &now);

    Options m_options;
    QString m_configFolder;
    ProfilerState m_state;
    std::function<QMap<QString, QString>()> m_snapshotProvider;
    QTimer *m_sampleTimer = nullptr;
    bool m_handledLaunch = false;
    ProcessSnapshot m_lastSnapshot;
    QDateTime m_lastSnapshotAt;
    bool m_refreshInFlight = false;
    quint64 m_refreshGeneration = 0;
};

} // namespace bramblet
