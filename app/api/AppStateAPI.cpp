/*
 * Serves the API's workspace, service, log and related routes over the live application state.
 * AppStateApiServer owns the bridge, the host and the job port; its router setup calls
 * AppStateAPI::install and then adds the job and device routes. A handler finds its workspace or
 * service through APIResolvers, which reads back through this class's own reader methods, then
 * acts on the stores and answers with a record as JSON. Plain handlers run behind a wrapper that
 * checks the state first; the coroutines here check it themselves, and again after waiting, since
 * the state can go away in between.
 */
#include "api/AppStateAPI.h"

#include "api/APIRecords.h"
#include "api/APIResolvers.h"
#include "api/APIServerHost.h"
#include "api/AppJobAPIPort.h"
#include "api/BrowserToolRoute.h"
#include "api/DeviceRoutes.h"
#include "api/JobRoutes.h"
#include "api/LogAnswer.h"
#include "api/TaskRoutes.h"
#include "devices/DeviceLifetime.h"
#include "model/Json.h"

#include "devices/ProjectCommandDevices.h"
#include "model/Paths.h"
#include "processes/LogBuffer.h"
#include "processes/ProjectCommandDetector.h"
#include "processes/ServiceViewModel.h"
#include "state/DevicePanePlacement.h"
#include "state/LayoutStore.h"
#include "state/ServiceRunStore.h"
#include "state/SettingsStore.h"
#include "state/StateAccess.h"
#include "state/StateNeighbours.h"
#include "state/WorkspaceOperations.h"
#include "state/WorkspaceStore.h"

#include <QDir>
#include <QJsonArray>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QUrl>

namespace bramblet {

using namespace api;

namespace {

// A service's folder is stored as typed and read wherever the program runs from, so it must name
// the same place from anywhere: an absolute path, or one that starts at a home folder. A relative
// one ("../../etc") would mean whatever folder the program happened to start in.
bool isAbsoluteFolderText(const QString &folder)
{
    // An empty text begins with neither character, so it is refused as well.
    return folder.startsWith(QLatin1Char('/')) || folder.startsWith(QLatin1Char('~'));
}

QString relativeFolderMessage()
{
    return QStringLiteral("workingDirectory must be an absolute path or start with ~");
}

QString workspaceNames(const QList<Workspace> &workspaces)
{
    QStringList names;
    for (const Workspace &workspace : workspaces) {
        names.append(workspace.name);
    }
    return names.join(QStringLiteral(", "));
}

// Used only to compare folders in createProject; the service keeps the folder as it was typed.
QString standardPath(const QString &path)
{
    return paths::normalize(path);
}

// Colours are hex digits without a leading #. createWorkspace draws one at random when the request
// names none.
const QStringList &workspacePalette()
{
    static const QStringList palette = {
        QStringLiteral("667eea"), QStringLiteral("34D399"), QStringLiteral("F472B6"), QStringLiteral("FB923C"),
        QStringLiteral("A855F7"), QStringLiteral("38BDF8"), QStringLiteral("FBBF24"), QStringLiteral("4ADE80"),
        QStringLiteral("F87171"), QStringLiteral("E879F9"), QStringLiteral("818CF8"), QStringLiteral("22D3EE"),
        QStringLiteral("2DD4BF"), QStringLiteral("A3E635"), QStringLiteral("C08457"), QStringLiteral("94A3B8"),
    };
    return palette;
}

// A static inside the function is made on first use, so it does not matter whether the provider is
// set or read first.
std::function<JobOperations *()> &jobOperationsProvider()
{
    static std::function<JobOperations *()> provider;
    return provider;
}

// The device tools' reach into the program: the guide, and the panes of a device an agent turned.
DeviceRouteHooks deviceRouteHooks(AppState *app)
{
    // The hooks hold a guard instead of the bare pointer, so they do nothing once the state is
    // gone.
    StateGuard state(app);
    DeviceRouteHooks hooks;
    hooks.agentDrove = [state] {
        if (state) {
            settingsStoreOf(*state).completeGuideTask(GuideTask::agentDevice);
        }
    };
    // Needs no guard: the shared lifetime object is looked up on each call, and the call is
    // dropped when there is none.
    hooks.agentUsed = [](const QString &deviceId) {
        if (DeviceLifetime *lifetime = DeviceLifetime::shared()) {
            lifetime->agentUsed(deviceId);
        }
    };
    hooks.orientPanes = [state](const QString &deviceId, SimulatorOrientation orientation) {
        if (state) {
            DevicePanePlacement(*state).orientDevicePanes(DevicePlatform::android, deviceId, orientation);
        }
    };
    return hooks;
}

// The server as ApiServerControl sees it: the host over the bridge, with the token it was given.
class AppStateApiServer : public ApiServerInstance {
public:
    AppStateApiServer(AppState &state, QString version, std::uint16_t port, QString token)
        : m_bridge(std::make_unique<AppStateAPI>(state))
        , m_host(std::make_unique<APIServerHost>(StateGuard(&state).object(), m_bridge.get(), std::move(version)))
        , m_tokenPath(apiTokenPathOf(state))
        , m_token(std::move(token))
        , m_port(port)
        , m_jobPort(std::make_unique<AppJobAPIPort>([] {
            // The provider is read on each call and not when the server is made, so one set later
            // through setJobOperationsForAPI still takes effect. Without a provider the port gets
            // null and reports that it is not ready.
            const auto &provider = jobOperationsProvider();
            return provider ? provider() : nullptr;
        }))
    {
        // The setup runs for every new router, so what it captures has to stay valid across
        // restarts. The bridge and the job port belong to this object and live as long as it does;
        // the state is captured as a plain pointer.
        AppStateAPI *bridge = m_bridge.get();
        AppState *counted = &state;
        JobAPIPort *jobs = m_jobPort.get();
        m_host->setRouterSetup([bridge, counted, jobs](APIRouter &router) {
            bridge->install(router);
            jobroutes::installJobRoutes(router, *jobs);
            devicetools::installDeviceRoutes(router, deviceRouteHooks(counted));
            router.setUsageRecorder([counted](const QString &family) {
                neighboursOf(*counted).metrics->recordAPICall(family, QDateTime::currentDateTimeUtc());
            });
        });
    }
    // Members are destroyed in reverse order of declaration, the job port first and the bridge
    // last. Stopping here ends the serving before any of them goes.
    ~AppStateApiServer() override { m_host->stop(); }

