// The Bramblet program: the application object, the one application state, and the event loop.
//
//   --startup-trace     prints "[Startup] main_window_visible" and "[Startup] initial_load_completed"
//                       as they happen (benchmarks time them)
//   --quit-after-load   quits, through the ordinary quit, once the profile has loaded

#include "shell/BrambletApp.h"
#include "shell/MainWindow.h"

#include <QApplication>
#include <QTextStream>
#include <QTimer>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Bramblet"));
    QApplication::setApplicationDisplayName(QStringLiteral("Bramblet"));
    QApplication::setDesktopFileName(QStringLiteral("dev.bramblet.app"));
    QApplication::setApplicationVersion(QStringLiteral(BRAMBLET_VERSION));
    app.setProperty("buildNumber", QStringLiteral(BRAMBLET_BUILD_NUMBER));
    // Closing the main window is a quit with its own confirmation, not the end of the last window.
    QApplication::setQuitOnLastWindowClosed(false);

    const QStringList arguments = QApplication::arguments();
    const bool trace = arguments.contains(QStringLiteral("--startup-trace"));
    const bool quitAfterLoad = arguments.contains(QStringLiteral("--quit-after-load"));

    bramblet::BrambletApp bramblet;
    if (trace) {
        QObject::connect(&bramblet, &bramblet::BrambletApp::mainWindowShown,
                         [] { QTextStream(stdout) << "[Startup] main_window_visible" << Qt::endl; });
        QObject::connect(&bramblet, &bramblet::BrambletApp::initialLoadCompleted,
                         [] { QTextStream(stdout) << "[Startup] initial_load_completed" << Qt::endl; });
    }
    if (quitAfterLoad) {
        QObject::connect(&bramblet, &bramblet::BrambletApp::initialLoadCompleted, &bramblet, [&bramblet] {
            QTimer::singleShot(0, &bramblet, [&bramblet] { bramblet.delegate().requestQuit(); });
        });
    }
    if (!bramblet.start()) {
        return 0; // the running Bramblet shows its window instead
    }
    return QApplication::exec();
}
