// The API's routes over a real application state on a temporary profile, driven through the real
// server on a loopback port: raw requests for the tables, curl and python3's json module for the
// golden answers, and the profile and the state read back for what the routes changed.

#include "ApiTestSupport.h"
#include "StateHarness.h"
#include "model/Json.h"
#include "support/Python3.h"

#include "api/APIToken.h"
#include "api/AppStateAPI.h"
#include "api/BrowserToolRoute.h"
#include "devices/DeviceTestSupport.h"
#include "state/QuickCommandRunStore.h"
#include "state/SelectionStore.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>

#include <algorithm>

#include <gtest/gtest.h>

namespace bramblet::test {
namespace {

// The state, the bridge and the server over it.
struct LiveApi {
    // Declared first, so it is destroyed last: the server, the router and the bridge below are
    // gone before the state they work on.
    StateHarness h;
    // Borrowed from h, which owns the state. A test that destroys the state through h has to stop
    // using this pointer.
    AppState *state = nullptr;
    std::unique_ptr<AppStateAPI> bridge;
    std::unique_ptr<APIRouter> router;
    std::unique_ptr<APIServer> server;
    // These members are copies of what the constructor put into the state. A route changes the
    // state and not the copies, so tests take ids and original values from here and read results
    // back through stored(), workspaceNamed() or layoutNamed().
    Workspace alpha;
    Workspace beta;
    Project shop;
    Service api;                            // Alpha, with a link "Docs"
    Service web;                            // Alpha, requires api
    Service idle;                           // Alpha, no command
    Service betaApi;                        // Beta, the same name as api
    Service worker;                         // Beta
    // The null workspace id is a placeholder; the constructor replaces the whole layout once alpha
    // has its id.
    Layout main = Layout::makeNew(QUuid()); // Alpha: api | web

    LiveApi()
    {
        {
            // The settings are changed through a seed before h.make() builds the state, and the
            // block ends the local seed first. The flag therefore is already set when the state
            // comes up.
            auto seed = h.seed();
            Configuration::Settings settings = seed->manager->configuration().settings;
            settings.guide.didCreateStartView = true;
            seed->manager->updateSettings(settings);
        }
        state = &h.make();
        h.load();
        StateHarness::settle();

        const QString shopRoot = h.dir.filePath(QStringLiteral("shop"));
        // The two folders must exist on disk because services are started in them and
        // makeRepository() writes files into them.
        QDir().mkpath(shopRoot + QStringLiteral("/api"));
        QDir().mkpath(shopRoot + QStringLiteral("/web"));
        shop.id = QUuid::createUuid();
        shop.name = QStringLiteral("shop");
        shop.rootPath = shopRoot;
        // A quick command on the folder itself, not on a service. Services whose working directory
        // lies under shop inherit it, which the quick command tests count as one inherited entry.
        shop.quickCommands = {QuickCommand{QUuid::createUuid(), QStringLiteral("lint"), QStringLiteral("make lint"),
                                           QStringLiteral("~"), QStringLiteral("terminal")}};
        api = makeService(QStringLiteral("api"));
        api.workingDirectory = shopRoot + QStringLiteral("/api");
        api.links = {
            ProjectLink{QUuid::createUuid(), QStringLiteral("Docs"), QStringLiteral("http://localhost:3000/docs")}};
        web = makeService(QStringLiteral("web"));
        web.workingDirectory = shopRoot + QStringLiteral("/web");
        // The one requirement in the fixture. It makes api to web a cycle in the route table, and
        // it makes api move along when web is sent to a worktree.
        web.requires_ = {api.id};
        // The empty command makes start and restart answer 400 for this service.
        idle = makeService(QStringLiteral("idle"), QString());
        idle.workingDirectory = shopRoot;
        alpha = makeWorkspace(QStringLiteral("Alpha"), {api, web, idle});
        alpha.folders = {shop};
        // Shares its name with Alpha's api, so a bare /projects/api answers 409 and requests meant
        // for Alpha's service add ?workspace=Alpha.
        betaApi = makeService(QStringLiteral("api"));
        worker = makeService(QStringLiteral("worker"));
        beta = makeWorkspace(QStringLiteral("Beta"), {betaApi, worker});
        state->addWorkspace(alpha);
        state->addWorkspace(beta);
        // The layout needs the ids of alpha, api and web, so it is built after them. The order of
        // the two ids is the pane order that the view tests expect.
        main = makeLayout(QStringLiteral("Main"), alpha.id, {api.id, web.id});
        state->addLayout(main);

        // The router is given the bridge and the server is given the router as raw pointers, so
        // they are created in this order. The bridge's routes are installed before the server
        // starts, and port 0 lets the system pick a free port, which listeningPort() then reports.
        bridge = std::make_unique<AppStateAPI>(*state);
        router = std::make_unique<APIRouter>(state, bridge.get(), QStringLiteral("1.2.3"));
        bridge->install(*router);
        server = std::make_unique<APIServer>(0, router.get(), kTestToken);
        server->start();
    }
    ~LiveApi()
    {
        // The server goes first so that no request is handled while the services are being
        // stopped.
        server.reset();
        // A test may have destroyed the state already; then there is nothing left to stop.
        if (h.state) {
            h.state->processManager().stopAll();
        }
    }

