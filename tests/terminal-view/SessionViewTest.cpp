// Views that come and go over one terminal session with a real shell: what the shell wrote while no
// view showed it, the scroll-back, the selection and the size all carry over to the next view, and
// the attached view decides the size.

#include "ViewTestSupport.h"

#include "processes/QtTerminalScheduler.h"
#include "terminal/process/TerminalSession.h"
#include "terminal/view/LocalProcessTerminalView.h"
#include "terminal/view/SelectionService.h"

#include <QCoreApplication>
#include <QTest>

using namespace Gossamvex;
using namespace bramblet::test;

namespace {

// Every row of the session's normal buffer, scroll-back included, one per line.
std::string allRows(Terminal &t)
{
    const Buffer &b = t.displayBuffer();
    // lines() is reached through a non-const buffer; the rows are only read here.
    auto &lines = const_cast<Buffer &>(b).lines();
    std::string out;
    for (int i = 0; i < lines.count(); i++) {
        const BufferLine &l = lines[i];
        std::string row;
        for (int c = 0; c < l.count(); c++)
            row += l.cell(c).code == 0 ? std::string(" ") : t.stringForCellCode(l.cell(c).code);
        // Trailing blanks go so that a search for text plus a line break, such as "105\n", matches
        // a whole row end. Empty rows still add their line break, which keeps the number of breaks
        // before a text equal to its buffer row.
        while (!row.empty() && row.back() == ' ')
            row.pop_back();
        out += row + "\n";
    }
    return out;
}

// Owns the session apart from any view, so a test can destroy a view and attach another while the
// same shell runs on. Helpers named after the session work with no view attached; those that take
// a view read what it shows.
class SessionViews : public ::testing::Test {
protected:
    void SetUp() override
    {
        TerminalOptions options = TerminalOptions::defaults();
        // Differs from the 60 by 16 the tests attach with, so a size check passes only if the view
        // has set the size.
        options.cols = 50;
        options.rows = 12;
        session = std::make_unique<TerminalSession>(std::make_unique<bramblet::QtTerminalScheduler>(qApp), options);
        // Keeps every byte reported as input, whether it came from a view's keys or from
        // sendLine().
        session->onInput = [this](std::span<const uint8_t> bytes) {
            input.append(reinterpret_cast<const char *>(bytes.data()), bytes.size());
        };
    }
    void TearDown() override
    {
        if (session->process().running()) {
            session->process().terminate();
            waitUntil([&] { return !session->process().running(); });
        }
        // Done by hand because input is declared after session and would otherwise be destroyed
        // first, while the callback that appends to it still existed.
        session.reset();
    }

    // Turns a grid size into pixels: the cells' width plus the scroller's, which takes room beside
    // them. Without it fewer columns than asked would fit.
    std::unique_ptr<LocalProcessTerminalView> attach(int cols, int rows)
    {
        auto view = std::make_unique<LocalProcessTerminalView>(*session, nullptr, testFont());
        const QSizeF cell = *view->cellDimension();
        resizeView(*view, QSize(int(cell.width() * cols) + view->scroller()->width(), int(cell.height() * rows)));
        return view;
    }
    // The environment is fixed so the user's own settings play no part; the prompt set here is the
    // "sh>" the tests wait for. Call it after attach(): the window size is taken from the session
    // at this moment.
    void startShell()
    {
        LocalProcess::Launch launch;
        launch.executable = "/bin/sh";
        launch.environment =
            std::vector<std::string>{"TERM=xterm-256color", "LANG=C.UTF-8", "PS1=sh> ",
                                     "HOME=" + testHome().toStdString(), "PATH=/usr/local/bin:/usr/bin:/bin"};
        launch.initialWindowSize = session->getWindowSize();
        session->process().startProcess(launch);
    }
    void sendLine(const std::string &line)
    {
        // A carriage return is what the Return key sends; the terminal line turns it into the end
        // of the line.
        const std::string bytes = line + "\r";
        session->sendInput(std::span(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size()));
    }
    // Looks through the scroll-back too and needs no view, unlike viewShows(), which flushes the
    // pending display and sees only the screen.
    bool sessionShows(const std::string &text)
    {
        return waitUntil([&] { return allRows(session->terminal()).find(text) != std::string::npos; });
    }
    bool viewShows(LocalProcessTerminalView &view, const std::string &text)
    {
        return waitUntil([&] {
            view.flushPendingDisplay();
            return screenText(view).find(text) != std::string::npos;
        });
    }

