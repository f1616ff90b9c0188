// The view of one quick-command run on a real application state: the run's live terminal (real
// commands through the launcher on real pseudo-terminals), its status row, the failure and stall
// banners, run again (a new terminal swapped in once) and close.

#include "PaneHarness.h"

#include "Snapshot.h"
#include "agent_terminals/QuickCommandManagedTerminalView.h"
#include "layout/sheets/QuickCommandRunnerView.h"
#include "processes/ServiceViewModel.h"
#include "state/QuickCommandRunStore.h"
#include "terminal/core/Buffer.h"
#include "terminal/core/BufferLine.h"
#include "terminal/core/Terminal.h"
#include "terminal/view/CaretView.h"
#include "ui/ChromeIconButton.h"
#include "ui/ThemedLabel.h"

#include <QFile>
#include <QPointer>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

namespace bramblet::test {
namespace {

// Every line of the terminal's buffer, trailing blanks removed.
std::string qctermViewText(Gossamvex::TerminalView &view)
{
    // Pending display work is flushed before anything is read, so the text returned does not lag
    // behind an update that is still queued.
    view.flushPendingDisplay();
    const Gossamvex::Terminal &t = view.getTerminal();
    // The terminal comes as const while lines() is called on a non-const buffer, hence the cast.
    // The loop only reads; a write through this reference would change the live terminal.
    auto &lines = const_cast<Gossamvex::Buffer &>(t.displayBuffer()).lines();
    std::string out;
    for (int index = 0; index < lines.count(); index++) {
        const Gossamvex::BufferLine &l = lines[index];
        std::string text;
        for (int c = 0; c < l.count(); c++) {
            const auto &cell = l.cell(c);
            // A zero-width cell has no column of its own. Without this check one with code 0 would
            // put a stray blank into the text.
            if (cell.width == 0)
                continue;
            // Code 0 is a cell without a character. It becomes a blank so that later words keep
            // their column: "a", empty, "b" gives "a b".
            text += cell.code == 0 ? std::string(" ") : t.stringForCellCode(cell.code);
        }
        // Blanks at the start and inside a row stay. An empty row still adds its newline, so row n
        // of the buffer is line n of the result. Text that the terminal breaks over two rows has a
        // newline in the middle and is not found by a search, so the tests look for short words.
        while (!text.empty() && text.back() == ' ')
            text.pop_back();
        out += text + "\n";
    }
    return out;
}

// Members are built in this order and destroyed in reverse: terminals needs the theme from f, and
// it goes away before f, whose store was given its address. That is why the destructor takes the
// runs off their terminals first.
struct RunViewFixture {
    PaneHarness f;
    QuickCommandTerminals terminals;
    Service owner = makeService(QStringLiteral("web"));
    std::unique_ptr<QWidget> window;
    // Null until show() makes the view, and owned by the window. It is not cleared when the window
    // is destroyed, so after window.reset() it must not be used until show() has set it again.
    QuickCommandRunnerView *view = nullptr;

