#pragma once

// An AppState on a real profile folder of its own, with recording stand-ins for the neighbours
// that are not part of the state core, and its 300 ms saves on a hand-moved clock.

#include "config/ConfigurationManager.h"
#include "config/ManualClock.h"
#include "model/Log.h"
#include "state/AppState.h"
#include "state/ProfileSeed.h"
#include "support/EventLoop.h"
#include "support/TestSupport.h"

#include <QSettings>

#include <qcoro/qcorotask.h>

#include <algorithm>
#include <memory>

namespace bramblet::test {

struct RecordingTelemetry : TelemetryPort {
    QStringList events;
    QStringList features;
    int installs = 0;
    int disables = 0;
    void track(const QString &event, const QMap<QString, QString> &properties = {}) override
    {
        QString line = event;
        for (auto it = properties.cbegin(); it != properties.cend(); ++it) {
            line += u' ' + it.key() + u'=' + it.value();
        }
        events.append(line);
    }
    void trackFeatureUse(const QString &feature, const QString &source) override
    {
        features.append(feature + u'/' + source);
    }
    QList<bool> crashReports;
    void installProviders() override { ++installs; }
    void disable() override { ++disables; }
    void setCrashReportsEnabled(bool on) override { crashReports.append(on); }
    void breadcrumb(CrashBreadcrumbCategory, const QString &, const QString &,
                    const QMap<QString, QString> & = {}) override
    {}
    void recordInstallDate(const std::optional<QDate> &earlier, const QDateTime &) override
    {
        events.append(QStringLiteral("installDate ") +
                      (earlier ? earlier->toString(Qt::ISODate) : QStringLiteral("none")));
    }
    void trackBuildChange(qint64 build) override { events.append(QStringLiteral("build %1").arg(build)); }
    void reportFirstLaunch() override { events.append(QStringLiteral("firstLaunch")); }
};

struct RecordingWorktrees : WorktreePort {
    QList<bool> enabled;
    QList<QStringList> tracked;
    // A real store behind the records, for tests that need git's lists (state/LiveWorktrees.h).
    std::shared_ptr<WorktreePort> live;
    void setEnabled(bool on) override
    {
        enabled.append(on);
        if (live)
            live->setEnabled(on);
    }
    void startTracking(const QStringList &paths) override
    {
        tracked.append(paths);
        if (live)
            live->startTracking(paths);
    }
    void refreshAll() override
    {
        if (live)
            live->refreshAll();
    }
    std::optional<GitCheckoutLocation> location(const QString &folder) const override
    {
        return live ? live->location(folder) : std::nullopt;
    }
    QList<GitWorktree> worktreesOfProject(const Project &project) const override
    {
        return live ? live->worktreesOfProject(project) : QList<GitWorktree>{};
    }
    WorktreeStore *store() const override { return live ? live->store() : nullptr; }
};

struct RecordingLayoutOps : LayoutOpsPort {};

struct RecordingJobs : JobPort {
    qint64 maxRuns = 2;
    int queuedStarts = 0;
    int schedulerStarts = 0;
    qint64 maxConcurrentRuns() const override { return maxRuns; }
    void setMaxConcurrentRuns(qint64 value) override { maxRuns = value; }
    void startQueuedRuns() override { ++queuedStarts; }
    void startScheduler() override { ++schedulerStarts; }
    void installHandlers(JobRunnerHandlers installed) override { handlers = std::move(installed); }
    void snoozeItem(const QUuid &jobId, const QUuid &itemId, const QDateTime &until) override
    {
        snoozed.append({jobId, itemId, until});
    }
    JobRunnerHandlers handlers;
    struct Snooze {
        QUuid jobId, itemId;
        QDateTime until;
    };
    QList<Snooze> snoozed;
};

struct RecordingPieces : StatePiecesPort {
    QStringList calls;
    int apiStarts = 0;
    int apiStops = 0;
    QCoro::Task<> startAPIServer(AppState &) override
    {
        ++apiStarts;
        co_return;
    }
    void stopAPIServer(AppState &) override { ++apiStops; }
    void reapOrphanedProcessGroups(AppState &state) override
    {
        calls.append(QStringLiteral("reap resuming=%1").arg(state.isResumingProjects()));
    }
    void markWhatsNewSeen(AppState &) override { calls.append(QStringLiteral("markWhatsNewSeen")); }
    void showWhatsNewIfNewRelease(AppState &) override { calls.append(QStringLiteral("showWhatsNew")); }
};

struct RecordingDesktop : DesktopPort {
    QList<QUrl> opened;
    bool confirm = false;
    // False: a desktop with nothing to open addresses with.
    bool opens = true;
    bool openUrl(const QUrl &url) override
    {
        if (opens)
            opened.append(url);
        return opens;
    }
    bool confirmOpenOutside(const QUrl &) override { return confirm; }
    QStringList notices;
    void showNotice(const QString &text) override { notices.append(text); }
};

struct RecordingMetrics : MetricsPort {
    bool firstLaunchRecord = false;
    std::optional<QDate> earliestDay;
    bool recordAppLaunched(const QDateTime &) override { return firstLaunchRecord; }
    std::optional<QDate> earliestUsageDay() const override { return earliestDay; }
    QStringList links;
    QList<std::optional<QUuid>> activeWorkspaces;
    void setActiveWorkspace(const std::optional<QUuid> &id, const QDateTime &) override { activeWorkspaces.append(id); }
    void recordLinkOpened(bool external, const QUuid &, const std::optional<QUuid> &workspaceId,
                          const std::optional<QString> &source) override
    {
        links.append(QStringLiteral("%1 ws=%2 source=%3")
                         .arg(external ? QStringLiteral("external") : QStringLiteral("internal"),
                              workspaceId ? QStringLiteral("yes") : QStringLiteral("none"),
                              source.value_or(QStringLiteral("none"))));
    }
    QList<int> runningAgentPeaks;
    void recordPeakRunningAgents(int running, const QDateTime &) override { runningAgentPeaks.append(running); }
};

struct RecordingBrowsers : BrowserPort {
    // False: no browser panes, as in a program built without them.
    bool hasPanes = true;
    bool showsPagesInPanes() const override { return hasPanes; }
    QList<QPair<QUuid, qint32>> renderProcesses;
    QList<QPair<QUuid, qint32>> webContentProcessIds() const override { return renderProcesses; }
};

struct StateHarness {
    TempDir dir;
    QSettings defaults{dir.filePath(QStringLiteral("defaults.ini")), QSettings::IniFormat};
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::shared_ptr<RecordingTelemetry> telemetry = std::make_shared<RecordingTelemetry>();
    std::shared_ptr<RecordingWorktrees> worktrees = std::make_shared<RecordingWorktrees>();
    std::shared_ptr<RecordingLayoutOps> layoutOps = std::make_shared<RecordingLayoutOps>();
    // Set: the state runs with these view operations instead of the recording ones (the program's
    // own, in the tests of the areas that make them).
    std::shared_ptr<LayoutOpsPort> programLayoutOps;
    std::shared_ptr<RecordingJobs> jobs = std::make_shared<RecordingJobs>();
    std::shared_ptr<RecordingPieces> pieces = std::make_shared<RecordingPieces>();
    std::shared_ptr<RecordingDesktop> desktop = std::make_shared<RecordingDesktop>();
    std::shared_ptr<RecordingMetrics> metrics = std::make_shared<RecordingMetrics>();
    std::shared_ptr<RecordingBrowsers> browsers = std::make_shared<RecordingBrowsers>();
    std::shared_ptr<SessionStorePort> sessions = std::make_shared<SessionStorePort>();
    // Null: the detached stand-in.
    std::shared_ptr<AgentTerminalPort> terminals;
    std::shared_ptr<PanelPort> panels;   // null: the detached stand-in
    std::shared_ptr<DrawerPort> drawer;  // null: the detached stand-in
    std::shared_ptr<DevicePort> devices; // null: the detached stand-in (no devices)
    std::unique_ptr<AppState> state;

