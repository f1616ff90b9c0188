// Launch to the first window: in the process (the splash until the load completes, then the
// content slot), and the real program (the window shows before the load completes, SIGTERM runs
// the ordinary quit, and a second launch asks the first to raise its window and leaves).

#include "PrivateBus.h"
#include "shell/AboutView.h"
#include "shell/AuxiliaryWindows.h"
#include "shell/BrambletApp.h"
#include "shell/MainMenus.h"
#include "shell/MainWindow.h"
#include "shell/StartupSplashView.h"
#include "shell/WorkspaceContentView.h"
#include "shell/window/MainWindowContentArea.h"
#include "shell/window/MainWindowView.h"
#include "state/StartupValues.h"
#include "state/StateHarness.h"
#include "state/WorkspaceStore.h"
#include "support/TestSupport.h"
#include "terminal/view/TerminalLinkNotice.h"

#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QScreen>
#include <QTcpServer>

#include <gtest/gtest.h>

using namespace bramblet;
using namespace bramblet::test;

namespace {

// Runs the application object inside the test process, with its profile root and settings under a
// temporary folder. The splash checks come before the test first waits, so they see the state that
// start() left. waitUntil then lets the load go on, and the later checks use the finished window.
TEST(Launch, TheSplashShowsUntilTheLoadCompletesThenTheWindowsContent)
{
    // Declared first so that it is destroyed last: the settings object and the app, which use
    // paths inside this folder, are gone before it.
    TempDir dir;
    QSettings defaults(dir.filePath(QStringLiteral("defaults.ini")), QSettings::IniFormat);
    BrambletApp::Options options;
    options.state.configuration.profileRoot = dir.filePath(QStringLiteral("root"));
    options.state.configuration.userDefaults = &defaults;
    // Whatever is handed to this sink is dropped.
    options.state.configuration.commitSink = [](const QString &) {};
    options.state.userDefaults = &defaults;
    options.state.shellPath = QStringLiteral("/bin/sh");
    options.delegate.testRun = false;
    // No connection is registered under the name "none", so Qt gives back a disconnected
    // QDBusConnection. The observers then see neither the login bus nor the session bus of the
    // desktop the test runs on.
    options.delegate.observers.loginBus = QDBusConnection(QStringLiteral("none"));
    options.delegate.observers.sessionBus = QDBusConnection(QStringLiteral("none"));
    // A do-nothing exit keeps a quit that goes through this hook from ending the test process.
    options.delegate.exitApplication = [] {};
    // Raising an already running instance needs two processes;
    // ASecondLaunchRaisesTheFirstAndLeaves covers that with the real program on a private bus.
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
    // Connect before the first wait, or early flag changes would be missed and seen.first() would
    // be a later text. Qt calls directly connected slots in the order they were connected, so
    // slots connected to this signal during start() have already run when this lambda reads the
    // window.
    QObject::connect(&app.state().workspaceStore(), &WorkspaceStore::loadFlagsChanged, &window, [&] {
        seen.append(window.showsContent() ? QStringLiteral("content")
                                          : (window.splash() ? window.splash()->status() : QStringLiteral("?")));
        // Checked at each change, not just at the end: content must not appear before the initial
        // load is complete, and the splash must not linger after it.
        EXPECT_EQ(window.showsContent(), app.state().hasCompletedInitialLoad());
    });
    ASSERT_TRUE(waitUntil([&] { return window.showsContent(); }));
    EXPECT_TRUE(app.state().hasCompletedInitialLoad());
    ASSERT_FALSE(seen.isEmpty());
    // The starting text was read before any flag changed, so the first recorded entry is already
    // the restoring text. Only the first and last entries are fixed; the load may report other
    // steps between them.
    EXPECT_EQ(seen.first(), QStringLiteral("Restoring your workspace..."));
    EXPECT_EQ(seen.last(), QStringLiteral("content"));
    EXPECT_EQ(window.splash(), nullptr);
    ASSERT_NE(window.content(), nullptr);
    // The main window's view: the selected view's panes, or the content chosen for no view.
    auto *main = qobject_cast<MainWindowView *>(window.content());
    // qobject_cast gives null when the content is another kind of widget, so this has to stop the
    // test before main is dereferenced.
    ASSERT_NE(main, nullptr);
    // A fresh profile starts with the first-run welcome; otherwise the selected view's panes.
    if (app.state().settings().guide.firstLaunch == GuideSettings::FirstLaunchStage::welcome) {
        EXPECT_EQ(main->contentArea()->kind(), MainWindowContentArea::Kind::welcome);
    } else {
        // Comparing the two booleans checks both directions: a selected view must be shown as a
        // layout, and a layout must not be shown when no view is selected.
        const bool showsView = main->contentArea()->kind() == MainWindowContentArea::Kind::layout;
        EXPECT_EQ(showsView, app.state().selectedLayout().has_value());
    }
    ASSERT_NE(app.menus(), nullptr);
    EXPECT_EQ(window.menuBar(), app.menus()->menuBar());

    // Another view given to the window replaces it.
    auto *view = new QWidget;
    view->setObjectName(QStringLiteral("mainView"));
    // main is not used after this call, so the test relies on nothing about what becomes of the
    // view that was replaced.
    window.setContent(view);
    EXPECT_EQ(window.content(), view);

    // One "Process Manager" however often it is asked for.
    ProcessManagerWindow &first = app.openProcessManager();
    ProcessManagerWindow &second = app.openProcessManager();
    // Compares addresses, so a second window that merely looks the same would fail.
    EXPECT_EQ(&first, &second);
    EXPECT_EQ(first.windowTitle(), QStringLiteral("Process Manager"));
    EXPECT_EQ(first.objectName(), QStringLiteral("process-manager-window"));
    EXPECT_EQ(first.size(), QSize(1320, 760));
    EXPECT_EQ(app.openSettings().windowTitle(), QStringLiteral("Settings"));
    // Both open in front of the main window, not in a corner of the screen.
    for (QWidget *opened : {static_cast<QWidget *>(&first), static_cast<QWidget *>(&app.openSettings())}) {
        // Containing the main window's centre is not enough for a window this large: at 1320 by
        // 760 in the corner (0, 0) it would still cover a centre at (640, 400). The second check
        // rules out that corner placement.
        EXPECT_TRUE(opened->frameGeometry().contains(window.frameGeometry().center()))
            << opened->windowTitle().toStdString();
        EXPECT_NE(opened->frameGeometry().topLeft(), window.screen()->availableGeometry().topLeft())
            << opened->windowTitle().toStdString();
    }
    // The menu's item opens that same window.
    QAction *settingsItem = app.menus()->action(QStringLiteral("Settings..."));
    ASSERT_NE(settingsItem, nullptr);
    QWidget &settingsWindow = app.openSettings();
    // The reference is used again after close(), so this window has to be hidden by closing and
    // not deleted. Asserting that it is hidden first makes sure the later visibility comes from
    // the menu item.
    settingsWindow.close();
    ASSERT_FALSE(settingsWindow.isVisible());
    settingsItem->trigger();
    EXPECT_TRUE(settingsWindow.isVisible());
    // About names the program and its version; asking again raises the same box.
    QAction *aboutItem = app.menus()->action(QStringLiteral("About Bramblet"));
    ASSERT_NE(aboutItem, nullptr);
    aboutItem->trigger();
    aboutItem->trigger();
    // findChildren searches the whole tree below the window by object name, so a second box made
    // by the second trigger would be counted here.
    const QList<QWidget *> boxes = window.findChildren<QWidget *>(QStringLiteral("about-box"));
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes.first()->isVisible());
    EXPECT_EQ(boxes.first()->windowTitle(), QStringLiteral("About Bramblet"));
    auto *name = boxes.first()->findChild<QLabel *>(QStringLiteral("aboutName"));
    auto *version = boxes.first()->findChild<QLabel *>(QStringLiteral("aboutVersion"));
    ASSERT_NE(name, nullptr);
    ASSERT_NE(version, nullptr);
    EXPECT_EQ(name->text(), QStringLiteral("Bramblet"));
    // The expected text comes from the same helper the view offers, so this line ties the label to
    // the version string but not to a format. The check for a leading "v" fixes that part
    // independently.
    EXPECT_EQ(version->text(), AboutView::versionText(displayVersionString()));
    EXPECT_TRUE(version->text().startsWith(u'v'));
    QStringList titles;
    for (QPushButton *button : boxes.first()->findChild<AboutView *>()->linkButtons())
        titles.append(button->text());
    // List equality covers the number and order of the buttons as well as their titles.
    EXPECT_EQ(titles,
              (QStringList{QStringLiteral("Website"), QStringLiteral("Discord"), QStringLiteral("Privacy Policy")}));
    boxes.first()->close();
    // The presenter is reached without an object and so can outlive this test's app and window.
    // Clearing it keeps a later test in this process from calling one that was set up for them.
    Gossamvex::TerminalLinkNotice::presenter() = nullptr;
}

