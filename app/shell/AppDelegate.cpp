/*
 * Carries the application from launch to exit: it starts the state load, sets up the main window,
 * passes theme and font on, and reports activity, sleep and locking to the usage port. A quit goes
 * from requestQuit through confirmTermination to the coroutines runQuit and prepareForTermination;
 * relaunch starts a helper process and then takes the same path. Steps that resume later check a
 * QPointer first, as this object may be gone. Questions are built by static functions as
 * ConfirmationRequest values and answered by button index, so the order of the buttons and the
 * comparisons with 0 or 1 must change together.
 */
#include "shell/AppDelegate.h"

#include "agent_terminals/AgentTerminalManager.h"
#include "config/ApplicationUserDefaults.h"
#include "config/ConfigurationManager.h"
#include "model/ConfirmationRequest.h"
#include "model/Log.h"
#include "model/TestRun.h"
#include "processes/ProcessManager.h"
#include "shell/MainWindow.h"
#include "state/FloatingPaneManager.h"
#include "state/LayoutStore.h"
#include "state/SelectionStore.h"
#include "state/SettingsStore.h"
#include "state/StateAccess.h"
#include "state/StateNeighbours.h"
#include "state/WorkspaceOperations.h"
#include "telemetry/CrashReporter.h"
#include "terminal/view/TerminalLinkNotice.h"
#include "ui/ConfirmationPanel.h"
#include "ui/Theme.h"

#include <QApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMainWindow>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <algorithm>

