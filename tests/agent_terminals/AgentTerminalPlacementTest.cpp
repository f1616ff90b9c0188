// A real shell agent ("Terminal" harness) in a pane: typed into, parked (no view; the session and its
// shell run on) and brought back in a new view with its screen intact; and the placement rules of
// attach, park, hide and pin; paths clicked with Ctrl in the terminal.

#include "AgentTerminalTestSupport.h"
#include "support/EventLoop.h"

#include "agent_terminals/AgentLaunchCommand.h"
#include "agent_terminals/PaneTerminalCoordinator.h"
#include "terminal/view/SelectionService.h"

#include <QApplication>
#include <QFileInfo>
#include <QTest>

#include <algorithm>

using namespace bramblet;
using namespace bramblet::test;

namespace {

// Drives one agent session's terminal through a manager: the process and the screen belong to the
// session, while a view exists only as long as a container holds it. The first group runs a real
// shell and judges it by its screen text and its /proc folder link, mostly with waits, since the
// shell answers asynchronously. The second group has no running process and reads the manager's
// trace lines to tell which path an attach took. In both, start, session and launch come before
// any attach. The last test drives a coordinator directly, with a clock moved by hand.
class ShellTerminal : public AgentTerminalFixture {
protected:
    // Polls the session's own terminal rather than a view, so it works for parked sessions too.
    // The session is looked up again on each poll, and a missing one counts as "not yet" until the
    // deadline, when the answer is false.
    bool screenShows(const QUuid &id, const std::string &text, int timeoutMs = kProgramDeadlineMs)
    {
        return waitUntil(
            [&] {
                auto *terminal = manager->session(id);
                return terminal && aterm1ScreenText(terminal->terminal()).find(text) != std::string::npos;
            },
            timeoutMs);
    }
    // Sends real key events to the view, so the session must be attached: a parked one has no view
    // to type into, and tests use the manager's sendText for it.
    void typeLine(const QUuid &id, const QString &text)
    {
        auto *view = manager->terminalView(id);
        QTest::keyClicks(view, text);
        QTest::keyClick(view, Qt::Key_Return);
    }
    std::vector<QString> traces;
};

TEST_F(ShellTerminal, TypedIntoParkedAndBroughtBackWithTheScreenIntact)
{
    start();
    auto s = session(QStringLiteral("shell"));
    launch(s);
    // Launching creates the session without a view; only an attach makes one.
    ASSERT_NE(manager->session(s.id), nullptr);
    EXPECT_EQ(manager->terminalView(s.id), nullptr) << "nothing shows the session yet";

    QWidget *pane = shownContainer();
    manager->attachTerminal(s.id, pane, 0);
    ASSERT_TRUE(manager->isTerminalAttached(s.id, pane, 0));
    auto *view = manager->terminalView(s.id);
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(manager->visibleSessions().contains(s.id));
    EXPECT_TRUE(manager->coordinator(s.id)->inputMonitoringActive());

    // The shell runs in the session's folder.
    ASSERT_TRUE(waitUntil([&] { return manager->processId(s.id).has_value(); }, kProgramDeadlineMs));
    // The process id is dereferenced without a check here, which is why the wait before it is an
    // ASSERT.
    ASSERT_TRUE(waitUntil([&] {
        return QFileInfo(QStringLiteral("/proc/%1/cwd").arg(*manager->processId(s.id))).symLinkTarget() ==
            dir.filePath("work dir");
    }));
    // The sum keeps the typed command apart from its output: the echoed input reads sum-$((6*7)),
    // and only the shell's answer contains sum-42.
    typeLine(s.id, QStringLiteral("echo at:$(pwd) sum-$((6*7))"));
    ASSERT_TRUE(screenShows(s.id, "sum-42")) << aterm1ScreenText(*view);
    // The "at:" prefix rules out a prompt that happens to show the folder; the typed text has
    // $(pwd) after it, not the path.
    EXPECT_NE(aterm1ScreenText(*view).find("at:" + dir.filePath("work dir").toStdString()), std::string::npos)
        << aterm1ScreenText(*view);

    // Taken while the view still sets the size, to show below that parking leaves the grid as it
    // was.
    const auto shownSize = manager->session(s.id)->terminal().getDims();
    manager->parkTerminal(s.id);
    EXPECT_EQ(manager->terminalView(s.id), nullptr);
    EXPECT_FALSE(manager->visibleSessions().contains(s.id));
    EXPECT_FALSE(manager->coordinator(s.id)->inputMonitoringActive());
    EXPECT_FALSE(manager->isTerminalAttached(s.id, pane, 0));
    EXPECT_EQ(manager->session(s.id)->terminal().getDims(), shownSize);

    // The shell runs on while parked.
    ASSERT_TRUE(manager->sendText(s.id, QStringLiteral("echo parked-$((2+3))\r")));
    // Read from the session, as there is no view now. The 5 exists only if the parked shell
    // evaluated 2+3.
    ASSERT_TRUE(screenShows(s.id, "parked-5")) << aterm1ScreenText(manager->session(s.id)->terminal());

    manager->attachTerminal(s.id, pane, 0);
    ASSERT_TRUE(manager->isTerminalAttached(s.id, pane, 0));
    // Must be fetched again: parking ended the earlier view, so the old pointer may not be used.
    view = manager->terminalView(s.id);
    ASSERT_NE(view, nullptr);
    // One text was printed before parking and one during it. Finding both proves that the new view
    // shows the session's existing screen and does not begin empty.
    const std::string screen = aterm1ScreenText(*view);
    EXPECT_NE(screen.find("sum-42"), std::string::npos) << screen;
    EXPECT_NE(screen.find("parked-5"), std::string::npos) << screen;
    EXPECT_TRUE(manager->session(s.id)->process().running());

    // Where the shell is when its terminal ends is where it starts next time.
    QDir().mkpath(dir.filePath("work dir/sub"));
    ASSERT_TRUE(manager->sendText(s.id, QStringLiteral("cd sub\r")));
    // Kept now because the manager forgets the id once the terminal is destroyed, and the last
    // check still needs it.
    const qint32 pid = *manager->processId(s.id);
    // Sending text does not wait for the shell to act on it. Destroying the terminal before the cd
    // has run could record the old folder.
    ASSERT_TRUE(waitUntil([&] {
        return QFileInfo(QStringLiteral("/proc/%1/cwd").arg(pid)).symLinkTarget() == dir.filePath("work dir/sub");
    }));
    manager->destroyTerminal(s.id);
    ASSERT_TRUE(store->session(s.id)->shellDirectory.has_value());
    // The stored folder may be written with a tilde, so it is expanded and cleaned before it is
    // compared with an absolute path.
    EXPECT_EQ(QDir::cleanPath(AgentLaunchCommand::expandTilde(*store->session(s.id)->shellDirectory)),
              dir.filePath("work dir/sub"));
    EXPECT_EQ(manager->terminalView(s.id), nullptr);
    EXPECT_FALSE(manager->processId(s.id).has_value());
    // The shell is hung up on; the view goes with the event loop's deferred deletes.
    EXPECT_TRUE(waitUntil([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Signal 0 delivers nothing and only asks whether the process exists. A process that has
        // exited but has not been reaped still answers 0, so this passes only once it is fully
        // gone.
        return ::kill(pid, 0) != 0;
    })) << "the shell ends with its terminal";
}

// The shell starts in the session's folder, so a line typed the moment it runs is run there and
// stays on the screen: nothing is typed for the shell after it starts.
TEST_F(ShellTerminal, StartsInItsFolderAndKeepsWhatIsTypedAtOnce)
{
    start();
    auto s = session(QStringLiteral("shell"));
    launch(s);
    ASSERT_TRUE(waitUntil([&] { return manager->processId(s.id).has_value(); }, kProgramDeadlineMs));
    const qint32 pid = *manager->processId(s.id);
    // Checked once, with no wait: a shell that started elsewhere and changed folder afterwards
    // could be caught here.
    EXPECT_EQ(QFileInfo(QStringLiteral("/proc/%1/cwd").arg(pid)).symLinkTarget(), dir.filePath("work dir"))
        << "the shell is in its folder from its first instruction";

    ASSERT_TRUE(manager->sendText(s.id, QStringLiteral("echo first:$(pwd)\r")));
    const std::string first = "first:" + dir.filePath("work dir").toStdString();
    ASSERT_TRUE(screenShows(s.id, first)) << aterm1ScreenText(manager->session(s.id)->terminal());
    ASSERT_TRUE(manager->sendText(s.id, QStringLiteral("echo second-$((3*3))\r")));
    ASSERT_TRUE(screenShows(s.id, "second-9")) << aterm1ScreenText(manager->session(s.id)->terminal());
    // Read again after the second command, because a screen cleared late would have removed the
    // first output by now.
    const std::string screen = aterm1ScreenText(manager->session(s.id)->terminal());
    EXPECT_NE(screen.find(first), std::string::npos) << "the first line's output is still shown\n" << screen;
}

// A path the shell printed, clicked with Ctrl, opens in the file drawer: looked up in the folder the
// shell is in now, then in the session's own folder.
TEST_F(ShellTerminal, CtrlClickedPathsOpenFromTheFolderTheShellIsIn)
{
    // Collects the paths in click order, so the comparison at the end covers the order as well as
    // the lookup.
    QStringList opened;
    start([&](AgentTerminalManager::Options &options) {
        options.host.openFile = [&](const QString &path) { opened << path; };
    });
    dir.write(QStringLiteral("work dir/notes/todo.md"), "- one\n");
    dir.write(QStringLiteral("work dir/sub/inner.txt"), "x\n");
    auto s = session(QStringLiteral("shell"));
    launch(s);
    manager->attachTerminal(s.id, shownContainer(), 0);
    auto *view = manager->terminalView(s.id);
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(waitUntil([&] { return manager->processId(s.id).has_value(); }, kProgramDeadlineMs));
    // The empty quotes split the names in the echoed command, and the shell joins them again. The
    // plain names thus stand alone on a line only in the output, which is what the search for
    // whole lines relies on.
    ASSERT_TRUE(manager->sendText(s.id, QStringLiteral("cd sub && printf '%s\\n' inn''er.txt notes/to''do.md\r")));
    ASSERT_TRUE(screenShows(s.id, "\nnotes/todo.md\n")) << aterm1ScreenText(*view);

    // Turns a line of screen text into a mouse position and Ctrl-clicks there. The text is read
    // afresh on each call, since the row depends on what is on the screen at that moment.
    auto ctrlClickLine = [&](const std::string &line) {
        const std::string text = aterm1ScreenText(*view);
        const size_t at = text.find("\n" + line + "\n");
        // A failed ASSERT leaves only this lambda, not the test; the comparison of opened paths
        // then fails as well.
        ASSERT_NE(at, std::string::npos) << text;
        // Counts the line breaks up to and including the one before the match, which gives a row
        // counted from zero: in "a\nb\ninner.txt\n" the match is at 3, two breaks are counted, and
        // the row is 2.
        const int index = int(std::count(text.begin(), text.begin() + qsizetype(at) + 1, '\n'));
        // The count runs from the start of the text, but the mouse position is relative to the
        // rows on display, so the scroll offset is taken off.
        const int screenRow = index - view->getTerminal().displayBuffer().yDisp();
        const QSizeF cell = *view->cellDimension();
        // Aims at the middle of the third column and of the row, inside both names and away from
        // cell edges. With cells of 8 by 16 and row 5 the point is (20, 88).
        const QPoint point(int(cell.width() * 2.5), int(cell.height() * (screenRow + 0.5)));
        QTest::mousePress(view, Qt::LeftButton, Qt::ControlModifier, point);
        QTest::mouseRelease(view, Qt::LeftButton, Qt::ControlModifier, point);
    };
    ctrlClickLine("inner.txt");
    ctrlClickLine("notes/todo.md");
    EXPECT_EQ(opened,
              QStringList({dir.filePath(QStringLiteral("work dir/sub/inner.txt")),
                           dir.filePath(QStringLiteral("work dir/notes/todo.md"))}));
    EXPECT_FALSE(view->selection().active()) << "a Ctrl-click on a path selects nothing";
}

// How a shell's end reads: `exit` long after the start is an ended session (nothing to report),
// while a shell that ends inside the launch window still reports why.
TEST_F(ShellTerminal, AnExitLongAfterTheStartIsNoFailureToStart)
{
    struct Case {
        const char *name;
        // How far the hand-set clock moves between the launch and the exit; no real time is spent
        // waiting.
        int secondsLater;
        bool reported;
    };
    // Outside the loop: the manager's hooks may still run while a failed case tears down.
    std::optional<std::optional<AgentLaunchDiagnostic>> ended;
    QDateTime clock;
    for (const Case &c : {Case{"exit after minutes", 300, false}, Case{"exit at once", 0, true}}) {
        SCOPED_TRACE(c.name);
        // The outer optional tells whether the exit hook has run, the inner one whether it brought
        // a diagnostic. Without the reset the second case would pass its wait on the first case's
        // result.
        ended.reset();
        clock = QDateTime::currentDateTimeUtc();
        start([&](AgentTerminalManager::Options &options) {
            options.host.agentProcessExited = [&](const QUuid &, const ProcessTermination &,
                                                  const std::optional<AgentLaunchDiagnostic> &diagnostic) {
                // An empty diagnostic still fills the outer optional, so the wait below also ends
                // for an exit with nothing to report.
                ended = diagnostic;
            };
        });
        // Set before the launch, so that the start and the exit are timed by the same clock.
        manager->now = [&] { return clock; };
        auto s = session(QStringLiteral("shell"));
        launch(s);
        ASSERT_TRUE(waitUntil([&] { return manager->processId(s.id).has_value(); }, kProgramDeadlineMs));
        clock = clock.addSecs(c.secondsLater);
        ASSERT_TRUE(manager->sendText(s.id, QStringLiteral("exit\r")));
        ASSERT_TRUE(waitUntil([&] { return ended.has_value(); }, kProgramDeadlineMs));
        EXPECT_EQ(ended->has_value(), c.reported);
        if (ended->has_value()) {
            EXPECT_EQ((*ended)->workingDirectory, dir.filePath("work dir"));
        }
        // Each case starts from a new manager and store; the manager goes first, while the store
        // still exists.
        manager.reset();
        store.reset();
    }
}

// Placement without a running program: the launcher is missing, so the terminal exists but its
// launch ended at once.
class Placement : public AgentTerminalFixture {
protected:
    void SetUp() override
    {
        AgentTerminalFixture::SetUp();
        start([](AgentTerminalManager::Options &options) {
            options.host.launcherPath = []() -> QString { throw std::runtime_error("none"); };
        });
        // In place before the launch, so the list may already hold lines when a test begins. Tests
        // that judge a single later step clear it first.
        manager->traceSink = [this](const QString &line) { traces.push_back(line); };
        s = session(QStringLiteral("shell"));
        launch(s);
        ASSERT_TRUE(manager->hasTerminal(s.id));
        EXPECT_EQ(manager->terminalView(s.id), nullptr);
    }
    // Attaches and answers the view made for the container.
    ManagedTerminalView *attach(QWidget *container, double inset = 0)
    {
        // A refused attach leaves the view member null. Tests that compare with the earlier view
        // call the manager directly, because this helper overwrites the member.
        manager->attachTerminal(s.id, container, inset);
        view = manager->terminalView(s.id);
        return view;
    }
    // Matches by prefix anywhere since the last clear and says nothing about order; tests that
    // care about order look at the front or back of the list.
    bool traced(const QString &start) const
    {
        return std::any_of(traces.begin(), traces.end(), [&](const QString &l) { return l.startsWith(start); });
    }
    AgentSession s;
    ManagedTerminalView *view = nullptr;
    std::vector<QString> traces;
};

TEST_F(Placement, BlockedContainersLeaveTheSessionParked)
{
    // Large enough but never shown, so the refusal can only come from the missing window, not from
    // the size.
    auto *hidden = new QWidget;
    hidden->resize(400, 300);
    EXPECT_EQ(attach(hidden), nullptr);
    EXPECT_TRUE(traced(QStringLiteral("attachBlocked session=")));
    EXPECT_TRUE(traces.back().endsWith(QLatin1String("reason=windowNil")));
    EXPECT_TRUE(hidden->findChildren<QWidget *>().isEmpty());
    delete hidden;

    // Shown this time, but one pixel wide, which moves the refusal on to the bounds check.
    QWidget *tiny = shownContainer(1, 200);
    EXPECT_EQ(attach(tiny), nullptr);
    EXPECT_TRUE(traces.back().endsWith(QLatin1String("reason=tinyBounds")));
    EXPECT_FALSE(manager->visibleSessions().contains(s.id));
}

TEST_F(Placement, AttachTakesTheContainerAndVerifiesASecondTime)
{
    QWidget *pane = shownContainer(500, 300);
    auto *leftover = new QWidget(pane);
    ASSERT_NE(attach(pane, 12), nullptr);
    EXPECT_TRUE(traces.back().startsWith(QLatin1String("attachCompleted"))) << traces.back().toStdString();
    EXPECT_EQ(view->parentWidget(), pane);
    // The inset is taken from the left edge only: x is 12, the width 500 - 12 = 488, and the
    // height stays at the full 300.
    EXPECT_EQ(view->geometry(), QRect(12, 0, 488, 300));
    EXPECT_EQ(pane->findChildren<QWidget *>(Qt::FindDirectChildrenOnly), QList<QWidget *>{view});
    EXPECT_FALSE(leftover->isVisible());

    traces.clear();
    manager->attachTerminal(s.id, pane, 12);
    ASSERT_GE(traces.size(), 2u);
    EXPECT_TRUE(traced(QStringLiteral("attachSizeSync")));
    // A repeat attach of a view already in place is traced as steady. After a hide, the same call
    // is traced as verified instead, as a later test shows.
    EXPECT_TRUE(traces.front().endsWith(QLatin1String("phase=steady")) ||
                std::any_of(traces.begin(), traces.end(),
                            [](const QString &l) { return l.endsWith(QLatin1String("phase=steady")); }));
    EXPECT_TRUE(traces.back().startsWith(QLatin1String("attachVerificationPassed")));

    // Another inset is repaired in place.
    traces.clear();
    // The view still has the geometry for inset 12, so the check for 30 fails and the placement is
    // corrected without making a new view.
    manager->attachTerminal(s.id, pane, 30);
    EXPECT_TRUE(traced(QStringLiteral("attachInvariantFailed")));
    EXPECT_TRUE(traces.back().startsWith(QLatin1String("attachRepaired")));
    EXPECT_TRUE(manager->isTerminalAttached(s.id, pane, 30));
    EXPECT_EQ(manager->terminalView(s.id), view) << "the container keeps its view";
}

TEST_F(Placement, AnotherContainerGetsAViewOfItsOwn)
{
    QWidget *first = shownContainer(500, 300);
    ASSERT_NE(attach(first), nullptr);
    // A guarded pointer, because attach overwrites the member and the end of the test must see the
    // old view being deleted.
    QPointer<ManagedTerminalView> firstView = view;
    auto second = std::make_unique<QWidget>();
    second->resize(400, 250);
    second->show();
    ASSERT_NE(attach(second.get()), nullptr);
    EXPECT_NE(view, firstView.data());
    EXPECT_EQ(view->parentWidget(), second.get());
    // The first pane is empty at once, although the old view itself is deleted only later, through
    // a deferred delete.
    EXPECT_TRUE(first->findChildren<ManagedTerminalView *>().isEmpty()) << "the first view is not moved";
    EXPECT_TRUE(manager->isTerminalAttached(s.id, second.get(), 0));
    EXPECT_TRUE(manager->visibleSessions().contains(s.id));
    EXPECT_TRUE(waitUntil([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return firstView.isNull();
    }));
}

TEST_F(Placement, APaneThatGoesAwayLeavesTheTerminalParked)
{
    QWidget *pane = shownContainer();
    ASSERT_NE(attach(pane), nullptr);
    // Shown, watched for input and holding the keyboard: the view is half taken down when its end is
    // reported, and the report (the trace's snapshot among it) must not read it.
    window->activateWindow();
    // Keyboard focus lands only in the active window, so the window is made active before the view
    // asks for focus.
    QApplication::setActiveWindow(window.get());
    view->setFocus(Qt::OtherFocusReason);
    traces.clear();
    // Qt deletes the child view along with the pane. No manager call announces this, so the
    // manager has to notice the view's end by itself. The view member dangles from here on.
    delete pane;
    EXPECT_EQ(manager->terminalView(s.id), nullptr) << "the view goes with its pane";
    EXPECT_TRUE(manager->hasTerminal(s.id)) << "the terminal outlives its pane";
    EXPECT_TRUE(traced(QStringLiteral("parkTerminal session=")));
    EXPECT_FALSE(manager->visibleSessions().contains(s.id));
    QWidget *next = shownContainer();
    manager->attachTerminal(s.id, next, 0);
    EXPECT_TRUE(manager->isTerminalAttached(s.id, next, 0));
}

TEST_F(Placement, HideInPlaceAndAttachAgainCountsAsShownAgain)
{
    QWidget *pane = shownContainer();
    ASSERT_NE(attach(pane), nullptr);
    // Unlike parking, hiding keeps the view in its pane and only takes the session off the visible
    // list.
    manager->hideTerminal(s.id);
    EXPECT_FALSE(manager->visibleSessions().contains(s.id));
    EXPECT_EQ(view->parentWidget(), pane);
    traces.clear();
    manager->attachTerminal(s.id, pane, 0);
    EXPECT_TRUE(std::any_of(traces.begin(), traces.end(),
                            [](const QString &l) { return l.endsWith(QLatin1String("phase=verified")); }));
    EXPECT_TRUE(manager->visibleSessions().contains(s.id));
}

TEST_F(Placement, AFloatingSessionIsNotTakenByAPane)
{
    QWidget *floating = shownContainer();
    // The flag is set before the first attach, which still succeeds: it protects a placement the
    // session already has and does not forbid getting one.
    manager->setFloating(s.id, true);
    ASSERT_NE(attach(floating), nullptr);
    EXPECT_EQ(view->parentWidget(), floating);
    auto other = std::make_unique<QWidget>();
    other->resize(300, 200);
    other->show();
    traces.clear();
    // Turned down without a trace line, unlike a blocked container, which is traced with its
    // reason.
    manager->attachTerminal(s.id, other.get(), 0);
    EXPECT_EQ(manager->terminalView(s.id), view);
    EXPECT_EQ(view->parentWidget(), floating);
    EXPECT_TRUE(traces.empty());
}

struct ParkCase {
    const char *name;
    QSize pane;
};

// Takes the whole Placement set-up for each size, so every case starts with a newly launched
// session that has had no view.
class ParkSize : public Placement, public ::testing::WithParamInterface<ParkCase> {};

// The view decides the size while it is shown; parked, the session keeps it for the next view.
TEST_P(ParkSize, TheParkedSessionKeepsTheSizeItsViewGaveIt)
{
    // The size before any view. It is required to differ from the shown size, or the last check
    // could pass without the view having changed anything.
    const auto parked = manager->session(s.id)->terminal().getDims();
    QWidget *pane = shownContainer(GetParam().pane.width(), GetParam().pane.height());
    ASSERT_NE(attach(pane), nullptr);
    ASSERT_EQ(view->size(), GetParam().pane);
    // Worked out from the view's own font, so the expected grid fits whatever font the machine
    // provides.
    const auto shown = Gossamvex::TerminalView::gridSize(view->terminalFont(), GetParam().pane);
    ASSERT_NE(shown, parked);
    // The reference is used again after parking, which works because the terminal belongs to the
    // session and not to the view.
    Gossamvex::Terminal &terminal = manager->session(s.id)->terminal();
    ASSERT_TRUE(waitUntil([&] { return terminal.getDims() == shown; }));
    manager->parkTerminal(s.id);
    EXPECT_EQ(terminal.getDims(), shown);
}

INSTANTIATE_TEST_SUITE_P(Placements, ParkSize,
                         ::testing::Values(ParkCase{"small", {300, 200}}, ParkCase{"wideAndLow", {800, 300}},
                                           ParkCase{"large", {900, 700}}),
                         caseName);

TEST_F(Placement, APinnedViewKeepsItsSizeWhileTheContainerChanges)
{
    QWidget *pane = shownContainer(500, 300);
    ASSERT_NE(attach(pane), nullptr);
    manager->pinTerminalView(s.id, pane);
    pane->resize(350, 250);
    // Gives a pending layout change the chance to reach the view; without it, an unchanged size
    // would prove nothing.
    runPostedEvents();
    EXPECT_EQ(view->size(), QSize(500, 300));
    // A pinned view counts as attached even though it no longer fits the pane.
    EXPECT_TRUE(manager->isTerminalAttached(s.id, pane, 0));
    manager->unpinTerminalView(s.id, pane);
    // Unpinning alone brings the view to the size it missed; no further resize or attach is
    // needed.
    runPostedEvents();
    EXPECT_EQ(view->size(), QSize(350, 250));
    EXPECT_TRUE(manager->isTerminalAttached(s.id, pane, 0));
}

TEST_F(Placement, AFocusRequestIsHonouredOnlyWithinFiveSeconds)
{
    QDateTime clock = QDateTime::currentDateTimeUtc();
    manager->now = [&] { return clock; };
    manager->requestFocusWhenShown(s.id);
    // The limit itself is already too late: 5000 ms is refused here and 4900 ms is accepted below.
    clock = clock.addMSecs(5000);
    QWidget *pane = shownContainer();
    manager->attachTerminal(s.id, pane, 0);
    // Focus may be given from a posted event, so those run before its absence is judged.
    runPostedEvents();
    EXPECT_FALSE(traced(QStringLiteral("focusWhenShown")));

    manager->parkTerminal(s.id);
    // A new request starts the five seconds again; the expired one is of no use to this attach.
    manager->requestFocusWhenShown(s.id);
    clock = clock.addMSecs(4900);
    manager->attachTerminal(s.id, pane, 0);
    EXPECT_TRUE(waitUntil([&] { return traced(QStringLiteral("focusWhenShown")); }));
}

// The coordinator's size reports: dropped for a moment after an attach and when they repeat.
TEST(PaneCoordinatorSizes, SuppressionWindowAndRepeats)
{
    QDateTime clock = QDateTime::currentDateTimeUtc();
    Gossamvex::LocalProcessTerminalView view;
    PaneTerminalCoordinator coordinator(QUuid::createUuid());
    coordinator.terminalView = &view;
    coordinator.now = [&] { return clock; };
    std::vector<std::pair<int, int>> forwarded;
    coordinator.onSizeChanged = [&](const QUuid &, Gossamvex::LocalProcessTerminalView &, int c, int r) {
        forwarded.emplace_back(c, r);
    };
    // The first report goes out and its repeat is dropped, which leaves one entry.
    coordinator.sizeChanged(view, 80, 24);
    coordinator.sizeChanged(view, 80, 24);
    EXPECT_EQ(forwarded.size(), 1u);

    coordinator.willAttachToVisibleContainer();
    clock = clock.addMSecs(100);
    // 100 ms into the window. The dropped 100x30 is not remembered as the last size, or the 80x24
    // that follows would count as new and be forwarded.
    coordinator.sizeChanged(view, 100, 30);
    EXPECT_EQ(forwarded.size(), 1u) << "inside the window even a new size is dropped";
    // Now 250 ms after the attach, and the window is over.
    clock = clock.addMSecs(150);
    coordinator.sizeChanged(view, 80, 24);
    EXPECT_EQ(forwarded.size(), 1u) << "a repeat after the window is dropped";
    EXPECT_FALSE(coordinator.suppressResizeUntil().has_value()) << "but clears the window";
    // The same size that was dropped inside the window passes now: the window is cleared and the
    // last forwarded size is still 80x24.
    coordinator.sizeChanged(view, 100, 30);
    EXPECT_EQ(forwarded.back(), std::make_pair(100, 30));

    coordinator.cleanUp();
    // A second clean-up must do no harm.
    coordinator.cleanUp();
    EXPECT_FALSE(coordinator.inputMonitoringActive());
    bool exited = false;
    // Installed after the clean-up, so the silence comes from the coordinator's own state and not
    // from a hook that was removed.
    coordinator.onProcessTerminated = [&](const QUuid &, std::optional<int32_t>) { exited = true; };
    coordinator.processTerminated(view, 0);
    EXPECT_FALSE(exited) << "a cleaned-up coordinator reports no exit";
}

} // namespace