// ---- The real program

class Program : public ::testing::Test {
protected:
    void SetUp() override
    {
        // GTEST_SKIP returns from SetUp and googletest then leaves out the test body, so no test
        // runs with the environment still unset.
        if (!bus.isUp()) {
            GTEST_SKIP() << "dbus-daemon could not be started";
        }
        // Programs started by one test share this home and bus. That is how a second launch can
        // find the first, while the user's own profile and session stay out of it.
        QProcessEnvironment env = programEnvironment(home.path(), bus);
        environment = env;
    }
    void start(QProcess &process, QStringList arguments = {})
    {
        // Environment and channel mode take effect when the process is launched, so both are set
        // before start(). Merging the channels lets readAll() return standard error along with
        // standard output.
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::MergedChannels);
        // The trace flag goes in front of the caller's arguments: {"--describe-window"} becomes
        // "--startup-trace --describe-window". The tests wait for the "[Startup]" lines, so they
        // depend on this flag.
        arguments.prepend(QStringLiteral("--startup-trace"));
        process.start(builtProgram(QStringLiteral("bramblet")), arguments);
        ASSERT_TRUE(process.waitForStarted(kProgramDeadlineMs));
    }
    // Reads the program's output until a line holds `text`.
    static bool waitForLine(QProcess &process, QByteArray &output, const QByteArray &text)
    {
        return waitUntil([&] {
            // readAll() empties the process's buffer, so the bytes are added to the caller's
            // output and not replaced. Text split over two reads is still found, and text that
            // arrived during an earlier wait matches at once. Pass the same buffer to each wait on
            // one process.
            output += process.readAll();
            return output.contains(text);
        });
    }

    // Fixture members outlive the QProcess locals of a test body. A QProcess destructor kills a
    // program that is still running, so the bus and home remain until the programs have ended.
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
    ASSERT_TRUE(first.waitForFinished(kProgramDeadlineMs));
    // On Unix, terminate() sends SIGTERM. A process killed by the signal itself would be reported
    // as CrashExit, so NormalExit with code 0 shows that the program handled it and returned.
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
    // Waits for the window only, not the load, so the second launch may arrive while the first is
    // still loading.
    ASSERT_TRUE(waitForLine(first, firstOutput, "[Startup] main_window_visible")) << firstOutput.toStdString();

    QProcess second;
    start(second);
    // Nothing terminates the second program: it has to leave by itself. Once it has finished its
    // output is complete, which gives the check for an absent window line below its meaning.
    ASSERT_TRUE(second.waitForFinished(kProgramDeadlineMs));
    const QByteArray secondOutput = second.readAll();
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_TRUE(secondOutput.contains("asked it to show its window")) << secondOutput.toStdString();
    EXPECT_FALSE(secondOutput.contains("[Startup] main_window_visible")) << "the second launch opens no window";
    EXPECT_TRUE(waitForLine(first, firstOutput, "[Bramblet] Another launch asked for the main window"))
        << firstOutput.toStdString();

    first.terminate();
    EXPECT_TRUE(first.waitForFinished(kProgramDeadlineMs));
    EXPECT_EQ(first.exitCode(), 0);
}

