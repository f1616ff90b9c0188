// The agent picker and launcher offscreen over a real application state and live session store:
// the rows it lists for the registered harnesses, filtering, starting a session that lands in the
// store and in the selected view, the wait behind the MCP set-up sheet, and install commands run
// for real through the login shell. Snapshots in graphite and paper when BRAMBLET_SNAPSHOT_DIR is set.

#include "Snapshot.h"
#include "agent_panes/AgentInstallCommand.h"
#include "agent_panes/AgentPickerPopover.h"
#include "agent_panes/AgentToggleButton.h"
#include "agent_panes/MCPInfoSheet.h"
#include "agents/AgentTypeInfo.h"
#include "agents/HarnessRegistry.h"
#include "model/BuiltInTheme.h"
#include "state/LiveSessionStore.h"
#include "state/SelectionStore.h"
#include "state/StateHarness.h"
#include "ui/Theme.h"

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QFrame>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>

using namespace bramblet;
using namespace bramblet::test;

namespace {

// Stands in for real terminals: creating one only records the session, so a test can count how
// often the launcher asked for a terminal without any process starting. Destroy and focus requests
// are ignored.
struct AgentLauncherTerminals : AgentTerminalPort {
    QList<AgentSession> created;
    void createTerminal(const AgentSession &session) override { created.append(session); }
    void destroyTerminal(const QUuid &) override {}
    void requestFocusWhenShown(const QUuid &) override {}
};

// Every text the labels of a widget show, in order.
QStringList labelTexts(const QWidget *widget)
{
    QStringList texts;
    // findChildren() descends through nested widgets and takes hidden labels too, so an exact
    // comparison with the returned list also fails when a row gains an extra label at any depth.
    for (const QLabel *label : widget->findChildren<QLabel *>())
        texts << label->text();
    return texts;
}

// Fixture with one workspace holding one selected service, and four harness files that cover the
// ways a row can appear. Tests share the state, the live store and the registry through its
// members, and a test that writes another harness file must call registry->load() again before
// using it.
class AgentLauncherPicker : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Install commands run through the user's shell, so a fixed one keeps the results
        // independent of whoever runs the tests. The variable holds for the whole process and is
        // not put back in TearDown().
        qputenv("SHELL", "/bin/sh");
        // The shell entry has no binary to look up and is still expected to be available. Its
        // sortOrder of 100 puts it last although it is written first.
        writeHarness(QStringLiteral("shell"), R"({"id":"shell","name":"Terminal","binary":"","sortOrder":100})");
        // The binary is sh, which a system able to run these tests has, so this row can start
        // without installing anything.
        writeHarness(QStringLiteral("present"),
                     R"({"id":"present","name":"Present Agent","binary":"sh","sortOrder":1,"color":"#D97757"})");
        // No such binary exists, but there is an install command, so the row offers to install it.
        // The two raw strings join into one JSON object.
        writeHarness(QStringLiteral("missing"),
                     R"({"id":"missing","name":"Missing Agent","binary":"alaunch-missing-agent","sortOrder":2,)"
                     R"("install":"exit 0"})");
        // Neither a binary that can be found nor an install command: the row can only say that the
        // agent is not available.
        writeHarness(QStringLiteral("absent"),
                     R"({"id":"absent","name":"Absent Agent","binary":"alaunch-absent-agent","sortOrder":3})");
        registry = std::make_unique<HarnessRegistry>(HarnessRegistry::Folders{QString(), harnessDir.path()});
        registry->load();

        {
            // The settings are written through the seed first, and the enclosing block ends the
            // seed's life before h.make() builds the application state below.
            auto seed = h.seed();
            Configuration::Settings settings = seed->manager->configuration().settings;
            settings.guide.didCreateStartView = true;
            seed->manager->updateSettings(settings);
        }
        LiveSessionStore::Options options;
        options.claudeProjectsFolder = h.dir.filePath(QStringLiteral("claude-projects"));
        live = std::make_shared<LiveSessionStore>(options);
        // The session store and the terminal port have to be in the harness before h.make() is
        // called. The fixture keeps its own shared pointers to both, so tests can look into them
        // directly.
        h.sessions = live;
        h.terminals = terminals;
        state = &h.make();
        h.load();
        StateHarness::settle();

        service = makeService(QStringLiteral("api"));
        service.workingDirectory = h.dir.filePath(QStringLiteral("api"));
        // The folder is really created, because sessions are started with it as their working
        // directory and the tests compare the two paths.
        QDir().mkpath(service.workingDirectory);
        Workspace workspace = makeWorkspace(QStringLiteral("W"), {service});
        state->addWorkspace(workspace);
        StateHarness::settle();
        // The service is selected only after the workspace has been added and that change has
        // settled, so the selection refers to a project the state already knows.
        state->selectionStore().setSelectedProjectId(service.id);
        StateHarness::settle();
    }

    // The presenter is static and outlives a test, while the lambdas installed by the tests
    // capture locals by reference. Left in place, it would let a later test call into a stack
    // frame that is gone.
    void TearDown() override { AgentLauncher::setMCPSetupPresenter(nullptr); }

