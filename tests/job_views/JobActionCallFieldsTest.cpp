// The call settings of an action: the program check against a real login PATH and workspace
// folders, the arguments text both ways, the placeholder list, the offered servers and the saved
// server's problems as tables; then the form's choices, argument rows and environment names, and
// two server choices where the first waits for the login environment: the later one ends up saved.

#include "KitEnvironment.h"
#include "Snapshot.h"
#include "UiTestSupport.h"

#include "job_views/JobActionCallFields.h"
#include "support/EventLoop.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTimer>

#include <gtest/gtest.h>

#include <qcoro/qcorotimer.h>

using namespace bramblet;
using namespace bramblet::test;

namespace {

// The caller picks the folder, so the same helper makes a program that stands on the login PATH
// and one that stands inside a workspace folder.
QString callFieldsExecutable(TempDir &dir, const QString &relative)
{
    const QString path = dir.write(relative, QByteArray("#!/bin/sh\nexit 0\n"));
    // The new set replaces the old one, so read and write are named beside the execute bit. A
    // script also has to be readable, because /bin/sh opens it to run it.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

} // namespace

TEST(JobActionCallFieldsChecks, ProgramProblem)
{
    TempDir bin;
    const QString jq = callFieldsExecutable(bin, QStringLiteral("jq"));
    TempDir workspace;
    const QString inside = callFieldsExecutable(workspace, QStringLiteral("tool"));
    using Kind = JobActionCallFields::ProgramCheck::Kind;
    // No path with read false means the login environment is still being read; no path with read
    // true means the read ended without one. A row without a kind expects no verdict yet, and its
    // text isn't compared.
    struct Case {
        const char *name;
        QString typed;
        std::optional<QString> path;
        bool read;
        std::optional<Kind> kind;
        QString text;
    };
    const QString noLogin =
        QStringLiteral("Bramblet couldn't read your login environment. Type the program's full path.");
    // Blank text and a full path are settled while read is still false, since neither needs the
    // PATH. The name bin/jq fails although jq is in that folder, so a typed slash is not followed
    // from a PATH entry. Spaces around a full path are dropped.
    const Case cases[] = {
        {"blank", QStringLiteral("   "), std::nullopt, false, Kind::problem,
         QStringLiteral("Type the program's name or full path.")},
        {"waits for the PATH", QStringLiteral("jq"), std::nullopt, false, std::nullopt, QString()},
        {"no login environment", QStringLiteral("jq"), std::nullopt, true, Kind::problem, noLogin},
        {"found on the PATH", QStringLiteral("jq"), bin.path(), true, Kind::found, jq},
        {"not on the PATH", QStringLiteral("yq"), bin.path(), true, Kind::problem,
         QStringLiteral("No program named yq on your login PATH.")},
        {"a relative path", QStringLiteral("bin/jq"), bin.path(), true, Kind::problem,
         QStringLiteral("No program named bin/jq on your login PATH.")},
        {"absolute, before the PATH", QStringLiteral("  ") + jq + QStringLiteral(" "), std::nullopt, false, Kind::found,
         jq},
    };
    for (const Case &c : cases) {
        const std::optional<JobActionCallFields::ProgramCheck> check =
            JobActionCallFields::programProblem(c.typed, c.path, c.read, {workspace.path()});
        // An assertion rather than an expectation, so that c.kind below is read only when the row
        // has one.
        ASSERT_EQ(check.has_value(), c.kind.has_value()) << c.name;
        if (!check)
            continue;
        EXPECT_EQ(check->kind, *c.kind) << c.name;
        EXPECT_EQ(check->text, c.text) << c.name;
    }
    // This file is as runnable as jq and is also given by its full path. What differs is its
    // folder, which is in the workspace list, and that alone turns found into problem.
    const auto refused = JobActionCallFields::programProblem(inside, std::nullopt, true, {workspace.path()});
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->kind, Kind::problem) << "inside a workspace folder";
}

