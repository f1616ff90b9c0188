// Keys typed into the program's own text entries, with the keyboard monitor and the menus live: the
// drawer's file editor takes Ctrl+S (it saves the file instead of the menu's start or stop of a
// service), and a task board's new-card field takes Escape (the entry is cancelled, the dashboard
// around it stays). The terminals follow the theme and the terminal font as they change.

#include "agent_terminals/AgentTerminalManager.h"
#include "agent_terminals/ManagedTerminalView.h"
#include "drawer/FileDrawerStore.h"
#include "drawer/OpenFile.h"
#include "file_views/FileEditor.h"
#include "model/AgentSession.h"
#include "model/BuiltInTheme.h"
#include "shell/BrambletApp.h"
#include "shell/MainWindow.h"
#include "state/AppState.h"
#include "state/LiveDrawer.h"
#include "state/PanelUIStore.h"
#include "state/SettingsStore.h"
#include "state/StateAccess.h"
#include "state/StateNeighbours.h"
#include "support/EventLoop.h"
#include "support/TestSupport.h"
#include "tasks/KanbanColumnView.h"
#include "ui/Theme.h"

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QSettings>
#include <QTest>
#include <QTextCursor>

#include <gtest/gtest.h>

using namespace bramblet;
using namespace bramblet::test;

namespace {

// The program with a real state in a profile of the test's own, its window shown and active.
class ProgramWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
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
        app = std::make_unique<BrambletApp>(options);
        ASSERT_TRUE(app->start());
        MainWindow &window = app->mainWindow();
        ASSERT_TRUE(waitUntil([&] { return window.showsContent(); }, kProgramDeadlineMs));
        // Past the first run's welcome, which keeps the drawer and the rows hidden.
        Configuration::Settings settings = app->state().settings();
        settings.guide.firstLaunch.reset();
        settings.guide.didCreateStartView = true;
        app->state().updateSettings(settings);
        runPostedEvents();
        window.activateWindow();
        QApplication::setActiveWindow(&window);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }
    void TearDown() override
    {
        if (app) {
            app->state().processManager().stopAll();
        }
        app.reset();
    }

    FileDrawerStore &drawer() const { return dynamic_cast<LiveDrawer &>(*neighboursOf(app->state()).drawer).store(); }

    TempDir dir;
    QSettings defaults{dir.filePath(QStringLiteral("defaults.ini")), QSettings::IniFormat};
    BrambletApp::Options options;
    std::unique_ptr<BrambletApp> app;
};

TEST_F(ProgramWindow, CtrlSInTheFileEditorSavesTheFileThere)
{
    const QString path = dir.write(QStringLiteral("notes/todo.txt"), "first line\n");
    drawer().openFile(path);
    drawer().changeVisibility(true);
    OpenFile *file = drawer().activeFile();
    ASSERT_NE(file, nullptr);
    // Only the save can write the file while the test looks.
    file->autosaveDelayMs = 600000;
    FileEditor *editor = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        for (FileEditor *candidate : app->mainWindow().findChildren<FileEditor *>()) {
            if (candidate->file() == file && candidate->isVisible())
                editor = candidate;
        }
        return editor != nullptr;
    }));
    editor->setFocus(Qt::MouseFocusReason);
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == editor; }));
    editor->moveCursor(QTextCursor::End);
    QTest::keyClicks(editor, QStringLiteral("second line"));
    ASSERT_TRUE(file->isDirty());

    QTest::keyClick(editor, Qt::Key_S, Qt::ControlModifier);
    EXPECT_FALSE(file->isDirty());
    QFile saved(path);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), QByteArray("first line\nsecond line"));
    // The editor keeps the keyboard and its text.
    EXPECT_EQ(QApplication::focusWidget(), editor);
    EXPECT_EQ(editor->toPlainText(), QStringLiteral("first line\nsecond line"));
}

TEST_F(ProgramWindow, EscapeInTheNewCardFieldCancelsTheEntryAndKeepsTheDashboard)
{
    PanelUIStore &ui = panelUIStoreOf(app->state());
    ui.openDashboard(DashboardTab::kanban);
    KanbanColumnView *column = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        const QList<KanbanColumnView *> columns = app->mainWindow().findChildren<KanbanColumnView *>();
        for (KanbanColumnView *candidate : columns) {
            if (candidate->isVisible()) {
                column = candidate;
                break;
            }
        }
        return column != nullptr;
    }));
    column->openNewCard();
    QLineEdit *field = column->newCardField();
    ASSERT_TRUE(waitUntil([&] { return field->isVisible() && QApplication::focusWidget() == field; }));
    QTest::keyClicks(field, QStringLiteral("Write the release notes"));

    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_FALSE(column->newCardForm()->isVisible());
    EXPECT_TRUE(ui.isDashboardDrawerVisible());

    // With no entry to cancel, Escape closes the dashboard as before.
    QWidget *focus = QApplication::focusWidget() != nullptr ? QApplication::focusWidget() : &app->mainWindow();
    QTest::keyClick(focus, Qt::Key_Escape);
    EXPECT_TRUE(waitUntil([&] { return !ui.isDashboardDrawerVisible(); }));
}

TEST_F(ProgramWindow, TerminalsFollowTheThemeAndTheTerminalFont)
{
    AgentTerminalManager *terminals = app->agentTerminalManager();
    ASSERT_NE(terminals, nullptr);
    const std::optional<AgentSession> started =
        app->state().startAgentSession(std::nullopt, AgentType(QStringLiteral("shell")), dir.path());
    ASSERT_TRUE(started);
    const AgentSession shell = *started;
    // Shown in a pane of its own: the terminal's view is made there.
    QWidget pane;
    pane.resize(500, 300);
    pane.show();
    const auto shown = [&](const QUuid &id) {
        terminals->attachTerminal(id, &pane, 0);
        return terminals->terminalView(id);
    };
    ManagedTerminalView *view = shown(shell.id);
    ASSERT_NE(view, nullptr);
    const auto paneOf = [&](BuiltInTheme theme) { return Theme(builtInThemeColors(theme)).pane(); };
    // The profile's theme from the start, not a dark one of the terminals' own.
    EXPECT_EQ(view->nativeBackgroundColor(), Theme(settingsStoreOf(app->state()).theme()).pane());

    struct Step {
        BuiltInTheme theme;
        double size;
    };
    for (const Step step : {Step{BuiltInTheme::paper, 16}, Step{BuiltInTheme::graphite, 12}}) {
        Configuration::Settings settings = app->state().settings();
        settings.theme = builtInThemeId(step.theme);
        settings.terminalFont.size = step.size;
        app->state().updateSettings(settings);
        runPostedEvents();
        EXPECT_EQ(view->nativeBackgroundColor(), paneOf(step.theme)) << builtInThemeId(step.theme).toStdString();
        EXPECT_EQ(view->terminalFont().pointSizeF(), step.size);
        // A terminal made now takes the same.
        const std::optional<AgentSession> later =
            app->state().startAgentSession(std::nullopt, AgentType(QStringLiteral("shell")), dir.path());
        ASSERT_TRUE(later);
        ManagedTerminalView *fresh = shown(later->id);
        ASSERT_NE(fresh, nullptr);
        EXPECT_EQ(fresh->nativeBackgroundColor(), paneOf(step.theme));
        EXPECT_EQ(fresh->terminalFont().pointSizeF(), step.size);
    }
}

} // namespace
