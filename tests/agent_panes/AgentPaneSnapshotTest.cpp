// The agent pane as a person sees it, in a dark and a light theme: starting, running a shell with
// output, exited after a failed launch with its banner, and with the screenshot hint. With
// BRAMBLET_SNAPSHOT_DIR set the pictures are written there to be looked at.

#include "AgentPaneTestSupport.h"

#include "Snapshot.h"
#include "UiTestSupport.h"

#include "agent_terminals/ManagedTerminalView.h"
#include "terminal/view/SearchService.h"
#include "ui/FindBar.h"

#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

namespace bramblet::test {
namespace {

class AgentPaneSnapshotTest : public AgentPaneFixture, public ::testing::WithParamInterface<NamedTheme> {
protected:
    void SetUp() override
    {
        themeName = GetParam().theme;
        AgentPaneFixture::SetUp();
    }
    QString snap(const QString &what) const { return what + u'-' + QLatin1String(GetParam().name); }

    // One agent pane beside an empty one, its terminal attached and in the theme's colours.
    AgentPaneView *showAgent(const AgentSession &session)
    {
        terminals().applyTheme(*theme);
        panelId = QUuid::createUuid();
        showView(
            addView(LayoutNode::split(QUuid::createUuid(), SplitAxis::horizontal, 0.62, agentPanel(panelId, session),
                                      LayoutNode::panel(QUuid::createUuid(), PanelContent::emptyPane()))),
            {960, 420});
        EXPECT_TRUE(waitForAttached(panelId));
        return pane(panelId);
    }