TEST(JobActionCallFieldsChecks, ArgumentsBothWays)
{
    struct Case {
        QString text;
        bool ok;
        QString problem;
    };
    const QString notJSON = QStringLiteral("The arguments aren't valid JSON");
    // Text of nothing but white space counts as an object, so an empty field is no mistake. An
    // array such as [1] parses but has the wrong shape and gets its own message, while a bare 3
    // gets the same message as broken JSON.
    const Case cases[] = {
        {QString(), true, {}},
        {QStringLiteral("\n\n  "), true, {}},
        {QStringLiteral("{}"), true, {}},
        {QStringLiteral("[1]"), false,
         QStringLiteral("The arguments must be a JSON object, such as {\"status\": \"ignored\"}")},
        {QStringLiteral("3"), false, notJSON},
        {QStringLiteral("{status: 1}"), false, notJSON},
        {QStringLiteral(" {\"status\": \"ignored\"} "), true, {}},
    };
    for (const Case &c : cases) {
        const auto parsed = JobActionCallFields::parseArguments(c.text);
        // The result holds either the object or the sentence to show, so which of the two it holds
        // is the verdict.
        EXPECT_EQ(std::holds_alternative<QJsonObject>(parsed), c.ok) << c.text.toStdString();
        if (!c.ok) {
            EXPECT_EQ(std::get<QString>(parsed), c.problem) << c.text.toStdString();
        }
    }
    // QJsonObject keeps its keys sorted, so z is put in first here and a still comes first in the
    // text.
    const QJsonObject arguments{{QStringLiteral("z"), QStringLiteral("a/b")}, {QStringLiteral("a"), 1}};
    const QString text = JobActionCallFields::argumentsText(arguments);
    EXPECT_LT(text.indexOf(QStringLiteral("\"a\"")), text.indexOf(QStringLiteral("\"z\"")));
    EXPECT_TRUE(text.contains(QStringLiteral("a/b"))) << "a slash stays plain";
    // What argumentsText writes has to be readable by parseArguments without loss, or opening and
    // saving an action would alter its arguments. The empty object makes the same trip below.
    EXPECT_EQ(std::get<QJsonObject>(JobActionCallFields::parseArguments(text)), arguments);
    EXPECT_EQ(std::get<QJsonObject>(JobActionCallFields::parseArguments(JobActionCallFields::argumentsText({}))),
              QJsonObject());
}

TEST(JobActionCallFieldsChecks, PlaceholdersAndServers)
{
    Job job;
    // One text field and one number field: the lists below offer count and leave title out, for
    // both kinds of action.
    job.fields = {JobFieldDeclaration{QStringLiteral("title"), JobFieldKind::text, std::nullopt},
                  JobFieldDeclaration{QStringLiteral("count"), JobFieldKind::number, std::nullopt}};
    JobAction run;
    run.kind = JobActionKind::run;
    EXPECT_EQ(JobActionCallFields::placeholderList(run, job), QStringLiteral("{url}, {path}, {text}, {fields.count}"));
    JobAction call;
    call.kind = JobActionKind::call;
    // The same job offers {text} to a run action but not to a call action.
    EXPECT_EQ(JobActionCallFields::placeholderList(call, job), QStringLiteral("{url}, {path}, {fields.count}"));

    UserMCPServers::Definitions servers;
    // The servers share one command, so name and type are all that tells them apart in the
    // options.
    const auto server = [](const char *name, std::optional<QString> type) {
        UserMCPServers::Server s;
        s.name = QString::fromLatin1(name);
        s.type = type;
        s.command = QStringLiteral("/usr/bin/node");
        return s;
    };
    servers.insert(QStringLiteral("linear"), server("linear", QStringLiteral("stdio")));
    servers.insert(QStringLiteral("events"), server("events", QStringLiteral("sse")));
    servers.insert(QStringLiteral("bare"), server("bare", std::nullopt));
    servers.insert(QStringLiteral("web"), server("web", QStringLiteral("http")));
    // The sse server is left out, while stdio, http and a server without a type are offered. The
    // saved name gone stays in the list although no definition has it, sorted in among the others,
    // and the empty entry for no choice comes first.
    EXPECT_EQ(JobActionCallFields::serverOptions(servers, QStringLiteral("gone")),
              (QStringList{QString(), QStringLiteral("bare"), QStringLiteral("gone"), QStringLiteral("linear"),
                           QStringLiteral("web")}));
    EXPECT_EQ(JobActionCallFields::serverOptions(std::nullopt, QString()), QStringList{QString()});

    JobMCPCall saved;
    saved.server = QStringLiteral("gone");
    saved.serverSettings = JobMCPServer{QStringLiteral("gone"), QStringLiteral("/usr/bin/node"), {}, {}, std::nullopt};
    // A missing server is a problem only once the definitions are known. With no definitions, or
    // with no server name in the saved call, there is nothing to report, even though the saved
    // settings are still filled in.
    EXPECT_EQ(JobActionCallFields::savedServerProblem(servers, saved), QStringLiteral("gone isn't configured"));
    EXPECT_FALSE(JobActionCallFields::savedServerProblem(std::nullopt, saved));
    saved.server.clear();
    EXPECT_FALSE(JobActionCallFields::savedServerProblem(servers, saved));
    JobMCPServer named{QStringLiteral("linear"),
                       QStringLiteral("node"),
                       {QStringLiteral("server.js")},
                       {QStringLiteral("TOKEN")},
                       std::nullopt};
    // Command and arguments are joined by spaces, and the environment names follow the dot: node,
    // server.js, then TOKEN.
    EXPECT_EQ(JobActionCallFields::savedServerLine(named), QStringLiteral("node server.js \u00B7 TOKEN"));
}

