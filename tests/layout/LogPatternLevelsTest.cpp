// Log patterns of all three levels reaching a running service: the settings' global patterns, the
// workspace's and the service's own, merged by name in that order, tint the pane's lines and reach
// the service's view model as they change, also after the service's workspace is deleted; and the
// pane header's bell opens the service's log-patterns sheet.

#include "PaneHarness.h"
#include "Snapshot.h"
#include "UiTestSupport.h"

#include "layout/ServicePaneView.h"
#include "layout/sheets/ServiceLogPatternsSheet.h"
#include "processes/LogBuffer.h"
#include "processes/ServiceViewModel.h"
#include "support/TestSupport.h"
#include "ui/logs/LogTextView.h"
#include "ui/logs/UnifiedLogView.h"

#include <QEnterEvent>
#include <QPointer>
#include <QPushButton>

#include <gtest/gtest.h>

namespace bramblet::test {
namespace {

// Prints one quiet line, then "tick FATAL disk" every 0.3 s until stopped. The words are written
// with escapes so that the "Starting: " line, which quotes the command, matches no pattern.
const QString kTicker = QStringLiteral("trap 'exit 0' INT TERM HUP; echo 'quiet start'; "
                                       "while :; do printf 'ti\\143k FA\\124AL d\\151sk\\n'; sleep 0.3; done");

LogPattern pattern(const QString &name, const QString &text, LogPattern::Severity severity, bool enabled = true)
{
    return LogPattern{QUuid::createUuid(), name, text, LogPattern::PatternType::text, severity, enabled};
}

struct RunningService {
    PaneHarness f;
    Service service = makeService(QStringLiteral("ticker"), kTicker);
    QUuid panel = QUuid::createUuid();
    ServicePaneView *pane = nullptr;

    RunningService()
    {
        f.showView({service}, panelOf(panel, service.id));
        pane = qobject_cast<ServicePaneView *>(f.view->panelView(panel)->content());
        EXPECT_NE(pane, nullptr);
        EXPECT_TRUE(QCoro::waitFor(f.state->startService(service.id)));
        EXPECT_TRUE(QTest::qWaitFor([&] { return entry(QStringLiteral("tick FATAL")).has_value(); },
                                    bramblet::test::kProgramDeadlineMs));
    }
    ServiceViewModel *model() const { return f.state->viewModel(service.id); }
    // The latest line holding the text.
    std::optional<LogEntry> entry(const QString &text) const
    {
        const QList<LogEntry> entries = f.state->logBuffer(service.id)->entries();
        for (auto it = entries.crbegin(); it != entries.crend(); ++it) {
            if (it->content.contains(text))
                return *it;
        }
        return std::nullopt;
    }
    void setGlobal(QList<LogPattern> patterns)
    {
        Configuration::Settings settings = f.state->settings();
        settings.notifications.logPatterns = std::move(patterns);
        f.state->updateSettings(settings);
    }
    // Whether the left edge of the latest line holding the text, where a pattern's tint is drawn,
    // has the colour; an untinted line has the colour of the first, untinted one.
    ::testing::AssertionResult edgeIs(const QString &text, std::optional<QColor> color) const
    {
        const std::optional<LogEntry> e = entry(text);
        const std::optional<LogEntry> quiet = entry(QStringLiteral("quiet start"));
        if (!e || !quiet)
            return ::testing::AssertionFailure() << "no line holds " << text.toStdString();
        UnifiedLogView *log = pane->logView();
        const QImage image = render(log->textView()->viewport());
        const QColor plain = image.pixelColor(QPoint(1, log->entryRect(quiet->id).center().y()));
        return pixelIs(image, QPoint(1, log->entryRect(e->id).center().y()), color.value_or(plain));
    }
    ~RunningService() { f.state->processManager().stopAll(); }
};

QColor tintOf(const Theme &theme, LogPattern::Severity severity)
{
    return Theme::colorFromHex(LogPattern::colorHex(severity, !theme.isLight()));
}

TEST(LogPatternLevels, AGlobalPatternAddedWhileRunningTintsAndMatchesTheServicesLines)
{
    RunningService s;
    ASSERT_TRUE(QTest::qWaitFor([&] { return s.pane->logView()->renderedEntryOrder().size() >= 2; },
                                bramblet::test::kProgramDeadlineMs));
    EXPECT_FALSE(s.model()->lastLogPatternMatch());
    EXPECT_TRUE(s.edgeIs(QStringLiteral("tick FATAL"), std::nullopt));

    const LogPattern fatal = pattern(QStringLiteral("Fatal"), QStringLiteral("FATAL"), LogPattern::Severity::error);
    s.setGlobal({fatal});
    StateHarness::settle();
    // The pane tints the lines it shows already, and leaves the others alone.
    EXPECT_TRUE(s.edgeIs(QStringLiteral("tick FATAL"), tintOf(s.f.theme, LogPattern::Severity::error)));
    EXPECT_FALSE(s.edgeIs(QStringLiteral("quiet start"), tintOf(s.f.theme, LogPattern::Severity::error)));
    // The view model matches the next lines with it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return s.model()->lastLogPatternMatch().has_value(); },
                                bramblet::test::kProgramDeadlineMs));
    EXPECT_EQ(s.model()->lastLogPatternMatch()->id, fatal.id);

