// The MCP set-up sheet on a real application state, with a real installer run into a temporary
// HOME and small agent programs on its PATH: each step shows its own outcome, a failed
// registration is shown as failed (never as success) with a "Try Again" that runs that step alone,
// a missing command stops the run and leaves the settings alone, and the hook lines the sheet
// hands out reach the port the program publishes, and only that, run under sh against a real socket.

#include "agent_panes/MCPInfoSheet.h"
#include "Snapshot.h"
#include "UiTestSupport.h"
#include "state/InterfaceFlagStore.h"
#include "state/StateAccess.h"
#include "state/StateHarness.h"
#include "ui/ChromeIconButton.h"
#include "ui/ModalSheet.h"
#include "ui/SymbolView.h"
#include "ui/ThemedLabel.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <gtest/gtest.h>

namespace bramblet::test {
namespace {

// An agent program whose "mcp add" fails until a file named "healed" sits beside its log.
const char *kFlakyAgent = R"~(#!/bin/sh
here="$(dirname "$0")"
echo "$*" >> "$here/flaky.log"
case "$1 $2" in
  "mcp list") exit 0 ;;
  "mcp add") [ -f "$here/healed" ] && exit 0; echo "flaky-agent: cannot write its config" >&2; exit 3 ;;
esac
exit 0
)~";

// This agent succeeds at any command and appends one line to steady.log per call, so the number of
// lines in the log is the number of times it was run.
const char *kSteadyAgent = R"~(#!/bin/sh
echo "$*" >> "$(dirname "$0")/steady.log"
exit 0
)~";

// Builds an agent whose add command carries the {mcpCommand} placeholder and whose list command is
// "mcp list", the two cases the flaky script answers separately. The id comes back in step names:
// "flaky" is seen as the step "agent-flaky", and on the manual page as the widget
// "step.agent-flaky".
HarnessDefinition harness(const QString &id, const QString &name, const QString &binary)
{
    HarnessDefinition h;
    h.id = id;
    h.name = name;
    h.binary = binary;
    HarnessDefinition::Mcp mcp;
    mcp.add = {QStringLiteral("mcp"), QStringLiteral("add"), QStringLiteral("bramblet"),
               QStringLiteral("{mcpCommand}")};
    mcp.list = QStringList{QStringLiteral("mcp"), QStringLiteral("list")};
    h.mcp = mcp;
    return h;
}

// The state, theme and temporary home one test works with, plus counters for the sheet's two
// callbacks. The harness h owns the state that the pointer refers to. A sheet built from this
// fixture must be declared after it, because its callbacks write to the counters here.
struct SheetFixture {
    StateHarness h;
    AppState *state = nullptr;
    Theme theme;
    TempDir home;
    QString bin;
    int enabled = 0;
    int dismissed = 0;

    // Loads and settles the state before any sheet exists, then fills the home. The script names
    // must match the binaries given in options(), or the agents count as not installed. The
    // .claude folder is made without a settings.json, so a test that needs certain contents there
    // writes the file itself.
    explicit SheetFixture(BuiltInTheme name = BuiltInTheme::graphite)
        : theme(builtInThemeColors(name))
    {
        state = &h.make();
        h.load();
        StateHarness::settle();
        bin = home.filePath(QStringLiteral(".local/bin"));
        program(QStringLiteral(".local/bin/flaky-agent-asettings"), kFlakyAgent);
        program(QStringLiteral(".local/bin/steady-agent-asettings"), kSteadyAgent);
        program(QStringLiteral("shipped/bramblet-mcp"), "#!/bin/sh\nexit 0\n");
        QDir().mkpath(home.filePath(QStringLiteral(".claude")));
    }