    void writeHarness(const QString &file, const char *json) const
    {
        harnessDir.write(file + QStringLiteral(".json"), QByteArray(json));
    }
    // Changes a full copy of the current settings, so everything outside the two MCP values stays
    // as it was. With both false, the first agent that needs MCP has to wait for the sheet.
    void setMCP(bool enabled, bool dismissed)
    {
        Configuration::Settings settings = state->settings();
        settings.mcp.enabled = enabled;
        settings.mcp.bannerDismissed = dismissed;
        state->updateSettings(settings);
    }
    // The tests call first() on this list only after checking that it holds exactly one session,
    // so they do not depend on the order of values().
    QList<AgentSession> sessions() const { return live->store()->agentSessions().values(); }
    bool inSelectedView(const QUuid &session) const { return state->selectedLayoutAgentSessionIds().contains(session); }

    // Makes a shown button for the fixture's service. It gets the registry as a raw pointer and
    // the state by reference, so the caller must let go of it before the fixture is torn down; a
    // local in the test body does that.
    std::unique_ptr<AgentToggleButton> button(Theme &theme)
    {
        auto made = std::make_unique<AgentToggleButton>(*state, theme, service.id, 28);
        made->setRegistry(registry.get());
        made->show();
        return made;
    }

    TempDir harnessDir;
    std::unique_ptr<HarnessRegistry> registry;
    StateHarness h;
    std::shared_ptr<LiveSessionStore> live;
    // Created together with the fixture, so it already exists when SetUp() hands it to the
    // harness.
    std::shared_ptr<AgentLauncherTerminals> terminals = std::make_shared<AgentLauncherTerminals>();
    // Points at the object h.make() returned by reference. It is null until SetUp() has run and is
    // not deleted here.
    AppState *state = nullptr;
    Service service;
    Theme theme;
};

// The expected order follows sortOrder 1, 2, 3 and 100, not the order in which the files were
// written. An unavailable harness is still listed; only its state and its controls differ.
TEST_F(AgentLauncherPicker, ListsEveryHarnessInRegistryOrderWithWhatItCanDo)
{
    AgentPickerPopover picker(*state, theme, service.id, {}, registry.get());
    QList<QString> ids;
    for (const AgentType &type : picker.listedTypes())
        ids << type.id();
    EXPECT_EQ(ids,
              (QList<QString>{QStringLiteral("present"), QStringLiteral("missing"), QStringLiteral("absent"),
                              QStringLiteral("shell")}));
    using S = AgentPickerPopover::RowState;
    EXPECT_EQ(picker.rowState(AgentType(QStringLiteral("present"))), S::available);
    EXPECT_EQ(picker.rowState(AgentType(QStringLiteral("shell"))), S::available);
    // The missing and absent harnesses both lack their binary. The install command alone decides
    // between notInstalled and notAvailable.
    EXPECT_EQ(picker.rowState(AgentType(QStringLiteral("missing"))), S::notInstalled);
    EXPECT_EQ(picker.rowState(AgentType(QStringLiteral("absent"))), S::notAvailable);
    EXPECT_EQ(
        labelTexts(picker.rowFor(AgentType(QStringLiteral("missing")))),
        (QStringList{QStringLiteral("Missing Agent"), QStringLiteral("Not installed"), QStringLiteral("\u00b7")}));
    EXPECT_NE(picker.rowFor(AgentType(QStringLiteral("missing")))
                  ->findChild<QAbstractButton *>(QStringLiteral("agentPicker.install")),
              nullptr);
    EXPECT_EQ(labelTexts(picker.rowFor(AgentType(QStringLiteral("absent")))),
              (QStringList{QStringLiteral("Absent Agent"), QStringLiteral("Not available")}));
    // Without a command there is nothing to run, so the row must hold no button of any kind, not
    // merely lack the install one.
    EXPECT_TRUE(picker.rowFor(AgentType(QStringLiteral("absent")))->findChildren<QAbstractButton *>().isEmpty());
}

// The launch callback only notes the id here, so the test sees which agent the keyboard chose
// without going through a launcher.
TEST_F(AgentLauncherPicker, TypingFiltersAndReturnStartsTheHighlightedAgent)
{
    QList<QString> launched;
    AgentPickerPopover::Callbacks callbacks;
    callbacks.onLaunch = [&](const AgentType &type) { launched << type.id(); };
    AgentPickerPopover picker(*state, theme, service.id, callbacks, registry.get());
    picker.show();
    // The typed text matches the name Terminal regardless of case; the id, shell, does not contain
    // it. One row remains, and Return starts it with no arrow key pressed.
    QTest::keyClicks(&picker, QStringLiteral("TERM"));
    ASSERT_EQ(picker.listedTypes(), QList<AgentType>{AgentType(QStringLiteral("shell"))});
    QTest::keyClick(&picker, Qt::Key_Return);
    EXPECT_EQ(launched, QList<QString>{QStringLiteral("shell")});

    // Backspace widens the filter again; a filter matching nothing says so.
    for (int i = 0; i < 4; ++i)
        QTest::keyClick(&picker, Qt::Key_Backspace);
    // Four Backspaces remove the four letters of TERM, which leaves an empty filter and all four
    // harnesses.
    EXPECT_EQ(picker.listedTypes().size(), 4);
    QTest::keyClicks(&picker, QStringLiteral("zzz"));
    EXPECT_TRUE(picker.listedTypes().isEmpty());
    EXPECT_TRUE(labelTexts(&picker).contains(QStringLiteral("No matching agents")));

    // Arrows skip rows that cannot start.
    picker.setFilter(QString());
    // Only present and shell can start, and missing and absent lie between them. Two presses must
    // therefore end on shell, the last row, and never rest on the two in the middle.
    QTest::keyClick(&picker, Qt::Key_Down);
    QTest::keyClick(&picker, Qt::Key_Down);
    EXPECT_EQ(picker.highlighted(), AgentType(QStringLiteral("shell")));
}