    explicit RunViewFixture(BuiltInTheme theme = BuiltInTheme::graphite)
        : f(theme)
        , terminals(f.theme)
    {
        // A fixed shell makes the commands behave the same whatever the login shell is; one test
        // relies on $RANDOM, which a plain sh need not have. The variable is set for the whole
        // test process and stays set afterwards.
        qputenv("SHELL", "/bin/bash");
        // Has to happen before the first run. The fixture keeps ownership of the factory.
        f.state->quickCommandRunStore().setTerminalFactory(&terminals);
    }
    ~RunViewFixture()
    {
        // The window goes first and takes the view with it. Several tests end while their command
        // is still in "sleep 30", so the active runs are then detached from their terminals while
        // both the terminals and the state still exist.
        window.reset();
        for (const QUuid &id : f.state->quickCommandRunStore().activeCommandIds()) {
            if (ServiceViewModel *runner = f.state->quickCommandRunStore().runner(id))
                runner->detachManagedTerminal();
        }
    }
    // Starts the command under a new id and returns the store's runner for that id, or null if the
    // store has none. The return says nothing about the command having ended: callers wait for the
    // running state or for finished().
    ServiceViewModel *run(const QString &name, const QString &command)
    {
        const QuickCommand c{QUuid::createUuid(), name, command, QStringLiteral("~"), QStringLiteral("terminal")};
        // Blocks until the store's coroutine is done, with the event loop still turning, so
        // signals and timers are delivered meanwhile.
        QCoro::waitFor(f.state->quickCommandRunStore().run(c, QuickCommandOwner{owner}, QStringLiteral("test"), false));
        return f.state->quickCommandRunStore().runner(c.id);
    }
    // Can be called again for the same runner: the assignment destroys an earlier window together
    // with its view, and view then points to the new one.
    void show(ServiceViewModel *runner)
    {
        window = std::make_unique<QWidget>();
        auto *column = new QVBoxLayout(window.get());
        // Without margins the view fills the window, so resizing the window resizes the view by
        // the same amount.
        column->setContentsMargins(0, 0, 0, 0);
        view = new QuickCommandRunnerView(f.theme, runner, window.get());
        column->addWidget(view);
        window->resize(560, 300);
        window->show();
        StateHarness::settle();
    }
    // Looked up on each call because run again puts another terminal into the host. Gives null
    // when the host holds no terminal of this type; show() must have been called before.
    QuickCommandManagedTerminalView *terminal() const
    {
        return qobject_cast<QuickCommandManagedTerminalView *>(view->terminalHost()->terminal());
    }
    // True for success, failure and a stop alike, so tests read the status text to tell them
    // apart. It does not promise that the last output is in the buffer; that needs its own wait.
    bool finished(ServiceViewModel *runner) const { return !runner->project().state.isRunningOrStarting(); }
};

// Pixels of the region that are not the terminal's background: drawn text.
int qctermInkPixels(const QImage &image, const QRect &region, const QColor &background)
{
    int count = 0;
    // QRect's bottom() and right() are the last row and column inside the rectangle, hence the <=
    // in both loops. The region must lie within the image and is measured in image pixels.
    for (int y = region.top(); y <= region.bottom(); ++y) {
        for (int x = region.left(); x <= region.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // The three channel differences are added up. On a background of (30, 30, 30) a pixel
            // of (50, 50, 50) differs by 60 and does not count, while (51, 50, 50) differs by 61
            // and does. Faint shades are thus not taken for text.
            if (std::abs(c.red() - background.red()) + std::abs(c.green() - background.green()) +
                    std::abs(c.blue() - background.blue()) >
                60)
                ++count;
        }
    }
    return count;
}

// Follows the output in stages: into the terminal's buffer, then the status row and its buttons,
// and last the pixels, since text in the buffer alone does not prove that it was drawn.
TEST(QuickCommandRunView, ShowsTheRunsOutputInItsTerminal)
{
    RunViewFixture x;
    ServiceViewModel *runner = x.run(QStringLiteral("Test"), QStringLiteral("printf 'qcterm tests passed\\n'"));
    ASSERT_NE(runner, nullptr);
    x.show(runner);
    ASSERT_NE(x.terminal(), nullptr);
    // The view shows the run's own widget, not a second terminal fed with the same output.
    EXPECT_EQ(x.terminal(), runner->managedTerminal()->widget());
    ASSERT_TRUE(waitUntil([&] { return x.finished(runner); }, kProgramDeadlineMs));
    // A second wait, because the process can be seen to end before its last output has been read
    // into the buffer. The buffer's text is printed if the wait fails.
    ASSERT_TRUE(waitUntil([&] {
        return qctermViewText(*x.terminal()).find("qcterm tests passed") != std::string::npos;
    })) << qctermViewText(*x.terminal());
    EXPECT_EQ(x.view->statusText()->text(), QStringLiteral("Succeeded"));
    EXPECT_FALSE(x.view->banner()->isVisibleTo(x.view));
    EXPECT_TRUE(x.view->rerunButton()->isVisibleTo(x.view));
    EXPECT_FALSE(x.view->stopButton()->isVisibleTo(x.view));

    // The words are drawn: the terminal's first rows hold ink, the rows far below do not.
    x.terminal()->flushPendingDisplay();
    const QImage image = render(x.view);
    // geometry() is relative to the host and the picture to the view, so the host's position is
    // added. A terminal at (0, 0) in a host at (0, 40) gives an area that starts at (0, 40). This
    // needs the host to be a direct child of the view.
    const QRect area = x.terminal()->geometry().translated(x.view->terminalHost()->pos());
    const int lineHeight = int(x.terminal()->cellDimension()->height());
    const QRect top(area.left(), area.top(), area.width() / 2, lineHeight * 3);
    // The two lowest rows. With a line height of 16 and area.bottom() at 299 the rectangle starts
    // at 267 and is 32 high, so it ends at 298, inside the area.
    const QRect bottom(area.left(), area.bottom() - lineHeight * 2, area.width() / 2, lineHeight * 2);
    // The background is sampled near the bottom right corner, which one short line of output does
    // not reach. Anything drawn at that point would spoil both counts below.
    const QColor background = image.pixelColor(area.right() - 20, area.bottom() - 4);
    EXPECT_GT(qctermInkPixels(image, top, background), 50);
    EXPECT_EQ(qctermInkPixels(image, bottom, background), 0);
    saveSnapshot(image, QStringLiteral("QuickCommandRunView-succeeded-graphite"));
}

// The drawer shows a run the moment the store has it, before the run moves into its terminal: the
// view made then must still end up showing the terminal and the command's output, not an empty log.
TEST(QuickCommandRunView, AViewMadeBeforeTheRunStartsShowsItsTerminal)
{
    RunViewFixture x;
    QuickCommandRunStore &store = x.f.state->quickCommandRunStore();
    // Built here and not through run(), because the handler below needs the id while the run is
    // still being started.
    const QuickCommand c{QUuid::createUuid(), QStringLiteral("List"), QStringLiteral("printf 'qcterm early view\\n'"),
                         QStringLiteral("~"), QStringLiteral("terminal")};
    // Connected before the run starts, to catch the first signal at which the store knows the
    // runner. The test on x.view lets the handler make one view, however often the signal comes.
    QObject::connect(&store, &QuickCommandRunStore::runsChanged, [&] {
        if (ServiceViewModel *runner = store.runner(c.id); runner && !x.view) {
            // Proves that the view really is made early; if the run were in its terminal already,
            // the rest of the test would show nothing new.
            EXPECT_FALSE(runner->isTerminalMode());
            x.show(runner);
        }
    });
    QCoro::waitFor(store.run(c, QuickCommandOwner{x.owner}, QStringLiteral("test"), false));
    ServiceViewModel *runner = store.runner(c.id);
    ASSERT_NE(runner, nullptr);
    ASSERT_NE(x.view, nullptr);
    ASSERT_NE(x.view->terminalHost(), nullptr);
    // Once the run has its terminal, the view must have dropped the log output it could have
    // started with.
    EXPECT_EQ(x.view->output(), nullptr);
    ASSERT_NE(x.terminal(), nullptr);
    EXPECT_EQ(x.terminal(), runner->managedTerminal()->widget());
    // One attach: the change from log to terminal happened a single time, not once per signal.
    EXPECT_EQ(x.view->terminalHost()->attachCount(), 1);
    ASSERT_TRUE(waitUntil([&] { return x.finished(runner); }, kProgramDeadlineMs));
    ASSERT_TRUE(waitUntil([&] { return qctermViewText(*x.terminal()).find("qcterm early view") != std::string::npos; }))
        << qctermViewText(*x.terminal());
    EXPECT_EQ(x.view->statusText()->text(), QStringLiteral("Succeeded"));
}

// A run shows in the drawer and in a run window at once; the terminal can be in one of them. When
// the window closes, the drawer's view takes the terminal back instead of staying blank.
TEST(QuickCommandRunView, ClosingASecondViewGivesTheTerminalBackToTheFirst)
{
    RunViewFixture x;
    ServiceViewModel *runner = x.run(QStringLiteral("Both"), QStringLiteral("printf 'qcterm two views\\n'"));
    ASSERT_NE(runner, nullptr);
    x.show(runner);
    // Has no parent, so the unique_ptr is its owner and reset() below stands for closing the run
    // window.
    auto window = std::make_unique<QuickCommandRunnerView>(x.f.theme, runner);
    window->resize(400, 240);
    window->show();
    QWidget *widget = runner->managedTerminal()->widget();
    // A widget has one parent at a time, so showing the run here takes the terminal out of the
    // first view.
    EXPECT_EQ(widget->parentWidget(), window->terminalHost());
    ASSERT_TRUE(waitUntil([&] { return x.finished(runner); }, kProgramDeadlineMs));

    // A QWidget deletes its children when it is destroyed. The terminal must have left the host by
    // then, or the pointer used below would be dead.
    window.reset();
    ASSERT_TRUE(waitUntil([&] { return widget->parentWidget() == x.view->terminalHost(); }));
    EXPECT_TRUE(widget->isVisibleTo(x.view));
    // The first attach was in show(), the second is the return after the other window closed.
    EXPECT_EQ(x.view->terminalHost()->attachCount(), 2);
    ASSERT_TRUE(waitUntil([&] { return qctermViewText(*x.terminal()).find("qcterm two views") != std::string::npos; }))
        << qctermViewText(*x.terminal());
}

TEST(QuickCommandRunView, AFailedRunSaysWhyAboveItsTerminal)
{
    for (BuiltInTheme theme : {BuiltInTheme::graphite, BuiltInTheme::paper}) {
        RunViewFixture x(theme);
        // The exit code 3 has to come back in the banner's sentence, and the line printed before
        // it has to stay readable in the terminal below.
        ServiceViewModel *runner = x.run(QStringLiteral("Lint"), QStringLiteral("echo 'lint: 2 problems'; exit 3"));
        x.show(runner);
        ASSERT_TRUE(waitUntil([&] { return x.finished(runner); }, kProgramDeadlineMs));
        ASSERT_TRUE(waitUntil([&] { return x.view->banner()->isVisibleTo(x.view); }));
        EXPECT_EQ(x.view->bannerText()->text(), QStringLiteral("Command exited with code 3."));
        EXPECT_EQ(x.view->statusText()->text(), QStringLiteral("Failed"));
        ASSERT_TRUE(
            waitUntil([&] { return qctermViewText(*x.terminal()).find("lint: 2 problems") != std::string::npos; }));
        x.terminal()->flushPendingDisplay();
        saveSnapshot(render(x.view),
                     QStringLiteral("QuickCommandRunView-failed-") +
                         (theme == BuiltInTheme::paper ? QStringLiteral("paper") : QStringLiteral("graphite")));
    }
}

TEST(QuickCommandRunView, ARunningRunCanBeStoppedAndRunAgainInANewTerminal)
{
    for (BuiltInTheme theme : {BuiltInTheme::paper, BuiltInTheme::graphite}) {
        RunViewFixture x(theme);
        // The sleep keeps the command alive far beyond the checks for "Running". The random digits
        // differ from run to run, so the searches use the fixed words before them.
        ServiceViewModel *runner =
            x.run(QStringLiteral("Watch"), QStringLiteral("echo \"qcterm round $RANDOM$RANDOM\"; sleep 30"));
        x.show(runner);
        ASSERT_TRUE(waitUntil([&] { return runner->project().state == ProcessState::running; }, kProgramDeadlineMs));
        ASSERT_TRUE(waitUntil([&] { return qctermViewText(*x.terminal()).find("qcterm round") != std::string::npos; }));
        EXPECT_EQ(x.view->statusText()->text(), QStringLiteral("Running"));
        EXPECT_TRUE(x.view->stopButton()->isVisibleTo(x.view));
        EXPECT_FALSE(x.view->rerunButton()->isVisibleTo(x.view));
        x.terminal()->flushPendingDisplay();
        saveSnapshot(render(x.view),
                     QStringLiteral("QuickCommandRunView-running-") +
                         (theme == BuiltInTheme::paper ? QStringLiteral("paper") : QStringLiteral("graphite")));

        QTest::mouseClick(x.view->stopButton(), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return x.view->statusText()->text() == QStringLiteral("Stopped"); }));
        // A stop asked for by the user gets its own words and not an exit code, although the
        // process ended early here too.
        EXPECT_EQ(x.view->bannerText()->text(), QStringLiteral("Command stopped by user."));
        // The terminal stays on screen with its output.
        QPointer<QuickCommandManagedTerminalView> first = x.terminal();
        EXPECT_NE(qctermViewText(*first).find("qcterm round"), std::string::npos);
        // Stopping must not swap the terminal; the count is still that of the first attach.
        EXPECT_EQ(x.view->terminalHost()->attachCount(), 1);