namespace bramblet {

UsageActivityPort::~UsageActivityPort() = default;

// Set from the process by default, and a caller can change it afterwards. The flag turns off
// launching, the quit questions and the shutdown work.
AppDelegate::Options::Options()
    : testRun(isTestRun())
{}

// The observers are given m_options.observers rather than the parameter's, which has already been
// moved from.
AppDelegate::AppDelegate(AppState &state, Options options, QObject *parent)
    : QObject(parent)
    , m_state(state)
    , m_options(std::move(options))
    , m_observers(new SystemEventObservers(m_options.observers, this))
{
    // Puts a plain port in place of a missing one, so the calls on m_options.usage elsewhere need
    // no null check.
    if (!m_options.usage) {
        m_options.usage = std::make_shared<UsageActivityPort>();
    }
}

AppDelegate::~AppDelegate()
{
    // After a quit this has already run in prepareForTermination; the connection list is then
    // empty and its loop does nothing.
    removeSystemObservers();
}

void AppDelegate::breadcrumb(const QString &message)
{
    CrashReporter::shared().addBreadcrumb(CrashBreadcrumbCategory::system, CrashLevel::info, message);
}

// ---- Launch

void AppDelegate::finishLaunching()
{
    // A second call does nothing, so the timers, connections and observers are set up only once.
    if (m_options.testRun || m_launched) {
        return;
    }
    m_launched = true;
    neighboursOf(m_state).telemetry->recordLaunchPhase(QStringLiteral("application_did_finish_launching"));
    // The presenter is one shared slot, not tied to this object. confirmOpenLink is static, so it
    // keeps working without an AppDelegate.
    Gossamvex::TerminalLinkNotice::presenter() = &AppDelegate::confirmOpenLink;
    // The load and the window set-up start on the next turn; the observers are in place before.
    QPointer<AppDelegate> self(this);
    QTimer::singleShot(0, this, [self] {
        if (self) {
            (void)self->runLoad();
        }
    });
    QTimer::singleShot(0, this, [self] {
        if (self) {
            self->configureMainWindow(0);
        }
    });
    observeAppearanceSettings();
    observeSystemEvents();
    emit launched();
}

// finishLaunching drops the returned task. A QCoro coroutine starts at once and carries on without
// its Task, so the load still runs to its end.
QCoro::Task<> AppDelegate::runLoad()
{
    neighboursOf(m_state).telemetry->recordLaunchPhase(QStringLiteral("app_state_load_started"));
    co_await workspaceops::loadInitialState(m_state);
}

// ---- Quit

ConfirmationRequest AppDelegate::quitRequest(const QStringList &jobNames)
{
    // Names are made unique and sorted, so the count is of distinct names, not runs: Sync, Backup,
    // Sync gives "2 jobs are running." and "Backup, Sync". An empty list would read as 0 jobs;
    // confirmTermination returns before asking in that case.
    QStringList names = jobNames;
    names.removeDuplicates();
    std::sort(names.begin(), names.end());
    ConfirmationRequest request;
    if (names.size() == 1) {
        request.title = names.first() + QStringLiteral(" is running.");
        request.message = QStringLiteral("Quitting Bramblet stops the run.");
    } else {
        request.title = QString::number(names.size()) + QStringLiteral(" jobs are running.");
        request.message = QStringLiteral("Quitting Bramblet stops these runs: ") + names.join(QStringLiteral(", ")) +
            QStringLiteral(".");
    }
    // Quit must stay at index 0, the answer confirmTermination takes as consent.
    request.buttons = {ConfirmationButton{QStringLiteral("Quit"), ConfirmationButton::Role::normal, {}},
                       ConfirmationButton{QStringLiteral("Cancel"), ConfirmationButton::Role::cancel, {}}};
    return request;
}

// Shows file names without their folders, but counts paths: a/notes.txt and b/notes.txt make 2
// files, both listed as notes.txt. The caller passes at least one path.
ConfirmationRequest AppDelegate::unsavedEditsRequest(const QStringList &paths)
{
    QStringList names;
    for (const QString &path : paths)
        names.append(QFileInfo(path).fileName());
    ConfirmationRequest request;
    request.title = names.size() == 1 ? QStringLiteral("Your edits to %1 aren't saved.").arg(names.first())
                                      : QStringLiteral("Your edits to %1 files aren't saved.").arg(names.size());
    request.message = QStringLiteral("They could not be written: the file changed on disk, was deleted, or cannot "
                                     "be written. Quitting Bramblet discards them: ") +
        names.join(QStringLiteral(", ")) + QStringLiteral(".");
    request.buttons = {ConfirmationButton{QStringLiteral("Quit"), ConfirmationButton::Role::destructive, {}},
                       ConfirmationButton{QStringLiteral("Cancel"), ConfirmationButton::Role::cancel, {}}};
    return request;
}

// A function given in the options answers in place of the modal panel. An empty result means that
// no button was chosen.
std::optional<int> AppDelegate::ask(const ConfirmationRequest &request)
{
    if (m_options.ask)
        return m_options.ask(request);
    const Theme theme(settingsStoreOf(m_state).theme());
    return ConfirmationPanel::runModal(request, theme).chosenIndex;
}

// Asks up to two questions, first about unsaved edits and then about running jobs. Runs are
// stopped only after both are agreed to, so a cancelled quit leaves them going.
bool AppDelegate::confirmTermination()
{
    if (m_options.testRun) {
        return true;
    }
    // The drawer writes what it can first; edits it cannot write are not dropped unasked.
    if (const QStringList unsaved = neighboursOf(m_state).drawer->saveEditsForQuit(); !unsaved.isEmpty()) {
        // An empty answer is not equal to 0 either, so closing the question without choosing a
        // button refuses the quit.
        if (ask(unsavedEditsRequest(unsaved)) != 0)
            return false;
    }
    QStringList names = m_options.activeJobNames ? m_options.activeJobNames() : QStringList();
    names.removeDuplicates();
    if (names.isEmpty()) {
        return true;
    }
    const std::optional<int> chosen = ask(quitRequest(names));
    if (chosen != 0) {
        return false;
    }
    if (m_options.stopAllRunsForQuit) {
        m_options.stopAllRunsForQuit();
    }
    return true;
}

// True means that the quit has begun, not that it is done: the shutdown goes on in a coroutine.
// False means that it was refused or that one is already under way.
bool AppDelegate::requestQuit()
{
    // Guards the time in which the shutdown waits for processes. Another request then neither asks
    // again nor starts a second shutdown.
    if (m_terminating) {
        return false;
    }
    if (!confirmTermination()) {
        // A refused quit ends a waiting relaunch: no later quit may reopen the program.
        if (m_relaunch.pid()) {
            m_relaunch.cancel();
            // The flag was stored for the relaunched program. Left behind, it would make the next
            // ordinary start act as if it came from the menu.
            applicationUserDefaults().remove(QLatin1String(kRestartedFromMenuKey));
        }
        return false;
    }
    // Set only after consent, so a refused quit can be requested again, and before runQuit, whose
    // coroutine begins running inside the call.
    m_terminating = true;
    (void)runQuit();
    return true;
}

QCoro::Task<> AppDelegate::runQuit()
{
    QPointer<AppDelegate> self(this);
    co_await prepareForTermination();
    // The object may have been destroyed during the wait; its members and signals must not be
    // touched then.
    if (!self) {
        co_return;
    }
    emit terminated();
    if (m_options.exitApplication) {
        m_options.exitApplication();
    } else {
        // exit, not quit: quit would ask the windows to close again, and the main window answers
        // a close with a quit request of its own.
        QCoreApplication::exit(0);
    }
}

// The order matters: observers and the API server stop first, then jobs, floating panes and
// service groups, and only then is the remaining state written. The wait for the service groups
// suspends this coroutine, so the event loop keeps running meanwhile.
QCoro::Task<> AppDelegate::prepareForTermination()
{
    if (m_options.testRun) {
        co_return;
    }
    CrashReporter &crashes = CrashReporter::shared();
    crashes.addBreadcrumb(CrashBreadcrumbCategory::lifecycle, CrashLevel::info, QStringLiteral("App terminating"));
    // From here on the run counts as ended cleanly: the next start reports nothing.
    crashes.markCleanShutdown();
    // Done before anything is torn down, so a theme change, an activation or a sleep event cannot
    // reach this object halfway through.
    removeSystemObservers();
    neighboursOf(m_state).pieces->stopAPIServer(m_state);
    neighboursOf(m_state).jobs->stopAllRuns();
    // Floating panes go back into their views before the terminals they show are torn down, so
    // the next launch finds every pane in its view.
    floatingPanelManagerOf(m_state).closeAllPanels();

    // The services' groups: those the state remembers and those the process manager runs now.
    // Their callbacks go first, so exits caused by the quit leave the remembered running state
    // (what the next launch resumes) as it was.
    ProcessManager &processes = processManagerOf(m_state);
    QList<qint32> groups = configManagerOf(m_state).transientState().lastKnownPids.values();
    for (const auto &[serviceId, executor] : processes.activeExecutors()) {
        // Done for each active service, even one whose executor is null; only an executor that
        // exists adds a pid.
        processes.unregisterCallbacks(serviceId);
        if (executor) {
            groups.append(executor->pid());
        }
    }
    // A local of the coroutine, so it lives on in the coroutine's frame until the wait below is
    // over.
    ServiceGroupStopper stopper(m_options.processGroups, m_options.quitGrace);
    QPointer<AppDelegate> self(this);
    const ServiceGroupStopper::Outcome outcome = co_await stopper.stop(groups);
    // The check in runQuit comes too late for this function, which uses its own members right
    // after the wait.
    if (!self) {
        co_return;
    }
    m_lastStop = outcome;
    if (!outcome.killed.isEmpty()) {
        log(u"Quit",
            QStringLiteral("%1 service process group(s) ignored SIGTERM and were killed").arg(outcome.killed.size()));
    }
    // Cleared only once the stop has finished, since until then the pids may still name living
    // groups. The state is edited as a copy and must be set back to take effect.
    TransientState transient = configManagerOf(m_state).transientState();
    transient.lastKnownPids.clear();
    configManagerOf(m_state).setTransientState(transient);
    configManagerOf(m_state).scheduleTransientSave();
    m_options.usage->flushOnTerminate();
    // Writes the pending saves and the transient state now.
    configManagerOf(m_state).prepareForTermination();
    processes.stopAll();
}

// The helper starts first and watches this process by its pid, so it is already waiting when the
// quit ends the program.
void AppDelegate::relaunch()
{
    RelaunchHelper::Options options;
    options.program = QCoreApplication::applicationFilePath();
    // The first argument is the program itself, which is passed separately: "bramblet --verbose"
    // hands on only "--verbose".
    options.arguments = QCoreApplication::arguments().mid(1);
    options.watchedPid = QCoreApplication::applicationPid();
    options.polls = m_options.relaunchPolls;
    options.intervalSeconds = m_options.relaunchIntervalSeconds;
    // Without a helper nothing would reopen the program, so it keeps running and no flag is
    // stored.
    if (!m_relaunch.start(options)) {
        return;
    }
    // Stored and synced before the quit, so the new process can read it in configureMainWindow. If
    // the user refuses, requestQuit removes it again.
    applicationUserDefaults().setValue(QLatin1String(kRestartedFromMenuKey), true);
    applicationUserDefaults().sync();
    requestQuit();
}

// ---- Main window

QWidget *AppDelegate::findMainWindow() const
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        const Qt::WindowType type = widget->windowType();
        // Accepts only a visible QMainWindow with a frame; dialogs, tool windows and popups have
        // other window types. The first match is taken.
        if ((type == Qt::Window || type == Qt::Widget) && widget->isWindow() && widget->isVisible() &&
            !widget->windowFlags().testFlag(Qt::FramelessWindowHint) && qobject_cast<QMainWindow *>(widget)) {
            return widget;
        }
    }
    return nullptr;
}

