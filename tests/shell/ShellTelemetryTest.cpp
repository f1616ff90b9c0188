// The shell's side of crash reports: the system's memory-pressure changes, read from a stall file
// in the kernel's format, reach the reporter as breadcrumbs, and the state's picture of the
// program becomes its bucketed size tags.

#include "shell/ShellTelemetry.h"
#include "agents/MemoryPressureSource.h"
#include "telemetry/CrashReporter.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <memory>

using namespace bramblet;
using namespace bramblet::test;

namespace {

struct ShellCrashRecorder : CrashReportClient {
    QList<Breadcrumb> crumbs;
    QMap<QString, QString> tags;
    void addBreadcrumb(const Breadcrumb &crumb) override { crumbs.append(crumb); }
    void captureEvent(const CapturedEvent &) override {}
    void setTag(const QString &key, const QString &value) override { tags.insert(key, value); }
};

// The kernel's reader, over a stall file of the test's own in /proc/pressure/memory's format.
struct StallFilePressureReader : MemoryPressureReader {
    QString path;
    MemoryPressure level() override { return memorypressure::read(path, path + QStringLiteral(".missing")); }
};

QByteArray stallText(double some, double full)
{
    return QStringLiteral("some avg10=%1 avg60=0.00 avg300=0.00 total=1\nfull avg10=%2 avg60=0.00 avg300=0.00 "
                          "total=1\n")
        .arg(some, 0, 'f', 2)
        .arg(full, 0, 'f', 2)
        .toUtf8();
}

// The shared reporter on, over a recorder, its sentinel in a folder of the test's own.
struct ShellCrashReports {
    TempDir dir;
    std::shared_ptr<ShellCrashRecorder> client = std::make_shared<ShellCrashRecorder>();
    ShellCrashReports()
    {
        CrashReporter::shared().resetForTesting();
        CrashReporter::shared().setSentinelPath(dir.filePath(QStringLiteral(".session-active")));
        CrashReporter::shared().setClient(client);
        CrashReporter::shared().setEnabled(true);
    }
    ~ShellCrashReports()
    {
        CrashReporter::shared().setEnabled(false);
        CrashReporter::shared().setClient(nullptr);
        CrashReporter::shared().resetForTesting();
    }
};

} // namespace

TEST(ShellTelemetry, MemoryPressureChangesBecomeBreadcrumbsButTheReturnToNormalDoesNot)
{
    ShellCrashReports reports;
    auto reader = std::make_shared<StallFilePressureReader>();
    reader->path = reports.dir.filePath(QStringLiteral("memory"));
    MemoryPressureSource source(reader);
    forwardMemoryPressureToCrashReports(source);
    // Some tasks stalled, all stalled, calm, calm, some again.
    const std::pair<double, double> stalls[] = {{42, 0}, {42, 20}, {0, 0}, {1.5, 0}, {12, 3}};
    for (const auto &[some, full] : stalls) {
        reports.dir.write(QStringLiteral("memory"), stallText(some, full));
        source.poll();
    }
    QStringList messages;
    QList<CrashLevel> levels;
    for (const Breadcrumb &crumb : reports.client->crumbs) {
        EXPECT_EQ(crumb.category, QStringLiteral("system.memory"));
        EXPECT_TRUE(crumb.data.contains(QStringLiteral("memory_footprint")));
        messages.append(crumb.message);
        levels.append(crumb.level);
    }
    EXPECT_EQ(messages,
              (QStringList{QStringLiteral("Memory pressure warning"), QStringLiteral("Memory pressure critical"),
                           QStringLiteral("Memory pressure warning")}));
    EXPECT_EQ(levels, (QList<CrashLevel>{CrashLevel::warning, CrashLevel::error, CrashLevel::warning}));
}

TEST(ShellTelemetry, TheStatesFootprintBecomesTheSizeTags)
{
    ShellTelemetry telemetry;
    ShellCrashReports reports; // after the port, which names its own sentinel
    TelemetryPort::MemoryFootprint footprint;
    footprint.workspaces = 1;
    footprint.services = 25;
    footprint.panes = 5;
    footprint.runningAgents = 2;
    footprint.agentKinds = {QStringLiteral("codex"), QStringLiteral("claude")};
    footprint.activePaneKind = QStringLiteral("browser");
    telemetry.recordMemoryFootprint(footprint);
    const QMap<QString, QString> &tags = reports.client->tags;
    EXPECT_EQ(tags.value(QStringLiteral("workspaces")), QStringLiteral("1"));
    EXPECT_EQ(tags.value(QStringLiteral("services")), QStringLiteral("21+"));
    EXPECT_EQ(tags.value(QStringLiteral("panes")), QStringLiteral("4-6"));
    EXPECT_EQ(tags.value(QStringLiteral("running_agents")), QStringLiteral("2-3"));
    EXPECT_EQ(tags.value(QStringLiteral("harness_kinds")), QStringLiteral("claude,codex"));
    EXPECT_EQ(tags.value(QStringLiteral("active_pane_type")), QStringLiteral("browser"));
    EXPECT_TRUE(tags.contains(QStringLiteral("memory_footprint")));
    EXPECT_TRUE(tags.contains(QStringLiteral("uptime")));
}