        QTest::mouseClick(x.view->rerunButton(), Qt::LeftButton);
        // Checked straight after the click without a wait: the epoch goes from 0 to 1 and the host
        // follows to the new terminal within the click itself.
        EXPECT_EQ(runner->terminalRestartEpoch(), 1);
        EXPECT_EQ(x.view->terminalHost()->currentEpoch(), 1);
        ASSERT_NE(x.terminal(), nullptr);
        // If the old terminal has been deleted, the QPointer is null and differs from the new one.
        // A plain pointer could match by chance, should the new terminal get the same address.
        EXPECT_NE(x.terminal(), first.data());
        EXPECT_EQ(x.view->terminalHost()->attachCount(), 2);
        ASSERT_TRUE(waitUntil([&] { return runner->project().state == ProcessState::running; }, kProgramDeadlineMs));
        ASSERT_TRUE(waitUntil([&] { return qctermViewText(*x.terminal()).find("qcterm round") != std::string::npos; }));
        // Later changes of the same run leave the terminal in place.
        runner->noteQuickCommandProgress();
        // Called directly as well: with the epoch still at 1 the host has nothing new to follow,
        // so the count must stay at 2.
        x.view->terminalHost()->followRun();
        EXPECT_EQ(x.view->terminalHost()->attachCount(), 2);
        EXPECT_FALSE(x.view->banner()->isVisibleTo(x.view));
    }
}

