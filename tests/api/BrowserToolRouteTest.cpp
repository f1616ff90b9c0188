// Row 9, POST /browser/{tool}: who calls is read from the body and taken out of the tool's
// arguments, a "project" names one service or answers a tool error, and every tool answer is
// status 200 with the result's exact bytes; without a runner the row answers as not built.

#include "api/BrowserToolRoute.h"
#include "ApiTestSupport.h"
#include "api/APIRouter.h"

#include <QCoro/QCoroTask>
#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace bramblet;
using bramblet::test::FakeState;

namespace {

// Each call makes a fresh id, so two services with the same name remain distinct.
Service toolService(const QString &name, const QString &folder)
{
    Service service;
    service.id = QUuid::createUuid();
    service.name = name;
    service.workingDirectory = folder;
    return service;
}

Workspace toolWorkspace(const QString &name, QList<Service> services)
{
    Workspace workspace;
    workspace.id = QUuid::createUuid();
    workspace.name = name;
    workspace.projects = std::move(services);
    return workspace;
}

// What the runner was handed. The test keeps it in an optional, where an unset value means that
// the runner was not called.
struct Seen {
    QString tool;
    QJsonObject arguments;
    ToolCaller caller;
};

} // namespace

// The steps build on each other: the runner is set through a free function, not on the router, so
// the case without one has to come first, and the same router then serves the calls that have one.
TEST(BrowserToolRoute, ReadsTheCallerAndPassesTheRestToTheRunner)
{
    FakeState state;
    const Service web = toolService(QStringLiteral("web"), QStringLiteral("/srv/web"));
    // "web" names one service, while "api" names two in the same workspace, so even "Other/api"
    // would not tell them apart; only the id does.
    state.workspaceList = {toolWorkspace(QStringLiteral("Main"), {web}),
                           toolWorkspace(QStringLiteral("Other"),
                                         {toolService(QStringLiteral("api"), QStringLiteral("/srv/a")),
                                          toolService(QStringLiteral("api"), QStringLiteral("/srv/b"))})};
    APIRouter router(&state, &state, QStringLiteral("1"));
    browsertools::installBrowserToolRoute(router);

    // handle() is a coroutine; waitFor runs it to its end, so seen can be read as soon as post
    // returns.
    const auto post = [&](const QString &path, const QByteArray &body) {
        return QCoro::waitFor(router.handle(QStringLiteral("POST"), path, body, true));
    };
    EXPECT_EQ(post(QStringLiteral("/browser/tabs"), "{}").status, 404) << "no runner: the row is not built";

    std::optional<Seen> seen;
    // The runner writes to seen by reference, so it must not be called once this test has
    // returned; the last line takes it out again.
    setBrowserToolRunnerForAPI(
        [&seen](QString tool, QJsonObject arguments, ToolCaller caller) -> QCoro::Task<ToolResult> {
            seen = Seen{tool, arguments, caller};
            co_return makeToolErrorResult(QStringLiteral("No browser tab matches \"x\"."));
        });
    const QUuid agent = QUuid::createUuid();
    const HTTPResponse answer =
        post(QStringLiteral("/browser/click"),
             QJsonDocument(QJsonObject{{QStringLiteral("agentSessionId"), agent.toString(QUuid::WithoutBraces)},
                                       {QStringLiteral("project"), QStringLiteral("web")},
                                       {QStringLiteral("working_directory"), QStringLiteral("  /srv/web \n")},
                                       {QStringLiteral("ref"), QStringLiteral("e3")},
                                       {QStringLiteral("tab"), 2}})
                 .toJson());
    EXPECT_EQ(answer.status, 200) << "a failed tool is still an answer";
    // The expected bytes come from an equal result, so any wrapping or rewriting by the route
    // would show.
    EXPECT_EQ(answer.body, makeToolErrorResult(QStringLiteral("No browser tab matches \"x\".")).toJsonBytes());
    ASSERT_TRUE(seen.has_value());
    EXPECT_EQ(seen->tool, QStringLiteral("click"));
    EXPECT_EQ(seen->caller.agentSessionId, agent);
    EXPECT_EQ(seen->caller.projectId, web.id);
    // The spaces and the line break around the folder have been trimmed.
    EXPECT_EQ(seen->caller.workingDirectory, QStringLiteral("/srv/web"));
    // The three caller fields are gone, and tab is still a number, not text.
    EXPECT_EQ(seen->arguments,
              (QJsonObject{{QStringLiteral("ref"), QStringLiteral("e3")}, {QStringLiteral("tab"), 2}}));

    // Cleared so that the check below speaks only of the next call.
    seen.reset();
    const HTTPResponse missing = post(QStringLiteral("/browser/click"), R"({"project":"nothing"})");
    EXPECT_EQ(missing.status, 200);
    EXPECT_TRUE(missing.body.contains("Project not found: nothing"));
    EXPECT_FALSE(seen.has_value()) << "the tool does not run for a project that names nothing";
    const HTTPResponse several = post(QStringLiteral("/browser/click"), R"({"project":"api"})");
    // The raw body is JSON, so the quotes around the name appear there with a backslash before
    // each. The checks below parse the body first and see the plain text.
    EXPECT_TRUE(several.body.contains("\\\"api\\\" matches 2 services")) << several.body.toStdString();
    const QString severalText = QJsonDocument::fromJson(several.body)
                                    .object()
                                    .value(QStringLiteral("content"))
                                    .toArray()
                                    .at(0)
                                    .toObject()
                                    .value(QStringLiteral("text"))
                                    .toString();
    EXPECT_TRUE(severalText.endsWith(QStringLiteral(". Pass the service id or \"project/service\".")))
        << severalText.toStdString();
    EXPECT_TRUE(severalText.contains(QStringLiteral("Other/api (id "))) << severalText.toStdString();

    // A body that can't be parsed counts as no arguments and no caller, and the tool still runs.
    const HTTPResponse bare = post(QStringLiteral("/browser/tabs"), "not json");
    EXPECT_EQ(bare.status, 200);
    ASSERT_TRUE(seen.has_value());
    EXPECT_TRUE(seen->arguments.isEmpty());
    EXPECT_EQ(seen->caller, ToolCaller{});
    setBrowserToolRunnerForAPI({});
}