    RawResponse call(const QByteArray &method, const QString &target, const QByteArray &body = {})
    {
        // An empty body is turned into nullopt, so the request goes out without Content-Type and
        // Content-Length. Rows with "" as their body therefore test a request that has no body at
        // all.
        return authorizedCall(server->listeningPort(), method, target,
                              body.isEmpty() ? std::nullopt : std::optional<QByteArray>(body));
    }
    // The browser sessions opened for the service's links.
    QList<BrowserSession> linkSessions(const QUuid &serviceId) const
    {
        QList<BrowserSession> found;
        // std::as_const keeps the range-for from detaching the shared Qt container. The order of
        // the result is left open, so callers check its size before they look at the first entry.
        for (const BrowserSession &session : std::as_const(h.sessions->browserSessions)) {
            if (session.projectId == serviceId) {
                found.append(session);
            }
        }
        return found;
    }
    std::optional<Layout> layoutNamed(const QString &name) const
    {
        // Compares the name exactly, unlike the API's lookups, which ignore case. With two layouts
        // of the same name the first one is returned.
        for (const Layout &layout : state->layouts()) {
            if (layout.name == name) {
                return layout;
            }
        }
        return std::nullopt;
    }
    QJsonObject json(const QByteArray &method, const QString &target, const QByteArray &body = {}, int status = 200)
    {
        // A wrong status is recorded as a failure but does not stop the test. A body that is no
        // JSON object comes back as an empty object, so later value() calls give defaults and fail
        // their own checks.
        const RawResponse response = call(method, target, body);
        EXPECT_EQ(response.status, status) << method.toStdString() << ' ' << target.toStdString() << '\n'
                                           << response.body.toStdString();
        return QJsonDocument::fromJson(response.body).object();
    }
    std::optional<Service> stored(const QUuid &id) const { return state->serviceWithId(id); }
    std::optional<Workspace> workspaceNamed(const QString &name) const
    {
        // An exact, case-sensitive match, so a test also sees whether the stored name kept its
        // letters.
        for (const Workspace &workspace : state->workspaces()) {
            if (workspace.name == name) {
                return workspace;
            }
        }
        return std::nullopt;
    }
    QString expand(QString text) const
    {
        // Replaces these five markers and leaves other braces alone, so JSON bodies pass through
        // intact and a {long:N} marker is still there for StoredTexts to fill in afterwards.
        text.replace(QStringLiteral("{alpha}"), json::uuidText(alpha.id));
        text.replace(QStringLiteral("{api}"), json::uuidText(api.id));
        text.replace(QStringLiteral("{web}"), json::uuidText(web.id));
        text.replace(QStringLiteral("{main}"), json::uuidText(main.id));
        text.replace(QStringLiteral("{shop}"), shop.rootPath);
        return text;
    }
};

// The answer as python3's json module reads it back, with sorted keys and the given texts
// (ids, folders) and every date replaced by placeholders.
QString canonical(const QByteArray &body, const QMap<QString, QString> &placeholders)
{
    // The names travel to the script as one JSON object in its first argument, while the body goes
    // through standard input.
    QJsonObject map;
    for (auto it = placeholders.cbegin(); it != placeholders.cend(); ++it) {
        map.insert(it.key(), it.value());
    }
    // A string is replaced only when the whole of it equals a key, so a path below the shop folder
    // needs its own entry in the map. Object keys are left as they are. The date pattern accepts
    // whole seconds with a final Z; a time with fractions would stay in the output and break the
    // golden text. Sorted keys and an indent of one space fix the form that the expected texts are
    // written in.
    const QString script = QStringLiteral(R"(
import json, re, sys
names = json.loads(sys.argv[1])
date = re.compile(r'^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ$')
def walk(v):
    if isinstance(v, dict):
        return {k: walk(x) for k, x in v.items()}
    if isinstance(v, list):
        return [walk(x) for x in v]
    if isinstance(v, str):
        if v in names:
            return names[v]
        if date.match(v):
            return '<date>'
    return v
print(json.dumps(walk(json.loads(sys.stdin.read())), sort_keys=True, indent=1))
)");
    QProcess python;
    python.start(python3Program(),
                 {QStringLiteral("-c"), script, QString::fromUtf8(QJsonDocument(map).toJson(QJsonDocument::Compact))});
    python.write(body);
    python.closeWriteChannel();
    // Blocking is fine here, since Python does not talk to the server on this thread. If the body
    // is not valid JSON the script prints nothing to standard output, and the empty result fails
    // the comparison.
    python.waitForFinished(60000);
    return QString::fromUtf8(python.readAllStandardOutput()).trimmed();
}

// ---- One table of requests and answers over every route family.

struct RouteCase {
    // Also becomes the last part of the test's name, so googletest needs it to be unique in the
    // table and made of letters, digits or underscores.
    const char *name;
    const char *method;
    const char *target; // {alpha}, {api}, {web}, {main} and {shop} are filled in
    const char *body;
    int status;
    // Looked for in compact JSON text, so there is no space after a colon, and a quote inside a
    // message appears escaped. That is why such rows spell it as three backslashes and a quote in
    // C++.
    const char *contains; // a piece of the body, after the same filling in
};

// googletest finds this overload through the argument's namespace and prints the row's name
// instead of the bytes of the struct.
void PrintTo(const RouteCase &c, std::ostream *os)
{
    *os << c.name;
}

// Holds no state of its own; the test body creates a LiveApi, so a row that creates or changes
// something cannot influence another row.
class RouteTable : public ::testing::TestWithParam<RouteCase> {};

TEST_P(RouteTable, AnswersStatusAndBody)
{
    LiveApi live;
    // Stops here when the server did not come up, since the request below would then fail with a
    // status of 0 and hide the reason.
    ASSERT_TRUE(live.server->isRunning());
    const RouteCase &c = GetParam();
    // The markers are filled in for the target and for the expected text, but the request body is
    // sent exactly as the row gives it.
    const RawResponse response = live.call(c.method, live.expand(QString::fromUtf8(c.target)), c.body);
    EXPECT_EQ(response.status, c.status) << response.body.toStdString();
    // Read back as JSON, so the check does not depend on the pretty form.
    const QJsonDocument document = QJsonDocument::fromJson(response.body);
    // Errors have to be JSON objects as well, so this holds for the 4xx rows too.
    ASSERT_TRUE(document.isObject()) << response.body.toStdString();
    EXPECT_TRUE(
        QString::fromUtf8(document.toJson(QJsonDocument::Compact)).contains(live.expand(QString::fromUtf8(c.contains))))
        << response.body.toStdString();
}

// The rows pin down more than the wording. Names match in any letter case, while the state filter
// does not. Unknown workspaces and services are echoed as they stood in the URL, so "no%20such"
// stays encoded, but the folder route answers with "no such". A missing link or quick command is
// reported before the body is parsed: the body "bad" still gives 404. /services/web/stop gives the
// same kind of answer as the /projects routes.
const RouteCase kRouteCases[] = {
    {"WorkspaceList", "GET", "/workspaces", "", 200, "\"name\":\"Beta\""},
    {"WorkspaceByNameInOtherCase", "GET", "/workspaces/aLPHA", "", 200, "\"id\":\"{alpha}\""},
    {"WorkspaceUnknown", "GET", "/workspaces/no%20such", "", 404, "Workspace not found: no%20such"},
    {"WorkspaceStartUnknown", "POST", "/workspaces/nope/start", "", 404, "Workspace not found: nope"},
    {"WorkspaceCreateWithoutName", "POST", "/workspaces", "{}", 400, "Invalid request body. Required: name"},
    {"WorkspaceCreateExistingInOtherCase", "POST", "/workspaces", R"({"name":"ALPHA"})", 200,
     "Workspace already exists"},
    {"ServiceNameInTwoWorkspaces", "GET", "/projects/api", "", 409, "api"},
    {"ServiceNarrowedByWorkspace", "GET", "/projects/api?workspace=Alpha", "", 200, "\"id\":\"{api}\""},
    {"ServiceListByLowerCaseWorkspaceId", "GET", "/projects?workspace_id={alpha}", "", 200, "\"name\":\"idle\""},
    {"ServiceListByWorkspaceName", "GET", "/projects?workspace_id=Alpha", "", 200, "\"name\":\"idle\""},
    {"ServiceListByWorkspaceNameInOtherCase", "GET", "/projects?workspace_id=bETA", "", 200, "\"name\":\"worker\""},
    {"ServiceListByUnknownWorkspace", "GET", "/projects?workspace_id=Zed", "", 200, "\"projects\":[]"},
    {"ServiceListStateIsCaseSensitive", "GET", "/projects?state=Stopped", "", 200, "\"projects\":[]"},
    {"ServiceUnknownKeepsEncoding", "GET", "/projects/no%20such", "", 404, "Project not found: no%20such"},
    {"ServiceUpdateNotJson", "PUT", "/projects/web", "nope", 400, "Invalid request body"},
    {"ServiceRequiresItself", "PUT", "/projects/web", R"({"requires":["web"]})", 400,
     "web cannot require web: web already requires web, or they are the same service."},
    {"ServiceRequirementCycle", "PUT", "/projects/api?workspace=Alpha", R"({"requires":["web"]})", 400,
     "api cannot require web: web already requires api, or they are the same service."},
    {"ServiceRequiresUnknown", "PUT", "/projects/web", R"({"requires":["ghost"]})", 404,
     "Service not found in workspace Alpha: ghost"},
    {"ServiceCreateWithoutFolder", "POST", "/projects", R"({"name":"x"})", 400,
     "Invalid request body. Required: name, command, workingDirectory"},
    {"ServiceCreateOutsideEveryFolder", "POST", "/projects", R"({"name":"x","workingDirectory":"/elsewhere"})", 400,
     "No workspace has a project containing /elsewhere. Pass a workspace: Alpha, Beta."},
    {"ServiceCreateUnknownWorkspace", "POST", "/projects",
     R"({"name":"x","workingDirectory":"/elsewhere","workspace":"Gamma"})", 404,
     "Workspace 'Gamma' not found. Workspaces: Alpha, Beta. Use create_workspace only when the user asks for a new "
     "workspace."},
    {"StartWithoutCommand", "POST", "/projects/idle/start", "", 400,
     "Project cannot be started (current state: stopped)"},
    {"StopStopped", "POST", "/services/web/stop", "", 400, "Project cannot be stopped (current state: stopped)"},
    {"RestartWithoutCommand", "POST", "/projects/idle/restart", "", 400,
     "Project cannot be restarted (current state: stopped)"},
    {"LogsOfAServiceThatNeverRan", "GET", "/projects/worker/logs", "", 200, "\"total\":0"},
    {"LinksList", "GET", "/projects/api/links?workspace=Alpha", "", 200, "\"label\":\"Docs\""},
    {"LinkAddWithoutUrl", "POST", "/projects/web/links", R"({"label":"x"})", 400,
     "Invalid request body. Required: label, url"},
    {"LinkAddFileUrl", "POST", "/projects/web/links", R"({"label":"x","url":"file:///etc/passwd"})", 400,
     "Invalid URL: file:///etc/passwd"},
    {"LinkAddScriptUrl", "POST", "/projects/web/links", R"({"label":"x","url":"javascript:void"})", 400,
     "Invalid URL: javascript:void"},
    {"LinkUpdateToOtherScheme", "PUT", "/projects/api/links/docs?workspace=Alpha", R"({"url":"ssh://host"})", 400,
     "Invalid URL: ssh://host"},
    {"LinkAddLocalServerWithoutScheme", "POST", "/projects/web/links", R"({"label":"dev","url":"localhost:3000"})", 201,
     "\"url\":\"http://localhost:3000\""},
    {"LinkUpdateToAddressWithoutScheme", "PUT", "/projects/api/links/docs?workspace=Alpha",
     R"({"url":"127.0.0.1:8080/admin"})", 200, "\"url\":\"http://127.0.0.1:8080/admin\""},
    {"LinkAddMailAddressWithoutSlashes", "POST", "/projects/web/links", R"({"label":"x","url":"mailto:a@b.test"})", 400,
     "Invalid URL: mailto:a@b.test"},
    {"LinkByLabelInOtherCase", "POST", "/projects/api/links/DOCS/open?workspace=Alpha", "", 200,
     "Opening link in default browser"},
    {"LinkUnknown", "POST", "/projects/api/links/nope/open?workspace=Alpha", "", 404, "Link not found: nope"},
    {"LinkUuidOfNoLink", "DELETE", "/projects/api/links/{web}?workspace=Alpha", "", 404, "Link not found: {web}"},
    {"LinkUpdateOfMissingLinkWithBadBody", "PUT", "/projects/api/links/nope?workspace=Alpha", "bad", 404,
     "Link not found: nope"},
    {"LayoutList", "GET", "/layouts?workspace_id={alpha}", "", 200, "\"name\":\"Main\""},
    {"LayoutListByWorkspaceName", "GET", "/layouts?workspace_id=alpha", "", 200, "\"name\":\"Main\""},
    {"LayoutListOfAnotherWorkspaceByName", "GET", "/layouts?workspace_id=Beta", "", 200, "\"layouts\":[]"},
    {"LayoutUnknown", "GET", "/layouts/nope", "", 404, "Layout not found: nope"},
    {"LayoutDetailByName", "GET", "/layouts/main", "", 200, "\"name\":\"web\""},
    {"LayoutCreateWithoutProjects", "POST", "/layouts", R"({"name":"V","workspace":"Alpha"})", 400,
     "Invalid request body. Required: name, workspace, projects"},
    {"LayoutCreateEmptyProjects", "POST", "/layouts", R"({"name":"V","workspace":"Alpha","projects":[]})", 400,
     "At least one valid project is required"},
    {"LayoutCreateUnknownWorkspace", "POST", "/layouts", R"({"name":"V","workspace":"Zed","projects":["web"]})", 404,
     "Workspace not found: Zed"},
    {"LayoutCreateUnknownService", "POST", "/layouts", R"({"name":"V","workspace":"Alpha","projects":["web","ghost"]})",
     404, "Project not found: ghost"},
    {"LayoutCreateAmbiguousService", "POST", "/layouts", R"({"name":"V","workspace":"Alpha","projects":["api"]})", 409,
     "api"},
    {"LayoutAddServiceAlreadyShown", "POST", "/layouts/Main/projects?workspace=Alpha", R"({"project":"web"})", 409,
     "Project \\\"web\\\" is already in layout \\\"Main\\\"."},
    {"LayoutAddWithoutProject", "POST", "/layouts/Main/projects", R"({})", 400,
     "Invalid request body. Required: project"},
    {"QuickCommandsOfFolder", "GET", "/folders/shop/quick-commands", "", 200, "\"name\":\"lint\""},
    {"QuickCommandsOfUnknownFolder", "GET", "/folders/no%20such/quick-commands", "", 404,
     "Project folder not found: no such"},
    {"QuickCommandAddWithoutCommand", "POST", "/projects/web/quick-commands", R"({"name":"x"})", 400,
     "Invalid request body. Required: name, command"},
    {"QuickCommandAddNumberCommand", "POST", "/projects/web/quick-commands", R"({"name":"x","command":3})", 400,
     "Invalid request body. Required: name, command"},
    {"QuickCommandUnknown", "PUT", "/projects/web/quick-commands/ghost", "bad", 404, "Quick command not found: ghost"},
    {"QuickCommandGetOnRunIsNoRoute", "GET", "/projects/web/quick-commands/x/run", "", 404, "Endpoint not found"},
    {"ThemeByNameInCapitals", "GET", "/themes/GRAPHITE", "", 200, "\"id\":\"graphite\""},
    {"ThemeUnknown", "GET", "/themes/nope", "", 404, "Theme not found: nope. The themes are: graphite, slate"},
    {"ThemeApplyIsALookup", "GET", "/themes/apply", "", 404, "Theme not found: apply."},
    {"ThemeDeleteBuiltIn", "DELETE", "/themes/graphite", "", 400, "is a built-in theme and cannot be deleted"},
    {"ThemeApplyBothTargets", "POST", "/themes/apply", R"({"workspace":"a","view":"b","theme":"zzz"})", 400,
     "Pass workspace or view, not both"},
    {"ThemeApplyDefaultToApp", "POST", "/themes/apply", R"({"theme":"default"})", 400,
     "theme is required to set the app's theme. The themes are: graphite"},
    {"ThemeApplyUnknownThemeBeforeWorkspace", "POST", "/themes/apply", R"({"theme":"zzz","workspace":"zzz"})", 404,
     "Theme not found: zzz."},
    {"ThemeApplyUnknownView", "POST", "/themes/apply", R"({"theme":"slate","view":"zzz"})", 404, "View not found: zzz"},
    {"ThemeApplyNotObject", "POST", "/themes/apply", R"([1])", 400, "Body must be a JSON object"},
    {"ThemeSaveBlankName", "POST", "/themes", R"({"name":"   "})", 400, "name is required"},
    {"ThemeSavePunctuationName", "POST", "/themes", R"({"name":"!!!"})", 400,
     "name needs at least one letter or digit"},
    {"ThemeSaveBuiltInId", "PUT", "/themes", R"({"name":"Slate."})", 400,
     "is a built-in theme and cannot be changed. Save the theme under another name, with base: \\\"slate\\\""},
    {"ThemeSaveUnknownSlot", "POST", "/themes", R"({"name":"Mine","colors":{"Pane":"#000000"}})", 400,
     "Unknown color \\\"Pane\\\". The colors are: window, chrome, pane"},
    {"ThemeSaveThreeDigits", "POST", "/themes", R"({"name":"Mine","colors":{"pane":"#000"}})", 400,
     "colors.pane must be six-digit hex"},
    {"ThemeSaveUnknownAnsi", "POST", "/themes", R"({"name":"Mine","terminal":{"ansi":{"orange":"#000000"}}})", 400,
     "Unknown ANSI color \\\"orange\\\". The names are: black, red"},
    {"ThemeSaveUnknownTerminalField", "POST", "/themes", R"({"name":"Mine","terminal":{"cursor":"#000000"}})", 400,
     "The fields are: foreground, selection, ansi"},
    {"ThemeSaveUnknownBase", "POST", "/themes", R"({"name":"Mine","base":"nope"})", 404,
     "base theme not found: nope. The themes are: graphite"},
    {"ThemeThreeComponentsIsNoRoute", "GET", "/themes/a/b", "", 404, "Endpoint not found: GET /themes/a/b"},
    {"ThemePutWithNameIsNoRoute", "PUT", "/themes/ocean", R"({})", 404, "Endpoint not found"},
};

// The generator uses the row's name, so a failing test reads like
// AppStateRoutes/RouteTable.AnswersStatusAndBody/WorkspaceList instead of ending in an index.
INSTANTIATE_TEST_SUITE_P(AppStateRoutes, RouteTable, ::testing::ValuesIn(kRouteCases),
                         [](const ::testing::TestParamInfo<RouteCase> &info) { return std::string(info.param.name); });

// ---- Golden answers.

TEST(AppStateRoutesGolden, WorkspaceListServiceDetailViewAndLinks)
{
    LiveApi live;
    // Ids and temporary paths differ from run to run, so they are replaced before the comparison.
    // The two working directories are listed besides the root because the script replaces whole
    // strings, not prefixes.
    const QMap<QString, QString> names = {
        {json::uuidText(live.alpha.id), QStringLiteral("<alpha>")},
        {json::uuidText(live.beta.id), QStringLiteral("<beta>")},
        {json::uuidText(live.api.id), QStringLiteral("<api>")},
        {json::uuidText(live.web.id), QStringLiteral("<web>")},
        {json::uuidText(live.shop.id), QStringLiteral("<shop>")},
        {live.shop.rootPath, QStringLiteral("<shopRoot>")},
        {json::uuidText(live.main.id), QStringLiteral("<main>")},
        {json::uuidText(live.api.links[0].id), QStringLiteral("<docs>")},
        {live.api.workingDirectory, QStringLiteral("<shopRoot>/api")},
        {live.web.workingDirectory, QStringLiteral("<shopRoot>/web")},
    };
    // Goes through curl rather than RawClient, so that an independent HTTP client also has to
    // accept the answer. The EXPECT inside the lambda reports a bad status, and the golden
    // comparison then fails as well.
    const auto fetch = [&](const QString &path) {
        const CurlResult result =
            runCurl({QStringLiteral("-H"), QStringLiteral("Authorization: Bearer ") + kTestToken,
                     QStringLiteral("http://127.0.0.1:%1%2").arg(live.server->listeningPort()).arg(path)});
        EXPECT_EQ(result.response.status, 200) << result.response.raw.toStdString();
        return canonical(result.response.body, names).toStdString();
    };
    // projectCount is 3 for Alpha (api, web, idle) and 2 for Beta (api, worker). Nothing was
    // started, so both running counts are 0.
    EXPECT_EQ(fetch(QStringLiteral("/workspaces")), std::string(R"({
 "workspaces": [
  {
   "color": "667EEA",
   "createdAt": "<date>",
   "errorCount": 0,
   "id": "<alpha>",
   "name": "Alpha",
   "projectCount": 3,
   "runningCount": 0,
   "updatedAt": "<date>"
  },
  {
   "color": "667EEA",
   "createdAt": "<date>",
   "errorCount": 0,
   "id": "<beta>",
   "name": "Beta",
   "projectCount": 2,
   "runningCount": 0,
   "updatedAt": "<date>"
  }
 ]
})"));
    // The parent project is not stored on the service: web's working directory lies under shop's
    // root, and that is where parentProjectId, name and root come from. canStart and canRestart
    // are true because web has a command and is stopped.
    EXPECT_EQ(fetch(QStringLiteral("/projects/web?workspace=alpha")), std::string(R"({
 "project": {
  "canRestart": true,
  "canStart": true,
  "canStop": false,
  "command": "sleep 30",
  "createdAt": "<date>",
  "hasErrors": false,
  "id": "<web>",
  "name": "web",
  "parentProjectId": "<shop>",
  "parentProjectName": "shop",
  "parentProjectRoot": "<shopRoot>",
  "requires": [
   "<api>"
  ],
  "state": "stopped",
  "updatedAt": "<date>",
  "workingDirectory": "<shopRoot>/web",
  "workspaceId": "<alpha>",
  "workspaceName": "Alpha"
 }
})"));
    // Needs the workspace in the query, since Beta has a service called api too.
    EXPECT_EQ(fetch(QStringLiteral("/projects/api/links?workspace=Alpha")), std::string(R"({
 "links": [
  {
   "id": "<docs>",
   "label": "Docs",
   "url": "http://localhost:3000/docs"
  }
 ],
 "projectId": "<api>",
 "projectName": "api"
})"));
    // Checked in pieces instead of as a whole text, so other fields of a layout may change without
    // touching this test.
    const QString layouts = QString::fromStdString(
        fetch(QStringLiteral("/layouts?workspace_id=") + json::uuidText(live.alpha.id).toLower()));
    EXPECT_TRUE(layouts.contains(QStringLiteral("\"id\": \"<main>\""))) << layouts.toStdString();
    // The line breaks and spaces are those of the script's one-space indent: the ids sit four
    // levels deep (object, list, layout, id list), hence four spaces, and the closing bracket has
    // three.
    EXPECT_TRUE(layouts.contains(QStringLiteral("\"projectIds\": [\n    \"<api>\",\n    \"<web>\"\n   ]")))
        << layouts.toStdString();
}

// ---- Names longer than the API takes.

struct NameLengthCase {
    // Used by caseName as the test's suffix, so it follows the same rules as the names in the
    // route table.
    const char *name;
    const char *method;
    const char *target; // filled in like the route table's
    // The field that carries the long text: "name" for most routes, "label" for a link.
    const char *key;
    // Counted in UTF-16 units of a QString; the text is made of plain letters, so this is also its
    // length in bytes.
    qsizetype length;
    int status;
};

void PrintTo(const NameLengthCase &c, std::ostream *os)
{
    *os << c.name;
}

class NameLengths : public ::testing::TestWithParam<NameLengthCase> {};

TEST_P(NameLengths, OverTheLimitAreRefusedAndNothingIsStored)
{
    LiveApi live;
    const NameLengthCase &c = GetParam();
    // A run of the letter n. At these lengths it cannot turn up in a listing by accident, which
    // the search below relies on.
    const QString name(c.length, u'n');
    // One body serves the whole table: it holds the fields that any of these routes requires, so a
    // refusal can be put down to the length alone. The view's service is web and not api, because
    // api exists in two workspaces and would give 409.
    const QByteArray body = QJsonDocument(QJsonObject{{QString::fromUtf8(c.key), name},
                                                      {QStringLiteral("workspace"), QStringLiteral("Alpha")},
                                                      {QStringLiteral("workingDirectory"), live.h.dir.path()},
                                                      {QStringLiteral("command"), QStringLiteral("true")},
                                                      {QStringLiteral("url"), QStringLiteral("https://example.com")},
                                                      {QStringLiteral("projects"), QJsonArray{QStringLiteral("web")}}})
                                .toJson(QJsonDocument::Compact);
    const RawResponse response = live.call(c.method, live.expand(QString::fromUtf8(c.target)), body);
    // The output is cut to 300 bytes, as one row sends a name of a mebibyte.
    EXPECT_EQ(response.status, c.status) << response.body.left(300).toStdString();
    // Asks the server itself after the request. The three listings cover workspaces, services and
    // views, and the search ends at the first one that holds the name.
    const bool stored = live.call("GET", QStringLiteral("/workspaces")).body.contains(name.toUtf8()) ||
        live.call("GET", QStringLiteral("/projects")).body.contains(name.toUtf8()) ||
        live.call("GET", QStringLiteral("/layouts")).body.contains(name.toUtf8());
    // The row at exactly 256 characters expects 201 and is done here; the other rows must also
    // leave no trace.
    if (c.status == 400) {
        EXPECT_TRUE(response.body.contains("Name too long: at most 256 characters")) << response.body.toStdString();
        EXPECT_FALSE(stored);
    }
}

// 256 and 257 mark the two sides of the limit. The mebibyte row shows that a far larger name gets
// the same 400 from the route and does not fail earlier for the size of the request.
INSTANTIATE_TEST_SUITE_P(
    Routes, NameLengths,
    ::testing::Values(
        NameLengthCase{"workspaceAtTheLimit", "POST", "/workspaces", "name", 256, 201},
        NameLengthCase{"workspaceOverTheLimit", "POST", "/workspaces", "name", 257, 400},
        NameLengthCase{"workspaceOfAMebibyte", "POST", "/workspaces", "name", 1024 * 1024, 400},
        NameLengthCase{"serviceOverTheLimit", "POST", "/projects", "name", 257, 400},
        NameLengthCase{"serviceRenameOverTheLimit", "PUT", "/projects/web", "name", 257, 400},
        NameLengthCase{"layoutOverTheLimit", "POST", "/layouts", "name", 257, 400},
        NameLengthCase{"linkLabelOverTheLimit", "POST", "/projects/api/links?workspace=Alpha", "label", 257, 400},
        NameLengthCase{"quickCommandOverTheLimit", "POST", "/projects/web/quick-commands", "name", 257, 400}),
    caseName);

// ---- Texts the API stores: bounded, whole characters, folders that mean one place.

struct StoredTextCase {
    const char *name;
    const char *method;
    const char *target;
    // A row has at most one {long:N}, because the test replaces the first match alone. N has to be
    // at least 4 to leave room for the marker.
    const char *body; // {long:N} is N characters starting with a marker; {shop} and {alpha} as above
    int status;
    // Empty in the rows that expect success, where it is not looked at.
    const char *error; // part of the refusal's text
};

void PrintTo(const StoredTextCase &c, std::ostream *os)
{
    *os << c.name;
}

class StoredTexts : public ::testing::TestWithParam<StoredTextCase> {};

TEST_P(StoredTexts, AreRefusedBeforeAnythingIsStored)
{
    LiveApi live;
    const StoredTextCase &c = GetParam();
    // expand() does not know {long:N}, so the marker survives this step and the pattern below
    // finds it.
    QString body = live.expand(QString::fromUtf8(c.body));
    static const QRegularExpression longText(QStringLiteral("\\{long:(\\d+)\\}"));
    if (const QRegularExpressionMatch m = longText.match(body); m.hasMatch()) {
        // N is the full length including "MARK". {long:16385} becomes the 4 letters plus 16381
        // times x, one character over a limit of 16384.
        const qsizetype length = m.captured(1).toLongLong();
        body.replace(m.capturedStart(), m.capturedLength(), QStringLiteral("MARK") + QString(length - 4, u'x'));
    }
    const RawResponse response = live.call(c.method, live.expand(QString::fromUtf8(c.target)), body.toUtf8());
    EXPECT_EQ(response.status, c.status) << response.body.left(300).toStdString();
    // In the accepted rows the marker is rightly stored, so the search for it below would fail.
    if (c.status != 400) {
        return;
    }
    // The parsed text is compared, not the raw body, so the quotes in a message need no JSON
    // escapes in the table.
    const QString error = QJsonDocument::fromJson(response.body).object().value(QStringLiteral("error")).toString();
    EXPECT_TRUE(error.contains(QString::fromUtf8(c.error))) << error.toStdString();
    // The long texts and the lone surrogates carry MARK, and the relative folders carry "../".
    // Neither may show up in a listing after a refusal.
    for (const char *listing : {"/workspaces", "/projects", "/layouts", "/jobs"}) {
        const QByteArray listed = live.call("GET", QString::fromLatin1(listing)).body;
        EXPECT_FALSE(listed.contains("MARK")) << listing;
        EXPECT_FALSE(listed.contains("../")) << listing;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Routes, StoredTexts,
    ::testing::Values(
        StoredTextCase{"commandAtTheLimit", "POST", "/projects",
                       R"({"name":"svc","workspace":"Alpha","workingDirectory":"{shop}/api","command":"{long:16384}"})",
                       201, ""},
        StoredTextCase{"commandOverTheLimit", "POST", "/projects",
                       R"({"name":"svc","workspace":"Alpha","workingDirectory":"{shop}/api","command":"{long:16385}"})",
                       400, "Text too long: \"command\" takes at most 16384 characters"},
        StoredTextCase{"folderOverTheLimit", "POST", "/projects",
                       R"({"name":"svc","workspace":"Alpha","workingDirectory":"/{long:4096}"})", 400,
                       "Text too long: \"workingDirectory\" takes at most 4096 characters"},
        StoredTextCase{"environmentValueOverTheLimit", "PUT", "/projects/web",
                       R"({"environment":{"A":"{long:32769}"}})", 400,
                       "Text too long: \"A\" takes at most 32768 characters"},
        StoredTextCase{"linkOverTheLimit", "POST", "/projects/api/links?workspace=Alpha",
                       R"({"label":"Docs 2","url":"https://example.com/{long:8192}"})", 400,
                       "Text too long: \"url\" takes at most 8192 characters"},
        StoredTextCase{"taskTitleOverTheLimit", "POST", "/workspaces/{alpha}/tasks", R"({"title":"{long:257}"})", 400,
                       "Text too long: \"title\" takes at most 256 characters"},
        StoredTextCase{"jobNameOverTheLimit", "POST", "/jobs", R"({"name":"{long:257}","prompt":"p"})", 400,
                       "Name too long: at most 256 characters"},
        StoredTextCase{"loneSurrogateInAName", "POST", "/workspaces", R"({"name":"MARK\ud800"})", 400,
                       "Invalid text in \"name\": a lone UTF-16 surrogate is not a character"},
        StoredTextCase{"loneLowSurrogateInACommand", "PUT", "/projects/web", R"({"command":"MARK\udc00x"})", 400,
                       "Invalid text in \"command\""},
        StoredTextCase{"surrogatePairIsOneCharacter", "POST", "/workspaces", R"({"name":"Emoji \ud83d\ude00"})", 201,
                       ""},
        StoredTextCase{"relativeFolderOnCreate", "POST", "/projects",
                       R"({"name":"svc","workspace":"Alpha","workingDirectory":"../../../../etc"})", 400,
                       "workingDirectory must be an absolute path or start with ~"},
        StoredTextCase{"relativeFolderOnUpdate", "PUT", "/projects/web", R"({"workingDirectory":"../../etc"})", 400,
                       "workingDirectory must be an absolute path or start with ~"},
        StoredTextCase{"homeFolderOnUpdate", "PUT", "/projects/web", R"({"workingDirectory":"~/web"})", 200, ""}),
    caseName);

// ---- What the routes change.

TEST(AppStateRoutesWorkspaces, CreateStoresTheWorkspaceWithAPaletteColour)
{
    LiveApi live;
    // A body with a name alone is enough, and the status is 201. The route table covers the other
    // case, where an existing name answers 200.
    const QJsonObject created = live.json("POST", QStringLiteral("/workspaces"), R"({"name":"Gamma"})", 201);
    EXPECT_EQ(created.value(QStringLiteral("message")).toString(), QStringLiteral("Workspace created"));
    const auto gamma = live.workspaceNamed(QStringLiteral("Gamma"));
    ASSERT_TRUE(gamma);
    // The answer gives the id as text in the same form that json::uuidText produces, so the two
    // can be compared directly.
    EXPECT_EQ(json::uuidText(gamma->id), created.value(QStringLiteral("id")).toString());
    const QStringList palette = {"667eea", "34D399", "F472B6", "FB923C", "A855F7", "38BDF8", "FBBF24", "4ADE80",
                                 "F87171", "E879F9", "818CF8", "22D3EE", "2DD4BF", "A3E635", "C08457", "94A3B8"};
    // Which colour is picked is left open; it has to be one of these. contains() is case-sensitive
    // by default, so the letter case counts too, and the first entry is the one in lower case.
    EXPECT_TRUE(palette.contains(gamma->color)) << gamma->color.toStdString();
    // A colour in the request is stored as written, without being checked or swapped for one from
    // the palette.
    live.json("POST", QStringLiteral("/workspaces"), R"({"name":"Delta","color":"not a colour"})", 201);
    EXPECT_EQ(live.workspaceNamed(QStringLiteral("Delta"))->color, QStringLiteral("not a colour"));
}

// Runs one service that fails and one that works through a workspace start and stop, to show that
// a failure does not hide the result of the other and that the request as a whole still answers
// 200.
TEST(AppStateRoutesWorkspaces, StartAndStopReportEveryServiceOutcome)
{
    LiveApi live;
    // A service whose folder does not exist cannot start: the answer must say so.
    Service broken = makeService(QStringLiteral("broken"));
    // The folder is not created, and that is what makes the start fail.
    broken.workingDirectory = live.h.dir.filePath(QStringLiteral("missing/folder"));
    Service fine = makeService(QStringLiteral("fine"));
    // The order given here is the order of the results below: broken first, fine second.
    Workspace gamma = makeWorkspace(QStringLiteral("Gamma"), {broken, fine});
    live.state->addWorkspace(gamma);

    const QJsonObject started = live.json("POST", QStringLiteral("/workspaces/gamma/start"));
    EXPECT_EQ(started.value(QStringLiteral("message")).toString(),
              QStringLiteral("Starting all projects in workspace"));
    EXPECT_EQ(started.value(QStringLiteral("previousState")).toString(), QStringLiteral("mixed"));
    EXPECT_EQ(started.value(QStringLiteral("action")).toString(), QStringLiteral("start_workspace"));
    // For a workspace action the projectId field carries the workspace's id.
    EXPECT_EQ(started.value(QStringLiteral("projectId")).toString(), json::uuidText(gamma.id));
    const QJsonArray results = started.value(QStringLiteral("results")).toArray();
    ASSERT_EQ(results.size(), 2);
    EXPECT_EQ(results[0].toObject().value(QStringLiteral("projectName")).toString(), QStringLiteral("broken"));
    EXPECT_EQ(results[0].toObject().value(QStringLiteral("outcome")).toString(), QStringLiteral("failed"));
    EXPECT_EQ(results[1].toObject().value(QStringLiteral("outcome")).toString(), QStringLiteral("started"));
    // Counts broken alone; the status stays 200 because the outcome is told per service.
    EXPECT_EQ(started.value(QStringLiteral("failedCount")).toInt(), 1);

    const QJsonObject stopped = live.json("POST", QStringLiteral("/workspaces/Gamma/stop"));
    const QJsonArray stopResults = stopped.value(QStringLiteral("results")).toArray();
    ASSERT_EQ(stopResults.size(), 2);
    // broken is not running after its failed start, so there is nothing to stop. That is "skipped"
    // and not a failure, hence the failedCount of 0 below.
    EXPECT_EQ(stopResults[0].toObject().value(QStringLiteral("outcome")).toString(), QStringLiteral("skipped"));
    EXPECT_EQ(stopResults[1].toObject().value(QStringLiteral("outcome")).toString(), QStringLiteral("stopped"));
    EXPECT_EQ(stopped.value(QStringLiteral("failedCount")).toInt(), 0);
    // Read without waiting: the workspace's stop answer has to come after the service has ended.
    // The stop of a single service answers earlier, and its test waits.
    EXPECT_EQ(live.state->viewModel(fine.id)->project().state, ProcessState::stopped);
}

// With no services there is nothing to wait for, so the start must still answer, with an empty
// list of results.
TEST(AppStateRoutesWorkspaces, EmptyWorkspaceStartsAtOnce)
{
    LiveApi live;
    live.state->addWorkspace(makeWorkspace(QStringLiteral("Empty")));
    const QJsonObject started = live.json("POST", QStringLiteral("/workspaces/Empty/start"));
    EXPECT_TRUE(started.value(QStringLiteral("results")).toArray().isEmpty());
    const QJsonObject listed = live.json("GET", QStringLiteral("/workspaces"));
    // last() relies on the listing keeping the order in which workspaces were added; the fixture's
    // Alpha and Beta come before this one.
    const QJsonObject empty = listed.value(QStringLiteral("workspaces")).toArray().last().toObject();
    EXPECT_EQ(empty.value(QStringLiteral("projectCount")).toInt(), 0);
}

// ---- Services.

TEST(AppStateRoutesServices, CreateTwiceWithTheSameFolderAndCommandStoresOne)
{
    LiveApi live;
    // No workspace is named in the request. The folder lies under shop, which belongs to Alpha,
    // and so the service lands there. The folder does not exist on disk, and creating a service
    // does not require it to.
    const QString folder = live.shop.rootPath + QStringLiteral("/new");
    // In a raw string the \n is a JSON escape, so the server receives a real line break. The
    // spaces and the break around the command are trimmed, leaving "sleep 5".
    const QByteArray body =
        QStringLiteral(R"({"name":"new","workingDirectory":"%1","command":"  sleep 5 \n","port":4100})")
            .arg(folder)
            .toUtf8();
    const QJsonObject created = live.json("POST", QStringLiteral("/projects"), body, 201);
    EXPECT_EQ(created.value(QStringLiteral("message")).toString(), QStringLiteral("Project created"));
    EXPECT_EQ(created.value(QStringLiteral("command")).toString(), QStringLiteral("sleep 5"));
    EXPECT_EQ(created.value(QStringLiteral("workspaceName")).toString(), QStringLiteral("Alpha"));
    // value() gives false for a missing key as well, so this accepts an answer that leaves the
    // field out.
    EXPECT_FALSE(created.value(QStringLiteral("alreadyExisted")).toBool());
    const auto stored = live.stored(QUuid::fromString(created.value(QStringLiteral("projectId")).toString()));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->port, quint16(4100));
    EXPECT_EQ(stored->state, ProcessState::stopped);

    // A different name, no port and a slash after the folder, yet the same service: it is
    // recognised by its cleaned folder and its command.
    const QByteArray again =
        QStringLiteral(R"({"name":"other","workingDirectory":"%1/","command":"sleep 5"})").arg(folder).toUtf8();
    // 200 instead of 201 tells the caller that nothing new was made.
    const QJsonObject existed = live.json("POST", QStringLiteral("/projects"), again, 200);
    EXPECT_TRUE(existed.value(QStringLiteral("alreadyExisted")).toBool());
    EXPECT_FALSE(existed.contains(QStringLiteral("command")));
    EXPECT_EQ(existed.value(QStringLiteral("projectId")), created.value(QStringLiteral("projectId")));
    // The fixture's three services plus the one created; the second request added none.
    EXPECT_EQ(live.workspaceNamed(QStringLiteral("Alpha"))->projects.size(), 4);
}

// Names Beta while the folder lies in Alpha's shop, so it also shows that a workspace in the
// request wins over the one found through the folder.
TEST(AppStateRoutesServices, CreateWithoutCommandStoresTheDetectedOrAnEmptyOne)
{
    LiveApi live;
    // The constructor made this folder and left it empty, so there is nothing from which a command
    // could be detected. The service is stored with an empty command instead of being refused.
    const QString nothing = live.shop.rootPath + QStringLiteral("/api");
    const QJsonObject created = live.json(
        "POST", QStringLiteral("/projects"),
        QStringLiteral(R"({"name":"bare","workingDirectory":"%1","workspace":"Beta"})").arg(nothing).toUtf8(), 201);
    EXPECT_EQ(created.value(QStringLiteral("command")).toString(), QString());
    EXPECT_EQ(created.value(QStringLiteral("workspaceName")).toString(), QStringLiteral("Beta"));
    // Like one the user adds, the new service is selected so it is on screen.
    EXPECT_EQ(live.state->selectionStore().selectedProjectId(),
              std::optional(QUuid::fromString(created.value(QStringLiteral("projectId")).toString())));
}

// With no command given, detection sees the devices present now: a Flutter app with an Android
// folder runs on the emulator that adb lists as running.
TEST(AppStateRoutesServices, CreateWithoutCommandTargetsTheRunningAndroidDevice)
{
    LiveApi live;
    // Has to be in place before the request, because the devices are looked up while the service
    // is being created.
    FakeAndroidSdk sdk;
    // The form that "adb devices" prints: a heading, then a serial, a tab and the state. "device"
    // is the state of one that is ready for use.
    sdk.setDeviceList("List of devices attached\nemulator-5554\tdevice\n\n");
    sdk.addDevice(QStringLiteral("emulator-5554"), "1", "14", {}, "Pixel_8");
    const QString app = live.shop.rootPath + QStringLiteral("/mobile");
    // The android folder and the flutter dependency in pubspec.yaml below are what make this a
    // Flutter app that can run on Android.
    QDir().mkpath(app + QStringLiteral("/android"));
    QFile pubspec(app + QStringLiteral("/pubspec.yaml"));
    ASSERT_TRUE(pubspec.open(QIODevice::WriteOnly));
    pubspec.write("name: mobile\ndependencies:\n  flutter:\n    sdk: flutter\n");
    // Closing writes the buffered text to disk, so detection reads the complete file.
    pubspec.close();

    const QJsonObject created =
        live.json("POST", QStringLiteral("/projects"),
                  QStringLiteral(R"({"name":"mobile","workingDirectory":"%1"})").arg(app).toUtf8(), 201);
    // The serial from the device list ends up in the command, and the same text is checked in the
    // stored service below.
    EXPECT_EQ(created.value(QStringLiteral("command")).toString(), QStringLiteral("flutter run -d emulator-5554"));
    const auto stored = live.stored(QUuid::fromString(created.value(QStringLiteral("projectId")).toString()));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->command, QStringLiteral("flutter run -d emulator-5554"));
}

// Agents' browser tools count as feature uses from an agent when they succeed, under the
// feature of their kind; a failed tool is not counted.
TEST(AppStateRoutesBrowserTools, ASuccessfulToolCountsItsFeature)
{
    LiveApi live;
    // Stands in for the real browser tools, so no browser is needed. It reports an error for click
    // and success for the other three.
    setBrowserToolRunnerForAPI([](QString tool, QJsonObject, ToolCaller) -> QCoro::Task<ToolResult> {
        co_return tool == QLatin1String("click") ? makeToolErrorResult(QStringLiteral("No such element."))
                                                 : makeToolTextResult(QStringLiteral("done"));
    });
    for (const char *tool : {"screenshot", "click", "record", "navigate"}) {
        // A tool that fails still answers 200: the request itself was carried out, and the error
        // is part of the tool's result.
        EXPECT_EQ(live.call("POST", QStringLiteral("/browser/") + QLatin1String(tool), "{}").status, 200) << tool;
    }
    // The runner is set outside the fixture and would otherwise stay in place for later tests. The
    // checks above do not end the test early, so this line is reached.
    setBrowserToolRunnerForAPI({});
    // Three entries for four calls, in the order of the calls; the failed click left none.
    EXPECT_EQ(live.h.telemetry->features,
              (QStringList{QStringLiteral("browserScreenshot/agent"), QStringLiteral("browserRecording/agent"),
                           QStringLiteral("browserControl/agent")}));
}

// Sends a refused update first and then the same one without the bad entry, so it covers both that
// an update is applied whole and that a failed one changes nothing.
TEST(AppStateRoutesServices, UpdateAppliesFieldsAndRequirementsOnce)
{
    LiveApi live;
    // The null among the requirements makes the body invalid, although the other fields are fine.
    const QJsonObject answer =
        live.json("PUT", QStringLiteral("/projects/web"),
                  R"({"name":"web2","command":"sleep 9","environment":{"A":"1"},"requires":["api","API",null]})", 400);
    EXPECT_EQ(answer.value(QStringLiteral("error")).toString(), QStringLiteral("Invalid request body"));

    // Still addresses the service as web, which works only if the refused request did not rename
    // it.
    const QJsonObject changed =
        live.json("PUT", QStringLiteral("/projects/web"),
                  R"({"name":"web2","command":"sleep 9","environment":{"A":"1"},"requires":["api","API"]})");
    const QJsonObject project = changed.value(QStringLiteral("project")).toObject();
    EXPECT_EQ(project.value(QStringLiteral("name")).toString(), QStringLiteral("web2"));
    // "api" and "API" name the same service, so one requirement is stored. The name is looked up
    // in web's own workspace, so Beta's api does not make it ambiguous.
    EXPECT_EQ(project.value(QStringLiteral("requires")).toArray().size(), 1);
    auto stored = live.stored(live.web.id);
    EXPECT_EQ(stored->name, QStringLiteral("web2"));
    EXPECT_EQ(stored->command, QStringLiteral("sleep 9"));
    EXPECT_EQ(stored->environment.value(QStringLiteral("A")), QStringLiteral("1"));
    EXPECT_EQ(stored->requires_, QList<QUuid>{live.api.id});

    // A field that is left out keeps its value, whereas an empty list, as in the next request,
    // clears it. The service now goes by its new name.
    live.json("PUT", QStringLiteral("/projects/web2"), R"({"command":"sleep 8"})");
    EXPECT_EQ(live.stored(live.web.id)->requires_, QList<QUuid>{live.api.id});
    live.json("PUT", QStringLiteral("/projects/web2"), R"({"requires":[]})");
    EXPECT_TRUE(live.stored(live.web.id)->requires_.isEmpty());
}

// Takes one service through its whole life with a real process, so the states in the answers come
// from running it and not from a fake.
TEST(AppStateRoutesServices, StartStopAndRestartARealService)
{
    LiveApi live;
    const QJsonObject started = live.json("POST", QStringLiteral("/projects/worker/start"));
    EXPECT_EQ(started.value(QStringLiteral("message")).toString(), QStringLiteral("Project started"));
    EXPECT_EQ(started.value(QStringLiteral("previousState")).toString(), QStringLiteral("stopped"));
    EXPECT_EQ(started.value(QStringLiteral("action")).toString(), QStringLiteral("start"));
    // No wait is needed: the start route answers once the outcome is known.
    EXPECT_EQ(live.state->viewModel(live.worker.id)->project().state, ProcessState::running);

    // A service that is running cannot be started again. This is 400, a request that does not fit
    // the state, in contrast to the 409 for a start that was tried and failed.
    const RawResponse again = live.call("POST", QStringLiteral("/projects/worker/start"));
    EXPECT_EQ(again.status, 400);
    EXPECT_TRUE(again.body.contains("Project cannot be started (current state: running)"));
    const QJsonObject listed = live.json("GET", QStringLiteral("/projects?state=running"));
    // Worker is the only service this test started, so the filter has to leave exactly one.
    EXPECT_EQ(listed.value(QStringLiteral("projects")).toArray().size(), 1);

    const QJsonObject restarted = live.json("POST", QStringLiteral("/projects/worker/restart"));
    EXPECT_EQ(restarted.value(QStringLiteral("message")).toString(), QStringLiteral("Project restarting"));
    // The state from before the restart, not the one after it.
    EXPECT_EQ(restarted.value(QStringLiteral("previousState")).toString(), QStringLiteral("running"));

    const QJsonObject stopped = live.json("POST", QStringLiteral("/projects/worker/stop"));
    EXPECT_EQ(stopped.value(QStringLiteral("message")).toString(), QStringLiteral("Project stopping"));
    // The stop route answers "stopping" before the process has ended, so the final state has to be
    // waited for.
    EXPECT_TRUE(
        waitUntil([&] { return live.state->viewModel(live.worker.id)->project().state == ProcessState::stopped; }));
}

// The request is valid and the service may be started, but the start itself fails because its
// folder is missing. That is told apart from a refused start by 409.
TEST(AppStateRoutesServices, StartThatEndsFailedAnswers409)
{
    LiveApi live;
    Service broken = makeService(QStringLiteral("broken"));
    broken.workingDirectory = live.h.dir.filePath(QStringLiteral("missing"));
    live.state->addWorkspace(makeWorkspace(QStringLiteral("Gamma"), {broken}));
    const RawResponse response = live.call("POST", QStringLiteral("/projects/broken/start"));
    EXPECT_EQ(response.status, 409) << response.body.toStdString();
    // The text is checked up to the state, so the test does not depend on which state a failed
    // start leaves.
    EXPECT_TRUE(response.body.contains("Project failed to start (current state: ")) << response.body.toStdString();
}

// ---- Logs.

struct LogCase {
    const char *name;
    const char *query;
    // How many lines the answer holds, after the filters and the limit.
    int lines;
    // How many lines match the filters before the limit cuts them.
    int total;
    // True when the limit left matching lines out.
    bool hasMore;
    const char *firstContent; // of the first returned line; empty when none is returned
};

void PrintTo(const LogCase &c, std::ostream *os)
{
    *os << c.name;
}

class LogQueries : public ::testing::TestWithParam<LogCase> {};

// 150 lines: every third (0, 3, ...) on standard error, line 7 holds "Needle" in capitals.
TEST_P(LogQueries, FilterAndCut)
{
    LiveApi live;
    // The lines are put straight into the buffer, so worker does not have to run and the content
    // is the same each time.
    LogBuffer *buffer = live.state->logBuffer(live.worker.id);
    ASSERT_NE(buffer, nullptr);
    for (int i = 0; i < 150; ++i) {
        LogEntry entry;
        // The line is stored in capitals and searched for in lower case. As 7 % 3 is 1, it lies on
        // standard output.
        entry.content = i == 7 ? QStringLiteral("line 7 NEEDLE") : QStringLiteral("line %1").arg(i);
        // The multiples of 3 from 0 to 147 go to standard error, which makes 50 error lines and
        // 100 others.
        entry.stream = i % 3 == 0 ? LogEntry::StreamType::standardError : LogEntry::StreamType::standardOutput;
        entry.projectId = live.worker.id;
        buffer->append(entry);
    }
    const LogCase &c = GetParam();
    const QJsonObject answer = live.json("GET", QStringLiteral("/projects/worker/logs") + QLatin1String(c.query));
    const QJsonArray logs = answer.value(QStringLiteral("logs")).toArray();
    EXPECT_EQ(logs.size(), c.lines);
    EXPECT_EQ(answer.value(QStringLiteral("total")).toInt(), c.total);
    EXPECT_EQ(answer.value(QStringLiteral("hasMore")).toBool(), c.hasMore);
    EXPECT_EQ(answer.value(QStringLiteral("projectName")).toString(), QStringLiteral("worker"));
    if (!logs.isEmpty()) {
        EXPECT_EQ(logs.first().toObject().value(QStringLiteral("content")).toString(), QLatin1String(c.firstContent));
    }
    // isError and stream tell the same thing in two ways, and they must agree on every returned
    // line.
    for (const QJsonValue &line : logs) {
        const bool isError = line.toObject().value(QStringLiteral("isError")).toBool();
        EXPECT_EQ(line.toObject().value(QStringLiteral("stream")).toString(),
                  isError ? QStringLiteral("stderr") : QStringLiteral("stdout"));
    }
}

const LogCase kLogCases[] = {
    {"DefaultLastHundred", "", 100, 150, true, "line 50"},
    {"LimitNotANumber", "?limit=abc", 100, 150, true, "line 50"},
    {"LimitZero", "?limit=0", 0, 150, true, ""},
    {"LimitNegative", "?limit=-5", 0, 150, true, ""},
    {"LimitAboveTotal", "?limit=1000", 150, 150, false, "line 0"},
    {"ErrorsOnly", "?errors_only=true&limit=1000", 50, 50, false, "line 0"},
    {"ErrorsOnlyCapitalIsNoFilter", "?errors_only=True&limit=3", 3, 150, true, "line 147"},
    {"StreamStdout", "?stream=stdout&limit=2", 2, 100, true, "line 148"},
    {"StdoutAndErrorsOnly", "?stream=stdout&errors_only=true", 0, 0, false, ""},
    {"SearchIgnoresCase", "?search=needle", 1, 1, false, "line 7 NEEDLE"},
    {"SearchEmptyDoesNotFilter", "?search=&limit=1", 1, 150, true, "line 149"},
};

INSTANTIATE_TEST_SUITE_P(AppStateRoutes, LogQueries, ::testing::ValuesIn(kLogCases),
                         [](const ::testing::TestParamInfo<LogCase> &info) { return std::string(info.param.name); });

// The counterpart to LogQueries: here the line has to travel from a real process through the log
// buffer to the route.
TEST(AppStateRoutesLogs, ARealServiceOutputIsListedAtOnce)
{
    LiveApi live;
    // The sleep keeps the service running after its one line of output, so the log is read while
    // the process is still alive.
    Service talker = makeService(QStringLiteral("talker"), QStringLiteral("echo hello-out; sleep 30"));
    live.state->addWorkspace(makeWorkspace(QStringLiteral("Gamma"), {talker}));
    live.json("POST", QStringLiteral("/projects/talker/start"));
    // The output arrives some time after the start has been answered, so the route is asked again
    // until the line is there. ASSERT ends the test if it does not come, as the count below would
    // mean nothing.
    ASSERT_TRUE(waitUntil([&] {
        return live.call("GET", QStringLiteral("/projects/talker/logs?search=hello")).body.contains("hello-out");
    }));
    const QJsonObject out = live.json("GET", QStringLiteral("/projects/talker/logs?search=HELLO-OUT"));
    // The search word is in capitals and the output is not. A total of 1 also shows that the line
    // was recorded once.
    EXPECT_EQ(out.value(QStringLiteral("total")).toInt(), 1);
}

// ---- Links.

TEST(AppStateRoutesLinks, AddUpdateOpenAndDeleteAreStored)
{
    LiveApi live;
    // An empty label is accepted; the route table shows that a missing url is not.
    const QJsonObject added =
        live.json("POST", QStringLiteral("/projects/web/links"), R"({"label":"","url":"https://example.test/a"})", 201);
    EXPECT_EQ(added.value(QStringLiteral("message")).toString(), QStringLiteral("Link added"));
    const QString linkId = added.value(QStringLiteral("linkId")).toString();
    ASSERT_EQ(live.stored(live.web.id)->links.size(), 1);

    // An empty object is a valid update that changes nothing, and the answer still carries the
    // link's present values.
    const QJsonObject same = live.json("PUT", QStringLiteral("/projects/web/links/") + linkId, R"({})");
    EXPECT_EQ(same.value(QStringLiteral("url")).toString(), QStringLiteral("https://example.test/a"));
    // A null url counts as one that was not sent, so the old address stays while the label
    // changes.
    const QJsonObject changed =
        live.json("PUT", QStringLiteral("/projects/web/links/") + linkId, R"({"label":"Site","url":null})");
    EXPECT_EQ(changed.value(QStringLiteral("linkLabel")).toString(), QStringLiteral("Site"));
    EXPECT_EQ(live.stored(live.web.id)->links[0].label, QStringLiteral("Site"));
    EXPECT_EQ(live.stored(live.web.id)->links[0].url, QStringLiteral("https://example.test/a"));

    // The link is found by its new label in other letters. The desktop of the harness records the
    // address instead of starting a browser, so what would be opened can be read back.
    live.json("POST", QStringLiteral("/projects/web/links/site/open"));
    ASSERT_EQ(live.h.desktop->opened.size(), 1);
    EXPECT_EQ(live.h.desktop->opened[0].toString(), QStringLiteral("https://example.test/a"));

    // The new pane goes into the view on screen.
    live.state->selectionStore().setSelectedLayoutId(live.main.id);
    const QJsonObject pane = live.json("POST", QStringLiteral("/projects/web/links/Site/open-browser"));
    EXPECT_EQ(pane.value(QStringLiteral("message")).toString(),
              QStringLiteral("Opened \"Site\" (https://example.test/a) in embedded browser panel for \"web\"."));
    const QList<BrowserSession> opened = live.linkSessions(live.web.id);
    // One session, although the link was opened before: opening it in the default browser creates
    // none.
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0].url, QStringLiteral("https://example.test/a"));
    // The session remembers which link it came from; that id is what allows a later opening to
    // find it again.
    EXPECT_EQ(opened[0].linkId, live.stored(live.web.id)->links[0].id);
    // Read from the state again, since live.main is still the copy from before the pane was added.
    const std::optional<Layout> shown = live.layoutNamed(QStringLiteral("Main"));
    ASSERT_TRUE(shown);
    EXPECT_TRUE(shown->root.browserSessionIds().contains(opened[0].id));