    // Taking it out of the settings takes it out of the view model's patterns too.
    s.setGlobal({});
    StateHarness::settle();
    EXPECT_TRUE(s.edgeIs(QStringLiteral("tick FATAL"), std::nullopt));
    // The next line the service prints finds no patterns left.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !s.model()->logPatternResolver().has_value(); },
                                bramblet::test::kProgramDeadlineMs));
}

struct LevelCase {
    const char *name;
    // Patterns named "Fatal" on each level; none: the level has no pattern of that name.
    std::optional<LogPattern::Severity> global;
    std::optional<LogPattern::Severity> workspace;
    std::optional<LogPattern::Severity> service;
    bool serviceEnabled;
    const char *winner; // "global", "workspace" or "service"
};

class LogPatternOverride : public ::testing::TestWithParam<LevelCase> {};

TEST_P(LogPatternOverride, TheMostSpecificLevelOfTheNameWins)
{
    const LevelCase &c = GetParam();
    RunningService s;
    QHash<QString, LogPattern> made;
    if (c.global) {
        made.insert(QStringLiteral("global"), pattern(QStringLiteral("Fatal"), QStringLiteral("FATAL"), *c.global));
        s.setGlobal({made[QStringLiteral("global")]});
    }
    if (c.workspace) {
        made.insert(QStringLiteral("workspace"),
                    pattern(QStringLiteral("Fatal"), QStringLiteral("disk"), *c.workspace));
        Workspace w = workspaceIn(*s.f.state, s.f.workspace.id);
        w.logPatterns = {made[QStringLiteral("workspace")]};
        s.f.state->touchWorkspace(w);
    }
    if (c.service) {
        made.insert(QStringLiteral("service"),
                    pattern(QStringLiteral("Fatal"), QStringLiteral("tick"), *c.service, c.serviceEnabled));
        Service changed = *storedServiceIn(*s.f.state, s.service.id);
        changed.logPatterns = {made[QStringLiteral("service")]};
        s.f.state->updateService(changed);
    }
    const QUuid expected = made[QString::fromLatin1(c.winner)].id;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return s.model()->lastLogPatternMatch() && s.model()->lastLogPatternMatch()->id == expected; },
        bramblet::test::kProgramDeadlineMs))
        << "last match: "
        << (s.model()->lastLogPatternMatch() ? s.model()->lastLogPatternMatch()->name.toStdString() : "none");
    // The pane draws the winner's severity.
    StateHarness::settle();
    EXPECT_TRUE(
        s.edgeIs(QStringLiteral("tick FATAL"), tintOf(s.f.theme, made[QString::fromLatin1(c.winner)].severity)));
}