TEST(JobActionCallFieldsView, FormArgumentsAndEnvironment)
{
    Theme theme;
    JobActionCallFields::Inputs inputs;
    // The action starts without a call, so choosing a form has to create one. The program text is
    // a full path, which lets it become the program although no login PATH is given.
    inputs.action.kind = JobActionKind::run;
    inputs.programText = QStringLiteral("/bin/true");
    inputs.loginRead = true;
    QList<JobActionCallFields::Inputs> changes;
    JobActionCallFields::Services services;
    // The callback writes to changes by reference, so changes is declared before the view and
    // outlives it.
    services.onChanged = [&](const JobActionCallFields::Inputs &now) { changes.append(now); };
    services.loadServers = [] { return std::optional<UserMCPServers::Definitions>(UserMCPServers::Definitions{}); };
    JobActionCallFields view(theme, inputs, services);

    view.chooseForm(JobCall::Form::command);
    ASSERT_TRUE(view.inputs().action.call && view.inputs().action.call->asCommand());
    EXPECT_EQ(view.inputs().action.call->asCommand()->program, QStringLiteral("/bin/true"));
    view.addArgument();
    view.addArgument();
    view.addArgument();
    view.setArgument(0, QStringLiteral("one"));
    view.setArgument(1, QStringLiteral("two"));
    view.setArgument(2, QStringLiteral("three"));
    // The rows behind the removed one move up: one, two, three without index 1 leaves one, three.
    view.removeArgument(1);
    EXPECT_EQ(view.inputs().action.call->asCommand()->arguments,
              (QStringList{QStringLiteral("one"), QStringLiteral("three")}));
    // Two rows are left, so index 5 names none of them; the call has to cope with that.
    view.setArgument(5, QStringLiteral("nowhere"));
    view.setEnvironmentText(QStringLiteral("  TOKEN \n\n\tHOST\nTOKEN\n"));
    // Names are split by line and trimmed, and blank lines are dropped. The second TOKEN stays:
    // duplicates are kept in the order typed.
    EXPECT_EQ(view.inputs().action.environment,
              (QStringList{QStringLiteral("TOKEN"), QStringLiteral("HOST"), QStringLiteral("TOKEN")}));
    view.setTextInput(JobCallTextInput::stdin);
    EXPECT_EQ(view.inputs().action.call->asCommand()->textInput, JobCallTextInput::stdin);

    view.chooseForm(JobCall::Form::mcp);
    ASSERT_TRUE(view.inputs().action.call->asMCP());
    // Changing the form starts the call afresh, so the environment names typed for the command
    // don't carry over to the server call.
    EXPECT_TRUE(view.inputs().action.environment.isEmpty());
    EXPECT_EQ(view.inputs().argumentsText, QStringLiteral("{}"));
    // The first text is JSON cut off in mid-typing, the second completes it. The stored object
    // then has to be that of the complete text.
    view.setArgumentsText(QStringLiteral("{\"a\": "));
    view.setArgumentsText(QStringLiteral("{\"a\": 1}"));
    EXPECT_EQ(view.inputs().action.call->asMCP()->arguments, (QJsonObject{{QStringLiteral("a"), 1}}));
    view.setTool(QStringLiteral("  update_issue\t"));
    EXPECT_EQ(view.inputs().action.call->asMCP()->tool, QStringLiteral("update_issue"));
    view.chooseForm(JobCall::Form::command);
    // The earlier arguments one and three don't return with the command form. The program text
    // does, because it is kept in the inputs beside the call and not inside it.
    EXPECT_TRUE(view.inputs().action.call->asCommand()->arguments.isEmpty());
    EXPECT_EQ(view.inputs().programText, QStringLiteral("/bin/true")) << "the program text stays";
    EXPECT_FALSE(changes.isEmpty());
}