    void start() override { m_host->start(m_tokenPath, m_token, m_port); }
    void stop() override { m_host->stop(); }
    // While running this is the port really listened on, which differs from the requested one when
    // that was 0; otherwise it is the requested number.
    std::uint16_t port() const override { return m_host->isRunning() ? m_host->listeningPort() : m_port; }
    bool isRunning() const override { return m_host->isRunning(); }

private:
    std::unique_ptr<AppStateAPI> m_bridge;
    std::unique_ptr<APIServerHost> m_host;
    QString m_tokenPath;
    QString m_token;
    std::uint16_t m_port;
    std::unique_ptr<AppJobAPIPort> m_jobPort; // the host is stopped before it goes
};

} // namespace

// Takes a function and not the operations themselves, so it can be called before they exist.
void setJobOperationsForAPI(std::function<JobOperations *()> provider)
{
    jobOperationsProvider() = std::move(provider);
}

std::unique_ptr<ApiServerInstance> makeAppStateApiServer(AppState &state, QString version, std::uint16_t port,
                                                         const QString &token)
{
    return std::make_unique<AppStateApiServer>(state, std::move(version), port, token);
}

AppStateAPI::AppStateAPI(AppState &state, QObject *parent)
    : QObject(parent)
    , m_state(&state)
{}

AppStateAPI::~AppStateAPI() = default;

// Gives the stored workspaces with the live run states laid over them. The resolvers read through
// this method, so the start and stop checks below judge a service by its live state.
QList<Workspace> AppStateAPI::workspaces() const
{
    if (!m_state) {
        return {};
    }
    // Every request reads this (some twice): the stored list is shared, and only a service whose
    // run state differs from the stored one makes its workspace a copy of its own.
    QList<Workspace> result = workspaceStoreOf(*m_state).workspaces();
    for (qsizetype w = 0; w < result.size(); ++w) {
        // as_const keeps the index operator from copying the shared list just for reading; only
        // the assignment below may cause a copy.
        const QList<Service> &services = std::as_const(result)[w].projects;
        for (qsizetype s = 0; s < services.size(); ++s) {
            const ServiceViewModel *model = serviceRunStoreOf(*m_state).viewModel(services[s].id);
            // A service without a view model keeps its stored state.
            if (model && model->project().state != services[s].state) {
                result[w].projects[s].state = model->project().state;
            }
        }
    }
    return result;
}

QList<Layout> AppStateAPI::layouts() const
{
    return m_state ? layoutStoreOf(*m_state).layouts() : QList<Layout>();
}

QString AppStateAPI::effectiveWorkingDirectory(const Service &service) const
{
    // Without the state the stored folder is the best answer left.
    return m_state ? workspaceops::effectiveWorkingDirectory(*m_state, service) : service.workingDirectory;
}

std::optional<Project> AppStateAPI::projectForPath(const QString &path, const Workspace &workspace) const
{
    // The workspace value answers this on its own, so it works without the state too.
    return workspace.projectContainingPath(path);
}

QList<QPair<QUuid, BrowserSession>> AppStateAPI::browserSessions() const
{
    QList<QPair<QUuid, BrowserSession>> result;
    if (!m_state) {
        return result;
    }
    const auto &sessions = neighboursOf(*m_state).sessions->browserSessions;
    for (auto it = sessions.cbegin(); it != sessions.cend(); ++it) {
        result.append({it.key(), it.value()});
    }
    return result;
}

std::optional<QString> AppStateAPI::agentSessionWorkingDirectory(const QUuid &sessionId) const
{
    if (!m_state) {
        return std::nullopt;
    }
    const auto &sessions = neighboursOf(*m_state).sessions->agentSessions;
    const auto it = sessions.constFind(sessionId);
    if (it == sessions.cend()) {
        return std::nullopt;
    }
    return it->workingDirectory;
}

// Null when the request carries no state or when the state itself is gone; the handlers turn both
// into the same "not available" answer.
AppState *AppStateAPI::app(const Request &request) const
{
    return request.state ? m_state.get() : nullptr;
}

std::optional<QString> AppStateAPI::webAddress(const QString &url)
{
    const auto isWeb = [](const QUrl &parsed) {
        const QString scheme = parsed.scheme().toLower();
        return parsed.isValid() && !parsed.host().isEmpty() &&
            (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
    };
    if (isWeb(QUrl(url, QUrl::StrictMode))) {
        return url;
    }
    // A local server named without a scheme ("localhost:3000", "127.0.0.1:8080/app") is http;
    // nothing else without one is taken, so no other scheme slips in.
    static const QRegularExpression hostAndPort(QStringLiteral("^[A-Za-z0-9.-]+:[0-9]{1,5}(/.*)?$"));
    if (hostAndPort.match(url).hasMatch()) {
        const QString withScheme = QStringLiteral("http://") + url;
        if (isWeb(QUrl(withScheme, QUrl::StrictMode))) {
            return withScheme;
        }
    }
    return std::nullopt;
}

bool AppStateAPI::isWebAddress(const QString &url)
{
    return webAddress(url).has_value();
}

void AppStateAPI::install(APIRouter &router)
{
    // Wraps a plain handler so that it runs only while the state exists. The handlers registered
    // this way rely on it: they dereference m_state without a test of their own, so register such
    // a handler through this wrapper.
    const auto sync = [this](HTTPResponse (AppStateAPI::*handler)(const Request &)) -> APIRouter::Handler {
        return [this, handler](Request request) -> QCoro::Task<HTTPResponse> {
            if (!app(request)) {
                return APIRouter::ready(APIRouter::appStateNotAvailable());
            }
            return APIRouter::ready((this->*handler)(request));
        };
    };
    // The same check for the link routes, which share one handler and differ only in the action
    // name passed along.
    const auto link = [this](QString action) -> APIRouter::Handler {
        return [this, action](Request request) -> QCoro::Task<HTTPResponse> {
            if (!app(request)) {
                return APIRouter::ready(APIRouter::appStateNotAvailable());
            }
            return APIRouter::ready(linkRoute(request, action));
        };
    };
    const auto get = QStringLiteral("GET");
    const auto post = QStringLiteral("POST");
    // Follows the lifetime of this object, so the callback below does nothing once the bridge has
    // been destroyed.
    QPointer<AppStateAPI> self(this);
    browsertools::installBrowserToolRoute(router, [self](const QString &feature) {
        if (self && self->m_state) {
            neighboursOf(*self->m_state).telemetry->trackFeatureUse(feature, QStringLiteral("agent"));
        }
    });
    router.setHandler(get, QStringLiteral("/workspaces"), sync(&AppStateAPI::listWorkspaces));
    for (const QString &route : {QStringLiteral("/files/open"), QStringLiteral("/files/gallery")}) {
        router.setHandler(post, route, [this](Request request) { return openDrawerFiles(std::move(request)); });
    }
    router.setHandler(get, QStringLiteral("/sidebar"), sync(&AppStateAPI::sidebarContents));
    router.setHandler(post, QStringLiteral("/changes/open"), sync(&AppStateAPI::openDrawerChanges));
    router.setHandler(get, QStringLiteral("/video"), sync(&AppStateAPI::videoQueue));
    router.setHandler(post, QStringLiteral("/video/play"), sync(&AppStateAPI::playVideo));
    router.setHandler(get, QStringLiteral("/workspaces/{workspaceId}"), sync(&AppStateAPI::workspaceDetail));
    // Start and stop share one coroutine, and the flag picks the direction. It is registered
    // without the wrapper above because it checks the state itself.
    router.setHandler(post, QStringLiteral("/workspaces/{workspaceId}/start"),
                      [this](Request request) { return startOrStopWorkspace(std::move(request), true); });
    router.setHandler(post, QStringLiteral("/workspaces/{workspaceId}/stop"),
                      [this](Request request) { return startOrStopWorkspace(std::move(request), false); });
    router.setHandler(post, QStringLiteral("/workspaces"), sync(&AppStateAPI::createWorkspace));

    router.setHandler(get, QStringLiteral("/projects"), sync(&AppStateAPI::listProjects));
    router.setHandler(get, QStringLiteral("/projects/{serviceId}"), sync(&AppStateAPI::projectDetail));
    router.setHandler(QStringLiteral("PUT"), QStringLiteral("/projects/{serviceId}"),
                      sync(&AppStateAPI::updateProject));
    router.setHandler(post, QStringLiteral("/projects"),
                      [this](Request request) { return createProject(std::move(request)); });
    // The action name is the last part of the path, picks the branch in serviceAction and is
    // repeated in the answer's action field, so the three always agree.
    for (const QString &action : {QStringLiteral("start"), QStringLiteral("stop"), QStringLiteral("restart")}) {
        router.setHandler(post, QStringLiteral("/projects/{serviceId}/") + action,
                          [this, action](Request request) { return serviceAction(std::move(request), action); });
    }
    router.setHandler(get, QStringLiteral("/projects/{serviceId}/logs"), sync(&AppStateAPI::projectLogs));
    router.setHandler(get, QStringLiteral("/projects/{serviceId}/browser-console"), sync(&AppStateAPI::browserConsole));
    router.setHandler(get, QStringLiteral("/projects/{serviceId}/screenshot"),
                      [this](Request request) { return browserScreenshot(std::move(request)); });
    router.setHandler(post, QStringLiteral("/projects/{serviceId}/scroll-to-text"),
                      [this](Request request) { return browserScrollToText(std::move(request)); });
    router.setHandler(post, QStringLiteral("/projects/{serviceId}/run-from"),
                      [this](Request request) { return runFrom(std::move(request)); });

    router.setHandler(get, QStringLiteral("/projects/{serviceId}/links"), link(QStringLiteral("list")));
    router.setHandler(post, QStringLiteral("/projects/{serviceId}/links"), link(QStringLiteral("add")));
    router.setHandler(post, QStringLiteral("/projects/{serviceId}/links/{linkId}/open"), link(QStringLiteral("open")));
    router.setHandler(post, QStringLiteral("/projects/{serviceId}/links/{linkId}/open-browser"),
                      link(QStringLiteral("open-browser")));
    router.setHandler(QStringLiteral("PUT"), QStringLiteral("/projects/{serviceId}/links/{linkId}"),
                      link(QStringLiteral("update")));
    router.setHandler(QStringLiteral("DELETE"), QStringLiteral("/projects/{serviceId}/links/{linkId}"),
                      link(QStringLiteral("delete")));

    router.setHandler(get, QStringLiteral("/layouts"), sync(&AppStateAPI::listLayouts));
    router.setHandler(get, QStringLiteral("/layouts/{viewId}"), sync(&AppStateAPI::layoutDetail));
    router.setHandler(post, QStringLiteral("/layouts"), sync(&AppStateAPI::createLayout));
    router.setHandler(post, QStringLiteral("/layouts/{viewId}/projects"), sync(&AppStateAPI::addServiceToLayout));

    router.setQuickCommandHandler(
        [this](Request request, QuickCommandOwner owner) { return quickCommands(std::move(request), owner); });

    router.setHandler(get, QStringLiteral("/themes"), sync(&AppStateAPI::listThemes));
    router.setHandler(get, QStringLiteral("/themes/{name}"), sync(&AppStateAPI::getTheme));
    // POST and PUT share one handler, so a client may use either to save a theme.
    router.setHandler(post, QStringLiteral("/themes"), sync(&AppStateAPI::saveTheme));
    router.setHandler(QStringLiteral("PUT"), QStringLiteral("/themes"), sync(&AppStateAPI::saveTheme));
    router.setHandler(post, QStringLiteral("/themes/apply"), sync(&AppStateAPI::applyTheme));
    router.setHandler(QStringLiteral("DELETE"), QStringLiteral("/themes/{name}"), sync(&AppStateAPI::deleteTheme));

    // Two spellings of the path lead to the same handler.
    for (const QString &shape : {QStringLiteral("/agent-sessions/{sessionId}/session"),
                                 QStringLiteral("/agent-sessions/{sessionId}/claude-session")}) {
        router.setHandler(post, shape, sync(&AppStateAPI::setAgentConversation));
    }
    router.setHandler(post, QStringLiteral("/agent-idle"), sync(&AppStateAPI::agentIdle));
    router.setHandler(post, QStringLiteral("/agent-folder"), sync(&AppStateAPI::agentFolder));

    // The task routes take the state by reference, so they can only be installed while it exists.
    if (m_state) {
        installTaskRoutes(router, *m_state);
    }
}

// ---- Workspaces

HTTPResponse AppStateAPI::listWorkspaces(const Request &)
{
    QList<WorkspaceDTO> records;
    // The records are made now, while the state can be read. The deferred function holds its own
    // copy of them and only turns them into JSON.
    for (const Workspace &workspace : workspaces()) {
        records.append(WorkspaceDTO::make(workspace));
    }
    return HTTPResponse::deferredJsonAnswer([records] { return workspaceListResponse(records); });
}

HTTPResponse AppStateAPI::workspaceDetail(const Request &request)
{
    const QString identifier = request.params.value(QStringLiteral("workspaceId"));
    const auto workspace = APIResolvers::resolveWorkspace(identifier, *this);
    if (!workspace) {
        return HTTPResponse::error(QStringLiteral("Workspace not found: ") + identifier, 404);
    }
    return HTTPResponse::deferredJsonAnswer(
        [record = WorkspaceDetailDTO::make(*workspace)] { return workspaceDetailResponse(record); });
}

// Starts or stops the services of a workspace, waits for that, then reports on each of them. The
// request is taken by value because a reference could dangle once the coroutine is suspended.
QCoro::Task<HTTPResponse> AppStateAPI::startOrStopWorkspace(Request request, bool start)
{
    // The guard notices when the state goes away, so the test can be repeated after the wait.
    StateGuard state = app(request);
    if (!state) {
        co_return APIRouter::appStateNotAvailable();
    }
    const QString identifier = request.params.value(QStringLiteral("workspaceId"));
    const auto workspace = APIResolvers::resolveWorkspace(identifier, *this);
    if (!workspace) {
        co_return HTTPResponse::error(QStringLiteral("Workspace not found: ") + identifier, 404);
    }
    // Which services the operation takes on, judged as it will judge them, so each can be reported.
    QList<QPair<Service, bool>> before;
    for (const Service &service : workspace->projects) {
        // Judged before the operation, since the operation changes the very states this looks at.
        // A service without a command is never eligible for a start.
        const bool eligible =
            start ? service.state.canStart() && !service.command.isEmpty() : service.state.isRunningOrStarting();
        // The copied service keeps its state from before the call, which becomes previousState in
        // the answer.
        before.append({service, eligible});
    }
    if (start) {
        co_await serviceRunStoreOf(*state).startAllServicesInWorkspace(*workspace);
    } else {
        co_await serviceRunStoreOf(*state).stopAllServicesInWorkspace(*workspace);
    }
    if (!state) {
        co_return APIRouter::appStateNotAvailable();
    }
    // The fixed fields say nothing of single services, so a workspace whose every service failed
    // would answer like a success; each service's outcome is listed beside the fixed fields.
    QJsonArray results;
    int failed = 0;
    for (const auto &[service, eligible] : before) {
        // The view model is looked up again after the wait. If it is gone, the state reads
        // "unknown" and an eligible service counts as failed, for a start and for a stop alike.
        ServiceViewModel *model = serviceRunStoreOf(*state).viewModel(service.id);
        const std::optional<ProcessState> now =
            model ? std::optional<ProcessState>(model->project().state) : std::nullopt;
        QString outcome;
        // Example for a start: a running service and one without a command are both skipped, and a
        // stopped one that starts and exits at once is failed, which gives a failedCount of 1.
        if (!eligible) {
            outcome = QStringLiteral("skipped");
        } else if (start) {
            outcome = now && now->isRunningOrStarting() ? QStringLiteral("started") : QStringLiteral("failed");
        } else {
            // A service still in the stopping state has not ended yet, so it is not reported as
            // stopped.
            outcome = now && !now->isRunningOrStarting() && *now != ProcessState::stopping ? QStringLiteral("stopped")
                                                                                           : QStringLiteral("failed");
        }
        if (outcome == QLatin1String("failed")) {
            ++failed;
        }
        results.append(QJsonObject{
            {QStringLiteral("projectId"), json::uuidText(service.id)},
            {QStringLiteral("projectName"), service.name},
            {QStringLiteral("previousState"), enumText(service.state)},
            {QStringLiteral("state"), now ? enumText(*now) : QStringLiteral("unknown")},
            {QStringLiteral("outcome"), outcome},
        });
    }
    // The answer type is made for one service; here its project fields carry the workspace's id
    // and name, and "mixed" stands in for a single previous state.
    ProjectActionResponse answer;
    answer.message = start ? QStringLiteral("Starting all projects in workspace")
                           : QStringLiteral("Stopping all projects in workspace");
    answer.projectId = workspace->id;
    answer.projectName = workspace->name;
    answer.previousState = QStringLiteral("mixed");
    answer.action = start ? QStringLiteral("start_workspace") : QStringLiteral("stop_workspace");
    QJsonObject body = answer.toJson();
    body.insert(QStringLiteral("results"), results);
    body.insert(QStringLiteral("failedCount"), failed);
    co_return HTTPResponse::json(body);
}

HTTPResponse AppStateAPI::createWorkspace(const Request &request)
{
    // A missing body and one that cannot be decoded get the same 400 answer.
    const auto body = request.body ? CreateWorkspaceRequest::decode(*request.body) : std::nullopt;
    if (!body) {
        return HTTPResponse::error(QStringLiteral("Invalid request body. Required: name"), 400);
    }
    // Names are compared without regard to case, so asking for "Work" when "work" exists creates
    // nothing. The answer then holds the existing id and its stored spelling with status 200,
    // while a new workspace gets 201.
    for (const Workspace &workspace : workspaceStoreOf(*m_state).workspaces()) {
        if (workspace.name.toLower() == body->name.toLower()) {
            CreateWorkspaceResponse answer{workspace.id, workspace.name, QStringLiteral("Workspace already exists")};
            return HTTPResponse::json(answer.toJson());
        }
    }
    Workspace workspace;
    workspace.id = QUuid::createUuid();
    workspace.name = body->name;
    const QStringList &palette = workspacePalette();
    // The bound is exclusive, so the index stays within the palette. A colour in the request is
    // stored as given.
    workspace.color = body->color.value_or(palette.at(int(QRandomGenerator::global()->bounded(palette.size()))));
    workspace.sortOrder = 0;
    workspace.createdAt = QDateTime::currentDateTimeUtc();
    workspace.updatedAt = workspace.createdAt;
    workspaceops::addWorkspace(*m_state, workspace);
    CreateWorkspaceResponse answer{workspace.id, body->name, QStringLiteral("Workspace created")};
    return HTTPResponse::json(answer.toJson(), 201);
}

// ---- Services

ProjectDTO AppStateAPI::projectRecord(const Service &service, const Workspace &workspace) const
{
    // The run folder goes into the record only when it differs from the stored folder, so a client
    // can tell from its presence that the service runs elsewhere.
    const QString runFolder = effectiveWorkingDirectory(service);
    return ProjectDTO::make(service, workspace.id, workspace.name, workspaceops::projectOfService(*m_state, service),
                            runFolder != service.workingDirectory ? std::optional(runFolder) : std::nullopt);
}

HTTPResponse AppStateAPI::listProjects(const Request &request)
{
    // The state is compared with the exact enum text, so an unknown value yields an empty list and
    // no error. Without the parameter every state passes.
    const auto state = APIRouter::queryValue(request, "state");
    QList<ProjectDTO> records;
    // The filter names a workspace by id or by name, as everywhere else.
    for (const Workspace &workspace :
         APIResolvers::workspacesMatching(APIRouter::queryValue(request, "workspace_id"), *this)) {
        for (const Service &service : workspace.projects) {
            if (state && enumText(service.state) != *state) {
                continue;
            }
            records.append(projectRecord(service, workspace));
        }
    }
    return HTTPResponse::deferredJsonAnswer([records] { return projectListResponse(records); });
}

HTTPResponse AppStateAPI::projectDetail(const Request &request)
{
    const QString identifier = request.params.value(QStringLiteral("serviceId"));
    const auto matches = APIResolvers::resolveService(identifier, *this, APIRouter::queryValue(request, "workspace"));
    // No match and several matches both end in 404; the workspace query parameter can narrow a
    // name used in more than one workspace. The other service routes below follow the same rule.
    if (matches.size() != 1) {
        return HTTPResponse::error(QStringLiteral("Project not found: ") + identifier, 404);
    }
    return HTTPResponse::deferredJsonAnswer(
        [record = projectRecord(matches[0].service, matches[0].workspace)] { return projectDetailResponse(record); });
}

HTTPResponse AppStateAPI::updateProject(const Request &request)
{
    const QString identifier = request.params.value(QStringLiteral("serviceId"));
    const auto matches = APIResolvers::resolveService(identifier, *this, APIRouter::queryValue(request, "workspace"));
    if (matches.size() != 1) {
        return HTTPResponse::error(QStringLiteral("Project not found: ") + identifier, 404);
    }
    const auto body = request.body ? UpdateProjectRequest::decode(*request.body) : std::nullopt;
    if (!body) {
        return HTTPResponse::error(QStringLiteral("Invalid request body"), 400);
    }
    // An absent folder passes, since the stored one then stays.
    if (body->workingDirectory && !isAbsoluteFolderText(*body->workingDirectory)) {
        return HTTPResponse::error(relativeFolderMessage(), 400);
    }
    const Service &original = matches[0].service;
    const Workspace &workspace = matches[0].workspace;
    // The changes are gathered on a copy, and fields missing from the body keep their values. The
    // store is written only after all checks, so a refused request changes nothing, not even the
    // fields that were fine.
    Service changed = original;
    if (body->name) {
        changed.name = *body->name;
    }
    if (body->command) {
        changed.command = *body->command;
    }
    if (body->workingDirectory) {
        changed.workingDirectory = *body->workingDirectory;
    }
    if (body->environment) {
        changed.environment = *body->environment;
    }
    if (body->port) {
        changed.port = *body->port;
    }
    if (body->requires_) {
        // Holds the ids this service may require, so the check for each entry is one lookup.
        QSet<QUuid> candidates;
        for (const Service &other : workspaceops::requirementCandidates(*m_state, original.id)) {
            candidates.insert(other.id);
        }
        QList<QUuid> required;
        for (const QString &entry : *body->requires_) {
            // Limits the search to the service's own workspace, so a service of the same name
            // elsewhere is not found. The id is used because it names exactly one workspace.
            const QString workspaceFilter = json::uuidText(workspace.id);
            const auto found = APIResolvers::resolveService(entry, *this, workspaceFilter);
            // The entry fits several services; the second lookup is made for its ready error
            // answer.
            if (found.size() > 1) {
                return *APIResolvers::resolveServiceOrError(entry, *this, workspaceFilter);
            }
            if (found.isEmpty()) {
                return HTTPResponse::error(
                    QStringLiteral("Service not found in workspace %1: %2").arg(workspace.name, entry), 404);
            }
            const Service &target = found[0].service;
            // Refuses the service itself and one that already requires it. With A requiring B, an
            // update of B that names A ends here.
            if (!candidates.contains(target.id)) {
                return HTTPResponse::error(
                    QStringLiteral("%1 cannot require %2: %2 already requires %1, or they are the same service.")
                        .arg(original.name, target.name),
                    400);
            }
            // One service can be named twice, by name and by id; it is kept once, at the place of
            // its first mention.
            if (!required.contains(target.id)) {
                required.append(target.id);
            }
        }
        // Replaces the whole list, so an empty list in the request removes all requirements.
        changed.requires_ = required;
    }
    changed.updatedAt = QDateTime::currentDateTimeUtc();
    workspaceStoreOf(*m_state).updateService(changed);
    // Reads the service back from the store, so the answer shows what was stored, with the live
    // run state, and not merely what was asked for.
    for (const Workspace &now : workspaces()) {
        if (now.id != workspace.id) {
            continue;
        }
        for (const Service &stored : now.projects) {
            if (stored.id == changed.id) {
                Workspace named = now;
                named.name = workspace.name;
                return HTTPResponse::json(projectDetailResponse(projectRecord(stored, named)));
            }
        }
        // The service is no longer in its workspace: the answer falls back to the changed copy.
        // The return after the loop does the same when the workspace itself is not found.
        Workspace named = now;
        named.name = workspace.name;
        return HTTPResponse::json(projectDetailResponse(projectRecord(changed, named)));
    }
    return HTTPResponse::json(projectDetailResponse(projectRecord(changed, workspace)));
}

// Adds a service in four steps: pick the workspace, settle the command, look for an existing twin,
// then store. The twin check needs the final command, so it has to come after the detection.
QCoro::Task<HTTPResponse> AppStateAPI::createProject(Request request)
{
    StateGuard state = app(request);
    if (!state) {
        co_return APIRouter::appStateNotAvailable();
    }
    const auto body = request.body ? CreateProjectRequest::decode(*request.body) : std::nullopt;
    if (!body) {
        co_return HTTPResponse::error(QStringLiteral("Invalid request body. Required: name, command, workingDirectory"),
                                      400);
    }
    if (!isAbsoluteFolderText(body->workingDirectory)) {
        co_return HTTPResponse::error(relativeFolderMessage(), 400);
    }
    const QList<Workspace> all = workspaces();
    std::optional<Workspace> workspace;
    if (body->workspace) {
        workspace = APIResolvers::resolveWorkspace(*body->workspace, *this);
        if (!workspace) {
            co_return HTTPResponse::error(
                QStringLiteral("Workspace '%1' not found. Workspaces: %2. Use create_workspace "
                               "only when the user asks for a new workspace.")
                    .arg(*body->workspace, workspaceNames(all)),
                404);
        }
    } else {
        // Without a named workspace the first one in stored order with a project around the folder
        // wins, even if a later one would fit too.
        for (const Workspace &candidate : all) {
            if (candidate.projectContainingPath(body->workingDirectory)) {
                workspace = candidate;
                break;
            }
        }
        if (!workspace) {
            co_return HTTPResponse::error(
                QStringLiteral("No workspace has a project containing %1. Pass a workspace: %2.")
                    .arg(body->workingDirectory, workspaceNames(all)),
                400);
        }
    }
    QString command = body->command.value_or(QString()).trimmed();
    // An absent command and one of only blanks both lead to detection. If that finds nothing, the
    // service is created with an empty command, and serviceAction refuses to start it until it has
    // one.
    if (command.isEmpty()) {
        const ProjectCommandDetector::Devices devices = co_await ProjectCommandDetector::currentDevices();
        // Waiting for the devices may outlast the state, so it is tested again before use.
        if (!state) {
            co_return APIRouter::appStateNotAvailable();
        }
        // The detector gets the path with ~ expanded, while the service keeps the folder as typed.
        if (auto detected = ProjectCommandDetector::detect(paths::expandTilde(body->workingDirectory), devices)) {
            command = detected->command;
        }
    }
    const QString folder = standardPath(body->workingDirectory);
    // Makes a repeated request harmless: the same folder and command return the existing service
    // with status 200. The name is not compared, so a request under a new name gets the old
    // service too.
    for (const Service &existing : workspace->projects) {
        if (standardPath(existing.workingDirectory) == folder && existing.command.trimmed() == command) {
            CreateProjectResponse answer;
            answer.projectId = existing.id;
            answer.projectName = existing.name;
            answer.workspaceId = workspace->id;
            answer.workspaceName = workspace->name;
            answer.message = QStringLiteral(
                "A project with this folder and command already exists in this workspace. Nothing was created.");
            answer.alreadyExisted = true;
            co_return HTTPResponse::json(answer.toJson());
        }
    }
    Service service;
    service.id = QUuid::createUuid();
    service.name = body->name;
    service.command = command;
    service.workingDirectory = body->workingDirectory;
    service.environment = body->environment.value_or(QMap<QString, QString>());
    service.port = body->port;
    service.createdAt = QDateTime::currentDateTimeUtc();
    service.updatedAt = service.createdAt;
    // An agent's new service is shown the way one the user adds is: in a pane, selected.
    if (!workspaceStoreOf(*state).addService(service, workspace->id, true)) {
        // addService refuses when the workspace is gone or being deleted, which can happen during
        // the wait for the devices.
        co_return HTTPResponse::error(
            QStringLiteral("Workspace '%1' is gone or being deleted. Nothing was created.").arg(workspace->name), 409);
    }
    CreateProjectResponse answer;
    answer.projectId = service.id;
    answer.projectName = service.name;
    answer.workspaceId = workspace->id;
    answer.workspaceName = workspace->name;
    answer.message = QStringLiteral("Project created");
    // Tells the caller which command was stored, which matters when it was detected and not given.
    answer.command = command;
    co_return HTTPResponse::json(answer.toJson(), 201);
}

// Runs one action on one service. A start is answered with its outcome, while stop and restart are
// answered as under way, without a look at the state they led to.
QCoro::Task<HTTPResponse> AppStateAPI::serviceAction(Request request, QString action)
{
    StateGuard state = app(request);
    if (!state) {
        co_return APIRouter::appStateNotAvailable();
    }
    const QString identifier = request.params.value(QStringLiteral("serviceId"));
    const auto matches = APIResolvers::resolveService(identifier, *this, APIRouter::queryValue(request, "workspace"));
    if (matches.size() != 1) {
        co_return HTTPResponse::error(QStringLiteral("Project not found: ") + identifier, 404);
    }
    // A copy, so the answer can report the state from before the action after the waits below.
    const Service service = matches[0].service;
    const ProcessState previous = service.state;
    const QString previousText = enumText(previous);
    ProjectActionResponse answer;
    answer.projectId = service.id;
    answer.projectName = service.name;
    answer.previousState = previousText;
    answer.action = action;
    if (action == QLatin1String("start")) {
        if (!previous.canStart() || service.command.isEmpty()) {
            co_return HTTPResponse::error(
                QStringLiteral("Project cannot be started (current state: %1)").arg(previousText), 400);
        }
        const bool started = co_await serviceRunStoreOf(*state).startService(service.id, {}, ServiceStartOrigin::agent);
        if (!state) {
            co_return APIRouter::appStateNotAvailable();
        }
        // Looked up after the wait, because the service may have been removed meanwhile.
        ServiceViewModel *model = serviceRunStoreOf(*state).viewModel(service.id);
        const QString now = model ? enumText(model->project().state) : QStringLiteral("unknown");
        // A true result alone is not enough: a service that has already exited, or is not yet in
        // the running state, is answered with 409 and its current state.
        if (!started || !model || model->project().state != ProcessState::running) {
            co_return HTTPResponse::error(QStringLiteral("Project failed to start (current state: %1)").arg(now), 409);
        }
        answer.message = QStringLiteral("Project started");
    } else if (action == QLatin1String("stop")) {
        if (!previous.isRunningOrStarting()) {
            co_return HTTPResponse::error(
                QStringLiteral("Project cannot be stopped (current state: %1)").arg(previousText), 400);
        }
        co_await serviceRunStoreOf(*state).stopService(service.id);
        answer.message = QStringLiteral("Project stopping");
    } else {
        // Takes every action other than start and stop; install registers only restart beside
        // those two.
        if (!previous.canRestart() || service.command.isEmpty()) {
            co_return HTTPResponse::error(
                QStringLiteral("Project cannot be restarted (current state: %1)").arg(previousText), 400);
        }
        co_await serviceRunStoreOf(*state).restartService(service.id);
        answer.message = QStringLiteral("Project restarting");
    }
    // Covers the waits of the stop and restart branches; the start branch has already tested the
    // state.
    if (!state) {
        co_return APIRouter::appStateNotAvailable();
    }
    co_return HTTPResponse::json(answer.toJson());
}

HTTPResponse AppStateAPI::projectLogs(const Request &request)
{
    const QString identifier = request.params.value(QStringLiteral("serviceId"));
    const auto matches = APIResolvers::resolveService(identifier, *this, APIRouter::queryValue(request, "workspace"));
    if (matches.size() != 1) {
        return HTTPResponse::error(QStringLiteral("Project not found: ") + identifier, 404);
    }
    LogAnswer answer;
    answer.projectId = matches[0].service.id;
    answer.projectName = matches[0].service.name;
    answer.query = LogAnswer::Query::fromParameters(request.query);
    // Shared copies: the buffer copies its lists only when it next changes, once, however many
    // answers hold them.
    if (const LogBuffer *buffer = serviceRunStoreOf(*m_state).logBuffer(answer.projectId)) {
        // Entries and pending entries are taken together, in one go without a wait, so they belong
        // to the same moment. Without a buffer both stay empty and the answer is still a 200.
        answer.entries = buffer->entries();
        answer.pending = buffer->pendingEntries();
    }
    // The text is built from the answer's own lists and query, so this function needs neither the
    // buffer nor the state when it runs.
    return HTTPResponse::deferredAnswer(
        [answer = std::move(answer)] { return HTTPResponse::make(200, answer.text()); });
}

} // namespace bramblet