    const QJsonObject removed = live.json("DELETE", QStringLiteral("/projects/web/links/site"));
    EXPECT_EQ(removed.value(QStringLiteral("linkLabel")).toString(), QStringLiteral("Site"));
    EXPECT_TRUE(live.stored(live.web.id)->links.isEmpty());
}

// The routes for adding and changing a link refuse other schemes, but a link can also come into
// the state by another way. The check therefore has to be repeated when the link is opened.
TEST(AppStateRoutesLinks, AStoredLinkOfAnotherSchemeIsNeverOpened)
{
    LiveApi live;
    Service service = *live.stored(live.web.id);
    // Set directly through the state, because the API would not accept this address.
    service.links = {ProjectLink{QUuid::createUuid(), QStringLiteral("shell"), QStringLiteral("file:///bin/sh")}};
    live.state->updateService(service);
    // Both ways of opening are tried, as each of them leads to a different place: the desktop or a
    // browser pane.
    for (const char *route : {"open", "open-browser"}) {
        const RawResponse response =
            live.call("POST", QStringLiteral("/projects/web/links/shell/") + QLatin1String(route));
        EXPECT_EQ(response.status, 400) << route;
        EXPECT_EQ(QJsonDocument::fromJson(response.body).object().value(QStringLiteral("error")).toString(),
                  QStringLiteral("Invalid URL: file:///bin/sh"));
    }
    // Besides the 400, nothing may have been handed to the desktop and no session may have been
    // made.
    EXPECT_TRUE(live.h.desktop->opened.isEmpty());
    EXPECT_TRUE(live.linkSessions(live.web.id).isEmpty());
}