    // Adds the owner's execute bit to whatever permissions the written file already has; without
    // it the script could not be started as a program.
    void program(const QString &relative, const QByteArray &body)
    {
        const QString path = home.write(relative, body);
        QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::ExeOwner);
    }

    // With shipsCommand false the bundled binary stays unset, which is how a test gets the run to
    // fail at its first step. The returned options capture this fixture by pointer, so it has to
    // outlive each sheet that uses them.
    MCPInfoSheet::Options options(bool shipsCommand = true)
    {
        MCPInfoSheet::Options o;
        o.installer.home = home.path();
        if (shipsCommand)
            o.installer.bundledBinary = home.filePath(QStringLiteral("shipped/bramblet-mcp"));
        // Two agents have a script in the home and the third names a binary that is never written.
        // A full run therefore gives four outcomes, not five: the command, Flaky Agent, Steady
        // Agent and the hooks.
        o.installer.harnesses = [] {
            return QList<HarnessDefinition>{harness(QStringLiteral("flaky"), QStringLiteral("Flaky Agent"),
                                                    QStringLiteral("flaky-agent-asettings")),
                                            harness(QStringLiteral("steady"), QStringLiteral("Steady Agent"),
                                                    QStringLiteral("steady-agent-asettings")),
                                            harness(QStringLiteral("absent"), QStringLiteral("Absent Agent"),
                                                    QStringLiteral("absent-agent-asettings-nowhere"))};
        };
        o.installer.commandTimeoutSeconds = 10;
        o.claudeSettingsPath = home.filePath(QStringLiteral(".claude/settings.json"));
        o.onEnable = [this] { ++enabled; };
        o.onDismiss = [this] { ++dismissed; };
        return o;
    }

    // Changes only the port: it copies the current settings, edits the copy and hands the whole of
    // it back to the state.
    void setPort(quint16 port)
    {
        Configuration::Settings settings = state->settings();
        settings.mcp.port = port;
        state->updateSettings(settings);
    }

    // Counts newlines in a log beside the agent scripts. Each script echoes its arguments once per
    // call, so two calls such as "mcp list" and "mcp add ..." count as 2. Tests compare counts
    // taken before and after a retry instead of expecting a fixed number.
    int lines(const QString &log) const { return int(home.read(QStringLiteral(".local/bin/") + log).count('\n')); }
};

// Call this after the run has been started: a sheet that is not installing passes at once. On a
// timeout the assertion leaves only this helper, so the calling test carries on and its own checks
// fail as well.
void runToEnd(MCPInfoSheet &sheet)
{
    ASSERT_TRUE(waitUntil([&] { return !sheet.isInstalling(); }, kProgramDeadlineMs));
}

// Searches by object name at the time of the call and gives nullptr when the current page has no
// such button. Tests rely on that to show that a button is absent, and they look a button up again
// after a run instead of keeping the pointer.
QPushButton *button(MCPInfoSheet &sheet, const char *name)
{
    return sheet.sheet()->findChild<QPushButton *>(QString::fromLatin1(name));
}

QWidget *outcomeRow(MCPInfoSheet &sheet, const QString &step)
{
    return sheet.sheet()->findChild<QWidget *>(QStringLiteral("outcome.") + step);
}

