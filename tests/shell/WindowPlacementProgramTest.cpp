// Where the real program's main window opens on a display with a window manager: the window with
// its frame (title bar, borders) fills the screen's work area, so the title bar with its close,
// minimise and move is on the screen. Several launches, since the manager frames the window at its
// own pace, before or after the program has placed it.

#include "PrivateBus.h"
#include "PrivateDisplay.h"
#include "support/TestSupport.h"

#include <QProcess>

#include <gtest/gtest.h>

using namespace bramblet::test;

namespace {

QString describe(const std::optional<QRect> &rect)
{
    if (!rect) {
        return QStringLiteral("none");
    }
    return QStringLiteral("%1,%2 %3x%4").arg(rect->x()).arg(rect->y()).arg(rect->width()).arg(rect->height());
}

TEST(WindowPlacementProgram, TheFramedMainWindowFillsTheWorkAreaAtEveryLaunch)
{
    PrivateDisplay display;
    if (!display.isUp()) {
        GTEST_SKIP() << display.whyNot().toStdString();
    }
    PrivateBus bus;
    if (!bus.isUp()) {
        GTEST_SKIP() << "dbus-daemon could not be started";
    }
    for (int launch = 1; launch <= 3; ++launch) {
        SCOPED_TRACE("launch " + std::to_string(launch));
        TempDir home;
        QProcess program;
        QProcessEnvironment env = display.environment(programEnvironment(home.path(), bus));
        env.insert(QStringLiteral("LIBGL_ALWAYS_SOFTWARE"), QStringLiteral("1"));
        program.setProcessEnvironment(env);
        program.setProcessChannelMode(QProcess::MergedChannels);
        program.start(builtProgram(QStringLiteral("bramblet")), {QStringLiteral("--startup-trace")});
        ASSERT_TRUE(program.waitForStarted(kProgramDeadlineMs));
        QByteArray output;
        ASSERT_TRUE(waitUntil(
            [&] {
                output += program.readAll();
                return output.contains("[Startup] initial_load_completed");
            },
            kProgramDeadlineMs))
            << output.toStdString();

        std::optional<QRect> work, frame, client;
        const bool fills = waitUntil(
            [&] {
                const QStringList windows = display.windowsOf(program.processId(), QStringLiteral("Bramblet"));
                if (windows.size() != 1) {
                    return false;
                }
                work = display.workArea();
                frame = display.frameArea(windows.first());
                client = display.clientArea(windows.first());
                return work && frame && *frame == *work;
            },
            kProgramDeadlineMs);
        EXPECT_TRUE(fills) << "work area " << describe(work).toStdString() << ", window with frame "
                           << describe(frame).toStdString() << ", client " << describe(client).toStdString();
        if (fills) {
            // The title bar is drawn above the client area, inside the work area.
            EXPECT_GT(client->top(), work->top());
        }

        program.terminate();
        ASSERT_TRUE(program.waitForFinished(kProgramDeadlineMs));
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), 0) << program.readAll().toStdString();
    }
}

} // namespace