// Starts with a session that already belongs to the link, then opens the link twice. Both openings
// must use that session instead of adding their own.
TEST(AppStateRoutesLinks, OpeningInABrowserPaneTwiceReusesItsSession)
{
    LiveApi live;
    const ProjectLink docs = live.api.links[0];
    // Made with the service's id and the link's id, the same two values that a session opened by
    // the route carries.
    BrowserSession session = BrowserSession::makeNew(docs.url, live.api.id, docs.id, docs.label);
    live.h.sessions->browserSessions.insert(session.id, session);
    live.json("POST", QStringLiteral("/projects/api/links/docs/open-browser?workspace=Alpha"));
    live.json("POST", QStringLiteral("/projects/api/links/docs/open-browser?workspace=Alpha"));
    const QList<BrowserSession> sessions = live.linkSessions(live.api.id);
    ASSERT_EQ(sessions.size(), 1);
    // Compares the id and not just the count, since a session that had been replaced would also
    // leave one.
    EXPECT_EQ(sessions[0].id, session.id);
}

// ---- Views.

struct GridCase {
    // Serves as the test's suffix in the generated name.
    const char *name;
    int services;
    QList<int> rowSizes; // panes per row, top to bottom
    // The share of the root split that goes to its first side. A single pane has no split, so the
    // value is not read in that row.
    double firstRatio;
};