TEST(QuickCommandRunView, ClosingTheViewLeavesTheRunAndItsTerminal)
{
    RunViewFixture x;
    ServiceViewModel *runner = x.run(QStringLiteral("Serve"), QStringLiteral("echo qcterm-alive; sleep 30"));
    x.show(runner);
    ASSERT_TRUE(waitUntil([&] { return runner->project().state == ProcessState::running; }, kProgramDeadlineMs));
    // A QPointer turns null if its object is deleted, which is how the test sees below whether the
    // terminal outlived the window.
    QPointer<QuickCommandManagedTerminalView> terminal = x.terminal();
    ASSERT_TRUE(waitUntil([&] { return qctermViewText(*terminal).find("qcterm-alive") != std::string::npos; }));
    bool closeAsked = false;
    // The close button merely sends this signal; the view does not remove itself. The test plays
    // the owner and destroys the window afterwards.
    QObject::connect(x.view, &QuickCommandRunnerView::closeRequested, [&] { closeAsked = true; });
    QTest::mouseClick(x.view->closeButton(), Qt::LeftButton);
    EXPECT_TRUE(closeAsked);

    x.window.reset();
    ASSERT_FALSE(terminal.isNull());
    EXPECT_TRUE(runner->managedTerminal()->isRunning());
    EXPECT_EQ(runner->project().state, ProcessState::running);
    // Shown again, the run keeps its terminal and what it printed; nothing starts again.
    x.show(runner);
    EXPECT_EQ(x.terminal(), terminal.data());
    EXPECT_NE(qctermViewText(*x.terminal()).find("qcterm-alive"), std::string::npos);
    // Run again would have raised the epoch, so 0 means that the first start is still the one
    // shown.
    EXPECT_EQ(runner->terminalRestartEpoch(), 0);
}