// Follows one pick from the button through the popup to the store, the terminal port and the
// selected view. MCP is switched on first, so no set-up sheet comes between the click and the
// launch.
TEST_F(AgentLauncherPicker, PickStartsASessionInTheServiceFolderAndShowsItInTheView)
{
    setMCP(true, false);
    auto toggle = button(theme);
    QTest::mouseClick(toggle.get(), Qt::LeftButton);
    ASSERT_TRUE(toggle->isPickerOpen());
    EXPECT_TRUE(toggle->isOn());
    QWidget *row = toggle->picker()->rowFor(AgentType(QStringLiteral("present")));
    ASSERT_NE(row, nullptr);
    QTest::mouseClick(row, Qt::LeftButton);

    // The session is in the store as soon as the click returns. Its place in the view is checked
    // only after settling, and the popup's closing is waited for.
    ASSERT_EQ(sessions().size(), 1);
    const AgentSession session = sessions().first();
    EXPECT_EQ(session.agentType, AgentType(QStringLiteral("present")));
    EXPECT_EQ(session.projectId, service.id);
    EXPECT_EQ(session.workingDirectory, service.workingDirectory);
    EXPECT_EQ(terminals->created.size(), 1);
    StateHarness::settle();
    EXPECT_TRUE(inSelectedView(session.id));
    ASSERT_TRUE(waitUntil([&] { return !toggle->isPickerOpen(); }));
    EXPECT_FALSE(toggle->isOn());
}

// A fresh random id matches no loaded service, so there is no service folder to use and the
// launcher falls back to the home folder. Either spelling of it is accepted, the tilde or the
// expanded path.
TEST_F(AgentLauncherPicker, AServiceNoLongerLoadedStartsItsAgentAtHome)
{
    AgentLauncher launcher(*state, QUuid::createUuid());
    launcher.launch(AgentType(QStringLiteral("shell")));
    ASSERT_EQ(sessions().size(), 1);
    const QString folder = sessions().first().workingDirectory;
    EXPECT_TRUE(folder == QStringLiteral("~") || folder == QDir::homePath()) << folder.toStdString();
}

// The session count tells the story: 1 after the shell, still 1 while the agent waits for the
// sheet, 2 once Not now is answered, and 3 after the next pick.
TEST_F(AgentLauncherPicker, FirstAgentWaitsForTheMCPSheetAndNotNowRemembersTheChoice)
{
    setMCP(false, false);
    int sheets = 0;
    std::function<void()> notNow;
    // The replacement presenter shows nothing. It counts the call and keeps the dismiss callback,
    // so the test decides when the user answers; the enable callback is dropped because this test
    // never uses it.
    AgentLauncher::setMCPSetupPresenter([&](QWidget *, std::function<void()>, std::function<void()> onDismiss) {
        ++sheets;
        notNow = std::move(onDismiss);
    });
    auto toggle = button(theme);

    // The shell needs no MCP server: it starts at once.
    toggle->openPicker();
    QTest::mouseClick(toggle->picker()->rowFor(AgentType(QStringLiteral("shell"))), Qt::LeftButton);
    ASSERT_EQ(sessions().size(), 1);

    toggle->openPicker();
    // The popup from the previous pick may still be on its way out, so the test waits until there
    // is a picker before asking it for a row.
    ASSERT_TRUE(waitUntil([&] { return toggle->picker() != nullptr; }));
    QTest::mouseClick(toggle->picker()->rowFor(AgentType(QStringLiteral("present"))), Qt::LeftButton);
    // The choice is held as pending right after the click, with no new session. The sheet is asked
    // for later, which is why it is waited for, and by then the popup must have closed.
    EXPECT_EQ(toggle->launcher().pendingAgentType(), AgentType(QStringLiteral("present")));
    EXPECT_EQ(sessions().size(), 1);
    ASSERT_TRUE(waitUntil([&] { return sheets == 1; }));
    EXPECT_FALSE(toggle->isPickerOpen());
    // Answering starts the waiting agent within the call itself, clears the pending type and
    // stores the dismissal in the settings. That stored value lets the next pick skip the sheet.
    notNow();
    EXPECT_EQ(sessions().size(), 2);
    EXPECT_FALSE(toggle->launcher().pendingAgentType().has_value());
    EXPECT_TRUE(state->settings().mcp.bannerDismissed);

    // The next pick starts at once, without a sheet.
    toggle->openPicker();
    ASSERT_TRUE(waitUntil([&] { return toggle->picker() != nullptr; }));
    QTest::mouseClick(toggle->picker()->rowFor(AgentType(QStringLiteral("present"))), Qt::LeftButton);
    EXPECT_EQ(sessions().size(), 3);
    StateHarness::settle();
    // Since a sheet is presented with a delay, the count is compared after settling; read straight
    // after the click, it could miss a second sheet still to come.
    EXPECT_EQ(sheets, 1);
}

