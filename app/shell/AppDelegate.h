#pragma once

// The program's edges: what runs once the application has started (the profile load behind the
// splash, the main window's set-up, the link presenter, the observers of the machine's state), the
// question before a quit while job runs are active, the orderly termination, and the relaunch the
// application menu offers. Test runs skip the launch and termination work and quit without asking,
// unless a test asks for the real sequence (Options::testRun false).
//
// Quitting stops the services' process groups with SIGTERM in parallel, waits a bounded grace and
// only then sends SIGKILL, after detaching the services' callbacks so that their exits do not
// overwrite the remembered running state the next launch resumes from.

#include "model/TerminalFontSettings.h"
#include "shell/RelaunchHelper.h"
#include "shell/ServiceGroupStopper.h"
#include "shell/SystemEventObservers.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUuid>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class QTimer;

namespace Gossamvex {
struct TerminalLinkNotice;
}

namespace bramblet {

class AgentTerminalManager;
class AppState;
struct ConfirmationRequest;
class Theme;

// Usage metrics and the once-a-day reports the machine's events feed; quiet by default.
class UsageActivityPort {
public:
    virtual ~UsageActivityPort();
    virtual void pauseActivityIntervals(const QDateTime &) {}
    virtual void resumeActivityIntervals(const QDateTime &) {}
    virtual void handleAppBecameActive(const QDateTime &, const std::optional<QUuid> & /*workspaceId*/) {}
    virtual void recordAppResignedActive(const QDateTime &) {}
    virtual void reportDailyUsage(const QDateTime &) {}
    virtual void reportStateSnapshot(const QDateTime &) {}
    virtual void flushOnTerminate() {}
};

class AppDelegate : public QObject {
    Q_OBJECT

public:
    struct Options {
        bool testRun;
        std::shared_ptr<UsageActivityPort> usage;
        SystemEventObservers::Options observers;
        std::shared_ptr<ProcessGroups> processGroups;
        std::chrono::milliseconds quitGrace = ServiceGroupStopper::defaultGrace;
        // The job runner: names of jobs with an active run, and the stop before a quit.
        std::function<QStringList()> activeJobNames;
        std::function<void()> stopAllRunsForQuit;
        // Asks a question and answers the chosen button's index (none: closed without one). Null:
        // the application-modal confirmation panel.
        std::function<std::optional<int>(const ConfirmationRequest &)> ask;
        // Ends the event loop once termination is done. Null: QCoreApplication::exit(0).
        std::function<void()> exitApplication;
        // Keeps the crash-report context current every 30 s.
        std::function<void()> refreshCrashContext;
        // The relaunch helper's polls (tests shorten them).
        int relaunchPolls = 150;
        double relaunchIntervalSeconds = 0.2;

        Options();
    };

    AppDelegate(AppState &state, Options options = Options(), QObject *parent = nullptr);
    ~AppDelegate() override;

    // The main window the delegate styles and raises; found by shape and title when not given.
    void setMainWindow(QWidget *window) { m_mainWindow = window; }
    // The agent and shell terminals, which follow the theme and the terminal font from launch on.
    void setAgentTerminals(AgentTerminalManager *terminals);
    QWidget *mainWindow() const { return m_mainWindow; }

    void finishLaunching();
    // Whether the quit may go on; asks while job runs are active.
    bool confirmTermination();
    std::optional<int> ask(const ConfirmationRequest &request);
    QCoro::Task<> prepareForTermination();
    // The whole quit: confirmation, termination, then the end of the event loop. False when the
    // quit was refused (or one is already under way).
    bool requestQuit();
    bool isTerminating() const { return m_terminating; }
    // Starts the helper that opens the program again, then quits.
    void relaunch();
    const RelaunchHelper &relaunchHelper() const { return m_relaunch; }

    // Window set-up and activation.
    void configureMainWindow(int attempt);
    QWidget *findMainWindow() const;
    void showMainWindow();
    void didBecomeActive();
    void didResignActive();

    // The terminal package's link notices, as the application's own panels.
    static void confirmOpenLink(const Gossamvex::TerminalLinkNotice &notice, std::function<void(bool)> completion);
    static ConfirmationRequest linkNoticeRequest(const Gossamvex::TerminalLinkNotice &notice);
    // The question before a quit while these jobs run (names sorted, each once).
    static ConfirmationRequest quitRequest(const QStringList &jobNames);
    static ConfirmationRequest unsavedEditsRequest(const QStringList &paths);

    SystemEventObservers &observers() const { return *m_observers; }
    bool isSystemSleeping() const { return m_systemSleeping; }
    bool isSessionLocked() const { return m_sessionLocked; }
    bool isScreenLocked() const { return m_screenLocked; }
    // The last quit's stop of the service groups.
    std::optional<ServiceGroupStopper::Outcome> lastStop() const { return m_lastStop; }

    static constexpr const char *kRestartedFromMenuKey = "restartedFromMenu";

signals:
    void launched();
    void mainWindowConfigured();
    void terminated();

private:
    void observeAppearanceSettings();
    void observeSystemEvents();
    void removeSystemObservers();
    void applyTheme();
    void applyTerminalFont();
    void pauseFor(bool &flag);
    void resumeFor(bool &flag);
    void breadcrumb(const QString &message);
    QCoro::Task<> runQuit();
    QCoro::Task<> runLoad();

    AppState &m_state;
    Options m_options;
    QPointer<QWidget> m_mainWindow;
    // The manager, watched as the object it is (its type is not needed here).
    QPointer<QObject> m_agentTerminals;
    AgentTerminalManager *agentTerminals() const;
    // The terminal font last handed to the terminals (the one of the launch at first).
    TerminalFontSettings m_terminalFont;
    SystemEventObservers *m_observers;
    QTimer *m_crashContextTimer = nullptr;
    RelaunchHelper m_relaunch;
    bool m_terminating = false;
    bool m_launched = false;
    bool m_systemSleeping = false;
    bool m_sessionLocked = false;
    bool m_screenLocked = false;
    std::optional<ServiceGroupStopper::Outcome> m_lastStop;
    QList<QMetaObject::Connection> m_connections;
};

} // namespace bramblet