TEST(QuickCommandRunView, AStallShowsABannerThatOutputClears)
{
    RunViewFixture x;
    // Short times keep the test quick: the watchdog looks every 0.02 s and reports a stall after
    // 0.15 s, about eight ticks. They are set before the run starts. The command waits in "read"
    // without printing, which is the silence needed.
    ServiceViewModel::QuickCommandTimings timings;
    timings.watchdogTickSeconds = 0.02;
    timings.stallSeconds = 0.15;
    x.f.state->quickCommandRunStore().setTimings(timings);
    ServiceViewModel *runner = x.run(QStringLiteral("Wait"), QStringLiteral("read line; echo \"got $line\"; sleep 30"));
    x.show(runner);
    ASSERT_TRUE(waitUntil([&] { return x.view->banner()->isVisibleTo(x.view); }, kProgramDeadlineMs));
    // The sentence goes on with a time that depends on when the stall was noticed, so the
    // beginning alone is compared.
    EXPECT_TRUE(x.view->bannerText()->text().startsWith(QStringLiteral("No command progress for ")));
    EXPECT_EQ(x.view->statusText()->text(), QStringLiteral("Running"));
    // The first output after the warning takes the banner away (a new silence may bring it back).
    bool cleared = false;
    // The flag stays true once set. After "got go" the command is silent again and the banner can
    // be back 0.15 s later, so a wait that polls the banner itself could miss the gap. With the
    // view as context the connection ends when the view does.
    QObject::connect(runner, &ServiceViewModel::changed, x.view,
                     [&] { cleared = cleared || !x.view->banner()->isVisibleTo(x.view); });
    // Three bytes, without the string's closing zero. The newline is what ends the shell's "read".
    x.terminal()->process().send(std::span<const uint8_t>(reinterpret_cast<const uint8_t *>("go\n"), 3));
    ASSERT_TRUE(waitUntil([&] { return qctermViewText(*x.terminal()).find("got go") != std::string::npos; }));
    EXPECT_TRUE(waitUntil([&] { return cleared; }));
}