void PrintTo(const GridCase &c, std::ostream *os)
{
    *os << c.name;
}

// Reads a view's tree as rows. A panel or a horizontal split is one row, and a vertical split is
// the rows of its first side followed by those of its second. A vertical split over a pair and a
// triple gives {2, 3}. This holds for trees whose rows contain no further vertical split, because
// panels below a horizontal split are counted as one row.
QList<int> rowsOf(const LayoutNode &node)
{
    if (node.isPanel() || node.asSplit()->axis == SplitAxis::horizontal) {
        return {int(node.allPanels().size())};
    }
    return rowsOf(node.asSplit()->first.node()) + rowsOf(node.asSplit()->second.node());
}

class CreatedViewGrid : public ::testing::TestWithParam<GridCase> {};

TEST_P(CreatedViewGrid, PanesFollowTheServiceCount)
{
    LiveApi live;
    const GridCase &c = GetParam();
    QList<Service> services;
    QStringList names;
    // The names s0, s1 and so on do not occur in the fixture, so the API can resolve them without
    // a workspace.
    for (int i = 0; i < c.services; ++i) {
        services.append(makeService(QStringLiteral("s%1").arg(i)));
        names.append(QStringLiteral("\"s%1\"").arg(i));
    }
    live.state->addWorkspace(makeWorkspace(QStringLiteral("Grid"), services));
    // The services belong to the workspace Grid while the view is made in Alpha, so this also
    // covers services that come from elsewhere.
    const QJsonObject answer = live.json(
        "POST", QStringLiteral("/layouts"),
        QStringLiteral(R"({"name":"G","workspace":"Alpha","projects":[%1]})").arg(names.join(u',')).toUtf8(), 201);
    EXPECT_EQ(answer.value(QStringLiteral("projectCount")).toInt(), c.services);
    EXPECT_EQ(answer.value(QStringLiteral("message")).toString(), QStringLiteral("Layout created"));
    const auto view = live.state->layoutWithId(QUuid::fromString(answer.value(QStringLiteral("id")).toString()));
    ASSERT_TRUE(view);
    EXPECT_EQ(view->workspaceId, live.alpha.id);
    QList<QUuid> ids;
    // The panes, read through the whole tree, must follow the order of the names in the request.
    for (const Service &service : services) {
        ids.append(service.id);
    }
    EXPECT_EQ(view->root.projectIds(), ids);
    EXPECT_EQ(rowsOf(view->root), c.rowSizes);
    // asSplit() makes sense only when the root is a split, so the row with one service skips this
    // check.
    if (!view->root.isPanel()) {
        EXPECT_NEAR(view->root.asSplit()->ratio, c.firstRatio, 1e-9);
    }
    // Creating a view through the API must not switch the user's screen to it.
    EXPECT_NE(live.state->selectionStore().selectedLayoutId(), view->id);
}