// Goes through a run in which one of four steps fails, first in the sheet's data and then in its
// widgets, and then mends the agent and retries that step. The healed file is missing at first, so
// "mcp add" exits with 3 and its stderr text has to turn up in the outcome's message.
TEST(MCPInfoSheetSetUp, AFailedRegistrationShowsAsFailedAndTryAgainRunsOnlyThatStep)
{
    SheetFixture f;
    MCPInfoSheet sheet(*f.state, f.theme, f.options());
    sheet.show();
    QTest::mouseClick(button(sheet, "setUp"), Qt::LeftButton);
    // The run has to be under way as soon as the click returns; otherwise runToEnd would find
    // nothing to wait for.
    EXPECT_TRUE(sheet.isInstalling());
    runToEnd(sheet);

    using O = MCPInfoSheet::Outcome;
    const QList<O> outcomes = sheet.outcomes();
    // Asserted, not just expected, because the lines below index up to outcomes[3].
    ASSERT_EQ(outcomes.size(), 4) << "binary, two installed agents, hooks";
    EXPECT_EQ(outcomes[0].step, QStringLiteral("binary"));
    EXPECT_TRUE(outcomes[0].ok);
    EXPECT_EQ(outcomes[1].step, QStringLiteral("agent-flaky"));
    EXPECT_FALSE(outcomes[1].ok);
    EXPECT_TRUE(outcomes[1].message.contains(QStringLiteral("cannot write its config")))
        << outcomes[1].message.toStdString();
    // Compares the whole outcome: step, title, result and message. The extra parentheses keep the
    // macro from splitting the braced list at its commas.
    EXPECT_EQ(outcomes[2],
              (O{QStringLiteral("agent-steady"), QStringLiteral("Add the server to Steady Agent"), true,
                 QStringLiteral("Registered with Steady Agent")}));
    EXPECT_EQ(outcomes[3].step, QStringLiteral("hooks"));
    EXPECT_TRUE(outcomes[3].ok);
    EXPECT_TRUE(QFile::exists(f.home.filePath(QStringLiteral(".bramblet/bin/bramblet-mcp"))));

    // What the user sees: the failure marked as one, with its reason and its own button.
    QWidget *flaky = outcomeRow(sheet, QStringLiteral("agent-flaky"));
    ASSERT_TRUE(flaky);
    EXPECT_TRUE(flaky->findChild<SymbolView *>(QStringLiteral("failed")));
    EXPECT_FALSE(flaky->findChild<SymbolView *>(QStringLiteral("succeeded")));
    EXPECT_TRUE(
        flaky->findChild<ThemedLabel *>(QStringLiteral("message"))->text().contains(QStringLiteral("cannot write")));
    for (const char *ok : {"binary", "agent-steady", "hooks"}) {
        QWidget *row = outcomeRow(sheet, QString::fromLatin1(ok));
        ASSERT_TRUE(row) << ok;
        EXPECT_TRUE(row->findChild<SymbolView *>(QStringLiteral("succeeded"))) << ok;
        EXPECT_FALSE(row->findChild<QPushButton *>(QStringLiteral("retry"))) << ok;
    }
    EXPECT_EQ(button(sheet, "setUp")->text(), QStringLiteral("Try Again"));
    EXPECT_EQ(f.enabled, 0) << "a failed step is not a finished set-up";
    EXPECT_TRUE(f.state->settings().mcp.enabled) << "the server itself works once the command is in place";

    // Taken after the first run, so that the retry can be shown to add no line to the steady
    // agent's log and to leave the hooks file byte for byte the same.
    const int steadyRuns = f.lines(QStringLiteral("steady.log"));
    const QByteArray hooksBefore = f.home.read(QStringLiteral(".claude/settings.json"));
    // The script tests only that this file exists, so empty contents are enough to make the next
    // "mcp add" exit with 0.
    f.home.write(QStringLiteral(".local/bin/healed"), "");
    // The row found before the retry is used for this last click only; afterwards the row is
    // looked up again by name, since the outcome it shows has changed.
    QTest::mouseClick(flaky->findChild<QPushButton *>(QStringLiteral("retry")), Qt::LeftButton);
    runToEnd(sheet);
    // The retried step keeps its place in the list: the new result is still at index 1, between
    // the command and the steady agent.
    EXPECT_TRUE(sheet.outcomes()[1].ok) << sheet.outcomes()[1].message.toStdString();
    EXPECT_FALSE(sheet.hasFailedSteps());
    EXPECT_EQ(f.lines(QStringLiteral("steady.log")), steadyRuns) << "only the failed step ran again";
    EXPECT_EQ(f.home.read(QStringLiteral(".claude/settings.json")), hooksBefore);
    // The callback fires once over both runs: not after the first, which left a failed step, but
    // after the retry that cleared it.
    EXPECT_EQ(f.enabled, 1);
    EXPECT_TRUE(outcomeRow(sheet, QStringLiteral("agent-flaky"))->findChild<SymbolView *>(QStringLiteral("succeeded")));
    EXPECT_EQ(button(sheet, "setUp")->text(), QStringLiteral("Set Up"));
}

