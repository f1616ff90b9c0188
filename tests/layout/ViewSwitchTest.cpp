// Switching to another view builds the panes of the view switched to again. What they draw must
// be what the same view draws when it is shown for the first time, whatever happened to the logs,
// the patterns and the theme while the view was away. With BRAMBLET_SNAPSHOT_DIR set the pictures
// are written there to be looked at.

#include "PaneHarness.h"

#include "Snapshot.h"
#include "UiTestSupport.h"
#include "layout/ServicePaneView.h"
#include "processes/LogBuffer.h"
#include "ui/logs/UnifiedLogView.h"

#include <QScrollBar>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <functional>

namespace bramblet::test {
namespace {

constexpr QSize kViewSize{1100, 640};

// Lines of every kind the log styles: 16, 256 and true colours, bold, standard error, addresses
// (one on this computer, which the pane offers to keep), wide characters, a tab, and a line long
// enough to wrap.
LogEntry sampleEntry(const QUuid &serviceId, int i)
{
    static const QStringList kinds = {
        QStringLiteral("\x1b[32mINFO\x1b[0m GET /api/items/%1 200 in 12ms"),
        QStringLiteral("\x1b[1;31mERROR\x1b[0m connection %1 refused by upstream"),
        QStringLiteral("\x1b[38;5;208mwarn\x1b[0m slow query (%1 ms) \x1b[38;2;90;200;250mSELECT * FROM items\x1b[0m"),
        QStringLiteral("  \u279C  Local:   http://localhost:5173/ (build %1)"),
        QStringLiteral("\u65E5\u672C\u8A9E \u2713 step %1\tdone"),
        QStringLiteral("\x1b[36mdebug\x1b[0m payload %1: the quick brown fox jumps over the lazy dog and keeps "
                       "running past the edge of the pane so that the line wraps onto the rows below it"),
        QStringLiteral("see https://example.com/docs/%1 for details"),
    };
    LogEntry entry;
    entry.id = QUuid::createUuid();
    entry.timestamp = QDateTime(QDate(2026, 1, 5), QTime(9, 30, 0), QTimeZone::utc()).addSecs(i);
    entry.content = kinds[i % kinds.size()].arg(i);
    entry.stream = i % 5 == 1 ? LogEntry::StreamType::standardError : LogEntry::StreamType::standardOutput;
    entry.projectId = serviceId;
    return entry;
}

LogPattern errorPattern()
{
    LogPattern p;
    p.id = QUuid::createUuid();
    p.name = QStringLiteral("Errors");
    p.pattern = QStringLiteral("refused");
    p.severity = LogPattern::Severity::error;
    return p;
}

// Three services beside each other in the view "Main", and a view "Other" of one empty pane in the
// same workspace. The logs hold the given entries.
struct SwitchedViews {
    PaneHarness f;
    QList<Service> services{makeService(QStringLiteral("web")), makeService(QStringLiteral("api")),
                            makeService(QStringLiteral("worker"))};
    QUuid main;
    QUuid other;

    using Logs = QList<QList<LogEntry>>;

    // `logs` gives what each service's log holds before the view is first shown.
    SwitchedViews(BuiltInTheme theme, const std::function<Logs(const QList<Service> &)> &logs)
        : f(theme)
    {
        Workspace w = makeWorkspace(QStringLiteral("W"), services);
        w.logPatterns = {errorPattern()};
        f.state->addWorkspace(w);
        f.workspace = w;
        const Logs initial = logs(services);
        for (qsizetype s = 0; s < services.size(); ++s)
            fill(s, initial[s]);
        Layout layout = Layout::makeNew(w.id);
        layout.name = QStringLiteral("Main");
        layout.root = LayoutNode::split(QUuid::createUuid(), SplitAxis::horizontal, 0.5,
                                        panelOf(QUuid::createUuid(), services[0].id),
                                        LayoutNode::split(QUuid::createUuid(), SplitAxis::vertical, 0.5,
                                                          panelOf(QUuid::createUuid(), services[1].id),
                                                          panelOf(QUuid::createUuid(), services[2].id)));
        f.state->addLayout(layout);
        main = layout.id;
        Layout second = Layout::makeNew(w.id);
        second.name = QStringLiteral("Other");
        second.root = LayoutNode::panel(QUuid::createUuid(), PanelContent::emptyPane());
        f.state->addLayout(second);
        other = second.id;
        f.view = std::make_unique<SplitLayoutView>(*f.context, f.environment.get());
        f.view->resize(kViewSize);
        // Away from the pointer, so that no pane shows the controls of a hovered header.
        f.view->move(kViewSize.width() + 100, kViewSize.height() + 100);
        f.view->show();
        show(main);
    }

    LogBuffer &buffer(qsizetype s) const { return *f.state->logBuffer(services[s].id); }

    void fill(qsizetype s, const QList<LogEntry> &entries)
    {
        for (const LogEntry &e : entries)
            buffer(s).append(e);
        buffer(s).flush();
    }

    void show(const QUuid &layoutId)
    {
        f.view->showLayout(layoutId);
        StateHarness::settle();
    }

    // Every pane has drawn what its buffer holds.
    bool settled() const
    {
        return QTest::qWaitFor(
            [&] {
                for (qsizetype s = 0; s < services.size(); ++s) {
                    const QList<QUuid> shown = shownEntries(s);
                    QList<QUuid> held;
                    for (const LogEntry &e : buffer(s).entries())
                        held.append(e.id);
                    if (shown != held)
                        return false;
                }
                return true;
            },
            bramblet::test::kProgramDeadlineMs);
    }