// Up to three services share one row; from four on they are spread over several. Three panes side
// by side have a first ratio of 1/3, because the root split sets one pane against the other two.
// Seven makes three rows, and there the first row gets a third of the height in the same way.
const GridCase kGridCases[] = {
    {"One", 1, {1}, 0},
    {"Two", 2, {2}, 0.5},
    {"Three", 3, {3}, 1.0 / 3},
    {"Four", 4, {2, 2}, 0.5},
    {"Five", 5, {2, 3}, 0.5},
    {"Seven", 7, {3, 2, 2}, 1.0 / 3},
    {"Nine", 9, {2, 2, 2, 3}, 1.0 / 3},
};

INSTANTIATE_TEST_SUITE_P(AppStateRoutes, CreatedViewGrid, ::testing::ValuesIn(kGridCases),
                         [](const ::testing::TestParamInfo<GridCase> &info) { return std::string(info.param.name); });

// The first request names one service that exists and one that does not. It has to fail as a whole
// instead of storing a view with the service it could find.
TEST(AppStateRoutesViews, AServiceOfAnotherWorkspaceJoinsAndNothingIsStoredOnAnError)
{
    LiveApi live;
    // Compared as a difference, so the test does not depend on how many views the fixture starts
    // with.
    const qsizetype before = live.state->layouts().size();
    live.json("POST", QStringLiteral("/layouts"), R"({"name":"V","workspace":"Alpha","projects":["worker","ghost"]})",
              404);
    EXPECT_EQ(live.state->layouts().size(), before);
    // The same request without the unknown name succeeds, though worker belongs to Beta and the
    // view to Alpha.
    live.json("POST", QStringLiteral("/layouts"), R"({"name":"V","workspace":"Alpha","projects":["worker"]})", 201);
    EXPECT_EQ(live.state->layouts().size(), before + 1);
}

// The new pane is put next to the last one, and the requested side is read against the way the
// view is already split. Two views are needed to show both outcomes.
TEST(AppStateRoutesViews, AddedPaneGoesBesideTheLastByTheViewsShape)
{
    LiveApi live;
    // Main is side by side: "left" turns into above the last pane.
    const QJsonObject added = live.json("POST", QStringLiteral("/layouts/main/projects?workspace=Alpha"),
                                        R"({"project":"idle","position":"LEFT"})");
    EXPECT_EQ(added.value(QStringLiteral("message")).toString(), QStringLiteral("Project added to layout"));
    EXPECT_EQ(added.value(QStringLiteral("layoutId")).toString(), json::uuidText(live.main.id));
    // Fetched after the request, as the member live.main does not change with the state.
    const Layout main = *live.state->layoutWithId(live.main.id);
    // Above the last pane means before it in the tree: idle comes between api and web.
    EXPECT_EQ(main.root.projectIds(), (QList<QUuid>{live.api.id, live.idle.id, live.web.id}));

    // A single pane has no side-by-side split: "left" stays left.
    Layout single = makeLayout(QStringLiteral("Single"), live.alpha.id, {live.api.id});
    live.state->addLayout(single);
    live.json("POST", QStringLiteral("/layouts/Single/projects?workspace=Alpha"),
              R"({"project":"web","position":"Left"})");
    const Layout after = *live.state->layoutWithId(single.id);
    // Here the new pane comes first and the split is horizontal, so "Left" was taken literally,
    // and its capital letter made no difference.
    EXPECT_EQ(after.root.projectIds(), (QList<QUuid>{live.web.id, live.api.id}));
    EXPECT_EQ(after.root.asSplit()->axis, SplitAxis::horizontal);
}

// ---- Quick commands.

TEST(AppStateRoutesQuickCommands, AddListUpdateAndDeleteOnAServiceAndAFolder)
{
    LiveApi live;
    const QJsonObject added = live.json("POST", QStringLiteral("/projects/web/quick-commands"),
                                        R"({"name":"Test","command":"make test"})", 201);
    EXPECT_EQ(added.value(QStringLiteral("message")).toString(), QStringLiteral("Quick command added"));
    ASSERT_EQ(live.stored(live.web.id)->quickCommands.size(), 1);
    // The request gave neither a folder nor an icon, so these are the defaults that the route
    // fills in.
    EXPECT_EQ(live.stored(live.web.id)->quickCommands[0].workingDirectory, QStringLiteral("~"));
    EXPECT_EQ(live.stored(live.web.id)->quickCommands[0].icon, QStringLiteral("terminal"));

    const QJsonObject listed = live.json("GET", QStringLiteral("/projects/web/quick-commands"));
    EXPECT_EQ(listed.value(QStringLiteral("quickCommands")).toArray().size(), 1);
    EXPECT_EQ(listed.value(QStringLiteral("parentProjectName")).toString(), QStringLiteral("shop"));
    // The folder's own "lint" command. It is counted and listed apart from the service's command,
    // so quickCommands above still has one entry.
    EXPECT_EQ(listed.value(QStringLiteral("parentProjectQuickCommandCount")).toInt(), 1);
    const QJsonArray inherited = listed.value(QStringLiteral("inheritedProjects")).toArray();
    ASSERT_EQ(inherited.size(), 1);
    EXPECT_EQ(inherited[0].toObject().value(QStringLiteral("folder")).toString(), QStringLiteral("shop"));

    // Found as TEST although it is stored as Test. The null icon is treated as not given and
    // leaves the stored one in place.
    const QJsonObject updated = live.json("PUT", QStringLiteral("/projects/web/quick-commands/TEST"),
                                          R"({"command":"make check","icon":null})");
    EXPECT_EQ(updated.value(QStringLiteral("command")).toString(), QStringLiteral("make check"));
    EXPECT_EQ(live.stored(live.web.id)->quickCommands[0].icon, QStringLiteral("terminal"));
    live.json("DELETE", QStringLiteral("/projects/web/quick-commands/test"));
    EXPECT_TRUE(live.stored(live.web.id)->quickCommands.isEmpty());

    live.json("POST", QStringLiteral("/folders/shop/quick-commands"), R"({"name":"Build","command":"make"})", 201);
    const QJsonObject folder = live.json("GET", QStringLiteral("/folders/SHOP/quick-commands"));
    // lint from the fixture and the new Build. The folder is addressed as shop and as SHOP, and
    // both reach the same one.
    EXPECT_EQ(folder.value(QStringLiteral("quickCommands")).toArray().size(), 2);
    // A folder is itself the parent, so an answer about it has no parent fields.
    EXPECT_FALSE(folder.contains(QStringLiteral("parentProjectId")));
    EXPECT_EQ(live.workspaceNamed(QStringLiteral("Alpha"))->folders[0].quickCommands.size(), 2);
}