TEST(MCPInfoSheetSetUp, UnwritableHooksShowAsFailedUntilRetriedAlone)
{
    SheetFixture f;
    // Here "hooks" holds a string where an object belongs, so the hooks step cannot add its
    // entries. The healed file is written up front to make this the only step that fails.
    f.home.write(QStringLiteral(".claude/settings.json"), R"({"hooks": "not a list"})");
    f.home.write(QStringLiteral(".local/bin/healed"), "");
    MCPInfoSheet sheet(*f.state, f.theme, f.options());
    sheet.startSetUp();
    runToEnd(sheet);
    ASSERT_EQ(sheet.outcomes().last().step, QStringLiteral("hooks"));
    EXPECT_FALSE(sheet.outcomes().last().ok);
    EXPECT_EQ(f.enabled, 0);
    const int flakyRuns = f.lines(QStringLiteral("flaky.log"));

    // Replaces the contents with a valid empty object, so the same step can now succeed when
    // retried on its own.
    f.home.write(QStringLiteral(".claude/settings.json"), "{}");
    sheet.retryStep(QStringLiteral("hooks"));
    runToEnd(sheet);
    EXPECT_TRUE(sheet.outcomes().last().ok) << sheet.outcomes().last().message.toStdString();
    // An unchanged line count shows that the retry of the hooks did not call the agent again.
    EXPECT_EQ(f.lines(QStringLiteral("flaky.log")), flakyRuns);
    EXPECT_TRUE(QJsonDocument::fromJson(f.home.read(QStringLiteral(".claude/settings.json")))
                    .object()
                    .value(QStringLiteral("hooks"))
                    .isObject());
    EXPECT_EQ(f.enabled, 1);
}

// Every step can succeed while the program's API is down (its port taken by another program):
// the set-up is not finished, the sheet says why, and Try Again finishes it once the API runs.
TEST(MCPInfoSheetSetUp, AnAPIThatDidNotStartKeepsTheSheetOpenWithItsReason)
{
    SheetFixture f;
    f.home.write(QStringLiteral(".local/bin/healed"), "");
    // The error is put into the state's own flag store before the sheet is built. The checks after
    // building, after the start and after the run show that none of these clears it, so a later
    // failure can be traced to the stage that did.
    InterfaceFlagStore &flags = interfaceFlagStoreOf(*f.state);
    flags.setApiServerError(QStringLiteral("Port 9847 in use by another program"));
    MCPInfoSheet sheet(*f.state, f.theme, f.options());
    ASSERT_TRUE(flags.apiServerError());
    sheet.startSetUp();
    EXPECT_TRUE(flags.apiServerError()) << "after start";
    runToEnd(sheet);
    EXPECT_TRUE(flags.apiServerError()) << "after the run";
    // No step has failed here, yet enabled stays 0: finishing takes both successful steps and a
    // server without an error.
    EXPECT_FALSE(sheet.hasFailedSteps());
    EXPECT_EQ(f.enabled, 0) << "agents still cannot reach the program";
    EXPECT_EQ(
        sheet.installError().value_or(QString()),
        QStringLiteral("Agents can't reach Bramblet yet: Port 9847 in use by another program. Choose another port "
                       "in Settings → Advanced, then try again."));
    ASSERT_TRUE(button(sheet, "setUp"));
    EXPECT_EQ(button(sheet, "setUp")->text(), QStringLiteral("Try Again"));
    ASSERT_TRUE(sheet.sheet()->findChild<QWidget *>(QStringLiteral("installError")));

    // Clearing the flag stands for the server having come up. The next click then runs the set-up
    // again, which removes the message and calls onEnable for the first time.
    flags.setApiServerError(std::nullopt);
    button(sheet, "setUp")->click();
    runToEnd(sheet);
    EXPECT_FALSE(sheet.installError());
    EXPECT_EQ(f.enabled, 1);
}

