// The router's own answers and helpers: the query parser, splitting, the usage families, the
// service pre-check, the quick-command owner lookup, and every row of the table over a socket.

#include "ApiTestSupport.h"

#include "api/APIRouter.h"

#include "model/Json.h"
#include "support/TestSupport.h"
#include "telemetry/CrashReporter.h"

#include <QCoro/QCoroTask>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>

#include <gtest/gtest.h>

namespace bramblet::test {
namespace {

// One row of the table below. The name becomes part of the test's name, so it must be unique and
// made of letters, digits or underscores, as googletest requires.
struct QueryCase {
    const char *name;
    std::optional<QString> query;
    APIRouter::Query expected;
};

class ParseQueryTable : public ::testing::TestWithParam<QueryCase> {};

TEST_P(ParseQueryTable, GivesTheParameters)
{
    EXPECT_EQ(APIRouter::parseQuery(GetParam().query), GetParam().expected);
}

using Q = APIRouter::Query;

// A piece is split at its first equals sign, so "a=b=c" gives a the value "b=c". A piece with an
// empty key or value, or with no equals sign, is dropped, which leaves nothing of "a=&=1&a". Text
// that cannot be decoded is kept as it came: "%C3" is the first byte of a two-byte UTF-8 sequence
// and is invalid alone, whereas "%C3%A9" becomes é.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseQueryTable,
    ::testing::Values(QueryCase{"NoQuery", std::nullopt, Q{}}, QueryCase{"EmptyQuery", QString(), Q{}},
                      QueryCase{"TwoParameters", QStringLiteral("a=1&b=2"), Q{{"a", "1"}, {"b", "2"}}},
                      QueryCase{"LaterWins", QStringLiteral("a=1&a=2"), Q{{"a", "2"}}},
                      QueryCase{"IncompletePiecesIgnored", QStringLiteral("a=&=1&a"), Q{}},
                      QueryCase{"ValueKeepsFurtherEquals", QStringLiteral("a=b=c"), Q{{"a", "b=c"}}},
                      QueryCase{"EmptyPiecesDropped", QStringLiteral("&&a=1&"), Q{{"a", "1"}}},
                      QueryCase{"PlusStays", QStringLiteral("q=hello+world"), Q{{"q", "hello+world"}}},
                      QueryCase{"PercentDecoded", QStringLiteral("q=hello%20world"), Q{{"q", "hello world"}}},
                      QueryCase{"InvalidPercentKeptRaw", QStringLiteral("q=100%"), Q{{"q", "100%"}}},
                      QueryCase{"InvalidHexKeptRaw", QStringLiteral("q=%zz"), Q{{"q", "%zz"}}},
                      QueryCase{"KeyDecoded", QStringLiteral("my%20key=1"), Q{{"my key", "1"}}},
                      QueryCase{"KeysAreCaseSensitive", QStringLiteral("A=1&a=2"), Q{{"A", "1"}, {"a", "2"}}},
                      QueryCase{"SemicolonIsNoSeparator", QStringLiteral("a=1;b=2"), Q{{"a", "1;b=2"}}},
                      QueryCase{"Utf8Decoded", QStringLiteral("n=%C3%A9"), Q{{"n", QStringLiteral("\u00e9")}}},
                      QueryCase{"InvalidUtf8KeptRaw", QStringLiteral("n=%C3"), Q{{"n", "%C3"}}}),
    caseName);

TEST(APIRouterHelpers, PathComponentsDropEmptyPieces)
{
    EXPECT_EQ(APIRouter::pathComponents(QStringLiteral("/workspaces/")), QStringList{QStringLiteral("workspaces")});
    EXPECT_EQ(APIRouter::pathComponents(QStringLiteral("//workspaces//")), QStringList{QStringLiteral("workspaces")});
    EXPECT_EQ(APIRouter::pathComponents(QStringLiteral("/workspaces/x/")),
              (QStringList{QStringLiteral("workspaces"), QStringLiteral("x")}));
    EXPECT_TRUE(APIRouter::pathComponents(QStringLiteral("/")).isEmpty());
}

// No family means the request is not counted at all, which holds for the root and /health. That
// differs from "other", which takes in unknown paths such as /nope as well as real ones outside
// the named groups.
TEST(APIRouterHelpers, UsageFamilies)
{
    const QList<QPair<QString, std::optional<QString>>> cases{
        {QStringLiteral("/"), std::nullopt},
        {QStringLiteral("/health"), std::nullopt},
        {QStringLiteral("/agent-idle"), QStringLiteral("agent")},
        {QStringLiteral("/agent-folder"), QStringLiteral("agent")},
        {QStringLiteral("/agent-sessions/x/session"), QStringLiteral("agent")},
        {QStringLiteral("/browser/click"), QStringLiteral("browser")},
        {QStringLiteral("/simulators"), QStringLiteral("device")},
        {QStringLiteral("/device/tap"), QStringLiteral("device")},
        {QStringLiteral("/jobs"), QStringLiteral("job")},
        {QStringLiteral("/projects/api/logs"), QStringLiteral("other")},
        {QStringLiteral("/nope"), QStringLiteral("other")},
    };
    for (const auto &[path, family] : cases) {
        EXPECT_EQ(APIRouter::usageFamily(APIRouter::pathComponents(path)), family) << path.toStdString();
    }
}

// An existing v is not doubled, and an empty version falls back to v0.0.0.
TEST(APIRouterHelpers, VersionGetsOneLeadingV)
{
    EXPECT_EQ(APIRouter::versionText(QStringLiteral("1.2.3")), QStringLiteral("v1.2.3"));
    EXPECT_EQ(APIRouter::versionText(QStringLiteral("v1.2.3")), QStringLiteral("v1.2.3"));
    EXPECT_EQ(APIRouter::versionText(QString()), QStringLiteral("v0.0.0"));
}

// The id is random, so a test that compares ids in a message has to overwrite it with a fixed one.
// The default folder lies under none of the folder roots used in these tests.
Service routedService(const QString &name, const QString &folder = QStringLiteral("/srv/x"))
{
    Service s;
    s.id = QUuid::createUuid();
    s.name = name;
    s.workingDirectory = folder;
    return s;
}

Workspace workspace(const QString &name, QList<Service> services, QList<Project> folders = {})
{
    Workspace w;
    w.id = QUuid::createUuid();
    w.name = name;
    w.projects = std::move(services);
    w.folders = std::move(folders);
    return w;
}

Project folderProject(const QString &name, const QString &root)
{
    Project p;
    p.id = QUuid::createUuid();
    p.name = name;
    p.rootPath = root;
    return p;
}

// Blocks until the router's coroutine has finished, so tests can read the response at once. A
// query string is passed as part of the path, and requests count as authorized unless a test says
// otherwise.
HTTPResponse handle(APIRouter &router, const QString &method, const QString &path, bool authorized = true)
{
    return QCoro::waitFor(router.handle(method, path, std::nullopt, authorized));
}

TEST(APIRouter, CountsAuthorizedRequestsByFamilyAndNeverUnauthorizedOnes)
{
    FakeState state;
    APIRouter router(&state, &state, QStringLiteral("1"));
    QStringList counted;
    // Five requests leave three entries: /health has no family, and the last request is
    // unauthorized. The unknown path still counts as "other", so counting does not depend on the
    // request succeeding.
    router.setUsageRecorder([&](const QString &family) { counted.append(family); });
    handle(router, QStringLiteral("GET"), QStringLiteral("/health"));
    handle(router, QStringLiteral("GET"), QStringLiteral("/services/api/logs"));
    handle(router, QStringLiteral("GET"), QStringLiteral("/nope"));
    handle(router, QStringLiteral("POST"), QStringLiteral("/agent-idle"));
    handle(router, QStringLiteral("GET"), QStringLiteral("/jobs"), false);
    EXPECT_EQ(counted, (QStringList{QStringLiteral("other"), QStringLiteral("other"), QStringLiteral("agent")}));
}

// Keeps just the family of API call crumbs, so anything else the shared reporter sends cannot
// disturb the comparison.
struct RouterCrumbRecorder : CrashReportClient {
    QStringList families;
    void addBreadcrumb(const Breadcrumb &crumb) override
    {
        if (crumb.category == u"api" && crumb.message == u"API call")
            families.append(crumb.data.value(QStringLiteral("family")));
    }
    void captureEvent(const CapturedEvent &) override {}
};

TEST(APIRouter, CountedRequestsLeaveOneCrashBreadcrumbAMinutePerFamily)
{
    FakeState state;
    APIRouter router(&state, &state, QStringLiteral("1"));
    auto crumbs = std::make_shared<RouterCrumbRecorder>();
    // The reporter reads this variable by reference, so adding to it moves time forward without
    // waiting.
    double clock = 100;
    CrashReporter &reporter = CrashReporter::shared();
    // The reporter is shared by the whole process, and a limit left over from an earlier test
    // could swallow the first crumb here.
    reporter.resetLimitsForTesting();
    reporter.setUptimeSourceForTesting([&] { return clock; });
    reporter.setClient(crumbs);
    reporter.setEnabled(true);
    // The uptime source refers to a local variable, so it must be detached before the test
    // returns. The guard is declared after the clock and is therefore destroyed before it, even if
    // the test leaves early.
    const auto restore = qScopeGuard([&] {
        reporter.setEnabled(false);
        reporter.setClient(nullptr);
        reporter.setUptimeSourceForTesting({});
        reporter.resetLimitsForTesting();
    });
    // Neither of these two requests has a usage family, so they leave no crumb.
    handle(router, QStringLiteral("GET"), QStringLiteral("/health"));
    handle(router, QStringLiteral("GET"), QStringLiteral("/"));
    handle(router, QStringLiteral("GET"), QStringLiteral("/jobs"));
    // The first job crumb falls at 100. At 130 another job request is still within the minute and
    // stays silent, while agent has a limit of its own and gets through.
    clock += 30;
    handle(router, QStringLiteral("GET"), QStringLiteral("/jobs"));
    handle(router, QStringLiteral("POST"), QStringLiteral("/agent-idle"));
    EXPECT_EQ(crumbs->families, (QStringList{QStringLiteral("job"), QStringLiteral("agent")}));
    // Now at 160, exactly sixty seconds after the first job crumb, which is enough for the next
    // one. The silent request at 130 did not restart the minute.
    clock += 30;
    handle(router, QStringLiteral("GET"), QStringLiteral("/jobs"));
    EXPECT_EQ(crumbs->families, (QStringList{QStringLiteral("job"), QStringLiteral("agent"), QStringLiteral("job")}));
}

TEST(APIRouter, HealthUptimeGrowsFromItsStart)
{
    FakeState state;
    APIRouter router(&state, &state, QStringLiteral("1.2.3"));
    const auto uptime = [&] {
        return QJsonDocument::fromJson(handle(router, QStringLiteral("GET"), QStringLiteral("/")).body)
            .object()
            .value(QStringLiteral("uptime"))
            .toDouble();
    };
    const double first = uptime();
    EXPECT_GE(first, 0.0);
    EXPECT_LT(first, 5.0);
    // Two requests in quick succession may read the same uptime, so the test polls until the value
    // has grown instead of comparing once.
    ASSERT_TRUE(waitUntil([&] { return uptime() > first; }));
}

TEST(APIRouter, AmbiguousServiceIsRefusedBeforeTheRestOfThePathIsLookedAt)
{
    FakeState state;
    Service a = routedService(QStringLiteral("web"), QStringLiteral("/code/shop/web"));
    // A fixed id lets the first match be compared word for word. The other service keeps its
    // random id, so the message is checked around it.
    a.id = QUuid::fromString(QStringLiteral("11111111-2222-3333-4444-555555555555"));
    const Service b = routedService(QStringLiteral("web"));
    // The folder root /code/shop contains the first service, which is why the message calls it
    // "shop/web". The second service lies in no folder and appears as plain "web".
    Workspace one =
        workspace(QStringLiteral("One"), {a}, {folderProject(QStringLiteral("shop"), QStringLiteral("/code/shop"))});
    state.workspaceList = {one, workspace(QStringLiteral("Two"), {b})};
    APIRouter router(&state, &state, QStringLiteral("1"));

    // The paths include a meaningless tail and no tail at all, yet each gets the 409, so the
    // ambiguity check comes before the search for a matching row. The last one shows that case is
    // ignored here too.
    for (const QString &path : {QStringLiteral("/projects/web/nonsense"), QStringLiteral("/services/web"),
                                QStringLiteral("/projects/WEB/logs")}) {
        const HTTPResponse answer = handle(router, QStringLiteral("DELETE"), path);
        EXPECT_EQ(answer.status, 409) << path.toStdString();
        const QString message = QJsonDocument::fromJson(answer.body).object().value(QStringLiteral("error")).toString();
        // The message quotes the identifier as the caller typed it, web or WEB, so the checks
        // cover the opening quote and then the text that follows the name.
        EXPECT_TRUE(message.startsWith(QStringLiteral("\"")));
        EXPECT_TRUE(message.contains(QStringLiteral(
            " matches 2 services: shop/web (id 11111111-2222-3333-4444-555555555555, workspace One); web (id ")))
            << message.toStdString();
        EXPECT_TRUE(message.endsWith(
            QStringLiteral(", workspace Two). Use the service id, \"project/service\", or the workspace parameter.")));
    }
    // Narrowed to one workspace the path goes on to its row.
    const HTTPResponse narrowed = handle(router, QStringLiteral("GET"), QStringLiteral("/projects/web?workspace=one"));
    EXPECT_EQ(narrowed.status, 404);
    // The 404 repeats the path with its query. The slashes carry a backslash because the body is
    // compared as raw JSON.
    EXPECT_TRUE(narrowed.body.contains("Endpoint not found: GET \\/projects\\/web?workspace=one"));
}

TEST(APIRouter, QuickCommandOwnerLookup)
{
    FakeState state;
    const Project app1 = folderProject(QStringLiteral("app"), QStringLiteral("/a"));
    const Project app2 = folderProject(QStringLiteral("app"), QStringLiteral("/b"));
    state.workspaceList = {workspace(QStringLiteral("One"), {routedService(QStringLiteral("api"))}, {app1}),
                           workspace(QStringLiteral("Two"), {}, {app2})};
    APIRouter router(&state, &state, QStringLiteral("1"));
    struct Case {
        const char *method;
        const char *path;
        int status;
        const char *message;
    };
    // Messages are searched for in the raw JSON body, hence the escaped quotes and slashes. An
    // unknown folder is reported with its name decoded, an unknown project with the text as sent.
    // The two rows for the ambiguous app check the start and the end of one message, and the
    // second also shows that the owner is settled before command x is looked up.
    const QList<Case> cases{
        {"GET", "/folders/nothing%20here/quick-commands", 404, "Project folder not found: nothing here"},
        {"GET", "/projects/nothing%20here/quick-commands", 404, "Project not found: nothing%20here"},
        {"GET", "/folders/app/quick-commands", 409, "\\\"app\\\" matches 2 projects: app (id "},
        {"POST", "/folders/app/quick-commands/x/run", 409,
         ", root \\/b). Use the project id or the workspace parameter."},
        // Shapes outside the block fall through to the table's end.
        {"GET", "/projects/api/quick-commands/y", 404,
         "Endpoint not found: GET \\/projects\\/api\\/quick-commands\\/y"},
        {"PUT", "/folders/app/quick-commands", 404, "Endpoint not found: PUT"},
    };
    for (const Case &c : cases) {
        const HTTPResponse answer = handle(router, QString::fromLatin1(c.method), QString::fromLatin1(c.path));
        EXPECT_EQ(answer.status, c.status) << c.path;
        EXPECT_TRUE(answer.body.contains(c.message)) << c.path << "\n" << answer.body.toStdString();
    }
}

TEST(APIRouter, WithoutTheApplicationStateNothingIsCountedQuickCommandsAnswer500AndThePreCheckIsSkipped)
{
    FakeState state;
    state.workspaceList = {workspace(QStringLiteral("One"), {routedService(QStringLiteral("web"))}),
                           workspace(QStringLiteral("Two"), {routedService(QStringLiteral("web"))})};
    // The router's first argument is a plain object here, separate from the state passed second.
    // Destroying it later takes away the application state alone, while the workspaces stay
    // readable.
    auto owner = std::make_unique<QObject>();
    APIRouter router(owner.get(), &state, QStringLiteral("1"));
    int counted = 0;
    router.setUsageRecorder([&](const QString &) { ++counted; });
    // While the owner lives, the duplicate name is refused as usual, and the refused request is
    // still counted.
    EXPECT_EQ(handle(router, QStringLiteral("GET"), QStringLiteral("/projects/web")).status, 409);
    EXPECT_EQ(counted, 1);
    // The router outlives its owner from here on and has to notice that the object is gone. The
    // counter therefore stays at 1 after the next request.
    owner.reset();
    handle(router, QStringLiteral("GET"), QStringLiteral("/nope"));
    EXPECT_EQ(counted, 1);
    const HTTPResponse quick = handle(router, QStringLiteral("GET"), QStringLiteral("/projects/web/quick-commands"));
    EXPECT_EQ(quick.status, 500);
    EXPECT_EQ(quick.body, QByteArray("{\n  \"error\" : \"App state not available\"\n}"));
    // The same request gave 409 above. With the pre-check skipped it reaches the end of the table,
    // where no row fits.
    EXPECT_EQ(handle(router, QStringLiteral("GET"), QStringLiteral("/projects/web")).status, 404);
}

// Every row of the table, filled in with sample identifiers, reaches its place over a real socket.
TEST(APIRouter, EveryRowAnswersOverTheSocket)
{
    ServerHarness harness;
    // Reads the router's own table, so a newly added row is covered without touching this test.
    for (const APIRouter::Route &route : harness.router->routes()) {
        QStringList components;
        for (const QString &c : route.shape) {
            // A component that starts with a brace is a placeholder and gets a sample value, while
            // the others are literal parts of the path.
            components.append(c.startsWith(QLatin1Char('{')) ? QStringLiteral("sample") : c);
        }
        const QByteArray path = '/' + components.join(QLatin1Char('/')).toUtf8();
        const QByteArray body = route.method == QLatin1String("GET") ? QByteArray() : QByteArray("{}");
        const RawResponse response = harness.exchange(harness.request(route.method.toUtf8(), path, body));
        // A row with a handler must answer 200 in this harness. A row without one must end in the
        // same "Endpoint not found" answer as an unknown path, naming the method and the filled-in
        // path.
        if (route.handler) {
            EXPECT_EQ(response.status, 200) << route.method.toStdString() << ' ' << path.toStdString();
            continue;
        }
        EXPECT_EQ(response.status, 404) << route.method.toStdString() << ' ' << path.toStdString();
        QByteArray escaped = path;
        // The JSON writer escapes each slash, so /jobs appears in the body as \/jobs and the
        // expected text has to follow suit.
        escaped.replace("/", "\\/");
        EXPECT_EQ(response.body,
                  "{\n  \"error\" : \"Endpoint not found: " + route.method.toUtf8() + ' ' + escaped + "\"\n}")
            << route.description.toStdString();
    }
}

} // namespace
} // namespace bramblet::test
