// Launch to the first window: in the process (the splash until the load completes, then the
// content slot), and the real program (the window shows before the load completes, SIGTERM runs
// the ordinary quit, and a second launch asks the first to raise its window and leaves).

#include "PrivateBus.h"
#include "shell/AuxiliaryWindows.h"
#include "shell/BrambletApp.h"
#include "shell/MainWindow.h"
#include "shell/StartupSplashView.h"
#include "state/StateHarness.h"
#include "support/TestSupport.h"
#include "terminal/view/TerminalLinkNotice.h"

#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

using namespace bramblet;
using namespace bramblet::test;

namespace {

TEST(Launch, TheSplashShowsUntilTheLoadCompletesThenTheWindowsContent)
{
    TempDir dir;
    QSettings defaults(dir.filePath(QStringLiteral("defaults.ini")), QSettings::IniFormat);
    BrambletApp::Options options;
    options.state.configuration.profileRoot = dir.filePath(QStringLiteral("root"));
    options.state.configuration.userDefaults = &defaults;
    options.state.configuration.commitSink = [](const QString &) {};
    options.state.userDefaults = &defaults;
    options.state.shellPath = QStringLiteral("/bin/sh");
    options.delegate.testRun = false;
    options.delegate.observers.loginBus = QDBusConnection(QStringLiteral("none"));
    options.delegate.observers.sessionBus = QDBusConnection(QStringLiteral("none"));
    options.delegate.exitApplication = [] {};
    options.singleInstance = false;
    BrambletApp app(options);
    ASSERT_TRUE(app.start());

    MainWindow &window = app.mainWindow();
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Bramblet"));
    EXPECT_TRUE(window.isVisible());
    ASSERT_NE(window.splash(), nullptr);
    EXPECT_EQ(window.splash()->status(), QStringLiteral("Starting Bramblet..."));
    EXPECT_FALSE(window.showsContent());

    // What the window shows at every change of the load flags.
    QStringList seen;
    QObject::connect(&app.state(), &AppState::loadFlagsChanged, &window, [&] {
        seen.append(window.showsContent() ? QStringLiteral("content")
                                          : (window.splash() ? window.splash()->status() : QStringLiteral("?")));
        EXPECT_EQ(window.showsContent(), app.state().hasCompletedInitialLoad());
    });
    ASSERT_TRUE(waitUntil([&] { return window.showsContent(); }));
    EXPECT_TRUE(app.state().hasCompletedInitialLoad());
    ASSERT_FALSE(seen.isEmpty());
    EXPECT_EQ(seen.first(), QStringLiteral("Restoring your workspace..."));
    EXPECT_EQ(seen.last(), QStringLiteral("content"));
    EXPECT_EQ(window.splash(), nullptr);
    ASSERT_NE(window.content(), nullptr);
    EXPECT_EQ(window.content()->objectName(), QStringLiteral("contentPlaceholder"));

    // The window area's view replaces the placeholder.
    auto *view = new QWidget;
    view->setObjectName(QStringLiteral("mainView"));
    window.setContent(view);
    EXPECT_EQ(window.content(), view);

    // One "Process Manager" however often it is asked for.
    ProcessManagerWindow &first = app.openProcessManager();
    ProcessManagerWindow &second = app.openProcessManager();
    EXPECT_EQ(&first, &second);
    EXPECT_EQ(first.windowTitle(), QStringLiteral("Process Manager"));
    EXPECT_EQ(first.objectName(), QStringLiteral("process-manager-window"));
    EXPECT_EQ(first.size(), QSize(1320, 760));
    EXPECT_EQ(app.openSettings().windowTitle(), QStringLiteral("Settings"));
    Gossamvex::TerminalLinkNotice::presenter() = nullptr;
}

// ---- The real program

class Program : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!bus.isUp()) {
            GTEST_SKIP() << "dbus-daemon could not be started";
        }
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("BRAMBLET_TEST_RUN")); // the launch work runs as for a user
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral(".config")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral(".local/share")));
        env.insert(QStringLiteral("XDG_STATE_HOME"), home.filePath(QStringLiteral(".local/state")));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral(".cache")));
        const QString runtime = home.filePath(QStringLiteral("runtime"));
        QDir().mkpath(runtime);
        QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
        env.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), bus.address());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment = env;
    }
    void start(QProcess &process)
    {
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(builtProgram(QStringLiteral("bramblet")), {QStringLiteral("--startup-trace")});
        ASSERT_TRUE(process.waitForStarted(10000));
    }
    // Reads the program's output until a line holds `text`.
    static bool waitForLine(QProcess &process, QByteArray &output, const QByteArray &text)
    {
        return waitUntil(
            [&] {
                output += process.readAll();
                return output.contains(text);
            },
            15000);
    }

    PrivateBus bus;
    TempDir home;
    QProcessEnvironment environment;
};

TEST_F(Program, ShowsItsWindowThenLoadsAndQuitsCleanlyOnSigterm)
{
    QProcess first;
    start(first);
    QByteArray output;
    ASSERT_TRUE(waitForLine(first, output, "[Startup] initial_load_completed")) << output.toStdString();
    EXPECT_LT(output.indexOf("[Startup] main_window_visible"), output.indexOf("[Startup] initial_load_completed"));
    first.terminate();
    ASSERT_TRUE(first.waitForFinished(15000));
    EXPECT_EQ(first.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(first.exitCode(), 0);
    // The ordinary quit wrote the state of this profile.
    EXPECT_TRUE(QFile::exists(home.filePath(QStringLiteral(".bramblet/profiles/default/state.json"))));
}

TEST_F(Program, ASecondLaunchRaisesTheFirstAndLeaves)
{
    QProcess first;
    start(first);
    QByteArray firstOutput;
    ASSERT_TRUE(waitForLine(first, firstOutput, "[Startup] main_window_visible")) << firstOutput.toStdString();

    QProcess second;
    start(second);
    ASSERT_TRUE(second.waitForFinished(15000));
    const QByteArray secondOutput = second.readAll();
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_TRUE(secondOutput.contains("asked it to show its window")) << secondOutput.toStdString();
    EXPECT_FALSE(secondOutput.contains("[Startup] main_window_visible")) << "the second launch opens no window";
    EXPECT_TRUE(waitForLine(first, firstOutput, "[Bramblet] Another launch asked for the main window"))
        << firstOutput.toStdString();

    first.terminate();
    EXPECT_TRUE(first.waitForFinished(15000));
    EXPECT_EQ(first.exitCode(), 0);
}

} // namespace