TEST(MCPInfoSheetSetUp, AMissingCommandStopsTheRunAndLeavesTheSettings)
{
    SheetFixture f;
    // A copy of all the MCP settings, so the comparison after the run catches a change to any
    // compared field and not just to the enabled switch.
    const MCPSettings before = f.state->settings().mcp;
    MCPInfoSheet sheet(*f.state, f.theme, f.options(false));
    sheet.startSetUp();
    runToEnd(sheet);
    // A single outcome means that the run ended at the command step: neither the agents nor the
    // hooks were tried. The missing flaky.log confirms this from the agent's side.
    ASSERT_EQ(sheet.outcomes().size(), 1);
    EXPECT_FALSE(sheet.outcomes()[0].ok);
    EXPECT_EQ(sheet.installError(), QStringLiteral("MCP server binary not found in app bundle"));
    EXPECT_TRUE(sheet.sheet()->findChild<QWidget *>(QStringLiteral("installError")));
    EXPECT_EQ(f.state->settings().mcp, before);
    EXPECT_EQ(f.enabled, 0);
    EXPECT_FALSE(QFile::exists(f.home.filePath(QStringLiteral(".local/bin/flaky.log")))) << "no agent was run";

    // "Try Again" clears the message at once and runs everything again.
    QTest::mouseClick(button(sheet, "setUp"), Qt::LeftButton);
    EXPECT_FALSE(sheet.installError());
    // The second run is waited for so that it is over before the sheet and the temporary home are
    // destroyed.
    runToEnd(sheet);
}

// ---- the published port ---------------------------------------------------------------------------

QString commandOf(const QString &hooksJson, const char *event)
{
    // Follows hooks, then the event, then the first group, then that group's hooks, and takes the
    // first command. A missing level gives an empty value in Qt's JSON classes, so the result is
    // then an empty string.
    const QJsonObject hooks =
        QJsonDocument::fromJson(hooksJson.toUtf8()).object().value(QStringLiteral("hooks")).toObject();
    return hooks.value(QLatin1String(event))
        .toArray()
        .first()
        .toObject()
        .value(QStringLiteral("hooks"))
        .toArray()
        .first()
        .toObject()
        .value(QStringLiteral("command"))
        .toString();
}