    QString root() const { return dir.filePath(QStringLiteral("root")); }
    QString profile() const { return root() + QStringLiteral("/profiles/default"); }

    std::unique_ptr<ProfileSeed> seed() { return std::make_unique<ProfileSeed>(root(), &defaults); }

    // The profile, settings, clock, shell and telemetry of this harness; every other neighbour and
    // piece is the state core's own.
    AppState::Options ownPiecesOptions()
    {
        AppState::Options options;
        options.configuration.profileRoot = root();
        options.configuration.userDefaults = &defaults;
        options.configuration.timers = clock;
        options.configuration.commitSink = [](const QString &) {};
        options.timers = clock;
        options.userDefaults = &defaults;
        options.shellPath = QStringLiteral("/bin/sh");
        options.neighbours.telemetry = telemetry;
        return options;
    }

    AppState &make()
    {
        AppState::Options options = ownPiecesOptions();
        options.neighbours.worktrees = worktrees;
        options.neighbours.layoutOps = programLayoutOps ? programLayoutOps : layoutOps;
        options.neighbours.jobs = jobs;
        options.neighbours.pieces = pieces;
        options.neighbours.desktop = desktop;
        options.neighbours.metrics = metrics;
        options.neighbours.browsers = browsers;
        options.neighbours.sessions = sessions;
        if (terminals) {
            options.neighbours.terminals = terminals;
        }
        options.neighbours.panels = panels;
        options.neighbours.drawer = drawer;
        options.neighbours.devices = devices;
        state = std::make_unique<AppState>(options);
        return *state;
    }
    void load() { QCoro::waitFor(state->loadInitialState()); }
    // Runs what the state posted to the event loop (deferred saves and notifications, resumed
    // tasks) until nothing more is posted; its timers run on the hand-moved clock.
    static void settle() { runPostedEvents(); }
    ~StateHarness()
    {
        if (state) {
            state->processManager().stopAll();
        }
    }
};

// The workspace with that id as the state holds it now (an empty one when none has it).
inline Workspace workspaceIn(const AppState &state, const QUuid &id)
{
    for (const Workspace &w : state.workspaces()) {
        if (w.id == id) {
            return w;
        }
    }
    return {};
}

// The service as its workspace stores it (not the view model's copy).
inline std::optional<Service> storedServiceIn(const AppState &state, const QUuid &id)
{
    for (const Workspace &w : state.workspaces()) {
        for (const Service &service : w.projects) {
            if (service.id == id) {
                return service;
            }
        }
    }
    return std::nullopt;
}

// The addresses of the browser tabs the state has opened, oldest first.
inline QStringList openedTabUrls(const StateHarness &h)
{
    QList<BrowserSession> tabs = h.sessions->browserSessions.values();
    std::stable_sort(tabs.begin(), tabs.end(),
                     [](const BrowserSession &a, const BrowserSession &b) { return a.createdAt < b.createdAt; });
    QStringList urls;
    for (const BrowserSession &tab : tabs)
        urls.append(tab.url);
    return urls;
}

inline Layout makeLayout(const QString &name, const QUuid &workspaceId, const QList<QUuid> &serviceIds,
                         qint64 order = 0)
{
    Layout layout = Layout::makeNew(workspaceId);
    layout.name = name;
    layout.order = order;
    // Panes in the order given: the first id comes first in tree order.
    if (!serviceIds.isEmpty()) {
        LayoutNode root = LayoutNode::panel(QUuid::createUuid(), PanelContent::project(serviceIds.last()));
        for (qsizetype i = serviceIds.size() - 2; i >= 0; --i) {
            root =
                LayoutNode::split(QUuid::createUuid(), SplitAxis::horizontal, 0.5,
                                  LayoutNode::panel(QUuid::createUuid(), PanelContent::project(serviceIds[i])), root);
        }
        layout.root = root;
    }
    return layout;
}

} // namespace bramblet::test