using Sev = LogPattern::Severity;
INSTANTIATE_TEST_SUITE_P(
    Levels, LogPatternOverride,
    ::testing::Values(LevelCase{"GlobalAlone", Sev::error, std::nullopt, std::nullopt, true, "global"},
                      LevelCase{"WorkspaceOverGlobal", Sev::error, Sev::warning, std::nullopt, true, "workspace"},
                      LevelCase{"ServiceOverBoth", Sev::error, Sev::warning, Sev::info, true, "service"},
                      LevelCase{"DisabledServiceLeavesTheWorkspace", Sev::error, Sev::warning, Sev::info, false,
                                "workspace"}),
    caseName);

TEST(LogPatternLevels, ASettingsChangeAfterTheWorkspaceIsDeletedReachesNothingStale)
{
    RunningService s;
    s.setGlobal({pattern(QStringLiteral("Fatal"), QStringLiteral("FATAL"), LogPattern::Severity::error)});
    ASSERT_TRUE(QTest::qWaitFor([&] { return s.model()->lastLogPatternMatch().has_value(); },
                                bramblet::test::kProgramDeadlineMs));
    QPointer<ServiceViewModel> model = s.model();
    QPointer<ServicePaneView> pane = s.pane;

    QCoro::waitFor(s.f.state->deleteWorkspace(workspaceIn(*s.f.state, s.f.workspace.id)));
    StateHarness::settle();
    EXPECT_TRUE(s.f.state->workspaces().isEmpty());
    // Settings change twice with nothing of the workspace left to point at.
    s.setGlobal({pattern(QStringLiteral("Disk"), QStringLiteral("disk"), LogPattern::Severity::warning)});
    StateHarness::settle();
    s.setGlobal({});
    StateHarness::settle();
    if (model) {
        EXPECT_FALSE(model->project().state.isRunningOrStarting());
        // A late line of the stopped service is matched against the current settings alone.
        LogEntry late;
        late.content = QStringLiteral("tick FATAL disk");
        model->matchLogPatterns(late);
        EXPECT_FALSE(model->logPatternResolver().has_value());
    }
    if (pane)
        render(pane);
}

TEST(LogPatternLevels, TheHeadersBellOpensTheServicesPatternsSheet)
{
    PaneHarness f;
    const Service web = makeService(QStringLiteral("web"));
    const QUuid panel = QUuid::createUuid();
    f.showView({web}, panelOf(panel, web.id));
    auto *pane = qobject_cast<ServicePaneView *>(f.view->panelView(panel)->content());
    ASSERT_NE(pane, nullptr);
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), pane->mapToGlobal(QPointF(5, 5)));
    QApplication::sendEvent(pane, &enter);
    ASSERT_TRUE(pane->areHeaderControlsVisible());

    LogPatternButton *bell = nullptr;
    for (auto *button : pane->findChildren<LogPatternButton *>()) {
        if (button->isVisibleTo(pane))
            bell = button;
    }
    ASSERT_NE(bell, nullptr);
    EXPECT_EQ(bell->toolTip(), QStringLiteral("Log patterns"));
    EXPECT_FALSE(bell->isOn());
    EXPECT_EQ(pane->logPatternsSheet(), nullptr);
    QTest::mouseClick(bell, Qt::LeftButton);
    ServiceLogPatternsSheet *sheet = pane->logPatternsSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->title(), QStringLiteral("Log Patterns"));
    // Saving from the sheet stores the service's own list.
    QTest::mouseClick(sheet->saveButton(), Qt::LeftButton);
    StateHarness::settle();
    EXPECT_TRUE(storedServiceIn(*f.state, web.id)->logPatterns.isEmpty());
}

} // namespace
} // namespace bramblet::test