TEST(MCPInfoSheetPort, HookLinesReachThePortTheSettingsPublish)
{
    SheetFixture f;
    QTcpServer server;
    // Port 0 lets the system choose a free port. It must differ from the default, or the checks
    // below could not tell a published port from a fixed one.
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    ASSERT_NE(server.serverPort(), MCPSettings::defaultPort);
    f.setPort(server.serverPort());
    MCPInfoSheet sheet(*f.state, f.theme, f.options());
    sheet.setShowsManualSteps(true);

    std::optional<MCPInstaller::SetupStep> hooks;
    for (const auto &step : sheet.steps()) {
        if (step.id == QStringLiteral("hooks"))
            hooks = step;
    }
    ASSERT_TRUE(hooks);
    const QString port = QString::number(server.serverPort());
    EXPECT_TRUE(hooks->detail.contains(QStringLiteral("localhost:") + port)) << hooks->detail.toStdString();
    // Nothing the manual page shows names the default port.
    for (const ThemedLabel *label : sheet.sheet()->findChildren<ThemedLabel *>())
        EXPECT_FALSE(label->text().contains(QStringLiteral("9847"))) << label->text().toStdString();
    const auto rows = sheet.summaryRows();
    EXPECT_EQ(rows.last().second,
              QStringLiteral("Listens on localhost:%1. Only this computer can connect to it.").arg(port));

    // Run the idle line as Claude Code would, outside any agent terminal of ours: no port in the
    // environment. Without the port file the program writes while its API runs, the line sends
    // nothing (the token never goes to a port nobody published); with it, it reaches that port.
    const auto runIdleLine = [&] {
        QProcess shell;
        // Starts from the test's own environment so that the shell finds its usual programs, then
        // drops the variables that could hand the line a port, a token file or a job. HOME points
        // at the temporary folder, where the port file is written later.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("BRAMBLET_API_PORT"));
        environment.remove(QStringLiteral("BRAMBLET_API_TOKEN_FILE"));
        environment.remove(QStringLiteral("BRAMBLET_JOB_RUN_ID"));
        environment.insert(QStringLiteral("HOME"), f.home.path());
        environment.insert(QStringLiteral("BRAMBLET_AGENT_SESSION_ID"), QStringLiteral("A1B2"));
        shell.setProcessEnvironment(environment);
        shell.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), commandOf(hooks->text, "Notification")});
        EXPECT_TRUE(shell.waitForStarted());
        shell.write(R"({"session_id": "s-1", "hook_event_name": "Notification"})");
        // Closing the channel gives the command an end of input, so a program that reads the whole
        // of stdin does not wait for more.
        shell.closeWriteChannel();
        QByteArray request;
        QTcpSocket *socket = nullptr;
        // Two things end the wait: the blank line that closes the HTTP headers, or the shell
        // exiting with no connection made. The second keeps the case where nothing is sent from
        // using up the full deadline.
        waitUntil([&] {
            if (!socket)
                socket = server.nextPendingConnection();
            if (socket)
                request += socket->readAll();
            return request.contains("\r\n\r\n") || (!socket && shell.state() == QProcess::NotRunning);
        });
        // A connection may arrive between the last poll and the shell's exit. This check without
        // waiting picks it up, so that a request sent late is not taken for none.
        if (!socket && server.waitForNewConnection(0))
            socket = server.nextPendingConnection();
        if (socket)
            request += socket->readAll();
        // The server never answers, so the client may still be waiting for a reply; the shell is
        // ended instead of being left to time out.
        shell.kill();
        shell.waitForFinished();
        return request;
    };
    EXPECT_EQ(runIdleLine(), QByteArray()) << "sent without a published port";

    // Holds just the digits of the listening port. This file is the only thing changed between the
    // two runs, so it alone accounts for the request that now arrives.
    f.home.write(QStringLiteral(".bramblet/profiles/default/api-port"), port.toUtf8());
    const QByteArray request = runIdleLine();
    EXPECT_TRUE(request.startsWith("POST /agent-idle")) << request.left(80).toStdString();
}

// ---- the shipped skills ---------------------------------------------------------------------------

TEST(MCPInfoSheetSkills, TheProgramsSheetInstallsTheShippedSkills)
{
    // This sheet comes from makeMCPInfoSheet and does not get the fixture's options. That is why
    // the installed files are looked for under QDir::homePath() and not under the fixture's home.
    SheetFixture f;
    std::unique_ptr<MCPInfoSheet> sheet(makeMCPInfoSheet(*f.state, f.theme, false, {}, {}, nullptr));
    QStringList ids;
    for (const auto &step : sheet->steps())
        ids.append(step.id);
    ASSERT_TRUE(ids.contains(QStringLiteral("skills"))) << ids.join(u',').toStdString();
    EXPECT_EQ(ids.indexOf(QStringLiteral("skills")), ids.indexOf(QStringLiteral("binary")) + 1);
    const QString help = QStringLiteral("Type /bramblet in an agent for help.");
    const auto labels = sheet->sheet()->findChildren<ThemedLabel *>();
    EXPECT_TRUE(std::any_of(labels.begin(), labels.end(),
                            [&](const ThemedLabel *label) { return label->text().contains(help); }));

    // Retrying a step works without a run before it and leaves exactly one outcome, the step's
    // own.
    sheet->retryStep(QStringLiteral("skills"));
    runToEnd(*sheet);
    ASSERT_EQ(sheet->outcomes().size(), 1);
    EXPECT_TRUE(sheet->outcomes().first().ok) << sheet->outcomes().first().message.toStdString();
    // Two folders with two skills each make four SKILL.md files that must exist.
    for (const char *folder : {".claude/skills", ".agents/skills"}) {
        for (const char *skill : {"bramblet", "persist"}) {
            const QString installed = QDir::homePath() + u'/' + QLatin1String(folder) + u'/' + QLatin1String(skill) +
                QStringLiteral("/SKILL.md");
            EXPECT_TRUE(QFileInfo::exists(installed)) << installed.toStdString();
        }
    }
}