// The program's HTTP API as a client on this machine uses it: the token and port from the files the
// program publishes, JSON in and out.
class ApiClient {
public:
    ApiClient(quint16 port, QByteArray token)
        : m_port(port)
        , m_token(std::move(token))
    {}

    // The raw bytes are kept beside the parsed object so that a failed check can print an answer
    // that was not JSON.
    struct Answer {
        int status = 0;
        QJsonObject body;
        QByteArray raw;
    };

    // Blocks until the reply is finished, running the event loop through waitUntil. With no HTTP
    // answer, such as a refused connection or an aborted wait, the status attribute is missing and
    // toInt() gives 0, so callers see status 0. An answer that is not a JSON object leaves body
    // empty.
    Answer call(const QByteArray &verb, const QString &path, const QJsonObject &body = {})
    {
        QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path)));
        request.setRawHeader("Authorization", "Bearer " + m_token);
        QByteArray data;
        // GET carries no data. Other verbs send a JSON object even when the caller passes none:
        // call("POST", path) sends "{}".
        if (verb != "GET") {
            request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
            data = QJsonDocument(body).toJson(QJsonDocument::Compact);
        }
        QNetworkReply *reply = m_network.sendCustomRequest(request, verb, data);
        Answer answer;
        if (!waitUntil([&] { return reply->isFinished(); }, kProgramDeadlineMs)) {
            reply->abort();
        }
        answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        answer.raw = reply->readAll();
        answer.body = QJsonDocument::fromJson(answer.raw).object();
        // The caller owns a reply from QNetworkAccessManager. Everything needed has been copied
        // into answer, and the object is left for the event loop to delete.
        reply->deleteLater();
        return answer;
    }