// Pixels of the caret's colour in its cell, the blink held at full strength so that the picture
// does not depend on the moment.
int qctermCaretInk(QuickCommandRunnerView *view, QuickCommandManagedTerminalView *terminal)
{
    terminal->flushPendingDisplay();
    terminal->caretView()->applyBlink(false);
    const QImage image = render(view);
    // The caret's frame is in the terminal's coordinates and is mapped to the view's, which the
    // picture uses.
    const QRect cell(terminal->mapTo(view, terminal->caretFrame().topLeft()), terminal->caretFrame().size());
    const QColor caret = terminal->caretColor();
    int count = 0;
    for (int y = cell.top(); y <= cell.bottom(); ++y) {
        for (int x = cell.left(); x <= cell.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // Counts pixels close to the caret's colour, the reverse of the ink test. For a caret
            // of (200, 200, 200), (190, 190, 190) differs by 30 and counts; (186, 186, 186)
            // differs by 42 and does not.
            if (std::abs(c.red() - caret.red()) + std::abs(c.green() - caret.green()) +
                    std::abs(c.blue() - caret.blue()) <
                40)
                ++count;
        }
    }
    return count;
}

TEST(QuickCommandRunView, AFinishedRunDrawsNoCursorAndRunAgainBringsItBack)
{
    for (BuiltInTheme theme : {BuiltInTheme::graphite, BuiltInTheme::paper}) {
        const QString themeName = theme == BuiltInTheme::paper ? QStringLiteral("paper") : QStringLiteral("graphite");
        RunViewFixture x(theme);
        // "read" holds the command open until the test sends a line, so it decides itself when the
        // run ends.
        ServiceViewModel *runner =
            x.run(QStringLiteral("Ask"), QStringLiteral("echo qcterm-asks; read line; echo \"qcterm got $line\""));
        x.show(runner);
        ASSERT_TRUE(waitUntil([&] { return runner->project().state == ProcessState::running; }, kProgramDeadlineMs));
        ASSERT_TRUE(waitUntil([&] { return qctermViewText(*x.terminal()).find("qcterm-asks") != std::string::npos; }));
        EXPECT_TRUE(x.terminal()->caretView()->isVisibleTo(x.terminal()));
        EXPECT_GT(qctermCaretInk(x.view, x.terminal()), 10) << "a running command shows where typing goes";

        x.terminal()->process().send(std::span<const uint8_t>(reinterpret_cast<const uint8_t *>("yes\n"), 4));
        ASSERT_TRUE(waitUntil([&] { return x.finished(runner); }, kProgramDeadlineMs));
        ASSERT_TRUE(
            waitUntil([&] { return qctermViewText(*x.terminal()).find("qcterm got yes") != std::string::npos; }));
        // Checked twice, on the caret's widget and in the picture, because a hidden widget alone
        // would not rule out a cursor painted by the terminal itself.
        EXPECT_FALSE(x.terminal()->caretView()->isVisibleTo(x.terminal()));
        EXPECT_EQ(qctermCaretInk(x.view, x.terminal()), 0) << "no cursor cell once the command ended";
        // Output, focus and a new size draw the screen again; the cursor stays away.
        x.terminal()->setFocus();
        x.window->resize(600, 320);
        StateHarness::settle();
        EXPECT_EQ(qctermCaretInk(x.view, x.terminal()), 0);
        saveSnapshot(render(x.view), QStringLiteral("QuickCommandRunView-finished-") + themeName);

        QTest::mouseClick(x.view->rerunButton(), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return runner->project().state == ProcessState::running; }, kProgramDeadlineMs));
        ASSERT_TRUE(waitUntil([&] { return qctermViewText(*x.terminal()).find("qcterm-asks") != std::string::npos; }));
        EXPECT_TRUE(x.terminal()->caretView()->isVisibleTo(x.terminal()));
        EXPECT_GT(qctermCaretInk(x.view, x.terminal()), 10) << "the new run shows its cursor";
    }
}