TEST(MCPInfoSheetSkills, WithoutShippedSkillsTheSheetPromisesNoHelpCommand)
{
    SheetFixture f;
    MCPInfoSheet sheet(*f.state, f.theme, f.options());
    for (const ThemedLabel *label : sheet.sheet()->findChildren<ThemedLabel *>())
        EXPECT_FALSE(label->text().contains(QStringLiteral("/bramblet in an agent"))) << label->text().toStdString();
}

// ---- pages ----------------------------------------------------------------------------------------

TEST(MCPInfoSheetPages, SummaryNumbersTheStepsAndNamesTheInstalledAgents)
{
    SheetFixture f;
    MCPInfoSheet sheet(*f.state, f.theme, f.options());
    QStringList titles;
    for (const auto &[title, detail] : sheet.summaryRows())
        titles.append(title);
    EXPECT_EQ(
        titles,
        (QStringList{QStringLiteral("Install the bramblet command"), QStringLiteral("Add the server to your agents"),
                     QStringLiteral("Add hooks to Claude Code"), QStringLiteral("Turn on Bramblet's server")}));
    // Absent Agent is left out of the list because its binary is not found, although it was among
    // the definitions.
    EXPECT_EQ(sheet.summaryRows()[1].second,
              QStringLiteral("Runs each agent's mcp add command for bramblet: Flaky Agent, Steady Agent."));

    auto options = f.options();
    options.installer.harnesses = [] {
        return QList<HarnessDefinition>{harness(QStringLiteral("absent"), QStringLiteral("Absent Agent"),
                                                QStringLiteral("absent-agent-asettings-nowhere"))};
    };
    // The skills step does nothing when run; it is here to add a row. That row goes in after the
    // command, which makes five rows and moves the agents from index 1 to index 2.
    options.skills = MCPInfoSheet::SkillsStep{{QStringLiteral("skills"), QStringLiteral("Install the bramblet skill"),
                                               QStringLiteral("Copies it."), QStringLiteral("cp -R a b")},
                                              [] {}};
    MCPInfoSheet none(*f.state, f.theme, options);
    const auto rows = none.summaryRows();
    ASSERT_EQ(rows.size(), 5);
    EXPECT_EQ(rows[1].first, QStringLiteral("Install the bramblet skill"));
    EXPECT_EQ(rows[2].second, QStringLiteral("None of the supported agents is installed on this computer yet."));
    none.setShowsManualSteps(true);
    QWidget *absent = none.sheet()->findChild<QWidget *>(QStringLiteral("step.agent-absent"));
    ASSERT_TRUE(absent) << "the manual page lists every agent program, installed or not";
}

