// What a shown agent terminal does besides running its program: settling after a restore, follow
// mode under the person's scrolling, keyboard focus with its bookkeeping, and its look.

#include "AgentTerminalTestSupport.h"
#include "support/EventLoop.h"

#include "model/BuiltInTheme.h"
#include "terminal/view/TerminalScrollChangeOrigin.h"
#include "ui/Snapshot.h"
#include "ui/Theme.h"

#include <QFileInfo>
#include <QFontDatabase>
#include <QFontInfo>
#include <QTest>

using namespace bramblet;
using namespace bramblet::test;
using Gossamvex::TerminalScrollChangeOrigin;

namespace {

// Terminals without a program (the launcher is missing), placed in a shown window.
class ShownTerminal : public AgentTerminalFixture {
protected:
    void SetUp() override
    {
        AgentTerminalFixture::SetUp();
        start([](AgentTerminalManager::Options &options) {
            options.host.launcherPath = []() -> QString { throw std::runtime_error("none"); };
        });
        // The manager's own events; the terminal package's lines are left out.
        manager->traceSink = [this](const QString &line) {
            if (!line.startsWith(QLatin1String("terminalPackage")))
                traces << line.section(u' ', 0, 0);
        };
    }
    QUuid make()
    {
        auto s = session(QStringLiteral("shell"));
        launch(s);
        return s.id;
    }
    QStringList traces;
};

TEST_F(ShownTerminal, SettlingRevealsAfterQuietAndStopsWhenParked)
{
    bool loading = true;
    manager->setSettlingProvider([&] { return loading; });
    const QUuid id = make();
    EXPECT_TRUE(manager->isSettlingPending(id));
    QWidget *pane = shownContainer();
    manager->attachTerminal(id, pane, 0);
    ASSERT_TRUE(manager->isSettling(id));
    EXPECT_TRUE(manager->panelState(id).isSettling());

    const QDateTime start = QDateTime::currentDateTimeUtc();
    // Still pouring: no quiet timer; early quiet within 1.5 s: nothing either.
    manager->checkSettlingQuiet(id, 600, start.addSecs(2));
    manager->checkSettlingQuiet(id, 100, start.addMSecs(1000));
    runPostedEvents();
    EXPECT_TRUE(manager->isSettling(id));
    // Quiet past 1.5 s: revealed a second later.
    manager->checkSettlingQuiet(id, 499, start.addSecs(2));
    ASSERT_TRUE(waitUntil([&] { return !manager->panelState(id).isSettling(); }));
    EXPECT_FALSE(manager->isSettling(id));

    // Another restored terminal parked while settling stops settling and never settles again.
    const QUuid other = make();
    QWidget *otherPane = new QWidget(window.get());
    otherPane->setGeometry(0, 0, 200, 100);
    otherPane->show();
    manager->attachTerminal(other, otherPane, 0);
    ASSERT_TRUE(manager->isSettling(other));
    manager->parkTerminal(other);
    EXPECT_FALSE(manager->panelState(other).isSettling());
    manager->attachTerminal(other, otherPane, 0);
    EXPECT_FALSE(manager->isSettling(other));

    // Once the load completed, new terminals do not settle; the load's end reveals the rest.
    const QUuid third = make();
    manager->finishInitialSettling();
    loading = false;
    EXPECT_FALSE(manager->isSettlingPending(third));
}

TEST_F(ShownTerminal, FollowModeFollowsThePersonsScrolling)
{
    const QUuid id = make();
    QWidget *pane = shownContainer();
    manager->attachTerminal(id, pane, 0);
    traces.clear();

    manager->handleScrollStateChange(id, TerminalScrollChangeOrigin::output, false, 10, 0.5);
    manager->handleScrollStateChange(id, TerminalScrollChangeOrigin::programmatic, false, 10, 0.5);
    EXPECT_EQ(manager->followMode(id), ScrollFollowMode::following) << "only the person's scrolling counts";

    manager->handleScrollStateChange(id, TerminalScrollChangeOrigin::user, false, 10, 0.5);
    EXPECT_EQ(manager->followMode(id), ScrollFollowMode::detached);
    EXPECT_TRUE(manager->panelState(id).isDetached());
    EXPECT_EQ(traces, (QStringList{"followModeChanged", "detachUserScroll"}));

    traces.clear();
    manager->handleScrollStateChange(id, TerminalScrollChangeOrigin::user, true, 0, 1.0);
    EXPECT_EQ(manager->followMode(id), ScrollFollowMode::following);
    EXPECT_FALSE(manager->panelState(id).isDetached());
    EXPECT_EQ(traces, (QStringList{"followModeChanged", "reconcileFollowingViewport", "resumeFollowingAtBottom"}));

    // A parked terminal's scrolling changes nothing.
    manager->parkTerminal(id);
    manager->handleScrollStateChange(id, TerminalScrollChangeOrigin::user, false, 3, 0.2);
    EXPECT_EQ(manager->followMode(id), ScrollFollowMode::following);
}

TEST_F(ShownTerminal, FocusGoesOnlyToAShownTerminalAndMarksItSeen)
{
    const QUuid id = make();
    EXPECT_FALSE(manager->focusTerminal(id)) << "parked";
    QWidget *pane = shownContainer();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    auto unread = store->unreadAgentSessionIds();
    unread.insert(id);
    store->setUnreadAgentSessionIds(unread);
    manager->attachTerminal(id, pane, 0);

    ASSERT_TRUE(manager->focusTerminal(id));
    EXPECT_EQ(manager->focusedSessionId(), id);
    EXPECT_TRUE(waitUntil([&] { return !store->unreadAgentSessionIds().contains(id); }));
    EXPECT_TRUE(traces.contains(QStringLiteral("terminalBecameFirstResponder")));

    manager->hideTerminal(id);
    EXPECT_FALSE(manager->focusTerminal(id)) << "hidden in place";
}

TEST_F(ShownTerminal, ZoomFontAndTheme)
{
    const QUuid id = make();
    QWidget *pane = shownContainer();
    manager->attachTerminal(id, pane, 0);
    auto *view = manager->terminalView(id);
    ASSERT_NE(view, nullptr);
    manager->setTerminalFont(std::nullopt, 12);
    manager->setPanelZoom(id, 1.5);
    EXPECT_DOUBLE_EQ(view->terminalFont().pointSizeF(), 18.0);
    // An unknown family falls back to a font of fixed pitch, whatever the platform calls its fixed
    // font: the one installed here is loaded by path.
    ASSERT_GE(QFontDatabase::addApplicationFont(QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf")),
              0);
    manager->setTerminalFont(QStringLiteral("No Such Family 123"), 10);
    EXPECT_DOUBLE_EQ(view->terminalFont().pointSizeF(), 15.0);
    EXPECT_TRUE(QFontInfo(view->terminalFont()).fixedPitch()) << view->terminalFont().family().toStdString();
    // The next view of the session is made in the zoomed font.
    manager->parkTerminal(id);
    manager->attachTerminal(id, pane, 0);
    view = manager->terminalView(id);
    ASSERT_NE(view, nullptr);
    EXPECT_DOUBLE_EQ(view->terminalFont().pointSizeF(), 15.0);

    Theme paper(builtInThemeColors(BuiltInTheme::paper));
    manager->applyTheme(paper);
    EXPECT_EQ(view->nativeBackgroundColor(), paper.pane());
    EXPECT_EQ(view->nativeForegroundColor(), Theme::colorFromHex(paper.terminal().foreground));
    // A terminal made later takes the current theme.
    const QUuid later = make();
    manager->attachTerminal(later, shownContainer(), 0);
    ASSERT_NE(manager->terminalView(later), nullptr);
    EXPECT_EQ(manager->terminalView(later)->nativeBackgroundColor(), paper.pane());
}

} // namespace

namespace {

struct ThemeCase {
    const char *name;
    BuiltInTheme theme;
};

class ThemedShell : public AgentTerminalFixture, public ::testing::WithParamInterface<ThemeCase> {};

// A shell agent shown in a pane after some coloured output, drawn in the theme's colours.
TEST_P(ThemedShell, DrawsInTheThemesColours)
{
    start();
    Theme theme(builtInThemeColors(GetParam().theme));
    manager->applyTheme(theme);
    auto s = session(QStringLiteral("shell"));
    launch(s);
    QWidget *pane = shownContainer(560, 220);
    manager->attachTerminal(s.id, pane, 0);
    auto *view = manager->terminalView(s.id);
    ASSERT_TRUE(waitUntil([&] {
        return manager->processId(s.id) &&
            QFileInfo(QStringLiteral("/proc/%1/cwd").arg(*manager->processId(s.id))).symLinkTarget() ==
            dir.filePath("work dir");
    }));
    manager->sendText(s.id, QStringLiteral("printf '\\033[32mgreen\\033[0m plain \\033[1;31mred\\033[0m\\n'\r"));
    ASSERT_TRUE(waitUntil([&] { return aterm1ScreenText(*view).find("green plain red") != std::string::npos; }));
    view->flushPendingDisplay();
    const QImage image = render(pane);
    // The blank lower right of the terminal is the theme's pane colour.
    EXPECT_EQ(image.pixelColor(image.width() - 30, image.height() - 10).rgb(), theme.pane().rgb());
    saveSnapshot(pane, QStringLiteral("AgentTerminal-shell-") + QString::fromLatin1(GetParam().name));
}

INSTANTIATE_TEST_SUITE_P(Themes, ThemedShell,
                         ::testing::Values(ThemeCase{"graphite", BuiltInTheme::graphite},
                                           ThemeCase{"paper", BuiltInTheme::paper}),
                         caseName);

} // namespace