// Tries again on the next event loop turn until the window is visible. Attempts 0 to 9 each queue
// another and attempt 10 gives up, so there are at most 11 looks. After giving up,
// mainWindowConfigured is not emitted.
void AppDelegate::configureMainWindow(int attempt)
{
    QWidget *window = m_mainWindow ? m_mainWindow.data() : findMainWindow();
    if (window == nullptr || !window->isVisible()) {
        if (attempt > 9) {
            return;
        }
        QPointer<AppDelegate> self(this);
        QTimer::singleShot(0, this, [self, attempt] {
            if (self) {
                self->configureMainWindow(attempt + 1);
            }
        });
        return;
    }
    m_mainWindow = window;
    // The call made during finishLaunching came before the window was known, so the background is
    // set here.
    applyTheme();
    // The window's frame, title bar included, takes the screen's available area; a geometry set on
    // the widget alone is its client area, which would push the title bar off the screen.
    if (auto *main = qobject_cast<MainWindow *>(window)) {
        main->fitToScreen();
    } else if (QScreen *screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen()) {
        const QRect available = screen->availableGeometry();
        const QMargins frame = window->windowHandle() != nullptr ? window->windowHandle()->frameMargins() : QMargins();
        // resize takes the client size while move places the frame. With 1920x1040 available and
        // margins of 1 left, right and bottom and 30 on top, the client area becomes 1918x1009 and
        // the whole window fills the space.
        window->resize(available.size().shrunkBy(frame));
        window->move(available.topLeft());
    }
    window->raise();
    window->activateWindow();
    QSettings &defaults = applicationUserDefaults();
    // The flag works once: it is removed and synced before the window is brought forward, so a
    // later ordinary start does not find it.
    if (defaults.value(QLatin1String(kRestartedFromMenuKey)).toBool()) {
        defaults.remove(QLatin1String(kRestartedFromMenuKey));
        defaults.sync();
        showMainWindow();
    }
    emit mainWindowConfigured();
}