// A header rebuilt while its picker is open deletes the button; the popup, its child, goes first
// and turns a still whole button off.
TEST_F(AgentLauncherPicker, AButtonDeletedWithItsPickerOpenTakesThePopupAlong)
{
    auto toggle = button(theme);
    toggle->openPicker();
    ASSERT_TRUE(toggle->isPickerOpen());
    EXPECT_TRUE(toggle->isOn());
    // A QPointer turns null when its object is deleted, so it can show that the popup went with
    // the button without touching freed memory.
    QPointer<QFrame> popup = toggle->findChild<QFrame *>(QStringLiteral("agentPicker.popup"));
    ASSERT_FALSE(popup.isNull());
    toggle.reset();
    EXPECT_TRUE(popup.isNull());
    // Runs whatever the deletion left in the event queue, so a late call to the deleted button or
    // popup would show up within this test.
    StateHarness::settle();
}

// Uses a launcher without a button or picker. Calling the enable callback starts the waiting
// agent, and the dismissal setting stays false because the user did not choose Not now.
TEST_F(AgentLauncherPicker, SheetSetUpDoneStartsTheWaitingAgent)
{
    setMCP(false, false);
    std::function<void()> enabled;
    AgentLauncher::setMCPSetupPresenter(
        [&](QWidget *, std::function<void()> onEnable, std::function<void()>) { enabled = std::move(onEnable); });
    AgentLauncher launcher(*state, service.id);
    launcher.deferLaunchForMCPSetup(AgentType(QStringLiteral("present")), nullptr);
    ASSERT_TRUE(waitUntil([&] { return bool(enabled); }));
    // The sheet has been presented by now, and the agent must still not have started: only an
    // answer releases it.
    EXPECT_TRUE(sessions().isEmpty());
    enabled();
    ASSERT_EQ(sessions().size(), 1);
    EXPECT_FALSE(state->settings().mcp.bannerDismissed);
}

// How the user leaves the set-up sheet the program shows, and what it must leave behind.
struct AgentLauncherSheetCase {
    const char *name;
    // Performs the user's answer on the open dialog.
    std::function<void(QDialog &)> leave;
    // The value expected in mcp.bannerDismissed afterwards. The agent starts in both cases; only
    // this differs.
    bool remembersNotNow;
};

// Googletest finds this function by the type's namespace and prints the case name; without it, a
// failure would show the raw bytes of the struct.
void PrintTo(const AgentLauncherSheetCase &c, std::ostream *os)
{
    *os << c.name;
}

// Adds the parameter through WithParamInterface, because the fixture already derives from
// ::testing::Test and TestWithParam would bring in that base a second time.
class AgentLauncherSheet : public AgentLauncherPicker, public ::testing::WithParamInterface<AgentLauncherSheetCase> {};

// Uses the real presenter in place of a stub, so the dialog, its buttons and its closing are
// exercised together with the launcher.
TEST_P(AgentLauncherSheet, TheWaitingAgentStartsAndTheSheetGoes)
{
    const AgentLauncherSheetCase &c = GetParam();
    setMCP(false, false);
    QWidget window;
    window.resize(800, 600);
    window.show();
    AgentLauncher::setMCPSetupPresenter(makeMCPSetupPresenter(*state, theme, [&window] { return &window; }));
    AgentLauncher launcher(*state, service.id);
    launcher.deferLaunchForMCPSetup(AgentType(QStringLiteral("present")), nullptr);

    QPointer<QDialog> sheet;
    ASSERT_TRUE(waitUntil([&] {
        for (QDialog *d : window.findChildren<QDialog *>()) {
            // The dialog is recognised by the MCPInfoSheet inside it, so another dialog under the
            // window would not be mistaken for it. It must also be visible, not merely
            // constructed.
            if (d->isVisible() && d->findChild<MCPInfoSheet *>())
                sheet = d;
        }
        return !sheet.isNull();
    })) << "the set-up sheet opens over the window";
    EXPECT_TRUE(sessions().isEmpty()) << "the agent waits for the sheet";

    c.leave(*sheet);
    ASSERT_TRUE(waitUntil([&] { return sessions().size() == 1; }));
    EXPECT_EQ(sessions().first().agentType, AgentType(QStringLiteral("present")));
    // Closing may delete the dialog or only hide it, and both count as gone. The QPointer makes
    // the check valid in either case.
    EXPECT_TRUE(waitUntil([&] { return sheet.isNull() || !sheet->isVisible(); }));
    EXPECT_EQ(state->settings().mcp.bannerDismissed, c.remembersNotNow);
    // Neither way of leaving the sheet turns MCP on, although the agent starts after both.
    EXPECT_FALSE(state->settings().mcp.enabled);
    StateHarness::settle();
    // One gesture can both answer and close the dialog. The count is read again after settling, so
    // that a second report of the same answer would be caught as a second session.
    EXPECT_EQ(sessions().size(), 1) << "one answer starts one agent";
}