private:
    quint16 m_port;
    QByteArray m_token;
    QNetworkAccessManager m_network;
};

// A port nothing listens on right now.
quint16 freePort()
{
    // Listening on port 0 lets the system choose a free one. The probe closes when it goes out of
    // scope, which releases the number for the program to use; 0 is returned when listening
    // failed.
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0)) {
        return 0;
    }
    return probe.serverPort();
}

// Whether any file below `folder` holds `text`.
bool folderHolds(const QString &folder, const QByteArray &text)
{
    // Compares raw bytes, so the text must be written as it stands in the file, including any
    // escaping. QDir::Files without QDir::Hidden passes over hidden files, and a file that cannot
    // be opened counts as not holding the text.
    QDirIterator files(folder, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        if (file.open(QIODevice::ReadOnly) && file.readAll().contains(text)) {
            return true;
        }
    }
    return false;
}

TEST_F(Program, ShowsTheSelectedViewOfAFixtureProfileAndQuitsCleanly)
{
    // A profile with one workspace, three services and a view of three panes, selected.
    const QUuid layoutId = QUuid::createUuid();
    {
        // This block closes before the program starts, so the seed and its settings object are
        // gone by the time the program reads the profile.
        QSettings defaults(home.filePath(QStringLiteral("seed-defaults.ini")), QSettings::IniFormat);
        ProfileSeed seed(home.filePath(QStringLiteral(".bramblet")), &defaults);
        QList<Service> services;
        // Created out of alphabetical order, so the "api, web, worker" expected from the sidebar
        // cannot simply be the order of creation.
        for (const char *name : {"web", "api", "worker"})
            services.append(makeService(QString::fromLatin1(name)));
        Workspace workspace = makeWorkspace(QStringLiteral("Orchard"), services);
        seed.manager->addWorkspace(workspace);
        Layout layout = Layout::makeNew(workspace.id);
        // Replaces the id the layout was made with, so the selection saved below refers to this
        // view.
        layout.id = layoutId;
        layout.name = QStringLiteral("Trio");
        // The root divides the area in half: web on one side, and on the other a second split
        // holding api and worker. The three panel leaves are the "3 panes" the program reports;
        // the two split nodes are not counted.
        layout.root = LayoutNode::split(
            QUuid::createUuid(), SplitAxis::horizontal, 0.5,
            LayoutNode::panel(QUuid::createUuid(), PanelContent::project(services[0].id)),
            LayoutNode::split(QUuid::createUuid(), SplitAxis::vertical, 0.5,
                              LayoutNode::panel(QUuid::createUuid(), PanelContent::project(services[1].id)),
                              LayoutNode::panel(QUuid::createUuid(), PanelContent::project(services[2].id))));
        seed.manager->addLayout(layout);
        seed.manager->saveLastSelection(workspace.id, layoutId, std::nullopt);
        seed.manager->saveSelectedIds(workspace.id, layoutId, std::nullopt);
        // A local copy is edited, so the changes reach the profile only through updateSettings().
        // Without a first-launch stage the window has no welcome to show in place of the selected
        // view.
        Configuration::Settings settings = seed.manager->configuration().settings;
        settings.guide.didCreateStartView = true;
        settings.guide.firstLaunch.reset();
        seed.manager->updateSettings(settings);
        seed.saveTransient(seed.manager->transientState());
    }
    QProcess program;
    start(program, {QStringLiteral("--describe-window")});
    QByteArray output;
    ASSERT_TRUE(waitForLine(program, output, "[Startup] initial_load_completed")) << output.toStdString();
    ASSERT_TRUE(waitForLine(program, output, "[Window] Showing view \"Trio\" with 3 panes")) << output.toStdString();
    // The real rows: the workspace tab in the title row, the view's tab, the sidebar's service rows
    // (in name order) and the three panes.
    EXPECT_TRUE(waitForLine(program, output,
                            "[Window] workspaces: Orchard | views: Trio | sidebar: api, web, worker | panes: 3"))
        << output.toStdString();
    program.terminate();
    ASSERT_TRUE(program.waitForFinished(kProgramDeadlineMs));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
}