// Looks for the window in three steps: the remembered one, a main window titled "Bramblet", then
// findMainWindow. The title search also finds a hidden window, which findMainWindow would pass
// over.
void AppDelegate::showMainWindow()
{
    QWidget *window = m_mainWindow;
    if (window == nullptr) {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (qobject_cast<QMainWindow *>(widget) && widget->windowTitle() == QLatin1String("Bramblet")) {
                window = widget;
                break;
            }
        }
    }
    if (window == nullptr) {
        window = findMainWindow();
    }
    if (window == nullptr) {
        return;
    }
    // show() alone would leave a minimized window minimized.
    if (window->isMinimized()) {
        window->showNormal();
    } else {
        window->show();
    }
    window->raise();
    window->activateWindow();
}

void AppDelegate::didBecomeActive()
{
    // One reading of the clock serves all the usage calls below, so they agree on the moment and
    // the day.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    m_options.usage->handleAppBecameActive(now, selectionStoreOf(m_state).selectedWorkspaceId());
    neighboursOf(m_state).telemetry->track(QStringLiteral("mainWindowFocused"));
    m_options.usage->reportDailyUsage(now);
    m_options.usage->reportStateSnapshot(now);
    if (m_options.refreshCrashContext) {
        m_options.refreshCrashContext();
    }
    // The user now has this agent session in front of them, so its waiting notice is out of date.
    if (const std::optional<QUuid> session = layoutStoreOf(m_state).activeAgentSessionId()) {
        neighboursOf(m_state).desktop->removeIdleNotification(*session);
    }
}

void AppDelegate::didResignActive()
{
    m_options.usage->recordAppResignedActive(QDateTime::currentDateTimeUtc());
}

void AppDelegate::setAgentTerminals(AgentTerminalManager *terminals)
{
    m_agentTerminals = terminals;
}

// The cast is valid because setAgentTerminals stores nothing but an AgentTerminalManager. The
// result can be null, so callers check it.
AgentTerminalManager *AppDelegate::agentTerminals() const
{
    return static_cast<AgentTerminalManager *>(m_agentTerminals.data());
}