// Beta has no folders at all, so worker has no parent project. The list of inherited projects is
// present but empty, while the parent fields are left out.
TEST(AppStateRoutesQuickCommands, AServiceWithoutAFolderInheritsNothing)
{
    LiveApi live;
    const QJsonObject listed = live.json("GET", QStringLiteral("/projects/worker/quick-commands"));
    EXPECT_TRUE(listed.value(QStringLiteral("inheritedProjects")).toArray().isEmpty());
    EXPECT_FALSE(listed.contains(QStringLiteral("parentProjectId")));
}

// The owner is the service that holds the command. Worker gets three commands to go one over its
// limit, and web gets one to show that it has a limit of its own.
TEST(AppStateRoutesQuickCommands, RunsAreLimitedToTwoPerOwner)
{
    LiveApi live;
    // The commands sleep so that the earlier runs are still active when the third is asked for.
    for (const char *name : {"one", "two", "three"}) {
        live.json("POST", QStringLiteral("/projects/worker/quick-commands"),
                  QStringLiteral(R"({"name":"%1","command":"sleep 30"})").arg(QLatin1String(name)).toUtf8(), 201);
    }
    live.json("POST", QStringLiteral("/projects/web/quick-commands"), R"({"name":"other","command":"sleep 30"})", 201);

    const QJsonObject first = live.json("POST", QStringLiteral("/projects/worker/quick-commands/ONE/run"));
    EXPECT_EQ(first.value(QStringLiteral("message")).toString(), QStringLiteral("Quick command started"));
    // The run is the application's own, so the drawer and the palette see it too.
    const QUuid firstId = QUuid::fromString(first.value(QStringLiteral("commandId")).toString());
    EXPECT_TRUE(live.state->quickCommandRunStore().activeCommandIds().contains(firstId));
    // The same command again is not an error and does not take a second place; otherwise the run
    // of "two" below would already be the third.
    const QJsonObject again = live.json("POST", QStringLiteral("/projects/worker/quick-commands/one/run"));
    EXPECT_EQ(again.value(QStringLiteral("message")).toString(), QStringLiteral("Quick command already running"));
    live.json("POST", QStringLiteral("/projects/worker/quick-commands/two/run"));

    // The 409 comes with the numbers as well as a message, so a caller can tell the limit from
    // other conflicts by its reason.
    const QJsonObject third = live.json("POST", QStringLiteral("/projects/worker/quick-commands/three/run"), {}, 409);
    EXPECT_EQ(third.value(QStringLiteral("message")).toString(), QStringLiteral("Quick command rejected"));
    EXPECT_EQ(third.value(QStringLiteral("reason")).toString(), QStringLiteral("concurrency_limit"));
    EXPECT_EQ(third.value(QStringLiteral("active")).toInt(), 2);
    EXPECT_EQ(third.value(QStringLiteral("limit")).toInt(), 2);
    EXPECT_EQ(third.value(QStringLiteral("projectName")).toString(), QStringLiteral("worker"));

    // Two runs of worker are active at this point, and web can start one all the same.
    const QJsonObject other = live.json("POST", QStringLiteral("/projects/web/quick-commands/other/run"));
    EXPECT_EQ(other.value(QStringLiteral("message")).toString(), QStringLiteral("Quick command started"));
    const RawResponse missing = live.call("POST", QStringLiteral("/projects/web/quick-commands/no%20such/run"));
    EXPECT_EQ(missing.status, 404);
    EXPECT_EQ(QJsonDocument::fromJson(missing.body).object().value(QStringLiteral("error")).toString(),
              QStringLiteral("Quick command not found: no%20such"));
    // The answer comes while the runs are still starting; the state must not go before they run.
    EXPECT_TRUE(waitUntil([&] {
        // The ids are fetched anew on each poll, because the list of active runs can change while
        // the event loop turns.
        const QList<QUuid> ids = live.state->quickCommandRunStore().activeCommandIds();
        return std::all_of(ids.cbegin(), ids.cend(), [&](const QUuid &id) {
            return live.state->quickCommandRunStore().runner(id)->project().state == ProcessState::running;
        });
    }));
}

// ---- Themes.