// The last argument turns each case name into the test's name suffix, for which googletest accepts
// only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Answers, AgentLauncherSheet,
    ::testing::Values(AgentLauncherSheetCase{"notNow",
                                             [](QDialog &d) {
                                                 QTest::mouseClick(d.findChild<QPushButton *>(QStringLiteral("notNow")),
                                                                   Qt::LeftButton);
                                             },
                                             true},
                      AgentLauncherSheetCase{"closedWithoutAnAnswer", [](QDialog &d) { d.close(); }, false}),
    [](const ::testing::TestParamInfo<AgentLauncherSheetCase> &info) { return std::string(info.param.name); });

struct AgentLauncherInstallCase {
    const char *name;
    const char *command;
    // The row state expected once the first run has ended.
    AgentPickerPopover::RowState state;
    // The exact text expected in the row. An empty optional means that no error is expected, and
    // it also skips the retry steps.
    std::optional<QString> message;
};

class AgentLauncherInstall : public AgentLauncherPicker,
                             public ::testing::WithParamInterface<AgentLauncherInstallCase> {};

// Each case gets its own harness whose binary cannot be found at first, clicks Install, waits for
// the shared installer and then compares state and message. Cases with a message go on to retry.
TEST_P(AgentLauncherInstall, RunsTheCommandThroughTheLoginShellAndShowsTheOutcome)
{
    const auto &c = GetParam();
    // The id is the case name in lower case: Succeeds gives inst-succeeds and the binary
    // alaunch-never-inst-succeeds. The name passed to ALAUNCH_PUT_PROGRAM must be in lower case
    // too, or the program is put under a name nobody looks for.
    const QString id = QStringLiteral("inst-") + QString::fromLatin1(c.name).toLower();
    const QJsonObject harness{{QStringLiteral("id"), id},
                              {QStringLiteral("name"), QStringLiteral("Installable")},
                              {QStringLiteral("binary"), QStringLiteral("alaunch-never-") + id},
                              {QStringLiteral("install"), QString::fromUtf8(c.command)}};
    harnessDir.write(id + QStringLiteral(".json"), QJsonDocument(harness).toJson());
    registry->load();
    const AgentType type(id);
    // Where a successful command puts the program; gone before and after the test.
    const QString installed = testHome() + QStringLiteral("/.local/bin/alaunch-never-") + id;
    QFile::remove(installed);
    // Runs on every way out of the test, including a failed ASSERT. The executable cache is
    // cleared along with the file, so that a later lookup does not return a program that has been
    // removed.
    const auto removeInstalled = qScopeGuard([&] {
        QFile::remove(installed);
        AgentTypeInfo::clearExecutableCache();
    });
    AgentPickerPopover picker(*state, theme, service.id, {}, registry.get());
    ASSERT_EQ(picker.rowState(type), AgentPickerPopover::RowState::notInstalled);
    QAbstractButton *installButton =
        picker.rowFor(type)->findChild<QAbstractButton *>(QStringLiteral("agentPicker.install"));
    ASSERT_NE(installButton, nullptr);
    QTest::mouseClick(installButton, Qt::LeftButton);
    // The row changes within the click, before the command has had a chance to finish.
    EXPECT_EQ(picker.rowState(type), AgentPickerPopover::RowState::installing);
    ASSERT_TRUE(waitUntil([&] { return !AgentInstallCommand::shared().isRunning(type); }, kProgramDeadlineMs));
    // The installer being idle is not enough: settling lets the picker take in the result before
    // its row is read.
    StateHarness::settle();
    EXPECT_EQ(picker.rowState(type), c.state);
    EXPECT_EQ(picker.installError(type), c.message);
    if (c.message) {
        auto *error = picker.rowFor(type)->findChild<QLabel *>(QStringLiteral("agentPicker.error"));
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(error->text(), *c.message);
        EXPECT_EQ(error->toolTip(), *c.message);
        // Retry runs it again and hides the old message meanwhile.
        QTest::mouseClick(picker.rowFor(type)->findChild<QAbstractButton *>(QStringLiteral("agentPicker.retry")),
                          Qt::LeftButton);
        EXPECT_EQ(picker.rowState(type), AgentPickerPopover::RowState::installing);
        EXPECT_FALSE(picker.installError(type).has_value());
        // The installer is shared by all tests in the process, so the retried command is waited
        // for here and does not run on into the next case.
        ASSERT_TRUE(waitUntil([&] { return !AgentInstallCommand::shared().isRunning(type); }, kProgramDeadlineMs));
        StateHarness::settle();
    }
}

// Puts the program of case `name` where the lookup finds it.
#define ALAUNCH_PUT_PROGRAM(name)                                                                                      \
    "mkdir -p \"$HOME/.local/bin\" && printf '#!/bin/sh\\n' > \"$HOME/.local/bin/alaunch-never-inst-" name             \
    "\" && chmod +x \"$HOME/.local/bin/alaunch-never-inst-" name "\""