// May run before the window or the terminals exist; each part is skipped while its target is
// missing.
void AppDelegate::applyTheme()
{
    const ThemeColors &colors = settingsStoreOf(m_state).theme();
    if (m_mainWindow) {
        const QColor background = Theme::toColor(colors.color(ThemeColorSlot::window));
        QPalette palette = m_mainWindow->palette();
        // Setting a palette sends change events and repaints, so it is set only when the color
        // really differs.
        if (palette.color(QPalette::Window) != background) {
            palette.setColor(QPalette::Window, background);
            m_mainWindow->setPalette(palette);
        }
    }
    if (AgentTerminalManager *terminals = agentTerminals()) {
        terminals->applyTheme(Theme(colors));
    }
}

void AppDelegate::applyTerminalFont()
{
    const TerminalFontSettings font = settingsStoreOf(m_state).settings().terminalFont;
    // settingsChanged is not specific to the font, so the terminals are told only when family or
    // size, or another font setting, differs from the last one seen.
    if (font == m_terminalFont) {
        return;
    }
    m_terminalFont = font;
    if (AgentTerminalManager *terminals = agentTerminals()) {
        terminals->setTerminalFont(font.family, font.size);
    }
}

void AppDelegate::observeAppearanceSettings()
{
    // The theme of now at once, then every change; the font of the launch the terminals have from
    // their making, so only changes.
    applyTheme();
    m_terminalFont = settingsStoreOf(m_state).settings().terminalFont;
    // The connections are kept because their senders are the settings store and the application,
    // which the disconnect from m_observers does not cover.
    m_connections.append(
        connect(&settingsStoreOf(m_state), &SettingsStore::themeChanged, this, &AppDelegate::applyTheme));
    m_connections.append(
        connect(&settingsStoreOf(m_state), &SettingsStore::settingsChanged, this, &AppDelegate::applyTerminalFont));
    m_connections.append(
        connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            // Other states, such as hidden or suspended, count neither as activation nor as
            // resigning.
            if (state == Qt::ApplicationActive) {
                didBecomeActive();
            } else if (state == Qt::ApplicationInactive) {
                didResignActive();
            }
        }));
}

// ---- The machine's state

void AppDelegate::pauseFor(bool &flag)
{
    if (!flag) {
        // The first reason to pause closes the open interval; later ones find none open.
        const bool open = !m_systemSleeping && !m_sessionLocked && !m_screenLocked;
        // Set only after open is worked out: flag refers to one of the three members read there,
        // and setting it first would make open false each time.
        flag = true;
        if (open) {
            m_options.usage->pauseActivityIntervals(QDateTime::currentDateTimeUtc());
        }
    }
}

void AppDelegate::resumeFor(bool &flag)
{
    // Example: the screen locks, then the system sleeps. Waking clears only the sleep flag and the
    // interval stays closed; unlocking clears the last flag and reopens it. An end event whose
    // flag is not set does nothing.
    if (flag) {
        flag = false;
        // An interval reopens only once no reason to pause remains.
        if (!m_systemSleeping && !m_sessionLocked && !m_screenLocked) {
            m_options.usage->resumeActivityIntervals(QDateTime::currentDateTimeUtc());
        }
    }
}

void AppDelegate::observeSystemEvents()
{
    m_crashContextTimer = new QTimer(this);
    // The context is refreshed every 30 seconds. A coarse timer may fire some 5% early or late,
    // which lets the system group wake-ups.
    m_crashContextTimer->setInterval(30000);
    m_crashContextTimer->setTimerType(Qt::CoarseTimer);
    connect(m_crashContextTimer, &QTimer::timeout, this, [this] {
        if (m_options.refreshCrashContext) {
            m_options.refreshCrashContext();
        }
    });
    m_crashContextTimer->start();

    SystemEventObservers *o = m_observers;
    connect(o, &SystemEventObservers::willSleep, this, [this] {
        pauseFor(m_systemSleeping);
        breadcrumb(QStringLiteral("System will sleep"));
    });
    // The date may have changed during the sleep, so the two reports sent for dayChanged are sent
    // here as well, after the interval has had its chance to reopen.
    connect(o, &SystemEventObservers::didWake, this, [this] {
        resumeFor(m_systemSleeping);
        breadcrumb(QStringLiteral("System woke"));
        const QDateTime now = QDateTime::currentDateTimeUtc();
        m_options.usage->reportDailyUsage(now);
        m_options.usage->reportStateSnapshot(now);
    });
    connect(o, &SystemEventObservers::dayChanged, this, [this] {
        const QDateTime now = QDateTime::currentDateTimeUtc();
        m_options.usage->reportDailyUsage(now);
        m_options.usage->reportStateSnapshot(now);
    });
    connect(o, &SystemEventObservers::sessionResignedActive, this, [this] {
        pauseFor(m_sessionLocked);
        breadcrumb(QStringLiteral("User session became inactive"));
    });
    connect(o, &SystemEventObservers::sessionBecameActive, this, [this] {
        breadcrumb(QStringLiteral("User session became active"));
        resumeFor(m_sessionLocked);
    });
    // Locking the screen has its own flag, apart from the inactive session, so the two can overlap
    // and end in either order.
    connect(o, &SystemEventObservers::screenLocked, this, [this] {
        pauseFor(m_screenLocked);
        breadcrumb(QStringLiteral("Screen locked"));
    });
    connect(o, &SystemEventObservers::screenUnlocked, this, [this] {
        resumeFor(m_screenLocked);
        breadcrumb(QStringLiteral("Screen unlocked"));
    });
    // Started last, so no event arrives before its handler is connected.
    o->start();
}