TEST(QuickCommandRunView, ClosingTheRunInTheStateEndsItsCommand)
{
    RunViewFixture x;
    // No view is made in this test: closing the run in the store has to end the process on its
    // own.
    const QuickCommand c{QUuid::createUuid(), QStringLiteral("Long"), QStringLiteral("sleep 30"), QStringLiteral("~"),
                         QStringLiteral("terminal")};
    QCoro::waitFor(x.f.state->quickCommandRunStore().run(c, QuickCommandOwner{x.owner}, QStringLiteral("test"), false));
    ServiceViewModel *runner = x.f.state->quickCommandRunStore().runner(c.id);
    ASSERT_TRUE(waitUntil([&] { return runner->project().state == ProcessState::running; }, kProgramDeadlineMs));
    // Read before closeRun(), since the runner is gone from the store afterwards and its pointer
    // must not be used any more. The wait for the running state comes first so that there is a pid
    // to read.
    const auto pid = *runner->project().pid;
    x.f.state->quickCommandRunStore().closeRun(c.id);
    EXPECT_EQ(x.f.state->quickCommandRunStore().runner(c.id), nullptr);
    // On Linux the folder /proc/<pid> remains until the ended process has been reaped by its
    // parent, so this waits for the whole clean-up and not just for the exit.
    EXPECT_TRUE(waitUntil([&] { return !QFile::exists(QStringLiteral("/proc/%1").arg(pid)); }, kProgramDeadlineMs));
}

} // namespace
} // namespace bramblet::test