// The failing cases fix which output is shown. With a non-zero status, the last non-blank line of
// standard error is used, trimmed, so "error: no access  " loses its trailing spaces. Text on
// standard output is left out, so FailsSilently shows only status 2. With status 0 but no program,
// both streams follow the explanation: "added 1 package" from standard output, then "done" from
// standard error.
INSTANTIATE_TEST_SUITE_P(
    Commands, AgentLauncherInstall,
    ::testing::Values(
        AgentLauncherInstallCase{"Succeeds", "echo installing; " ALAUNCH_PUT_PROGRAM("succeeds") "; exit 0",
                                 AgentPickerPopover::RowState::available, std::nullopt},
        AgentLauncherInstallCase{"FailsWithAnErrorLine",
                                 "printf 'warning: old npm\\n\\nerror: no access  \\n' >&2; exit 1",
                                 AgentPickerPopover::RowState::failed, QStringLiteral("error: no access")},
        AgentLauncherInstallCase{"FailsSilently", "echo only stdout; exit 2", AgentPickerPopover::RowState::failed,
                                 QStringLiteral("The install command exited with status 2.")},
        AgentLauncherInstallCase{
            "SeesTheLoginShell",
            "[ -n \"$PS1$HOME\" ] && command -v sh >/dev/null || exit 3; " ALAUNCH_PUT_PROGRAM("seestheloginshell"),
            AgentPickerPopover::RowState::available, std::nullopt},
        // Exit status 0 with the program nowhere to be found (npm's global folder off the PATH).
        AgentLauncherInstallCase{
            "ExitsZeroWithoutTheProgram", "echo added 1 package; echo done >&2; exit 0",
            AgentPickerPopover::RowState::failed,
            QStringLiteral("The install command finished, but alaunch-never-inst-exitszerowithouttheprogram "
                           "was not found on your PATH.\nadded 1 package\ndone")},
        // A prompt reads nothing: it fails at once instead of waiting for a terminal.
        AgentLauncherInstallCase{"AsksForInput", "printf 'Password: ' >&2; read answer || exit 4; exit 0",
                                 AgentPickerPopover::RowState::failed, QStringLiteral("Password:")}),
    caseName);

#undef ALAUNCH_PUT_PROGRAM

// A command that outlives the time-out is stopped with everything it started.
TEST_F(AgentLauncherPicker, AnInstallPastItsTimeOutIsStoppedWithItsGroup)
{
    const AgentType type(QStringLiteral("alaunch-hanging"));
    const QString pids = h.dir.filePath(QStringLiteral("pids"));
    AgentInstallCommand &install = AgentInstallCommand::shared();
    const int before = install.timeoutMs();
    // Set on the shared installer just before the start and restored right after it. The run still
    // stops after 0.7 seconds, so the limit in force when start() is called is the one that
    // counts.
    install.setTimeoutMs(700);
    std::optional<AgentInstallCommand::Result> result;
    // Context object for the connection: it is declared after result and so destroyed before it,
    // which disconnects the lambda before the variable it writes to is gone.
    QObject receiver;
    QObject::connect(&install, &AgentInstallCommand::finished, &receiver,
                     [&](const AgentType &which, const AgentInstallCommand::Result &r) {
                         // The signal serves every agent's install, so results for other types are
                         // passed over.
                         if (which == type)
                             result = r;
                     });
    // The script writes two process ids, first that of the background sleep and then its own, and
    // wait keeps the shell alive beside its child. Stopping only the shell would leave the sleep
    // running for up to 30 seconds.
    ASSERT_TRUE(install.start(
        type, QStringLiteral("echo still working; sleep 30 & echo $! > '%1'; echo $$ >> '%1'; wait").arg(pids)));
    install.setTimeoutMs(before);
    ASSERT_TRUE(waitUntil([&] { return result.has_value(); }, kProgramDeadlineMs));
    EXPECT_FALSE(result->ok);
    // The 700 ms limit is given as 0.7 seconds, followed by what the command had printed until
    // then.
    EXPECT_EQ(result->message,
              QStringLiteral("The install command was stopped after 0.7 seconds without finishing.\nstill working"));
    QFile file(pids);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> started = file.readAll().trimmed().split('\n');
    ASSERT_EQ(started.size(), 2);
    for (const QByteArray &pid : started) {
        // Signal 0 delivers nothing and only asks whether the process exists, so a non-zero return
        // means it is gone. A killed process is still found until its parent reaps it, hence the
        // wait.
        EXPECT_TRUE(waitUntil([&] { return ::kill(pid_t(pid.toInt()), 0) != 0; })) << "still running: " << pid.data();
    }
}

struct AgentLauncherMessageCase {
    const char *name;
    // Raw bytes instead of a QString, because some cases hold invalid UTF-8 or mixed line endings
    // that failureMessage() has to decode itself.
    QByteArray standardError;
    int status;
    const char *expected;
};

// Needs no fixture: failureMessage() is static and is given everything it works on.
class AgentLauncherInstallMessage : public ::testing::TestWithParam<AgentLauncherMessageCase> {};

// npm's error lines whole, else the last non-blank line, else the exit status.
TEST_P(AgentLauncherInstallMessage, KeepsTheLinesThatSayWhy)
{
    EXPECT_EQ(AgentInstallCommand::failureMessage(GetParam().standardError, GetParam().status),
              QString::fromUtf8(GetParam().expected));
}