    ServicePaneView *pane(qsizetype s) const
    {
        for (ServicePaneView *p : f.view->findChildren<ServicePaneView *>()) {
            if (p->isVisible() && p->serviceId() == services[s].id)
                return p;
        }
        return nullptr;
    }

    QList<QUuid> shownEntries(qsizetype s) const
    {
        ServicePaneView *p = pane(s);
        return p && p->logView() ? p->logView()->renderedEntryOrder() : QList<QUuid>{};
    }

    QImage draw()
    {
        StateHarness::settle();
        return render(f.view.get());
    }

    QRegion scrollBars() const
    {
        QRegion region;
        for (QScrollBar *bar : f.view->findChildren<QScrollBar *>()) {
            if (bar->isVisibleTo(f.view.get()))
                region += QRect(bar->mapTo(f.view.get(), QPoint(0, 0)), bar->size());
        }
        return region;
    }
};

QList<LogEntry> entries(const QUuid &serviceId, int from, int count)
{
    QList<LogEntry> out;
    for (int i = from; i < from + count; ++i)
        out.append(sampleEntry(serviceId, i));
    return out;
}

SwitchedViews::Logs baseLogs(const QList<Service> &services)
{
    return {entries(services[0].id, 0, 60), entries(services[1].id, 100, 40), entries(services[2].id, 200, 3)};
}

// Pixels that differ outside the scroll bars, whose handles the style draws a shade apart
// depending on how the window came to be shown.
int differingPixels(const QImage &a, const QImage &b, const QRegion &scrollBars)
{
    int count = 0;
    for (int y = 0; y < a.height(); ++y) {
        const auto *ra = reinterpret_cast<const QRgb *>(a.constScanLine(y));
        const auto *rb = reinterpret_cast<const QRgb *>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            if (ra[x] != rb[x] && !scrollBars.contains(QPoint(x, y)))
                ++count;
        }
    }
    return count;
}

struct AwayCase {
    const char *name;
    BuiltInTheme finalTheme;
    // Done while "Other" is shown; returns what the logs hold afterwards.
    std::function<SwitchedViews::Logs(SwitchedViews &, SwitchedViews::Logs)> whileAway;
};

void PrintTo(const AwayCase &c, std::ostream *os)
{
    *os << c.name;
}

const AwayCase kAwayCases[] = {
    {"Nothing", BuiltInTheme::graphite, [](SwitchedViews &, SwitchedViews::Logs logs) { return logs; }},
    {"LinesAppended", BuiltInTheme::graphite,
     [](SwitchedViews &v, SwitchedViews::Logs logs) {
         for (qsizetype s = 0; s < logs.size(); ++s) {
             const QList<LogEntry> more = entries(v.services[s].id, 300 + int(s) * 50, 25);
             v.fill(s, more);
             logs[s] += more;
         }
         return logs;
     }},
    {"LogClearedAndWrittenAgain", BuiltInTheme::graphite,
     [](SwitchedViews &v, SwitchedViews::Logs logs) {
         v.f.state->clearServiceLogs(v.services[0].id);
         StateHarness::settle();
         logs[0] = entries(v.services[0].id, 500, 4);
         v.fill(0, logs[0]);
         return logs;
     }},
    {"OldLinesDropped", BuiltInTheme::graphite,
     [](SwitchedViews &v, SwitchedViews::Logs logs) {
         v.buffer(0).setMaxCapacity(20);
         const QList<LogEntry> more = entries(v.services[0].id, 600, 5);
         v.fill(0, more);
         logs[0] = (logs[0] + more).mid(logs[0].size() + more.size() - 20);
         return logs;
     }},
    {"ThemeChanged", BuiltInTheme::paper,
     [](SwitchedViews &v, SwitchedViews::Logs logs) {
         v.f.theme.setColors(builtInThemeColors(BuiltInTheme::paper));
         return logs;
     }},
};

class ViewSwitch : public ::testing::TestWithParam<AwayCase> {};

TEST_P(ViewSwitch, ViewShownAgainDrawsWhatAFirstShowingDraws)
{
    SwitchedViews::Logs finalLogs;
    QImage again;
    QRegion bars;
    {
        SwitchedViews v(BuiltInTheme::graphite, baseLogs);
        ASSERT_TRUE(v.settled());
        v.draw();
        v.show(v.other);
        finalLogs = GetParam().whileAway(v, baseLogs(v.services));
        StateHarness::settle();
        v.show(v.main);
        ASSERT_TRUE(v.settled());
        again = v.draw();
        bars = v.scrollBars();
        saveSnapshot(again, QStringLiteral("ViewSwitch-%1-again").arg(QLatin1String(GetParam().name)));
    }
    // The same view, services and lines, shown for the first time in a fresh window.
    SwitchedViews fresh(GetParam().finalTheme, [&](const QList<Service> &) { return finalLogs; });
    ASSERT_TRUE(fresh.settled());
    const QImage expected = fresh.draw();
    saveSnapshot(expected, QStringLiteral("ViewSwitch-%1-fresh").arg(QLatin1String(GetParam().name)));
    ASSERT_EQ(again.size(), expected.size());
    EXPECT_EQ(differingPixels(again, expected, bars + fresh.scrollBars()), 0)
        << "the view shown again differs from a first showing";
}

INSTANTIATE_TEST_SUITE_P(WhileAway, ViewSwitch, ::testing::ValuesIn(kAwayCases),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
} // namespace bramblet::test
