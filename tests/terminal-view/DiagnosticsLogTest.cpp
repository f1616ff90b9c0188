// The terminal's diagnostic lines go through the application's logger once the program has routed
// them there: the reader thread's lines arrive in a LogCapture whole, one entry per line.

#include "ViewTestSupport.h"

#include "model/Log.h"
#include "terminal/core/DiagnosticLine.h"
#include "terminal/view/LocalProcessTerminalView.h"
#include "terminal/view/TerminalDiagnosticsLog.h"

using namespace Gossamvex;
using namespace bramblet::test;

namespace {

// Sends diagnostic lines to the log for one test, runs a short shell program in a view with I/O
// debugging on, and inspects the log entries that begin with [READ]. Teardown order matters: the
// program is stopped and the view destroyed before the sink is cleared, so lines written during
// shutdown still have the sink set by SetUp.
class TerminalDiagnosticsLog : public ::testing::Test {
protected:
    void SetUp() override { sendDiagnosticLinesToLog(); }
    void TearDown() override
    {
        // The view is still null when a test stops before creating it.
        if (view && view->process().running()) {
            view->terminate();
            waitUntil([&] { return !view->process().running(); }, kProgramDeadlineMs);
        }
        view.reset();
        setDiagnosticLineSink(nullptr);
    }

    std::unique_ptr<LocalProcessTerminalView> view;
};

TEST_F(TerminalDiagnosticsLog, TheReaderThreadsLinesReachTheLoggerWhole)
{
    bramblet::LogCapture capture;
    view = makeView<LocalProcessTerminalView>(60, 16);
    view->process().setDebugIO(true);
    // The doubled backslashes leave \n for the shell's printf to expand, so the program writes two
    // real newlines.
    view->startProcess("/bin/sh", {"-c", "printf 'one\\n'; printf 'two\\n'"},
                       std::vector<std::string>{"TERM=xterm-256color", "PATH=/usr/bin:/bin"});
    const auto readLines = [&] {
        QStringList reads;
        for (const QString &line : capture.lines()) {
            if (line.startsWith(QStringLiteral("[READ] ")))
                reads.append(line);
        }
        return reads;
    };
    // The two printf outputs may come in one read or in two, so the wait asks for at least one
    // entry, not for a count. It also keeps the loop below from passing on an empty list.
    ASSERT_TRUE(waitUntil([&] { return !readLines().isEmpty() && !view->process().running(); }, kProgramDeadlineMs));
    for (const QString &line : readLines()) {
        EXPECT_TRUE(line.contains(QStringLiteral(" received from host total="))) << line.toStdString();
        EXPECT_FALSE(line.contains(u'\n')) << line.toStdString();
    }
}

} // namespace
