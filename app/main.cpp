// The Bramblet program: the application object, the one application state, and the event loop.
//
//   --startup-trace     prints "[Startup] main_window_visible" and "[Startup] initial_load_completed"
//                       as they happen (benchmarks time them)
//   --quit-after-load   quits, through the ordinary quit, once the profile has loaded
//   --describe-window   prints "[Window] workspaces: ... | views: ... | sidebar: ... | panes: N |
//                       live agents: <session ids' first eight characters, or none>" (with
//                       "| worktrees: ..." after the sidebar while it lists git worktrees,
//                       "| dashboard: <tabs, the selected one in brackets> (<statistics>)" after the
//                       panes while the dashboard is open, "| timer: <what it reads>" while the
//                       status bar shows the focus timer, and "| palette: \"<query>\" -> <rows>"
//                       last while the command palette is up) whenever what the window shows changes
//                       (end-to-end tests read it); a live agent is a pane or a floating window
//                       showing its session's terminal with its program running
//
// SIGTERM, SIGINT and SIGHUP (the session ending, Ctrl+C in a terminal) run the ordinary quit too, so
// services are stopped and the state is written as when the window is closed.

#include "browser/WebEngineSetup.h"
#include "file_views/MarkdownPreviewFiles.h"
#include "model/Log.h"
#include "shell/BrambletApp.h"
#include "shell/MainWindow.h"
#include "shell/ReportingApplication.h"
#include "shell/window/MainWindowChrome.h"
#include "shell/window/MainWindowView.h"
#include "terminal/view/TerminalDiagnosticsLog.h"

#include <QApplication>
#include <QIcon>
#include <QSocketNotifier>
#include <QTimer>

#include <csignal>
#include <memory>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int quitSignalFds[2] = {-1, -1};

void forwardQuitSignal(int)
{
    const char byte = 1;
    // Only async-signal-safe calls here; the event loop reads the byte.
    [[maybe_unused]] const ssize_t written = ::write(quitSignalFds[0], &byte, 1);
}

void installQuitSignals(bramblet::BrambletApp &bramblet)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, quitSignalFds) != 0) {
        return;
    }
    auto *notifier = new QSocketNotifier(quitSignalFds[1], QSocketNotifier::Read, &bramblet);
    QObject::connect(notifier, &QSocketNotifier::activated, &bramblet, [&bramblet] {
        char byte = 0;
        [[maybe_unused]] const ssize_t got = ::read(quitSignalFds[1], &byte, 1);
        bramblet.delegate().requestQuit();
    });
    struct sigaction action = {};
    action.sa_handler = forwardQuitSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        ::sigaction(signal, &action, nullptr);
    }
}

} // namespace

int main(int argc, char **argv)
{
    bramblet::webengine::prepareProcess();
    // The preview's scheme is known to the web engine only when registered before it starts.
    bramblet::MarkdownPreviewFiles::registerScheme();
    // The drawer's players decode with FFmpeg (Debian's libavcodec), not with whatever GStreamer
    // plugins the machine happens to have.
    if (qEnvironmentVariableIsEmpty("QT_MEDIA_BACKEND"))
        qputenv("QT_MEDIA_BACKEND", "ffmpeg");
    bramblet::ReportingApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Bramblet"));
    QApplication::setApplicationDisplayName(QStringLiteral("Bramblet"));
    QApplication::setDesktopFileName(QStringLiteral("dev.bramblet.app"));
    // The icon an install puts in the hicolor theme, for the windows' title bars and task switchers
    // (none when the program runs from its build folder).
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("dev.bramblet.app")));
    QApplication::setApplicationVersion(QStringLiteral(BRAMBLET_VERSION));
    app.setProperty("buildNumber", QStringLiteral(BRAMBLET_BUILD_NUMBER));
    // Closing the main window is a quit with its own confirmation, not the end of the last window.
    QApplication::setQuitOnLastWindowClosed(false);
    Gossamvex::sendDiagnosticLinesToLog();

    const QStringList arguments = QApplication::arguments();
    const bool trace = arguments.contains(QStringLiteral("--startup-trace"));
    const bool quitAfterLoad = arguments.contains(QStringLiteral("--quit-after-load"));

    bramblet::BrambletApp bramblet;
    if (trace) {
        QObject::connect(&bramblet, &bramblet::BrambletApp::mainWindowShown,
                         [] { bramblet::log(u"Startup", u"main_window_visible"); });
        QObject::connect(&bramblet, &bramblet::BrambletApp::initialLoadCompleted,
                         [] { bramblet::log(u"Startup", u"initial_load_completed"); });
    }
    if (quitAfterLoad) {
        QObject::connect(&bramblet, &bramblet::BrambletApp::initialLoadCompleted, &bramblet, [&bramblet] {
            QTimer::singleShot(0, &bramblet, [&bramblet] { bramblet.delegate().requestQuit(); });
        });
    }
    if (arguments.contains(QStringLiteral("--describe-window"))) {
        auto *poll = new QTimer(&bramblet);
        auto last = std::make_shared<QString>();
        QObject::connect(poll, &QTimer::timeout, &bramblet, [&bramblet, last] {
            auto *view = qobject_cast<bramblet::MainWindowView *>(bramblet.mainWindow().content());
            if (view == nullptr)
                return;
            const QStringList live = bramblet::MainWindowChrome::liveAgents(*view);
            const QString text = bramblet::MainWindowChrome::describe(*view) + QStringLiteral(" | live agents: ") +
                (live.isEmpty() ? QStringLiteral("none") : live.join(QStringLiteral(", ")));
            if (text != *last) {
                *last = text;
                bramblet::log(u"Window", text);
            }
        });
        poll->start(100);
    }
    if (!bramblet.start()) {
        return 0; // the running Bramblet shows its window instead
    }
    installQuitSignals(bramblet);
    return QApplication::exec();
}
