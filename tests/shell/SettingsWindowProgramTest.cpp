// The settings window in the program: Ctrl+, and the menu open it, a switch flipped on a page
// lands in the state and the profile's settings.json, and a port typed on the Advanced page moves
// the real API server once, to where curl then finds it.

#include "model/Log.h"
#include "settings/SettingsModel.h"
#include "settings/SettingsView.h"
#include "shell/AuxiliaryWindows.h"
#include "shell/BrambletApp.h"
#include "shell/MainMenus.h"
#include "shell/MainWindow.h"
#include "state/AppState.h"
#include "support/TestSupport.h"
#include "ui/SettingsNumberField.h"
#include "ui/SettingsRow.h"
#include "ui/SettingsSwitch.h"
#include "ui/ThemedLabel.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QProcess>
#include <QSettings>
#include <QTcpServer>
#include <QTest>

#include <gtest/gtest.h>

using namespace bramblet;
using namespace bramblet::test;

namespace {

QJsonObject settingsFileOf(const QString &root)
{
    QFile file(root + QStringLiteral("/profiles/default/settings.json"));
    return file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).object() : QJsonObject();
}

SettingsSwitch *programSwitchTitled(QWidget *page, const QString &title)
{
    for (SettingsRow *row : page->findChildren<SettingsRow *>()) {
        if (row->titleLabel()->text() == title) {
            return qobject_cast<SettingsSwitch *>(row->control());
        }
    }
    return nullptr;
}

quint16 unusedLocalPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// curl in its own process while this one's event loop keeps serving.
int curlStatus(quint16 port)
{
    QProcess curl;
    curl.start(QStringLiteral("curl"),
               {QStringLiteral("-s"), QStringLiteral("-m"), QStringLiteral("5"), QStringLiteral("-o"),
                QStringLiteral("/dev/null"), QStringLiteral("-w"), QStringLiteral("%{http_code}"),
                QStringLiteral("http://127.0.0.1:%1/health").arg(port)});
    waitUntil([&] { return curl.state() == QProcess::NotRunning; }, kProgramDeadlineMs);
    return curl.readAllStandardOutput().toInt();
}

} // namespace

TEST(SettingsWindowProgram, OpensFromCtrlCommaAndItsEditsReachTheProfileAndTheApiServer)
{
    TempDir dir;
    const QString root = dir.filePath(QStringLiteral("root"));
    // The server starts on the profile's port when the switch is flipped: a free one, so the test
    // runs beside a Bramblet that holds the default port.
    const quint16 firstPort = unusedLocalPort();
    ASSERT_NE(firstPort, 0);
    {
        ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/profiles/default")));
        QFile settings(root + QStringLiteral("/profiles/default/settings.json"));
        ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
        settings.write(QJsonDocument(QJsonObject{{QStringLiteral("mcp"),
                                                  QJsonObject{{QStringLiteral("enabled"), false},
                                                              {QStringLiteral("port"), firstPort}}}})
                           .toJson());
    }
    QSettings defaults(dir.filePath(QStringLiteral("defaults.ini")), QSettings::IniFormat);
    BrambletApp::Options options;
    options.state.configuration.profileRoot = root;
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
    ASSERT_TRUE(waitUntil([&] { return window.showsContent(); }, kProgramDeadlineMs));
    window.activateWindow();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    QTest::keyClick(&window, Qt::Key_Comma, Qt::ControlModifier);
    SettingsWindow *settingsWindow = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        for (QWidget *top : QApplication::topLevelWidgets()) {
            if (auto *found = qobject_cast<SettingsWindow *>(top); found && found->isVisible()) {
                settingsWindow = found;
            }
        }
        return settingsWindow != nullptr && settingsWindow->isVisible();
    }));
    EXPECT_EQ(&app.openSettings(), settingsWindow);
    SettingsView &view = settingsWindow->view();

    // A switch on the Advanced page: the state, then the file.
    view.sidebarRow(SettingsSection::advanced)->click();
    SettingsSwitch *server = programSwitchTitled(view.currentPage(), QStringLiteral("MCP API server"));
    ASSERT_NE(server, nullptr);
    LogCapture lines;
    server->click();
    EXPECT_TRUE(app.state().settings().mcp.enabled);
    EXPECT_TRUE(settingsFileOf(root).value("mcp").toObject().value("enabled").toBool());
    auto *status = view.currentPage()->findChild<ThemedLabel *>(QStringLiteral("apiServerStatus"));
    ASSERT_NE(status, nullptr);
    ASSERT_TRUE(waitUntil([&] { return status->text() == QStringLiteral("Running on localhost:%1").arg(firstPort); },
                          kProgramDeadlineMs))
        << status->text().toStdString();

    // The port, typed digit by digit, is taken once on Return.
    const quint16 port = unusedLocalPort();
    ASSERT_NE(port, 0);
    ASSERT_NE(port, firstPort);
    auto *field = view.currentPage()->findChild<SettingsNumberField *>(QStringLiteral("apiPort"));
    ASSERT_NE(field, nullptr);
    field->lineEdit()->setFocus(Qt::TabFocusReason);
    field->lineEdit()->selectAll();
    QTest::keyClick(field->lineEdit(), Qt::Key_Backspace);
    QTest::keyClicks(field->lineEdit(), QString::number(port));
    const auto starts = [&] { return lines.lines().filter(QStringLiteral("Starting on port")).size(); };
    const qsizetype startsBefore = starts();
    QTest::keyClick(field->lineEdit(), Qt::Key_Return);
    // Any HTTP answer will do: the route wants the token, and the server is what is looked for.
    ASSERT_TRUE(waitUntil([&] { return curlStatus(port) >= 200; }, kProgramDeadlineMs))
        << lines.lines().join(u'\n').toStdString();
    EXPECT_EQ(starts(), startsBefore + 1);
    EXPECT_EQ(settingsFileOf(root).value("mcp").toObject().value("port").toInt(), port);
    EXPECT_EQ(status->text(), QStringLiteral("Running on localhost:%1").arg(port));

    settingsWindow->close();
    app.state().processManager().stopAll();
}
