// The local-process view with real programs on a real pseudo-terminal: a shell that is typed into, a
// window size the child sees, vim across a font change, and the view's traces and callbacks.

#include "ViewTestSupport.h"

#include "terminal/view/LocalProcessTerminalView.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <sys/wait.h>

using namespace Gossamvex;
using namespace bramblet::test;

namespace {

// A fixed environment keeps the runs predictable: PS1 gives the "sh> " prompt that the shell tests
// wait for before typing, and HOME points at the test home.
std::vector<std::string> childEnvironment()
{
    return {"TERM=xterm-256color", "LANG=C.UTF-8", "PS1=sh> ", "HOME=" + testHome().toStdString(),
            "PATH=/usr/local/bin:/usr/bin:/bin"};
}

// Each test gets its own view of 60 columns by 16 rows, and the numbers expected below follow from
// that size. The debug lines the view emits are gathered in trace, where traceLines looks them up.
class LocalProcessView : public ::testing::Test {
protected:
    void SetUp() override
    {
        view = makeView<LocalProcessTerminalView>(60, 16);
        view->setDebugTraceEmitter([this](const std::string &line) { trace.push_back(line); });
    }
    void TearDown() override
    {
        // A test may leave its child running, as the shell tests do, so the child is ended and its
        // exit waited for while the view still exists.
        if (view->process().running()) {
            view->terminate();
            waitUntil([&] { return !view->process().running(); });
        }
        // The view has to go before trace does, because its emitter appends to trace. Left to the
        // destructor, members die in reverse order of declaration, so trace would go first.
        view.reset();
    }

    void startShell() { view->startProcess("/bin/sh", {}, childEnvironment()); }
    // Each character is a key click of its own and so is the Return, so a command reaches the view
    // as a run of separate inputs, not as one block.
    void type(const QString &text)
    {
        QTest::keyClicks(view.get(), text);
        QTest::keyClick(view.get(), Qt::Key_Return);
    }
    // Flushes the display on each poll and then looks for the text anywhere on the screen. The
    // echoed command line counts too, so callers wait for text that only the output can hold.
    bool screenShows(const std::string &text, int timeoutMs = 10000)
    {
        return waitUntil(
            [&] {
                view->flushPendingDisplay();
                return screenText(*view).find(text) != std::string::npos;
            },
            timeoutMs);
    }
    std::vector<std::string> traceLines(const std::string &prefix) const
    {
        std::vector<std::string> out;
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test.
        for (const auto &l : trace)
            if (l.rfind(prefix, 0) == 0)
                out.push_back(l);
        return out;
    }