TEST(JobActionCallFieldsView, BareProgramNameResolvesOnceTheLoginPathArrives)
{
    Theme theme;
    // The full path is looked up because sh may be in either folder, and the resolved program is
    // compared with it exactly.
    const QString sh =
        QStandardPaths::findExecutable(QStringLiteral("sh"), {QStringLiteral("/usr/bin"), QStringLiteral("/bin")});
    ASSERT_FALSE(sh.isEmpty());
    JobActionCallFields::Inputs inputs;
    inputs.action.kind = JobActionKind::call;
    // The call holds the bare name as typed, not yet resolved to a file.
    inputs.action.call = JobCall(JobCommandCall{QStringLiteral("sh"), {}, std::nullopt});
    inputs.programText = QStringLiteral("sh");
    QList<JobActionCallFields::Inputs> changes;
    JobActionCallFields::Services services;
    services.onChanged = [&](const JobActionCallFields::Inputs &now) { changes.append(now); };
    services.loadServers = [] { return std::optional<UserMCPServers::Definitions>(UserMCPServers::Definitions{}); };
    JobActionCallFields view(theme, inputs, services);
    EXPECT_FALSE(JobActionCallFields::programProblem(QStringLiteral("sh"), std::nullopt, false, {}))
        << "undecided while the login environment is read";

    // absolutePath doesn't follow symbolic links, so the PATH is the very folder in which sh was
    // found and the result can equal sh even where /bin is a link.
    view.setLogin(QFileInfo(sh).absolutePath(), true);
    ASSERT_FALSE(changes.isEmpty());
    ASSERT_TRUE(changes.last().action.call && changes.last().action.call->asCommand());
    EXPECT_EQ(changes.last().action.call->asCommand()->program, sh);
    EXPECT_EQ(changes.last().programText, QStringLiteral("sh")) << "the field keeps what was typed";
}

TEST(JobActionCallFieldsView, LaterServerChoiceWins)
{
    Theme theme;
    TempDir bin;
    // This server is defined by a bare name below, so it can't be settled before the login PATH is
    // known. The other one has a full path and needs no wait.
    callFieldsExecutable(bin, QStringLiteral("slow-server"));
    const QString fast = callFieldsExecutable(bin, QStringLiteral("fast-server"));
    UserMCPServers::Definitions servers;
    UserMCPServers::Server slow;
    slow.name = QStringLiteral("slow");
    slow.command = QStringLiteral("slow-server");
    servers.insert(slow.name, slow);
    UserMCPServers::Server direct;
    direct.name = QStringLiteral("direct");
    direct.command = fast;
    servers.insert(direct.name, direct);

    JobActionCallFields::Inputs inputs;
    inputs.action.kind = JobActionKind::call;
    inputs.action.call = JobCall(JobMCPCall());
    JobActionCallFields::Services services;
    services.loadServers = [servers] { return std::optional<UserMCPServers::Definitions>(servers); };
    bool environmentRead = false;
    const QString path = bin.path();
    // The captures live in the closure, not in the coroutine's own frame, so the closure and
    // environmentRead must last until the timer has fired. The test waits for the flag before it
    // leaves this scope.
    services.loadEnvironment = [&environmentRead, path]() -> QCoro::Task<std::optional<JobEnvironment>> {
        // A login shell that answers slowly.
        QTimer timer;
        timer.setSingleShot(true);
        // The timer has to be running before it is awaited: QCoro takes an inactive timer as
        // already finished and would go on without a wait.
        timer.start(200);
        co_await timer;
        environmentRead = true;
        co_return JobEnvironment{{QStringLiteral("PATH"), path}};
    };
    JobActionCallFields view(theme, inputs, services);
    // The first choice is left waiting for 200 ms while the second is made in the same turn. No
    // event loop runs between them, so the check below sees direct saved at once.
    view.chooseServer(QStringLiteral("slow"));
    view.chooseServer(QStringLiteral("direct"));
    ASSERT_TRUE(view.inputs().action.call->asMCP());
    EXPECT_EQ(view.inputs().action.call->asMCP()->server, QStringLiteral("direct"));
    ASSERT_TRUE(waitUntil([&] { return environmentRead; }));
    // The flag is set before the coroutine returns its environment, so whatever the lookup still
    // has queued gets its turn before the last check.
    runPostedEvents();
    EXPECT_EQ(view.inputs().action.call->asMCP()->server, QStringLiteral("direct"))
        << "the slow lookup that ended last does not replace the later choice";
}