    std::unique_ptr<TerminalSession> session;
    std::string input;
};

TEST_F(SessionViews, HistoryAndSelectionCarryOverToTheNextView)
{
    auto first = attach(60, 16);
    startShell();
    ASSERT_TRUE(viewShows(*first, "sh>"));
    QTest::keyClicks(first.get(), QStringLiteral("seq 101 140"));
    QTest::keyClick(first.get(), Qt::Key_Return);
    // The echoed command also ends in "140", so the prompt after it is what proves that the output
    // is complete.
    ASSERT_TRUE(viewShows(*first, "140\nsh>"));
    ASSERT_TRUE(first->canScroll());
    // A selection over a row that has gone into the scroll-back.
    const std::string rows = allRows(session->terminal());
    // Counts the line breaks before the text, which gives the buffer row that selectRow() expects.
    const int row = int(std::count(rows.begin(), rows.begin() + long(rows.find("105\n")), '\n'));
    first->selection().selectRow(row);
    const auto selected = first->selection().selectedText();
    ASSERT_TRUE(selected.has_value());
    ASSERT_NE(selected->find("105"), std::string::npos);
    first.reset();

    // Nobody shows the session: the shell runs on and its output is kept.
    sendLine("echo detached-$((2+3))");
    ASSERT_TRUE(sessionShows("detached-5"));
    EXPECT_TRUE(session->process().running());

    auto second = attach(60, 16);
    ASSERT_TRUE(viewShows(*second, "detached-5")) << screenText(*second);
    EXPECT_TRUE(second->canScroll());
    EXPECT_NE(allRows(second->getTerminal()).find("101\n"), std::string::npos);
    EXPECT_TRUE(second->selection().active());
    // Nothing was selected through the second view, so the selection must live with the session
    // and not with the view.
    EXPECT_EQ(second->selection().selectedText(), selected);

    // The new view's keys reach the shell through the session.
    QTest::keyClicks(second.get(), QStringLiteral("echo typed-$((6*7))"));
    QTest::keyClick(second.get(), Qt::Key_Return);
    ASSERT_TRUE(viewShows(*second, "typed-42"));
    EXPECT_NE(input.find("echo typed-$((6*7))\r"), std::string::npos);
    EXPECT_NE(input.find("echo detached-$((2+3))\r"), std::string::npos);
}

TEST_F(SessionViews, ADetachedSessionKeepsItsSizeAndTheAttachedViewDecides)
{
    auto first = attach(60, 16);
    startShell();
    ASSERT_TRUE(viewShows(*first, "sh>"));
    ASSERT_EQ(first->getTerminal().getDims(), std::make_pair(60, 16));
    first.reset();

    EXPECT_EQ(session->terminal().getDims(), std::make_pair(60, 16));
    sendLine("stty size");
    // stty prints rows before columns, the reverse of getDims().
    ASSERT_TRUE(sessionShows("16 60"));

    // A new view keeps the size until it has one of its own, then the program is told.
    auto second = std::make_unique<LocalProcessTerminalView>(*session, nullptr, testFont());
    // Before its first resize the view must not impose a size, or a running program would be told
    // of one nobody asked for.
    EXPECT_EQ(session->terminal().getDims(), std::make_pair(60, 16));
    const QSizeF cell = *second->cellDimension();
    resizeView(*second, QSize(int(cell.width() * 72) + second->scroller()->width(), int(cell.height() * 20)));
    EXPECT_EQ(session->terminal().getDims(), std::make_pair(72, 20));
    sendLine("clear; stty size");
    ASSERT_TRUE(viewShows(*second, "20 72")) << screenText(*second);
}

TEST_F(SessionViews, TheEndOfTheProgramIsReportedWhetherOrNotAViewIsAttached)
{
    int ends = 0;
    session->onProcessTerminated = [&](std::optional<int32_t>) { ++ends; };
    auto view = attach(60, 16);
    startShell();
    ASSERT_TRUE(viewShows(*view, "sh>"));
    view.reset();
    sendLine("echo bye; exit 3");
    ASSERT_TRUE(waitUntil([&] { return ends == 1; }));
    EXPECT_FALSE(session->process().running());
    // The last screen stays for the next view.
    auto next = attach(60, 16);
    EXPECT_TRUE(viewShows(*next, "bye"));
    // Attaching to a session whose program has ended must not report the end a second time.
    EXPECT_EQ(ends, 1);
}

} // namespace