    std::unique_ptr<LocalProcessTerminalView> view;
    std::vector<std::string> trace;
};

TEST_F(LocalProcessView, TypedCommandsRunAndTheirOutputIsShown)
{
    startShell();
    ASSERT_TRUE(view->process().running());
    ASSERT_TRUE(screenShows("sh>"));
    type(QStringLiteral("echo hello-$((6*7))"));
    // The typed line holds $((6*7)), not 42, so this text appears only once the shell has
    // evaluated the command.
    ASSERT_TRUE(screenShows("hello-42")) << screenText(*view);
    // The echo of the command line and the output are on separate rows.
    EXPECT_NE(screenText(*view).find("echo hello-$((6*7))\nhello-42\n"), std::string::npos) << screenText(*view);
    const QImage image = drawView(*view);
    saveSnapshot(image, QStringLiteral("TerminalView-shell"));
}

TEST_F(LocalProcessView, ResizingTheViewChangesTheChildsWindowSize)
{
    // Before the start a size change reaches the terminal only.
    resizeView(*view, QSize(view->width() - int(view->cellDimension()->width()), view->height()));
    EXPECT_EQ(traceLines("sizeChanged.BLOCKED processNotRunning cols=59 rows=16").size(), 1u);
    startShell();
    ASSERT_TRUE(screenShows("sh>"));
    type(QStringLiteral("stty size"));
    // stty prints rows before columns. The 59 columns were set before the start, so the child was
    // given the size the view had by then.
    ASSERT_TRUE(screenShows("16 59")) << screenText(*view);

    const QSizeF cell = *view->cellDimension();
    // The scroller takes its width from the view, so it is added on top of the 72 columns.
    resizeView(*view, QSize(int(cell.width() * 72) + view->scroller()->width(), int(cell.height() * 20)));
    EXPECT_EQ(view->getTerminal().getDims(), std::pair(72, 20));
    EXPECT_FALSE(traceLines("sizeChanged.SIGWINCH cols=72 rows=20 ws_row=20 ws_col=72").empty());
    const winsize ws = view->getWindowSize();
    EXPECT_EQ(ws.ws_xpixel, view->width()) << "pixel size is the view's frame";
    type(QStringLiteral("stty size"));
    ASSERT_TRUE(screenShows("20 72")) << screenText(*view);
}

TEST_F(LocalProcessView, VimSurvivesAFontChangeWithItsScreenAndModesIntact)
{
    const QString vim = QFile::exists(QStringLiteral("/usr/bin/vim")) ? QStringLiteral("/usr/bin/vim")
                                                                      : QStringLiteral("/usr/bin/vim.tiny");
    ASSERT_TRUE(QFile::exists(vim)) << "vim is missing: run scripts/setup";
    TempDir dir;
    QString lines;
    // Forty lines are more than the 16 rows can show, so file text fills each row above vim's
    // command line.
    for (int i = 1; i <= 40; i++)
        lines += QStringLiteral("line %1 of the file\n").arg(i);
    const QString file = dir.write(QStringLiteral("notes.txt"), lines.toUtf8());
    std::vector<bool> switches;
    view->onBufferActivated = [&](bool alternate) { switches.push_back(alternate); };
    // "-u NONE" skips the startup files and "-N" turns off vi compatibility, so no local
    // configuration changes the screen.
    view->startProcess(vim.toStdString(), {"-u", "NONE", "-N", file.toStdString()}, childEnvironment());
    ASSERT_TRUE(screenShows("line 15 of the file")) << screenText(*view);
    ASSERT_TRUE(waitUntil([&] { return view->getTerminal().isCurrentBufferAlternate(); }));
    EXPECT_EQ(switches, std::vector<bool>{true});
    const auto modesBefore = view->getTerminal().modes();
    ASSERT_TRUE(modesBefore.applicationCursor) << "vim asks for application cursor keys";

    view->setTerminalFont(testFont(18));
    const auto [cols, rows] = view->getTerminal().getDims();
    EXPECT_LT(rows, 16) << "a larger font gives fewer rows";
    // vim hears the new size and redraws: its first line on top, its last screen line at the bottom.
    ASSERT_TRUE(waitUntil([&] {
        view->flushPendingDisplay();
        return rowText(*view, 0) == "line 1 of the file" &&
            rowText(*view, rows - 2) == "line " + std::to_string(rows - 1) + " of the file";
    })) << screenText(*view);
    const auto modesAfter = view->getTerminal().modes();
    EXPECT_EQ(modesAfter.applicationCursor, modesBefore.applicationCursor);
    EXPECT_EQ(modesAfter.applicationKeypad, modesBefore.applicationKeypad);
    EXPECT_TRUE(view->getTerminal().isCurrentBufferAlternate());
    for (int r = 0; r < rows - 1; r++)
        EXPECT_EQ(rowText(*view, r), "line " + std::to_string(r + 1) + " of the file") << "row " << r;
    saveSnapshot(drawView(*view), QStringLiteral("TerminalView-vim-after-font-change"));

    QTest::keyClick(view.get(), Qt::Key_Escape);
    type(QStringLiteral(":q!"));
    ASSERT_TRUE(waitUntil([&] { return !view->process().running(); }));
    // Leaving vim brings the normal buffer back, which adds the one false; the font change must
    // not have added a switch.
    EXPECT_EQ(switches, (std::vector<bool>{true, false}));
}

TEST_F(LocalProcessView, TracesCountBytesAndNeverShowWhatWasTyped)
{
    startShell();
    ASSERT_TRUE(screenShows("sh>"));
    // Drops the lines from the shell's start, so that sends[0] below belongs to the first key
    // typed.
    trace.clear();
    type(QStringLiteral("read -r secret; echo got-${#secret}"));
    type(QStringLiteral("hunter2"));
    // The shell prints only the length, 7 for "hunter2", which shows that the whole word arrived.
    ASSERT_TRUE(screenShows("got-7")) << screenText(*view);
    const auto sends = traceLines("send.input ");
    ASSERT_FALSE(sends.empty());
    EXPECT_EQ(sends[0].rfind("send.input bytes=1 snapshot=", 0), 0u) << sends[0];
    for (const auto &line : trace) {
        EXPECT_EQ(line.find("hunter2"), std::string::npos) << line;
        // 'h' 'u' 'n' as hexadecimal digits would also give the typing away.
        EXPECT_EQ(line.find("68 75 6E"), std::string::npos) << line;
        // Keys are sent one at a time, so a dump might hold a single byte; this catches one that
        // opens with 'h'.
        EXPECT_EQ(line.find("[68"), std::string::npos) << line;
    }
    // Without at least one such line the loop below would pass without checking anything.
    EXPECT_FALSE(traceLines("dataReceived cursorMoved y:").empty());
    for (const auto &line : traceLines("dataReceived cursorMoved y:"))
        EXPECT_EQ(line.find('['), std::string::npos) << "no bytes, only the count: " << line;
}

TEST_F(LocalProcessView, ScrollsAreAttributedToTheirOrigin)
{
    std::vector<std::tuple<double, TerminalScrollChangeOrigin, bool>> notices;
    view->onScrollStateChanged = [&](double p, TerminalScrollChangeOrigin o, bool b) { notices.emplace_back(p, o, b); };
    startShell();
    ASSERT_TRUE(screenShows("sh>"));
    // Sixty rows overflow the 16-row screen, so the output has to scroll.
    type(QStringLiteral("i=0; while [ $i -lt 60 ]; do echo row-$i; i=$((i+1)); done"));
    ASSERT_TRUE(screenShows("row-59"));
    ASSERT_FALSE(notices.empty());
    EXPECT_EQ(std::get<1>(notices.back()), TerminalScrollChangeOrigin::output);
    EXPECT_TRUE(std::get<2>(notices.back())) << "output keeps the view at the bottom";
    const auto outputLines = traceLines("scroll origin=output");
    EXPECT_EQ(outputLines.size(), 1u) << "traced once while output keeps scrolling at the bottom";

    // The wheel scrolls back: the person did it, and the view is no longer at the bottom.
    const QPointF centre(view->width() / 2.0, view->height() / 2.0);
    // An angle delta of 120 is one notch of a common wheel, and positive means toward older lines.
    // The checks below expect it to move the view 3 rows.
    QWheelEvent wheel(centre, view->mapToGlobal(centre), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(view.get(), &wheel);
    ASSERT_FALSE(notices.empty());
    EXPECT_EQ(std::get<1>(notices.back()), TerminalScrollChangeOrigin::user);
    EXPECT_FALSE(std::get<2>(notices.back()));
    EXPECT_EQ(view->lastViewportRowsFromBottom(), 3);
    EXPECT_FALSE(traceLines("scroll origin=user").empty());
    // Returns true because the view had to be moved: it goes from 3 rows above the bottom back to
    // 0.
    EXPECT_TRUE(view->reconcileViewportToActiveCaretIfNeeded(TerminalScrollChangeOrigin::user, false));
    EXPECT_EQ(view->lastViewportRowsFromBottom(), 0);
    EXPECT_FALSE(traceLines("reconcileViewportToCaret origin=user repaired=true").empty());
}

TEST_F(LocalProcessView, TheChildsEndIsReportedAndTheScreenStays)
{
    struct Owner : LocalProcessTerminalViewDelegate {
        // The outer optional tells whether the callback has come, the inner one whether it carried
        // a code.
        std::optional<std::optional<int32_t>> ended;
        void sizeChanged(LocalProcessTerminalView &, int, int) override {}
        void setTerminalTitle(LocalProcessTerminalView &, const std::string &) override {}
        void hostCurrentDirectoryUpdate(TerminalView &, const std::optional<std::string> &) override {}
        void processTerminated(LocalProcessTerminalView &, std::optional<int32_t> code) override { ended = code; }
    } owner;
    view->processDelegate = &owner;
    view->startProcess("/bin/sh", {"-c", "echo bye; exit 3"}, childEnvironment());
    ASSERT_TRUE(waitUntil([&] { return owner.ended.has_value(); }));
    ASSERT_TRUE(owner.ended->has_value());
    // The code is a raw wait status, not the exit code: on Linux exit 3 arrives as 768 (3 << 8),
    // from which WEXITSTATUS takes 3.
    EXPECT_EQ(WEXITSTATUS(**owner.ended), 3);
    EXPECT_TRUE(screenShows("bye"));
    // owner is a local and dies before TearDown runs, so the view must not keep pointing at it.
    view->processDelegate = nullptr;
}

} // namespace
