#pragma once

// The two once-a-day analytics reports fed from the program: the daily usage report reads the
// usage rollups, the state snapshot counts the set-up (workspaces, views and panes, agent
// sessions, harnesses, jobs, task boards, settings). Both run only once the profile's load has
// completed; the snapshot waits until the launch-time resume of services has ended, and loads each
// workspace's task board before it counts. What a build lacks (the job runner, usage metrics)
// counts as zero. Nothing leaves unless analytics is on (telemetry/Analytics.h decides).

#include <QDateTime>
#include <QObject>

#include <functional>

namespace bramblet {

class AppState;
class UsageMetricsTracker;
struct StateSnapshotFigures;

class ShellAnalyticsReports : public QObject {
    Q_OBJECT
public:
    struct Sources {
        std::function<UsageMetricsTracker *()> usage; // none or null: no usage figures
        std::function<qint64()> openJobItems;         // none: 0
        std::function<bool()> launchAtLogin;          // none: false
    };
    ShellAnalyticsReports(AppState &state, Sources sources, QObject *parent = nullptr);

    // Called at the end of the workspace load, on activation, on wake and when the day changes.
    void reportDailyUsage(const QDateTime &now);
    void reportStateSnapshot(const QDateTime &now);
    // Reports when the load completes (daily usage) and when the resume of services ends (the
    // snapshot).
    void followLoad();

    // The snapshot's figures from the state, given the boards' counts.
    StateSnapshotFigures snapshotFigures(qint64 openTasks, qint64 kanbanColumns) const;

private:
    AppState &m_state;
    Sources m_sources;
    bool m_reportedLoad = false;
};

} // namespace bramblet