    QUuid panelId;
};

TEST_P(AgentPaneSnapshotTest, StartingRunningAndExited)
{
    const AgentSession session = startAgent();
    AgentPaneView *p = showAgent(session);
    ASSERT_NE(p, nullptr);
    ASSERT_TRUE(waitUntil([&] { return terminals().processId(session.id).has_value(); }, kProgramDeadlineMs));

    // Starting: the cover over the terminal names the agent.
    terminals().panelState(session.id).setStarting(true);
    ASSERT_NE(p->coverWidget(AgentPaneCover::starting), nullptr);
    StateHarness::settle();
    QImage picture = render(view.get());
    saveSnapshot(picture, snap(QStringLiteral("AgentPane-starting")));
    const QRect header(p->mapTo(view.get(), QPoint(0, 0)), QSize(p->width(), AgentPaneView::kHeaderHeight));
    EXPECT_TRUE(pixelIs(picture, header.topLeft() + QPoint(header.width() - 4, 18), theme->paneHeader()));
    terminals().panelState(session.id).setStarting(false);

    // Running: what the shell printed is drawn in the pane's terminal colours.
    ASSERT_TRUE(
        terminals().sendText(session.id, QStringLiteral("clear; printf 'build ok\\n%s\\n' \"$((40+2)) tests\"\r")));
    ASSERT_TRUE(waitForScreen(session.id, "42 tests"));
    StateHarness::settle();
    picture = render(view.get());
    saveSnapshot(picture, snap(QStringLiteral("AgentPane-running")));
    saveSnapshot(renderAt(view.get(), 2), snap(QStringLiteral("AgentPane-running@2x")));
    const QPoint hairline = p->mapTo(view.get(), QPoint(p->width() / 2, AgentPaneView::kHeaderHeight));
    EXPECT_TRUE(pixelIs(picture, hairline, theme->hairline()));

    // Exited after a failed launch: the banner above, the exited cover over the terminal.
    AgentLaunchDiagnostic diagnostic;
    diagnostic.id = QUuid::createUuid();
    diagnostic.sessionId = session.id;
    diagnostic.agentType = session.agentType;
    diagnostic.phase = AgentLaunchPhase::runtime;
    diagnostic.commandAttempted = QStringLiteral("bash -l");
    diagnostic.termination.normalizedExitCode = 1;
    diagnostic.timestamp = QDateTime::currentDateTimeUtc();
    sessions().handleAgentExit(session.id, ProcessTermination{}, diagnostic);
    StateHarness::settle();
    ASSERT_NE(p->bannerWidget(AgentPaneBanner::launchError), nullptr);
    ASSERT_NE(p->coverWidget(AgentPaneCover::exited), nullptr);
    saveSnapshot(render(view.get()), snap(QStringLiteral("AgentPane-exited")));
}

TEST_P(AgentPaneSnapshotTest, ScreenshotHintAndDragPlaceholder)
{
    const AgentSession session = startAgent(QStringLiteral("forker"));
    std::optional<QUuid> target;
    parts->screenshotTarget = [&] { return target; };
    AgentPaneView *p = showAgent(session);
    ASSERT_NE(p, nullptr);
    target = session.id;
    p->refresh();
    StateHarness::settle();
    QImage picture = render(view.get());
    saveSnapshot(picture, snap(QStringLiteral("AgentPane-screenshotHint")));
    const QRect area(p->terminalArea()->mapTo(view.get(), QPoint(0, 0)), p->terminalArea()->size());
    EXPECT_TRUE(anyPixelIs(picture, area, QColor(QStringLiteral("#7C3AED")))) << "the frame in the harness colour";

    target.reset();
    state->panelUIStore().beginPanelDrag(panelId);
    ASSERT_TRUE(waitUntil([&] { return p->dragPlaceholder()->isVisible(); }));
    saveSnapshot(render(view.get()), snap(QStringLiteral("AgentPane-dragging")));
    state->panelUIStore().endPanelDrag();
}

// The find bar over the terminal of a running shell: the shell's lines are searched, the newest
// match is current, Return steps back to the first, Escape closes it and clears the highlights.
TEST_P(AgentPaneSnapshotTest, FindBarOverTheTerminal)
{
    const AgentSession session = startAgent();
    AgentPaneView *p = showAgent(session);
    ASSERT_NE(p, nullptr);
    ASSERT_TRUE(waitUntil([&] { return terminals().processId(session.id).has_value(); }, kProgramDeadlineMs));
    // The command line spells neither the word nor the last line, so only the output matches.
    ASSERT_TRUE(terminals().sendText(
        session.id,
        QStringLiteral("clear; printf 'compiling %s.c\\nlinking\\n%s: %d tests passed\\n' ne''edle ne''edle 3\r")));
    ASSERT_TRUE(waitForScreen(session.id, "3 tests passed"));

    p->showFind();
    FindBar *bar = p->findBar();
    ASSERT_TRUE(bar->isVisible());
    // At the terminal's top trailing corner, over it.
    const QRect area(QPoint(0, 0), p->terminalArea()->size());
    EXPECT_EQ(bar->parentWidget(), p->terminalArea());
    EXPECT_EQ(bar->geometry().right(), area.right() - 8);
    bar->field()->setText(QStringLiteral("needle"));
    ASSERT_EQ(bar->total(), 2) << bar->counterText().toStdString();
    EXPECT_EQ(bar->counterText(), QStringLiteral("2 of 2"));
    StateHarness::settle();
    saveSnapshot(render(view.get()), snap(QStringLiteral("AgentPane-find")));
    QTest::keyClick(bar->field(), Qt::Key_Return);
    EXPECT_EQ(bar->counterText(), QStringLiteral("1 of 2"));

    QTest::keyClick(bar->field(), Qt::Key_Escape);
    EXPECT_FALSE(bar->isVisible());
    Gossamvex::TerminalView *terminal = terminals().terminalView(session.id);
    ASSERT_NE(terminal, nullptr);
    EXPECT_TRUE(terminal->search().matches().empty());
}

INSTANTIATE_TEST_SUITE_P(Themes, AgentPaneSnapshotTest, ::testing::ValuesIn(contrastingThemes),
                         [](const ::testing::TestParamInfo<NamedTheme> &info) { return std::string(info.param.name); });

} // namespace
} // namespace bramblet::test