// Carriage returns, U+2028 and U+0085 all end a line, so "10%\r50%\rdone\r" gives "done", and a
// byte that is not UTF-8 becomes U+FFFD. In NpmErrorLines, three of the seven error lines stay:
// the stack frame, the indented code line, the lone brace and the bare prefix go. The older ERR!
// prefix is handled alike and wins over later "trailing words". The prefix counts only at the
// start of a line, as NpmWordInsideALine shows.
INSTANTIATE_TEST_SUITE_P(
    Messages, AgentLauncherInstallMessage,
    ::testing::Values(AgentLauncherMessageCase{"Empty", "", 2, "The install command exited with status 2."},
                      AgentLauncherMessageCase{"OnlyBlanks", " \n\t\r\n", 7,
                                               "The install command exited with status 7."},
                      AgentLauncherMessageCase{"CarriageReturns", "10%\r50%\rdone\r", 1, "done"},
                      AgentLauncherMessageCase{"UnicodeSeparators", "first\xe2\x80\xa8second\xc2\x85  ", 1, "second"},
                      AgentLauncherMessageCase{"InvalidUtf8", "bad \xff byte\n", 1, "bad \xef\xbf\xbd byte"},
                      AgentLauncherMessageCase{
                          "NpmErrorLines",
                          "npm warn deprecated old@1\n"
                          "npm error code ECONNREFUSED\n"
                          "npm error FetchError: request to http://127.0.0.1:9/x failed, reason: connect ECONNREFUSED\n"
                          "npm error     at ClientRequest.<anonymous> (/usr/lib/index.js:130:14) {\n"
                          "npm error   code: 'ECONNREFUSED',\n"
                          "npm error }\n"
                          "npm error\n"
                          "npm error A complete log of this run can be found in: /home/u/.npm/_logs/debug-0.log\n",
                          1,
                          "npm error code ECONNREFUSED\n"
                          "npm error FetchError: request to http://127.0.0.1:9/x failed, reason: connect ECONNREFUSED\n"
                          "npm error A complete log of this run can be found in: /home/u/.npm/_logs/debug-0.log"},
                      AgentLauncherMessageCase{"OlderNpmErrLines",
                                               "npm ERR! code E404\r\nnpm ERR! 404 Not Found - GET x\r\nnpm ERR! \r\n"
                                               "trailing words\n",
                                               1, "npm ERR! code E404\nnpm ERR! 404 Not Found - GET x"},
                      AgentLauncherMessageCase{"NpmWordInsideALine", "cannot run npm error handler\n", 1,
                                               "cannot run npm error handler"}),
    caseName);

// A real npm against a registry nobody listens on: the picker shows why, whole, and copies it.
TEST_F(AgentLauncherPicker, ARealNpmInstallThatCannotReachItsRegistryShowsWhy)
{
    if (QStandardPaths::findExecutable(QStringLiteral("npm")).isEmpty())
        GTEST_SKIP() << "npm is not installed";
    quint16 port = 0;
    {
        // Listening on port 0 makes the system pick a free port. The server closes at the end of
        // the block, which leaves a port number where a connection is refused.
        QTcpServer closed;
        ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
        port = closed.serverPort();
    }
    const QString prefix = h.dir.filePath(QStringLiteral("npm-prefix"));
    // With no fetch retries, npm gives up after the first refused connection, and the prefix keeps
    // its files inside the test's temporary folder. The first arg() fills in the port, the second
    // the prefix.
    const QString command =
        QStringLiteral("npm_config_registry=http://127.0.0.1:%1/ npm_config_fetch_retries=0 npm install --prefix '%2' "
                       "--no-audit --no-fund bramblet-never-published-agent")
            .arg(port)
            .arg(prefix);
    const QJsonObject harness{{QStringLiteral("id"), QStringLiteral("npmagent")},
                              {QStringLiteral("name"), QStringLiteral("Npm Agent")},
                              {QStringLiteral("binary"), QStringLiteral("alaunch-never-npmagent")},
                              {QStringLiteral("install"), command}};
    harnessDir.write(QStringLiteral("npmagent.json"), QJsonDocument(harness).toJson());
    registry->load();
    const AgentType type(QStringLiteral("npmagent"));
    AgentPickerPopover picker(*state, theme, service.id, {}, registry.get());
    QTest::mouseClick(picker.rowFor(type)->findChild<QAbstractButton *>(QStringLiteral("agentPicker.install")),
                      Qt::LeftButton);
    // Has its own limit of 60 seconds, since a real npm has to start up and fail here.
    ASSERT_TRUE(waitUntil([&] { return !AgentInstallCommand::shared().isRunning(type); }, 60000));
    StateHarness::settle();
    ASSERT_EQ(picker.rowState(type), AgentPickerPopover::RowState::failed);
    const QString message = picker.installError(type).value_or(QString());
    const QStringList lines = message.split(QLatin1Char('\n'));
    EXPECT_TRUE(lines.contains(QStringLiteral("npm error code ECONNREFUSED"))) << message.toStdString();
    const QString address = QStringLiteral("127.0.0.1:%1").arg(port);
    // Checks both ends of the line, the request address at the start and the refused address at
    // the end, so a message cut short in the middle or at the end does not pass.
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const QString &line) {
        return line.startsWith(QStringLiteral("npm error FetchError: request to http://") + address) &&
            line.endsWith(QStringLiteral("connect ECONNREFUSED ") + address);
    })) << message.toStdString();
    EXPECT_TRUE(lines.last().endsWith(QStringLiteral(".log"))) << "the log's path whole: " << message.toStdString();
    for (const QString &line : lines)
        EXPECT_FALSE(line.contains(QStringLiteral("    at "))) << "no stack frames: " << line.toStdString();

    auto *error = picker.rowFor(type)->findChild<QLabel *>(QStringLiteral("agentPicker.error"));
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->text(), message);
    EXPECT_TRUE(error->textInteractionFlags() & Qt::TextSelectableByMouse);
    picker.show();
    StateHarness::settle();
    // heightForWidth() is the height the wrapped text needs at the label's present width. The
    // picker is shown and settled first, because the label has no real geometry before that.
    EXPECT_GE(error->height(), error->heightForWidth(error->width())) << "every line shows, none cut off";
    auto *copy = picker.rowFor(type)->findChild<QAbstractButton *>(QStringLiteral("agentPicker.copyError"));
    ASSERT_NE(copy, nullptr);
    // Emptied first, so text left from earlier cannot make the comparison succeed.
    QGuiApplication::clipboard()->clear();
    QTest::mouseClick(copy, Qt::LeftButton);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), message);
}