TEST(AppStateRoutesThemes, SaveFillsFromTheBaseThenChangesInPlace)
{
    LiveApi live;
    // The name is trimmed, and the id is made from it in lower case with a hyphen for the space
    // and without the exclamation mark: "  Night Owl! " gives "Night Owl!" and "night-owl". The
    // colours come once without # and in lower case, and once with # and with blanks around them;
    // both are accepted.
    const QJsonObject created =
        live.json("POST", QStringLiteral("/themes"),
                  R"({"name":"  Night Owl! ","colors":{"pane":"1b2028","text":" #D6DCE4\t"}})", 201);
    EXPECT_EQ(created.value(QStringLiteral("id")).toString(), QStringLiteral("night-owl"));
    EXPECT_EQ(created.value(QStringLiteral("name")).toString(), QStringLiteral("Night Owl!"));
    EXPECT_TRUE(created.value(QStringLiteral("created")).toBool());
    EXPECT_EQ(created.value(QStringLiteral("filledFrom")).toString(), QStringLiteral("graphite"));
    // Answers write a colour with # and in capitals, while the stored form, checked below, has no
    // #.
    EXPECT_EQ(created.value(QStringLiteral("colors")).toObject().value(QStringLiteral("pane")).toString(),
              QStringLiteral("#1B2028"));
    const QJsonArray filled = created.value(QStringLiteral("filled")).toArray();
    // The request gave pane and text. What was filled in is the 24 other colours, the terminal's
    // foreground and selection, and its 16 ANSI colours, 42 names together.
    EXPECT_EQ(filled.size(), 24 + 2 + 16);
    // The first and last entries fix the order of the list: the colours first and the ANSI colours
    // at the end.
    EXPECT_EQ(filled.first().toString(), QStringLiteral("window"));
    EXPECT_EQ(filled.last().toString(), QStringLiteral("terminal.ansi.brightWhite"));
    ASSERT_EQ(live.state->settings().customThemes.size(), 1);
    EXPECT_EQ(live.state->settings().customThemes[0].colors.value(QStringLiteral("text")), QStringLiteral("D6DCE4"));

    // "night owl" leads to the same id as "Night Owl!", so this changes the existing theme. With
    // no base in the request, missing values come from the theme itself and no longer from
    // graphite.
    const QJsonObject changed = live.json(
        "PUT", QStringLiteral("/themes"),
        R"({"name":"night owl","colors":{"accent":"#FFFF00"},"terminal":{"ansi":{"brightWhite":"#010203"}}})");
    EXPECT_FALSE(changed.value(QStringLiteral("created")).toBool());
    EXPECT_EQ(changed.value(QStringLiteral("filledFrom")).toString(), QStringLiteral("night-owl"));
    // The request sets accent but not onAccent, and yet onAccent is not reported as filled from
    // the old theme. Its stored value is checked on its own below.
    EXPECT_FALSE(changed.value(QStringLiteral("filled")).toArray().contains(QStringLiteral("onAccent")));
    const ThemeDefinition stored = live.state->settings().customThemes[0];
    EXPECT_EQ(stored.name, QStringLiteral("night owl"));
    // Set by the first request and not mentioned in the second, so it must have survived the
    // change.
    EXPECT_EQ(stored.colors.value(QStringLiteral("pane")), QStringLiteral("1B2028"));
    EXPECT_EQ(stored.colors.value(QStringLiteral("onAccent")), QStringLiteral("14151F"));
    // brightWhite is the last of the ANSI colours, the same place it has in the list of filled
    // names.
    EXPECT_EQ(stored.terminal.ansi.last(), QStringLiteral("010203"));
    EXPECT_EQ(live.state->settings().customThemes.size(), 1);
}

// Assigns themes at three levels, Focus, a view and the app, and then deletes the one that two of
// them use. Those two have to fall back, while Focus with its other theme stays as it was.
TEST(AppStateRoutesThemes, ApplyToFocusAViewAndDeleteFallsBack)
{
    LiveApi live;
    // A name alone is enough; the colours are filled from the base.
    live.json("POST", QStringLiteral("/themes"), R"({"name":"Mine"})", 201);
    // The fixture does not create a workspace called Focus. It can be addressed by name here all
    // the same, and its assignment is stored under the fixed id below.
    const QJsonObject focus =
        live.json("POST", QStringLiteral("/themes/apply"), R"({"workspace":"focus","theme":"ocean"})");
    EXPECT_EQ(focus.value(QStringLiteral("workspace")).toString(), QStringLiteral("Focus"));
    // Null and not an id: Focus had no theme of its own before.
    EXPECT_TRUE(focus.value(QStringLiteral("previous")).isNull());
    EXPECT_EQ(live.state->settings().themeAssignments.workspaces.value(
                  QStringLiteral("00000000-0000-0000-0000-000000000001")),
              QStringLiteral("ocean"));

    const QJsonObject view = live.json("POST", QStringLiteral("/themes/apply"), R"({"view":"Main","theme":"mine"})");
    EXPECT_EQ(view.value(QStringLiteral("view")).toString(), QStringLiteral("Main"));
    const QJsonArray views =
        view.value(QStringLiteral("assignments")).toObject().value(QStringLiteral("views")).toArray();
    ASSERT_EQ(views.size(), 1);
    // The assignment holds the theme's id, "mine", and not its name.
    EXPECT_EQ(views[0].toObject().value(QStringLiteral("theme")).toString(), QStringLiteral("mine"));

    // With neither a workspace nor a view in the body, the theme is set for the app as a whole.
    const QJsonObject app = live.json("POST", QStringLiteral("/themes/apply"), R"({"theme":"Mine"})");
    EXPECT_EQ(app.value(QStringLiteral("previous")).toString(), QStringLiteral("graphite"));
    EXPECT_EQ(live.state->settings().theme, QStringLiteral("mine"));

    const QJsonObject deleted = live.json("DELETE", QStringLiteral("/themes/MINE"));
    EXPECT_EQ(deleted.value(QStringLiteral("deleted")).toString(), QStringLiteral("mine"));
    // The app cannot be without a theme, so it goes back to graphite. For the view, checked below,
    // the assignment is simply removed.
    EXPECT_EQ(deleted.value(QStringLiteral("assignments")).toObject().value(QStringLiteral("app")).toString(),
              QStringLiteral("graphite"));
    EXPECT_TRUE(live.state->settings().themeAssignments.views.isEmpty());

    // "default" takes an assignment away, so the answer's theme is null. The app's own theme
    // cannot be removed like this, which a row of the route table shows.
    const QJsonObject removed =
        live.json("POST", QStringLiteral("/themes/apply"), R"({"workspace":"Focus","theme":"default"})");
    EXPECT_TRUE(removed.value(QStringLiteral("theme")).isNull());
    // Focus still had ocean at this point, so deleting "mine" did not touch it.
    EXPECT_EQ(removed.value(QStringLiteral("previous")).toString(), QStringLiteral("ocean"));

    const QJsonObject list = live.json("GET", QStringLiteral("/themes"));
    // The custom theme has been deleted by now, so the count covers what is there without it.
    EXPECT_EQ(list.value(QStringLiteral("themes")).toArray().size(), 14);
    EXPECT_EQ(list.value(QStringLiteral("onScreen")).toString(), QStringLiteral("graphite"));
}

TEST(AppStateRoutesThemes, OneThemeHasItsColoursAndEveryUse)
{
    LiveApi live;
    // Asks for a theme that comes with the application, so nothing has to be saved first.
    const QJsonObject theme = live.json("GET", QStringLiteral("/themes/ocean"));
    // 26 is also the 24 filled colours plus the two given ones in the test that saves a theme, so
    // a new colour changes both numbers.
    EXPECT_EQ(theme.value(QStringLiteral("colorUses")).toObject().size(), 26);
    EXPECT_EQ(theme.value(QStringLiteral("terminal")).toObject().value(QStringLiteral("ansi")).toObject().size(), 16);
    EXPECT_TRUE(theme.value(QStringLiteral("builtIn")).toBool());
    EXPECT_TRUE(
        theme.value(QStringLiteral("colors")).toObject().value(QStringLiteral("pane")).toString().startsWith(u'#'));
}

// ---- Running from a worktree.

bool git(const QString &folder, const QStringList &arguments)
{
    QProcess process;
    process.setWorkingDirectory(folder);
    process.start(QStringLiteral("git"),
                  QStringList{QStringLiteral("-c"), QStringLiteral("user.name=t"), QStringLiteral("-c"),
                              QStringLiteral("user.email=t@t")} +
                      arguments);
    // False when git is missing, takes longer than a minute or ends with an error. Blocking does
    // no harm, as git does not talk to the server.
    return process.waitForFinished(60000) && process.exitCode() == 0;
}

// Starts with worktrees turned off, as the plain fixture does, so the test for the refusal needs
// no setup and the others call enableWorktrees() first.
struct RunFromApi : LiveApi {
    void enableWorktrees()
    {
        // Works on a copy of the present settings, so nothing but this one switch changes.
        Configuration::Settings settings = state->settings();
        settings.experimental.worktrees = true;
        state->updateSettings(settings);
    }
    // The shop folder as a repository with a second worktree on branch "feature".
    QString makeRepository()
    {
        // git does not track empty folders. Without a file in each, the second worktree would have
        // no api and web folders for the services to run in.
        for (const char *file : {"api/main.txt", "web/main.txt"}) {
            // The file object ends with each pass of the loop, which closes the file and writes it
            // out before git adds it.
            QFile f(shop.rootPath + QLatin1Char('/') + QLatin1String(file));
            f.open(QIODevice::WriteOnly);
            f.write("x");
        }
        // Lies beside the shop folder and not in it, so the worktree does not become part of the
        // repository it belongs to.
        const QString feature = h.dir.filePath(QStringLiteral("shop-feature"));
        // The branch is named explicitly, because git's default depends on its configuration and a
        // test expects "main" in a message.
        EXPECT_TRUE(git(shop.rootPath,
                        {QStringLiteral("init"), QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("main")}));
        EXPECT_TRUE(git(shop.rootPath, {QStringLiteral("add"), QStringLiteral(".")}));
        EXPECT_TRUE(
            git(shop.rootPath,
                {QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("-m"), QStringLiteral("first")}));
        // Comes after the commit, since the new branch needs a commit to start from.
        EXPECT_TRUE(git(shop.rootPath,
                        {QStringLiteral("worktree"), QStringLiteral("add"), QStringLiteral("-q"), QStringLiteral("-b"),
                         QStringLiteral("feature"), feature}));
        return feature;
    }
};

// The switch is checked before the service is looked up; the other way round, "ghost" would give
// 404.
TEST(AppStateRoutesRunFrom, TurnedOffAnswers409EvenForAnUnknownService)
{
    RunFromApi live;
    const RawResponse response = live.call("POST", QStringLiteral("/projects/ghost/run-from"));
    EXPECT_EQ(response.status, 409);
    EXPECT_EQ(QJsonDocument::fromJson(response.body).object().value(QStringLiteral("error")).toString(),
              QStringLiteral("Worktrees are turned off in Bramblet. The user can turn them on in Settings > "
                             "Experimental."));
}

TEST(AppStateRoutesRunFrom, WithoutAWorktreeGoesBackToTheProjectFolder)
{
    RunFromApi live;
    live.enableWorktrees();
    // A body that cannot be read counts as one without a worktree, which means the project folder.
    // Web already runs there, so nothing is moved.
    const QJsonObject untouched = live.json("POST", QStringLiteral("/projects/web/run-from"), "not json");
    EXPECT_EQ(untouched.value(QStringLiteral("runFolder")).toString(), live.web.workingDirectory);
    EXPECT_TRUE(untouched.value(QStringLiteral("moved")).toArray().isEmpty());
    EXPECT_FALSE(untouched.contains(QStringLiteral("worktree")));

    // Writes a run folder straight into the transient state, as if web had been moved earlier. The
    // folder need not exist, because the request only leads away from it.
    TransientState transient = live.state->configManager().transientState();
    transient.serviceRunFolders.insert(live.web.id, QStringLiteral("/somewhere/else"));
    live.state->configManager().setTransientState(transient);
    const QJsonObject back = live.json("POST", QStringLiteral("/projects/web/run-from"), R"({"worktree":""})");
    // Web alone is listed: it requires api, but api was already in its project folder.
    EXPECT_EQ(back.value(QStringLiteral("moved")).toArray(), QJsonArray{QStringLiteral("web")});
    // The entry may go a little after the answer, so the state is polled. Returning removes the
    // entry instead of storing the project folder.
    EXPECT_TRUE(waitUntil([&] {
        return !live.state->configManager().transientState().serviceRunFolders.contains(live.web.id);
    })) << "the service goes back to its project folder";
}

// Covers the request from a real repository to the stored run folders, including the service that
// web depends on.
TEST(AppStateRoutesRunFrom, MovesTheServiceAndItsRequirementToAWorktree)
{
    RunFromApi live;
    live.enableWorktrees();
    const QString feature = live.makeRepository();

    // An unknown worktree answers 404 with the list of those that exist, so the caller can choose
    // one. The folder in brackets changes from run to run, hence the checks of the start and the
    // end alone.
    const RawResponse missing = live.call("POST", QStringLiteral("/projects/web/run-from"), R"({"worktree":"nope"})");
    EXPECT_EQ(missing.status, 404);
    const QString message = QJsonDocument::fromJson(missing.body).object().value(QStringLiteral("error")).toString();
    EXPECT_TRUE(message.startsWith(QStringLiteral("No worktree matches \"nope\". Worktrees of shop: main (")))
        << message.toStdString();
    EXPECT_TRUE(message.endsWith(QStringLiteral(" Leave out worktree to return to the project folder.")));

    const QJsonObject moved = live.json("POST", QStringLiteral("/projects/web/run-from"), R"({"worktree":"feature"})");
    EXPECT_EQ(moved.value(QStringLiteral("worktree")).toString(), QStringLiteral("feature"));
    // The part of the service's path below the project root is kept: shop/web becomes
    // shop-feature/web.
    EXPECT_EQ(moved.value(QStringLiteral("runFolder")).toString(), QDir::cleanPath(feature + QStringLiteral("/web")));
    // The requirement comes before the service that needs it.
    EXPECT_EQ(moved.value(QStringLiteral("moved")).toArray(),
              (QJsonArray{QStringLiteral("api"), QStringLiteral("web")}));
    EXPECT_TRUE(moved.value(QStringLiteral("requiredLeftInPlace")).toArray().isEmpty());
    // Waits for api, the service that the request did not name, before both folders are read.
    ASSERT_TRUE(waitUntil(
        [&] { return live.state->configManager().transientState().serviceRunFolders.contains(live.api.id); }));
    // One copy of the map is used for both checks, so they look at the same moment.
    const QMap<QUuid, QString> folders = live.state->configManager().transientState().serviceRunFolders;
    EXPECT_EQ(folders.value(live.api.id), QDir::cleanPath(feature + QStringLiteral("/api")));
    EXPECT_EQ(folders.value(live.web.id), QDir::cleanPath(feature + QStringLiteral("/web")));
    // One use for the two requests and two moved services: the refused request did not count, and
    // the move counted once.
    EXPECT_EQ(live.h.telemetry->features, QStringList{QStringLiteral("runFromWorktree/agent")});
}

// ---- The server the state starts.

TEST(AppStateApiServer, ServesTheStateAndPublishesItsPort)
{
    LiveApi live;
    // Reads or creates the token in the state's own token file, so this server expects another
    // token than the fixture's, which uses kTestToken.
    const QString token = APIToken::loadOrCreateAPIToken(live.state->apiTokenPath());
    // A second server over the same state. It brings its own port, again chosen by the system
    // because 0 is passed, and runs beside the one in the fixture.
    std::unique_ptr<ApiServerInstance> server = makeAppStateApiServer(*live.state, QStringLiteral("2.0.0"), 0, token);
    server->start();
    ASSERT_TRUE(server->isRunning());
    ASSERT_NE(server->port(), 0);
    // Other programs find the server through this file, so it has to hold the port that was really
    // bound and not the 0 that was asked for. The path is derived from that of the token file.
    QFile portFile(APIToken::portFilePath(live.state->apiTokenPath()));
    ASSERT_TRUE(portFile.open(QIODevice::ReadOnly));
    EXPECT_EQ(portFile.readAll(), QByteArray::number(server->port()));
    portFile.close();

    const CurlResult result = runCurl({QStringLiteral("-H"), QStringLiteral("Authorization: Bearer ") + token,
                                       QStringLiteral("http://127.0.0.1:%1/workspaces/beta").arg(server->port())});
    EXPECT_EQ(result.response.status, 200);
    const QJsonArray services = QJsonDocument::fromJson(result.response.body)
                                    .object()
                                    .value(QStringLiteral("workspace"))
                                    .toObject()
                                    .value(QStringLiteral("projects"))
                                    .toArray();
    ASSERT_EQ(services.size(), 2);
    // The services keep the order in which the workspace was built, so worker comes after Beta's
    // api.
    EXPECT_EQ(services[1].toObject().value(QStringLiteral("name")).toString(), QStringLiteral("worker"));
    // The same server without the Authorization header, which has to be refused.
    const CurlResult wrong = runCurl({QStringLiteral("http://127.0.0.1:%1/workspaces").arg(server->port())});
    EXPECT_EQ(wrong.response.status, 401);

    server->stop();
    EXPECT_FALSE(server->isRunning());
    // The port file has to go with the server, or a reader would find a port that nobody listens
    // on.
    EXPECT_FALSE(QFile::exists(APIToken::portFilePath(live.state->apiTokenPath())));
}

// Calls the router directly, since the case to cover is a request that arrives after the state has
// been destroyed.
TEST(AppStateApiServer, AnswersWithoutTheStateOnceItIsGone)
{
    // Kept on the heap beside a bridge and a router that the test owns itself. The state is taken
    // out of the fixture while those two live on.
    auto live = std::make_unique<LiveApi>();
    // The router holds the state weakly; the bridge is kept while the state goes.
    auto bridge = std::make_unique<AppStateAPI>(*live->state);
    APIRouter router(live->state, bridge.get(), QStringLiteral("1"));
    bridge->install(router);
    // The fixture's server is stopped first, so nothing reaches the old router while the state
    // goes. Then the processes are stopped, as that needs the state, and the state is destroyed
    // last.
    live->server.reset();
    live->state->processManager().stopAll();
    live->h.state.reset();
    // One path from each of several route groups, because the check for a missing state has to
    // work in all of them. The service x does not exist, which makes no difference: the missing
    // state is noticed first.
    for (const auto &[method, path] : {std::pair{"GET", "/workspaces"}, std::pair{"GET", "/themes"},
                                       std::pair{"POST", "/projects/x/start"}, std::pair{"GET", "/layouts"}}) {
        // handle() returns a coroutine task, and waitFor turns the event loop until it has
        // finished.
        const HTTPResponse answer =
            QCoro::waitFor(router.handle(QString::fromLatin1(method), QString::fromLatin1(path), std::nullopt, true));
        EXPECT_EQ(answer.status, 500) << path;
        EXPECT_TRUE(answer.body.contains("App state not available")) << path;
    }
    // The object behind this pointer is gone. LiveApi's destructor looks at h.state, which is
    // empty now, and so skips stopping the services.
    live->state = nullptr;
}

} // namespace
} // namespace bramblet::test