TEST(MCPInfoSheetPages, FromTheSettingsWindowOnlyDoneAndCopyGivesTheExactText)
{
    SheetFixture f;
    auto options = f.options();
    options.startsWithManualSteps = true;
    MCPInfoSheet sheet(*f.state, f.theme, options);
    ASSERT_TRUE(sheet.showsManualSteps());
    EXPECT_TRUE(button(sheet, "done"));
    // A sheet that opens on the manual steps has no first page to return to, so only "done" is
    // offered.
    EXPECT_FALSE(button(sheet, "back"));
    EXPECT_FALSE(button(sheet, "turnOnServer"));
    QTest::mouseClick(button(sheet, "done"), Qt::LeftButton);
    EXPECT_EQ(f.dismissed, 1);

    // The sheet is a local object and onDismiss only counts, so its widgets can still be used
    // after "done" was clicked.
    auto *copyable = sheet.sheet()->findChild<QWidget *>(QStringLiteral("step.hooks"))->findChild<CopyableText *>();
    ASSERT_TRUE(copyable);
    QTest::mouseClick(copyable->copyButton(), Qt::LeftButton);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), copyable->text());
    EXPECT_EQ(copyable->copyButton()->icon(), QStringLiteral("checkmark"));
    // The checkmark is temporary: the copied state ends by itself, and the icon is then the copy
    // symbol again.
    EXPECT_TRUE(waitUntil([&] { return !copyable->isCopied(); }));
    EXPECT_EQ(copyable->copyButton()->icon(), QStringLiteral("doc.on.doc"));
}

TEST(MCPInfoSheetPages, TurnOnServerHandsTheSetUpToTheUser)
{
    SheetFixture f;
    MCPInfoSheet sheet(*f.state, f.theme, f.options());
    QTest::mouseClick(button(sheet, "doItMyself"), Qt::LeftButton);
    ASSERT_TRUE(sheet.showsManualSteps());
    QTest::mouseClick(button(sheet, "turnOnServer"), Qt::LeftButton);
    // The click switches the server on, dismisses the banner and records that the program does not
    // manage the agents' set-up. It also calls onEnable, although no installer step has run.
    EXPECT_TRUE(f.state->settings().mcp.enabled);
    EXPECT_TRUE(f.state->settings().mcp.bannerDismissed);
    EXPECT_FALSE(f.state->settings().mcp.managesAgentSetup);
    EXPECT_EQ(f.enabled, 1);
    EXPECT_FALSE(QFile::exists(f.home.filePath(QStringLiteral(".bramblet/bin/bramblet-mcp")))) << "installs nothing";
}

// ---- snapshots ------------------------------------------------------------------------------------

class MCPInfoSheetSnapshots : public ::testing::TestWithParam<NamedTheme> {};

TEST_P(MCPInfoSheetSnapshots, PagesInTheirTheme)
{
    // Without a folder to save into there is nothing to draw, so the test is skipped instead of
    // failed.
    if (snapshotDirectory().isEmpty())
        GTEST_SKIP() << "BRAMBLET_SNAPSHOT_DIR is not set";
    SheetFixture f(GetParam().theme);
    const QString theme = QLatin1String(GetParam().name);
    MCPInfoSheet sheet(*f.state, f.theme, f.options());
    sheet.show();
    StateHarness::settle();
    saveSnapshot(render(&sheet), QStringLiteral("MCPInfoSheet-setUp-") + theme);
    // The healed file is not written here, so the outcomes picture shows a failed row beside
    // successful ones.
    sheet.startSetUp();
    runToEnd(sheet);
    StateHarness::settle();
    saveSnapshot(render(&sheet), QStringLiteral("MCPInfoSheet-outcomes-") + theme);
    sheet.setShowsManualSteps(true);
    StateHarness::settle();
    saveSnapshot(render(&sheet), QStringLiteral("MCPInfoSheet-manual-") + theme);
}

// Runs the test once per contrasting theme; the theme's name also ends each picture's file name,
// which keeps the pictures apart.
INSTANTIATE_TEST_SUITE_P(Themes, MCPInfoSheetSnapshots, ::testing::ValuesIn(contrastingThemes), caseName);

} // namespace
} // namespace bramblet::test