// The first command loops until a gate file appears, so it is certain to be running when the
// second start is tried. That start must be refused by returning false, not queued.
TEST_F(AgentLauncherPicker, OneInstallPerAgentAtATime)
{
    const AgentType type(QStringLiteral("alaunch-slow"));
    const QString gate = h.dir.filePath(QStringLiteral("gate"));
    ASSERT_TRUE(AgentInstallCommand::shared().start(
        type, QStringLiteral("while [ ! -e '%1' ]; do sleep 0.05; done").arg(gate)));
    EXPECT_FALSE(AgentInstallCommand::shared().start(type, QStringLiteral("exit 0")));
    EXPECT_TRUE(AgentInstallCommand::shared().isRunning(type));
    // Creating the file ends the loop of the first command. The wait that follows leaves the
    // shared installer idle for the next test.
    QFile(gate).open(QIODevice::WriteOnly);
    ASSERT_TRUE(waitUntil([&] { return !AgentInstallCommand::shared().isRunning(type); }, kProgramDeadlineMs));
}

// The picker in both themes, with a row hovered and every kind of unavailable row.
TEST_F(AgentLauncherPicker, Snapshots)
{
    // The backslashes are escaped for JSON inside a raw string: the two before each n become one
    // in the command, and printf turns that into a line break, which gives two npm error lines.
    harnessDir.write(
        QStringLiteral("broken.json"),
        R"({"id":"broken","name":"Broken Agent","binary":"alaunch-broken","sortOrder":4,)"
        R"("install":"printf 'npm error code ECONNREFUSED\\nnpm error FetchError: request to http://127.0.0.1:9/x )"
        R"(failed, reason: connect ECONNREFUSED 127.0.0.1:9\\n' >&2; exit 1"})");
    registry->load();
    for (const auto &[name, builtIn] :
         {std::pair{"graphite", BuiltInTheme::graphite}, std::pair{"paper", BuiltInTheme::paper}}) {
        Theme themed(builtInThemeColors(builtIn));
        AgentPickerPopover picker(*state, themed, service.id, {}, registry.get());
        picker.resize(picker.sizeHint());
        picker.show();
        // Every pass builds a new picker, which offers Install again whatever the pass before it
        // ended with, so the failure is produced afresh for each theme.
        QTest::mouseClick(picker.rowFor(AgentType(QStringLiteral("broken")))
                              ->findChild<QAbstractButton *>(QStringLiteral("agentPicker.install")),
                          Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] {
            return picker.rowState(AgentType(QStringLiteral("broken"))) == AgentPickerPopover::RowState::failed;
        }));
        StateHarness::settle();
        picker.setFilter(QString());
        QWidget *row = picker.rowFor(AgentType(QStringLiteral("present")));
        // The enter event is sent by hand, so the hover does not depend on where a real pointer
        // is.
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), row->mapToGlobal(QPointF(5, 5)));
        QApplication::sendEvent(row, &enter);
        // The error text makes its row taller than it was when the picker was first sized, so the
        // size is fitted again before rendering.
        picker.adjustSize();
        const QImage image = render(&picker);
        // The surface is the theme's popover colour and the hovered row is filled.
        EXPECT_EQ(image.pixelColor(2, 2), themed.popover()) << name;
        // A point 8 pixels in from the right edge at half height, mapped to picker coordinates,
        // where the row's fill is expected and not its text.
        const QPoint inRow = row->mapTo(&picker, QPoint(row->width() - 8, row->height() / 2));
        EXPECT_EQ(image.pixelColor(inRow), themed.hover()) << name;
        EXPECT_EQ(image.width(), AgentPickerPopover::popoverWidth) << name;
        saveSnapshot(&picker, QStringLiteral("AgentPicker-%1").arg(QLatin1String(name)));
    }
}

} // namespace