TEST_F(Program, RunsAServiceThroughItsHttpApiAndStopsItOnQuit)
{
    const QString profile = home.filePath(QStringLiteral(".bramblet/profiles/default"));
    // The program has not run yet, so the folder is made here for the settings it is to find at
    // startup.
    ASSERT_TRUE(QDir().mkpath(profile));
    const quint16 port = freePort();
    ASSERT_NE(port, 0);
    {
        // QFile buffers its writes. Leaving this block closes the file, so the JSON is on disk
        // before the program starts.
        QFile settings(profile + QStringLiteral("/settings.json"));
        ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
        settings.write(
            QJsonDocument(QJsonObject{{QStringLiteral("mcp"),
                                       QJsonObject{{QStringLiteral("enabled"), true}, {QStringLiteral("port"), port}}}})
                .toJson());
    }

    QProcess program;
    start(program);
    QByteArray output;
    ASSERT_TRUE(waitForLine(program, output, "[Startup] initial_load_completed")) << output.toStdString();
    EXPECT_TRUE(output.contains("[Startup] main_window_visible")) << output.toStdString();

    // The published files name the port of the settings and a token.
    const QString portFile = profile + QStringLiteral("/api-port");
    // The port file is polled for, but the token file is then opened without a wait, so the
    // program must have the token in place by the time the port file exists.
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(portFile); }, kProgramDeadlineMs)) << output.toStdString();
    QFile portText(portFile);
    ASSERT_TRUE(portText.open(QIODevice::ReadOnly));
    // toUInt() gives 0 for text that is not a number, which cannot match because port was asserted
    // to be nonzero.
    EXPECT_EQ(portText.readAll().trimmed().toUInt(), port);
    QFile tokenFile(profile + QStringLiteral("/api-token"));
    ASSERT_TRUE(tokenFile.open(QIODevice::ReadOnly));
    const QByteArray token = tokenFile.readAll().trimmed();
    ASSERT_EQ(token.size(), 64);
    ApiClient api(port, token);

    EXPECT_EQ(ApiClient(port, QByteArray(64, '0')).call("GET", QStringLiteral("/workspaces")).status, 401);
    ApiClient::Answer workspace =
        api.call("POST", QStringLiteral("/workspaces"), {{QStringLiteral("name"), QStringLiteral("Orchard")}});
    ASSERT_EQ(workspace.status, 201) << workspace.raw.toStdString();
    const QString workspaceId = workspace.body.value(QStringLiteral("id")).toString();
    ASSERT_FALSE(workspaceId.isEmpty());

    // The two echoed lines give the log check something to find. exec then replaces the shell with
    // sleep, so the service stays alive for up to a minute and can be seen running before it is
    // stopped.
    const QString command = QStringLiteral("sh -c 'echo first ripe line; echo second ripe line; exec sleep 60'");
    ApiClient::Answer created = api.call("POST", QStringLiteral("/projects"),
                                         {{QStringLiteral("name"), QStringLiteral("picker")},
                                          {QStringLiteral("command"), command},
                                          {QStringLiteral("workingDirectory"), home.path()},
                                          {QStringLiteral("workspace"), workspaceId}});
    ASSERT_EQ(created.status, 201) << created.raw.toStdString();
    const QString serviceId = created.body.value(QStringLiteral("projectId")).toString();
    ASSERT_FALSE(serviceId.isEmpty());
    EXPECT_EQ(created.body.value(QStringLiteral("workspaceId")).toString(), workspaceId);

    const QString servicePath = QStringLiteral("/projects/") + serviceId;
    ApiClient::Answer started = api.call("POST", servicePath + QStringLiteral("/start"));
    ASSERT_EQ(started.status, 200) << started.raw.toStdString();
    QStringList lines;
    EXPECT_TRUE(waitUntil([&] {
        // Each poll fetches the logs anew, so the list is cleared first and, on failure, shows the
        // last answer only. The first line was echoed before the second, which is why it is
        // checked afterwards without another wait.
        lines.clear();
        const ApiClient::Answer logs = api.call("GET", servicePath + QStringLiteral("/logs"));
        for (const QJsonValue &entry : logs.body.value(QStringLiteral("logs")).toArray()) {
            lines.append(entry.toObject().value(QStringLiteral("content")).toString());
        }
        return lines.join(u'\n').contains(QStringLiteral("second ripe line"));
    })) << lines.join(u'\n').toStdString();
    EXPECT_TRUE(lines.join(u'\n').contains(QStringLiteral("first ripe line"))) << lines.join(u'\n').toStdString();
    ApiClient::Answer running = api.call("GET", servicePath);
    EXPECT_EQ(running.body.value(QStringLiteral("project")).toObject().value(QStringLiteral("state")).toString(),
              QStringLiteral("running"))
        << running.raw.toStdString();

    ApiClient::Answer stopped = api.call("POST", servicePath + QStringLiteral("/stop"));
    EXPECT_EQ(stopped.status, 200) << stopped.raw.toStdString();
    // The answer to the stop request is not taken to mean that the process has ended; the state is
    // polled until it reads "stopped".
    EXPECT_TRUE(waitUntil([&] {
        return api.call("GET", servicePath)
                   .body.value(QStringLiteral("project"))
                   .toObject()
                   .value(QStringLiteral("state"))
                   .toString() == QStringLiteral("stopped");
    }));

    // The service is kept in the profile folder, with its command.
    EXPECT_TRUE(waitUntil([&] { return folderHolds(profile, "second ripe line; exec sleep 60"); }, kProgramDeadlineMs));

    // The poll above succeeded while the program was still running, so the service was written to
    // disk without needing a quit.
    program.terminate();
    ASSERT_TRUE(program.waitForFinished(kProgramDeadlineMs));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
    // The port file goes with the server: no client is sent to a port someone else may take.
    EXPECT_FALSE(QFile::exists(portFile));
    // Looks again after the exit: quitting must not drop the service from the profile.
    EXPECT_TRUE(folderHolds(profile, "picker"));
}

} // namespace