// Runs on quit and again from the destructor. It cuts the observers' signals to this object first,
// then the stored appearance and activation connections.
void AppDelegate::removeSystemObservers()
{
    if (m_observers != nullptr) {
        m_observers->stop();
        disconnect(m_observers, nullptr, this, nullptr);
    }
    for (const QMetaObject::Connection &connection : std::as_const(m_connections)) {
        disconnect(connection);
    }
    m_connections.clear();
}

// ---- Link notices

ConfirmationRequest AppDelegate::linkNoticeRequest(const Gossamvex::TerminalLinkNotice &notice)
{
    using Kind = Gossamvex::TerminalLinkNotice::Kind;
    ConfirmationRequest request;
    request.selectableMessage = true;
    // A blocked link gets a single button at index 0. confirmOpenLink takes only index 1 as
    // consent, so this notice cannot open the link.
    if (notice.kind == Kind::blocked) {
        request.title = QStringLiteral("Bramblet didn't open this link");
        request.message = notice.target + QStringLiteral("\n\n") + notice.reason;
        request.buttons = {ConfirmationButton{QStringLiteral("OK"), ConfirmationButton::Role::normal, {}}};
        return request;
    }
    request.title = QStringLiteral("Open this link?");
    const QString who = notice.application
        ? *notice.application + QStringLiteral(" opens this link.")
        : QStringLiteral("No app on this computer is set to open this kind of link.");
    request.message = notice.target + QStringLiteral("\n\n") + who +
        QStringLiteral(" Open the link only if you trust where it came from.");
    // Open Link sits at index 1 here, unlike the quit questions, where going ahead is index 0.
    // confirmOpenLink compares with 1.
    request.buttons = {ConfirmationButton{QStringLiteral("Cancel"), ConfirmationButton::Role::cancel, {}},
                       ConfirmationButton{QStringLiteral("Open Link"), ConfirmationButton::Role::destructive, {}}};
    return request;
}

// Reports the answer through completion. With a window to attach to, the question is a sheet and
// this method returns before the answer; without one, a modal panel blocks until it is given.
void AppDelegate::confirmOpenLink(const Gossamvex::TerminalLinkNotice &notice, std::function<void(bool)> completion)
{
    const ConfirmationRequest request = linkNoticeRequest(notice);
    const Theme &theme =
        Gossamvex::TerminalLinkNotice::theme() ? *Gossamvex::TerminalLinkNotice::theme() : Theme::fallback();
    // The notice's own window is preferred, then the active window, then the first visible main
    // window.
    QWidget *parent = notice.window;
    if (parent == nullptr) {
        parent = QApplication::activeWindow();
    }
    if (parent == nullptr) {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (qobject_cast<QMainWindow *>(widget) && widget->isVisible()) {
                parent = widget;
                break;
            }
        }
    }
    // Shared because the sheet's callback still needs it after this method has returned. An empty
    // completion is allowed, hence the check before each call.
    auto done = std::make_shared<std::function<void(bool)>>(std::move(completion));
    if (parent != nullptr) {
        auto *panel = new ConfirmationPanel(request, theme);
        // A sheet closed without a choice gives an empty index, which is not equal to 1 and so
        // counts as a refusal.
        panel->beginSheet(parent, [done](std::optional<int> index, bool) {
            if (*done) {
                (*done)(index == 1);
            }
        });
        return;
    }
    const ConfirmationPanel::Result result = ConfirmationPanel::runModal(request, theme);
    if (*done) {
        (*done)(result.chosenIndex == 1);
    }
}

} // namespace bramblet
